// A run on many threads writes what a run on one thread writes: the import's neutral file byte
// for byte and its messages, the export's STEP data (in AP214, AP242 and zipped) and messages,
// with the content that reaches across parts asked for too. The import reads
// every file on demand, cut into pieces of a few kilobytes, so that small files are read on
// several threads too, and converts their parts on workers however small. One thread is asked
// for by the configuration file, many by the environment.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <minizip/unzip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "ProgramRunner.h"
#include "gux.h"
#include "gux_builder.h"
#include "pmi_fixture.h"
#include "PontrelRunContext.h"
#include "Step2VztSettings.h"
#include "Vzt2StepSettings.h"
#include "release_inputs.h"
#include "test_support/colours.h"
#include "test_support/files.h"

// While set, no thread starts, as on a machine at its limit of threads or processes: this
// program's own definition stands in for the C library's, which the programs' threads are
// started through.
std::atomic<bool> threadsRefused{false};
// Threads started since the process began.
std::atomic<int> threadsStarted{0};

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (threadsRefused.load() || !next) return EAGAIN;
  const int rc = next(thread, attr, start, arg);
  if (rc == 0) threadsStarted.fetch_add(1);
  return rc;
}

namespace {

using release_inputs::DataSection;

struct ThreadsRefused {
  ThreadsRefused() { threadsRefused.store(true); }
  ~ThreadsRefused() { threadsRefused.store(false); }
};

long RunInProcess(long (*run)(int, char**), std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return run(static_cast<int>(argv.size()), argv.data());
}

// The environment variable set for the scope of one run.
struct EnvScope {
  const char* name;
  EnvScope(const char* n, const std::string& value) : name(n) { ::setenv(n, value.c_str(), 1); }
  ~EnvScope() { ::unsetenv(name); }
};

class SameOnThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchDir("threads");
    ASSERT_FALSE(dir_.empty());
    // every file read with values on demand and cut into pieces, so that small files are cut too
    tuned_.knobs.valuesOnDemandFrom = 0;
    tuned_.knobs.readPieceBytes = 4096;
    // and the parts of small files converted on workers too
    tuned_.knobs.importJobLeastBytesPerPart = 0;
    tuned_.knobs.importJobLeastInputBytes = 0;
    // and small models exported on every core rather than on one thread
    tuned_.knobs.exportThreadsLeastComponents = 0;
    tuned_.knobs.exportThreadsLeastElements = 0;
    // and parts' volumes converted on workers ahead, which the export's share-out of its threads
    // leaves none
    tuned_.knobs.exportVolumeWorkers = 3;
    ax_clrall();  // the imports run in this process read into its model: none left by a test before
  }
  void TearDown() override { RemoveTree(dir_); }
  // The configuration file of the section with the settings (lines "Key=value"), and on one
  // thread when asked.
  std::string Config(const char* section, const std::string& settings = "", bool oneThread = true) {
    const std::string file = dir_ + "/" + section + (oneThread ? "-1" : "-n") + ".ini";
    WriteFile(file, std::string("[") + section + "]\n" + (oneThread ? "Threads=1\n" : "") + settings);
    return "-c" + file;
  }
  // Imports in on one thread, and on four and eight: the neutral files and the messages alike
  // (but for the output's name); the file of one thread.
  std::string Import(const std::string& in, const std::string& name, const std::string& settings = "") {
    const std::string one = dir_ + "/" + name + "-1.vzt";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(RunInProcess(step2vzt::Run, {"STEP2vzt", "-i" + in, "-o" + one, Config("STEP2VZT", settings)}), 0)
        << name;
    const std::string said = Replaced(::testing::internal::GetCapturedStdout(), one);
    said_ = said;
    const std::string bytes = ReadFile(one);
    EXPECT_FALSE(bytes.empty()) << name;
    for (const char* threads : {"4", "8"}) {
      const std::string many = dir_ + "/" + name + "-" + threads + ".vzt";
      EnvScope env("ORV_STEP2_THREADS", threads);
      ::testing::internal::CaptureStdout();
      EXPECT_EQ(RunInProcess(step2vzt::Run, {"STEP2vzt", "-i" + in, "-o" + many, Config("STEP2VZT", settings, false)}),
                0)
          << name;
      EXPECT_EQ(Replaced(::testing::internal::GetCapturedStdout(), many), said)
          << name << ": the messages differ between one thread and " << threads;
      EXPECT_TRUE(ReadFile(many) == bytes) << name << ": the neutral file differs between one thread and " << threads;
    }
    return one;
  }
  // The text with every occurrence of the output's path put as "OUT".
  static std::string Replaced(std::string text, const std::string& path) {
    for (size_t at = 0; (at = text.find(path, at)) != std::string::npos;) text.replace(at, path.size(), "OUT");
    return text;
  }
  // Exports vzt by the program on one thread (asked by the configuration file) and on eight (by
  // the environment), in AP214, AP242 and zipped: the same STEP data and the same messages.
  void Export(const std::string& vzt, const std::string& name, const std::string& settings = "") {
    struct Form {
      const char* protocol;
      const char* extension;
    };
    for (const Form& form : {Form{"-f214", ".stp"}, Form{"-f242", ".stp"}, Form{"-f242", ".stpZ"}}) {
      SCOPED_TRACE(std::string(form.protocol) + form.extension);
      // One name for both runs: the messages name the file, a zip archive its member.
      const std::string out = dir_ + "/" + name + form.extension;
      const ProgramResult one =
          RunProgram(VZT2STEP_PATH, {"-i" + vzt, "-o" + out, form.protocol, Config("VZT2STEP", settings)}, {});
      const std::string oneData = DataSection(StepText(out));
      const ProgramResult many =
          RunProgram(VZT2STEP_PATH, {"-i" + vzt, "-o" + out, form.protocol, Config("VZT2STEP", settings, false)},
                     {{"ORV_2STEP_THREADS", "8"}});
      EXPECT_EQ(one.exitCode, 0) << name << "\n" << one.output;
      EXPECT_EQ(many.exitCode, 0) << name << "\n" << many.output;
      EXPECT_GT(oneData.size(), 6u) << name;
      EXPECT_TRUE(DataSection(StepText(out)) == oneData) << name << ": the STEP data differ between one thread and eight";
      EXPECT_EQ(Messages(many.output), Messages(one.output)) << name;
    }
  }
  // Exports vzt in this process on eight threads (or those given), or on one by the
  // configuration file, with the settings: its result, its messages (the output named "OUT")
  // and its STEP data.
  auto ExportInProcess(const std::string& vzt, const std::string& out, const char* protocol,
                       const std::string& settings, bool oneThread, const char* threads = "8") {
    EnvScope env("ORV_2STEP_THREADS", threads);
    ::testing::internal::CaptureStdout();
    const long rc = RunInProcess(vzt2step::Run, {"vzt2STEP", "-i" + vzt, "-o" + out, protocol,
                                                 Config("VZT2STEP", settings, oneThread)});
    const std::string said = Replaced(::testing::internal::GetCapturedStdout(), out);
    ax_clrall();
    return std::make_tuple(rc, Messages(said), DataSection(ReadFile(out)));
  }
  // The Part 21 text of a plain or zipped file.
  static std::string StepText(const std::string& path) {
    if (path.size() < 5 || path.compare(path.size() - 5, 5, ".stpZ") != 0) return ReadFile(path);
    std::string text;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) return text;
    if (unzGoToFirstFile(zip) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
      char buffer[1 << 16];
      for (int n; (n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
      unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return text;
  }
  // A program's output without the lines that tell times.
  static std::vector<std::string> Messages(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
      if (!std::regex_search(line, std::regex(R"(\d+(\.\d+)? ?(s|sec|seconds|ms)\b)"))) lines.push_back(line);
    return lines;
  }
  std::string dir_;
  std::string said_;  // the messages of the last import on one thread
  PontrelRunContext tuned_;
  PontrelRunBinding bound_{tuned_};
};

TEST_F(SameOnThreads, ImportAndExportOfSamplesAndCorpusFiles) {
  const std::string source = test_support::SourceDir();
  struct Input {
    std::string name, path;
  };
  std::vector<Input> inputs{{"box", source + "/samples/box.stp"},
                            {"inch", source + "/STEP/Pontrel/import/tests/data/asm_inch.stp"}};
  const std::string corpus = release_inputs::CorpusDir();
  for (const char* f : {"occt_written/pmi-ap242.stp", "occt_written/asm2-ap214.stp", "caxif/trj6_as1-ec-214.stp",
                        "nist/nist_ctc_01_asme1_ap242-e1.stp", "vendor/CEL_LEXI.STEP"})
    if (FileExists(corpus + "/" + f)) inputs.push_back({std::filesystem::path(f).stem().string(), corpus + "/" + f});
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.name);
    const std::string vzt = Import(in.path, in.name);
    Export(vzt, in.name);
  }
}

// Content of types no converter asked for, said once per type with the count of its instances
// nothing refers to: the same lines however many threads read the file and look for them, in
// runs of a single instance.
TEST_F(SameOnThreads, ContentNoConverterAskedForIsSaidAlike) {
  tuned_.knobs.readIndexRun = 1;
  std::string text = ReadFile(test_support::SourceDir() + "/samples/box.stp");
  const std::size_t end = text.rfind("ENDSEC;");
  ASSERT_NE(end, std::string::npos);
  std::string extra;
  for (int i = 0; i < 6; ++i) extra += "#" + std::to_string(400 + i) + "=DRAUGHTING_PRE_DEFINED_COLOUR('c" + std::to_string(i) + "');\n";
  // two of the colours are referred to, by instances nothing refers to in turn
  extra += "#410=FILL_AREA_STYLE_COLOUR('',#400);\n#411=FILL_AREA_STYLE_COLOUR('',#401);\n";
  const std::string in = dir_ + "/unasked.stp";
  WriteFile(in, text.insert(end, extra));
  Import(in, "unasked");
  for (const char* line : {"INFO   : 4 instances of draughting_pre_defined_colour not converted\n",
                           "INFO   : 2 instances of fill_area_style_colour not converted\n",
                           "INFO   : 1 instance of product_related_product_category not converted\n"})
    EXPECT_NE(said_.find(line), std::string::npos) << line << said_;
}

// What keeps bodies loaded or shares entities across parts while the file is written part by
// part: PMI and saved views, validation properties, user attributes, styles, layers and hidden
// elements, assemblies placing one part several times, and an assembly whose own PMI names a
// part's face (the parts' bodies then stay loaded until the assembly is written).
TEST_F(SameOnThreads, ExportOfWhatSpansParts) {
  const std::string import = "XConvertPMI=1\nXConvertView=1\nXConvertUserProperty=1\n";
  const std::string exportSettings = import + "ConvertValidationProperty=15\nConvertLayer=1\n";
  const std::string corpus = release_inputs::CorpusDir();
  for (const char* f : {"nist/nist_stc_06_asme1_ap242-e3.stp", "nist/nist_ftc_08_asme1_ap242-e1-tg.stp",
                        "caxif/trj6_as1-pe-214.stp",
                        "misc/bug25381_test_assembly_invisible.step", "caxif/trj3_d1-db-214.stp"}) {
    SCOPED_TRACE(f);
    if (!FileExists(corpus + "/" + f)) continue;
    const std::string name = std::filesystem::path(f).stem().string();
    Export(Import(corpus + "/" + f, name, import), name, exportSettings);
  }
  SCOPED_TRACE("assembly PMI");
  pmitest::BuildAssemblyWithNotes({"first", "second"});
  const std::string vzt = dir_ + "/pair.vzt";
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  Export(vzt, "pair", exportSettings);
}

// Parts given their bodies in another order than they were made: the export asks for the bodies
// out of the file's order, passing over some decoded ahead and coming back to others.
TEST_F(SameOnThreads, ExportOfBodiesUsedOutOfFileOrder) {
  ax_clrall();
  constexpr int kParts = 30;
  std::vector<GxbPart> parts(kParts);
  for (int i = 0; i < kParts; ++i)
    ASSERT_EQ(gxbCreatePartComponent(("P" + std::to_string(i)).c_str(), &parts[std::size_t(i)]), 0);
  // Every third part's body first, then the others' backward.
  std::vector<int> order;
  for (int i = 0; i < kParts; i += 3) order.push_back(i);
  for (int i = kParts - 1; i >= 0; --i)
    if (i % 3 != 0) order.push_back(i);
  for (int i : order) {
    const double corner[3] = {20.0 * i, 0, 0};
    ASSERT_EQ(gxbAddBoxBrep(("P" + std::to_string(i)).c_str(), corner, nullptr, &parts[std::size_t(i)]), 0);
  }
  const std::string vzt = dir_ + "/scrambled.vzt";
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  ax_clrall();  // the imports run in this process read into its model
  Export(vzt, "scrambled");
}

// Parts whose volumes convert on workers ahead of their turn, several to a window, the jobs of
// the next window running while this one's parts are taken, making what the design shares:
// colours and styles (one too bright, warned about once), directions, layers, and the shells'
// names of parts named alike, which a job begun beside another, or a window before it, cannot
// claim for sure: such a job is thrown away and the part's volumes converted at its turn. Also
// with the volumes of parts in the second and third windows throwing: each such part is
// reported at its turn, in order, the others written.
void ThrowForSomeParts(const char* part) {
  if (std::string_view(part) == "P20" || std::string_view(part) == "P37")
    throw std::runtime_error("volumes refused by the test");
}

TEST_F(SameOnThreads, ExportOfPartsConvertedAheadSharingWhatTheDesignShares) {
  ax_clrall();
  using test_support::RgbColour;
  const GxColorRecord red = RgbColour(1, 0, 0), blue = RgbColour(0, 0, 1), bright = RgbColour(1.5, 0.2, 0.2);
  // Three windows of parts.
  constexpr int kParts = 40;
  for (int i = 0; i < kParts; ++i) {
    // a third of them named alike
    const std::string name = i % 3 == 0 ? "Block" : "P" + std::to_string(i);
    const double corner[3] = {15.0 * i, 0, 0};
    const double size[3] = {10.0 + i % 4, 20, 30};
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart(name.c_str(), corner, size, &part), 0);
    ASSERT_EQ(gxbSetAppearance(part.volume, i % 2 ? &red : &blue, -1, -1, -1), 0);
    if (i % 5 == 1) {
      ASSERT_EQ(gxbSetAppearance(part.faces[2], &bright, -1, -1, -1), 0);
    }
    ASSERT_EQ(ax_SetVolLayer(part.volume, 5 + i % 2), 0);
    ASSERT_EQ(ax_SetVolLayerText(part.volume, i % 2 ? "Odd" : "Even"), 0);
  }
  const std::string vzt = dir_ + "/alike.vzt";
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  ax_clrall();
  // In this process, where the run's knobs reach: boxes are smaller than the parts whose volumes
  // go to workers.
  tuned_.knobs.exportJobLeastElementsPerPart = 0;
  struct Case {
    const char* name;
    void (*atPartVolumes)(const char*);
    std::vector<const char*> roads;
  };
  for (const Case& c : {Case{"shared", nullptr, {" on workers", "thrown away: what was made before changed"}},
                        Case{"some throw", &ThrowForSomeParts, {" on workers"}}}) {
    SCOPED_TRACE(c.name);
    tuned_.knobs.exportAtPartVolumes = c.atPartVolumes;
    // What the stream's threads find in a design left unfinished is said when they are done.
    tuned_.knobs.streaming = !c.atPartVolumes;
    auto run = [&](const std::string& out, const std::string& settings, bool oneThread) {
      return ExportInProcess(vzt, out, "-f214", settings, oneThread);
    };
    const std::string settings = "ConvertLayer=1\n";
    const auto [oneCode, oneSaid, oneData] = run(dir_ + "/alike-1.stp", settings, true);
    const auto [manyCode, manySaid, manyData] = run(dir_ + "/alike-8.stp", settings, false);
    EXPECT_EQ(manyCode, oneCode);
    EXPECT_EQ(manySaid, oneSaid);
    EXPECT_TRUE(manyData == oneData) << "the STEP data differ between one thread and eight";
    // A part whose volumes threw leaves its shape unfinished: the file is refused as a whole.
    if (!c.atPartVolumes) {
      EXPECT_EQ(oneCode, 0);
      EXPECT_GT(oneData.size(), 6u);
    }
    // The roads the parts' volumes took, said at debug level 2.
    const auto [code, roads, data] = run(dir_ + "/alike-roads.stp", settings + "DebugLevel=2\n", false);
    const std::string said = ::testing::PrintToString(roads);
    for (const char* road : c.roads) EXPECT_NE(said.find(road), std::string::npos) << road << " in " << said;
    EXPECT_EQ(said.find("not reached"), std::string::npos) << said;
    EXPECT_TRUE(data == oneData);
  }
}

// A coloured assembly as users send it: every part in a colour of its own, every edge shown in
// one dark colour its volume's style carries (the edge style combined with the part's surface
// style), over three windows of parts. On one, two, three and eight threads: one curve style,
// held by every part's combined style, though the design writes each part out before the next
// (the first part's edge style is no longer readable by then) and jobs ahead made their own.
TEST_F(SameOnThreads, ExportOfColouredPartsSharingTheirEdgeStyle) {
  ax_clrall();
  using test_support::RgbColour;
  const GxColorRecord dark = RgbColour(0.1, 0.1, 0.1);
  constexpr int kParts = 40;
  for (int i = 0; i < kParts; ++i) {
    const double corner[3] = {15.0 * i, 0, 0};
    const double size[3] = {10.0 + i % 4, 20, 30};
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart(("P" + std::to_string(i)).c_str(), corner, size, &part), 0);
    const GxColorRecord own = RgbColour(0.2 + 0.015 * i, 0.6 - 0.01 * i, 0.3);
    ASSERT_EQ(gxbSetAppearance(part.volume, &own, -1, -1, -1), 0);
    for (GxHandle edge : part.edges) {
      GxHandle curve = nullptr;
      ASSERT_EQ(ax_GetEdgeCurve(edge, &curve), 0);
      ASSERT_EQ(gxbSetAppearance(curve, &dark, -1, -1, -1), 0);
      ASSERT_EQ(ax_SetCurveColorSource(curve, GX_COLOUR_SOURCE_INHERITED), 0);
    }
  }
  const std::string vzt = dir_ + "/coloured.vzt";
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  ax_clrall();
  tuned_.knobs.exportJobLeastElementsPerPart = 0;
  const auto [oneCode, oneSaid, oneData] = ExportInProcess(vzt, dir_ + "/coloured-1.stp", "-f214", "", true);
  EXPECT_EQ(oneCode, 0);
  auto count = [](const std::string& text, const std::regex& pattern) {
    return std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator());
  };
  // The edges' one curve style; the others draw the surface styles' parameter lines.
  std::vector<std::string> edgeStyles;
  const std::regex curveStyle("(#\\d+)=CURVE_STYLE\\(");
  for (auto m = std::sregex_iterator(oneData.begin(), oneData.end(), curveStyle); m != std::sregex_iterator(); ++m)
    if (oneData.find("=SURFACE_STYLE_PARAMETER_LINE(" + (*m)[1].str() + ",") == std::string::npos)
      edgeStyles.push_back((*m)[1].str());
  ASSERT_EQ(edgeStyles.size(), 1u) << oneData;
  EXPECT_EQ(count(oneData, std::regex("=PRESENTATION_STYLE_ASSIGNMENT\\(\\(#\\d+," + edgeStyles[0] + "\\)\\)")), kParts);
  for (const char* threads : {"2", "3", "8"}) {
    SCOPED_TRACE(threads);
    const auto [code, said, data] =
        ExportInProcess(vzt, dir_ + "/coloured-" + threads + ".stp", "-f214", "", false, threads);
    EXPECT_EQ(code, oneCode);
    EXPECT_EQ(said, oneSaid);
    EXPECT_TRUE(data == oneData) << "the STEP data differ between one thread and " << threads;
  }
  const auto [code, roads, data] = ExportInProcess(vzt, dir_ + "/coloured-roads.stp", "-f214", "DebugLevel=2\n", false);
  EXPECT_NE(::testing::PrintToString(roads).find(" on workers"), std::string::npos);
  EXPECT_TRUE(data == oneData);
}

// Parts converted ahead whose jobs end in any order: a window's first part slow (its turn waits
// for its job), a window's last (still running as the window ends), every other part a little
// (jobs end out of the parts' order), and some slow with one part's volumes throwing, so that
// the workers look for jobs, sleep and are woken at every window, and the converting thread
// runs itself jobs no worker took yet. On one thread, on three (two workers) and on eight: the
// same file and messages, every job taken.
int PartNumber(const char* part) { return part[0] == 'P' ? std::atoi(part + 1) : -1; }
void SlowFirstOfWindows(const char* part) {
  if (PartNumber(part) % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(4));
}
void SlowLastOfWindows(const char* part) {
  if (PartNumber(part) % 16 == 15) std::this_thread::sleep_for(std::chrono::milliseconds(4));
}
void SlowEveryOther(const char* part) {
  if (PartNumber(part) % 2 == 1) std::this_thread::sleep_for(std::chrono::microseconds(300));
}
void SlowSomeOneThrowing(const char* part) {
  const int number = PartNumber(part);
  if (number % 5 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (number == 21) throw std::runtime_error("volumes refused by the test");
}

TEST_F(SameOnThreads, ExportOfPartsConvertedAheadWhateverOrderTheirJobsEnd) {
  ax_clrall();
  constexpr int kParts = 40;  // three windows
  for (int i = 0; i < kParts; ++i) {
    const double corner[3] = {15.0 * i, 0, 0};
    const double size[3] = {10.0 + i % 3, 20, 30};
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart(("P" + std::to_string(i)).c_str(), corner, size, &part), 0);
  }
  const std::string vzt = dir_ + "/order.vzt";
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  ax_clrall();
  tuned_.knobs.exportJobLeastElementsPerPart = 0;
  struct Case {
    const char* name;
    void (*atPartVolumes)(const char*);
    bool written;  // no part's volumes throw
  };
  for (const Case& c : {Case{"a window's first slow", &SlowFirstOfWindows, true},
                        Case{"a window's last slow", &SlowLastOfWindows, true},
                        Case{"every other slow", &SlowEveryOther, true},
                        Case{"some slow, one throwing", &SlowSomeOneThrowing, false}}) {
    SCOPED_TRACE(c.name);
    tuned_.knobs.exportAtPartVolumes = c.atPartVolumes;
    // What the stream's threads find in a design left unfinished is said when they are done.
    tuned_.knobs.streaming = c.written;
    const auto [oneCode, oneSaid, oneData] = ExportInProcess(vzt, dir_ + "/order-1.stp", "-f214", "", true);
    if (c.written) {
      EXPECT_EQ(oneCode, 0);
      EXPECT_GT(oneData.size(), 6u);
    }
    for (const char* threads : {"3", "8"}) {
      SCOPED_TRACE(threads);
      const std::string out = dir_ + "/order-" + threads + ".stp";
      const auto [code, said, data] = ExportInProcess(vzt, out, "-f214", "", false, threads);
      EXPECT_EQ(code, oneCode);
      EXPECT_EQ(said, oneSaid);
      EXPECT_TRUE(data == oneData) << "the STEP data differ between one thread and " << threads;
      const auto [roadsCode, roads, roadsData] = ExportInProcess(vzt, out, "-f214", "DebugLevel=2\n", false, threads);
      const std::string told = ::testing::PrintToString(roads);
      EXPECT_NE(told.find(" on workers"), std::string::npos) << told;
      EXPECT_EQ(told.find("not reached"), std::string::npos) << told;
      EXPECT_TRUE(roadsData == oneData);
    }
  }
}

// Parts whose volumes convert on workers and whose bodies hold isolated geometry beside them (a
// wire; reference surfaces and axes): the kinds of isolated elements a job found in the body it
// converted write what one thread, which looks at the body at the part's turn, writes.
TEST_F(SameOnThreads, ExportOfPartsConvertedAheadHoldingIsolatedGeometry) {
  tuned_.knobs.exportJobLeastElementsPerPart = 0;
  struct Case {
    const char* fixture;
    const char* isolatedWritten;  // what the body's isolated elements are written as
  };
  const std::string data = test_support::SourceDir() + "/STEP/Pontrel/import/tests/data/";
  for (const Case& c : {Case{"asm_mixed_shapes", "=GEOMETRIC_CURVE_SET("},
                        Case{"supplemental_geometry", "=CONSTRUCTIVE_GEOMETRY_REPRESENTATION("}}) {
    SCOPED_TRACE(c.fixture);
    const std::string vzt = Import(data + c.fixture + ".stp", c.fixture);
    ax_clrall();
    auto run = [&](const std::string& out, const std::string& settings, bool oneThread) {
      return ExportInProcess(vzt, out, "-f242", settings, oneThread);
    };
    const auto [oneCode, oneSaid, oneData] = run(dir_ + "/isolated-1.stp", "", true);
    const auto [manyCode, manySaid, manyData] = run(dir_ + "/isolated-8.stp", "", false);
    EXPECT_EQ(oneCode, 0);
    EXPECT_EQ(manyCode, 0);
    EXPECT_EQ(manySaid, oneSaid);
    EXPECT_NE(oneData.find(c.isolatedWritten), std::string::npos);
    EXPECT_TRUE(manyData == oneData) << "the STEP data differ between one thread and eight";
    const auto [code, roads, data8] = run(dir_ + "/isolated-roads.stp", "DebugLevel=2\n", false);
    EXPECT_EQ(code, 0);
    const std::string said = ::testing::PrintToString(roads);
    EXPECT_NE(said.find(" on workers"), std::string::npos) << said;
    EXPECT_TRUE(data8 == oneData);
  }
}

// Parts converted ahead, every third with polygons equal to its B-rep beside it: a part's turn
// takes what its job's hand-out found of its representations only where that found no polygons,
// and looks again where it did, so the polygons are written as on one thread (AP242: as the
// tessellated alternative of the exact shape; AP214: left out, said once).
TEST_F(SameOnThreads, ExportOfPartsConvertedAheadSomeWithPolygonsBesideTheirBreps) {
  ax_clrall();
  constexpr int kParts = 40;  // three windows
  for (int i = 0; i < kParts; ++i) {
    const double corner[3] = {15.0 * i, 0, 0};
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart(("P" + std::to_string(i)).c_str(), corner, nullptr, &part), 0);
    GxHandle polygons = nullptr, volume = nullptr;
    if (i % 3 == 1) {
      ASSERT_EQ(gxbAddPolygonBox(part, &polygons, &volume), 0);
    }
  }
  const std::string vzt = dir_ + "/polygons.vzt";
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  ax_clrall();
  tuned_.knobs.exportJobLeastElementsPerPart = 0;
  struct Case {
    const char* protocol;
    const char* settings;
    bool tessellated;  // the file holds the polygons
  };
  for (const Case& c : {Case{"-f242", "ConvertGeometryType=3\n", true}, Case{"-f214", "", false}}) {
    SCOPED_TRACE(c.protocol);
    auto run = [&](const std::string& out, const std::string& settings, bool oneThread) {
      return ExportInProcess(vzt, out, c.protocol, c.settings + settings, oneThread);
    };
    const auto [oneCode, oneSaid, oneData] = run(dir_ + "/polygons-1.stp", "", true);
    const auto [manyCode, manySaid, manyData] = run(dir_ + "/polygons-8.stp", "", false);
    EXPECT_EQ(oneCode, 0);
    EXPECT_EQ(manyCode, oneCode);
    EXPECT_EQ(manySaid, oneSaid);
    EXPECT_EQ(oneData.find("=TRIANGULATED_FACE(") != std::string::npos, c.tessellated);
    EXPECT_TRUE(manyData == oneData) << "the STEP data differ between one thread and eight";
    const auto [code, roads, data] = run(dir_ + "/polygons-roads.stp", "DebugLevel=2\n", false);
    const std::string said = ::testing::PrintToString(roads);
    EXPECT_NE(said.find(" on workers"), std::string::npos) << said;
    EXPECT_TRUE(data == oneData);
  }
}

// The plan of a large assembly asks every body whether it may hold reference geometry, on
// several threads a window of bodies at a time: wherever the first body holding some stands, or
// when none does, and with bodies before it that may hold some but hold none (a solid's edge
// marked reference, an infinite line made a reference axis at the read), which the plan loads to
// look at between windows, the file and the messages are those of one thread, and the header
// claims supplemental geometry exactly when the file holds some.
TEST_F(SameOnThreads, ExportOfAPlanAskingManyBodiesForReferenceGeometry) {
  // Past the bodies asked at their turn and over several windows.
  constexpr int kParts = 240;
  struct Case {
    const char* name;
    std::vector<int> lines;  // parts whose body holds an infinite line
    std::vector<int> marked;  // parts one of whose solid's edges is marked reference
    const char* settings;
    bool claimed;
  };
  const Case cases[] = {
      {"none holds any", {}, {}, "", false},
      {"a line kept as a line in the first window", {40, 200}, {}, "ConvertInfiniteLine=1\n", true},
      {"a line in a later window, marked edges before it", {150}, {10, 33, 100, 149}, "ConvertInfiniteLine=1\n", true},
      {"lines made reference axes and marked edges, none written", {2, 60, 239}, {5, 120}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ax_clrall();
    for (int i = 0; i < kParts; ++i) {
      const double corner[3] = {15.0 * i, 0, 0};
      GxbPart part;
      ASSERT_EQ(gxbCreateBoxPart(("P" + std::to_string(i)).c_str(), corner, nullptr, &part), 0);
      const double point[3] = {15.0 * i, 0, 40}, direction[3] = {0, 0, 1};
      GxHandle line = nullptr;
      if (std::count(c.lines.begin(), c.lines.end(), i)) {
        ASSERT_EQ(ax_CreateInfiniteLine(900 + i, part.body, "Line", point, direction, &line), 0);
      }
      if (std::count(c.marked.begin(), c.marked.end(), i)) {
        ASSERT_EQ(ax_SetEdgeReferenceStatus(part.edges[3], 1), 0);
      }
    }
    const std::string vzt = dir_ + "/reference.vzt";
    ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
    ax_clrall();
    Export(vzt, "reference", c.settings);
    // The last written: AP242 on eight threads.
    const bool claimed = StepText(dir_ + "/reference.stp").find("Supplemental Geometry") != std::string::npos;
    EXPECT_EQ(claimed, c.claimed);
  }
}

// A tessellated solid whose faces take their points from several coordinates lists, each in a
// piece of the read of its own and met by the faces in another order than the file's: the points
// go into the body in the order the faces meet their lists, whichever threads made the lists.
TEST_F(SameOnThreads, TessellatedFacesOverListsInSeveralPieces) {
  constexpr int kLists = 6;
  std::string data =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
      "FILE_NAME('lists.stp','2026-01-01T00:00:00',(''),(''),'','','');\n"
      "FILE_SCHEMA(('AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 1 1 4 }'));\nENDSEC;\nDATA;\n"
      "#1=APPLICATION_CONTEXT('');\n#2=PRODUCT_CONTEXT('',#1,'mechanical');\n"
      "#3=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');\n"
      "#10=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#11=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
      "#12=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
      "#14=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#10,#11,#12))"
      "REPRESENTATION_CONTEXT('',''));\n";
  // Each list's name is longer than a piece, so that every list is made by a piece of its own.
  for (int k = 0; k < kLists; ++k) {
    const double z = k;
    data += "#" + std::to_string(100 + k) + "=COORDINATES_LIST('" + std::string(5000, char('a' + k)) + "',3,((0.,0.," +
            std::to_string(z) + "),(1.,0.," + std::to_string(z) + "),(0.,1.," + std::to_string(z) + ")));\n";
  }
  // The faces meet the lists from the last to the first.
  std::string faces;
  for (int k = 0; k < kLists; ++k) {
    const int face = 200 + k;
    data += "#" + std::to_string(face) + "=TRIANGULATED_FACE('f',#" + std::to_string(100 + kLists - 1 - k) +
            ",3,((0.,0.,1.)),$,(),((1,2,3)));\n";
    faces += (k ? ",#" : "#") + std::to_string(face);
  }
  data += "#300=TESSELLATED_SOLID('s',(" + faces + "),$);\n"
          "#310=PRODUCT('P','P','',(#2));\n#311=PRODUCT_DEFINITION_FORMATION('','',#310);\n"
          "#312=PRODUCT_DEFINITION('design','',#311,#3);\n#313=PRODUCT_DEFINITION_SHAPE('','',#312);\n"
          "#314=TESSELLATED_SHAPE_REPRESENTATION('T',(#300),#14);\n#315=SHAPE_DEFINITION_REPRESENTATION(#313,#314);\n"
          "ENDSEC;\nEND-ISO-10303-21;\n";
  const std::string stp = dir_ + "/lists.stp";
  WriteFile(stp, data);
  Export(Import(stp, "lists"), "lists");
}

// The assembly of the end-to-end benchmark, smaller: exported, and its STEP file imported.
TEST_F(SameOnThreads, BenchmarkAssemblyBothWays) {
  const std::string vzt = dir_ + "/grid.vzt";
  ASSERT_EQ(RunProgram(LARGE_MODEL_PATH, {"400", vzt}).exitCode, 0);
  Export(vzt, "grid");
  Import(dir_ + "/grid.stp", "grid-back");
}

// A design of many instances is freed on a thread of its own at the driver's end, beside the
// driver's rows: exported twice in this process, one export after the other, it writes the same
// file, and (under the sanitizers) nothing of it is left or read once freed.
TEST_F(SameOnThreads, LargeDesignFreedBesideTheDriverTwiceInOneProcess) {
  const std::string vzt = dir_ + "/grid.vzt";
  ASSERT_EQ(RunProgram(LARGE_MODEL_PATH, {"400", vzt}).exitCode, 0);
  std::vector<std::string> written;
  for (const char* out : {"grid-first.stp", "grid-second.stp"}) {
    EnvScope env("ORV_2STEP_THREADS", "8");
    ::testing::internal::CaptureStdout();
    const long rc = RunInProcess(vzt2step::Run, {"vzt2STEP", "-i" + vzt, "-o" + dir_ + "/" + out, "-f214"});
    const std::string said = ::testing::internal::GetCapturedStdout();
    ax_clrall();
    EXPECT_EQ(rc, 0) << said;
    written.push_back(DataSection(ReadFile(dir_ + "/" + out)));
  }
  // More instances than a design the driver frees on its own thread (kDesignFreedApart).
  EXPECT_GT(std::count(written[0].begin(), written[0].end(), '\n'), 32768);
  EXPECT_TRUE(written[1] == written[0]) << "two exports in one process differ";
}

// An export on eight threads keeps no more helpers busy than its share-out of them gives
// (ExportSharesFor): the two section decoders, one formatter and one helper of the store's crew
// beside the converting thread, and no workers converting parts' volumes ahead. Besides those it
// starts the dictionary's builder, the store's freeing thread and the threads that let go of the
// file replaced and of the design at the end (eight in all). A layer starting helpers beyond its
// share (a formatter or a crew thread per
// core, a thread per megabyte of the design's list of instances) shows here.
TEST_F(SameOnThreads, ExportStartsTheThreadsOfItsShareOut) {
  tuned_.knobs.exportVolumeWorkers = 0;
  tuned_.knobs.exportJobLeastElementsPerPart = 0;  // only the share-out leaves the boxes at their turn
  const std::string vzt = dir_ + "/grid.vzt";
  ASSERT_EQ(RunProgram(LARGE_MODEL_PATH, {"400", vzt}).exitCode, 0);
  const int before = threadsStarted.load();
  const auto [code, said, data] = ExportInProcess(vzt, dir_ + "/grid.stp", "-f214", "DebugLevel=2\n", false);
  const int started = threadsStarted.load() - before;
  EXPECT_EQ(code, 0);
  const std::string text = ::testing::PrintToString(said);
  EXPECT_NE(text.find("no workers in the share-out of threads"), std::string::npos) << text;
  EXPECT_LE(started, 10) << text;
}

// Asked for eight threads on a machine that has none to give, the programs write what one
// thread writes rather than fail: the parts' jobs, the reading in pieces, the volumes ahead and
// the formatting threads all fall back to the converting thread.
TEST_F(SameOnThreads, NoThreadToBeHadWritesTheOneThreadFiles) {
  tuned_.knobs.exportJobLeastElementsPerPart = 0;  // the grid's boxes get volume jobs too
  const std::string vzt = dir_ + "/grid.vzt", stp = dir_ + "/grid.stp";
  ASSERT_EQ(RunProgram(LARGE_MODEL_PATH, {"200", vzt}).exitCode, 0);
  ASSERT_EQ(RunProgram(VZT2STEP_PATH, {"-i" + vzt, "-o" + stp, "-f214"}, {}).exitCode, 0);
  auto import = [&](const std::string& out, bool oneThread) {
    EnvScope env("ORV_STEP2_THREADS", "8");
    ::testing::internal::CaptureStdout();
    const long rc = RunInProcess(step2vzt::Run, {"STEP2vzt", "-i" + stp, "-o" + out, Config("STEP2VZT", "", oneThread)});
    const std::string said = Replaced(::testing::internal::GetCapturedStdout(), out);
    ax_clrall();
    return std::make_pair(rc, said);
  };
  const std::string one = dir_ + "/one.vzt", refused = dir_ + "/refused.vzt";
  const auto [oneRc, oneSaid] = import(one, true);
  ASSERT_EQ(oneRc, 0) << oneSaid;
  std::pair<long, std::string> many;
  {
    ThreadsRefused none;
    many = import(refused, false);
  }
  EXPECT_EQ(many.first, 0) << many.second;
  EXPECT_EQ(many.second, oneSaid);
  EXPECT_TRUE(ReadFile(refused) == ReadFile(one)) << "the neutral file differs from one thread's";

  const auto oneExport = ExportInProcess(vzt, dir_ + "/one.stp", "-f214", "", true);
  ASSERT_EQ(std::get<0>(oneExport), 0);
  std::tuple<long, std::vector<std::string>, std::string> manyExport;
  {
    ThreadsRefused none;
    manyExport = ExportInProcess(vzt, dir_ + "/refused.stp", "-f214", "", false);
  }
  EXPECT_EQ(std::get<0>(manyExport), 0);
  EXPECT_EQ(std::get<1>(manyExport), std::get<1>(oneExport));
  EXPECT_TRUE(std::get<2>(manyExport) == std::get<2>(oneExport)) << "the STEP data differ from one thread's";
}

// With the debug dumps asked for, the bodies given back unhealed heal at the end: each is loaded,
// healed and given back again while those before it are encoded on other threads.
TEST_F(SameOnThreads, BodiesHealedAtTheEndWhileOthersAreGivenBack) {
  const std::string vzt = dir_ + "/grid.vzt", stp = dir_ + "/grid.stp";
  ASSERT_EQ(RunProgram(LARGE_MODEL_PATH, {"200", vzt}).exitCode, 0);
  const ProgramResult written = RunProgram(VZT2STEP_PATH, {"-i" + vzt, "-o" + stp, "-f214"}, {});
  ASSERT_EQ(written.exitCode, 0) << written.output;
  EnvScope before("ORV_STEP2_WRITE_VZT_BEFORE_SEAM", dir_ + "/before.vzt");
  EnvScope after("ORV_STEP2_WRITE_VZT_AFTER_SEAM", dir_ + "/after.vzt");
  Import(stp, "healed-at-the-end");
}

}  // namespace
