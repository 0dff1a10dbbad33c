// The built programs run as a user runs them: both directions on the shipped samples, every
// exit code from a real cause, the layers of settings as seen in the output, the timing log
// and the settings echo, and the corpus round trip read back by Open CASCADE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ProgramRunner.h"
#include "test_support/corpus.h"

namespace {

const std::string kImport = STEP2VZT_PATH;
const std::string kExport = VZT2STEP_PATH;
// Under the sanitizers Open CASCADE's reading of our outputs is left to the normal build, which
// reads the same files: there it would only check Open CASCADE's memory, eight times as slowly.
#if defined(OCCT_CHECK_PATH) && !defined(PONTREL_SANITIZED)
const std::string kOcctCheck = OCCT_CHECK_PATH;
#else
const std::string kOcctCheck;
#endif

std::string SourceDir() {
  const char* s = std::getenv("PONTREL_SOURCE_DIR");
  return s ? s : PONTREL_SOURCE_FALLBACK;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Names in a folder, sorted.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

int CountEntity(const std::string& text, const std::string& entity) {
  int n = 0;
  for (std::size_t at = text.find("=" + entity + "("); at != std::string::npos; at = text.find("=" + entity + "(", at + 1))
    ++n;
  return n;
}


class ProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchDir("e2e");
    ASSERT_FALSE(dir_.empty());
    ASSERT_FALSE(SourceDir().empty()) << "PONTREL_SOURCE_DIR is not set";
    boxStep_ = SourceDir() + "/samples/box.stp";
    boxVzt_ = SourceDir() + "/samples/box.vzt";
  }
  void TearDown() override { RemoveTree(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // The arguments with a configuration file of one section added; as they are for an empty body.
  std::vector<std::string> WithConfig(std::vector<std::string> args, const std::string& section,
                                      const std::string& body) const {
    if (body.empty()) return args;
    const std::string file = Path(section + ".ini");
    WriteFile(file, "[" + section + "]\n" + body);
    args.push_back("-c" + file);
    return args;
  }

  // Open CASCADE reads the file and transfers at least one shape; the check's own summary.
  ::testing::AssertionResult OcctReads(const std::string& file, std::string* summary = nullptr) {
    if (kOcctCheck.empty()) return ::testing::AssertionSuccess() << "Open CASCADE's reading not run here";
    // Open CASCADE keeps some allocations until exit; only the translator's leaks count.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = std::string(asan ? asan : "") + ":detect_leaks=0";
    ProgramResult r = RunProgram(kOcctCheck, {file}, {{"ASAN_OPTIONS", options}});
    if (summary) *summary = r.output;
    if (r.exitCode != 0) return ::testing::AssertionFailure() << "Open CASCADE: " << r.output;
    return ::testing::AssertionSuccess();
  }

  std::string dir_, boxStep_, boxVzt_;
};

TEST_F(ProgramsTest, ImportsTheShippedStepSample) {
  ProgramResult r = RunProgram(kImport, {"-i" + boxStep_, "-o" + Path("box.vzt")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(FileExists(Path("box.vzt")));
  EXPECT_TRUE(Contains(r.output, "Translated 100% of STEP file")) << r.output;
  // the shipped sample runs clean
  EXPECT_FALSE(Contains(r.output, "WARNING")) << r.output;
  EXPECT_FALSE(Contains(r.output, "ERROR")) << r.output;
}

// A part's product and its shape read the one context: a tolerance past the allowed range is
// reset, and said, once.
TEST_F(ProgramsTest, ImportSaysATolerancesResetOnce) {
  std::string text = ReadFile(boxStep_);
  const std::string given = "LENGTH_MEASURE(1.E-03)";
  const std::size_t at = text.find(given);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, given.size(), "LENGTH_MEASURE(1.E-07)");
  const std::string input = Path("tight.stp");
  std::ofstream(input, std::ios::binary) << text;
  ProgramResult r = RunProgram(kImport, {"-i" + input, "-o" + Path("tight.vzt")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::size_t resets = 0;
  for (std::size_t found = r.output.find("Original STEP file tolerance"); found != std::string::npos;
       found = r.output.find("Original STEP file tolerance", found + 1))
    ++resets;
  EXPECT_EQ(resets, 1u) << r.output;
}

// Asked for, the CAx-IF statistics line lands in the log after the translation; the model and
// system columns come from the file's name.
TEST_F(ProgramsTest, ImportAppendsCAxIFStatisticsToTheLog) {
  const std::string input = Path("nist01-e7-box.stp");
  std::filesystem::copy_file(boxStep_, input);
  const std::map<std::string, std::string> on{{"ORV_STEP2_EXPORT_CAX_IF_STATISTICS", "1"}};
  ProgramResult r = RunProgram(kImport, {"-i" + input, "-o" + Path("box.vzt"), "-l" + Path("run.log")}, on);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string log = ReadFile(Path("run.log"));
  EXPECT_TRUE(Contains(log, "INFO   : Export GUX Statistics for CAx-IF SP.\nmodel,system_n,system_t,scope,")) << log;
  EXPECT_TRUE(Contains(log, "\nnist01,e7,stp,Representation + Tessellated Presentation,0,0,0,0,0,0,")) << log;

  ProgramResult quiet = RunProgram(kImport, {"-i" + input, "-o" + Path("box2.vzt")});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.output;
  EXPECT_FALSE(Contains(quiet.output, "CAx-IF")) << quiet.output;
}

// A tessellated part is converted, not passed over with a warning.
TEST_F(ProgramsTest, ImportsTessellatedGeometry) {
  const std::string source = SourceDir() + "/STEP/Pontrel/import/tests/data/tessellated.stp";
  ProgramResult r = RunProgram(kImport, {"-i" + source, "-o" + Path("tess.vzt")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(FileExists(Path("tess.vzt")));
  EXPECT_FALSE(Contains(r.output, "not converted")) << r.output;
}

// One face of the sample, picked by its entity number, is what the neutral file gets.
TEST_F(ProgramsTest, ImportsASelectedFace) {
  ProgramResult r = RunProgram(kImport, {"-i" + boxStep_, "-o" + Path("face.vzt"), "-e57"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(FileExists(Path("face.vzt")));
  EXPECT_FALSE(Contains(r.output, "not converted")) << r.output;
}

TEST_F(ProgramsTest, ExportsTheShippedNeutralSampleAndOpenCascadeReadsIt) {
  ProgramResult r = RunProgram(kExport, {"-i" + boxVzt_, "-o" + Path("box.stp"), "-f242"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string text = ReadFile(Path("box.stp"));
  EXPECT_TRUE(Contains(text, "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF"));
  std::string summary;
  ASSERT_TRUE(OcctReads(Path("box.stp"), &summary));
  if (!kOcctCheck.empty()) {
    EXPECT_TRUE(Contains(summary, "solids=1 faces=6")) << summary;
  }
}

TEST_F(ProgramsTest, RoundTripKeepsTheSolid) {
  ASSERT_EQ(RunProgram(kImport, {"-i" + boxStep_, "-o" + Path("a.vzt")}).exitCode, 0);
  ProgramResult r = RunProgram(kExport, {"-i" + Path("a"), "-o" + Path("b.stp")});  // ".vzt" found by the program
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_EQ(RunProgram(kImport, {"-i" + Path("b.stp"), "-o" + Path("c.vzt")}).exitCode, 0);
  std::string summary;
  ASSERT_TRUE(OcctReads(Path("b.stp"), &summary));
  if (!kOcctCheck.empty()) {
    EXPECT_TRUE(Contains(summary, "solids=1 faces=6")) << summary;
  }
}

// Enough parts that bodies are given back in batches, several encoded side by side, in both
// directions; the second export must carry every solid of the first.
TEST_F(ProgramsTest, LargeAssemblyBothWays) {
  constexpr int kParts = 300;
  ASSERT_EQ(RunProgram(LARGE_MODEL_PATH, {std::to_string(kParts), Path("grid.vzt")}).exitCode, 0);
  ProgramResult r = RunProgram(kExport, {"-i" + Path("grid.vzt"), "-o" + Path("grid.stp"), "-f214"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = RunProgram(kImport, {"-i" + Path("grid.stp"), "-o" + Path("back.vzt")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = RunProgram(kExport, {"-i" + Path("back.vzt"), "-o" + Path("back.stp"), "-f214"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto count = [](const std::string& file, const std::string& entity) {
    std::ifstream in(file);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += Contains(line, "=" + entity + "(");
    return n;
  };
  for (const std::string& file : {Path("grid.stp"), Path("back.stp")}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(count(file, "MANIFOLD_SOLID_BREP"), kParts);
    EXPECT_EQ(count(file, "ADVANCED_FACE"), 6 * kParts);
  }
  std::string summary;
  ASSERT_TRUE(OcctReads(Path("back.stp"), &summary));
  if (!kOcctCheck.empty()) {
    EXPECT_TRUE(Contains(summary, "solids=" + std::to_string(kParts) + " ")) << summary;
  }
}

struct ExitCase {
  const char* name;
  bool import;  // STEP2vzt, else vzt2STEP
  std::vector<std::string> args;  // "@in" = the sample, "@dir" = the scratch folder
  std::map<std::string, std::string> env;
  int exitCode;
  const char* message;
};

TEST_F(ProgramsTest, ExitCodesFromRealCauses) {
  const std::string longName(300, 'n');
  WriteFile(Path("garbage.stp"), "ISO-10303-21;\nHEADER;\nthis is not a STEP file\n");
  WriteFile(Path("garbage.vzt"), "not a neutral file at all");
  std::filesystem::create_directories(Path("folder"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const std::vector<ExitCase> cases = {
      {"import without arguments", true, {}, {}, 110, "Input file name is not specified"},
      {"import without output", true, {"-i@in"}, {}, 210, "Output file name is not specified"},
      {"import input missing", true, {"-i@dir/none.stp", "-o@dir/o.vzt"}, {}, 130, "Input file is not found"},
      {"import input too long", true, {"-i" + longName, "-o@dir/o.vzt"}, {}, 120, "Input file name is too long"},
      {"import output too long", true, {"-i@in", "-o" + longName}, {}, 220, "Output file name is too long"},
      {"import output folder missing", true, {"-i@in", "-o@dir/no/such/o.vzt"}, {}, 99, ""},
      {"import input is a folder", true, {"-i@dir/folder", "-o@dir/o.vzt"}, {}, 130, "Input file is a folder"},
      {"import input is a FIFO", true, {"-i@dir/fifo", "-o@dir/o.vzt"}, {}, 130, "Input file is not a regular file"},
      {"import output names a folder", true, {"-i@in", "-o@dir/"}, {}, 220, "Output file name names a folder"},
      {"import failing read", true, {"-i@dir/garbage.stp", "-o@dir/o.vzt"}, {}, 30, ""},
      {"import selecting nothing", true, {"-i@in", "-o@dir/o.vzt", "-e999999"}, {}, 30,
       "None of the selected entities could be converted"},
      {"import schema path too long", true, {"-i@in", "-o@dir/o.vzt", "-s" + longName}, {}, 320 % 256,
       "Schema file path name is too long"},
      {"import unknown switch runs on", true, {"-i@in", "-o@dir/o.vzt", "-Q"}, {}, 0,
       "Ignored an invalid command-line argument -Q"},
      {"import missing configuration runs on", true, {"-i@in", "-o@dir/o.vzt", "-c@dir/none.ini"}, {}, 0,
       "Config file is not found. The argument is ignored."},
      {"export without arguments", false, {}, {}, 110, "Input file name is not specified"},
      {"export without output", false, {"-i@in"}, {}, 210, "Output file name is not specified"},
      {"export input missing", false, {"-i@dir/none", "-o@dir/o.stp"}, {}, 130, "Input file is not found"},
      {"export input too long", false, {"-i" + longName, "-o@dir/o.stp"}, {}, 120, "Input file name is too long"},
      {"export output too long", false, {"-i@in", "-o" + longName}, {}, 220, "Output file name is too long"},
      {"export output folder missing", false, {"-i@in", "-o@dir/no/such/o.stp"}, {}, 99, ""},
      {"export input is a folder", false, {"-i@dir/folder", "-o@dir/o.stp"}, {}, 130, "Input file is a folder"},
      {"export input is a FIFO", false, {"-i@dir/fifo", "-o@dir/o.stp"}, {}, 130, "Input file is not a regular file"},
      {"export output names a folder", false, {"-i@in", "-o@dir/folder/.."}, {}, 220, "Output file name names a folder"},
      {"export failing read", false, {"-i@dir/garbage.vzt", "-o@dir/o.stp"}, {}, 30,
       "Error : Failed to get Product ID from VZT"},
      {"export failing write", false, {"-i@in", "-o@dir/o.stp"}, {{"ORV_2STEP_FILE_FORMAT", "bogus"}}, 40,
       "Unknown FileFormat type."},
      {"export schema path too long", false, {"-i@in", "-o@dir/o.stp", "-s" + longName}, {}, 320 % 256,
       "Schema file path name is too long"},
      {"export unknown switch runs on", false, {"-i@in", "-o@dir/o.stp", "-Z"}, {}, 0,
       "Ignored an invalid command-line argument -Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (std::string a : c.args) {
      if (auto p = a.find("@in"); p != std::string::npos) a.replace(p, 3, c.import ? boxStep_ : boxVzt_);
      if (auto p = a.find("@dir"); p != std::string::npos) a.replace(p, 4, dir_);
      args.push_back(a);
    }
    ProgramResult r = RunProgram(c.import ? kImport : kExport, args, c.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_TRUE(Contains(r.output, c.message)) << r.output;
    if (c.exitCode != 0) {
      EXPECT_FALSE(FileExists(Path("o.vzt")));
      EXPECT_FALSE(FileExists(Path("o.stp")));
      EXPECT_FALSE(FileExists(Path(".stp")));
      EXPECT_FALSE(FileExists(Path(".vzt")));
      EXPECT_TRUE(Listing(Path("folder")).empty());
    }
    std::filesystem::remove(Path("o.vzt"));
    std::filesystem::remove(Path("o.stp"));
  }
}

TEST_F(ProgramsTest, SchemaPathTooLongIsRecordedInTheXmlLog) {
  const std::string longName(300, 's');
  for (bool import : {true, false}) {
    SCOPED_TRACE(import ? "STEP2vzt" : "vzt2STEP");
    std::string log = Path(import ? "import.xml" : "export.xml");
    ProgramResult r = RunProgram(import ? kImport : kExport,
                                 {"-i" + (import ? boxStep_ : boxVzt_), "-o" + Path(import ? "o.vzt" : "o.stp"),
                                  "-x" + log, "-s" + longName});
    EXPECT_EQ(r.exitCode, 320 % 256) << r.output;
    std::string xml = ReadFile(log);
    EXPECT_TRUE(Contains(xml, "category=\"2\"")) << xml;
    EXPECT_TRUE(Contains(xml, "Schema file path name is too long")) << xml;
  }
}

// An installation without the geometry kernel module: a run that never needs it succeeds, and
// one that needs it (a tessellation, validation properties) still writes what it can but says the
// result is incomplete and fails, instead of reporting a thinner file as success.
TEST_F(ProgramsTest, WithoutTheKernelModuleARunThatNeedsItFails) {
  namespace fs = std::filesystem;
  const fs::path built = fs::path(kExport).parent_path().parent_path();
  const fs::path install = Path("install");
  fs::create_directories(install / "bin");
  fs::create_directories(install / "lib");
  fs::copy_file(kExport, install / "bin" / "vzt2STEP");
  for (const auto& e : fs::directory_iterator(built / "lib"))
    if (e.path().extension() == ".so" && e.path().filename() != "libocctkernel.so")
      fs::copy_file(e.path(), install / "lib" / e.path().filename());
  const std::string program = (install / "bin" / "vzt2STEP").string();

  ProgramResult plain = RunProgram(program, {"-i" + boxVzt_, "-o" + Path("plain.stp"), "-f242"});
  EXPECT_EQ(plain.exitCode, 0) << plain.output;
  EXPECT_FALSE(Contains(plain.output, "cannot be loaded")) << plain.output;

  ProgramResult meshed = RunProgram(program, {"-i" + boxVzt_, "-o" + Path("meshed.stp"), "-f242"},
                                    {{"ORV_2STEP_TESSELLATE_GEOMETRY", "1"}});
  EXPECT_EQ(meshed.exitCode, 40) << meshed.output;
  EXPECT_TRUE(Contains(meshed.output, "libocctkernel.so cannot be loaded")) << meshed.output;
  EXPECT_TRUE(Contains(meshed.output, "The STEP file is incomplete")) << meshed.output;
}

TEST_F(ProgramsTest, FailedRunLeavesThePreviousOutputAlone) {
  WriteFile(Path("garbage.stp"), "ISO-10303-21;\nHEADER;\nbroken\n");
  WriteFile(Path("keep.vzt"), "previous");
  EXPECT_EQ(RunProgram(kImport, {"-i" + Path("garbage.stp"), "-o" + Path("keep.vzt")}).exitCode, 30);
  EXPECT_EQ(ReadFile(Path("keep.vzt")), "previous");

  WriteFile(Path("keep.stp"), "previous");
  EXPECT_EQ(RunProgram(kExport, {"-i" + boxVzt_, "-o" + Path("keep.stp")}, {{"ORV_2STEP_FILE_FORMAT", "bogus"}})
                .exitCode,
            40);
  EXPECT_EQ(ReadFile(Path("keep.stp")), "previous");

  // Nothing half-written is left beside it either.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"garbage.stp", "keep.stp", "keep.vzt"}));
}

// ---- output files ----------------------------------------------------------------------------

// Two exports of one model to one name at the same time: each writes its own temporary and
// renames it, so the file left is one whole export, never a mix.
TEST_F(ProgramsTest, ConcurrentExportsToOneNameLeaveOneWholeFile) {
  constexpr int kParts = 200;
  ASSERT_EQ(RunProgram(LARGE_MODEL_PATH, {std::to_string(kParts), Path("grid.vzt")}).exitCode, 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ProgramResult results[2];
    std::thread other([&] {
      results[1] = RunProgram(kExport, {"-i" + Path("grid.vzt"), "-o" + Path("same.stp"), "-f214"});
    });
    results[0] = RunProgram(kExport, {"-i" + Path("grid.vzt"), "-o" + Path("same.stp"), "-f214"});
    other.join();
    for (const ProgramResult& r : results) EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string text = ReadFile(Path("same.stp"));
    EXPECT_EQ(text.rfind("ISO-10303-21;", 0), 0u);
    const std::string end = "\nEND-ISO-10303-21;\n";
    EXPECT_TRUE(text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
        << text.substr(text.size() > 200 ? text.size() - 200 : 0);
    EXPECT_EQ(CountEntity(text, "MANIFOLD_SOLID_BREP"), kParts);
    EXPECT_EQ(CountEntity(text, "ADVANCED_FACE"), 6 * kParts);
    ProgramResult back = RunProgram(kImport, {"-i" + Path("same.stp"), "-o" + Path("back.vzt")});
    EXPECT_EQ(back.exitCode, 0) << back.output;
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"back.vzt", "grid.vzt", "same.stp"}));
  }
}

// Links planted where a run writes: the output, the logs, and the status log's names in the
// temporary folder (the old fixed one and the per-user one). The link is replaced or left; what
// it points at never changes.
TEST_F(ProgramsTest, PlantedLinksAreNotWrittenThrough) {
  WriteFile(Path("victim"), "precious");
  const std::string uid = std::to_string(getuid());
  for (bool import : {true, false}) {
    SCOPED_TRACE(import ? "STEP2vzt" : "vzt2STEP");
    const std::string program = import ? "STEP2VZT" : "VZT2STEP";
    const std::string out = Path(import ? "out.vzt" : "out.stp");
    const std::vector<std::string> links = {out, Path("report.log"), Path("log.xml"),
                                            Path(program + "_status.log"),
                                            Path(program + "_status_" + uid + ".log")};
    for (const std::string& link : links) std::filesystem::create_symlink(Path("victim"), link);
    std::filesystem::create_symlink(Path("victim"), Path("time.log"));  // appended to, never through a link
    ProgramResult r = RunProgram(import ? kImport : kExport,
                                 {"-i" + (import ? boxStep_ : boxVzt_), "-o" + out, "-l" + Path("report.log"),
                                  "-x" + Path("log.xml")},
                                 {{"TMPDIR", dir_}, {"ORV_TIME_LOG", Path("time.log")}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(ReadFile(Path("victim")), "precious");
    for (const std::string& link : {out, Path("report.log"), Path("log.xml"), Path(program + "_status_" + uid + ".log")})
      EXPECT_FALSE(std::filesystem::is_symlink(link)) << link;
    EXPECT_TRUE(std::filesystem::is_symlink(Path(program + "_status.log")));  // no longer used
    EXPECT_TRUE(Contains(ReadFile(Path(program + "_status_" + uid + ".log")), "status log started"));
    EXPECT_TRUE(Contains(ReadFile(Path("log.xml")), "<TranslationLog"));
    for (const std::string& link : links) std::filesystem::remove(link);
    std::filesystem::remove(Path("time.log"));
    for (const std::string& name : Listing(dir_)) EXPECT_NE(name[0], '.') << name;  // no temporary left
  }
}

// A program never looks for a library in the folder it is run from, where a library planted
// beside the files a user translates would run as the program. Asked to say where it looks, the
// loader tries only absolute paths: for the programs' own libraries, the system's, and those of
// the geometry kernel's module (a tessellation loads it).
TEST_F(ProgramsTest, LibrariesAreNotLookedForInTheFolderRunFrom) {
  struct Run {
    const std::string& program;
    std::vector<std::string> args;
  };
  for (const Run& run : {Run{kImport, {"-i" + boxStep_, "-o" + Path("out.vzt")}},
                         Run{kExport, {"-i" + boxVzt_, "-o" + Path("out.stp"), "-f242"}}}) {
    SCOPED_TRACE(run.program);
    const ProgramResult r =
        RunProgram(run.program, run.args, {{"LD_DEBUG", "libs"}, {"ORV_2STEP_TESSELLATE_GEOMETRY", "1"}}, dir_);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    static const std::regex tried(R"(trying file=(\S+))");
    int tries = 0;
    for (std::sregex_iterator it(r.output.begin(), r.output.end(), tried), end; it != end; ++it) {
      ++tries;
      EXPECT_EQ((*it)[1].str().front(), '/') << "looked for in the folder run from: " << (*it)[1];
    }
    EXPECT_GT(tries, 0) << "the loader said nothing of where it looked";
  }
}

// An output or log that is the input file itself (by any name) ends the run before anything is
// written; the input stays byte for byte.
TEST_F(ProgramsTest, OutputOrLogNamingTheInputIsRefused) {
  struct Case {
    const char* name;
    bool import;
    std::vector<std::string> args;  // "@in" = the input, "@link" = a hard link to it, "@dir" = the folder
    std::map<std::string, std::string> env;
  };
  const std::vector<Case> cases = {
      {"import output", true, {"-o@in"}, {}},
      {"import output by another name", true, {"-o@link"}, {}},
      {"import text log", true, {"-o@dir/o.vzt", "-l@in"}, {}},
      {"import XML log", true, {"-o@dir/o.vzt", "-x@in"}, {}},
      {"import status log", true, {"-o@dir/o.vzt"}, {{"GUX_STATUS_LOG", "@in"}}},
      {"export output by another name", false, {"-o@link"}, {}},
      {"export text log", false, {"-o@dir/o.stp", "-l@in"}, {}},
      {"export XML log", false, {"-o@dir/o.stp", "-x@in"}, {}},
      {"export status log", false, {"-o@dir/o.stp"}, {{"GUX_STATUS_LOG", "@in"}}},
      {"export timing log", false, {"-o@dir/o.stp"}, {{"ORV_TIME_LOG", "@in"}}},
  };
  const std::string stepBytes = ReadFile(boxStep_), vztBytes = ReadFile(boxVzt_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = Path(c.import ? "in.stp" : "in.vzt");
    const std::string link = Path(c.import ? "link.stp" : "link.stp");
    WriteFile(input, c.import ? stepBytes : vztBytes);
    std::filesystem::create_hard_link(input, link);
    auto expand = [&](std::string a) {
      for (auto [key, value] : {std::pair<std::string, std::string>{"@in", input}, {"@link", link}, {"@dir", dir_}})
        if (auto p = a.find(key); p != std::string::npos) a.replace(p, key.size(), value);
      return a;
    };
    std::vector<std::string> args{"-i" + input};
    for (const std::string& a : c.args) args.push_back(expand(a));
    std::map<std::string, std::string> env{{"TMPDIR", Path("tmp")}};
    std::filesystem::create_directories(Path("tmp"));
    for (const auto& [k, v] : c.env) env[k] = expand(v);
    ProgramResult r = RunProgram(c.import ? kImport : kExport, args, env);
    EXPECT_EQ(r.exitCode, 99) << r.output;
    EXPECT_TRUE(Contains(r.output, "is the input file. Nothing is written.")) << r.output;
    EXPECT_TRUE(ReadFile(input) == (c.import ? stepBytes : vztBytes));
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{std::filesystem::path(input).filename().string(),
                                                       "link.stp", "tmp"}));
    EXPECT_TRUE(Listing(Path("tmp")).empty());  // not even a status log
    std::filesystem::remove_all(Path("tmp"));
    std::filesystem::remove(input);
    std::filesystem::remove(link);
  }
}

// The import's scratch copy of its input (2-byte characters, a renamed file, a second try) goes
// to an unforeseeable name in the temporary folder, never the current one, and is removed after
// the run; a debugging run keeps it there as stp2vzt.stp.
TEST_F(ProgramsTest, ImportScratchCopyLeavesNothingBehind) {
  std::filesystem::create_directories(Path("work"));
  std::filesystem::create_directories(Path("tmp"));
  const std::map<std::string, std::string> env = {{"TMPDIR", Path("tmp")}};
  ProgramResult r = RunProgram(kImport, {"-i" + boxStep_, "-o" + Path("a.vzt"), "-J1"}, env, Path("work"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Listing(Path("work")).empty());
  std::vector<std::string> left = Listing(Path("tmp"));
  left.erase(std::remove_if(left.begin(), left.end(), [](const std::string& n) { return n.find("_status_") != n.npos; }),
             left.end());
  EXPECT_TRUE(left.empty());
  r = RunProgram(kImport, {"-i" + boxStep_, "-o" + Path("b.vzt"), "-J1", "-d3"}, env, Path("work"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Listing(Path("work")).empty());
  EXPECT_TRUE(Contains(ReadFile(Path("tmp/stp2vzt.stp")), "END-ISO-10303-21;"));
}

// A run ended by SIGTERM while it writes takes its temporaries with it: the status log's in the
// temporary folder (there from the start) and the output's; an earlier output stays as it was.
TEST_F(ProgramsTest, TerminatedRunLeavesNoTemporary) {
  constexpr int kParts = 300;
  ASSERT_EQ(RunProgram(LARGE_MODEL_PATH, {std::to_string(kParts), Path("grid.vzt")}).exitCode, 0);
  std::filesystem::create_directories(Path("tmp"));
  WriteFile(Path("out.stp"), "previous");
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "ORV_", 4) != 0) envStore.emplace_back(*e);
  envStore.push_back("TMPDIR=" + Path("tmp"));
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{kExport, "-i" + Path("grid.vzt"), "-o" + Path("out.stp"), "-f214"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, kExport.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  // The output's temporary appears when the conversion starts writing.
  bool seen = false;
  for (int i = 0; i < 100000 && !seen; ++i) {
    for (const std::string& name : Listing(dir_)) seen = seen || name[0] == '.';
    if (!seen) usleep(50);
  }
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (!seen || !WIFSIGNALED(status)) GTEST_SKIP() << "the run ended before it could be stopped";
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(Listing(Path("tmp")).empty());
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"grid.vzt", "out.stp", "tmp"}));
  EXPECT_EQ(ReadFile(Path("out.stp")), "previous");
}

// External references: the part files and the assembly land together. A run that fails after
// writing them all leaves the earlier set as it was; a successful run names what it replaced.
TEST_F(ProgramsTest, ExternalReferenceSetLandsWholeOrNotAtAll) {
  constexpr int kParts = 3;
  ASSERT_EQ(RunProgram(LARGE_MODEL_PATH, {std::to_string(kParts), Path("grid.vzt")}).exitCode, 0);
  std::filesystem::create_directories(Path("set"));
  const std::vector<std::string> args{"-i" + Path("grid.vzt"), "-o" + Path("set/asm.stp"), "-E1"};
  ProgramResult first = RunProgram(kExport, args);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  const std::vector<std::string> names = Listing(Path("set"));
  ASSERT_EQ(names.size(), kParts + 1u) << first.output;
  std::map<std::string, std::string> before;
  for (const std::string& n : names) before[n] = ReadFile(Path("set/" + n));
  for (const auto& [n, text] : before) EXPECT_TRUE(Contains(text, "END-ISO-10303-21;")) << n;

  // The assembly file is written, then the run fails: nothing of the new set lands.
  ProgramResult failed = RunProgram(kExport, args, {{"ORV_TEST_XML_ERROR1", "File"}});
  EXPECT_EQ(failed.exitCode, 40) << failed.output;
  EXPECT_EQ(Listing(Path("set")), names);
  for (const auto& [n, text] : before) EXPECT_TRUE(ReadFile(Path("set/" + n)) == text) << n;

  ProgramResult again = RunProgram(kExport, args);
  ASSERT_EQ(again.exitCode, 0) << again.output;
  EXPECT_EQ(Listing(Path("set")), names);
  for (const std::string& n : names)
    EXPECT_TRUE(Contains(again.output, "Replaced the existing file " + Path("set/" + n) + ".")) << again.output;
  EXPECT_FALSE(Contains(first.output, "Replaced the existing file")) << first.output;
}

// The export protocol shows in the written schema name; the import debug level in the echo.
TEST_F(ProgramsTest, ConfigurationOverridesCommandLineAndEnvironmentOverridesBoth) {
  struct Case {
    const char* name;
    std::string config;
    std::map<std::string, std::string> env;
    const char* schema;
  };
  const std::vector<Case> exportCases = {
      {"command line", "", {}, "CONFIG_CONTROL_DESIGN"},
      {"file over command line", "Protocol=214\n", {}, "AUTOMOTIVE_DESIGN"},
      {"environment over file", "Protocol=214\n", {{"ORV_2STEP_PROTOCOL", "242ed2"}},
       "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF"},
      {"environment over command line", "", {{"ORV_2STEP_PROTOCOL", "214"}}, "AUTOMOTIVE_DESIGN"},
  };
  for (const auto& c : exportCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = WithConfig({"-i" + boxVzt_, "-o" + Path("p.stp"), "-f203"}, "VZT2STEP", c.config);
    ProgramResult r = RunProgram(kExport, args, c.env);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string text = ReadFile(Path("p.stp"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("FILE_SCHEMA\\(\\('([A-Z0-9_]+)")));
    EXPECT_EQ(m[1].str(), c.schema);
  }

  struct ImportCase {
    const char* name;
    std::string config;
    std::map<std::string, std::string> env;
    bool echo;
  };
  const std::vector<ImportCase> importCases = {
      {"command line", "", {}, true},
      {"file over command line", "DebugLevel=0\n", {}, false},
      {"environment over file", "DebugLevel=0\n", {{"ORV_STEP_DEBUG_LEVEL", "1"}}, true},
      {"second debug variable wins", "", {{"ORV_STEP_DEBUG_LEVEL", "0"}, {"OVDBG", "1"}}, false},
  };
  for (const auto& c : importCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = WithConfig({"-i" + boxStep_, "-o" + Path("p.vzt"), "-d1"}, "STEP2VZT", c.config);
    ProgramResult r = RunProgram(kImport, args, c.env);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Contains(r.output, "Input File\t: " + boxStep_), c.echo) << r.output;
  }
}

TEST_F(ProgramsTest, SettingsEchoOfTheImport) {
  ProgramResult r = RunProgram(kImport, {"-i" + boxStep_, "-o" + Path("e.vzt"), "-d1", "-h", "-l" + Path("t.log")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  for (const std::string& line : {"Input File\t: " + boxStep_, "Output File\t: " + Path("e.vzt"),
                                 "Log File\t: " + Path("t.log"), std::string("XML Log File\t: "),
                                 std::string("Product Id\t: 198001"), std::string("Install. Id\t: 1"),
                                 std::string("Heal level\t: 2"), std::string("Maximum tol.\t: 0.01")})
    EXPECT_TRUE(Contains(r.output, line)) << line << "\n" << r.output;
  ProgramResult quiet = RunProgram(kImport, {"-i" + boxStep_, "-o" + Path("e.vzt")});
  EXPECT_FALSE(Contains(quiet.output, "Input File\t:"));
}

struct TimingBlock {
  std::map<std::string, double> rows;
};

std::vector<TimingBlock> ParseTimingLog(const std::string& text) {
  std::vector<TimingBlock> blocks;
  std::istringstream in(text);
  std::string line;
  std::regex row(R"(^\[STEP Exporter\] (.{30}): +(-?[0-9]+\.[0-9]{3}) sec$)");
  TimingBlock current;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, row)) {
      std::string name = m[1].str();
      name.erase(name.find_last_not_of(' ') + 1);
      current.rows[name] = std::stod(m[2].str());
      if (name == "Total") {
        blocks.push_back(current);
        current = {};
      }
    } else {
      EXPECT_EQ(line, "[STEP Exporter] " + std::string(50, '='));
    }
  }
  return blocks;
}

TEST_F(ProgramsTest, TimingLogBlocksAccumulate) {
  std::map<std::string, std::string> env{{"ORV_TIME_LOG", Path("time.log")}};
  ASSERT_EQ(RunProgram(kExport, {"-i" + boxVzt_, "-o" + Path("t1.stp")}, env).exitCode, 0);
  ASSERT_EQ(RunProgram(kExport, {"-i" + boxVzt_, "-o" + Path("t2.stp")}, env).exitCode, 0);
  std::string text = ReadFile(Path("time.log"));
  auto blocks = ParseTimingLog(text);
  ASSERT_EQ(blocks.size(), 2u) << text;
  for (const auto& b : blocks) {
    ASSERT_EQ(b.rows.size(), 6u) << text;
    double sum = b.rows.at("Initialize") + b.rows.at("Import VZT file") + b.rows.at("Convert model") +
                 b.rows.at("Export STEP file") + b.rows.at("Misc.");
    EXPECT_NEAR(sum, b.rows.at("Total"), 0.0051);
    EXPECT_GT(b.rows.at("Total"), 0.0);
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14);
}

TEST_F(ProgramsTest, TimingLogOfAFailedReadAndOfAnUnusableName) {
  WriteFile(Path("garbage.vzt"), "not a neutral file");
  std::map<std::string, std::string> env{{"ORV_TIME_LOG", Path("time.log")}};
  ASSERT_EQ(RunProgram(kExport, {"-i" + Path("garbage.vzt"), "-o" + Path("g.stp")}, env).exitCode, 30);
  auto blocks = ParseTimingLog(ReadFile(Path("time.log")));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].rows.at("Convert model"), 0.0);
  EXPECT_EQ(blocks[0].rows.at("Export STEP file"), 0.0);

  // A folder that does not exist: no timing log, the run itself unchanged.
  ProgramResult r = RunProgram(kExport, {"-i" + boxVzt_, "-o" + Path("n.stp")},
                               {{"ORV_TIME_LOG", Path("missing/time.log")}});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(FileExists(Path("missing")));

  // A name longer than the record holds is refused rather than cut to another file's name.
  std::string longName = Path(std::string(270, 't'));
  r = RunProgram(kExport, {"-i" + boxVzt_, "-o" + Path("l.stp")}, {{"ORV_TIME_LOG", longName}});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Contains(r.output, "Timing log file name is too long.")) << r.output;
}

TEST_F(ProgramsTest, OutputExtensionChosenByTheProgram) {
  ProgramResult r = RunProgram(kExport, {"-i" + boxVzt_, "-o" + Path("part")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(FileExists(Path("part.stp")));

  r = RunProgram(kExport, {"-i" + boxVzt_, "-o" + Path("part.igs")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Contains(r.output, "Unknown extension .igs is specified. .stp is used instead")) << r.output;
  EXPECT_TRUE(FileExists(Path("part.igs.stp")));

  r = RunProgram(kExport, {"-i" + boxVzt_, "-o" + Path("part.p28")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(ReadFile(Path("part.p28")).empty());

  r = RunProgram(kExport, {"-i" + boxVzt_, "-o" + Path("part.xml")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Contains(ReadFile(Path("part.xml")), "<?xml"));
}

// ---- console output ------------------------------------------------------------------------

// A progress line exactly as the programs write it into a file or a pipe.
bool IsProgressText(const std::string& text) {
  static const std::regex progress(
      R"(STATUS : (Translated ( {2}\d| \d{2}|100)% of (STEP|VZT) file|Read ( {2}\d| \d{2}|100)% of STEP file)"
      R"(|Wrote ( {2}\d| \d{2}|100)% of STEP file))");
  return std::regex_match(text, progress);
}

// Output with standard output and standard error in one file, as a log or a pipe gets it:
// every message prefix starts a line and the last line is ended. `progress` gets every
// progress text seen, each a line of its own.
::testing::AssertionResult ReadsLineByLine(const std::string& output, std::vector<std::string>& progress) {
  if (output.empty() || output.back() != '\n') return ::testing::AssertionFailure() << "last line not ended";
  std::istringstream in(output);
  std::size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    for (const char* prefix : {"STATUS :", "WARNING:", "ERROR  :"}) {
      std::size_t at = line.find(prefix);
      if (at != std::string::npos && at != 0)
        return ::testing::AssertionFailure() << "\"" << prefix << "\" inside line " << number << ": " << line;
    }
    if (IsProgressText(line)) progress.push_back(line);
  }
  return ::testing::AssertionSuccess();
}

// Run with its output in a file or a pipe, a program writes plain lines: no carriage return,
// every message on a line of its own, the progress as a few lines per phase with its end.
TEST_F(ProgramsTest, MessagesNeverRunIntoTheProgressLine) {
  WriteFile(Path("garbage.stp"), "ISO-10303-21;\nHEADER;\nthis is not a STEP file\n");
  WriteFile(Path("truncated.stp"), ReadFile(boxStep_).substr(0, 3000));
  struct Case {
    const char* name;
    bool import;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int exitCode;
    std::vector<std::string> progress;  // texts that must be among those shown
  };
  const std::vector<Case> cases = {
      // Debug level 5: settings echo, the data layer's lines on standard error, the body summary.
      {"import", true, {"-i" + boxStep_, "-o" + Path("a.vzt"), "-d5"}, {}, 0,
       {"STATUS : Read 100% of STEP file", "STATUS : Translated 100% of STEP file"}},
      {"import, default level", true, {"-i" + boxStep_, "-o" + Path("b.vzt")}, {}, 0,
       {"STATUS : Translated 100% of STEP file"}},
      {"import of a truncated file", true, {"-i" + Path("truncated.stp"), "-o" + Path("c.vzt"), "-d5"}, {}, 30, {}},
      {"import of a broken file", true, {"-i" + Path("garbage.stp"), "-o" + Path("d.vzt")}, {}, 30, {}},
      // Planes written as B-spline surfaces are announced while the conversion runs.
      {"export", false, {"-i" + boxVzt_, "-o" + Path("a.stp"), "-d3", "-S2"}, {}, 0,
       {"STATUS : Translated   0% of VZT file", "STATUS : Translated 100% of VZT file"}},
      {"export failing its write", false, {"-i" + boxVzt_, "-o" + Path("b.stp")}, {{"ORV_2STEP_FILE_FORMAT", "bogus"}},
       40, {"STATUS : Translated 100% of VZT file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramResult r = RunProgram(c.import ? kImport : kExport, c.args, c.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_EQ(r.output.find('\r'), std::string::npos) << r.output;
    std::vector<std::string> progress;
    EXPECT_TRUE(ReadsLineByLine(r.output, progress)) << r.output;
    for (const std::string& text : c.progress)
      EXPECT_TRUE(std::find(progress.begin(), progress.end(), text) != progress.end()) << text << "\n" << r.output;
    // A few lines per phase, not one per percent.
    EXPECT_LE(progress.size(), 16u) << r.output;
  }
}

// ---- corpus ----------------------------------------------------------------------------------

using test_support::CorpusDir;

// B-rep files of the corpus manifest (solids or surface models).
std::vector<std::string> CorpusBrepFiles() {
  std::vector<std::string> files = test_support::CorpusBrepFiles(CorpusDir());
  if (files.empty()) files.push_back("");  // one skipped case when the corpus is absent
  return files;
}

// Console output a person can read through: no carriage return in a file or a pipe, no message
// text more than 10 times (repeats are counted at the end instead), and the last line says
// what was written.
::testing::AssertionResult ReadsAsAPersonReadsIt(const std::string& output) {
  if (output.find('\r') != std::string::npos) return ::testing::AssertionFailure() << "a carriage return";
  std::map<std::string, int> seen;
  std::istringstream in(output);
  std::string last;
  for (std::string line; std::getline(in, line);) {
    last = line;
    if (line.rfind("STATUS : Translated", 0) == 0 || line.empty()) continue;
    if (++seen[line] > 10) return ::testing::AssertionFailure() << "shown more than 10 times: " << line;
  }
  if (last.rfind("INFO   : Wrote ", 0) != 0) return ::testing::AssertionFailure() << "last line: " << last;
  return ::testing::AssertionSuccess();
}

class ProgramsCorpusRoundTrip : public ProgramsTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ProgramsCorpusRoundTrip, ImportThenExportThenOpenCascadeReads) {
  PONTREL_SKIP_ABSENT_CORPUS_CASE(GetParam());
  std::string source = CorpusDir() + "/" + GetParam();
  if (!FileExists(source)) GTEST_SKIP() << "corpus file not present: " << source;
  ProgramResult r = RunProgram(kImport, {"-i" + source, "-o" + Path("c.vzt")});
  ASSERT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
  EXPECT_TRUE(ReadsAsAPersonReadsIt(r.output));
  r = RunProgram(kExport, {"-i" + Path("c.vzt"), "-o" + Path("c.stp")});
  ASSERT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
  EXPECT_TRUE(ReadsAsAPersonReadsIt(r.output));
  EXPECT_TRUE(OcctReads(Path("c.stp")));
  // A neutral file of the older version, read whole, gives the same STEP data as the current
  // one, whose bodies are loaded as the export comes to them.
  ASSERT_EQ(RunProgram(kImport, {"-i" + source, "-o" + Path("old.vzt"), "-v12"}).exitCode, 0);
  ASSERT_EQ(RunProgram(kExport, {"-i" + Path("old.vzt"), "-o" + Path("old.stp")}).exitCode, 0);
  auto data = [](const std::string& text) { return text.substr(std::min(text.find("\nDATA;"), text.size())); };
  const std::string current = ReadFile(Path("c.stp")), old = ReadFile(Path("old.stp"));
  EXPECT_FALSE(data(current).empty());
  EXPECT_TRUE(data(current) == data(old)) << "the STEP data differ with the neutral file's version";
}

// The NIST file that states eight independent points and their centre (which no solid or
// curve of it gives): through both programs, with validation properties asked for, the values
// come out as the file stated them, and again after a second import and export.
TEST_F(ProgramsTest, CorpusFileKeepsItsIndependentPoints) {
  const std::string source = CorpusDir() + "/nist/nist_stc_06_asme1_ap242-e3.stp";
  if (!FileExists(source)) GTEST_SKIP() << "corpus file not present: " << source;
  const std::string config = "Protocol=242ed4\nConvertValidationProperty=1\n";
  std::string input = source;
  for (const char* name : {"p1", "p2"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(RunProgram(kImport, {"-i" + input, "-o" + Path(std::string(name) + ".vzt")}).exitCode, 0);
    input = Path(std::string(name) + ".stp");
    ProgramResult r =
        RunProgram(kExport, WithConfig({"-i" + Path(std::string(name) + ".vzt"), "-o" + input}, "VZT2STEP", config));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string text = ReadFile(input);
    EXPECT_TRUE(Contains(text, "=INTEGER_REPRESENTATION_ITEM('number of independent points',8);"));
    EXPECT_TRUE(Contains(text, "=CARTESIAN_POINT('independent points centre point',(129.6711766783,0.6180553292,"
                               "29.05125));"));
  }
}

// A small assembly whose usages repeat one name under different ids: the programs write each
// usage's own id back, a usage without an id under its name.
TEST_F(ProgramsTest, UsageIdsComeBackApartFromTheirNames) {
  const std::string source = SourceDir() + "/STEP/Pontrel/import/tests/data/asm_usage_ids.stp";
  ASSERT_EQ(RunProgram(kImport, {"-i" + source, "-o" + Path("u.vzt")}).exitCode, 0);
  ProgramResult r = RunProgram(kExport, {"-i" + Path("u.vzt"), "-o" + Path("u.stp")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string text = ReadFile(Path("u.stp"));
  std::multiset<std::string> usages;
  const std::regex usage("NEXT_ASSEMBLY_USAGE_OCCURRENCE\\('((?:[^']|'')*)','((?:[^']|'')*)'");
  for (std::sregex_iterator m(text.begin(), text.end(), usage), end; m != end; ++m)
    usages.insert((*m)[1].str() + " / " + (*m)[2].str());
  EXPECT_EQ(usages, (std::multiset<std::string>{"NAUO1 / =>[0:1:1:3]", "NAUO''2 / =>[0:1:1:3]", "Loose / Loose"}));
}

// A real AP242 file with persistent ids, imported then exported with identifiers asked for:
// every face, edge and solid, every datum axis of its supplemental geometry and the part's shape
// get one identifier, no two share one, a
// second export gives the same ones, and Open CASCADE still reads the file.
TEST_F(ProgramsTest, CorpusFileExportedWithPersistentIdentifiers) {
  const std::string source = CorpusDir() + "/nist/nist_stc_06_asme1_ap242-e3.stp";
  if (!FileExists(source)) GTEST_SKIP() << "corpus file not present: " << source;
  ASSERT_EQ(RunProgram(kImport, {"-i" + source, "-o" + Path("n.vzt")}).exitCode, 0);
  const std::string config = "Protocol=242ed4\nConvertPersistentID=1\nConvertUuidForAllAdvancedFaces=1\n";
  std::vector<std::vector<std::string>> runs;
  for (const char* out : {"n1.stp", "n2.stp"}) {
    ProgramResult r = RunProgram(kExport, WithConfig({"-i" + Path("n.vzt"), "-o" + Path(out)}, "VZT2STEP", config));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string text = ReadFile(Path(out));
    EXPECT_NE(text.find("'CAx-IF Rec.Pracs.---Persistent IDs---1.20---2024-12-12'"), std::string::npos);
    std::vector<std::string> ids;
    const std::regex uuid("V5_UUID_ATTRIBUTE\\('([0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})'");
    for (std::sregex_iterator m(text.begin(), text.end(), uuid), end; m != end; ++m) ids.push_back((*m)[1]);
    auto count = [&](const std::string& what) {
      std::size_t n = 0;
      for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
      return n;
    };
    // Datum axes by their names: an axis is written as a curve and its basis, both named.
    std::set<std::string> axes;
    const std::regex axisName("'Datum Axis [0-9]+'");
    for (std::sregex_iterator m(text.begin(), text.end(), axisName), end; m != end; ++m) axes.insert(m->str());
    EXPECT_FALSE(axes.empty()) << "the supplemental curves came back as datum axes";
    // The file is one part: one product_definition_shape.
    EXPECT_EQ(ids.size(),
              count("=ADVANCED_FACE(") + count("=EDGE_CURVE(") + count("=MANIFOLD_SOLID_BREP(") + axes.size() + 1);
    EXPECT_EQ(ids.size(), count("V5_UUID_ATTRIBUTE("));  // every one is a valid version-5 value
    std::vector<std::string> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an identifier names two things";
    runs.push_back(ids);
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_TRUE(OcctReads(Path("n1.stp")));
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.empty() ? "absent" : info.param;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, ProgramsCorpusRoundTrip, ::testing::ValuesIn(CorpusBrepFiles()), CaseName);

// Every file of the corpus manifest.
std::vector<std::string> CorpusAllFiles() {
  std::vector<std::string> files;
  std::ifstream manifest(CorpusDir() + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    const std::string name = line.substr(0, line.find('\t'));
    if (!name.empty()) files.push_back(name);
  }
  if (files.empty()) files.push_back("");  // one skipped case when the corpus is absent
  return files;
}

// The export's optional writers, each alone and all together, on every corpus file: none
// crashes, none fails, and Open CASCADE reads what each writes. A value or body the kernel
// cannot measure or mesh is left out with a warning, never a failed export.
class ProgramsCorpusOptions : public ProgramsTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ProgramsCorpusOptions, EveryOptionSetExports) {
  PONTREL_SKIP_ABSENT_CORPUS_CASE(GetParam());
  const std::string source = CorpusDir() + "/" + GetParam();
  if (!FileExists(source)) GTEST_SKIP() << "corpus file not present: " << source;
  auto tail = [](const std::string& text) { return text.substr(text.size() > 4000 ? text.size() - 4000 : 0); };
  ProgramResult r = RunProgram(kImport, {"-i" + source, "-o" + Path("c.vzt")});
  ASSERT_EQ(r.exitCode, 0) << tail(r.output);
  // Open CASCADE reads no tessellated shape: what it cannot take from the original it need
  // not take from the output.
  const bool readable = OcctReads(source);
  const std::string validation = "ConvertValidationProperty=15\n";
  const std::string tessellation = "TessellateGeometry=1\nConvertGeometryType=3\n";
  const std::string ids = "ConvertPersistentID=1\nConvertUuidForAllAdvancedFaces=1\n";
  const std::string pmi = "XConvertPMI=1\nXConvertView=1\n";
  // Open CASCADE 7.6 reads no tessellated geometry, and its reader crashes on a tessellated
  // representation placed in an assembly: what the sets with tessellation write is read by it
  // only in the same set without tessellation.
  // AP214 holds neither tessellation nor PMI: asked for, they are left out with a warning, and
  // the validation properties and identifiers are written its way.
  const struct {
    const char* name;
    std::string config;
    bool occtReads;
    const char* protocol = "242ed4";
  } sets[] = {
      {"validation properties", validation, true},
      {"tessellation", tessellation, false},
      {"persistent ids", ids, true},
      {"PMI", pmi, true},
      {"all of them", validation + tessellation + ids + pmi, false},
      {"all but tessellation", validation + ids + pmi, true},
      {"all of them in AP214", validation + tessellation + ids + pmi, true, "214"},
  };
  for (const auto& set : sets) {
    SCOPED_TRACE(set.name);
    const std::string out = Path("o.stp");
    std::filesystem::remove(out);
    r = RunProgram(kExport, WithConfig({"-i" + Path("c.vzt"), "-o" + out}, "VZT2STEP",
                                       "Protocol=" + std::string(set.protocol) + "\n" + set.config));
    EXPECT_EQ(r.exitCode, 0) << tail(r.output);
    if (r.exitCode != 0 || !readable || !set.occtReads) continue;
    EXPECT_TRUE(OcctReads(out)) << tail(r.output);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ProgramsCorpusOptions, ::testing::ValuesIn(CorpusAllFiles()), CaseName);

// An assembly whose parts are held in other files: read with them, every part filled.
TEST_F(ProgramsTest, ImportsAnAssemblyWithItsExternalPartFiles) {
  const std::string assembly = CorpusDir() + "/xref_xr1_tc/trj4_xr1-tc-214.stp";
  if (!FileExists(assembly)) GTEST_SKIP() << "no corpus at " << CorpusDir();
  ProgramResult r = RunProgram(kImport, {"-i" + assembly, "-o" + Path("xref.vzt")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(FileExists(Path("xref.vzt")));
  EXPECT_FALSE(Contains(r.output, "not found")) << r.output;
  // Nothing declared unsupported; the per-type list of what no converter looked for (the
  // protocol record, unused unit exponents) is information only.
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("not converted") != std::string::npos) {
      EXPECT_EQ(line.rfind("INFO", 0), 0u) << line;
    }
  }
}

// The runs say what they leave out of what the file or the model holds, and what would carry
// it: PMI and saved views are off by default in both directions, and AP214 holds neither.
TEST_F(ProgramsTest, NistRunsSayWhatTheirSettingsLeaveOut) {
  const std::string source = CorpusDir() + "/nist/nist_ctc_01_asme1_ap242-e1.stp";
  if (!FileExists(source)) GTEST_SKIP() << "corpus file not present: " << source;
  ProgramResult r = RunProgram(kImport, {"-i" + source, "-o" + Path("plain.vzt")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Contains(r.output, "WARNING: PMI not read: the file holds ")) << r.output;
  EXPECT_TRUE(Contains(r.output, "XConvertPMI=1 in section [STEP2VZT]")) << r.output;
  EXPECT_TRUE(Contains(r.output, "WARNING: Saved views not read: the file holds ")) << r.output;
  EXPECT_TRUE(Contains(r.output, "0 annotations, 0 views to ")) << r.output;

  r = RunProgram(kImport, WithConfig({"-i" + source, "-o" + Path("pmi.vzt")}, "STEP2VZT",
                                     "XConvertPMI=1\nXConvertView=1\n"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(Contains(r.output, "not read")) << r.output;
  EXPECT_FALSE(Contains(r.output, " 0 annotations")) << r.output;

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string config;
    std::vector<std::string> warnings;  // each shown exactly once
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {"defaults", {}, "",
       {"WARNING: PMI not written: the model holds ", "WARNING: Saved views not written: the model holds saved views"},
       {" 0 products"}},
      {"AP214 with PMI and views asked for", {"-f214"}, "XConvertPMI=1\nXConvertView=1\n",
       {"and AP214 cannot hold them; -f242 writes them", "WARNING: Saved views not written: AP214 cannot hold them"},
       {}},
      {"AP203", {"-f203"}, "",
       {"WARNING: Colours and layers not written: AP203 (first edition) cannot hold them; -f203 -v2"},
       {}},
      {"AP242 with PMI and views", {}, "XConvertPMI=1\nXConvertView=1\n", {},
       {"not written", " 0 annotations", " 0 views"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-i" + Path("pmi.vzt"), "-o" + Path("out.stp")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = RunProgram(kExport, WithConfig(args, "VZT2STEP", c.config));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const std::string& w : c.warnings) {
      const std::size_t first = r.output.find(w);
      EXPECT_NE(first, std::string::npos) << w << "\n" << r.output;
      EXPECT_EQ(r.output.find(w, first + 1), std::string::npos) << w << "\n" << r.output;
    }
    for (const std::string& a : c.absent) EXPECT_FALSE(Contains(r.output, a)) << a << "\n" << r.output;
    EXPECT_TRUE(ReadsAsAPersonReadsIt(r.output)) << r.output;
  }
}

// A tessellated body sent to AP214, which holds no tessellation: never an empty shape. The run
// warns and writes the faceted B-rep that AP214 holds, which Open CASCADE reads as a solid.
TEST_F(ProgramsTest, TessellatedBodyToAP214WarnsAndWritesNoEmptyShape) {
  const std::string source = CorpusDir() + "/ap242/tessellated_tetrahedron_ap242.step";
  if (!FileExists(source)) GTEST_SKIP() << "corpus file not present: " << source;
  ASSERT_EQ(RunProgram(kImport, {"-i" + source, "-o" + Path("tet.vzt")}).exitCode, 0);
  ProgramResult r = RunProgram(kExport, {"-i" + Path("tet.vzt"), "-o" + Path("tet.stp"), "-f214"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Contains(r.output, "WARNING: Tessellated geometry cannot be written under AP214")) << r.output;
  const std::string text = ReadFile(Path("tet.stp"));
  EXPECT_EQ(CountEntity(text, "FACETED_BREP"), 1) << text;
  EXPECT_EQ(CountEntity(text, "FACE_SURFACE"), 4);
  EXPECT_TRUE(Contains(r.output, " 4 faces, ")) << r.output;
  std::string summary;
  EXPECT_TRUE(OcctReads(Path("tet.stp"), &summary));
}

// Help, version and usage; a value given apart from its switch; a protocol the program does not
// know; an entity number that names nothing. Each is said, and the run goes on as before.
TEST_F(ProgramsTest, ArgumentsAPersonGetsWrongAreExplained) {
  struct Case {
    const char* name;
    bool import;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string config;
    int exitCode;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  };
  const std::string in = "-i" + boxVzt_, out = "-o" + Path("o.stp");
  const std::vector<Case> cases = {
      {"export without arguments", false, {}, {}, "", 110,
       {"ERROR  : Input file name is not specified", "Usage: vzt2STEP -i<input> -o<output>", "Protocol:",
        "glued to it"}, {}},
      {"import without arguments", true, {}, {}, "", 110,
       {"ERROR  : Input file name is not specified", "Usage: STEP2vzt -i<input> -o<output>", "Healing:"}, {}},
      {"help", false, {"--help"}, {}, "", 0, {"Usage: vzt2STEP", "Files:"}, {"ERROR", "invalid"}},
      {"import help", true, {"-?"}, {}, "", 0, {"Usage: STEP2vzt"}, {"ERROR"}},
      {"version", true, {"--version"}, {}, "", 0, {"STEP2vzt (Pontrel) "}, {"ERROR", "Usage"}},
      {"input apart from its switch", true, {"-i", boxStep_, "-o" + Path("o.vzt")}, {}, "", 130,
       {"WARNING: The value of -i must be glued to it: write -i" + boxStep_ + ", not -i " + boxStep_}, {}},
      {"protocol apart from its switch", false, {in, out, "-f", "214"}, {}, "", 0,
       {"WARNING: The value of -f must be glued to it: write -f214, not -f 214", "WARNING: Unknown protocol -f: AP242"},
       {}},
      {"protocol with its letters", false, {in, out, "-fAP214"}, {}, "", 0,
       {"WARNING: Unknown protocol -fAP214: AP242 is written. For AP214 give 214"}, {}},
      {"protocol key with its letters", false, {in, out}, {}, "Protocol=AP214\n", 0,
       {"WARNING: Unknown protocol Protocol=AP214: AP242 is written. For AP214 give 214"}, {}},
      {"protocol variable in lower case", false, {in, out}, {{"ORV_2STEP_PROTOCOL", "ap203"}}, "", 0,
       {"WARNING: Unknown protocol ORV_2STEP_PROTOCOL=ap203: AP242 is written. For AP203 give 203"}, {}},
      {"known protocols", false, {in, out, "-f214"}, {{"ORV_2STEP_PROTOCOL", "242ed3"}}, "Protocol=203\n", 0, {},
       {"Unknown protocol", "glued"}},
      {"entity number below 1", true, {"-i" + boxStep_, "-o" + Path("o.vzt"), "-e-5"}, {}, "", 0,
       {"WARNING: Ignored -e-5: -e takes the number of an entity of the file, greater than 0"}, {}},
      {"logs in a folder that does not exist", true,
       {"-i" + boxStep_, "-o" + Path("o.vzt"), "-x" + Path("none/log.xml"), "-l" + Path("none/log.txt")}, {}, "", 0,
       {"WARNING: XML log file \"" + Path("none/log.xml") + "\" cannot be written (No such file or directory)",
        "WARNING: Log file \"" + Path("none/log.txt") + "\" cannot be written (No such file or directory)"},
       {}},
      {"output in a folder that does not exist", true, {"-i" + boxStep_, "-o" + Path("none/o.vzt")}, {}, "", 99,
       {"Cannot open output file", "ERROR  : Output file \"" + Path("none/o.vzt") + "\": No such file or directory"},
       {}},
      {"product name filter that names nothing", true, {"-i" + boxStep_, "-o" + Path("o.vzt")}, {},
       "ConvertStepProductName=no such product\n", 0,
       {"WARNING: ConvertStepProductName=\"no such product\" names none of the "}, {}},
      {"configuration file missing", true, {"-i" + boxStep_, "-o" + Path("o.vzt"), "-c" + Path("none.ini")}, {}, "",
       0, {"Config file is not found. The argument is ignored.",
           "WARNING: Configuration file \"" + Path("none.ini") + "\": No such file or directory"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramResult r = RunProgram(c.import ? kImport : kExport,
                                 WithConfig(c.args, c.import ? "STEP2VZT" : "VZT2STEP", c.config), c.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    for (const std::string& t : c.shown) EXPECT_TRUE(Contains(r.output, t)) << t << "\n" << r.output;
    for (const std::string& t : c.absent) EXPECT_FALSE(Contains(r.output, t)) << t << "\n" << r.output;
  }
}

}  // namespace
