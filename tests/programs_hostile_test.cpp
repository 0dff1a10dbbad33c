// Inputs built to make the import work without end, and unlucky ones: deep and expanding
// assemblies, in one file or chained through referenced files, composite aspects sharing their
// parts, compression bombs, reals and placements that do not fit. Each is made here from a few
// lines; the import refuses it with its message and exit code 30, within bounded memory, or
// converts or repairs it and says so.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "ProgramRunner.h"
#include "test_support/bombs.h"

namespace {

const std::string kImport = STEP2VZT_PATH;
const std::string kExport = VZT2STEP_PATH;
const std::string kMakeAssembly = MAKE_DEEP_ASSEMBLY_PATH;

std::string SourceDir() {
  const char* s = std::getenv("PONTREL_SOURCE_DIR");
  return s ? s : PONTREL_SOURCE_FALLBACK;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Peak resident size of the programs run so far by this test process, in MB.
long ChildrenPeakMb() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_maxrss / 1024;
}

struct Case {
  const char* name;
  std::string input;
  std::map<std::string, std::string> env;
  int exitCode;
  const char* message;
};

class HostileInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchDir("hostile");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { RemoveTree(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Products P0..Pn, each placing the next `copies` times: a chain for 1, a structure doubling
  // at every level for 2.
  std::string Assembly(int levels, int copies) const {
    const std::string file = Path("made.stp");
    ProgramResult r = RunProgram(kMakeAssembly, {std::to_string(levels), std::to_string(copies), file});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return ReadFile(file);
  }
  ProgramResult Import(const std::string& content, const std::map<std::string, std::string>& env = {}) {
    WriteFile(Path("in.stp"), content);
    std::filesystem::remove(Path("out.vzt"));
    return RunProgram(kImport, {"-i" + Path("in.stp"), "-o" + Path("out.vzt")}, env);
  }
  // Each case imported: its exit code and message, and an output only where it succeeds.
  void ImportEach(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ProgramResult r = Import(c.input, c.env);
      EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
      EXPECT_TRUE(Contains(r.output, c.message)) << r.output;
      EXPECT_EQ(FileExists(Path("out.vzt")), c.exitCode == 0);
    }
  }
  // The two-part fixture with some of its lines changed.
  std::string TwoBolts(const std::vector<std::pair<std::string, std::string>>& changes) const {
    std::string text = ReadFile(SourceDir() + "/STEP/Pontrel/import/tests/data/asm_twice.stp");
    for (const auto& [from, to] : changes) {
      size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
  }
  std::string dir_;
};

TEST_F(HostileInputTest, StructuresPastTheLimitsAreRefusedWithinBoundedMemory) {
  const std::vector<Case> cases = {
      {"chain within the depth limit", Assembly(300, 1), {}, 0, "Translated 100% of STEP file"},
      {"chain past the depth limit", Assembly(1500, 1), {}, 30, "The product structure nests deeper than 500 levels"},
      {"chain of 10,000 levels", Assembly(10000, 1), {}, 30, "The product structure nests deeper than 500 levels"},
      {"doubling to 2^41 occurrences", Assembly(40, 2), {}, 30, "The assemblies expand to more than"},
      {"doubling under a limit set lower", Assembly(10, 2), {{"ORV_STEP2_MAX_OCCURRENCES", "1000"}}, 30,
       "The assemblies expand to more than 1000 occurrences"},
      {"doubling within the limit set", Assembly(10, 2), {{"ORV_STEP2_MAX_OCCURRENCES", "100000"}}, 0,
       "Translated 100% of STEP file"},
      {"gzip bomb", test_support::GzipOfZeros("ISO-10303-21;\nHEADER;\n", size_t(256) << 20), {{"ORV_STEP2_MAX_INFLATED_MB", "16"}}, 30,
       "compressed content expands beyond 16 MB"},
  };
  ImportEach(cases);
  // none of them came near the memory an expansion without bounds takes (gigabytes)
  EXPECT_LT(ChildrenPeakMb(), 400);
}

// Files naming files: the last product of each file is held in the next one, so that the
// structures of the chain add up. The depth limit bounds them together as it bounds one file,
// before the conversion (which follows the structure) meets a level past it.
TEST_F(HostileInputTest, StructuresChainedThroughReferencedFilesAreBoundedTogether) {
  struct ChainCase {
    const char* name;
    std::vector<int> levels;  // of each file, the top file first
    int exitCode;
    const char* message;
  };
  const std::vector<ChainCase> cases = {
      {"two files within the limit together", {200, 200}, 0, "Translated 100% of STEP file"},
      {"three files past it together", {200, 200, 200}, 30, "The product structure nests deeper than 500 levels"},
      {"30 files, each within it", std::vector<int>(30, 450), 30, "of a referenced file, 450 levels below the top"},
      {"a file naming one of 10,000 levels", {10, 10000}, 30, "The product structure nests deeper than 500 levels"},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.levels.size(); ++i) {
      std::vector<std::string> args = {std::to_string(c.levels[i]), "1", Path("f" + std::to_string(i) + ".stp")};
      if (i + 1 < c.levels.size()) args.push_back("f" + std::to_string(i + 1) + ".stp");
      ProgramResult made = RunProgram(kMakeAssembly, args);
      ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    std::filesystem::remove(Path("out.vzt"));
    ProgramResult r = RunProgram(kImport, {"-i" + Path("f0.stp"), "-o" + Path("out.vzt")});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_TRUE(Contains(r.output, c.message)) << r.output;
    EXPECT_EQ(FileExists(Path("out.vzt")), c.exitCode == 0);
  }
  // A file read once is placed wherever it is named: b.stp (301 levels), named first near the
  // top, then again at the foot of deep.stp (250 levels), past the limit there.
  for (const auto& [levels, file, names] : {std::tuple{300, "b.stp", ""}, {250, "deep.stp", "b.stp"}}) {
    std::vector<std::string> args = {std::to_string(levels), "1", Path(file)};
    if (*names) args.push_back(names);
    ASSERT_EQ(RunProgram(kMakeAssembly, args).exitCode, 0);
  }
  std::string top =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('top','',(''),(''),'','','');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n#1=APPLICATION_CONTEXT('automotive_design');\n"
      "#2=PRODUCT_CONTEXT('',#1,'mechanical');\n#3=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');\n"
      "#4=DOCUMENT_TYPE('geometry');\n";
  const char* parts[] = {"TOP", "b.stp", "deep.stp"};
  for (int i = 0; i < 3; ++i) {
    const std::string b = std::to_string(10 * (i + 1));
    top += "#" + b + "0=PRODUCT('" + parts[i] + "','','',(#2));\n#" + b + "1=PRODUCT_DEFINITION_FORMATION('','',#" + b +
           "0);\n#" + b + "2=PRODUCT_DEFINITION('design','',#" + b + "1,#3);\n";
    if (i == 0) continue;
    top += "#" + b + "3=NEXT_ASSEMBLY_USAGE_OCCURRENCE('U" + b + "','','',#102,#" + b + "2,$);\n#" + b +
           "4=DOCUMENT_FILE('" + parts[i] + "',' ',' ',#4,' ',' ');\n#" + b + "5=APPLIED_DOCUMENT_REFERENCE(#" + b +
           "4,' ',(#" + b + "2));\n";
  }
  std::filesystem::remove(Path("out.vzt"));
  WriteFile(Path("top.stp"), top + "ENDSEC;\nEND-ISO-10303-21;\n");
  ProgramResult placedAgain = RunProgram(kImport, {"-i" + Path("top.stp"), "-o" + Path("out.vzt")});
  EXPECT_EQ(placedAgain.exitCode, 30) << placedAgain.output;
  EXPECT_TRUE(Contains(placedAgain.output, "(\"b.stp\", 301 levels deep, placed again 252 levels below the top)"))
      << placedAgain.output;
  EXPECT_FALSE(FileExists(Path("out.vzt")));
  EXPECT_LT(ChildrenPeakMb(), 400);
}

// A tolerance on a composite aspect whose parts are composites sharing their parts: two per
// level, each naming both of the next, 40 levels over two plain aspects (2^40 paths, each
// aspect met once), with the annotations converted.
TEST_F(HostileInputTest, CompositeAspectsSharingTheirPartsAreConvertedInTimeLinearInTheFile) {
  const int levels = 40;
  auto aspect = [](int level, int which) { return "#" + std::to_string(1000 + 2 * level + which); };
  std::string data =
      "#1=APPLICATION_CONTEXT('managed model based 3d engineering');\n#2=PRODUCT_CONTEXT('',#1,'mechanical');\n"
      "#3=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');\n"
      "#4=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#5=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
      "#6=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#4,#5))REPRESENTATION_CONTEXT('',''));\n"
      "#7=CARTESIAN_POINT('',(0.,0.,0.));\n#10=AXIS2_PLACEMENT_3D('',#7,$,$);\n"
      "#20=PRODUCT('P','P','',(#2));\n#21=PRODUCT_DEFINITION_FORMATION('','',#20);\n"
      "#22=PRODUCT_DEFINITION('design','',#21,#3);\n#23=PRODUCT_DEFINITION_SHAPE('','',#22);\n"
      "#24=SHAPE_REPRESENTATION('',(#10),#6);\n#25=SHAPE_DEFINITION_REPRESENTATION(#23,#24);\n"
      "#30=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.1),#4);\n#31=FLATNESS_TOLERANCE('f','',#30," +
      aspect(0, 0) + ");\n";
  int id = 5000;
  for (int level = 0; level <= levels; ++level)
    for (int which = 0; which < 2; ++which) {
      if (level == levels) {
        data += aspect(level, which) + "=SHAPE_ASPECT('','',#23,.T.);\n#" + std::to_string(id++) +
                "=GEOMETRIC_ITEM_SPECIFIC_USAGE('',''," + aspect(level, which) + ",#24,#7);\n";
        continue;
      }
      data += aspect(level, which) + "=COMPOSITE_SHAPE_ASPECT('','',#23,.T.);\n";
      for (int next = 0; next < 2; ++next)
        data += "#" + std::to_string(id++) + "=SHAPE_ASPECT_RELATIONSHIP('',''," + aspect(level, which) + "," +
                aspect(level + 1, next) + ");\n";
    }
  const std::string file =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('dag','',(''),(''),'','','');\n"
      "FILE_SCHEMA(('AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 1 1 4 }'));\nENDSEC;\nDATA;\n" +
      data + "ENDSEC;\nEND-ISO-10303-21;\n";
  ProgramResult r = Import(file, {{"ORV_STEP2_CONVERT_PMI", "1"}, {"ORV_STEP2_CONVERT_GDT", "1"}});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Contains(r.output, "Translated 100% of STEP file")) << r.output;
  EXPECT_LT(ChildrenPeakMb(), 400);
}

// The head of a Part 21 file: context, units and one placement, shared by the files below.
std::string Head() {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('made','2026-01-01T00:00:00',(''),(''),'',"
         "'','');\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n"
         "#1=APPLICATION_CONTEXT('automotive_design');\n#2=PRODUCT_CONTEXT('',#1,'mechanical');\n"
         "#3=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');\n"
         "#4=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
         "#5=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
         "#6=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#4,#5))REPRESENTATION_CONTEXT('',''));\n"
         "#7=CARTESIAN_POINT('',(0.,0.,0.));\n#8=DIRECTION('',(0.,0.,1.));\n#9=DIRECTION('',(1.,0.,0.));\n"
         "#10=AXIS2_PLACEMENT_3D('',#7,#8,#9);\n";
}
const char* const kTail = "ENDSEC;\nEND-ISO-10303-21;\n";

// Product n (instances from 100n on) with its shape; `document`, when given, names the STEP
// file that holds it.
std::string Product(int n, const std::string& document = "") {
  auto id = [&](int k) { return "#" + std::to_string(100 * n + k); };
  const std::string name = "P" + std::to_string(n);
  std::string s = id(0) + "=PRODUCT('" + name + "','" + name + "','',(#2));\n" + id(1) +
                  "=PRODUCT_DEFINITION_FORMATION('',''," + id(0) + ");\n" + id(2) + "=PRODUCT_DEFINITION('design',''," +
                  id(1) + ",#3);\n" + id(3) + "=PRODUCT_DEFINITION_SHAPE('',''," + id(2) + ");\n" + id(4) +
                  "=SHAPE_REPRESENTATION('" + name + "',(#10),#6);\n" + id(5) + "=SHAPE_DEFINITION_REPRESENTATION(" +
                  id(3) + "," + id(4) + ");\n";
  if (!document.empty())
    s += id(6) + "=DOCUMENT_TYPE('geometry');\n" + id(7) + "=DOCUMENT('" + document + "','" + document + "',''," +
         id(6) + ");\n" + id(8) + "=APPLIED_DOCUMENT_REFERENCE(" + id(7) + ",'',(" + id(2) + "));\n";
  return s;
}

// Product `parent` placing product `child` `copies` times, each shifted along x.
std::string Placements(int parent, int child, int copies) {
  std::string s;
  for (int c = 0; c < copies; ++c) {
    const int base = 100 * parent + 10 + 10 * c;
    auto id = [&](int k) { return "#" + std::to_string(base + k); };
    auto of = [](int product, int k) { return "#" + std::to_string(100 * product + k); };
    s += id(0) + "=CARTESIAN_POINT('',(" + std::to_string(10 * (c + 1)) + ".,0.,0.));\n" + id(1) +
         "=AXIS2_PLACEMENT_3D(''," + id(0) + ",#8,#9);\n" + id(2) + "=NEXT_ASSEMBLY_USAGE_OCCURRENCE('U" +
         std::to_string(c) + "','',''," + of(parent, 2) + "," + of(child, 2) + ",$);\n" + id(3) +
         "=PRODUCT_DEFINITION_SHAPE('',''," + id(2) + ");\n" + id(4) + "=ITEM_DEFINED_TRANSFORMATION('','',#10," +
         id(1) + ");\n" + id(5) + "=(REPRESENTATION_RELATIONSHIP('',''," + of(child, 4) + "," + of(parent, 4) +
         ")REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" + id(4) + ")SHAPE_REPRESENTATION_RELATIONSHIP());\n" +
         id(6) + "=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(" + id(5) + "," + id(3) + ");\n";
  }
  return s;
}

// Products P0..Pn, each placing the next twice: 2^n occurrences below P0.
std::string Doubling(int levels) {
  std::string s = Head();
  for (int n = 0; n <= levels; ++n) s += Product(n + 1) + (n < levels ? Placements(n + 1, n + 2, 2) : "");
  return s + kTail;
}

// File k of a chain: its product places, twice, a product held in file k + 1.
std::string ChainFile(int k, int last) {
  if (k == last) return Head() + Product(1) + kTail;
  return Head() + Product(1) + Product(2, "f" + std::to_string(k + 1) + ".stp") + Placements(1, 2, 2) + kTail;
}

// The many instances of an XML file repeating one point.
std::string RepeatedXmlPoints(size_t count) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<iso_10303_28><header><name>made</name>"
      "<schema>AUTOMOTIVE_DESIGN</schema></header><data>\n";
  const std::string point = "<cartesian_point id=\"i1\"/>";
  xml.reserve(xml.size() + point.size() * count + 64);
  for (size_t i = 0; i < count; ++i) xml += point;
  return xml + "</data></iso_10303_28>\n";
}

// Each file expands what it holds by nesting or repeating it, from a few kilobytes; the run's one
// budget stops it with its message, exit code 30 and nothing written, at a fraction of the
// memory an expansion without bounds takes (gigabytes), whatever container or file it hides in.
TEST_F(HostileInputTest, OneBudgetPerRunBoundsWhatEveryContainerAndReferenceExpandsTo) {
  struct BudgetCase {
    const char* name;
    std::map<std::string, std::string> files;  // the first is the input
    std::string input;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  std::map<std::string, std::string> chain21, chain8;
  for (int k = 0; k <= 20; ++k) chain21["f" + std::to_string(k) + ".stp"] = ChainFile(k, 20);
  for (int k = 0; k <= 7; ++k) chain8["f" + std::to_string(k) + ".stp"] = ChainFile(k, 7);
  const std::string doubling20 = Doubling(20);
  EXPECT_LT(doubling20.size(), size_t(30) << 10);
  const std::string nested = test_support::GzipOfGzipOfZeros("ISO-10303-21;\nHEADER;\n", size_t(1) << 20, 9216);
  EXPECT_LT(nested.size(), size_t(30) << 10);
  const std::string manyMembers = test_support::ZipOfZeroMembers(3000, size_t(64) << 10);
  const std::string points = test_support::Gzip(RepeatedXmlPoints(2000000));
  const std::vector<BudgetCase> cases = {
      {"21 products each placing the next twice", {{"in.stp", doubling20}}, "in.stp", {}, {}, 30,
       "The assemblies expand to more than 1000000 occurrences"},
      {"the same, ten levels, within a budget set in the configuration file",
       {{"in.stp", Doubling(10)}, {"budget.ini", "[STEP2VZT]\nMaxOccurrences=10000\n"}}, "in.stp", {}, {"budget.ini"}, 0,
       "Translated 100% of STEP file"},
      {"the same past a budget set in the configuration file",
       {{"in.stp", Doubling(10)}, {"budget.ini", "[STEP2VZT]\nMaxOccurrences=1000\n"}}, "in.stp", {}, {"budget.ini"}, 30,
       "The assemblies expand to more than 1000 occurrences"},
      {"gzip in gzip, 9 GB inflated", {{"in.stpZ", nested}}, "in.stpZ", {}, {}, 30,
       "The input inflates to more than 64 MB, its inflated-bytes budget"},
      {"zip of 3,000 members of 64 kB of zeros each", {{"in.stpZ", manyMembers}}, "in.stpZ", {}, {}, 30,
       "its inflated-bytes budget (MaxInflatedMB or ORV_STEP2_MAX_INFLATED_MB raises it)"},
      {"compressed XML repeating one instance 2 million times", {{"in.p28", points}}, "in.p28", {}, {}, 30,
       "The input makes more than 1000000 STEP instances, its instance budget"},
      {"21 files each placing the next twice", chain21, "f0.stp", {}, {}, 30,
       "The assemblies expand to more than 1000000 occurrences"},
      {"8 files each placing the next twice", chain8, "f0.stp", {}, {}, 0, "Translated 100% of STEP file"},
      {"8 files each placing the next twice, past a budget set lower", chain8, "f0.stp",
       {{"ORV_STEP2_MAX_OCCURRENCES", "100"}}, {}, 30, "The assemblies expand to more than 100 occurrences"},
      {"a memory budget below what the program takes", {{"in.stp", Doubling(3)}}, "in.stp",
       {{"ORV_STEP2_MAX_MEMORY_MB", "1"}}, {}, 30, "its memory budget of 1 MB (MaxMemoryMB or ORV_STEP2_MAX_MEMORY_MB"},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, content] : c.files) WriteFile(Path(name), content);
    std::filesystem::remove(Path("out.vzt"));
    std::vector<std::string> args = {"-i" + Path(c.input), "-o" + Path("out.vzt")};
    for (const std::string& config : c.args) args.push_back("-c" + Path(config));
    ProgramResult r = RunProgram(kImport, args, c.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_TRUE(Contains(r.output, c.message)) << r.output;
    EXPECT_EQ(FileExists(Path("out.vzt")), c.exitCode == 0);
  }
#ifndef PONTREL_SANITIZED  // the sanitizer's shadow memory is no figure of the program's
  EXPECT_LT(ChildrenPeakMb(), 512);
#endif
}

TEST_F(HostileInputTest, ValuesThatDoNotFitFailTheRunAndDegeneratePlacementsAreRepaired) {
  const std::string metre = "#10=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));";
  const std::vector<Case> cases = {
      {"real past the largest double", TwoBolts({{"#31=CARTESIAN_POINT('',(10.,0.,0.));",
                                                  "#31=CARTESIAN_POINT('',(1.E999,0.,0.));"}}),
       {}, 30, "real out of range: 1.E999"},
      {"metres past the largest double in millimetres",
       TwoBolts({{"#10=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));", metre},
                 {"#31=CARTESIAN_POINT('',(10.,0.,0.));", "#31=CARTESIAN_POINT('',(1.E307,0.,0.));"}}),
       {}, 30, "is out of range in millimetres"},
      {"axis without length", TwoBolts({{"#34=AXIS2_PLACEMENT_3D('B',#33,#20,#23);",
                                         "#25=DIRECTION('',(0.,0.,0.));\n#34=AXIS2_PLACEMENT_3D('B',#33,#25,#23);"}}),
       {}, 0, "Corrected axis of an invalid entity \"axis2_placement_3d\" whose axis has no length. (Entity ID = 34)"},
      {"reference direction without length",
       TwoBolts({{"#34=AXIS2_PLACEMENT_3D('B',#33,#20,#23);",
                  "#25=DIRECTION('',(0.,0.,0.));\n#34=AXIS2_PLACEMENT_3D('B',#33,#20,#25);"}}),
       {}, 0, "whose ref_direction has no length. (Entity ID = 34)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramResult r = Import(c.input, c.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_TRUE(Contains(r.output, c.message)) << r.output;
  }
}

// ---- zip archives as a hostile writer makes them ---------------------------------------------
void PutLe(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// What the headers of a stored member say of it, each field as given.
struct StoredMember {
  std::uint32_t localCrc, centralCrc, localSize, centralSize;
};

// A zip archive of one stored member holding `data`, its directory listing it `entries` times
// (every entry naming the same bytes), the headers saying what `said` gives.
std::string StoredZip(const std::string& data, const StoredMember& said, int entries) {
  const std::string name = "part.stp";
  std::string zip;
  PutLe(zip, 0x04034b50, 4);
  PutLe(zip, 20, 2);
  PutLe(zip, 0, 2);  // flags
  PutLe(zip, 0, 2);  // stored
  PutLe(zip, 0, 4);  // time and date
  PutLe(zip, said.localCrc, 4);
  PutLe(zip, std::uint32_t(data.size()), 4);
  PutLe(zip, said.localSize, 4);
  PutLe(zip, std::uint32_t(name.size()), 2);
  PutLe(zip, 0, 2);
  zip += name + data;
  const std::uint32_t directoryAt = std::uint32_t(zip.size());
  for (int e = 0; e < entries; ++e) {
    PutLe(zip, 0x02014b50, 4);
    PutLe(zip, 20, 2);
    PutLe(zip, 20, 2);
    PutLe(zip, 0, 2);
    PutLe(zip, 0, 2);
    PutLe(zip, 0, 4);
    PutLe(zip, said.centralCrc, 4);
    PutLe(zip, std::uint32_t(data.size()), 4);
    PutLe(zip, said.centralSize, 4);
    PutLe(zip, std::uint32_t(name.size()), 2);
    PutLe(zip, 0, 2);
    PutLe(zip, 0, 2);
    PutLe(zip, 0, 2);
    PutLe(zip, 0, 2);
    PutLe(zip, 0, 4);
    PutLe(zip, 0, 4);  // the local header's place: the same for every entry
    zip += name;
  }
  const std::uint32_t directoryBytes = std::uint32_t(zip.size()) - directoryAt;
  PutLe(zip, 0x06054b50, 4);
  PutLe(zip, 0, 4);
  PutLe(zip, std::uint32_t(entries), 2);
  PutLe(zip, std::uint32_t(entries), 2);
  PutLe(zip, directoryBytes, 4);
  PutLe(zip, directoryAt, 4);
  PutLe(zip, 0, 2);
  return zip;
}

// Archives built to deceive or damaged: each is refused for what it is, in a message shown at
// every debug level, and no second reading (the copy the import falls back on) undoes that.
TEST_F(HostileInputTest, ZipArchivesAreRefusedForWhatTheyAre) {
  const std::string step = TwoBolts({});
  const std::uint32_t crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(step.data()), uInt(step.size())));
  const std::uint32_t size = std::uint32_t(step.size());
  struct ZipCase {
    const char* name;
    std::string archive;
    int exitCode;
    std::string message;
  };
  const std::vector<ZipCase> cases = {
      {"a sound archive", StoredZip(step, {crc, crc, size, size}, 1), 0, "Translated 100% of STEP file"},
      {"two entries sharing one member's data", StoredZip(step, {crc, crc, size, size}, 2), 30,
       "members part.stp and part.stp share their data"},
      {"10,000 entries on one member", StoredZip(step, {crc, crc, size, size}, 10000), 30, "share their data"},
      {"a CRC that is not the data's", StoredZip(step, {crc ^ 1, crc ^ 1, size, size}, 1), 30,
       "its member part.stp fails its CRC check"},
      {"a size past the data", StoredZip(step, {crc, crc, size + 100, size + 100}, 1), 30,
       "its member part.stp ends after " + std::to_string(size) + " of the " + std::to_string(size + 100) + " bytes"},
      {"a local header disagreeing with the directory", StoredZip(step, {crc ^ 1, crc, size, size}, 1), 30,
       "its member part.stp has a local header that disagrees with the archive's directory"},
  };
  for (const ZipCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in.stpZ"), c.archive);
    std::filesystem::remove(Path("out.vzt"));
    ProgramResult r = RunProgram(kImport, {"-i" + Path("in.stpZ"), "-o" + Path("out.vzt")});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_TRUE(Contains(r.output, c.message)) << r.output;
    if (c.exitCode != 0) {
      EXPECT_TRUE(Contains(r.output, "ERROR  : The input's zip archive is refused")) << r.output;
    }
    EXPECT_FALSE(Contains(r.output, "holds no STEP file")) << r.output;
    EXPECT_EQ(FileExists(Path("out.vzt")), c.exitCode == 0);
  }
}

// A structure doubling at every level, let past its occurrence budget: what its occurrences take
// once placed, and once written to the neutral file, is held to the memory budget too, before
// it is taken (a 2^20-occurrence structure ran to 2.5 GB under a budget of 512 MB).
TEST_F(HostileInputTest, TheMemoryBudgetHoldsOnceOccurrencesArePlaced) {
  const std::vector<Case> cases = {
      {"2^20 occurrences under 512 MB", Doubling(20),
       {{"ORV_STEP2_MAX_OCCURRENCES", "6000000"}, {"ORV_STEP2_MAX_MEMORY_MB", "512"}}, 30,
       "of memory, more than its memory budget of 512 MB (MaxMemoryMB or ORV_STEP2_MAX_MEMORY_MB raises it)"},
      {"2^10 occurrences under 512 MB", Doubling(10),
       {{"ORV_STEP2_MAX_OCCURRENCES", "6000000"}, {"ORV_STEP2_MAX_MEMORY_MB", "512"}}, 0,
       "Translated 100% of STEP file"},
  };
  ImportEach(cases);
#ifndef PONTREL_SANITIZED
  EXPECT_LT(ChildrenPeakMb(), 512);
#endif
}

// A shell listing one face again and again holds it once, and says so.
TEST_F(HostileInputTest, FacesListedAgainInAShellAreConvertedOnce) {
  const std::string box = ReadFile(SourceDir() + "/samples/box.stp");
  const std::string list = "#145=CLOSED_SHELL('',(#57,#84,#103,#122,#133,#144));";
  ASSERT_TRUE(Contains(box, list));
  ProgramResult plain = Import(box);
  ASSERT_EQ(plain.exitCode, 0) << plain.output;
  const auto plainSize = std::filesystem::file_size(Path("out.vzt"));
  std::string repeated = "#145=CLOSED_SHELL('',(#57,#84,#103,#122,#133,#144";
  for (int i = 0; i < 100000; ++i) repeated += ",#57";
  std::string input = box;
  input.replace(input.find(list), list.size(), repeated + "));");
  ProgramResult r = Import(input);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Contains(r.output, "WARNING: closed_shell #145 lists 100000 faces again: each face is converted once"))
      << r.output;
  ASSERT_TRUE(FileExists(Path("out.vzt")));
  // the same faces as the shell listing each once (the input's size, recorded, aside)
  EXPECT_LT(std::filesystem::file_size(Path("out.vzt")), plainSize + 64);
}

// CRC-32C, the neutral file's checksum.
std::uint32_t Crc32c(const std::string& bytes, std::size_t from) {
  std::uint32_t c = ~0u;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    c ^= static_cast<unsigned char>(bytes[i]);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0x82F63B78u & (0u - (c & 1u)));
  }
  return ~c;
}

// A neutral file whose body record is damaged (its checksum made to match): the STEP file lacks
// that body, so the export fails, naming the part and body it lost.
TEST_F(HostileInputTest, ABodyLostFromADamagedNeutralFileFailsTheExportNamingIt) {
  ProgramResult made = Import(ReadFile(SourceDir() + "/samples/box.stp"));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::string vzt = ReadFile(Path("out.vzt"));
  ASSERT_GT(vzt.size(), 60u);
  // The section table at the end: its size last, then the count and each section's body, member
  // count and bytes; the sections lie right before it.
  std::uint32_t tableBytes = 0;
  std::memcpy(&tableBytes, vzt.data() + vzt.size() - 4, 4);
  const std::size_t tableAt = vzt.size() - 4 - tableBytes;
  std::vector<std::uint64_t> table;
  for (std::size_t p = tableAt; p < vzt.size() - 4;) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const auto b = static_cast<unsigned char>(vzt[p++]);
      v |= std::uint64_t(b & 0x7f) << shift;
      if (b < 0x80) break;
    }
    table.push_back(v);
  }
  ASSERT_GE(table.size(), 4u);
  ASSERT_GE(table[0], 1u);
  std::size_t sections = 0;
  for (std::size_t k = 0; k < table[0]; ++k) sections += table[3 + 3 * k];
  const std::size_t first = tableAt - sections;
  vzt[first] = char(0xee);  // the first member's kind
  vzt[first + 1] = char(0xee);
  const std::uint32_t sum = Crc32c(vzt, 56);
  std::memcpy(vzt.data() + 44, &sum, 4);
  WriteFile(Path("damaged.vzt"), vzt);
  ProgramResult r = RunProgram(kExport, {"-i" + Path("damaged.vzt"), "-o" + Path("out.stp")});
  EXPECT_EQ(r.exitCode, 40) << r.output;
  EXPECT_TRUE(Contains(r.output, "is damaged; the body is left empty")) << r.output;
  EXPECT_TRUE(Contains(r.output, "of part \"")) << r.output;
  EXPECT_TRUE(Contains(r.output, "is incomplete: 1 bodies of the neutral file were lost")) << r.output;
}

// Where the programs' files go, and what their names may be: logs that cannot take a line or
// are devices, names that are no text, a current folder too deep to be named, a timing log that
// is a FIFO.
TEST_F(HostileInputTest, FilesAndNamesTheSystemTakes) {
  const std::string bad = TwoBolts({{"#31=CARTESIAN_POINT('',(10.,0.,0.));", "#31=CARTESIAN_POINT('',(1.E999,0.,0.));"}});
  const std::string good = TwoBolts({});
  {
    SCOPED_TRACE("a log that cannot take its lines (a full disk): its ERROR lines reach the console");
    WriteFile(Path("in.stp"), bad);
    // files may grow to 128 bytes: the log takes its first line, not the errors
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 128;
    const sighandler_t was = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ProgramResult r = RunProgram(kImport, {"-i" + Path("in.stp"), "-o" + Path("out.vzt"), "-l" + Path("log.txt")});
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, was);
    EXPECT_EQ(r.exitCode, 30) << r.output;
    EXPECT_TRUE(Contains(r.output, "ERROR  : in: line")) << r.output;
    EXPECT_TRUE(Contains(r.output, "real out of range: 1.E999")) << r.output;
  }
  if (::mknod(Path("null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    SCOPED_TRACE("a log named after a device: refused, the device left as it is");
    WriteFile(Path("in.stp"), good);
    ProgramResult r = RunProgram(kImport, {"-i" + Path("in.stp"), "-o" + Path("out.vzt"), "-l" + Path("null")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, "null is a device, not a file")) << r.output;
    struct stat device {};
    ASSERT_EQ(::lstat(Path("null").c_str(), &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode));
    std::filesystem::remove(Path("null"));
  }
  {
    SCOPED_TRACE("file names that are no UTF-8 text");
    const std::string in = Path("in\xff\xfe.stp"), out = Path("out\xe9.vzt");
    WriteFile(in, good);
    ProgramResult r = RunProgram(kImport, {"-i" + in, "-o" + out});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(FileExists(out));
    ProgramResult back = RunProgram(kExport, {"-i" + out, "-o" + Path("back\xe9.stp")});
    EXPECT_EQ(back.exitCode, 0) << back.output;
    EXPECT_TRUE(FileExists(Path("back\xe9.stp")));
  }
  {
    SCOPED_TRACE("a current folder deeper than a path can name, a part referenced beside the file");
    std::filesystem::create_directories(Path("deep"));
    // 30 folders of 200 bytes: 6 kB of path, past the 4 kB the system names. This process goes
    // down there folder by folder (no path reaches it) and the program starts there.
    const std::string home = std::filesystem::current_path().string();
    ASSERT_EQ(::chdir(Path("deep").c_str()), 0);
    const std::string name(200, 'd');
    for (int level = 0; level < 30; ++level) {
      ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
      ASSERT_EQ(::chdir(name.c_str()), 0);
    }
    ASSERT_EQ(::mkdir("sub", 0700), 0);
    WriteFile("sub/f0.stp", ChainFile(0, 1));
    WriteFile("sub/f1.stp", ChainFile(1, 1));
    ProgramResult r = RunProgram(kImport, {"-isub/f0.stp", "-o" + Path("deep.vzt")});
    // taken away as it was made: no path names it for the scratch folder's removal
    ::unlink("sub/f0.stp");
    ::unlink("sub/f1.stp");
    ::rmdir("sub");
    for (int level = 0; level < 30; ++level) {
      ASSERT_EQ(::chdir(".."), 0);
      ::rmdir(name.c_str());
    }
    ASSERT_EQ(::chdir(home.c_str()), 0);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(Contains(r.output, "not found")) << r.output;
    EXPECT_TRUE(FileExists(Path("deep.vzt")));
  }
  WriteFile(Path("in.stp"), good);
  ASSERT_EQ(RunProgram(kImport, {"-i" + Path("in.stp"), "-o" + Path("in.vzt")}).exitCode, 0);
  {
    SCOPED_TRACE("a timing log that is a FIFO: refused, not waited on");
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    ProgramResult r = RunProgram(kExport, {"-i" + Path("in.vzt"), "-o" + Path("out.stp")}, {{"ORV_TIME_LOG", Path("fifo")}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, "is not a regular file. No timing log is written.")) << r.output;
  }
}

}  // namespace
