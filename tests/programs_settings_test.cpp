// Settings layers of STEP2vzt and vzt2STEP: command line, configuration file, environment and
// the final adjustments, in the order in which they override each other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "ProgramSettings.h"
#include "Step2VztSettings.h"
#include "Vzt2StepSettings.h"

// POSIX leaves the declaration of this array to the program. It holds NAME=value strings and ends
// with a null pointer.
extern char** environ;

namespace {

// The environment variable is asked first, so a test binary moved away from its build tree can
// still find the samples and the README. The fallback is a macro that the build has to define.
std::string SourceDir() {
  const char* s = std::getenv("PONTREL_SOURCE_DIR");
  return s ? s : PONTREL_SOURCE_FALLBACK;
}

// The environment belongs to the whole process, so a variable set by one test would reach the
// next. The fixture therefore clears it on both sides of each test and gives each test its own
// scratch directory for the files it writes.
class ProgramsSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearTranslatorEnvironment();
    dir_ = MakeScratchDir("settings");
    // An empty directory name would turn paths such as dir_ + "/settings.ini" into paths at the
    // file system root, so the test body must not run with one.
    ASSERT_FALSE(dir_.empty());
    stepInput_ = SourceDir() + "/samples/box.stp";
    vztInput_ = SourceDir() + "/samples/box.vzt";
  }
  void TearDown() override {
    ClearTranslatorEnvironment();
    RemoveTree(dir_);
  }

  // Removes the variables that start with ORV_ and the one named exactly OVDBG. The equals sign is
  // part of the second comparison, so a longer name that merely begins with OVDBG stays.
  static void ClearTranslatorEnvironment() {
    std::vector<std::string> names;
    // The names are copied first and removed in a second loop, because unsetenv changes the array
    // that this loop walks. The length up to the equals sign cuts the value off.
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "ORV_", 4) == 0 || std::strncmp(*e, "OVDBG=", 6) == 0)
        names.emplace_back(*e, std::strchr(*e, '=') - *e);
    for (const auto& n : names) unsetenv(n.c_str());
  }

  // Writes the configuration file of a case; empty content gives no -c argument.
  std::vector<std::string> WithConfig(std::vector<std::string> args, const std::string& section,
                                      const std::string& body) {
    // Without a body the configuration layer is missing altogether. That differs from a file that
    // lacks a key: some settings are reset when a file is read and their key is absent, which is
    // why several cases write an unrelated DebugLevel=0.
    if (body.empty()) return args;
    std::string path = dir_ + "/settings.ini";
    WriteFile(path, "[" + section + "]\n" + body);
    // Each call writes the same path, so the returned arguments have to be parsed before the next
    // case writes its file.
    args.push_back("-c" + path);
    return args;
  }

  // Runs the real parser on a made-up command line and returns its code. The caller owns the
  // option record and may use it for several parses; the path outputs are optional.
  long ParseImport(std::vector<std::string> args, ov_TzStepToVztOpt& o, std::string* in = nullptr,
                   std::string* out = nullptr) {
    std::vector<std::string> all{"STEP2vzt"};
    all.insert(all.end(), args.begin(), args.end());
    // The parser takes writable char pointers as main does. They point into the strings of the
    // vector above, which must not grow or change until the call is over.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    std::string i, u;
    long rc = step2vzt::ParseSettings(static_cast<int>(argv.size()), argv.data(), i, u, o);
    // The paths are handed out whatever the code is, since a test checks what a stopped run leaves
    // in them.
    if (in) *in = i;
    if (out) *out = u;
    return rc;
  }

  // Counterpart of ParseImport for the other program: same argument building and same path
  // handling, but with its own option record and parser.
  long ParseExport(std::vector<std::string> args, ov_TzVztToStepOpt& o, std::string* in = nullptr,
                   std::string* out = nullptr) {
    std::vector<std::string> all{"vzt2STEP"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    std::string i, u;
    long rc = vzt2step::ParseSettings(static_cast<int>(argv.size()), argv.data(), i, u, o);
    if (in) *in = i;
    if (out) *out = u;
    return rc;
  }

  std::string dir_, stepInput_, vztInput_;
};

// ---- STEP2vzt --------------------------------------------------------------------------------

struct ImportCase {
  const char* name;
  std::vector<std::string> args;
  std::string config;
  std::map<std::string, std::string> env;
  // Reads the one field a case looks at and widens it to long, so that flags, masks, counts and
  // results of methods such as HealLevel() fit one table.
  std::function<long(const ov_TzStepToVztOpt&)> field;
  long expected;
};

// Each row names what every layer says and the value that must remain. Rows with the same layers
// but another accessor look at several fields touched by one setting.
TEST_F(ProgramsSettingsTest, ImportLayersOverrideInOrder) {
  auto debug = [](const ov_TzStepToVztOpt& o) { return long(o.DebugLevel); };
  auto seam = [](const ov_TzStepToVztOpt& o) { return long(o.CreateSeam); };
  auto attach = [](const ov_TzStepToVztOpt& o) { return long(o.AttachKey); };
  auto swap = [](const ov_TzStepToVztOpt& o) { return long(o.SwapMDADR); };
  auto window = [](const ov_TzStepToVztOpt& o) { return long(o.ViewWindowConversionRule); };
  auto autoView = [](const ov_TzStepToVztOpt& o) { return long(o.SavedViewMethodAuto); };
  auto shortArc = [](const ov_TzStepToVztOpt& o) { return long(o.ShortArcAsFull); };
  auto curves = [](const ov_TzStepToVztOpt& o) { return long(o.AnalyticCurveMask); };
  auto heal = [](const ov_TzStepToVztOpt& o) { return o.HealLevel(); };
  auto promo = [](const ov_TzStepToVztOpt& o) { return long(o.NurbsPromotionSurfaceType); };
  auto invalid = [](const ov_TzStepToVztOpt& o) { return long(o.ConvertInvalidElements); };
  auto occurrences = [](const ov_TzStepToVztOpt& o) { return long(o.MaxOccurrences); };
  auto memory = [](const ov_TzStepToVztOpt& o) { return long(o.MaxMemoryMB); };
  // The same number can end differently by layer: CreateSeam 5 stays 5 from the switch, but
  // becomes 1 from the file. SavedViewMethod=2 followed by SwapMDADR=0 must leave swap 0, window
  // rule 11 and auto 0. The promotion mask 127 - 16 is 111, one bit cleared. The budget 5000000000
  // does not fit 32 bits, so this table needs a 64-bit long.
  const std::vector<ImportCase> cases = {
      {"command line alone", {"-d3"}, "", {}, debug, 3},
      {"file over command line", {"-d3"}, "DebugLevel=0\n", {}, debug, 0},
      {"environment over file", {"-d3"}, "DebugLevel=0\n", {{"ORV_STEP_DEBUG_LEVEL", "2"}}, debug, 2},
      {"second debug variable wins", {}, "", {{"OVDBG", "5"}, {"ORV_STEP_DEBUG_LEVEL", "2"}}, debug, 2},
      {"unreadable debug keeps value", {"-d4", "-dX"}, "", {}, debug, 4},
      {"seam switch stored as given", {"-S5"}, "", {}, seam, 5},
      {"seam key normalised", {"-S5"}, "CreateSeam=5\n", {}, seam, 1},
      {"seam variable normalised", {}, "CreateSeam=0\n", {{"ORV_STEP2_CREATE_SEAM", "2"}}, seam, 2},
      {"unreadable key flag clears", {"-k1", "-kX"}, "", {}, attach, 0},
      {"key flag variable", {"-k0"}, "", {{"ORV_STEP2_CONV_ENTITY_ID", "7"}}, attach, 1},
      {"view preset then swap key: swap", {}, "SavedViewMethod=2\nSwapMDADR=0\n", {}, swap, 0},
      {"view preset then swap key: window", {}, "SavedViewMethod=2\nSwapMDADR=0\n", {}, window, 11},
      {"view preset then swap key: auto", {}, "SavedViewMethod=2\nSwapMDADR=0\n", {}, autoView, 0},
      {"negative swap variable: field", {}, "SavedViewMethod=-1\n", {{"ORV_STEP2_SWAP_MDADR", "-4"}}, swap, 0},
      {"negative swap variable: auto kept", {}, "SavedViewMethod=-1\n", {{"ORV_STEP2_SWAP_MDADR", "-4"}},
       autoView, 1},
      {"short arc key as given", {}, "ShortArcAsFull=5\n", {}, shortArc, 5},
      {"short arc variable limited", {}, "ShortArcAsFull=5\n", {{"ORV_STEP2_SHORT_ARC_AS_FULL", "5"}}, shortArc, 0},
      {"curve mask key below 1", {}, "AnalyticCurveMask=0\n", {}, curves, 7},
      {"curve mask variable negative", {}, "", {{"ORV_STEP2_ANALYTIC_CURVE", "-3"}}, curves, 0},
      {"heal switch", {"-h"}, "", {}, heal, 2},
      {"heal key over switch", {"-h"}, "HealLevel=0\n", {}, heal, 0},
      {"heal variable over key", {"-h"}, "HealLevel=0\n", {{"ORV_STEP2_HEAL_LEVEL", "7"}}, heal, 1},
      {"promotion bit cleared", {}, "NurbsPromotionToTorus=0\n", {}, promo, 127 - 16},
      {"invalid elements back to 1 without key", {}, "DebugLevel=0\n", {{"ORV_STEP2_CONVERT_INVALID_ELEMENTS", "-2"}},
       invalid, 1},
      {"text in number variable reads 0", {"-d3"}, "", {{"ORV_STEP_DEBUG_LEVEL", "abc"}}, debug, 0},
      {"budget key", {}, "MaxOccurrences=5000000000\n", {}, occurrences, 5000000000L},
      {"budget variable over key", {}, "MaxOccurrences=7\n", {{"ORV_STEP2_MAX_OCCURRENCES", "9"}}, occurrences, 9},
      {"unreadable budget key ignored", {}, "MaxMemoryMB=-5\n", {}, memory, 0},
      {"budget variable without a number: default", {}, "MaxMemoryMB=64\n", {{"ORV_STEP2_MAX_MEMORY_MB", "lots"}},
       memory, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so the variables of the previous row have to be removed
    // here.
    ClearTranslatorEnvironment();
    for (const auto& [k, v] : c.env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<std::string> args{"-i" + stepInput_, "-o" + dir_ + "/out.vzt"};
    // The switches of the case come after the two paths and keep their order, which matters for
    // rows such as -d4 followed by -dX.
    args.insert(args.end(), c.args.begin(), c.args.end());
    // A new record for each row, so an expected default cannot come from the row before.
    ov_TzStepToVztOpt o;
    // Code 0 is expected in every row: an unreadable or refused value changes or keeps its field
    // but does not raise a code.
    EXPECT_EQ(ParseImport(WithConfig(args, "STEP2VZT", c.config), o), 0);
    EXPECT_EQ(c.field(o), c.expected);
  }
}

// Entity ids are collected over the layers instead of overriding each other. The switches give 5,
// 5 and 0, the file 7 and the variable -1; the set keeps 5 once, and 0 and -1 are dropped, which
// leaves 5 and 7.
TEST_F(ProgramsSettingsTest, ImportEntityIdsGatherPositiveValuesOfEveryLayer) {
  setenv("ORV_STEP2_ENTITY_ID", "-1", 1);
  ov_TzStepToVztOpt o;
  auto args = WithConfig({"-i" + stepInput_, "-o" + dir_ + "/o.vzt", "-e5", "-e5", "-e0"}, "STEP2VZT", "EntityID=7\n");
  ASSERT_EQ(ParseImport(args, o), 0);
  EXPECT_EQ(o.EntityID, (std::set<std::int32_t>{5, 7}));
}

TEST_F(ProgramsSettingsTest, ImportCodesAndWhatTheyStop) {
  std::string out = "-o" + dir_ + "/o.vzt";
  std::string in = "-i" + stepInput_;
  std::string missing = "-i" + dir_ + "/missing.stp";
  ov_TzStepToVztOpt o;

  // With neither path the input is reported, not the output. An -o without a name counts as no
  // output, hence 210 again below.
  EXPECT_EQ(ParseImport({}, o), 110);
  EXPECT_EQ(ParseImport({in}, o), 210);
  EXPECT_EQ(ParseImport({out}, o), 110);
  EXPECT_EQ(ParseImport({in, "-o"}, o), 210);

  // A missing input ends the parse at once: later switches and the configuration do not count.
  WriteFile(dir_ + "/c.ini", "[STEP2VZT]\nDebugLevel=9\n");
  // The missing input comes first on purpose. The log switch, the configuration file and even the
  // output after it are left unread, so the code is 130 and both fields below keep their defaults.
  EXPECT_EQ(ParseImport({missing, "-xlog.xml", "-c" + dir_ + "/c.ini", out}, o), 130);
  EXPECT_STREQ(o.XmlLogFileName, "");
  EXPECT_EQ(o.DebugLevel, 0);

  // Names of 300 characters are over the limit. For the input, the output and the -s switch this
  // gives a code of its own in the hundreds, unlike the too long log name below, which only gives
  // 20.
  EXPECT_EQ(ParseImport({"-i" + std::string(300, 'a'), out}, o), 120);
  EXPECT_EQ(ParseImport({in, "-o" + std::string(300, 'b')}, o), 220);
  EXPECT_EQ(ParseImport({in, out, "-s" + std::string(300, 'c')}, o), 320);

  // Codes that let the run go on; the last one set wins.
  EXPECT_EQ(ParseImport({in, out, "-Q"}, o), 10);
  // An argument that is no switch gets the same code as an unknown switch.
  EXPECT_EQ(ParseImport({in, out, "stray"}, o), 10);
  EXPECT_EQ(ParseImport({in, out, "-l" + std::string(300, 'l')}, o), 20);
  EXPECT_EQ(ParseImport({in, out, "-c" + dir_ + "/none.ini"}, o), 60);
  // The unknown switch sets 10 first, then the configuration file that cannot be found replaces it
  // with 60.
  EXPECT_EQ(ParseImport({in, out, "-Q", "-c" + dir_ + "/none.ini"}, o), 60);
  // The digit after -@ decides whether the name is taken: with 2 the name is ignored without an
  // error code, with 1 the rest of the argument is stored.
  EXPECT_EQ(ParseImport({in, out, "-@2name"}, o), 0);
  EXPECT_STREQ(o.ProgressShareName, "");
  EXPECT_EQ(ParseImport({in, out, "-@1meter"}, o), 0);
  EXPECT_STREQ(o.ProgressShareName, "meter");
}

TEST_F(ProgramsSettingsTest, ImportFinalAdjustments) {
  ov_TzStepToVztOpt o;
  std::string xmlInput = dir_ + "/part.xml";
  std::string upperXmlInput = dir_ + "/part.XML";
  // One character is enough as content, because for these inputs the parse returns 0 without
  // needing real part data.
  WriteFile(xmlInput, "x");
  WriteFile(upperXmlInput, "x");
  std::string out = "-o" + dir_ + "/o.vzt";

  // With an input ending in .xml the log name gets _log appended. The comparison is sensitive to
  // case: the input ending in .XML leaves log.xml as it was given.
  ASSERT_EQ(ParseImport({"-i" + xmlInput, out, "-xlog.xml"}, o), 0);
  EXPECT_STREQ(o.XmlLogFileName, "log.xml_log");
  ASSERT_EQ(ParseImport({"-i" + upperXmlInput, out, "-xlog.xml"}, o), 0);
  EXPECT_STREQ(o.XmlLogFileName, "log.xml");
  // Without a log switch no suffix may be added to the empty name. The record still holds log.xml
  // from the call before, so this also shows that a parse does not carry the earlier name over.
  ASSERT_EQ(ParseImport({"-i" + xmlInput, out}, o), 0);
  EXPECT_STREQ(o.XmlLogFileName, "");

  // Tolerances are clamped once every layer has been read.
  ASSERT_EQ(ParseImport({"-i" + stepInput_, out, "-1-0.7", "-T0"}, o), 0);
  EXPECT_EQ(o.PointTolerance, -1.0);
  EXPECT_EQ(o.MaxAllowableFileTol, -1.0);
  // In this second run, made with the variable set and without the -1 switch, the same -T0 ends as
  // 0.01. The seam tolerance itself is kept as given; 0.25 has an exact binary form, so comparing
  // for equality is sound.
  setenv("ORV_STEP2_CREATE_SEAM_TOLERANCE", "0.25", 1);
  ASSERT_EQ(ParseImport({"-i" + stepInput_, out, "-T0"}, o), 0);
  EXPECT_EQ(o.MaxAllowableFileTol, 0.01);
  EXPECT_EQ(o.CreateSeamTolerance, 0.25);
}

// ---- vzt2STEP --------------------------------------------------------------------------------

struct ExportCase {
  const char* name;
  std::vector<std::string> args;
  std::string config;
  std::map<std::string, std::string> env;
  // As in ImportCase, this widens the checked field to long so that one table can hold all kinds
  // of settings.
  std::function<long(const ov_TzVztToStepOpt&)> field;
  long expected;
};

TEST_F(ProgramsSettingsTest, ExportLayersOverrideInOrder) {
  auto protocol = [](const ov_TzVztToStepOpt& o) { return long(o.Protocol); };
  auto layer = [](const ov_TzVztToStepOpt& o) { return long(o.ConvertLayer); };
  // The surface setting is a bit mask: 255 has all eight bits set, and the torus key works on 16
  // and 32.
  auto surfaces = [](const ov_TzVztToStepOpt& o) { return long(o.AnalyticSurface); };
  auto curves = [](const ov_TzVztToStepOpt& o) { return long(o.AnalyticCurve); };
  auto unit = [](const ov_TzVztToStepOpt& o) { return long(o.LengthUnit); };
  auto firstMatrix = [](const ov_TzVztToStepOpt& o) { return long(o.WriteFirstMatrixAsUnitMatrix); };
  auto debug = [](const ov_TzVztToStepOpt& o) { return long(o.DebugLevel); };
  auto note = [](const ov_TzVztToStepOpt& o) { return long(o.XConvertNote); };
  auto validation = [](const ov_TzVztToStepOpt& o) { return long(o.ConvertValidationProperty); };
  // Protocol names map to numbers: 203 is 1, 214 is 3, 242 is 4 and 242ED3 is 6. An empty protocol
  // variable still counts and gives 4 over the switch. AnalyticTorus=0 clears 16 and 32, so 255
  // becomes 207, while AnalyticTorus=1 on an empty mask sets 16 alone. Length unit 5 is refused
  // from the file, leaving -1, but taken from the environment.
  const std::vector<ExportCase> cases = {
      {"protocol switch 242", {"-f242"}, "", {}, protocol, 4},
      {"protocol switch 203", {"-f203"}, "", {}, protocol, 1},
      {"protocol switch 214", {"-f214"}, "", {}, protocol, 3},
      {"protocol file over switch", {"-f203"}, "Protocol=242ED3\n", {}, protocol, 6},
      {"protocol environment over file", {"-f203"}, "Protocol=242ED3\n", {{"ORV_2STEP_PROTOCOL", "214"}}, protocol, 3},
      {"protocol empty variable", {"-f203"}, "", {{"ORV_2STEP_PROTOCOL", ""}}, protocol, 4},
      {"layer switch normalised", {"-L5"}, "", {}, layer, 2},
      {"layer file over switch", {"-L5"}, "ConvertLayer=0\n", {}, layer, 0},
      {"layer environment over file", {"-L5"}, "ConvertLayer=0\n", {{"ORV_2STEP_CONVERT_LAYER", "1"}}, layer, 1},
      {"torus key off clears degenerate torus", {}, "AnalyticTorus=0\n", {}, surfaces, 255 - 16 - 32},
      {"torus key on", {"-S0"}, "AnalyticTorus=1\n", {}, surfaces, 16},
      {"line switch read when key absent", {}, "LineSwitch=0\n", {}, curves, 6},
      {"line key wins over its switch", {"-C0"}, "AnalyticLine=1\nLineSwitch=0\n", {}, curves, 1},
      {"negative surface switch", {"-S-1"}, "", {}, surfaces, 0},
      {"Cadmeister option", {}, "CadmeisterOption=1\n", {}, surfaces, 15},
      {"length unit 5 from file refused", {}, "LengthUnit=5\n", {}, unit, -1},
      {"length unit 5 from environment", {}, "", {{"ORV_2STEP_LENGTH_UNIT", "5"}}, unit, 5},
      {"old assembly expression", {}, "UseOldAssemblyExpression=0\n", {}, firstMatrix, 1},
      {"first-matrix key overrides", {}, "UseOldAssemblyExpression=0\nWriteFirstMatrixAsUnitMatrix=0\n", {},
       firstMatrix, 0},
      {"debug environment", {"-d1"}, "DebugLevel=4\n", {{"OVDBG", "6"}}, debug, 6},
      {"note kind 3 refused", {}, "XConvertNote=3\n", {}, note, -1},
      {"note kind 2 kept", {}, "XConvertNote=2\n", {}, note, 2},
      {"validation property absent resets", {}, "DebugLevel=0\n", {}, validation, 0},
      {"validation variable negative", {}, "ConvertValidationProperty=3\n",
       {{"ORV_2STEP_CONV_VALIDATION_PROPERTY", "-2"}}, validation, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Variables from the row before must go, or they would override the file and the switches of
    // this one.
    ClearTranslatorEnvironment();
    for (const auto& [k, v] : c.env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<std::string> args{"-i" + vztInput_, "-o" + dir_ + "/out.stp"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ov_TzVztToStepOpt o;
    EXPECT_EQ(ParseExport(WithConfig(args, "VZT2STEP", c.config), o), 0);
    EXPECT_EQ(c.field(o), c.expected);
  }
}

// Author and User write the same field. The empty Author key is followed by User=bob, which
// replaces the alice of the switch.
TEST_F(ProgramsSettingsTest, ExportAuthorFromUserAndEnvironment) {
  ov_TzVztToStepOpt o;
  auto args = WithConfig({"-i" + vztInput_, "-o" + dir_ + "/o.stp", "-Aalice"}, "VZT2STEP", "Author=\nUser=bob\n");
  ASSERT_EQ(ParseExport(args, o), 0);
  EXPECT_STREQ(o.Author, "bob");
  // The arguments and the file stay the same for the second parse, so only the variable can
  // explain the new name.
  setenv("ORV_2STEP_USER_NAME", "eve", 1);
  ASSERT_EQ(ParseExport(args, o), 0);
  EXPECT_STREQ(o.Author, "eve");
}

TEST_F(ProgramsSettingsTest, ExportInputFoundWithVztAppended) {
  std::string stem = dir_ + "/model";
  // A real neutral file is copied because the parse also reads from its content; a dummy text
  // would not give the product id checked below.
  WriteFile(stem + ".vzt", ReadFile(vztInput_));
  ov_TzVztToStepOpt o;
  std::string in;
  // The switch names the file without its extension, and no file of that bare name exists. The
  // path handed back must be the one that was found, so that later steps open the right file.
  ASSERT_EQ(ParseExport({"-i" + stem, "-o" + dir_ + "/o.stp"}, o, &in), 0);
  EXPECT_EQ(in, stem + ".vzt");
  // The pre-scan read the product id stored in the neutral file.
  EXPECT_NE(o.InputProductId, 0);
}

TEST_F(ProgramsSettingsTest, ExportCodesAndWhatTheyStop) {
  ov_TzVztToStepOpt o;
  std::string in = "-i" + vztInput_;
  std::string out = "-o" + dir_ + "/o.stp";
  EXPECT_EQ(ParseExport({}, o), 110);
  EXPECT_EQ(ParseExport({in}, o), 210);
  EXPECT_EQ(ParseExport({in, "-o"}, o), 210);
  // Neither this name nor the name with .vzt appended exists in the scratch directory, so the
  // search for the input ends in 130.
  EXPECT_EQ(ParseExport({"-i" + dir_ + "/none", out}, o), 130);
  EXPECT_EQ(ParseExport({"-i" + std::string(300, 'a'), out}, o), 120);

  // A too-long output ends the parse: configuration, environment and format decision are skipped.
  WriteFile(dir_ + "/c.ini", "[VZT2STEP]\nProtocol=203\n");
  setenv("ORV_2STEP_FILE_FORMAT", "p28", 1);
  // The -c switch stands before the failing output, yet its Protocol=203 has no effect. The file
  // is thus read after all switches and not at the place where -c appears.
  EXPECT_EQ(ParseExport({in, "-c" + dir_ + "/c.ini", "-o" + std::string(300, 'b')}, o), 220);
  EXPECT_EQ(o.Protocol, 4);
  EXPECT_STREQ(o.FileFormat, "");
  // The calls below go through to the environment layer, so the variable must not stay set for
  // them.
  unsetenv("ORV_2STEP_FILE_FORMAT");

  EXPECT_EQ(ParseExport({in, out, "-s" + std::string(300, 'c')}, o), 320);
  EXPECT_EQ(ParseExport({in, out, "-Z"}, o), 10);
  EXPECT_EQ(ParseExport({in, out, "-c" + dir_ + "/none.ini"}, o), 60);
  // A too long name for the -x log gives 10, the code of an unknown switch, whereas -l has its own
  // code 20.
  EXPECT_EQ(ParseExport({in, out, "-x" + std::string(300, 'x')}, o), 10);
}

// One call of DecideOutputFormat, which changes both the path and the format in place; hence a
// value before and a value expected after for each.
struct FormatCase {
  const char* output;
  const char* format;       // FileFormat before the decision
  const char* expectPath;
  const char* expectFormat;
  bool part28;
};

TEST_F(ProgramsSettingsTest, OutputFormatDecision) {
  // With no format set, the extension chooses it, and an unknown or missing extension gets .stp
  // appended: part.igs becomes part.igs.stp. With a format set, the extension is completed only if
  // it does not fit: part.stp with p28 becomes part.stp.p28. A dot in a directory name, as in
  // v1.2/part, is no extension. A format already given keeps its spelling, such as STEP or p21.
  const std::vector<FormatCase> cases = {
      {"part.STEP", "", "part.STEP", "step", false},
      {"part.igs", "", "part.igs.stp", "step", false},
      {"part", "", "part.stp", "step", false},
      {"out.d/part", "", "out.d/part.stp", "step", false},
      {"part.stpZ", "", "part.stpZ", "step-zip", false},
      {"part.p28", "", "part.p28", "p28", true},
      {"part.xml", "", "part.xml", "p28-raw", true},
      {"part.rose", "", "part.rose", "rose", false},
      {"part.stp", "step-zip", "part.stp", "step-zip", false},
      {"part.p28", "p28", "part.p28", "p28", true},
      {"part.stp", "p28", "part.stp.p28", "p28", true},
      {"part.step", "STEP", "part.step", "STEP", false},
      {"part.txt", "STEP", "part.txt.stp", "STEP", false},
      {"part.stp", "p28-raw", "part.stp.xml", "p28-raw", true},
      // Every alias the export takes completes the extension as its format's name does.
      {"part", "p21", "part.stp", "p21", false},
      {"part.ste", "p21-zip", "part.ste", "p21-zip", false},
      {"part", "p21-zip", "part.stpZ", "p21-zip", false},
      {"part.stp", "binary", "part.stp.rose", "binary", false},
      {"part.stpz", "", "part.stpz", "step-zip", false},
      {"v1.2/part", "", "v1.2/part.stp", "step", false},
      // A name no format has is left for the export to refuse.
      {"part.stp", "p22", "part.stp", "p22", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " / " + c.format);
    // The format is set directly instead of through a parse, so the decision is tested without the
    // layers before it.
    ov_TzVztToStepOpt o;
    ov_TzVztToStepOpt::SetText(o.FileFormat, c.format);
    std::string path = c.output;
    vzt2step::DecideOutputFormat(o, path);
    EXPECT_EQ(path, c.expectPath);
    EXPECT_STREQ(o.FileFormat, c.expectFormat);
    EXPECT_EQ(o.Part28Output, c.part28);
  }
}

// The same function also reconciles protocol, file version, external references and masks, which
// may come from different layers and not fit each other.
TEST_F(ProgramsSettingsTest, OutputFormatProtocolRules) {
  struct Case {
    std::int32_t protocol, version, external, surfaces;
    std::int32_t expectProtocol, expectVersion, expectSurfaces;
  };
  // Protocol 1 with version 0 loses surface bit 32, so 255 becomes 223; with version 1 it keeps
  // the full mask. External references or version 2 turn protocol 1 into 2 with version 2. In the
  // last row version 2 falls to 1, and 47, which is 32 + 15, becomes 15.
  const std::vector<Case> cases = {
      {1, 0, 0, 255, 1, 0, 223},
      {1, 1, 0, 255, 1, 1, 255},
      {1, 0, 1, 255, 2, 2, 255},
      {1, 2, 0, 255, 2, 2, 255},
      {4, 2, 0, 47, 4, 1, 15},
  };
  for (const auto& c : cases) {
    ov_TzVztToStepOpt o;
    o.Protocol = c.protocol;
    o.FileVersion = c.version;
    o.ExternalReference = c.external;
    o.AnalyticSurface = c.surfaces;
    // The extension already fits the default format, so the path needs no completion and the row
    // depends on the four numbers alone.
    std::string path = "a.stp";
    vzt2step::DecideOutputFormat(o, path);
    EXPECT_EQ(o.Protocol, c.expectProtocol);
    EXPECT_EQ(o.FileVersion, c.expectVersion);
    EXPECT_EQ(o.AnalyticSurface, c.expectSurfaces);
  }
  ov_TzVztToStepOpt o;
  o.Protocol = 3;
  o.ConvertGeometryType = 3;
  // The log and the output name the same path in different letter case. The comparison ignores
  // case, so the log gets _log appended and does not collide with the output where file names
  // ignore case.
  ov_TzVztToStepOpt::SetText(o.XmlLogFileName, "C:\\out\\A.STP");
  o.ExternalReference = 1;
  o.ConvertEmptyPart = false;
  // The parts-as-file setting is on while the plain one is off; together with external references
  // the decision must switch the plain one on.
  o.ConvertEmptyPartAsFile = true;
  std::string path = "c:\\out\\a.stp";
  vzt2step::DecideOutputFormat(o, path);
  EXPECT_EQ(o.ConvertGeometryType, 1);
  EXPECT_STREQ(o.XmlLogFileName, "C:\\out\\A.STP_log");
  EXPECT_TRUE(o.ConvertEmptyPart);
}

// The adjustment depends on the product id found in the input. It changes the record in place, so
// each product gets a fresh one.
TEST_F(ProgramsSettingsTest, TargetSystemAdjustments) {
  ov_TzVztToStepOpt o;
  o.InputProductId = 1105;
  // The negative value must come out as 2, the same setting without its sign.
  o.ExternalReference = -2;
  vzt2step::AdjustForTargetSystem(o);
  EXPECT_EQ(o.ExternalReference, 2);
  EXPECT_TRUE(o.ConvertToSolidModelAll);
  EXPECT_TRUE(o.UseDefaultColorForColorlessIsoCurve);

  ov_TzVztToStepOpt p;
  p.InputProductId = 2121;
  vzt2step::AdjustForTargetSystem(p);
  EXPECT_EQ(p.AnalyticCurve, 1);
  // 15 is the lowest four bits of the surface mask; the four upper bits of the default 255 are
  // cleared.
  EXPECT_EQ(p.AnalyticSurface, 15);
  EXPECT_EQ(p.FileVersion, 1);

  ov_TzVztToStepOpt q;  // 100981: target 981 is not adjusted
  vzt2step::AdjustForTargetSystem(q);
  EXPECT_EQ(q.AnalyticSurface, 255);
}

// The switches, keys and variables both programs read by one rule give the same fields in both.
TEST_F(ProgramsSettingsTest, SharedSwitchesAndKeysAlikeInBothPrograms) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string config;
    const char* envSuffix;  // after ORV_STEP2_ / ORV_2STEP_, set to "0"; null for none
    std::string textLog, xmlLog;
    long symbol, gdt;
    // Defaults to 0 so that only the row expecting an error code has to name one.
    long code = 0;
  };
  const std::string l = dir_ + "/run.log", x = dir_ + "/run.xml";
  // In both programs -1 means that no layer has set the kind; the refused value 7 leaves it there.
  // An empty log key does not erase the name from the switch, and a too long second log name keeps
  // the first and gives code 20.
  const std::vector<Case> cases = {
      {"defaults", {}, "", nullptr, "", "", -1, -1},
      {"log switches", {"-l" + l, "-x" + x}, "", nullptr, l, x, -1, -1},
      {"later log switch wins", {"-lfirst.log", "-l" + l}, "", nullptr, l, "", -1, -1},
      {"too long log switch keeps the earlier", {"-l" + l, "-l" + std::string(300, 'l')}, "", nullptr, l, "", -1, -1,
       20},
      {"log keys over switches", {"-l" + l, "-x" + x}, "TextLogFileName=cfg.log\nXmlLogFileName=cfg.xml\n", nullptr,
       "cfg.log", "cfg.xml", -1, -1},
      {"empty log key keeps the switch", {"-l" + l}, "TextLogFileName=\n", nullptr, l, "", -1, -1},
      {"PMI kind keys", {}, "XConvertSymbol=1\nXConvertGDT=0\n", nullptr, "", "", 1, 0},
      {"PMI kind key out of range refused", {}, "XConvertGDT=7\n", nullptr, "", "", -1, -1},
      {"PMI kind variable over key", {}, "XConvertGDT=1\n", "CONVERT_GDT", "", "", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two prefixes differ only in where the 2 stands. Each row runs once for each program,
    // with the same switches, keys and variable suffix.
    for (const char* prefix : {"ORV_STEP2_", "ORV_2STEP_"}) {
      const bool import = std::strcmp(prefix, "ORV_STEP2_") == 0;
      SCOPED_TRACE(import ? "STEP2vzt" : "vzt2STEP");
      ClearTranslatorEnvironment();
      // The value is always 0, which differs both from the key's 1 in the row using it and from
      // the default -1, so the result tells which layer won.
      if (c.envSuffix) setenv((std::string(prefix) + c.envSuffix).c_str(), "0", 1);
      std::vector<std::string> args{import ? "-i" + stepInput_ : "-i" + vztInput_,
                                    "-o" + dir_ + (import ? "/out.vzt" : "/out.stp")};
      args.insert(args.end(), c.args.begin(), c.args.end());
      // The two option records are different types that share these field names, so a generic
      // lambda compiles the same checks for both.
      auto check = [&](const auto& o) {
        EXPECT_EQ(std::string(o.TextLogFileName), c.textLog);
        EXPECT_EQ(std::string(o.XmlLogFileName), c.xmlLog);
        EXPECT_EQ(o.XConvertSymbol, c.symbol);
        EXPECT_EQ(o.XConvertGDT, c.gdt);
      };
      if (import) {
        ov_TzStepToVztOpt o;
        EXPECT_EQ(ParseImport(WithConfig(args, "STEP2VZT", c.config), o), c.code);
        check(o);
      } else {
        ov_TzVztToStepOpt o;
        EXPECT_EQ(ParseExport(WithConfig(args, "VZT2STEP", c.config), o), c.code);
        check(o);
      }
    }
  }
}

// A run that stops at its input still hands back the paths named so far.
TEST_F(ProgramsSettingsTest, StoppedRunHandsBackThePathsNamed) {
  // The output is named before the input in the calls below, because the parse stops at the
  // missing input and would not reach a later -o.
  const std::string missing = dir_ + "/none.stp", out = dir_ + "/o.vzt";
  ov_TzStepToVztOpt o;
  std::string in, written;
  EXPECT_EQ(ParseImport({"-o" + out, "-i" + missing}, o, &in, &written), 130);
  EXPECT_EQ(in, missing);
  EXPECT_EQ(written, out);
  ov_TzVztToStepOpt p;
  EXPECT_EQ(ParseExport({"-o" + dir_ + "/o.stp", "-i" + missing}, p, &in, &written), 130);
  // Although this program also tries the name with .vzt appended, a failed search hands back the
  // name as it was given.
  EXPECT_EQ(in, missing);
  EXPECT_EQ(written, dir_ + "/o.stp");
}

// POSIX passes only the low byte of an exit status to the parent. 320 is 256 + 64 and arrives as
// 64, 999 is 3 * 256 + 231 and arrives as 231. 512 has a low byte of 0, which would read as
// success, so it becomes 255; -1 has the low byte 255 anyway.
TEST(ProgramsExitStatus, CodesAboveAByteStayFailures) {
  EXPECT_EQ(progsettings::ExitStatus(0), 0);
  EXPECT_EQ(progsettings::ExitStatus(220), 220);
  EXPECT_EQ(progsettings::ExitStatus(320), 64);
  EXPECT_EQ(progsettings::ExitStatus(999), 231);
  EXPECT_EQ(progsettings::ExitStatus(512), 255);
  EXPECT_EQ(progsettings::ExitStatus(-1), 255);
}

// Every on/off setting of either program's table is read under its key from the configuration
// file and under its variable from the environment, the variable winning.
TEST_F(ProgramsSettingsTest, FlagsReadFromFileAndEnvironmentInBothPrograms) {
  // Generic over the table and the parse function, since the rows of each program point into a
  // different record type.
  auto check = [&](auto table, const char* section, const std::vector<std::string>& args, auto parse) {
    std::size_t checked = 0;
    for (const auto& row : table) {
      // Rows without a key or a variable, or with another rule in either layer, are passed over:
      // writing 0 and 1 only has a plain meaning for flags.
      if (!row.key || !row.env || row.config != progsettings::Rule::Flag ||
          row.environment != progsettings::Rule::Flag)
        continue;
      SCOPED_TRACE(row.env);
      ++checked;
      // The file says 0 in both rounds. In the first the field must be false, in the second the
      // variable says 1 and must win, so the expected value equals the loop variable.
      for (bool env : {false, true}) {
        ClearTranslatorEnvironment();
        if (env) setenv(row.env, "1", 1);
        // The row type names the record it belongs to. The loop variable is a const reference, so
        // the qualifiers have to be stripped before the nested type can be named.
        typename std::remove_cvref_t<decltype(row)>::Record o;
        EXPECT_EQ(parse(WithConfig(args, section, std::string(row.key) + "=0\n"), o), 0);
        // The row holds a pointer to the member it sets, which lets one check read whichever field
        // the row describes.
        EXPECT_EQ(o.*(row.flag), env);
      }
    }
    // If the filter above matched nothing, the loop would pass without checking a thing; this
    // lower bound catches a table or rule change that empties it.
    EXPECT_GT(checked, 20u) << section;
  };
  // The parse helpers are members with optional path arguments, so a lambda wraps them into a call
  // with two arguments.
  check(step2vzt::ImportSettings(), "STEP2VZT", {"-i" + stepInput_, "-o" + dir_ + "/out.vzt"},
        [&](std::vector<std::string> args, ov_TzStepToVztOpt& o) { return ParseImport(args, o); });
  check(vzt2step::ExportSettings(), "VZT2STEP", {"-i" + vztInput_, "-o" + dir_ + "/out.stp"},
        [&](std::vector<std::string> args, ov_TzVztToStepOpt& o) { return ParseExport(args, o); });
}

}  // namespace

namespace {

// The words in backticks of the README's lines that start with `prefix`, split at blanks and "/".
std::set<std::string> ReadmeWords(const std::string& prefix) {
  // If the README cannot be opened, the loop reads nothing and the set stays empty; the comparison
  // then reports the program's names as missing from it.
  std::ifstream in(SourceDir() + "/README.md");
  std::set<std::string> words;
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can only match at the start of the line, so this is a
    // test for the prefix.
    if (line.rfind(prefix, 0) != 0) continue;
    for (std::size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open)) {
      const std::size_t close = line.find('`', open + 1);
      // A backtick without a partner ends the work on this line.
      if (close == std::string::npos) break;
      std::string word;
      // The added blank ends the last word, which would otherwise never be stored. A span holding
      // A/B or A B gives the two words A and B, and repeated separators give no empty words.
      for (char c : line.substr(open + 1, close - open - 1) + " ") {
        if (c == ' ' || c == '/') {
          if (!word.empty()) words.insert(word);
          word.clear();
        } else {
          word += c;
        }
      }
      // The search goes on behind the closing backtick; otherwise it would be taken as the opening
      // one of the next span.
      open = close + 1;
    }
  }
  return words;
}

// What only one of the README and the program names, as "README only: ...; program only: ...".
std::string Apart(const std::set<std::string>& readme, const std::set<std::string>& program) {
  // For the README words A and B and the program words B and C the result is "README only: A;
  // program only: C". Sets are sorted, so the order of names is stable.
  std::string readmeOnly, programOnly;
  for (const std::string& w : readme)
    if (!program.count(w)) readmeOnly += " " + w;
  for (const std::string& w : program)
    if (!readme.count(w)) programOnly += " " + w;
  // Empty text stands for agreement. Callers compare with "" so that a failure prints the
  // differing names themselves.
  if (readmeOnly.empty() && programOnly.empty()) return "";
  return "README only:" + readmeOnly + "; program only:" + programOnly;
}

}  // namespace

// The README's tables of configuration keys and environment variables name exactly the settings
// each program reads: a key documented but not read, or read but not documented, fails.
TEST(ProgramsSettingsTable, ReadmeTablesAgreeWithThePrograms) {
  auto check = [](auto table, const std::string& section, const std::string& prefix) {
    SCOPED_TRACE(section);
    std::set<std::string> keys, envs, others;
    for (const auto& s : table) {
      if (s.key) keys.insert(s.key);
      // A fallback key is read from the file as well, so the README has to list it like the main
      // key.
      if (s.fallback) keys.insert(s.fallback);
      if (!s.env) continue;
      const std::string env = s.env;
      // The README lists these variables without their common prefix, so it is cut off before
      // comparing. Names with another beginning are kept whole and checked separately.
      if (env.rfind(prefix, 0) == 0) envs.insert(env.substr(prefix.size()));
      else others.insert(env);
    }
    // Stops early if the table yields no keys, since comparing an empty set would say nothing
    // about the README.
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(Apart(ReadmeWords("| " + section + " |"), keys), "") << "keys";
    std::set<std::string> documented = ReadmeWords("| `" + prefix + "<NAME>` |");
    // The row's first cell holds the name pattern in backticks too, so it is collected as a word
    // although it is no variable.
    documented.erase(prefix + "<NAME>");
    EXPECT_EQ(Apart(documented, envs), "") << "variables";
    // This prefix takes in each table row that opens with a backtick, including rows for the other
    // program. Only presence is therefore checked here, not that both sides match exactly.
    const std::set<std::string> variables = ReadmeWords("| `");
    for (const std::string& other : others) EXPECT_TRUE(variables.count(other)) << other << " is not in the README";
  };
  check(step2vzt::ImportSettings(), "STEP2VZT", "ORV_STEP2_");
  check(vzt2step::ExportSettings(), "VZT2STEP", "ORV_2STEP_");
}
