// Designs read with values on demand hold only their instances; what they give must be what
// the same file read whole gives.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <thread>
#include <utility>

#include "test_util.h"

namespace fs = std::filesystem;
using namespace stepkit;
using test::onDemand;
using test::writeFile;
using test::backRefs;
using test::readOnThreads;
using test::Seen;

namespace {

// Sizes of pieces down to a byte (a cut at nearly every statement); large files are cut in
// pages.
const std::vector<size_t> kEveryPiece{1, 50, 700, size_t(1) << 16};
const std::vector<size_t> kPagePieces{4096, size_t(1) << 16};

// The first pass in pieces on several threads gives what one thread gives.
void expectSameOnThreads(const fs::path& f, const std::vector<size_t>& pieces, const ReadOptions& o = onDemand()) {
  const Seen one = readOnThreads(f, 1, 0, o);
  for (size_t piece : pieces) {
    SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
    const Seen many = readOnThreads(f, 3, piece, o);
    EXPECT_EQ(one.messages, many.messages);
    EXPECT_TRUE(one == many);
  }
}

// Reads f whole and on demand and compares everything a caller can see.
void expectSameBothWays(const fs::path& f, const std::vector<size_t>& pieces = kEveryPiece) {
  expectSameOnThreads(f, pieces);
  CollectMessages wholeMsgs, lazyMsgs;
  auto whole = read(f, {}, wholeMsgs);
  auto lazy = read(f, onDemand(), lazyMsgs);
  ASSERT_EQ(bool(whole), bool(lazy));
  if (!whole) return;
  EXPECT_EQ(wholeMsgs.joined(), lazyMsgs.joined());
  EXPECT_EQ(whole->damaged(), lazy->damaged());
  // zipped and gzipped files are read whole
  std::ifstream in(f, std::ios::binary);
  unsigned char magic[2] = {};
  in.read(reinterpret_cast<char*>(magic), 2);
  const bool packed = (magic[0] == 'P' && magic[1] == 'K') || (magic[0] == 0x1F && magic[1] == 0x8B);
  EXPECT_EQ(lazy->valuesOnDemand(), !packed);
  if (!packed) {
    EXPECT_EQ(lazy->valuesHeld(), 0u);
  }
  EXPECT_EQ(whole->typeCounts(), lazy->typeCounts());
  EXPECT_EQ(backRefs(*whole), backRefs(*lazy));
  if (!packed) {
    EXPECT_EQ(lazy->valuesHeld(), 0u) << "back references read values";
  }
  EXPECT_TRUE(test::sameDesign(*whole, *lazy));
  CollectMessages w1, w2;
  EXPECT_EQ(writeString(*whole, {}, w1), writeString(*lazy, {}, w2));
  EXPECT_FALSE(lazy->damaged() && !whole->damaged());
}

struct Case {
  const char* name;
  const char* data;
};

const Case kCases[] = {
    {"plain",
     "#1=CARTESIAN_POINT('origin',(0.,0.,0.));\n#2=DIRECTION('z',(0.,0.,1.));\n"
     "#3=AXIS2_PLACEMENT_3D('',#1,#2,$);\n#4=PLANE('',#3);"},
    {"numbers out of order",
     "#30=AXIS2_PLACEMENT_3D('',#10,#20,$);\n#20=DIRECTION('z',(0.,0.,1.));\n#10=CARTESIAN_POINT('',(1.,2.,3.));\n"
     "#5=PLANE('',#30);"},
    {"a number used twice",
     "#1=CARTESIAN_POINT('first',(0.,0.,0.));\n#2=VERTEX_POINT('',#1);\n#1=CARTESIAN_POINT('again',(9.,9.,9.));\n"
     "#3=VERTEX_POINT('',#1);"},
    {"a missing target", "#1=VERTEX_POINT('',#77);\n#2=CARTESIAN_POINT('',(0.,0.,0.));\n#3=VERTEX_POINT('',#2);"},
    {"a bad instance between good ones",
     "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.;\n#3=VERTEX_POINT('',#1);"},
    {"complex, typed, nested and escaped values",
     "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
     "#2=MEASURE_REPRESENTATION_ITEM('it''s \\X2\\00E9\\X0\\',LENGTH_MEASURE(2.5),#1);\n"
     "#3=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#4,#4),(#4,#4)),.UNSPECIFIED.,.F.,.F.,.F.,(2),(2),(0.,1.),"
     "(0.,1.),.UNSPECIFIED.);\n#4=CARTESIAN_POINT('',(0.,0.,0.));\n#5=UNKNOWN_THING(#4,(#3,$),'x');"},
    {"an attribute list of unexpected length",
     "#1=(NAMED_UNIT(*)SI_UNIT(.METRE.)LENGTH_UNIT());\n#2=CARTESIAN_POINT('',(0.,0.,0.),#1);"},
    // The first pass on demand scans simple instances instead of parsing them; what it is not
    // sure the parser takes without a word goes to the parser, so these must read alike too.
    {"blanks and comments inside instances",
     "#1 = CARTESIAN_POINT ( 'a' , ( 0. , 1.E+2 , -3 ) ) ;\n#2=VERTEX_POINT('' /* here */ ,#1);\n"
     "#3=VERTEX_POINT(\n  '',\n  #1\n);"},
    {"strings the scan leaves to the parser",
     "#1=CARTESIAN_POINT('it''s',(0.,0.,0.));\n#2=CARTESIAN_POINT('\\S\\e \\X\\E9',(0.,0.,0.));\n"
     "#3=CARTESIAN_POINT('two\nlines',(0.,0.,0.));\n#4=CARTESIAN_POINT('bad \\X2\\00',(0.,0.,0.));\n"
     "#5=CARTESIAN_POINT('caf\xC3\xA9',(0.,0.,0.));\n#6=UNKNOWN_THING(\"0FF\",#1);\n#7=UNKNOWN_THING(\"0FG\",#1);"},
    {"numbers near the limits",
     "#1=CARTESIAN_POINT('',(1.E400,0.,0.));\n#2=UNKNOWN_THING(12345678901234567890,#9);\n"
     "#3=UNKNOWN_THING(1.5E-400,0000000000000000000001.,1.E+005,-7,+8.25e-3,#9);\n"
     "#4=UNKNOWN_THING(123456789012345678901234567890123456789012345678901234567890.);\n"
     "#5=UNKNOWN_THING(1.E+123456789012,2.E-0000000000001,3.E0199,4.E200,5.E-9999);\n"
     "#9=CARTESIAN_POINT('',(0.,0.,0.));"},
    {"malformed values",
     "#1=UNKNOWN_THING(1.2.3);\n#2=UNKNOWN_THING(.ABC);\n#3=UNKNOWN_THING((1,));\n#4=UNKNOWN_THING(T());\n"
     "#5=UNKNOWN_THING(#0);\n#6=UNKNOWN_THING(#);\n#7=UNKNOWN_THING(+.5);\n#8=UNKNOWN_THING(1E);\n"
     "#9=UNKNOWN_THING(());\n#10=UNKNOWN_THING(1,,2);\n#11=UNKNOWN_THING(LENGTH_MEASURE(1.),#20) ;\n"
     "#12=UNKNOWN_THING(LENGTH_MEASURE(1.,2.));\n#13=UNKNOWN_THING(X (1.));\n#14=UNKNOWN_THING(1)\n"
     "#15=UNKNOWN_THING(#99999999999999999999999);\n#16=UNKNOWN_THING(@);\n#20=CARTESIAN_POINT('',(0.,0.,0.));"},
    {"typed values, user-defined types and empty lists",
     "#1=UNKNOWN_THING(!USER_TYPE(1),LENGTH_MEASURE(2.),(A(1),B((#2,(#3)))),(),((),()));\n"
     "#2=CARTESIAN_POINT('',(0.,0.,0.));\n#3=!MY_ENTITY(#2,.T.,.UNKNOWN_VALUE.);\n#4=!MY_ENTITY();"},
    // A complex instance is scanned once its combination of types was read before: the slots
    // its references go to, lists of other lengths, unknown and repeated partial types.
    {"complex instances met again",
     "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n#2=(LENGTH_UNIT()NAMED_UNIT(#1)SI_UNIT(.MILLI.,.METRE.));\n"
     "#3=(NAMED_UNIT(#1)SI_UNIT($,.RADIAN.)PLANE_ANGLE_UNIT());\n#4=(NAMED_UNIT(#2)SI_UNIT($,.RADIAN.)PLANE_ANGLE_UNIT());\n"
     "#5=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.,#9));\n"
     "#6=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#9))"
     "GLOBAL_UNIT_ASSIGNED_CONTEXT((#1,#3))REPRESENTATION_CONTEXT('a;b',''));\n"
     "#7=( GEOMETRIC_REPRESENTATION_CONTEXT ( 3 ) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT ( ( #9 ) )\n"
     "GLOBAL_UNIT_ASSIGNED_CONTEXT((#2,#4,#1))REPRESENTATION_CONTEXT('c;','d') ) ;\n"
     "#8=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#9))"
     "GLOBAL_UNIT_ASSIGNED_CONTEXT((#1))REPRESENTATION_CONTEXT(''));\n"
     "#9=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#1,'distance_accuracy_value','');\n"
     "#10=CARTESIAN_POINT('',(0.,0.,0.));\n"
     "#11=(BOUNDED_CURVE()B_SPLINE_CURVE(1,(#10,#10),.UNSPECIFIED.,.F.,.F.)B_SPLINE_CURVE_WITH_KNOTS((2,2),(0.,1.),"
     ".UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,1.))REPRESENTATION_ITEM(''));\n"
     "#12=(BOUNDED_CURVE()B_SPLINE_CURVE(1,(#10,#11),.UNSPECIFIED.,.F.,.F.)B_SPLINE_CURVE_WITH_KNOTS((2,2),(0.,1.),"
     ".UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,1.))REPRESENTATION_ITEM(''));\n"
     "#13=(UNKNOWN_A(#10)UNKNOWN_B(1));\n#14=(UNKNOWN_A(#11)UNKNOWN_B(2));\n#15=(UNKNOWN_A(#11)UNKNOWN_B(2,3));\n"
     "#16=(LENGTH_UNIT()LENGTH_UNIT()NAMED_UNIT(*));\n#17=(LENGTH_UNIT()LENGTH_UNIT()NAMED_UNIT(*));\n"
     "#18=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.)));\n#19=();\n#20=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,"},
    // The scan measures keywords, digits and strings many bytes at a time: runs longer than
    // such a step, with what stops them at every place in it.
    {"runs longer than the scan's step",
     "#1=CARTESIAN_POINT('a name longer than sixteen bytes',(0.123456789012345678,-12345678.1234567890123,1.E-07));\n"
     "#2=CARTESIAN_POINT('sixteen bytes, then it''s a quote',(0.,0.,0.));\n"
     "#3=CARTESIAN_POINT('sixteen bytes, then caf\xC3\xA9',(0.,0.,0.));\n"
     "#4=CARTESIAN_POINT('sixteen bytes, then \\X2\\00E9\\X0\\',(0.,0.,0.));\n"
     "#5=CARTESIAN_POINT('sixteen bytes, then two\nlines',(0.,0.,0.));\n"
     "#6=CARTESIAN_POINT('0123456789abcde''',(0.,0.,0.));\n#7=CARTESIAN_POINT('0123456789abcdef''',(0.,0.,0.));\n"
     "#8=SURFACE_OF_LINEAR_EXTRUSION_WITH_A_VERY_LONG_UNKNOWN_NAME(#1,#12345678901234567,#123456789012);\n"
     "#9=AN_UNKNOWN_TYPE_NAMED_AT_LENGTH(.AN_ENUMERATION_VALUE_LONGER_THAN_SIXTEEN.,.ABCDEFGHIJKLMNOP.);\n"
     "#10=AN_UNKNOWN_TYPE_NAMED_AT_LENGTH(AN_UNKNOWN_TYPED_VALUE_OF_LENGTH(12345678901234567.5),#1);\n"
     "#11=AN_UNKNOWN_TYPE_NAMED_AT_LENGTH(0123456789012345678,1234567890123456789,-0.00000000000000000001);\n"
     "#12=CARTESIAN_POINT_WITH_A_LONG_NAME@('',(0.,0.,0.));\n#13=VERTEX_POINT('',#1);"},
    // An enumeration its attribute's type lacks is said by the parser: the scan leaves such an
    // instance to it, simple or complex, and reads those that fit on its own.
    {"enumerations outside their types",
     "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=VERTEX_POINT('',#1);\n#3=EDGE_CURVE('',#2,#2,#1,.X.);\n"
     "#4=ORIENTED_EDGE('',*,*,#3,.U.);\n#5=ORIENTED_EDGE('',*,*,#3,.t.);\n"
     "#6=(BOUNDED_CURVE()B_SPLINE_CURVE(1,(#1,#1),.POLYLINE_FORM.,.F.,.F.)B_SPLINE_CURVE_WITH_KNOTS((2,2),(0.,1.),"
     ".UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,1.))REPRESENTATION_ITEM(''));\n"
     "#7=(BOUNDED_CURVE()B_SPLINE_CURVE(1,(#1,#1),.NO_SUCH_FORM.,.F.,.F.)B_SPLINE_CURVE_WITH_KNOTS((2,2),(0.,1.),"
     ".UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,1.))REPRESENTATION_ITEM(''));\n"
     "#8=(BOUNDED_CURVE()B_SPLINE_CURVE(1,(#1,#1),.ELLIPTIC_ARC.,.F.,.X.)B_SPLINE_CURVE_WITH_KNOTS((2,2),(0.,1.),"
     ".QUASI_UNIFORM_KNOTS.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,1.))REPRESENTATION_ITEM(''));"},
    {"references in derived attributes",
     "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=VERTEX_POINT('',#1);\n#3=LINE('',#1,#6);\n"
     "#4=EDGE_CURVE('',#2,#2,#3,.T.);\n#5=ORIENTED_EDGE('',#2,#2,#4,.T.);\n#6=VECTOR('',#7,1.);\n"
     "#7=DIRECTION('',(1.,0.,0.));"},
};

}  // namespace

TEST(ValuesOnDemand, SameAsReadWhole) {
  const fs::path dir = test::tempDir();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path f = dir / "case.stp";
    writeFile(f, test::wrap(c.data));
    expectSameBothWays(f);
  }
  // Instances longer than the pieces the file is read again in, and instances across their
  // boundaries.
  std::string longList = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=POLYLINE('',(";
  for (int k = 0; k < 12000; ++k) longList += "#1,";
  longList += "#1));\n";
  for (int k = 3; k < 3000; ++k) longList += "#" + std::to_string(k) + "=VERTEX_POINT('v" + std::to_string(k) + "',#1);\n";
  const fs::path f = dir / "long.stp";
  writeFile(f, test::wrap(longList));
  expectSameBothWays(f);
  // Nested deeper than a read allows, and one level less.
  for (size_t depth : {ReadOptions().maxNesting - 1, ReadOptions().maxNesting, ReadOptions().maxNesting + 5}) {
    SCOPED_TRACE(depth);
    std::string deep = "#1=UNKNOWN_THING(" + std::string(depth, '(') + "1" + std::string(depth, ')') +
                       ",#2);\n#2=CARTESIAN_POINT('',(0.,0.,0.));";
    writeFile(f, test::wrap(deep));
    expectSameBothWays(f);
  }
  fs::remove_all(dir);
}

// Texts that look like a statement's end inside strings and comments, sections after the
// data, a file cut short and more messages than are shown: the pieces must not change a word.
// The first pass finds a complex instance's references partial by partial, in the order they
// are written; each must land in the slot the parser gives it, or the uses of an attribute
// miss it.
TEST(ValuesOnDemand, ComplexInstancesKeepTheSlotsOfTheirReferences) {
  std::string data =
      "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#2=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#1,'distance_accuracy_value','');\n";
  for (int k = 3; k <= 5; ++k)
    data += "#" + std::to_string(k) +
            "=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#2))"
            "GLOBAL_UNIT_ASSIGNED_CONTEXT((#1))REPRESENTATION_CONTEXT('',''));\n";
  const fs::path f = test::tempDir() / "complex_slots.stp";
  writeFile(f, test::wrap(data));
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(threads) + " thread(s)");
    ReadOptions o = onDemand();
    o.threads = threads;
    o.pieceBytes = 40;
    CollectMessages msgs;
    auto d = read(f, o, msgs);
    ASSERT_TRUE(d && !d->damaged()) << msgs.joined();
    auto ids = [](const std::vector<Instance*>& v) {
      std::vector<uint64_t> r;
      for (Instance* i : v) r.push_back(i->id());
      return r;
    };
    const std::vector<uint64_t> all{3, 4, 5};
    EXPECT_EQ(ids(d->usedIn(d->byId(1), "global_unit_assigned_context", "units")), all);
    EXPECT_EQ(ids(d->usedIn(d->byId(2), "global_uncertainty_assigned_context", "uncertainty")), all);
  }
}

TEST(ValuesOnDemand, PiecesOnThreadsReadAsOneThread) {
  const std::string head = test::wrap("");
  const std::string header = head.substr(0, head.find("DATA;"));
  std::string many;
  for (int k = 1; k < 400; ++k) many += "#" + std::to_string(k) + "=VERTEX_POINT('',#" + std::to_string(k + 1000) + ");\n";
  // A comment inside a record makes a piece's reader parse it in full: it interns the
  // enumerations and the names of typed values, for that record, and hands the same names out
  // again to the records after it, in the piece and in the pieces it scans next.
  std::string named = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,0.,0.));\n";
  for (int k = 3; k < 60; ++k)
    named += "#" + std::to_string(k) + (k % 2 ? "=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#2),.POLYLINE_FORM. /* c */,"
                                                ".F.,.UNKNOWN.,(2,2),(0.,1.),.PIECEWISE_BEZIER_KNOTS.);\n"
                                              : "=MEASURE_REPRESENTATION_ITEM('',LENGTH_MEASURE(2.) /* c */,#1);\n");
  const Case cases[] = {
      {"a cut's look inside strings",
       "#1=CARTESIAN_POINT('a;\n#7=VERTEX_POINT(''x'',#1);\n#8=',(0.,0.,0.));\n#2=VERTEX_POINT('',#1);\n"
       "#3=DESCRIPTIVE_REPRESENTATION_ITEM('';\n#4=',';\n#5=');\n#6=VERTEX_POINT(';\n#9=',#2);"},
      {"a cut's look inside a comment",
       "#1=CARTESIAN_POINT('',(0.,0.,0.));\n/* #5=X();\n#6=VERTEX_POINT('',#1);\n */#2=VERTEX_POINT('',#1);\n"
       "#3=VERTEX_POINT('' /* ;\n#4=x */,#2);\n#4=VERTEX_POINT('',#3);"},
      {"an unterminated string runs to the end", "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=VERTEX_POINT('a,#1);\n"
       "#3=VERTEX_POINT('',#1);\n#4=VERTEX_POINT('',#3);"},
      {"errors between statements",
       "#1=CARTESIAN_POINT('',(0.,0.,0.));\nGARBAGE;\n#2=VERTEX_POINT('',#1);\n;\n#3=VERTEX_POINT('',#2) x;\n"
       "#4=VERTEX_POINT('',#3);"},
      {"more messages than are shown", many.c_str()},
      {"names interned by a piece's reader", named.c_str()},
  };
  const fs::path dir = test::tempDir();
  const fs::path f = dir / "pieces.stp";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(f, test::wrap(c.data));
    expectSameBothWays(f);
  }
  const struct {
    const char* name;
    std::string text;
  } files[] = {
      {"two data sections",
       header + "DATA;\n#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=VERTEX_POINT('',#3);\nENDSEC;\nDATA;\n"
                "#3=VERTEX_POINT('',#1);\n#4=VERTEX_POINT('',#2);\nENDSEC;\nEND-ISO-10303-21;\n"},
      {"cut short", header + "DATA;\n#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=VERTEX_POINT('',#1);\n#3=VERTEX_POINT("},
      {"cut short after a statement", header + "DATA;\n#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=VERTEX_POINT('',#1);\n"},
  };
  for (const auto& c : files) {
    SCOPED_TRACE(c.name);
    writeFile(f, c.text);
    expectSameBothWays(f);
  }
  // A progress hook that stops the read, at every step: the same instances and messages.
  writeFile(f, test::wrap(many));
  for (size_t stopAt : {size_t(1), size_t(57), size_t(398), size_t(399)}) {
    SCOPED_TRACE(stopAt);
    ReadOptions o = onDemand();
    o.progressStep = 1;
    std::vector<size_t> seen;
    o.progress = [&](size_t n) {
      seen.push_back(n);
      return n == stopAt ? 7 : 0;
    };
    const Seen one = readOnThreads(f, 1, 0, o);
    const std::vector<size_t> oneSeen = std::exchange(seen, {});
    // pieces of one or two instances, and of dozens: the stop falls inside them
    for (size_t piece : {size_t(60), size_t(2000)}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
      const Seen many = readOnThreads(f, 3, piece, o);
      EXPECT_EQ(one.messages, many.messages);
      EXPECT_TRUE(one == many);
      EXPECT_EQ(oneSeen, std::exchange(seen, {}));
    }
  }
  fs::remove_all(dir);
}

// The instances of a piece are made on the thread that scans it and added to the design in
// runs: numbers used again or going down across pieces, stretches without an instance,
// unknown types after known ones, and far more pieces than threads (each piece's storage
// handed over or given back) must read as on one thread.
TEST(ValuesOnDemand, PiecesMadeOnTheirThreadsReadAsOneThread) {
  std::string again;
  for (int k = 1; k <= 300; ++k)
    again += "#" + std::to_string(k) + "=CARTESIAN_POINT('p',(" + std::to_string(k) + ".,0.,0.));\n";
  for (int k = 150; k <= 450; ++k)
    again += "#" + std::to_string(k) + "=VERTEX_POINT('v',#" + std::to_string(k / 2) + ");\n";
  for (int k = 900; k > 600; --k) again += "#" + std::to_string(k) + "=VERTEX_POINT('',#" + std::to_string(k - 500) + ");\n";
  std::string errors = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n";
  for (int k = 0; k < 200; ++k) errors += "NOT AN INSTANCE " + std::to_string(k) + ";\n#=;\n";
  errors += "#2=VERTEX_POINT('',#1);\n#3=VERTEX_POINT('',#2);\n";
  std::string unknown;
  for (int k = 1; k <= 400; ++k)
    unknown += "#" + std::to_string(k) + (k % 97 ? "=VERTEX_POINT('',#1);\n" : "=SOME_UNKNOWN_THING(#1,'x');\n");
  std::string many;
  for (int k = 1; k <= 3000; ++k)
    many += "#" + std::to_string(k) + "=VERTEX_POINT('" + std::to_string(k) + "',#" + std::to_string(k % 7 + 1) + ");\n";
  const struct {
    const char* name;
    const std::string& data;
  } cases[] = {
      {"numbers used again and going down across pieces", again},
      {"stretches without an instance", errors},
      {"unknown types among known ones", unknown},
      {"many pieces", many},
  };
  const fs::path dir = test::tempDir();
  const fs::path f = dir / "made.stp";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(f, test::wrap(c.data));
    const Seen one = readOnThreads(f, 1, 0);
    ASSERT_TRUE(one.read) << one.messages;
    for (unsigned threads : {2u, 3u, 8u})
      // pieces of one statement each: every number going down is at a cut
      for (size_t piece : {size_t(1), size_t(64), size_t(700), size_t(4096)}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, pieces of " + std::to_string(piece) + " bytes");
        const Seen split = readOnThreads(f, threads, piece);
        EXPECT_EQ(one.messages, split.messages);
        EXPECT_TRUE(one == split);
      }
  }
  fs::remove_all(dir);
}

// A large file's references are resolved in runs on several threads: the back references,
// and the messages on references to no instance (a missing number, a number whose first
// instance is kept), come out as on one thread, whichever run holds them.
TEST(ValuesOnDemand, ReferencesResolvedInRunsAsOnOneThread) {
  std::string data = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n";
  for (int k = 2; k <= 400000; ++k) {
    const int target = k % 50000 == 0 ? 900000 + k : k % 3 + 1;
    data += "#" + std::to_string(k) + "=VERTEX_POINT('',#" + std::to_string(target) + ");\n";
  }
  data += "#7=VERTEX_POINT('again',#1);\n#400001=EDGE_CURVE('',#2,#7,#999999,.T.);\n";
  const fs::path dir = test::tempDir();
  const fs::path f = dir / "runs.stp";
  writeFile(f, test::wrap(data));
  const Seen one = readOnThreads(f, 1, 0);
  ASSERT_TRUE(one.read) << one.messages;
  ASSERT_NE(one.messages.find("#950000"), std::string::npos) << one.messages;
  for (unsigned threads : {2u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const Seen split = readOnThreads(f, threads, size_t(1) << 20);
    EXPECT_EQ(one.messages, split.messages);
    EXPECT_TRUE(one == split);
  }
  fs::remove_all(dir);
}

// A damaged file's header met again after its data: what its values say is no instance's, however
// the file is read (the reads named the last instance read before it, or, in pieces, at times none).
TEST(ValuesOnDemand, AHeaderAfterDataNamesNoInstance) {
  const std::string head = test::wrap("");
  const std::string text = head.substr(0, head.find("DATA;")) +
                           "DATA;\n#7=PRODUCT('p','p','',());\nENDSEC;\nHEADER;\n"
                           "FILE_NAME('lone \\ backslash','',(''),(''),'','','');\nENDSEC;\nEND-ISO-10303-21;\n";
  const fs::path f = test::tempDir() / "header_again.stp";
  writeFile(f, text);
  ReadOptions inPieces = onDemand();
  inPieces.threads = 3;
  inPieces.pieceBytes = 50;
  const struct {
    const char* name;
    ReadOptions options;
  } reads[] = {{"whole", {}}, {"on demand", onDemand()}, {"on demand in pieces", inPieces}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.name);
    CollectMessages msgs;
    ASSERT_TRUE(read(f, r.options, msgs)) << msgs.joined();
    const auto said = std::find_if(msgs.all().begin(), msgs.all().end(),
                                   [](const auto& m) { return m.text.find("lone backslash") != std::string::npos; });
    ASSERT_NE(said, msgs.all().end()) << msgs.joined();
    EXPECT_EQ(said->context.find('#'), std::string::npos) << said->context;
  }
}

// The budget's instances are taken in steps; a step past the limit inside a piece stops the
// read where one thread stops it, with the same count taken and the same words.
TEST(ValuesOnDemand, BudgetStopInsideAPieceAsOnOneThread) {
  std::string data;
  for (int k = 1; k <= 9000; ++k) data += "#" + std::to_string(k) + "=CARTESIAN_POINT('',(0.,0.,0.));\n";
  const fs::path dir = test::tempDir();
  const fs::path f = dir / "budget.stp";
  writeFile(f, test::wrap(data));
  struct Taken {
    Seen seen;
    uint64_t instances;
    ReadBudget::Limit exceeded;
  };
  auto readWithin = [&](unsigned threads, size_t piece, uint64_t maxInstances) {
    ReadBudget budget;
    budget.maxInstances = maxInstances;
    ReadOptions o = onDemand();
    o.budget = &budget;
    Taken t{readOnThreads(f, threads, piece, o), 0, ReadBudget::Limit::None};
    t.instances = budget.instances;
    t.exceeded = budget.exceeded;
    return t;
  };
  for (uint64_t limit : {uint64_t(5000), uint64_t(8191), uint64_t(9000)}) {
    SCOPED_TRACE("at most " + std::to_string(limit) + " instances");
    const Taken one = readWithin(1, 0, limit);
    EXPECT_EQ(one.seen.read, limit >= 9000) << one.seen.messages;
    for (unsigned threads : {2u, 3u})
      for (size_t piece : {size_t(700), size_t(1) << 16}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, pieces of " + std::to_string(piece) + " bytes");
        const Taken split = readWithin(threads, piece, limit);
        EXPECT_EQ(one.seen.messages, split.seen.messages);
        EXPECT_TRUE(one.seen == split.seen);
        EXPECT_EQ(one.instances, split.instances);
        EXPECT_EQ(one.exceeded, split.exceeded);
      }
  }
  fs::remove_all(dir);
}

// Which thread scans which piece must not matter. A type a piece's reader met before, inside
// a string that only looked like an instance to it, is still a type one thread finds unknown
// where the instance really is; the note on unknown types must follow.
TEST(ValuesOnDemand, UnknownTypesNotedWhicheverThreadScansThem) {
  std::string data;
  for (int k = 0; k < 30; ++k) {
    const std::string id = std::to_string(k + 1);
    data += "#" + id + "=DESCRIPTIVE_REPRESENTATION_ITEM('a;\n#50" + id + "=UNKNOWN_THING();\nb','');\n";
  }
  data += "#900=UNKNOWN_THING();\n#901=DESCRIPTIVE_REPRESENTATION_ITEM('','');";
  const fs::path dir = test::tempDir();
  const fs::path f = dir / "unknown.stp";
  writeFile(f, test::wrap(data));
  const Seen one = readOnThreads(f, 1, 0);
  ASSERT_NE(one.messages.find("unknown entity type"), std::string::npos) << one.messages;
  for (unsigned threads : {2u, 3u, 8u})
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(std::to_string(threads) + " threads, round " + std::to_string(round));
      const Seen many = readOnThreads(f, threads, 1);
      EXPECT_EQ(one.messages, many.messages);
      EXPECT_TRUE(one == many);
    }
  fs::remove_all(dir);
}

// Enough references for the back references to be made on several threads, chunk by chunk:
// targets referred to from their own chunk only, from every chunk (a shared context), from far
// off (a style at the end pointing back), several times from one list, and numbers no instance
// has, whose messages keep the references' order. A duplicate number kills its second
// instance, whose references then count for nothing; numbers out of order are sorted first.
TEST(ValuesOnDemand, BackReferencesOnThreadsAsOnOne) {
  constexpr int kCount = 150000;
  auto body = [&](bool disorder) {
    std::string data = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n";
    for (int k = 2; k <= kCount; ++k) {
      // Ten numbers backwards, each taken again by the instance it now precedes.
      const std::string id = "#" + std::to_string(disorder && k > 70000 && k <= 70010 ? 140020 - k : k);
      std::string to;
      switch (k % 4) {
        case 0: to = "#1"; break;
        case 1: to = "#" + std::to_string(k - 1); break;
        case 2: to = "#" + std::to_string(kCount + 2 - k); break;
        default: to = "(#1,#" + std::to_string(k - 1) + ",#" + std::to_string(k - 1) + ")"; break;
      }
      if (k % 25000 == 0) to = "#" + std::to_string(10 * kCount + k);
      data += id + (to[0] == '(' ? "=POLYLINE(''," : "=VERTEX_POINT('',") + to + ");\n";
    }
    if (disorder) data += "#5000=VERTEX_POINT('',#1);\n";
    return test::wrap(data);
  };
  const fs::path dir = test::tempDir();
  const fs::path f = dir / "many_refs.stp";
  for (bool disorder : {false, true}) {
    SCOPED_TRACE(disorder ? "a duplicate and numbers out of order" : "numbers in order");
    writeFile(f, body(disorder));
    const Seen one = readOnThreads(f, 1, 0);
    ASSERT_TRUE(one.read);
    ASSERT_NE(one.messages.find("missing instance #" + std::to_string(11 * kCount)), std::string::npos);
    if (!disorder) {
      EXPECT_EQ(one.referrers[0].size(), size_t(kCount / 2 - kCount / 25000));
    }
    for (unsigned threads : {3u, 8u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const Seen many = readOnThreads(f, threads, 0);
      EXPECT_EQ(one.messages, many.messages);
      EXPECT_TRUE(one == many);
    }
  }
  fs::remove_all(dir);
}

TEST(ValuesOnDemand, CorpusSameAsReadWhole) {
  auto files = test::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << test::corpusDir();
  for (const auto& f : files) {
    SCOPED_TRACE(f.string());
    expectSameBothWays(f, kPagePieces);
  }
}

class ValuesOnDemandScopes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::tempDir();
    file_ = dir_ / "part.stp";
    writeFile(file_, test::wrap(kCases[0].data));
    d_ = read(file_, onDemand(), msgs_);
    ASSERT_TRUE(d_) << msgs_.joined();
    ASSERT_TRUE(d_->valuesOnDemand());
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string nameOf(uint64_t id) const { return std::string(d_->byId(id)->str("name").value_or("?")); }

  fs::path dir_, file_;
  CollectMessages msgs_;
  std::unique_ptr<Design> d_;
};

TEST_F(ValuesOnDemandScopes, ValuesUsedInAScopeGoBackAtItsEnd) {
  {
    Design::ValueScope scope(d_.get());
    EXPECT_EQ(nameOf(1), "origin");
    EXPECT_EQ(d_->byId(3)->ref("location"), d_->byId(1));
    EXPECT_EQ(d_->valuesHeld(), 2u);
  }
  EXPECT_EQ(d_->valuesHeld(), 0u);
  // parsed again, the same
  EXPECT_EQ(nameOf(1), "origin");
  EXPECT_EQ(d_->byId(1)->agg("coordinates")->reals(), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(d_->valuesHeld(), 1u) << "values used outside any scope stay";
}

TEST_F(ValuesOnDemandScopes, InnerScopesLeaveOuterValuesInPlace) {
  Design::ValueScope outer(d_.get());
  std::optional<std::string_view> outerName = d_->byId(1)->str("name");
  const Aggregate* outerCoords = d_->byId(1)->agg("coordinates");
  {
    Design::ValueScope inner(d_.get());
    EXPECT_EQ(nameOf(2), "z");
    EXPECT_EQ(*d_->byId(1)->str("name"), "origin");  // held already: not parsed again
    EXPECT_EQ(d_->valuesHeld(), 2u);
  }
  EXPECT_EQ(d_->valuesHeld(), 1u);
  // Still valid: the address sanitizer build reads these from poisoned memory otherwise.
  EXPECT_EQ(*outerName, "origin");
  EXPECT_EQ(outerCoords->reals(), (std::vector<double>{0, 0, 0}));
}

TEST_F(ValuesOnDemandScopes, AChangedDesignKeepsEveryValue) {
  {
    Design::ValueScope scope(d_.get());
    EXPECT_EQ(nameOf(4), "");
    ASSERT_TRUE(d_->byId(4)->set("name", "changed"));
  }
  EXPECT_EQ(nameOf(4), "changed");
  {
    Design::ValueScope scope(d_.get());
    EXPECT_EQ(nameOf(2), "z");
  }
  EXPECT_EQ(d_->valuesHeld(), 2u);
  CollectMessages w;
  EXPECT_NE(writeString(*d_, {}, w).find("PLANE('changed',#3)"), std::string::npos);
}

TEST_F(ValuesOnDemandScopes, AFileChangedUnderTheDesignMarksItDamaged) {
  const std::string original = test::wrap(kCases[0].data);
  std::string other = original;
  other.replace(other.find("#1=CARTESIAN_POINT"), 18, "#9=CARTESIAN_POINT");
  const struct {
    const char* name;
    std::string text;
  } changes[] = {{"other text", other}, {"cut short", original.substr(0, original.find("#3="))}, {"emptied", ""}};
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    CollectMessages msgs;
    auto d = read(file_, onDemand(), msgs);
    ASSERT_TRUE(d && !d->damaged()) << msgs.joined();
    writeFile(file_, change.text);
    const Instance* point = d->byId(1);
    const Instance* placement = d->byId(3);
    EXPECT_FALSE(point->str("name").has_value() && placement->ref("location"));
    EXPECT_TRUE(d->damaged());
    writeFile(file_, original);
  }
}

// Values held for the design's life are read from the file once, when held: the file changed
// afterwards, a held instance still reads as it was, on the converting thread and on a worker,
// while one left on demand finds the change (the design damaged, the worker told). Depth follows references from the types named; a budget of nothing
// holds nothing.
TEST(ValuesOnDemand, HeldValuesAreReadOnceAndStay) {
  const fs::path dir = test::tempDir();
  const fs::path file = dir / "part.stp";
  const std::string original = test::wrap(kCases[0].data);  // #1 point, #2 direction, #3 placement, #4 plane
  std::string other = original;
  for (const char* n : {"#1=", "#2=", "#3=", "#4="}) other.replace(other.find(n), 3, "#9=");
  const struct {
    const char* name;
    std::vector<Design::HeldType> types;
    size_t maxBytes;
    std::vector<uint64_t> held;
  } cases[] = {
      {"one type", {{"axis2_placement_3d"}}, size_t(1) << 20, {3}},
      {"a supertype names its subtypes", {{"placement"}}, size_t(1) << 20, {3}},
      {"one reference on", {{"plane", 1}}, size_t(1) << 20, {3, 4}},
      {"two references on", {{"plane", 2}}, size_t(1) << 20, {1, 2, 3, 4}},
      {"each type its own depth", {{"plane", 1}, {"axis2_placement_3d", 1}}, size_t(1) << 20, {1, 2, 3, 4}},
      {"no budget", {{"plane", 2}, {"cartesian_point"}}, 0, {}},
      {"a type the file does not hold", {{"circle", 2}}, size_t(1) << 20, {}},
  };
  for (const auto& c : cases)
    for (uint64_t id = 1; id <= 4; ++id) {
      SCOPED_TRACE(std::string(c.name) + ", #" + std::to_string(id));
      writeFile(file, original);
      CollectMessages msgs;
      auto d = read(file, onDemand(), msgs);
      ASSERT_TRUE(d && !d->damaged()) << msgs.joined();
      bool alongside = false;
      d->holdValues(c.types, 2, c.maxBytes, [&] { alongside = true; });
      EXPECT_TRUE(alongside) << "run whether or not anything is held";
      EXPECT_FALSE(d->damaged());
      writeFile(file, other);
      const bool held = std::count(c.held.begin(), c.held.end(), id) != 0;
      // A worker reads the held values too; one left on demand it parses from the file, changed.
      CollectMessages found;
      bool named = false;
      std::thread([&] {
        WorkerValues mine(found);
        named = d->byId(id)->str("name").has_value();
      }).join();
      EXPECT_EQ(named, held);
      EXPECT_EQ(found.all().empty(), held) << found.joined();
      {
        Design::ValueScope scope(d.get());
        const Instance* inst = d->byId(id);
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(inst->str("name").has_value(), held);
        EXPECT_EQ(d->damaged(), !held);
        EXPECT_EQ(d->valuesHeld(), held ? 0u : 1u) << "held values are no scope's";
      }
      if (held) {
        // Still there past the scope, their references resolved.
        if (id == 3) {
          EXPECT_EQ(d->byId(3)->ref("location"), d->byId(1));
        }
        if (id == 4) {
          EXPECT_EQ(d->byId(4)->ref("position"), d->byId(3));
        }
        EXPECT_FALSE(d->damaged());
      }
    }
  fs::remove_all(dir);
}

// Held on several threads, each a share of the instances, the values are those the file read
// whole gives; a budget smaller than them all leaves the rest on demand, read as ever.
TEST(ValuesOnDemand, HeldOnThreadsAsReadWhole) {
  const fs::path dir = test::tempDir();
  const fs::path file = dir / "points.stp";
  std::string data;
  constexpr int kPoints = 3000;
  for (int k = 1; k <= kPoints; ++k)
    data += "#" + std::to_string(k) + "=CARTESIAN_POINT('p" + std::to_string(k) + "',(" + std::to_string(k) +
            ".,0.5,-" + std::to_string(k % 7) + ".));\n";
  for (int k = 1; k <= kPoints; ++k)
    data += "#" + std::to_string(kPoints + k) + "=VERTEX_POINT('',#" + std::to_string(k) + ");\n";
  writeFile(file, test::wrap(data));
  CollectMessages msgs;
  auto whole = read(file, {}, msgs);
  ASSERT_TRUE(whole) << msgs.joined();
  for (size_t budget : {size_t(1) << 24, size_t(20000)}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    auto d = read(file, onDemand(), msgs);
    ASSERT_TRUE(d) << msgs.joined();
    d->holdValues({{"vertex_point", 1}}, 4, budget);
    for (int k = 1; k <= 2 * kPoints; ++k) {
      const Instance* a = whole->byId(uint64_t(k));
      const Instance* b = d->byId(uint64_t(k));
      ASSERT_EQ(a->str("name"), b->str("name")) << "#" << k;
      if (k <= kPoints) {
        EXPECT_EQ(a->agg("coordinates")->reals(), b->agg("coordinates")->reals()) << "#" << k;
      } else {
        EXPECT_EQ(b->ref("vertex_geometry"), d->byId(uint64_t(k - kPoints))) << "#" << k;
      }
    }
    EXPECT_FALSE(d->damaged());
  }
  fs::remove_all(dir);
}

TEST(ValuesOnDemand, OnlyPlainFilesReadFromDiskAreReadSo) {
  const fs::path dir = test::tempDir();
  const std::string text = test::wrap(kCases[0].data);
  CollectMessages msgs;
  auto fromMemory = readBuffer(text, "t", onDemand(), msgs);
  ASSERT_TRUE(fromMemory);
  EXPECT_FALSE(fromMemory->valuesOnDemand());

  const fs::path packed = dir / "part.stp.gz";
  {
    gzFile gz = gzopen(packed.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, text.data(), unsigned(text.size()));
    gzclose(gz);
  }
  auto unpacked = read(packed, onDemand(), msgs);
  ASSERT_TRUE(unpacked) << msgs.joined();
  EXPECT_FALSE(unpacked->valuesOnDemand());
  EXPECT_EQ(*unpacked->byId(1)->str("name"), "origin");
  // a scope on a design read whole changes nothing
  {
    Design::ValueScope scope(unpacked.get());
    EXPECT_EQ(*unpacked->byId(2)->str("name"), "z");
  }
  EXPECT_EQ(unpacked->valuesHeld(), unpacked->size());
  fs::remove_all(dir);
}

// Kilobytes of the file's text mapped into this process now (its pages already read and not
// given back).
static size_t residentKbOf(const fs::path& f) {
  std::ifstream smaps("/proc/self/smaps");
  const std::string name = fs::canonical(f).string();
  size_t kb = 0;
  bool inFile = false;
  for (std::string line; std::getline(smaps, line);) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      inFile = line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0;
    } else if (inFile && line.rfind("Rss:", 0) == 0) {
      kb += std::strtoul(line.c_str() + 4, nullptr, 10);
    }
  }
  return kb;
}

// A large file's text is given back as it is read, on one thread or in pieces on several, so
// that it never adds its whole size to the peak. Pieces are shorter than the stretch one
// reading keeps behind it: each must give its pages back when scanned.
TEST(ValuesOnDemand, TextGivenBackAsItIsRead) {
  if (!fs::exists("/proc/self/smaps")) GTEST_SKIP() << "no /proc/self/smaps";
  std::string data;
  for (int k = 1; k <= 300000; ++k)
    data += "#" + std::to_string(k) + "=CARTESIAN_POINT('a point of the text',(" + std::to_string(k) +
            ".,0.25,-7.5));\n";
  const fs::path dir = test::tempDir();
  const fs::path f = dir / "long.stp";
  writeFile(f, test::wrap(data));
  const size_t fileKb = fs::file_size(f) / 1024;
  ASSERT_GT(fileKb, size_t(18000));
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ReadOptions o = onDemand();
    o.threads = threads;
    o.pieceBytes = size_t(256) << 10;
    o.progressStep = 4096;
    size_t most = 0;
    o.progress = [&](size_t) {
      most = std::max(most, residentKbOf(f));
      return 0;
    };
    CollectMessages msgs;
    auto d = read(f, o, msgs);
    ASSERT_TRUE(d) << msgs.joined();
    EXPECT_EQ(d->size(), size_t(300000));
    EXPECT_GT(most, size_t(0)) << "the text was not found mapped";
    EXPECT_LT(most, fileKb / 2);
  }
  fs::remove_all(dir);
}

// Values parsed again come from the pages of the file kept lately; past 16 MB the pages of a
// large file take turns in the slots, and coming back to one read before must give its text,
// whichever slot it held or holds now. Read in order, the pages come in runs, and an instance
// across two pages is put together from them: every instance read so, to the file's last page,
// must give its own text too.
TEST(ValuesOnDemand, PagesReadAgainGiveTheirOwnText) {
  constexpr int kCount = 300000;
  auto nameOf = [](int k) { return "point " + std::to_string(int64_t(k) * 7919 % 100003) + " of the text"; };
  std::string data;
  for (int k = 1; k <= kCount; ++k)
    data += "#" + std::to_string(k) + "=CARTESIAN_POINT('" + nameOf(k) + "',(" + std::to_string(k) + ".,0.,0.));\n";
  const fs::path dir = test::tempDir();
  const fs::path f = dir / "long.stp";
  writeFile(f, test::wrap(data));
  ASSERT_GT(fs::file_size(f), size_t(17) << 20);
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ReadOptions o = onDemand();
    o.threads = threads;
    CollectMessages msgs;
    auto d = read(f, o, msgs);
    ASSERT_TRUE(d) << msgs.joined();
    auto wrongIn = [&](auto idOf, int from, int step) {
      Design::ValueScope scope(d.get());
      int wrong = 0;
      for (int k = from; k <= kCount; k += step) {
        const int id = idOf(k);
        const Instance* point = d->byId(uint64_t(id));
        if (!point || point->str("name").value_or("") != nameOf(id)) ++wrong;
      }
      return wrong;
    };
    auto scattered = [](int k) { return int((int64_t(k) * 65537) % kCount) + 1; };
    auto backwards = [](int k) { return kCount + 1 - k; };
    auto forwards = [](int k) { return k; };
    // Across the file and back, twice over, in scopes that give the values back: each is
    // parsed again, from pages read long before. Then every one, in order, and a part in order
    // after a scattered look.
    int wrong = wrongIn(scattered, 1, 97) + wrongIn(backwards, 1, 97) + wrongIn(scattered, 1, 97) +
                wrongIn(backwards, 1, 97) + wrongIn(forwards, 1, 1) + wrongIn(forwards, kCount - 5000, 1);
    EXPECT_EQ(wrong, 0);
  }
  fs::remove_all(dir);
}
