// Reading: syntax, values, complex instances, hooks, and what bad input gets.
#include "test_util.h"

#include <cctype>
#include <cstring>

using namespace stepkit;
using test::parse;
using test::wrap;

TEST(Reader, ValuesOfEveryKind) {
  CollectMessages msgs;
  auto d = parse(wrap("/* comment */ #1 = CARTESIAN_POINT ( 'p\\X2\\00E9\\X0\\' , ( 1. , -2.5E-3 , +3 ) ) ;\n"
                      "#2=MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#3);\n"
                      "#3=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
                      "#4=COMPOSITE_CURVE('',(),.U.);\n"
                      "#5=B_SPLINE_CURVE_WITH_KNOTS('',1,(#6,#6),.UNSPECIFIED.,.F.,.T.,(2),(0.,1.),.UNSPECIFIED.);\n"
                      "#6=CARTESIAN_POINT('',(0.,0.,0.));\n"
                      "#7=PRODUCT('id',$,'',());"),
                 msgs);
  ASSERT_TRUE(d) << msgs.joined();
  EXPECT_FALSE(d->damaged()) << msgs.joined();
  Instance* p = d->byId(1);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->str("name"), "p\xC3\xA9");
  EXPECT_EQ(p->agg("coordinates")->reals(), (std::vector<double>{1.0, -2.5e-3, 3.0}));

  Instance* m = d->byId(2);
  const Value* v = m->get("value_component");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind(), Value::Kind::Typed);
  EXPECT_EQ(v->typeName(), "length_measure");
  EXPECT_EQ(m->real("value_component"), 25.4);
  EXPECT_EQ(m->ref("unit_component"), d->byId(3));

  Instance* u = d->byId(3);
  EXPECT_TRUE(u->isComplex());
  EXPECT_EQ(u->typeName(), "length_unit_and_si_unit");
  EXPECT_TRUE(u->isa("named_unit"));
  EXPECT_TRUE(u->isa("si_unit"));
  EXPECT_FALSE(u->isExactly("si_unit"));
  EXPECT_EQ(u->enumName("prefix"), "milli");
  EXPECT_TRUE(u->get("dimensions")->isDerived());

  Instance* cc = d->byId(4);
  ASSERT_TRUE(cc->agg("segments"));
  EXPECT_TRUE(cc->agg("segments")->empty());  // empty, not unset
  EXPECT_EQ(cc->logical("self_intersect"), Logical::Unknown);
  EXPECT_EQ(cc->boolean("self_intersect"), std::nullopt);

  EXPECT_EQ(d->byId(5)->boolean("closed_curve"), false);
  EXPECT_EQ(d->byId(5)->agg("control_points_list")->refs(), (std::vector<Instance*>{d->byId(6), d->byId(6)}));

  Instance* pr = d->byId(7);
  ASSERT_TRUE(pr->get("name"));
  EXPECT_TRUE(pr->get("name")->isUnset());
  EXPECT_EQ(pr->get("no_such_attribute"), nullptr);
  EXPECT_EQ(pr->str("no_such_attribute"), std::nullopt);
}

TEST(Reader, SectionsAndHeader) {
  std::string text =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('one','two'),'2;1');\n"
      "FILE_NAME('n\\X2\\00E9\\X0\\','2020-01-01T00:00:00',('a1','a2'),('o'),'pre','orig','auth');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\n"
      "ANCHOR;\n<abc-1>=#2;\nENDSEC;\n"
      "REFERENCE;\n#9=<other.stp#x>;\nENDSEC;\n"
      "DATA;\n#1=PRODUCT('a','a','',(#2));\nENDSEC;\n"
      "DATA;\n#2=PRODUCT_CONTEXT('',#3,'mechanical');\n#3=APPLICATION_CONTEXT('x');\nENDSEC;\n"
      "SIGNATURE;\nAAAA BBBB==\nENDSEC;\nEND-ISO-10303-21;\n";
  CollectMessages msgs;
  auto d = parse(text, msgs);
  ASSERT_TRUE(d) << msgs.joined();
  EXPECT_FALSE(d->damaged()) << msgs.joined();
  const Header& h = d->header();
  EXPECT_EQ(h.description, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(h.name, "n\xC3\xA9");
  EXPECT_EQ(h.author, (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(h.originatingSystem, "orig");
  EXPECT_EQ(h.schemas.size(), 1u);
  EXPECT_EQ(d->size(), 3u);
  EXPECT_EQ(d->byId(1)->agg("frame_of_reference")->refs().front(), d->byId(2));  // across DATA sections
  ASSERT_EQ(d->anchors().size(), 1u);
  EXPECT_EQ(d->anchors()[0].first, "abc-1");
  EXPECT_EQ(d->anchors()[0].second, d->byId(2));
  EXPECT_TRUE(msgs.contains("REFERENCE section skipped"));
  EXPECT_TRUE(msgs.contains("SIGNATURE section skipped"));
}

TEST(Reader, UnknownTypesAreKept) {
  CollectMessages msgs;
  auto d = parse(wrap("#1=MY_VENDOR_THING('x',#2,(1,2));\n#2=CARTESIAN_POINT('',(0.,0.));\n"
                      "#3=(NAMED_UNIT(*)VENDOR_UNIT(1.5)LENGTH_UNIT());"),
                 msgs);
  ASSERT_TRUE(d) << msgs.joined();
  EXPECT_FALSE(d->damaged());
  Instance* x = d->byId(1);
  EXPECT_FALSE(x->isKnown());
  EXPECT_EQ(x->typeName(), "my_vendor_thing");
  EXPECT_TRUE(x->isa("my_vendor_thing"));
  ASSERT_EQ(x->size(), 3u);
  EXPECT_EQ(x->at(1).asRef(), d->byId(2));
  EXPECT_TRUE(msgs.contains("MY_VENDOR_THING"));
  Instance* c = d->byId(3);
  EXPECT_TRUE(c->isComplex());
  EXPECT_TRUE(c->isa("named_unit"));
  EXPECT_TRUE(c->isa("vendor_unit"));
  // Written back unchanged.
  std::string out = writeString(*d, {}, msgs);
  EXPECT_NE(out.find("#1=MY_VENDOR_THING('x',#2,(1,2));"), std::string::npos) << out;
  EXPECT_NE(out.find("#3=(LENGTH_UNIT()NAMED_UNIT(*)VENDOR_UNIT(1.5));"), std::string::npos) << out;
}

// Each type no schema holds is told once, with its count, whether it stands alone or is a
// partial of complex instances; types any schema holds are never named.
TEST(Reader, UnknownTypesAreToldOncePerTypeWithTheirCount) {
  CollectMessages msgs;
  auto d = parse(wrap("#1=MY_VENDOR_THING('x',#4);\n#2=MY_VENDOR_THING('y',#4);\n#3=MY_VENDOR_THING('z',#4);\n"
                      "#4=CARTESIAN_POINT('',(0.,0.));\n"
                      "#5=(NAMED_UNIT(*)VENDOR_UNIT(1.5)LENGTH_UNIT());\n#6=(NAMED_UNIT(*)VENDOR_UNIT(2.)MASS_UNIT());\n"
                      "#7=DIMENSIONAL_LOCATION_WITH_PATH('a','',#4,#4,#4);\n"
                      "#8=PRESENTATION_STYLE_BY_CONTEXT((),#4);"),
                 msgs);
  ASSERT_TRUE(d) << msgs.joined();
  EXPECT_EQ(d->unknownTypes(),
            (std::vector<std::pair<std::string, size_t>>{{"MY_VENDOR_THING", 3}, {"VENDOR_UNIT", 2}}));
  std::vector<std::string> told;
  for (const auto& m : msgs.all())
    if (m.text.find("unknown entity type") != std::string::npos) {
      EXPECT_EQ(m.severity, Severity::Warning) << m.text;
      told.push_back(m.text);
    }
  EXPECT_EQ(told, (std::vector<std::string>{"unknown entity type MY_VENDOR_THING kept as is (3 instances)",
                                            "unknown entity type VENDOR_UNIT kept as is (2 instances)"}))
      << msgs.joined();
  for (uint64_t id : {4, 7, 8}) EXPECT_TRUE(d->byId(id)->isKnown()) << "#" << id;
  EXPECT_TRUE(d->byId(7)->isa("dimensional_location"));
  EXPECT_TRUE(d->byId(8)->isa("presentation_style_assignment"));
}

TEST(Reader, HooksAreCalledAndCanStop) {
  std::string data;
  for (int i = 1; i <= 250; ++i) data += "#" + std::to_string(i) + "=CARTESIAN_POINT('',(0.,0.,0.));\n";
  std::string text = wrap(data, "CONFIG_CONTROL_DESIGN");
  {
    ReadOptions o;
    std::vector<std::string> seen;
    std::vector<size_t> progress;
    o.schemaHook = [&](Design& d, const std::vector<std::string>& names) {
      seen = names;
      EXPECT_EQ(d.size(), 0u);  // before any data
      return 0;
    };
    o.progress = [&](size_t n) {
      progress.push_back(n);
      return 0;
    };
    CollectMessages msgs;
    auto d = parse(text, msgs, o);
    ASSERT_TRUE(d);
    EXPECT_EQ(seen, (std::vector<std::string>{"CONFIG_CONTROL_DESIGN"}));
    EXPECT_EQ(progress, (std::vector<size_t>{100, 200}));
  }
  {
    ReadOptions o;
    o.schemaHook = [](Design&, const std::vector<std::string>&) { return 2013; };
    CollectMessages msgs;
    EXPECT_FALSE(parse(text, msgs, o));
    EXPECT_TRUE(msgs.contains("2013"));
  }
  {
    ReadOptions o;
    o.progress = [](size_t n) { return n >= 100 ? 1 : 0; };
    CollectMessages msgs;
    EXPECT_FALSE(parse(text, msgs, o));
  }
}

// Bad input: a clear message with line and instance, never a crash; good instances survive.
struct BadCase {
  const char* name;
  std::string text;
  bool readable;        // a design comes back (damaged) rather than nothing
  const char* message;  // part of the expected message
  const char* context;  // part of the expected context ("line 9", "#2")
};

TEST(Reader, BadInputIsReportedNotFatal) {
  const std::string ok = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n";
  const BadCase cases[] = {
      {"truncated", wrap(ok).substr(0, wrap(ok).rfind("ENDSEC")), true, "truncated", ""},
      {"cut mid instance", wrap(ok).substr(0, wrap(ok).find("0.,0.")), true, "end of file", ""},
      {"unterminated string", wrap(ok + "#2=PRODUCT('abc,$);"), true, "unterminated string", "#2"},
      {"unbalanced parentheses", wrap(ok + "#2=CARTESIAN_POINT('',(0.,0.,0.);\n#3=CARTESIAN_POINT('',(1.,1.,1.));"),
       true, "expected ',' or ')'", "#2"},
      {"too many closing", wrap(ok + "#2=CARTESIAN_POINT('',(0.,0.,0.)));\n"), true, "';' ending the instance", "#2"},
      {"dangling reference", wrap(ok + "#2=VERTEX_POINT('',#99);"), true, "missing instance #99", "#2"},
      {"duplicate number", wrap(ok + "#1=CARTESIAN_POINT('',(5.,5.,5.));"), true, "duplicate instance number #1",
       "#1"},
      {"deep nesting", wrap(ok + "#2=CARTESIAN_POINT(''," + std::string(5000, '(') + std::string(5000, ')') + ");"),
       true, "nested too deeply", "#2"},
      {"binary junk", wrap(ok + std::string("\x01\x02\xff\xfe junk;\n")), true, "unexpected byte 0x01", ""},
      {"bad number", wrap(ok + "#2=CARTESIAN_POINT('',(1.E,0.,0.));"), true, "malformed exponent", "#2"},
      {"bad enum", wrap(ok + "#2=COMPOSITE_CURVE('',(),.U);"), true, "malformed enumeration", "#2"},
      {"number zero", wrap(ok + "#0=CARTESIAN_POINT('',(0.,0.,0.));"), true, "#0", ""},
      {"missing header", "ISO-10303-21;\nDATA;\n" + ok + "ENDSEC;\nEND-ISO-10303-21;\n", true, "missing HEADER",
       "line 2"},
      {"not step", "hello world", false, "not a STEP file", ""},
      {"empty", "", false, "empty", ""},
      {"unterminated comment", wrap(ok + "/* never closed"), true, "unterminated comment", ""},
      {"garbage between sections", [&] {
         std::string t = wrap(ok);
         return t.insert(t.find("END-ISO"), "GARBAGE;\n");
       }(), true, "unexpected keyword", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CollectMessages msgs;
    auto d = parse(c.text, msgs);
    EXPECT_EQ(bool(d), c.readable) << msgs.joined();
    EXPECT_TRUE(msgs.contains(c.message)) << msgs.joined();
    if (*c.context) {
      bool found = false;
      for (auto& e : msgs.all())
        if (e.text.find(c.message) != std::string::npos && e.context.find(c.context) != std::string::npos) found = true;
      EXPECT_TRUE(found) << msgs.joined();
    }
    if (d) {
      EXPECT_TRUE(d->damaged()) << msgs.joined();
      // The good instance before the damage is still there (where there was one).
      if (c.text.find("#1=CARTESIAN_POINT") != std::string::npos && std::string(c.name) != "cut mid instance") {
        EXPECT_TRUE(d->byId(1)) << msgs.joined();
      }
    }
  }
}

// An enumeration value its attribute's type lacks is no value of it: a warning naming the type
// and attribute, and the attribute reads as unset (not as whatever a reader makes of it); values
// the type has, in any case, read without a word.
TEST(Reader, EnumerationsOutsideTheirTypesReadAsUnset) {
  const std::string head = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#3=VERTEX_POINT('',#1);\n";
  const struct {
    const char* instance;
    const char* attribute;
    const char* message;  // null: read as written, without a word
  } cases[] = {
      {"#2=EDGE_CURVE('',#3,#3,#1,.X.);", "same_sense", "EDGE_CURVE.same_sense: .X. is not a value of BOOLEAN"},
      {"#2=ORIENTED_EDGE('',*,*,#3,.U.);", "orientation", "ORIENTED_EDGE.orientation: .U. is not a value of BOOLEAN"},
      {"#2=COMPOSITE_CURVE('',(),.X.);", "self_intersect", "COMPOSITE_CURVE.self_intersect: .X. is not a value of LOGICAL"},
      {"#2=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#1),.NO_SUCH_FORM.,.F.,.F.,(2),(0.,1.),.UNSPECIFIED.);", "curve_form",
       "B_SPLINE_CURVE_WITH_KNOTS.curve_form: .NO_SUCH_FORM. is not a value of B_SPLINE_CURVE_FORM"},
      {"#2=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#1),.T.,.F.,.F.,(2),(0.,1.),.UNSPECIFIED.);", "curve_form",
       "B_SPLINE_CURVE_WITH_KNOTS.curve_form: .T. is not a value of B_SPLINE_CURVE_FORM"},
      {"#2=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.FURLONG.));", "name",
       "LENGTH_UNIT_AND_SI_UNIT.name: .FURLONG. is not a value of SI_UNIT_NAME"},
      {"#2=EDGE_CURVE('',#3,#3,#1,.f.);", "same_sense", nullptr},
      {"#2=COMPOSITE_CURVE('',(),.U.);", "self_intersect", nullptr},
      {"#2=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#1),.polyline_form.,.F.,.F.,(2),(0.,1.),.UNSPECIFIED.);", "curve_form",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instance);
    CollectMessages msgs;
    auto d = parse(wrap(head + c.instance), msgs);
    ASSERT_TRUE(d) << msgs.joined();
    EXPECT_FALSE(d->damaged()) << msgs.joined();
    const Value* v = d->byId(2)->get(c.attribute);
    ASSERT_TRUE(v);
    if (!c.message) {
      EXPECT_EQ(msgs.joined(), "");
      EXPECT_FALSE(v->isUnset());
      continue;
    }
    EXPECT_TRUE(v->isUnset());
    bool named = false;
    for (auto& e : msgs.all())
      named = named || (e.severity == Severity::Warning && e.text.find(c.message) != std::string::npos &&
                        e.context.find("#2") != std::string::npos);
    EXPECT_TRUE(named) << msgs.joined();
  }
}

TEST(Reader, SkipsOneBadInstanceAndGoesOn) {
  CollectMessages msgs;
  auto d = parse(wrap("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('';(oops;\n"
                      "#3=CARTESIAN_POINT('a;b',(1.,1.,1.));\n#4=VERTEX_POINT('',#3);"),
                 msgs);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->damaged());
  EXPECT_TRUE(d->byId(1));
  EXPECT_FALSE(d->byId(2));
  ASSERT_TRUE(d->byId(3));
  EXPECT_EQ(d->byId(3)->str("name"), "a;b");
  EXPECT_EQ(d->byId(4)->ref("vertex_geometry"), d->byId(3));
  ASSERT_EQ(msgs.count(Severity::Error), 1u) << msgs.joined();
  EXPECT_NE(msgs.all()[0].context.find("line 9, #2"), std::string::npos) << msgs.joined();
}

TEST(Reader, SelfAndCyclicReferencesAreFine) {
  CollectMessages msgs;
  auto d = parse(wrap("#1=REPRESENTATION_RELATIONSHIP('','',#2,#2);\n#2=REPRESENTATION('',(#3),#3);\n"
                      "#3=REPRESENTATION_RELATIONSHIP('','',#2,#1);"),
                 msgs);
  ASSERT_TRUE(d) << msgs.joined();
  EXPECT_EQ(d->byId(3)->ref("rep_2"), d->byId(1));
  EXPECT_EQ(d->referrers(d->byId(2)).size(), 2u);
}

// Reals take a short path when mantissa and power of ten are exact; every form must still round
// exactly as a full conversion does, and integers must keep all their digits.
TEST(Reader, NumbersReadExactly) {
  const char* reals[] = {"0.",        "-0.",       "1.",         "+2.5",      "-2.5E-3",   "1.E-07",
                         "123.456",   "0.1",       "0.3",        "1.E22",     "1.E23",     "1.E-22",
                         "1.E-23",    "9007199254740993.", "9007199254740992.",  "4.35E+02",
                         "-499.999999999999", "3.14159265358979", "0.000000000000000000000000000000123",
                         "12345678901234567890.5", "1.2345678901234567890123", "1.00000000000000000000000000001",
                         "2.2250738585072014E-308", "1.7976931348623157E308", "1E5", "7.e2",
                         "100000000000000000000000000000000000000000.", "0.0000000000000000000000000000000000000"};
  std::string data;
  for (size_t i = 0; i < std::size(reals); ++i)
    data += "#" + std::to_string(i + 1) + "=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(" + reals[i] + "),$);\n";
  const char* ints[] = {"0", "-7", "+42", "999999999999999999", "-999999999999999999", "9223372036854775807",
                        "-9223372036854775807", "000000000000000000000000012"};
  size_t base = std::size(reals);
  for (size_t i = 0; i < std::size(ints); ++i)
    data += "#" + std::to_string(base + i + 1) + "=COMPOSITE_CURVE('',(" + ints[i] + "),.U.);\n";
  CollectMessages msgs;
  auto d = parse(wrap(data), msgs);
  ASSERT_TRUE(d) << msgs.joined();
  for (size_t i = 0; i < std::size(reals); ++i) {
    const Instance* m = d->byId(i + 1);
    ASSERT_TRUE(m) << reals[i];
    std::string t = reals[i][0] == '+' ? reals[i] + 1 : reals[i];
    double want = std::strtod(t.c_str(), nullptr);
    auto got = m->real("value_component");
    ASSERT_TRUE(got) << reals[i];
    EXPECT_EQ(std::memcmp(&*got, &want, sizeof want), 0) << reals[i] << ": " << *got << " vs " << want;
  }
  for (size_t i = 0; i < std::size(ints); ++i) {
    const Instance* c = d->byId(base + i + 1);
    ASSERT_TRUE(c) << ints[i];
    const Aggregate* a = c->at(1).asAggregate();
    ASSERT_TRUE(a && a->size() == 1) << ints[i];
    EXPECT_EQ(a->at(0).kind(), Value::Kind::Integer) << ints[i];
    EXPECT_EQ(a->at(0).asInteger(), std::strtoll(ints[i], nullptr, 10)) << ints[i];
  }
}

// Many type and enumeration names, some equal in every byte but one in the middle: each keeps
// its own type and value, however names are looked up on the way.
TEST(Reader, ManyNamesStayDistinct) {
  std::string data;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    std::string n = "VENDOR_THING_MIDDLE_XX_PART_END";  // 31 characters
    n[8] = char('A' + i % 26);
    n[20] = char('A' + (i / 26) % 26);
    std::string e = i % 2 ? "E" + std::to_string(i) : std::string(n, 0, 12 + i % 19);
    names.push_back(n);
    data += "#" + std::to_string(i + 1) + "=" + n + "(." + e + ".);\n";
  }
  CollectMessages msgs;
  auto d = parse(wrap(data), msgs);
  ASSERT_TRUE(d) << msgs.joined();
  for (int i = 0; i < 300; ++i) {
    const Instance* x = d->byId(uint64_t(i + 1));
    ASSERT_TRUE(x);
    std::string lower = names[size_t(i)];
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(x->typeName(), lower);
    std::string e = i % 2 ? "e" + std::to_string(i) : lower.substr(0, size_t(12 + i % 19));
    EXPECT_EQ(x->at(0).asEnum(), e) << i;
  }
}
