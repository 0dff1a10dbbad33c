// Lists of lists of numbers held flat: written as the ordinary form is, read back flat by both
// readers, turned into the ordinary form when its members are used, and refused or read the
// ordinary way when the text is anything else.
#include <fstream>

#include <stepkit/schema.h>

#include "test_util.h"

using namespace stepkit;
using stepkit::test::parse;
using stepkit::test::wrap;
namespace fs = std::filesystem;

namespace {

const char* kSchema = "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 1 1 4 }";

std::unique_ptr<Design> newDesign() {
  auto d = std::make_unique<Design>("flat");
  d->header().timeStamp = "2024-01-01T00:00:00";
  d->header().schemas = {kSchema};
  return d;
}

// One coordinates list and one face over it, their lists made flat or in the ordinary form.
std::unique_ptr<Design> mesh(bool flat, const std::vector<double>& xyz, const std::vector<int64_t>& triangles) {
  auto d = newDesign();
  Instance* c = d->create("coordinates_list");
  c->set("name", "");
  c->set("npoints", int64_t(xyz.size() / 3));
  Instance* f = d->create("triangulated_face");
  f->set("name", "");
  f->set("coordinates", c);
  f->set("pnmax", int64_t(xyz.size() / 3));
  f->newAgg("pnindex");
  if (flat) {
    c->newRows("position_coords", Aggregate::Rows::Real, 3).addRows(xyz.data(), 3, xyz.size() / 3);
    f->newRows("normals", Aggregate::Rows::Real, 3).addRows(xyz.data(), 3, 1);
    f->newRows("triangles", Aggregate::Rows::Integer, 3).addRows(triangles.data(), 3, triangles.size() / 3);
  } else {
    Aggregate& p = c->newAgg("position_coords");
    for (size_t i = 0; i + 2 < xyz.size(); i += 3) p.newAgg().push(xyz[i]).push(xyz[i + 1]).push(xyz[i + 2]);
    f->newAgg("normals").newAgg().push(xyz[0]).push(xyz[1]).push(xyz[2]);
    Aggregate& t = f->newAgg("triangles");
    for (size_t i = 0; i + 2 < triangles.size(); i += 3)
      t.newAgg().push(triangles[i]).push(triangles[i + 1]).push(triangles[i + 2]);
  }
  f->set("geometric_link", Value());
  return d;
}

std::string text(const Design& d, int lineWidth = 70) {
  CollectMessages msgs;
  WriteOptions o;
  o.lineWidth = lineWidth;
  return writeString(d, o, msgs);
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

const std::vector<double> kPoints = {0.0, 1.0, -2.5, 1e-7, 123456.789, -0.0, 1e300, 0.1, 3.0};
const std::vector<int64_t> kTriangles = {1, 2, 3, 3, 2, 1, 1, 3, -9007199254740993};

}  // namespace

// Both forms write the same bytes, in Part 21 (broken lines and one instance per line) and XML.
TEST(FlatRows, WritesWhatTheOrdinaryFormWrites) {
  auto flat = mesh(true, kPoints, kTriangles);
  auto nested = mesh(false, kPoints, kTriangles);
  for (int width : {0, 70, 20}) EXPECT_EQ(text(*flat, width), text(*nested, width)) << "line width " << width;
  EXPECT_NE(text(*flat, 0).find("#1=COORDINATES_LIST('',3,((0.,1.,-2.5),(1.E-7,123456.789,-0.),(1.E+300,0.1,3.)));"),
            std::string::npos)
      << text(*flat, 0);

  const fs::path dir = stepkit::test::tempDir();
  for (Format format : {Format::Part28Raw, Format::Part21Zip}) {
    CollectMessages msgs;
    WriteOptions o;
    o.format = format;
    ASSERT_TRUE(write(*flat, dir / "flat", o, msgs)) << msgs.joined();
    ASSERT_TRUE(write(*nested, dir / "nested", o, msgs)) << msgs.joined();
    if (format == Format::Part28Raw) {
      EXPECT_EQ(slurp(dir / "flat"), slurp(dir / "nested"));
    }
    // Both read back to the same values.
    auto a = read(dir / "flat", {}, msgs);
    auto b = read(dir / "nested", {}, msgs);
    ASSERT_TRUE(a && b) << msgs.joined();
    EXPECT_TRUE(stepkit::test::sameDesign(*a, *nested));
    EXPECT_TRUE(stepkit::test::sameDesign(*b, *nested));
  }
  fs::remove_all(dir);
}

// The readers give lists of lists of numbers of one width and kind the flat form, whatever the
// blanks and comments between the numbers; the text written again is the text read.
TEST(FlatRows, ReadersGiveTheFlatForm) {
  const std::string data =
      "#1=COORDINATES_LIST('',2,( (1.,2.,3.) , /* c */ (4.E2,-5.,+6.) ));\n"
      "#2=TRIANGULATED_FACE('',#1,2,((0.,0.,1.)),$,(1,2),((1,2,2),(2,1,+1)));\n";
  CollectMessages msgs;
  auto d = parse(wrap(data, kSchema), msgs);
  ASSERT_TRUE(d && !d->damaged()) << msgs.joined();
  const Aggregate* xyz = d->byId(1)->agg("position_coords");
  ASSERT_EQ(xyz->rows(), Aggregate::Rows::Real);
  EXPECT_EQ(xyz->width(), 3u);
  EXPECT_EQ(std::vector<double>(xyz->realRows(), xyz->realRows() + 6), (std::vector<double>{1, 2, 3, 400, -5, 6}));
  const Aggregate* triangles = d->byId(2)->agg("triangles");
  ASSERT_EQ(triangles->rows(), Aggregate::Rows::Integer);
  EXPECT_EQ(std::vector<int64_t>(triangles->integerRows(), triangles->integerRows() + 6),
            (std::vector<int64_t>{1, 2, 2, 2, 1, 1}));
  // A plain list of numbers is no list of lists.
  EXPECT_EQ(d->byId(2)->agg("pnindex")->rows(), Aggregate::Rows::None);

  const std::string again = text(*d, 0);
  EXPECT_NE(again.find("((1.,2.,3.),(400.,-5.,6.))"), std::string::npos) << again;
  EXPECT_NE(again.find("((1,2,2),(2,1,1))"), std::string::npos) << again;

  // The XML form reads back flat too.
  const fs::path dir = stepkit::test::tempDir();
  WriteOptions o;
  o.format = Format::Part28Raw;
  ASSERT_TRUE(write(*d, dir / "x.xml", o, msgs)) << msgs.joined();
  auto x = read(dir / "x.xml", {}, msgs);
  ASSERT_TRUE(x && !x->damaged()) << msgs.joined();
  EXPECT_EQ(x->byId(1)->agg("position_coords")->rows(), Aggregate::Rows::Real);
  EXPECT_EQ(x->byId(2)->agg("triangles")->rows(), Aggregate::Rows::Integer);
  EXPECT_TRUE(stepkit::test::sameDesign(*x, *d));
  fs::remove_all(dir);
}

// Lists that are not one width and one kind of number are read the ordinary way, keep every
// value as written (an integer stays an integer beside reals) and write back the same text.
TEST(FlatRows, OtherListsReadTheOrdinaryWay) {
  struct Case {
    const char* what;
    const char* list;
    bool triples;         // numberRows(3) reads it
    const char* written;  // nullptr: as read
  } cases[] = {
      {"ragged rows", "((1,2,3),(4,5))", false, nullptr},
      {"integers beside reals in a row", "((1,2.,3.))", true, nullptr},
      {"integer rows beside real rows", "((1,2,3),(4.,5.,6.))", true, nullptr},
      {"an unset member", "((1,$,3))", false, nullptr},
      {"references", "((#1,#1,#1))", false, nullptr},
      {"an empty row", "(())", false, nullptr},
      {"a typed member", "((REAL(1.),2.,3.))", true, nullptr},
      {"strings", "(('a','b','c'))", false, nullptr},
      {"lists three deep", "(((1,2),(3,4)))", false, nullptr},
      {"an integer too large for 64 bits", "((99999999999999999999,1,2))", true, "((1.E+20,1,2))"},
  };
  for (const Case& c : cases) {
    CollectMessages msgs;
    const std::string line = std::string("#1=COORDINATES_LIST('',1,") + c.list + ");";
    auto d = parse(wrap(line, kSchema), msgs);
    ASSERT_TRUE(d && !d->damaged()) << c.what << ": " << msgs.joined();
    const Aggregate* a = d->byId(1)->agg("position_coords");
    ASSERT_TRUE(a) << c.what;
    EXPECT_EQ(a->rows(), Aggregate::Rows::None) << c.what;
    std::vector<double> numbers;
    EXPECT_EQ(a->numberRows(3, numbers), c.triples) << c.what;
    const std::string expected = std::string("#1=COORDINATES_LIST('',1,") + (c.written ? c.written : c.list) + ");";
    EXPECT_NE(text(*d, 0).find(expected), std::string::npos) << c.what << ":\n" << text(*d, 0);
    // Said once, not once per reading of the list.
    if (std::string(c.what) == "an integer too large for 64 bits") {
      size_t said = 0;
      for (const auto& e : msgs.all()) said += e.text.find("integer too large") != std::string::npos;
      EXPECT_EQ(said, 1u) << msgs.joined();
    }
  }
}

// Bad text inside a list of numbers is reported where it stands and the instance is left out;
// the read goes on with the next one.
TEST(FlatRows, MalformedListsAreReported) {
  struct Case {
    const char* list;
    const char* message;
  } cases[] = {
      {"((1.,2.E,3.))", "malformed exponent"},
      {"((1.,2.,3.),(4.,5.,1.E999))", "real out of range"},
      {"((1.,2.,3.)(4.,5.,6.))", "expected ',' or ')'"},
      {"((1.,2.,3.),(4.,5.,6.)", "expected ',' or ')'"},
      {"((1.,-,3.))", "expected a number"},
      {"((1.,2.,3.),4.)", nullptr},  // a number beside rows: read the ordinary way, no error
  };
  for (const Case& c : cases) {
    CollectMessages msgs;
    const std::string data = std::string("#1=COORDINATES_LIST('',1,") + c.list + ");\n#2=CARTESIAN_POINT('',(0.,0.,0.));";
    auto d = parse(wrap(data, kSchema), msgs);
    ASSERT_TRUE(d) << c.list << ": " << msgs.joined();
    EXPECT_TRUE(d->byId(2)) << c.list;
    if (!c.message) {
      EXPECT_FALSE(d->damaged()) << c.list << ": " << msgs.joined();
      EXPECT_EQ(d->byId(1)->agg("position_coords")->size(), 2u);
      continue;
    }
    EXPECT_TRUE(d->damaged()) << c.list;
    EXPECT_FALSE(d->byId(1)) << c.list;
    EXPECT_TRUE(msgs.contains(c.message)) << c.list << ": " << msgs.joined();
  }
  // A truncated file ends inside the list.
  CollectMessages msgs;
  auto d = parse(wrap("#1=COORDINATES_LIST('',1,((1.,2.,3.),(4.,5.", kSchema), msgs);
  EXPECT_TRUE(!d || d->damaged());
  EXPECT_GT(msgs.count(Severity::Error), 0u);
}

// The nesting limit holds for flat lists as for any other.
TEST(FlatRows, NestingLimitHolds) {
  CollectMessages msgs;
  ReadOptions o;
  o.maxNesting = 2;
  auto d = parse(wrap("#1=COORDINATES_LIST('',1,((1.,2.,3.)));", kSchema), msgs, o);
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->byId(1));
  EXPECT_TRUE(msgs.contains("nested too deeply")) << msgs.joined();
}

// The members of a flat list read as ordinary members (the list takes the ordinary form for
// good), changes land, and the text stays what it was.
TEST(FlatRows, OrdinaryAccessTurnsTheListOrdinary) {
  auto d = mesh(true, kPoints, kTriangles);
  const std::string before = text(*d);
  Instance* c = d->byId(1);
  const Aggregate* xyz = c->agg("position_coords");
  std::vector<double> rows;
  ASSERT_TRUE(xyz->numberRows(3, rows));  // no change of form
  EXPECT_EQ(rows, kPoints);
  EXPECT_EQ(xyz->rows(), Aggregate::Rows::Real);
  EXPECT_TRUE(xyz->reals().empty());  // its members are lists, not numbers

  // Integers count as reals; reals are no integers.
  std::vector<double> asReals;
  std::vector<int64_t> asIntegers;
  EXPECT_TRUE(d->byId(2)->agg("triangles")->numberRows(3, asReals));
  EXPECT_EQ(asReals[0], 1.0);
  EXPECT_FALSE(xyz->numberRows(3, asIntegers));
  EXPECT_FALSE(xyz->numberRows(2, rows));
  EXPECT_TRUE(rows.empty());

  // Member access: the ordinary form, same values.
  ASSERT_EQ(xyz->size(), 3u);
  EXPECT_EQ(xyz->at(1).asAggregate()->at(1).asReal(), 123456.789);
  EXPECT_EQ(xyz->rows(), Aggregate::Rows::None);
  EXPECT_EQ(text(*d), before);
  ASSERT_TRUE(xyz->numberRows(3, rows));
  EXPECT_EQ(rows, kPoints);

  // Appending to a flat list: rows of its shape stay flat, others make it ordinary.
  Aggregate& t = const_cast<Aggregate&>(*d->byId(2)->agg("triangles"));
  const int64_t more[] = {7, 8, 9};
  t.addRows(more, 3);
  EXPECT_EQ(t.rows(), Aggregate::Rows::Integer);
  EXPECT_EQ(t.size(), 4u);
  t.addRows(more, 2);
  EXPECT_EQ(t.rows(), Aggregate::Rows::None);
  EXPECT_NE(text(*d, 0).find("((1,2,3),(3,2,1),(1,3,-9007199254740993),(7,8,9),(7,8))"), std::string::npos)
      << text(*d, 0);
  t.newAgg().push(int64_t(5));
  EXPECT_EQ(t.size(), 6u);
}

// The write-time check holds a flat list to its declared type like the ordinary form.
TEST(FlatRows, CheckedLikeTheOrdinaryForm) {
  struct Case {
    const char* what;
    Aggregate::Rows kind;
    size_t width;
    const char* message;  // nullptr: no violation
  } cases[] = {
      {"integer triples", Aggregate::Rows::Integer, 3, nullptr},
      {"real triples", Aggregate::Rows::Real, 3, "where INTEGER is expected"},
      {"integer pairs", Aggregate::Rows::Integer, 2, "an aggregate of 2 members"},
  };
  for (const Case& c : cases) {
    for (bool flat : {true, false}) {
      auto d = newDesign();
      Instance* f = d->create("triangulated_face");
      f->set("name", "");
      f->set("pnmax", 0);
      f->newAgg("normals");
      f->newAgg("pnindex");
      Instance* cl = d->create("coordinates_list");
      cl->set("name", "");
      cl->set("npoints", 1);
      cl->newRows("position_coords", Aggregate::Rows::Real, 3).addRows(kPoints.data(), 3);
      f->set("coordinates", cl);
      const std::vector<double> reals(c.width, 1.0);
      const std::vector<int64_t> integers(c.width, 1);
      Aggregate& t = flat ? f->newRows("triangles", c.kind, c.width) : f->newAgg("triangles");
      if (!flat) {
        Aggregate& row = t.newAgg();
        for (size_t k = 0; k < c.width; ++k)
          c.kind == Aggregate::Rows::Real ? row.push(1.0) : row.push(int64_t(1));
      } else if (c.kind == Aggregate::Rows::Real) {
        t.addRows(reals.data(), c.width);
      } else {
        t.addRows(integers.data(), c.width);
      }
      CollectMessages msgs;
      const size_t violations = check(*d, SchemaId::AP242e4, msgs);
      if (!c.message) {
        EXPECT_EQ(violations, 0u) << c.what << ": " << msgs.joined();
      } else {
        EXPECT_EQ(violations, 1u) << c.what << (flat ? " flat" : " ordinary");
        EXPECT_TRUE(msgs.contains(c.message)) << c.what << (flat ? " flat: " : " ordinary: ") << msgs.joined();
        EXPECT_TRUE(msgs.contains("attribute triangles: member 1: ")) << msgs.joined();
      }
    }
  }
}

// A design read with values on demand parses its flat lists again when they are used.
TEST(FlatRows, ValuesOnDemand) {
  const fs::path dir = stepkit::test::tempDir();
  auto d = mesh(true, kPoints, kTriangles);
  CollectMessages msgs;
  ASSERT_TRUE(write(*d, dir / "m.stp", {}, msgs)) << msgs.joined();
  ReadOptions o;
  o.valuesOnDemand = true;
  auto r = read(dir / "m.stp", o, msgs);
  ASSERT_TRUE(r && !r->damaged()) << msgs.joined();
  for (int round = 0; round < 2; ++round) {
    Design::ValueScope scope(r.get());
    std::vector<int64_t> triangles;
    ASSERT_TRUE(r->byId(2)->agg("triangles")->numberRows(3, triangles));
    EXPECT_EQ(triangles, kTriangles);
  }
  EXPECT_EQ(r->usedIn(r->byId(1), "triangulated_face", "coordinates").size(), 1u);
  fs::remove_all(dir);
}
