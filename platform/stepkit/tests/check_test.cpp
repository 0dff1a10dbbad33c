// The write-time check: what it catches, what it lets through, and that a checked write of a
// violating design (whole, streamed or XML) leaves no file.
#include <stepkit/schema.h>

#include <fstream>
#include <functional>

#include "test_util.h"

namespace stepkit {
namespace {

Instance* point(Design& d, std::initializer_list<double> xyz = {0.0, 0.0, 0.0}) {
  Instance* p = d.create("cartesian_point");
  p->set("name", "");
  Aggregate& c = p->newAgg("coordinates");
  for (double x : xyz) c.push(x);
  return p;
}

Instance* placement(Design& d) {
  Instance* a = d.create("axis2_placement_3d");
  a->set("name", "");
  a->set("location", point(d));
  return a;  // axis and ref_direction are optional: left unset
}

Instance* exponents(Design& d, double length) {
  Instance* e = d.create("dimensional_exponents");
  const char* names[] = {"length_exponent",   "mass_exponent",       "time_exponent",        "electric_current_exponent",
                         "thermodynamic_temperature_exponent", "amount_of_substance_exponent", "luminous_intensity_exponent"};
  for (const char* n : names) e->set(n, std::string_view(n) == "length_exponent" ? length : 0.0);
  return e;
}

Instance* millimetre(Design& d) {
  Instance* u = d.createComplex({"length_unit", "si_unit"});
  u->setEnum("prefix", "milli");
  u->setEnum("name", "metre");
  return u;  // dimensions is derived (written '*'): left unset
}

Instance* inch(Design& d) {
  Instance* m = d.create("measure_with_unit");
  m->setTyped("value_component", "length_measure", 25.4);
  m->set("unit_component", millimetre(d));
  Instance* u = d.createComplex({"length_unit", "conversion_based_unit"});
  u->set("name", "INCH");
  u->set("conversion_factor", m);
  return u;  // dimensions is derived in AP214 edition 3 only
}

Instance* grey(Design& d) {
  Instance* c = d.create("colour_rgb");
  c->set("name", "");
  for (const char* n : {"red", "green", "blue"}) c->set(n, 0.5);
  return c;
}

Instance* idOfVertex(Design& d) {
  Instance* a = d.create("id_attribute");
  Instance* v = d.create("vertex");
  v->set("name", "");
  a->set("attribute_value", "v1");
  a->set("identified_item", v);
  return a;
}

struct Case {
  const char* name;
  SchemaId schema;
  // Builds the design; returns the instance the violation is expected on (any for a valid one).
  std::function<Instance*(Design&)> build;
  const char* expected;  // part of the one violation's text; nullptr: the design is valid
};

const Case kCases[] = {
    {"valid: optional attributes unset, derived left to '*', complex units", SchemaId::AP214e3,
     [](Design& d) {
       Instance* a = placement(d);
       Instance* m = d.create("measure_with_unit");
       m->setTyped("value_component", "length_measure", 2.0);
       m->set("unit_component", inch(d));
       exponents(d, 1.0);
       return a;
     },
     nullptr},
    {"valid: conversion-based unit's dimensions unset where the schema derives it", SchemaId::AP214e3,
     [](Design& d) { return inch(d); }, nullptr},
    {"valid: '*' where the target schema derives the attribute, as read from its files", SchemaId::AP214e3,
     [](Design& d) {
       Instance* u = inch(d);
       u->set("dimensions", Value::derived());
       return u;
     },
     nullptr},
    {"'*' where the target schema does not derive it", SchemaId::AP242e4,
     [](Design& d) {
       Instance* u = inch(d);
       u->set("dimensions", Value::derived());
       return u;
     },
     "attribute dimensions: derived (*), but the attribute is not derived"},
    {"the same unit where the schema does not derive it", SchemaId::AP242e4,
     [](Design& d) { return inch(d); },
     "CONVERSION_BASED_UNIT_AND_LENGTH_UNIT: attribute dimensions: unset ($), but the attribute is not optional"},
    {"unset mandatory attribute", SchemaId::AP242e4,
     [](Design& d) {
       Instance* a = d.create("axis2_placement_3d");
       a->set("name", "");
       return a;
     },
     "AXIS2_PLACEMENT_3D: attribute location: unset ($), but the attribute is not optional"},
    {"unset mandatory attribute of a complex instance", SchemaId::AP242e4,
     [](Design& d) {
       Instance* u = d.createComplex({"length_unit", "si_unit"});
       u->setEnum("prefix", "milli");
       return u;
     },
     "LENGTH_UNIT_AND_SI_UNIT: attribute name: unset ($), but the attribute is not optional"},
    {"reference to a removed instance reads unset", SchemaId::AP242e4,
     [](Design& d) {
       Instance* a = placement(d);
       d.remove(a->ref("location"));
       return a;
     },
     "attribute location: unset ($)"},
    {"a real where an entity reference is expected", SchemaId::AP242e4,
     [](Design& d) {
       Instance* a = placement(d);
       d.remove(a->ref("location"));
       a->set("location", 1.5);
       return a;
     },
     "attribute location: the real 1.5 where CARTESIAN_POINT is expected"},
    {"a reference to an entity of a type the attribute does not accept", SchemaId::AP242e4,
     [](Design& d) {
       Instance* a = placement(d);
       d.remove(a->ref("location"));
       Instance* dir = d.create("direction");
       dir->set("name", "");
       dir->newAgg("direction_ratios").push(0.0).push(0.0).push(1.0);
       a->set("location", dir);
       return a;
     },
     "which is no CARTESIAN_POINT"},
    {"a reference checked against the narrower type of a redeclaration", SchemaId::AP242e4,
     [](Design& d) {
       Instance* o = d.create("annotation_curve_occurrence");
       o->set("name", "");
       o->newAgg("styles");
       o->set("item", point(d));
       return o;
     },
     "CARTESIAN_POINT, which is no CURVE_OR_CURVE_SET"},
    {"aggregate above its upper bound", SchemaId::AP242e4, [](Design& d) { return point(d, {0, 0, 0, 0}); },
     "attribute coordinates: an aggregate of 4 members where LIST[1:3] OF LENGTH_MEASURE is expected"},
    {"aggregate below its lower bound", SchemaId::AP242e4, [](Design& d) { return point(d, {}); },
     "an aggregate of 0 members where LIST[1:3]"},
    {"aggregate member of the wrong kind", SchemaId::AP242e4,
     [](Design& d) {
       Instance* p = point(d, {});
       p->newAgg("coordinates").push(1.0).push("two");
       return p;
     },
     "attribute coordinates: member 2: a string where LENGTH_MEASURE is expected"},
    {"aggregate member unset", SchemaId::AP242e4,
     [](Design& d) {
       Instance* p = point(d, {});
       p->newAgg("coordinates").push(1.0).push(Value::unset());
       return p;
     },
     "member 2: unset ($)"},
    {"a single value where an aggregate is expected", SchemaId::AP242e4,
     [](Design& d) {
       Instance* p = point(d);
       p->set("coordinates", 1.0);
       return p;
     },
     "the real 1. where LIST[1:3] OF LENGTH_MEASURE is expected"},
    {"an enumeration value the type does not list", SchemaId::AP242e4,
     [](Design& d) {
       Instance* u = millimetre(d);
       u->setEnum("name", "furlong");
       return u;
     },
     "attribute name: the enumeration value .FURLONG., which SI_UNIT_NAME does not list"},
    {"an untyped value in a select of defined types", SchemaId::AP242e4,
     [](Design& d) {
       Instance* m = d.create("measure_with_unit");
       m->set("value_component", 2.0);
       m->set("unit_component", millimetre(d));
       return m;
     },
     "attribute value_component: the real 2. where select MEASURE_VALUE is expected"},
    {"a typed value the select does not list", SchemaId::AP242e4,
     [](Design& d) {
       Instance* m = d.create("measure_with_unit");
       m->setTyped("value_component", "label", "two");
       m->set("unit_component", millimetre(d));
       return m;
     },
     "the typed value LABEL(...), which select MEASURE_VALUE does not list"},
    {"a typed value holding the wrong kind", SchemaId::AP242e4,
     [](Design& d) {
       Instance* m = d.create("measure_with_unit");
       m->setTyped("value_component", "length_measure", "two");
       m->set("unit_component", millimetre(d));
       return m;
     },
     "in LENGTH_MEASURE(...): a string where LENGTH_MEASURE is expected"},
    {"'*' in an attribute that is not derived", SchemaId::AP242e4,
     [](Design& d) {
       Instance* p = point(d);
       p->set("name", Value::derived());
       return p;
     },
     "attribute name: derived (*), but the attribute is not derived"},
    {"an entity type the target schema lacks", SchemaId::AP214e3,
     [](Design& d) { return d.create("coordinates_list"); },
     "COORDINATES_LIST: entity type COORDINATES_LIST is not in AP214e3"},
    {"a partial of a complex instance the target schema lacks", SchemaId::AP214e3,
     [](Design& d) {
       Instance* u = d.createComplex({"force_unit", "si_unit"});
       u->setEnum("name", "newton");
       return u;
     },
     "FORCE_UNIT_AND_SI_UNIT: entity type FORCE_UNIT is not in AP214e3"},
    {"a type of AP203's second edition only, under the first", SchemaId::AP203e1,
     [](Design& d) { return grey(d); }, "COLOUR_RGB: entity type COLOUR_RGB is not in AP203e1"},
    {"valid: the same type under the second edition", SchemaId::AP203e2, [](Design& d) { return grey(d); },
     nullptr},
    {"valid: a type of the first edition, which the second's long form lacks, under the second",
     SchemaId::AP203e2,
     [](Design& d) {
       Instance* part = d.create("product_category");
       part->set("name", "part");
       Instance* detail = d.create("product_category");
       detail->set("name", "detail");
       Instance* r = d.create("product_category_relationship");
       r->set("name", "");
       r->set("description", "");
       r->set("category", part);
       r->set("sub_category", detail);
       return r;
     },
     nullptr},
    {"a type of neither AP203 edition under the first", SchemaId::AP203e1,
     [](Design& d) { return d.create("coordinates_list"); },
     "COORDINATES_LIST: entity type COORDINATES_LIST is not in AP203e1"},
    {"valid: the same type in a schema that holds it", SchemaId::AP242e1,
     [](Design& d) {
       Instance* o = d.create("coordinated_universal_time_offset");
       o->set("hour_offset", int64_t(1));
       o->setEnum("sense", "exact");
       return o;
     },
     nullptr},
    {"an enumeration value the target schema does not list", SchemaId::AP203e1,
     [](Design& d) {
       Instance* o = d.create("coordinated_universal_time_offset");
       o->set("hour_offset", int64_t(1));
       o->setEnum("sense", "exact");
       return o;
     },
     "attribute sense: the enumeration value .EXACT., which AHEAD_OR_BEHIND does not list in AP203e1"},
    {"a typed select value of a type the target schema lacks", SchemaId::AP203e1,
     [](Design& d) {
       Instance* m = d.create("measure_with_unit");
       m->setTyped("value_component", "acceleration_measure", 2.0);
       m->set("unit_component", millimetre(d));
       return m;
     },
     "attribute value_component: the typed value ACCELERATION_MEASURE(...), which select MEASURE_VALUE does not "
     "list in AP203e1"},
    {"a reference the target edition's select does not list, though a later edition's does", SchemaId::AP214e3,
     [](Design& d) { return idOfVertex(d); },
     "attribute identified_item: a reference to #2 VERTEX, which is no ID_ATTRIBUTE_SELECT in AP214e3"},
    {"valid: the same reference where the edition's select lists it", SchemaId::AP242e4,
     [](Design& d) { return idOfVertex(d); }, nullptr},
    {"a complex instance of two subtypes one ONEOF keeps apart", SchemaId::AP242e4,
     [](Design& d) {
       Instance* app = d.create("application_context");
       app->set("application", "a");
       Instance* c = d.createComplex({"product_context", "product_definition_context"});
       c->set("name", "");
       c->set("frame_of_reference", app);
       c->set("discipline_type", "mechanical");
       c->set("life_cycle_stage", "design");
       return c;
     },
     "PRODUCT_CONTEXT_AND_PRODUCT_DEFINITION_CONTEXT: the instance is both product_context and "
     "product_definition_context, which a ONEOF of application_context_element keeps apart"},
    {"an assignment to an attribute the type lacks", SchemaId::AP242e4,
     [](Design& d) {
       Instance* p = point(d);
       EXPECT_FALSE(p->set("radius", 2.0));
       return p;
     },
     "CARTESIAN_POINT: no attribute radius: the value assigned to it was dropped"},
    {"an aggregate made for an attribute the type lacks", SchemaId::AP242e4,
     [](Design& d) {
       Instance* p = point(d);
       p->newAgg("control_points").push(1.0);
       return p;
     },
     "CARTESIAN_POINT: no attribute control_points"},
    {"an assignment by a key of another type's attribute", SchemaId::AP242e4,
     [](Design& d) {
       static const AttrKey kRadius("circle", "radius");
       Instance* p = point(d);
       EXPECT_FALSE(p->set(kRadius, 2.0));
       return p;
     },
     "CARTESIAN_POINT: no attribute radius: the value assigned to it was dropped"},
    {"an aggregate made by a key of another type's attribute", SchemaId::AP242e4,
     [](Design& d) {
       static const AttrKey kControlPoints("b_spline_curve", "control_points_list");
       Instance* p = point(d);
       p->newAgg(kControlPoints).push(1.0);
       return p;
     },
     "CARTESIAN_POINT: no attribute control_points_list"},
};

TEST(WriteCheck, EachViolationKindIsCaughtWithItsMessage) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Design d("t");
    Instance* subject = c.build(d);
    ASSERT_NE(subject, nullptr);
    CollectMessages msgs;
    size_t n = check(d, c.schema, msgs);
    if (!c.expected) {
      EXPECT_EQ(n, 0u) << msgs.joined();
      EXPECT_TRUE(msgs.all().empty()) << msgs.joined();
      continue;
    }
    EXPECT_EQ(n, 1u) << msgs.joined();
    ASSERT_EQ(msgs.all().size(), 1u) << msgs.joined();
    const auto& e = msgs.all()[0];
    EXPECT_EQ(e.severity, Severity::Error);
    EXPECT_EQ(e.context, "#" + std::to_string(subject->id()));
    EXPECT_NE(e.text.find(c.expected), std::string::npos) << e.text;
  }
}

TEST(WriteCheck, ReportsAFewAndCountsTheRest) {
  Design d("many");
  for (int i = 0; i < 30; ++i) d.create("axis2_placement_3d")->set("name", "");
  CollectMessages msgs;
  EXPECT_EQ(check(d, SchemaId::AP242e4, msgs, 5), 30u);
  ASSERT_EQ(msgs.all().size(), 6u) << msgs.joined();
  EXPECT_TRUE(msgs.contains("25 more violation(s)")) << msgs.joined();
}

TEST(WriteCheck, ReadFilesOfOtherSystemsPassAsTheyWereRead) {
  // A valid file read back passes; what the reader stores (unresolved references resolved,
  // typed values, complex instances) is what the check expects.
  CollectMessages msgs;
  auto d = test::parse(test::wrap("#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
                                  "#2=DIRECTION('',(0.,0.,1.));\n"
                                  "#3=AXIS2_PLACEMENT_3D('',#1,#2,$);\n"
                                  "#4=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
                                  "#5=MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#4);\n"
                                  "#6=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n"
                                  "#7=(CONVERSION_BASED_UNIT('INCH',#5)LENGTH_UNIT()NAMED_UNIT(#6));"),
                       msgs);
  ASSERT_TRUE(d) << msgs.joined();
  CollectMessages out;
  EXPECT_EQ(check(*d, SchemaId::AP214e3, out), 0u) << out.joined();
}

// A design with one violation in the middle, written with the check: the write fails, names
// the instance, and leaves nothing under the name (nor beside it).
class CheckedWrite : public ::testing::Test {
 protected:
  void fill(Design& d, bool violate) {
    point(d);
    Instance* a = d.create("axis2_placement_3d");
    a->set("name", "");
    if (!violate) a->set("location", point(d));
    bad_ = a->id();
    placement(d);
  }
  void expectNoFile(const std::filesystem::path& p) {
    EXPECT_FALSE(std::filesystem::exists(p));
    // nor the hidden temporary the write goes through (".name.XXXXXX" beside it)
    const std::string temporary = "." + p.filename().string() + ".";
    for (const auto& entry : std::filesystem::directory_iterator(p.parent_path()))
      EXPECT_NE(entry.path().filename().string().rfind(temporary, 0), 0u) << entry.path();
  }
  uint64_t bad_ = 0;
};

TEST_F(CheckedWrite, AViolationFailsTheWriteInEveryFormatAndLeavesNoFile) {
  const auto dir = test::tempDir();
  for (Format f : {Format::Part21, Format::Part21Zip, Format::Part28, Format::Part28Raw}) {
    SCOPED_TRACE(int(f));
    const auto path = dir / ("out" + std::to_string(int(f)));
    WriteOptions o;
    o.format = f;
    o.check = true;
    {
      Design bad("bad");
      fill(bad, true);
      CollectMessages msgs;
      EXPECT_FALSE(write(bad, path, o, msgs));
      EXPECT_TRUE(msgs.contains("AXIS2_PLACEMENT_3D: attribute location: unset ($)")) << msgs.joined();
      bool named = false;
      for (const auto& e : msgs.all()) named |= e.context == "#" + std::to_string(bad_);
      EXPECT_TRUE(named) << msgs.joined();
      expectNoFile(path);
      // Unchecked, the same design is written as it is (the check is the caller's choice).
      o.check = false;
      CollectMessages quiet;
      EXPECT_TRUE(write(bad, path, o, quiet)) << quiet.joined();
      EXPECT_TRUE(std::filesystem::exists(path));
      std::filesystem::remove(path);
      o.check = true;
    }
    Design good("good");
    fill(good, false);
    CollectMessages msgs;
    EXPECT_TRUE(write(good, path, o, msgs)) << msgs.joined();
    EXPECT_EQ(msgs.count(Severity::Warning), 0u) << msgs.joined();
  }
  std::filesystem::remove_all(dir);
}

TEST_F(CheckedWrite, AStreamChecksEachInstanceBeforeItIsWrittenAndFreed) {
  const auto dir = test::tempDir();
  for (bool violate : {true, false}) {
    SCOPED_TRACE(violate);
    const auto path = dir / "streamed.stp";
    WriteOptions o;
    o.check = true;
    CollectMessages msgs;
    Design d("streamed");
    ASSERT_TRUE(d.beginStream(path, o, msgs)) << msgs.joined();
    fill(d, violate);
    EXPECT_TRUE(d.spill());
    if (violate) {
      EXPECT_TRUE(msgs.contains("attribute location: unset ($)")) << msgs.joined();
    }
    // The instance's values are gone now; the check saw them before.
    placement(d);
    point(d)->set("radius", 1.0);
    EXPECT_EQ(write(d, path, o, msgs), false) << msgs.joined();
    EXPECT_TRUE(msgs.contains("CARTESIAN_POINT: no attribute radius")) << msgs.joined();
    expectNoFile(path);
  }
  // A stream of valid instances finishes.
  const auto path = dir / "fine.stp";
  WriteOptions o;
  o.check = true;
  CollectMessages msgs;
  Design d("fine");
  ASSERT_TRUE(d.beginStream(path, o, msgs));
  fill(d, false);
  EXPECT_TRUE(d.spill());
  placement(d);
  EXPECT_TRUE(write(d, path, o, msgs)) << msgs.joined();
  EXPECT_TRUE(std::filesystem::exists(path));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace stepkit
