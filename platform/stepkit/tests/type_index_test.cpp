// Queries by type (instancesOf, typeCounts, holds) answer what a walk over every instance
// answers, in id order, however the design was read and whatever was made or removed since.
#include "test_util.h"
#include "stepkit/not_asked.h"

#include <map>
#include <thread>

namespace fs = std::filesystem;
using namespace stepkit;

namespace {

// Out of order, a number used twice, complex instances (one with a partial no schema holds),
// subtypes of one supertype on both sides of a complex, and a type the dictionary lacks.
const char* const kData =
    "#9=CARTESIAN_POINT('',(0.,0.,0.));\n"
    "#2=DIRECTION('',(0.,0.,1.));\n"
    "#3=AXIS2_PLACEMENT_3D('',#9,#2,$);\n"
    "#4=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
    "#5=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#4))"
    "REPRESENTATION_CONTEXT('',''));\n"
    "#6=SHAPE_REPRESENTATION('',(#3),#5);\n"
    "#7=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#3),#5);\n"
    "#8=VENDOR_THING(#6);\n"
    "#1=CARTESIAN_POINT('',(1.,0.,0.));\n"
    "#2=DIRECTION('',(1.,0.,0.));\n"
    "#10=(NAMED_UNIT(*)VENDOR_PARTIAL(1)PLANE_ANGLE_UNIT());\n"
    "#11=REPRESENTATION('',(#1),#5);\n"
    "#12=CARTESIAN_POINT('',(2.,0.,0.));\n";

// Supertypes, leaves, partials of complex instances, names the dictionary lacks and a name
// nothing answers to.
const char* const kTypes[] = {"representation_item", "geometric_representation_item", "point", "cartesian_point",
                              "placement",           "representation_context",        "global_unit_assigned_context",
                              "named_unit",          "si_unit",                       "plane_angle_unit",
                              "representation",      "shape_representation",          "advanced_brep_shape_representation",
                              "vendor_thing",        "vendor_partial",                "product_definition",
                              "no_such_type"};

// The instances whose numbers are 1 to last, one by one, without asking the design for any
// list (which could tidy it): what a query by type must answer.
std::vector<Instance*> walkOf(const Design& d, std::string_view type, uint64_t last) {
  std::vector<Instance*> r;
  for (uint64_t id = 1; id <= last; ++id)
    if (Instance* i = d.byId(id); i && i->isa(type)) r.push_back(i);
  return r;
}

std::vector<std::pair<std::string, size_t>> countsOf(const Design& d, uint64_t last) {
  std::map<std::string, size_t> counts;
  for (uint64_t id = 1; id <= last; ++id)
    if (Instance* i = d.byId(id)) ++counts[std::string(i->typeName())];
  return {counts.begin(), counts.end()};
}

::testing::AssertionResult answersAsAWalk(const Design& d, uint64_t last) {
  for (const char* type : kTypes) {
    const std::vector<Instance*> want = walkOf(d, type, last);
    if (d.instancesOf(type) != want) return ::testing::AssertionFailure() << "instancesOf(" << type << ")";
    if (d.holds(type) != !want.empty()) return ::testing::AssertionFailure() << "holds(" << type << ")";
  }
  if (d.typeCounts() != countsOf(d, last)) return ::testing::AssertionFailure() << "typeCounts";
  return ::testing::AssertionSuccess();
}

struct ReadWay {
  const char* name;
  ReadOptions options;
};

// Whole, on demand, and on demand with the index built on threads in runs of a few instances.
std::vector<ReadWay> readWays() {
  ReadOptions threaded = test::onDemand();
  threaded.threads = 3;
  threaded.indexRun = 2;
  return {{"whole", {}}, {"on demand", test::onDemand()}, {"indexed on threads", threaded}};
}

std::unique_ptr<Design> readFixture(const fs::path& f, const ReadOptions& options) {
  test::writeFile(f, test::wrap(kData));
  CollectMessages msgs;
  auto d = read(f, options, msgs);
  EXPECT_TRUE(d) << msgs.joined();
  EXPECT_TRUE(msgs.contains("duplicate instance number #2")) << msgs.joined();
  if (d) {
    EXPECT_EQ(d->valuesOnDemand(), options.valuesOnDemand);
  }
  return d;
}

}  // namespace

TEST(TypeIndex, AnswersAsAWalkOverTheDesign) {
  const fs::path dir = test::tempDir();
  for (const ReadWay& way : readWays()) {
    SCOPED_TRACE(way.name);
    auto d = readFixture(dir / (std::string(way.name) + ".stp"), way.options);
    ASSERT_TRUE(d);
    EXPECT_TRUE(answersAsAWalk(*d, 12));
    // id order, not the order the file lists them in
    EXPECT_EQ(d->instancesOf("cartesian_point"), (std::vector<Instance*>{d->byId(1), d->byId(9), d->byId(12)}));
    // of a number used twice the first instance is kept
    EXPECT_EQ(d->instancesOf("direction").size(), 1u);
    EXPECT_EQ(d->byId(2)->agg("direction_ratios")->reals(), (std::vector<double>{0., 0., 1.}));
    // a complex instance is listed once under each of its kinds
    EXPECT_EQ(d->instancesOf("representation_context"), (std::vector<Instance*>{d->byId(5)}));
  }
  fs::remove_all(dir);
}

TEST(TypeIndex, KeptTrueAsInstancesAreMadeAndRemoved) {
  const fs::path dir = test::tempDir();
  for (const ReadWay& way : readWays()) {
    SCOPED_TRACE(way.name);
    auto d = readFixture(dir / (std::string(way.name) + ".stp"), way.options);
    ASSERT_TRUE(d);
    ASSERT_TRUE(answersAsAWalk(*d, 12));  // the index is built here
    Instance* p = d->create("cartesian_point");
    Instance* u = d->createComplex({"si_unit", "length_unit"});
    Instance* s = d->create("manifold_surface_shape_representation");  // a type not met before
    ASSERT_TRUE(p && u && s);
    EXPECT_TRUE(answersAsAWalk(*d, 15));
    d->remove(d->byId(9));
    d->remove(d->byId(5));  // a complex instance
    d->remove(s);           // the only one of its type
    d->remove(d->byId(8));  // of a type the dictionary lacks
    EXPECT_TRUE(answersAsAWalk(*d, 15));
    EXPECT_FALSE(d->holds("manifold_surface_shape_representation"));
    EXPECT_EQ(d->instancesOf("cartesian_point"), (std::vector<Instance*>{d->byId(1), d->byId(12), p}));
    // the list of every instance tidied (removed ones leave it), then more made
    EXPECT_EQ(d->all().size(), 11u);
    Instance* q = d->create("cartesian_point");
    EXPECT_TRUE(answersAsAWalk(*d, 16));
    EXPECT_EQ(d->instancesOf("point").back(), q);

    // removed before any query
    auto fresh = readFixture(dir / (std::string(way.name) + "2.stp"), way.options);
    ASSERT_TRUE(fresh);
    fresh->remove(fresh->byId(12));
    fresh->remove(fresh->byId(10));
    EXPECT_TRUE(answersAsAWalk(*fresh, 12));
  }
  fs::remove_all(dir);
}

// The roots of types never asked for, looked for in runs on threads when the design was read
// so: the same counts as on one thread, referrers removed since the back references were built
// no longer holding their targets.
TEST(TypeIndex, RootsNotAskedForAreTheSameHoweverRead) {
  const fs::path dir = test::tempDir();
  using Counts = std::vector<std::pair<std::string, size_t>>;
  for (const ReadWay& way : readWays()) {
    SCOPED_TRACE(way.name);
    auto d = readFixture(dir / (std::string(way.name) + ".stp"), way.options);
    ASSERT_TRUE(d);
    EXPECT_EQ(rootsNotAskedFor(*d),
              (Counts{{"advanced_brep_shape_representation", 1}, {"cartesian_point", 1}, {"representation", 1}}));
    d->remove(d->byId(11));  // the representation, the one referrer of #1
    d->remove(d->byId(7));
    EXPECT_EQ(rootsNotAskedFor(*d), (Counts{{"cartesian_point", 2}}));
    EXPECT_EQ(d->instancesOf("point").size(), 3u);
    EXPECT_EQ(rootsNotAskedFor(*d), Counts{});
  }
  fs::remove_all(dir);
}

// A design made by code, asked only for its counts, then queried, then grown.
TEST(TypeIndexMade, CountsBeforeAndAfterTheFirstQuery) {
  Design d;
  for (int i = 0; i < 5; ++i) d.create(i % 2 ? "cartesian_point" : "direction");
  d.remove(d.byId(2));
  using Counts = std::vector<std::pair<std::string, size_t>>;
  EXPECT_EQ(d.typeCounts(), (Counts{{"cartesian_point", 1}, {"direction", 3}}));
  EXPECT_EQ(d.instancesOf("geometric_representation_item").size(), 4u);
  d.create("cartesian_point");
  d.remove(d.byId(1));
  EXPECT_EQ(d.typeCounts(), (Counts{{"cartesian_point", 2}, {"direction", 2}}));
  EXPECT_TRUE(answersAsAWalk(d, 6));
  EXPECT_TRUE(Design().instancesOf("point").empty());
  EXPECT_TRUE(Design().typeCounts().empty());
}

// holds() is no query a converter made: the content it finds still counts as never looked at.
TEST(TypeIndexMade, HoldsLeavesTypesUnasked) {
  CollectMessages msgs;
  auto d = test::parse(test::wrap("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=APPLICATION_CONTEXT('x');"), msgs);
  ASSERT_TRUE(d) << msgs.joined();
  using Counts = std::vector<std::pair<std::string, size_t>>;
  const Counts roots{{"application_context", 1}, {"cartesian_point", 1}};
  EXPECT_EQ(rootsNotAskedFor(*d), roots);
  EXPECT_TRUE(d->holds("point"));
  EXPECT_TRUE(d->holds("application_context"));
  EXPECT_EQ(rootsNotAskedFor(*d), roots);
  EXPECT_EQ(d->instancesOf("point").size(), 1u);
  EXPECT_EQ(rootsNotAskedFor(*d), (Counts{{"application_context", 1}}));
}

// Threads that query a design nobody changes, the first queries racing to build the index.
TEST(TypeIndexMade, ThreadsQueryAtOnce) {
  const fs::path dir = test::tempDir();
  std::string data;
  for (int i = 1; i <= 3000; ++i)
    data += "#" + std::to_string(i) + "=" + (i % 3 ? "CARTESIAN_POINT('',(0.,0.,0.));\n" : "DIRECTION('',(0.,0.,1.));\n");
  test::writeFile(dir / "many.stp", test::wrap(data));
  for (const ReadWay& way : readWays()) {
    SCOPED_TRACE(way.name);
    CollectMessages msgs;
    auto d = read(dir / "many.stp", way.options, msgs);
    ASSERT_TRUE(d) << msgs.joined();
    d->buildBackRefs();
    const std::vector<Instance*> points = walkOf(*d, "cartesian_point", 3000);
    const std::vector<Instance*> items = walkOf(*d, "geometric_representation_item", 3000);
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (size_t t = 0; t < wrong.size(); ++t)
      threads.emplace_back([&, t] {
        for (int k = 0; k < 20; ++k)
          wrong[t] += (d->instancesOf("cartesian_point") != points) + (d->instancesOf("geometric_representation_item") != items) +
                      (d->typeCounts().size() != 2);
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
  }
  fs::remove_all(dir);
}
