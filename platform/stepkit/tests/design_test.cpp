// Designs: creation, numbering, queries by type, back references and used-in.
#include "test_util.h"
#include "stepkit/not_asked.h"

#include <algorithm>

using namespace stepkit;

TEST(Design, CreateNumbersInCreationOrderAndSetsValues) {
  Design d("box");
  Instance* p = d.create("cartesian_point");
  Instance* q = d.create("CARTESIAN_POINT");
  ASSERT_TRUE(p && q);
  EXPECT_EQ(p->id(), 1u);
  EXPECT_EQ(q->id(), 2u);
  EXPECT_EQ(d.create("no_such_entity"), nullptr);
  EXPECT_TRUE(p->set("name", "origin"));
  EXPECT_FALSE(p->set("radius", 1.0));  // not an attribute of a point
  p->newAgg("coordinates").push(0.0).push(1.0).push(2.5);
  EXPECT_EQ(p->str("name"), "origin");
  EXPECT_EQ(p->agg("coordinates")->reals(), (std::vector<double>{0.0, 1.0, 2.5}));
  EXPECT_TRUE(q->get("coordinates")->isUnset());  // unset is not empty

  Instance* u = d.createComplex({"si_unit", "length_unit"});
  ASSERT_TRUE(u);
  EXPECT_EQ(u->typeName(), "length_unit_and_si_unit");
  EXPECT_EQ(u->partialNames(), (std::vector<std::string_view>{"length_unit", "named_unit", "si_unit"}));
  EXPECT_TRUE(u->get("dimensions")->isDerived());  // derived in every schema: preset
  EXPECT_TRUE(u->setEnum("prefix", "MILLI"));
  EXPECT_EQ(u->enumName("prefix"), "milli");
  EXPECT_EQ(d.createComplex({"length_unit", "nonsense"}), nullptr);

  Instance* m = d.create("measure_with_unit");
  EXPECT_TRUE(m->setTyped("value_component", "LENGTH_MEASURE", 1.0));
  EXPECT_TRUE(m->set("unit_component", u));
  EXPECT_EQ(m->real("value_component"), 1.0);
  EXPECT_EQ(m->get("value_component")->typeName(), "length_measure");
  EXPECT_EQ(d.byId(3), u);
  EXPECT_EQ(d.byId(3, "named_unit"), u);
  EXPECT_EQ(d.byId(3, "cartesian_point"), nullptr);
  EXPECT_EQ(d.size(), 4u);
}

// Lists of leaves are answered from what the thread met before: every list, met again in any
// order and among others, still gives its own type, and an unknown leaf still gives none.
TEST(Design, ComplexInstancesKeepTheirTypeWhenListsRepeat) {
  struct Case {
    std::vector<std::string_view> leaves;
    const char* type;  // null: refused
  };
  const std::vector<Case> cases = {
      {{"length_unit", "si_unit"}, "length_unit_and_si_unit"},
      {{"si_unit", "length_unit"}, "length_unit_and_si_unit"},
      {{"length_unit", "conversion_based_unit"}, "conversion_based_unit_and_length_unit"},
      {{"mass_unit", "si_unit"}, "mass_unit_and_si_unit"},
      {{"time_unit", "si_unit"}, "si_unit_and_time_unit"},
      {{"plane_angle_unit", "si_unit"}, "plane_angle_unit_and_si_unit"},
      {{"plane_angle_unit", "conversion_based_unit"}, "conversion_based_unit_and_plane_angle_unit"},
      {{"solid_angle_unit", "si_unit"}, "si_unit_and_solid_angle_unit"},
      {{"area_unit", "si_unit"}, "area_unit_and_si_unit"},
      {{"volume_unit", "si_unit"}, "si_unit_and_volume_unit"},
      {{"length_unit", "nonsense"}, nullptr},
      {{"length_unit"}, "length_unit"},
      {{"product_context", "product_definition_context"}, "product_context_and_product_definition_context"},
  };
  Design d;
  for (int pass = 0; pass < 2; ++pass)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.leaves[0]) + " pass " + std::to_string(pass));
      Instance* made = d.createComplex(c.leaves);
      if (!c.type) {
        EXPECT_EQ(made, nullptr);
        continue;
      }
      ASSERT_TRUE(made);
      EXPECT_EQ(made->typeName(), c.type);
    }
}

TEST(Design, InstancesOfTypeCountsAndExactType) {
  Design d;
  Instance* rel = d.create("shape_representation_relationship");
  Instance* plain = d.create("representation_relationship");
  Instance* cx = d.createComplex({"representation_relationship_with_transformation", "shape_representation_relationship"});
  d.create("cartesian_point");
  ASSERT_TRUE(rel && plain && cx);
  EXPECT_EQ(d.instancesOf("representation_relationship"), (std::vector<Instance*>{rel, plain, cx}));
  EXPECT_EQ(d.instancesOf("shape_representation_relationship"), (std::vector<Instance*>{rel, cx}));
  EXPECT_TRUE(rel->isExactly("shape_representation_relationship"));
  EXPECT_FALSE(cx->isExactly("shape_representation_relationship"));
  EXPECT_TRUE(cx->isa("representation_relationship_with_transformation"));
  auto counts = d.typeCounts();
  ASSERT_EQ(counts.size(), 4u);
  EXPECT_EQ(counts[0].first, "cartesian_point");
  EXPECT_EQ(counts[1].first, "representation_relationship");
}

// A fixture with referrers through plain attributes, aggregates and selects.
class BackRefs : public ::testing::Test {
 protected:
  void SetUp() override {
    CollectMessages msgs;
    d = test::parse(test::wrap("#10=PRODUCT_DEFINITION_SHAPE('','',#20);\n"
                               "#20=PRODUCT_DEFINITION('','',#30,#40);\n"
                               "#30=PRODUCT_DEFINITION_FORMATION('','',#50);\n"
                               "#40=PRODUCT_DEFINITION_CONTEXT('',#60,'design');\n"
                               "#50=PRODUCT('','','',(#41));\n"
                               "#41=PRODUCT_CONTEXT('',#60,'mechanical');\n"
                               "#60=APPLICATION_CONTEXT('');\n"
                               "#7=SHAPE_ASPECT('a','',#10,.T.);\n"
                               "#8=SHAPE_ASPECT('b','',#10,.F.);\n"
                               "#9=PROPERTY_DEFINITION('p','',#10);\n"
                               "#11=SHAPE_DEFINITION_REPRESENTATION(#10,#12);\n"
                               "#12=SHAPE_REPRESENTATION('',(),#13);\n"
                               "#13=GEOMETRIC_REPRESENTATION_CONTEXT('','',3);\n"
                               "#14=PROPERTY_DEFINITION('q','',#7);"),
                    msgs);
    ASSERT_TRUE(d) << msgs.joined();
    ASSERT_FALSE(d->damaged()) << msgs.joined();
  }
  std::unique_ptr<Design> d;
};

TEST_F(BackRefs, OrderIsAscendingIdThenAttribute) {
  Instance* pds = d->byId(10);
  std::vector<uint64_t> ids;
  for (Instance* r : d->referrers(pds)) ids.push_back(r->id());
  EXPECT_EQ(ids, (std::vector<uint64_t>{7, 8, 9, 11}));
  EXPECT_EQ(d->referrers(d->byId(60)).size(), 2u);
  EXPECT_EQ(d->firstReferrer(pds, "shape_aspect"), d->byId(7));
  EXPECT_EQ(d->firstReferrer(pds, "property_definition", "definition"), d->byId(9));
}

TEST_F(BackRefs, UsedInByTypeAndAttribute) {
  Instance* pds = d->byId(10);
  EXPECT_EQ(d->usedIn(pds, "shape_aspect", "of_shape"), (std::vector<Instance*>{d->byId(7), d->byId(8)}));
  // definition is a select: the property of the shape aspect is found through it.
  EXPECT_EQ(d->usedIn(d->byId(7), "property_definition", "definition"), (std::vector<Instance*>{d->byId(14)}));
  // Subtypes count: a shape_definition_representation is a property_definition_representation.
  EXPECT_EQ(d->usedIn(pds, "property_definition_representation", "definition"),
            (std::vector<Instance*>{d->byId(11)}));
  // Through an aggregate.
  EXPECT_EQ(d->usedIn(d->byId(41), "product", "frame_of_reference"), (std::vector<Instance*>{d->byId(50)}));
  bool known = true;
  EXPECT_TRUE(d->usedIn(pds, "shape_aspect", "no_such_attr", &known).empty());
  EXPECT_FALSE(known);
  EXPECT_TRUE(d->usedIn(pds, "no_such_type", "of_shape", &known).empty());
  EXPECT_FALSE(known);
}

TEST_F(BackRefs, FollowChangesAndRemoval) {
  Instance* pds = d->byId(10);
  EXPECT_EQ(d->referrers(pds).size(), 4u);
  Instance* extra = d->create("shape_aspect");
  extra->set("of_shape", pds);
  EXPECT_EQ(d->referrers(pds).back(), extra);
  d->remove(d->byId(7));
  EXPECT_EQ(d->byId(7), nullptr);
  EXPECT_TRUE(d->byId(14)->get("definition")->isUnset());  // references to it become unset
  EXPECT_EQ(d->referrers(pds).size(), 4u);
  std::string out = writeString(*d, {}, *std::make_unique<NullMessages>());
  EXPECT_EQ(out.find("#7="), std::string::npos);
  EXPECT_NE(out.find("#14=PROPERTY_DEFINITION('q','',$);"), std::string::npos) << out;
}

// A complex instance of unknown partials gets one slot per partial: a reference past the
// first 65,535 slots is found and cleared like any other.
TEST(Design, BackReferenceFromAVeryWideInstance) {
  std::string wide = "#2=(";
  for (int i = 0; i < 70000; ++i) wide += "P" + std::to_string(i) + (i == 69999 ? "(#1)" : "()");
  wide += ");\n#3=VERTEX_POINT('v',#1);";
  CollectMessages msgs;
  auto d = test::parse(test::wrap("#1=CARTESIAN_POINT('p',(0.,0.,0.));\n" + wide), msgs);
  ASSERT_TRUE(d) << msgs.joined();
  Instance* p = d->byId(1);
  Instance* w = d->byId(2);
  ASSERT_TRUE(p && w);
  ASSERT_EQ(w->size(), 70000u);
  const auto names = w->partialNames();
  const size_t last = size_t(std::find(names.begin(), names.end(), "p69999") - names.begin());
  ASSERT_GE(last, 65535u);
  EXPECT_EQ(d->referrers(p), (std::vector<Instance*>{w, d->byId(3)}));
  EXPECT_EQ(d->usedIn(p, "vertex_point", "vertex_geometry"), (std::vector<Instance*>{d->byId(3)}));
  d->remove(p);
  ASSERT_TRUE(w->at(last).asAggregate());
  EXPECT_EQ(w->at(last).asAggregate()->at(0).kind(), Value::Kind::Unset);
  EXPECT_TRUE(d->byId(3)->get("vertex_geometry")->isUnset());
}

TEST(Design, AttrKeyResolvesOnceForLoops) {
  Design d;
  for (int i = 0; i < 3; ++i) d.create("cartesian_point")->newAgg("coordinates").push(double(i));
  Instance* v = d.create("vertex_point");
  v->set("vertex_geometry", d.byId(1));
  static const AttrKey kCoords("cartesian_point", "coordinates");
  static const AttrKey kGeom("vertex_point", "vertex_geometry");
  ASSERT_TRUE(kCoords.known());
  double sum = 0;
  for (Instance* p : d.instancesOf("cartesian_point")) sum += p->agg(kCoords)->reals()[0];
  EXPECT_EQ(sum, 3.0);
  EXPECT_EQ(v->ref(kGeom), d.byId(1));
  EXPECT_EQ(v->get(kCoords), nullptr);  // not an attribute of a vertex
  EXPECT_FALSE(AttrKey("cartesian_point", "radius").known());
}

// Setting by key writes what setting by name writes, also through a key named with a supertype
// of the instance's type, and as the instances' types take turns.
TEST(Design, SettingByKeyWritesWhatSettingByNameWrites) {
  static const AttrKey kName("face_bound", "name"), kBound("face_bound", "bound"),
      kOrientation("face_bound", "orientation");
  Design byName, byKey;
  for (const char* type : {"face_outer_bound", "face_bound", "face_outer_bound"}) {
    Instance* loop = byName.create("vertex_loop");
    Instance* a = byName.create(type);
    a->set("name", std::string("b") + type);
    a->set("bound", loop);
    a->set("orientation", false);
    Instance* keyLoop = byKey.create("vertex_loop");
    Instance* b = byKey.create(type);
    EXPECT_TRUE(b->set(kName, std::string("b") + type));
    EXPECT_TRUE(b->set(kBound, keyLoop));
    EXPECT_TRUE(b->set(kOrientation, false));
  }
  EXPECT_TRUE(test::sameDesign(byName, byKey));
}

TEST(Registry, FindOrReadAndCurrent) {
  auto dir = test::tempDir();
  Design src("part");
  src.create("cartesian_point")->set("name", "x");
  CollectMessages msgs;
  ASSERT_TRUE(write(src, dir / "part.stp", {}, msgs)) << msgs.joined();
  auto& reg = DesignRegistry::instance();
  reg.shutdown();
  Design* a = reg.findOrRead(dir / "part.stp", {}, msgs);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name(), "part");
  EXPECT_EQ(reg.findOrRead(dir / "." / "part.stp", {}, msgs), a);
  EXPECT_EQ(reg.current(), a);
  EXPECT_EQ(reg.findOrRead(dir / "missing.stp", {}, msgs), nullptr);
  reg.shutdown();
  EXPECT_EQ(reg.size(), 0u);
  std::filesystem::remove_all(dir);
}

// Numbers 1..n read from a file index the design directly; creating, removing and reading
// with gaps must keep every lookup right.
TEST(Design, LookupByNumberAfterReadCreateAndRemove) {
  CollectMessages msgs;
  auto d = test::parse(test::wrap("#1=CARTESIAN_POINT('a',(0.,0.,0.));\n#3=CARTESIAN_POINT('c',(0.,0.,1.));\n"
                                  "#2=VERTEX_POINT('b',#3);\n"),
                       msgs);
  ASSERT_TRUE(d) << msgs.joined();
  for (uint64_t id : {1, 2, 3}) EXPECT_EQ(d->byId(id)->id(), id);
  EXPECT_EQ(d->byId(0), nullptr);
  EXPECT_EQ(d->byId(4), nullptr);
  Instance* p = d->create("cartesian_point");
  EXPECT_EQ(p->id(), 4u);
  EXPECT_EQ(d->byId(4), p);
  d->remove(d->byId(2));
  EXPECT_EQ(d->byId(2), nullptr);
  EXPECT_EQ(d->byId(3)->str("name"), "c");
  EXPECT_EQ(d->byId(4), p);
  Instance* q = d->create("cartesian_point");
  EXPECT_EQ(d->byId(q->id()), q);
  EXPECT_EQ(d->all().size(), 4u);

  auto gaps = test::parse(test::wrap("#10=CARTESIAN_POINT('a',(0.,0.,0.));\n#5=VERTEX_POINT('b',#10);\n"), msgs);
  ASSERT_TRUE(gaps);
  EXPECT_EQ(gaps->byId(10)->str("name"), "a");
  EXPECT_EQ(gaps->byId(5)->ref("vertex_geometry"), gaps->byId(10));
  EXPECT_EQ(gaps->byId(1), nullptr);

  // A design built from scratch, then thinned and grown again.
  Design made;
  Instance* m1 = made.create("cartesian_point");
  Instance* m2 = made.create("vertex_point");
  Instance* m3 = made.create("cartesian_point");
  EXPECT_EQ(made.byId(1), m1);
  EXPECT_EQ(made.byId(3), m3);
  EXPECT_EQ(made.byId(4), nullptr);
  made.remove(m2);
  EXPECT_EQ(made.byId(2), nullptr);
  Instance* m4 = made.create("cartesian_point");
  EXPECT_EQ(made.byId(3), m3);
  EXPECT_EQ(made.byId(4), m4);
  EXPECT_EQ(made.all(), (std::vector<Instance*>{m1, m3, m4}));
  made.remove(m1);
  Instance* m5 = made.create("vertex_point");
  for (uint64_t id : {1, 2}) EXPECT_EQ(made.byId(id), nullptr);
  EXPECT_EQ(made.byId(3), m3);
  EXPECT_EQ(made.byId(5), m5);
  EXPECT_EQ(made.all(), (std::vector<Instance*>{m3, m4, m5}));
  EXPECT_EQ(made.size(), 3u);
}

// Removing many instances, with or without back references at hand: nothing reaches the
// removed ones any more, and the file written is the one a design never holding them gives.
TEST(Design, RemovingManyLeavesNoTraceInQueriesOrFile) {
  enum class BackRefsAt { Never, BeforeRemoval, AfterRemoval };
  for (BackRefsAt when : {BackRefsAt::Never, BackRefsAt::BeforeRemoval, BackRefsAt::AfterRemoval}) {
    SCOPED_TRACE(int(when));
    // Points #1..#n, vertices #n+1..#2n on them, one polyline through all points. Even points
    // and every fourth vertex go.
    const int n = 200;
    auto gone = [&](int id) { return id <= n ? id % 2 == 0 : (id - n) % 4 == 0 && id <= 2 * n; };
    std::string full, kept, line = "(";
    for (int i = 1; i <= n; ++i) {
      std::string p = "#" + std::to_string(i) + "=CARTESIAN_POINT('p',(" + std::to_string(i) + ".,0.,0.));\n";
      full += p;
      if (!gone(i)) kept += p;
      line += std::string(i > 1 ? "," : "") + "#" + std::to_string(i);
    }
    std::string keptLine = "(";
    for (int i = 1; i <= n; ++i) keptLine += std::string(i > 1 ? "," : "") + (gone(i) ? "$" : "#" + std::to_string(i));
    for (int i = 1; i <= n; ++i) {
      std::string v = "#" + std::to_string(n + i) + "=VERTEX_POINT('v',";
      full += v + "#" + std::to_string(i) + ");\n";
      if (!gone(n + i)) kept += v + (gone(i) ? "$" : "#" + std::to_string(i)) + ");\n";
    }
    full += "#" + std::to_string(2 * n + 1) + "=POLYLINE('l'," + line + "));\n";
    kept += "#" + std::to_string(2 * n + 1) + "=POLYLINE('l'," + keptLine + "));\n";

    CollectMessages msgs;
    auto d = test::parse(test::wrap(full), msgs);
    auto expected = test::parse(test::wrap(kept), msgs);
    ASSERT_TRUE(d && expected) << msgs.joined();
    if (when == BackRefsAt::BeforeRemoval) d->buildBackRefs();
    std::vector<Instance*> removed;
    for (int id = 1; id <= 2 * n; ++id)
      if (gone(id)) removed.push_back(d->byId(id));
    for (Instance* i : removed) d->remove(i);
    if (when == BackRefsAt::AfterRemoval) d->buildBackRefs();

    EXPECT_EQ(d->size(), expected->size());
    EXPECT_TRUE(test::sameDesign(*d, *expected));
    for (Instance* i : d->all()) EXPECT_FALSE(std::count(removed.begin(), removed.end(), i)) << i->id();
    for (int id = 1; id <= 2 * n; ++id) EXPECT_EQ(d->byId(id) == nullptr, gone(id)) << id;
    for (int i = 2; i <= n; i += 2) {
      Instance* v = d->byId(n + i);
      if (!v) continue;
      const Value* g = v->get("vertex_geometry");
      EXPECT_TRUE(g->isUnset());
      EXPECT_EQ(g->kind(), Value::Kind::Unset);
      EXPECT_EQ(g->asRef(), nullptr);
      EXPECT_EQ(v->ref("vertex_geometry"), nullptr);
    }
    Instance* poly = d->byId(2 * n + 1);
    EXPECT_EQ(poly->agg("points")->refs().size(), size_t(n / 2));
    EXPECT_EQ(d->instancesOf("cartesian_point").size(), size_t(n / 2));
    // A point kept: only its live vertex (when kept) and the polyline refer to it.
    std::vector<Instance*> want;
    if (d->byId(n + 1)) want.push_back(d->byId(n + 1));
    want.push_back(poly);
    EXPECT_EQ(d->referrers(d->byId(1)), want);
    EXPECT_EQ(d->usedIn(d->byId(3), "vertex_point", "vertex_geometry"), (std::vector<Instance*>{d->byId(n + 3)}));
    EXPECT_TRUE(d->referrers(removed.front()).empty());

    // Numbers continue after the highest ever given; a new instance pointing at a removed
    // one writes "$" like any other unset reference.
    Instance* late = d->create("vertex_point");
    late->set("vertex_geometry", removed.front());
    Instance* late2 = expected->create("vertex_point");
    EXPECT_EQ(late->id(), late2->id());
    NullMessages quiet;
    EXPECT_EQ(writeString(*d, {}, quiet), writeString(*expected, {}, quiet));
  }
}

// Content no reader asked for: instances nothing refers to, of types that are no kind of any
// type named in a query. Asking for a supertype covers its subtypes; referenced instances and
// types the dictionary lacks are never counted.
TEST(Design, RootsOfTypesNoQueryNamedAreCounted) {
  CollectMessages msgs;
  auto d = test::parse(test::wrap("#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
                                  "#2=VERTEX_POINT('',#1);\n#3=VERTEX_POINT('',#1);\n"
                                  "#4=PRESENTATION_STYLE_BY_CONTEXT((),#2);\n"
                                  "#5=APPLICATION_CONTEXT('x');\n#6=VENDOR_THING(#5);"),
                       msgs);
  ASSERT_TRUE(d) << msgs.joined();
  using Counts = std::vector<std::pair<std::string, size_t>>;
  EXPECT_EQ(rootsNotAskedFor(*d), (Counts{{"presentation_style_by_context", 1}, {"vertex_point", 1}}));
  // A query through a supertype covers the subtype; a referrer query names its type too.
  EXPECT_TRUE(d->byId(4)->isa("presentation_style_assignment"));
  EXPECT_EQ(rootsNotAskedFor(*d), (Counts{{"vertex_point", 1}}));
  EXPECT_EQ(d->referrers(d->byId(1), "vertex").size(), 2u);
  EXPECT_EQ(rootsNotAskedFor(*d), Counts{});
}
