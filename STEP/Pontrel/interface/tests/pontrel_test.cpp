// The translator class: settings, file checks, driver results, neutral-file reading and
// writing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "AxFreeGuard.h"
#include "Pontrel.h"
#include "ProgressLine.h"
#include "NotConverted.h"
#include "PontrelModelOps.h"
#include "PontrelRunContext.h"
#include "PontrelSettings.h"
#include "STEPUtil.h"
#include "wincompat/locale.h"
#include "gux.h"
#include "interface_test_util.h"

// Stands outside the unnamed namespace below, where a friend declaration in a header can name it.
// An instance keeps a reference to the Pontrel, so the object must outlive it.
class PontrelTestAccess {
 public:
  static void ChangeOptions(Pontrel& p, ov_TzVztToStepOpt& o) { p.ChangeOptionsByGuxHealingSwitches(o); }
  explicit PontrelTestAccess(const Pontrel& p) : p_(p) {}
  long DefaultLayer() const { return p_.DefaultLayer(); }
  bool IsConvertLayer() const { return p_.IsConvertLayer(); }
  bool IsConvertVisibility() const { return p_.IsConvertVisibility(); }
  bool IsConvertLineType() const { return p_.IsConvertLineType(); }
  bool IsConvertLineWidth() const { return p_.IsConvertLineWidth(); }
  long IsRead1byteEncodedCharMode() const { return p_.IsRead1byteEncodedCharMode(); }
  // Gives the operations table of one object's run. A replacement made through it leaves another
  // live object alone, which ObjectsAliveTogetherKeepTheirOwnRuns relies on.
  static PontrelModelOps& Ops(Pontrel& p) { return p.run_->modelOps; }

 private:
  const Pontrel& p_;
};

namespace {

// Shared by the tests and never reset between them, so a time found in it may come from an earlier
// test. That is why ImportVzt is checked only for not being negative.
_time_log_info g_timeLog;

// One Pontrel over a clean model, with the model operations restored afterwards.
class PontrelInterfaceClass : public ::testing::Test {
 protected:
  // The model outlives a test, so parts left by the previous one would show up in the component
  // counts and names without this.
  PontrelInterfaceClass() { ax_clrall(); }
  // Runs after the objects local to the test are gone, and also when an ASSERT ended the test
  // early, so a fake operation put in the active table cannot reach the next test.
  ~PontrelInterfaceClass() override { ActivePontrelModelOps() = DefaultPontrelModelOps(); }

  // After the layer come the switches for layer, visibility, line type and line width, all off
  // here, then character mode 2. Tests that need other values construct Pontrel directly.
  std::unique_ptr<Pontrel> Make(__tag_ax_process_type__ type = AX_PROCESS_GUX2STEP, long layer = 0) {
    auto p = std::make_unique<Pontrel>("", type, false, g_timeLog, layer, false, false, false, false, 2, nullptr);
    // Sends the messages of the ax_ functions through ShowMessageLine, the path of the program's
    // own lines. ReportLogReceivesTheMessages depends on it to find an ax_ShowMessageString text
    // in the log.
    ax_SetFuncShowMessageString(ShowMessageLine);
    return p;
  }

  // Asked for anew at each call, so no handle is kept across an ax_clrall().
  GxHandle Model3() {
    GxHandle m = nullptr;
    v3_GetModel(ax_GetModel(), &m);
    return m;
  }

  // The model written to a neutral file as the import side writes it, its console output dropped.
  long WriteModel(Pontrel& p, const std::string& file) {
    ov_TzStepToVztOpt importOptions;
    testing::internal::CaptureStdout();
    long rc = p.WriteVzt(file, importOptions);
    testing::internal::GetCapturedStdout();
    return rc;
  }

  // A box part attached to the model as a top tree.
  GxbPart AddPart(const char* name) {
    // The checks are EXPECT, since ASSERT cannot be used in a function that returns a value; after
    // a failure the part still goes back to the caller. Each call adds one more top tree, so two
    // calls give a model with two top parts and no assembly.
    GxbPart part;
    EXPECT_EQ(gxbCreateBoxPart(name, nullptr, nullptr, &part), 0);
    EXPECT_EQ(v3_AttachModelOccTree(Model3(), part.tree), 0);
    return part;
  }

  // Names come in the order the model hands its components out, so a test expecting several
  // different names sorts them first. If the collection fails, count stays 0 and the list is
  // empty.
  std::vector<std::string> ComponentNames(int wantedType) {
    std::vector<std::string> names;
    int count = 0;
    GxHandle* components = nullptr;
    // Holds the address of the pointer, so it can be set up before the call below fills it, and
    // the array is released on every way out.
    AxFreeGuard<GxHandle> guard(&components);
    v3_CollectAllComponentInModel(Model3(), &count, &components);
    for (int i = 0; i < count; ++i) {
      int type = 0;
      v3_GetComponentType(components[i], &type);
      if (type != wantedType) continue;
      char name[261] = {};
      v3_GetComponentName(components[i], 261, nullptr, name);
      names.push_back(name);
    }
    return names;
  }

  // googletest builds a new fixture for each test, so files of one test are not seen by another.
  // file() only forms a path, which is how the tests name files that must be missing.
  itest::ScratchDir dir;
};

TEST_F(PontrelInterfaceClass, ConstructorStoresTheSettings) {
  struct Case {
    long given;
    long stored;
  };
  // Any negative layer is stored as -1: -5 becomes -1, while 0 and 7 are kept as given. Layer 0 is
  // therefore a real setting and not the same as none.
  for (Case c : {Case{-5, -1}, Case{-1, -1}, Case{0, 0}, Case{7, 7}}) {
    auto p = Make(AX_PROCESS_STEP2GUX, c.given);
    EXPECT_EQ(PontrelTestAccess(*p).DefaultLayer(), c.stored);
    EXPECT_EQ(PontrelSettings::DefaultLayer(), c.stored);
  }
  {
    // The four switches alternate, so two neighbours swapped on their way into the object would
    // fail the checks below.
    Pontrel p("", AX_PROCESS_STEP2GUX, false, g_timeLog, 3, true, false, true, false, 1, nullptr);
    PontrelTestAccess a(p);
    EXPECT_TRUE(a.IsConvertLayer());
    EXPECT_FALSE(a.IsConvertVisibility());
    EXPECT_TRUE(a.IsConvertLineType());
    EXPECT_FALSE(a.IsConvertLineWidth());
    EXPECT_EQ(a.IsRead1byteEncodedCharMode(), 1);
    EXPECT_NE(GetSTEPErrorReporter(), nullptr);
    EXPECT_TRUE(GetSTEPErrorReporter()->IsQuiet());
  }
  // The settings and the reporter are the object's run's: nothing of them is left after it.
  EXPECT_EQ(PontrelSettings::DefaultLayer(), -1);
  // The object was given true here and character mode 1 below, so false and 2 show that the values
  // went back to the defaults and were not merely left alone.
  EXPECT_FALSE(PontrelSettings::ConvertLayer());
  EXPECT_EQ(PontrelSettings::CharacterMode(), 2);
  EXPECT_EQ(GetSTEPErrorReporter(), nullptr);
}

// What the import driver of a run saw of the settings.
struct SeenSettings {
  long layer;
  bool convertLayer;
  long characterMode;
  int encoding;
  // Compares member by member, so a field added to the struct takes part in the checks on g_seen
  // without further change.
  bool operator==(const SeenSettings&) const = default;
};
// Filled by the driver and read by the test. The tests set it back to {} (all zero and false), a
// value neither run below would record, to prove that the driver was not called.
SeenSettings g_seen;

// Reads the static settings rather than its arguments, so it records which run was in force during
// the call. It also reports the same content each time, to show that the warning comes once per
// run.
long RecordingImport(const std::string&, const ov_TzStepToVztOpt&) {
  g_seen = {PontrelSettings::DefaultLayer(), PontrelSettings::ConvertLayer(), PontrelSettings::CharacterMode(),
            PontrelSettings::TextEncoding()};
  ReportNotConverted("Widgets");
  return 0;
}

// Two objects alive side by side are two runs: each driver sees the settings and model
// operations its own object was given, and each run warns about its own content.
TEST_F(PontrelInterfaceClass, ObjectsAliveTogetherKeepTheirOwnRuns) {
  itest::ReportCapture capture;
  // The two objects differ in each setting recorded: layer 4 against -1, layer conversion on
  // against off, character mode 1 against 2. A value taken from the wrong run cannot match.
  Pontrel a("", AX_PROCESS_STEP2GUX, false, g_timeLog, 4, true, false, false, false, 1, nullptr);
  Pontrel b("", AX_PROCESS_STEP2GUX, false, g_timeLog, -1, false, false, false, false, 2, nullptr);
  PontrelTestAccess::Ops(a).RunImportDriver = RecordingImport;
  ov_TzStepToVztOpt legacy, automatic;
  // The encoding is not a constructor argument: ReadStep takes it from the options, and the driver
  // then finds it as PontrelSettings::TextEncoding().
  legacy.UseLegacyEncoding = 1;
  automatic.UseLegacyEncoding = -1;

  EXPECT_EQ(a.ReadStep("in.stp", legacy), 0);
  EXPECT_EQ(g_seen, (SeenSettings{4, true, 1, 1}));
  g_seen = {};
  // b never had its driver replaced: the real import finds no file.
  EXPECT_NE(b.ReadStep(dir.file("none.stp"), automatic), 0);
  EXPECT_EQ(g_seen, SeenSettings{});
  PontrelTestAccess::Ops(b).RunImportDriver = RecordingImport;
  EXPECT_EQ(b.ReadStep("in.stp", automatic), 0);
  EXPECT_EQ(g_seen, (SeenSettings{-1, false, 2, -1}));
  // Back to the first object after the second was both constructed and used last: its own settings
  // must be in force again.
  EXPECT_EQ(a.ReadStep("in.stp", legacy), 0);
  EXPECT_EQ(g_seen, (SeenSettings{4, true, 1, 1}));

  const std::string report = capture.text();
  // The recording driver ran three times, twice for a and once for b, and reported Widgets each
  // time. Two warnings mean one for each run, with a's second report dropped.
  std::size_t warnings = 0;
  for (std::size_t at = report.find("WARNING: Widgets not converted"); at != std::string::npos;
       at = report.find("WARNING: Widgets not converted", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 2u) << "once in each run: " << report;
}

// Console lines of one kind are counted per run: a run shows the first five of a kind in full,
// whatever another run alive beside it showed.
TEST_F(PontrelInterfaceClass, RepeatedLinesAreCountedPerRun) {
  auto a = Make();
  testing::internal::CaptureStdout();
  // The texts differ in their number, yet they count as one kind. These five use up what run a
  // shows in full.
  for (int i = 0; i < 5; ++i) ShowMessageLineF(STEP_MSG_WARNING, 0, "Face #%d failed", i);
  {
    // While b lives, lines are counted in its run, so Face #9 is the first of its kind there and
    // is shown. When the block ends, a's run takes over again with its count still at five.
    auto b = Make();
    ShowMessageLineF(STEP_MSG_WARNING, 0, "Face #%d failed", 9);
  }
  ShowMessageLineF(STEP_MSG_WARNING, 0, "Face #%d failed", 6);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("WARNING: Face #9 failed\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Face #6"), std::string::npos) << "the sixth of the first run is counted: " << out;
  testing::internal::CaptureStdout();
  // The end of the run prints what was held back: 6 lines in all less the 5 shown leaves 1 more.
  a.reset();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: 1 more like \"Face #6 failed\" (6 in all, the first 5 shown above)\n");
}

// One output name and direction. A result of 240 means the blocked name is the one tested; 0 means
// that a directory in that place did not matter.
struct StatusCase {
  const char* output;
  __tag_ax_process_type__ type;
  const char* blocked;  // a directory of this name makes the test of that name fail
  long result;
};

// Towards the neutral file, a name ending in neither .qelt (in any letter case) nor .vzt is tested
// with .qelt added: model.xyz is blocked by model.xyz.qelt and not by model.xyz. Towards STEP the
// name is tested as given.
TEST_F(PontrelInterfaceClass, CheckFileStatusTestsTheNameThatWillBeWritten) {
  const StatusCase cases[] = {
      {"model.xyz", AX_PROCESS_STEP2GUX, "model.xyz.qelt", 240},
      {"model.xyz", AX_PROCESS_STEP2GUX, "model.xyz", 0},
      {"model.QELT", AX_PROCESS_STEP2GUX, "model.QELT", 240},
      {"model.vzt", AX_PROCESS_STEP2GUX, "model.vzt.qelt", 0},
      {"model", AX_PROCESS_STEP2GUX, "model.qelt", 240},
      {"model.xyz", AX_PROCESS_GUX2STEP, "model.xyz.qelt", 0},
      {"model.xyz", AX_PROCESS_GUX2STEP, "model.xyz", 240},
      {"model.stp", AX_PROCESS_GUX2STEP, "other", 0},
  };
  for (const StatusCase& c : cases) {
    // A directory for each case, so that the blocking entry of one case cannot affect the next and
    // the count at the end is exact.
    itest::ScratchDir local;
    // A directory cannot be opened as a file for writing, whatever rights the user running the
    // tests has, which removing write permission would not ensure.
    std::filesystem::create_directory(local.path() / c.blocked);
    itest::ReportCapture capture;
    auto p = Make(c.type);
    EXPECT_EQ(p->CheckFileStatus("", local.file(c.output), c.type), c.result) << c.output << " " << c.blocked;
    if (c.result == 240) {
      // The fixed line, then the name tested and the system's reason.
      EXPECT_EQ(capture.text(), "ERROR  : Cannot open output file\nERROR  : Output file \"" + local.file(c.blocked) +
                                    "\": Is a directory\n");
    }
    // Only the blocking directory is there: the test leaves no file of its own behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(local.path()), {}), 1) << c.output;
  }
}

// Trying whether the output can be written must neither empty nor remove a file already there,
// since the earlier result has to survive until a new one is written.
TEST_F(PontrelInterfaceClass, CheckFileStatusKeepsAnExistingOutput) {
  auto p = Make(AX_PROCESS_GUX2STEP);
  std::string out = dir.file("old.stp");
  itest::WriteFile(out, "previous result");
  EXPECT_EQ(p->CheckFileStatus("", out, AX_PROCESS_GUX2STEP), 0);
  EXPECT_EQ(itest::ReadFile(out), "previous result");
}

// An empty input name is not tested and gives 0. A missing file and a directory both give 140, and
// the exact text compared at the end shows that the first two calls reported nothing.
TEST_F(PontrelInterfaceClass, CheckFileStatusOfTheInput) {
  itest::ReportCapture capture;
  auto p = Make();
  std::string in = dir.file("in.vzt");
  itest::WriteFile(in, "x");
  EXPECT_EQ(p->CheckFileStatus(in, "", AX_PROCESS_GUX2STEP), 0);
  EXPECT_EQ(p->CheckFileStatus("", "", AX_PROCESS_GUX2STEP), 0);
  EXPECT_EQ(p->CheckFileStatus(dir.file("missing.vzt"), dir.file("out.stp"), AX_PROCESS_GUX2STEP), 140);
  EXPECT_EQ(p->CheckFileStatus(dir.path().string(), "", AX_PROCESS_GUX2STEP), 140);
  EXPECT_EQ(capture.text(), "ERROR  : Cannot open input file\nERROR  : Input file \"" + dir.file("missing.vzt") +
                                "\": No such file or directory\nERROR  : Cannot open input file\nERROR  : Input file \"" +
                                dir.path().string() + "\": Is a directory\n");
}

TEST_F(PontrelInterfaceClass, ReportLogReceivesTheMessages) {
  auto p = Make();
  std::string log = dir.file("report.log");
  p->InitializeLog("", log.c_str(), "out.stp", AX_PROCESS_GUX2STEP);
  ax_ShowMessageString(1, 0, "into the log");
  ReportMessage("Face", 2004, "3");
  // Ends the run before the file is read: that closes the log, so its text is complete on disk,
  // and sets ReportLog() back to null.
  p.reset();
  EXPECT_EQ(itest::ReadFile(log), "INFO   : into the log\nERROR  : Face: Invalid composite curve #3\n");
  EXPECT_EQ(PontrelSettings::ReportLog(), nullptr);
}

TEST_F(PontrelInterfaceClass, UnopenableReportLogFallsBackToStandardOutput) {
  auto p = Make();
  // The parent directories do not exist and are not created, so opening the log must fail.
  std::string log = dir.file("no/such/dir/report.log");
  testing::internal::CaptureStdout();
  p->InitializeLog("", log.c_str(), "out.stp", AX_PROCESS_GUX2STEP);
  ShowMessageLine(0, 0, "still visible");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Error opening Log file " + log + "\nWARNING: Log file \"" + log +
                     "\" cannot be written (No such file or directory): messages go to the console\n"
                     "STATUS : still visible\n");
}

// Set by a test before each call; FakeExport and FakeImport hand it back as the result of their
// driver.
long g_driverResult = 0;
int g_planeResult = 0;
int g_planeCalls = 0;
long FakeExport(const std::string&, const ov_TzVztToStepOpt&, _time_log_info&) { return g_driverResult; }
// Counts its calls, because a resize that was skipped and one that succeeded would otherwise look
// the same from the result.
int FakePlanes(double*) {
  ++g_planeCalls;
  return g_planeResult;
}

// The result expected combines two steps. A failing driver gives its number plus 1000 and outranks
// the plane step, so 10 gives 1010 even with a plane failure; a plane failure alone gives 100, and
// the export still runs.
struct WriteStepCase {
  int analyticSurface;
  int plane;
  long driver;
  long result;
  int planeCalls;
  // @out stands for the output path, which is known only once the scratch directory exists.
  const char* log;
};

TEST_F(PontrelInterfaceClass, WriteStepResults) {
  const WriteStepCase cases[] = {
      {0, 0, 0, 0, 1, ""},
      {0, 1, 0, 100, 1, "ERROR  : ax_ModifyPlaneSizeAll\n"},
      {0, 1, 10, 1010, 1,
       "ERROR  : ax_ModifyPlaneSizeAll\nERROR  : zQuillTool.WriteStep iRc=1010\nERROR  : The STEP file @out was not "
       "written (result 1010); the messages above say why\n"},
      {0, 0, 999, 1999, 1,
       "ERROR  : zQuillTool.WriteStep iRc=1999\nERROR  : The STEP file @out was not written (result 1999); the "
       "messages above say why\n"},
      {1, 1, 0, 0, 0, ""},  // planes written as planes: no resize
  };
  for (const WriteStepCase& c : cases) {
    auto p = Make();
    itest::ReportCapture capture;
    // Set again on every pass and after Make(), because each object carries a table of operations
    // of its own.
    ActivePontrelModelOps().RunExportDriver = FakeExport;
    ActivePontrelModelOps().ModifyPlaneSizeAll = FakePlanes;
    g_driverResult = c.driver;
    g_planeResult = c.plane;
    g_planeCalls = 0;
    ov_TzVztToStepOpt options;
    options.AnalyticSurface = c.analyticSurface;
    EXPECT_EQ(p->WriteStep(dir.file("out.stp"), options, g_timeLog), c.result);
    EXPECT_EQ(g_planeCalls, c.planeCalls);
    std::string expected = c.log;
    // Replaces the first @out only, which is enough as no expected text holds more than one.
    if (std::size_t at = expected.find("@out"); at != std::string::npos) expected.replace(at, 4, dir.file("out.stp"));
    EXPECT_EQ(capture.text(), expected);
  }
}

// Leaving quiet mode is one-way within a run: level 3 keeps it, 4 ends it, and a later call with
// level 0 does not bring it back.
TEST_F(PontrelInterfaceClass, DebugLevelAboveThreeEndsQuietMode) {
  auto p = Make();
  ActivePontrelModelOps().RunExportDriver = FakeExport;
  g_driverResult = 0;
  ov_TzVztToStepOpt options;
  options.DebugLevel = 3;
  p->WriteStep(dir.file("out.stp"), options, g_timeLog);
  EXPECT_TRUE(GetSTEPErrorReporter()->IsQuiet());
  options.DebugLevel = 4;
  p->WriteStep(dir.file("out.stp"), options, g_timeLog);
  EXPECT_FALSE(GetSTEPErrorReporter()->IsQuiet());
  options.DebugLevel = 0;
  p->WriteStep(dir.file("out.stp"), options, g_timeLog);
  EXPECT_FALSE(GetSTEPErrorReporter()->IsQuiet());
  ax_stdbfg(0);
}

long FakeImport(const std::string&, const ov_TzStepToVztOpt&) { return g_driverResult; }

// Zero passes through and any other driver result is raised by 1000, as in WriteStep: 130 becomes
// 1130. The encoding stays readable after ReadStep has returned.
TEST_F(PontrelInterfaceClass, ReadStepStoresTheSettingsAndMapsTheResult) {
  auto p = Make(AX_PROCESS_STEP2GUX);
  ActivePontrelModelOps().RunImportDriver = FakeImport;
  ov_TzStepToVztOpt options;
  options.FixLoopTopologyLevel = 2;
  options.FixLoopTopologyAuto = false;
  options.UseLegacyEncoding = 1;
  g_driverResult = 0;
  EXPECT_EQ(p->ReadStep("in.stp", options), 0);
  EXPECT_EQ(PontrelSettings::TextEncoding(), 1);
  g_driverResult = 130;
  EXPECT_EQ(p->ReadStep("in.stp", options), 1130);
  PontrelSettings::SetTextEncoding(-1);
}

// The components of an imported model name the system that made them: "STEP " and the schemas
// of the file's header. A later run starts from "STEP " again.
TEST_F(PontrelInterfaceClass, ComponentsNameTheSchemasOfTheFileRead) {
  const std::string box = test_support::SourceDir() + "/samples/box.stp";
  // Both passes run the real import in one process. If the schemas were added to a text kept from
  // the first run, the second would carry them twice and fail the exact comparison.
  for (const char* run : {"first", "second"}) {
    SCOPED_TRACE(run);
    ax_clrall();
    auto p = Make(AX_PROCESS_STEP2GUX);
    ov_TzStepToVztOpt options;
    itest::ReportCapture capture;
    testing::internal::CaptureStdout();
    EXPECT_EQ(p->ReadStep(box, options), 0);
    EXPECT_EQ(p->WriteVzt(dir.file("box.vzt"), options), 0);
    testing::internal::GetCapturedStdout();
    int count = 0;
    GxHandle* components = nullptr;
    AxFreeGuard<GxHandle> guard(&components);
    ASSERT_EQ(v3_CollectAllComponentInModel(Model3(), &count, &components), 0);
    // Without this an import that produced no component would pass, as the loop below would check
    // nothing.
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
      char text[260] = {};
      ASSERT_EQ(v3_GetComponentNativeCADSystem(components[i], sizeof text, nullptr, text), 0);
      EXPECT_STREQ(text, "STEP AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }");
    }
  }
}

TEST_F(PontrelInterfaceClass, WriteVztThenReadVztGivesTheSameModel) {
  ov_TzStepToVztOpt importOptions;
  std::string out = dir.file("box.qelt");
  {
    // The writing object lives in its own block, so its run is over before the reading one begins.
    auto p = Make(AX_PROCESS_STEP2GUX);
    AddPart("Block");
    itest::ReportCapture capture;
    // Captured output goes to a file and not to a terminal, so the progress line is asked for
    // explicitly.
    SetProgressOnTerminal(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(p->WriteVzt(out, importOptions), 0);
    std::string stdoutText = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stdoutText, "\rSTATUS : Translated 100% of STEP file\n");
    // The run ends saying what it wrote and where.
    const std::string report = capture.text();
    // The progress message leaves out the .qelt ending, while the summary checked below gives the
    // full name.
    const std::string writing = "STATUS : Writing " + dir.file("box") + " ...\n";
    EXPECT_EQ(report.substr(0, writing.size()), writing);
    EXPECT_NE(report.find("INFO   : Wrote 1 parts, 0 assemblies, 0 annotations, 0 views to "), std::string::npos) << report;
    EXPECT_NE(report.find(" to " + out + "\n"), std::string::npos) << report;
  }
  ASSERT_TRUE(std::filesystem::exists(out));

  // Emptied so that whatever is found afterwards can only have come from the file.
  ax_clrall();
  auto p = Make();
  ov_TzVztToStepOpt options;
  itest::ReportCapture capture;
  EXPECT_EQ(p->ReadVzt(out, dir.file("box.stp"), options, nullptr, g_timeLog), 0);
  EXPECT_EQ(capture.text(), "STATUS : Reading VZT file...\nSTATUS : Finished Reading VZT file\n");
  EXPECT_GE(g_timeLog.ImportVzt, 0.0);
  EXPECT_EQ(ComponentNames(V3_COMPONENT_PART), std::vector<std::string>{"Block"});
  int count = 0;
  GxHandle* components = nullptr;
  AxFreeGuard<GxHandle> guard(&components);
  v3_CollectAllComponentInModel(Model3(), &count, &components);
  // Fatal on purpose, since components[0] is used next.
  ASSERT_EQ(count, 1);
  GxHandle body = STEPUtil::GetComponentBody(components[0]);
  ASSERT_NE(body, nullptr);
  int faces = 0, edges = 0, volumes = 0;
  ax_GetBodyFaceNum(body, &faces);
  ax_GetBodyEdgeNum(body, &edges);
  ax_GetBodyVolumeNum(body, &volumes);
  // A box has 6 faces of 4 edges each, and each edge is shared by two faces, which gives 24 / 2 =
  // 12 edges.
  EXPECT_EQ(faces, 6);
  EXPECT_EQ(edges, 12);
  EXPECT_EQ(volumes, 1);
  long target = 0;
  EXPECT_EQ(ax_GetTargetSystem(&target), 0);
  EXPECT_EQ(target, 198);
}

TEST_F(PontrelInterfaceClass, WriteVztExtensionRule) {
  struct Case {
    const char* output;   // relative to the scratch directory
    const char* written;  // the file that must exist afterwards
    const char* shown;
  };
  // The dot in the directory name is the point: the ending must be looked for in the file name
  // alone, or out.old/part would seem to have one and get no .vzt.
  std::filesystem::create_directory(dir.path() / "out.old");
  const Case cases[] = {
      {"part", "part.vzt", "part.vzt"},
      {"out.old/part", "out.old/part.vzt", "out.old/part.vzt"},
      {"part.qelt", "part.qelt", "part"},
      {"part.QELT", "part.QELT", "part"},
      {"p.vzt", "p.vzt", "p.vzt"},
  };
  for (const Case& c : cases) {
    ax_clrall();
    auto p = Make(AX_PROCESS_STEP2GUX);
    // The ending added to a bare name is a library setting. It is set on each pass so that the
    // cases do not depend on what ran before: part becomes part.vzt, while a name with .qelt in
    // any letter case is kept.
    ax_SetFileExtension(".vzt");
    AddPart("P");
    itest::ReportCapture capture;
    testing::internal::CaptureStdout();
    ov_TzStepToVztOpt options;
    EXPECT_EQ(p->WriteVzt(dir.file(c.output), options), 0) << c.output;
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::filesystem::exists(dir.file(c.written))) << c.output;
    const std::string report = capture.text();
    const std::string writing = "STATUS : Writing " + dir.file(c.shown) + " ...\n";
    EXPECT_EQ(report.substr(0, writing.size()), writing) << c.output;
    // The summary names the file written.
    EXPECT_NE(report.find(" to " + dir.file(c.written) + "\n"), std::string::npos) << report;
  }
  ax_SetFileExtension(".vzt");
}

// The two cases fail at different stages: with no parent directory the file cannot be opened
// (250), while a directory under the output's own name is noticed at the writing step (601).
TEST_F(PontrelInterfaceClass, WriteVztFailures) {
  std::filesystem::create_directory(dir.path() / "taken.qelt");
  struct Case {
    const char* output;
    long result;
    const char* line;
  };
  const Case cases[] = {
      {"missing/dir/out.qelt", 250, "ERROR  : Error in ax_stflwt\n"},
      {"taken.qelt", 601, "ERROR  : Error in writing output file\n"},  // a directory of that name
  };
  for (const Case& c : cases) {
    auto p = Make(AX_PROCESS_STEP2GUX);
    AddPart("P");
    ov_TzStepToVztOpt options;
    itest::ReportCapture capture;
    testing::internal::CaptureStdout();
    EXPECT_EQ(p->WriteVzt(dir.file(c.output), options), c.result) << c.output;
    std::string out = testing::internal::GetCapturedStdout();
    // A failed write is never announced as translated.
    EXPECT_EQ(out.find("Translated"), std::string::npos) << c.output;
    EXPECT_NE(capture.text().find(c.line), std::string::npos) << capture.text();
  }
}

TEST_F(PontrelInterfaceClass, WriteVztAnnouncesTheDefaultLayer) {
  Pontrel p("", AX_PROCESS_STEP2GUX, false, g_timeLog, 4, true, false, false, false, 2, nullptr);
  ax_SetFuncShowMessageString(ShowMessageLine);
  AddPart("P");
  itest::ReportCapture capture;
  testing::internal::CaptureStdout();
  ov_TzStepToVztOpt options;
  EXPECT_EQ(p.WriteVzt(dir.file("l.qelt"), options), 0);
  testing::internal::GetCapturedStdout();
  // rfind with position 0 matches at the very start or not at all, so the announcement must be the
  // first line reported.
  EXPECT_EQ(capture.text().rfind("STATUS : The element without layer setting is converted to Number 4 layer.\n", 0),
            0u)
      << capture.text();
}

// Results the two fakes below hand back; 0 is success.
int g_mirror = 0, g_split = 0;
int FakeMirror() { return g_mirror; }
int FakeSplit() { return g_split; }
int FakeBadTabCyl() { return 3; }

// A file that cannot be opened or recognised gives 150, one that breaks off while being read 501.
// A failed mirror copy gives 521 but does not stop the split, whose failure then replaces it: both
// failing gives 522 with the mirror error still reported. With mirror instances allowed neither
// failure counts.
TEST_F(PontrelInterfaceClass, ReadVztResults) {
  std::string good = dir.file("good.qelt");
  {
    auto p = Make(AX_PROCESS_STEP2GUX);
    AddPart("Block");
    ASSERT_EQ(WriteModel(*p, good), 0);
  }
  std::string bytes = itest::ReadFile(good);
  std::string cut = dir.file("cut.qelt");
  // Two thirds of the bytes keep the start of the file intact, so it is opened and accepted and
  // the error appears later, during reading. The junk file below is refused at once.
  itest::WriteFile(cut, bytes.substr(0, bytes.size() * 2 / 3));
  std::string junk = dir.file("junk.qelt");
  itest::WriteFile(junk, "not a neutral file");

  struct Case {
    const char* name;
    std::string input;
    bool allowMirror;
    int mirror;
    int split;
    long result;
  };
  const Case cases[] = {
      {"good", good, false, 0, 0, 0},
      {"missing", dir.file("none.qelt"), false, 0, 0, 150},
      {"junk", junk, false, 0, 0, 150},
      {"cut", cut, false, 0, 0, 501},
      {"mirror copy fails", good, false, 1, 0, 521},
      {"split fails", good, false, 0, 1, 522},
      {"both fail", good, false, 1, 1, 522},
      {"mirrors allowed", good, true, 1, 1, 0},
  };
  for (const Case& c : cases) {
    ax_clrall();
    auto p = Make();
    ActivePontrelModelOps().CopyMirrorInstance = FakeMirror;
    ActivePontrelModelOps().MakeComponentPerOccTree = FakeSplit;
    // Returns 3 in every case, so the good rows also prove that a failure here leaves the result
    // at 0.
    ActivePontrelModelOps().CheckAndModifyBadTabCylSurfAll = FakeBadTabCyl;  // only warns
    g_mirror = c.mirror;
    g_split = c.split;
    ov_TzVztToStepOpt options;
    options.AllowMirrorInstance = c.allowMirror;
    itest::ReportCapture capture;
    EXPECT_EQ(p->ReadVzt(c.input, dir.file("o.stp"), options, nullptr, g_timeLog), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_NE(capture.text().find("WARNING: ax_CheckAndModifyBadTabCylSurfAll\n"), std::string::npos);
    }
    if (c.mirror && !c.allowMirror) {
      EXPECT_NE(capture.text().find("ERROR  : v3_CopyMirrorInstance\n"), std::string::npos) << c.name;
    }
    if (c.result == 150) {
      EXPECT_NE(capture.text().find("ERROR  : Error in ax_stflrd\n"), std::string::npos) << c.name;
    }
    if (c.result == 501) {
      EXPECT_NE(capture.text().find("ERROR  : Error in reading input file\n"), std::string::npos) << c.name;
    }
  }
}

TEST_F(PontrelInterfaceClass, ReadVztNamesPartsAfterTheirTargetFiles) {
  std::string file = dir.file("names.qelt");
  {
    auto p = Make(AX_PROCESS_STEP2GUX);
    GxbPart bolt = AddPart("A");
    GxbPart nut = AddPart("B");
    // The .dummy_ext ending is dropped when the part takes the file's name, giving bolt, whereas
    // nut.stp is kept whole.
    ASSERT_EQ(gxbSetTargetFileName(bolt.component, "bolt.dummy_ext"), 0);
    ASSERT_EQ(gxbSetTargetFileName(nut.component, "nut.stp"), 0);
    ASSERT_EQ(WriteModel(*p, file), 0);
  }
  ax_clrall();
  auto p = Make();
  ov_TzVztToStepOpt options;
  options.UseFileNameAsPartName = true;
  options.ExternalReference = 0;
  ASSERT_EQ(p->ReadVzt(file, dir.file("o.stp"), options, nullptr, g_timeLog), 0);
  std::vector<std::string> names = ComponentNames(V3_COMPONENT_PART);
  // The order in which components are collected is not part of what is tested.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bolt", "nut.stp"}));
}

// A single part has nothing to refer to, so external reference 1 is switched off, and with
// protocol 1 the file version is raised from 0 to 1. The value -2 is kept but brings a warning.
// Two top parts get a new assembly above them, named top after sub/top.stp.
TEST_F(PontrelInterfaceClass, ExternalReferenceOnModelsWithoutAssemblies) {
  struct Case {
    int external;
    int protocol;
    int parts;
    int externalAfter;
    int fileVersionAfter;
    bool warned;
    std::vector<std::string> assemblies;
  };
  const Case cases[] = {
      {1, 1, 1, 0, 1, false, {}},
      {1, 3, 1, 0, 0, false, {}},
      {-2, 1, 1, -2, 0, true, {}},
      {2, 3, 2, 2, 0, false, {"top"}},  // two top parts: a new top assembly named after the output
  };
  for (const Case& c : cases) {
    std::string file = dir.file("m.qelt");
    {
      ax_clrall();
      auto p = Make(AX_PROCESS_STEP2GUX);
      for (int i = 0; i < c.parts; ++i) AddPart("P");
      ASSERT_EQ(WriteModel(*p, file), 0);
    }
    ax_clrall();
    auto p = Make();
    ov_TzVztToStepOpt options;
    options.ExternalReference = c.external;
    options.Protocol = c.protocol;
    options.FileVersion = 0;
    itest::ReportCapture capture;
    EXPECT_EQ(p->ReadVzt(file, dir.file("sub/top.stp"), options, nullptr, g_timeLog), 0);
    // ReadVzt changes the options it is given, and the caller's object shows what was decided.
    EXPECT_EQ(options.ExternalReference, c.externalAfter) << c.external;
    EXPECT_EQ(options.FileVersion, c.fileVersionAfter) << c.external;
    EXPECT_EQ(capture.text().find("WARNING: output STEP file with specified name may be invalid, please use STEP "
                                  "file with part name.\n") != std::string::npos,
              c.warned);
    EXPECT_EQ(ComponentNames(V3_COMPONENT_ASSEMBLY), c.assemblies);
  }
}

// An assembly already at the top is used as it is: no second one named after the output is added,
// and the external reference stays on, unlike with a single part.
TEST_F(PontrelInterfaceClass, OneTopAssemblyKeepsItsName) {
  std::string file = dir.file("a.qelt");
  {
    auto p = Make(AX_PROCESS_STEP2GUX);
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
    GxbAssembly assembly;
    ASSERT_EQ(gxbCreateAssemblyOfTwo("Pair", part, nullptr, nullptr, &assembly), 0);
    ASSERT_EQ(WriteModel(*p, file), 0);
  }
  ax_clrall();
  auto p = Make();
  ov_TzVztToStepOpt options;
  options.ExternalReference = 1;
  ASSERT_EQ(p->ReadVzt(file, dir.file("top.stp"), options, nullptr, g_timeLog), 0);
  EXPECT_EQ(ComponentNames(V3_COMPONENT_ASSEMBLY), std::vector<std::string>{"Pair"});
  EXPECT_EQ(options.ExternalReference, 1);
}

// History switch 318 set to 1 alters the analytic options even without the flavor option.
// Otherwise the flavor option has to be on and the target known: 104 turns the instance style off,
// 109 does that and also sets the view rule to 7. Targets 42 and -1 change nothing.
TEST_F(PontrelInterfaceClass, OptionTuningByHealingTarget) {
  auto p = Make();
  struct Case {
    int switch318;
    bool flavor;
    int healedFor;
    int analyticSurface;
    int viewRule;
    bool instanceStyle;
    const char* info;
  };
  const Case cases[] = {
      {1, false, 109, 255, -9, true, ""},
      {0, true, 104, 3, -9, false, "INFO   : Some parameter options were optimized for Creo Parametric.\n"},
      {0, true, 109, 3, 7, false, "INFO   : Some parameter options were optimized for SOLIDWORKS.\n"},
      {0, true, 42, 3, -9, true, ""},
      {0, true, -1, 3, -9, true, ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(gxbSetModelHistory(318, c.switch318, c.healedFor), 0);
    ov_TzVztToStepOpt options;
    // Starting values that differ from the tuned ones, so that an option left alone can be told
    // from one that was set.
    options.AnalyticSurface = 3;
    options.ViewWindowConversionRule = -9;
    options.SwapMDADR = 1;
    options.ConvertInstanceStyle = true;
    options.FlavorForTargetSystem = c.flavor;
    itest::ReportCapture capture(1);
    PontrelTestAccess::ChangeOptions(*p, options);
    EXPECT_EQ(options.AnalyticSurface, c.analyticSurface);
    EXPECT_EQ(options.ViewWindowConversionRule, c.viewRule);
    EXPECT_EQ(options.ConvertInstanceStyle, c.instanceStyle);
    EXPECT_EQ(capture.text(), c.info);
    if (c.switch318 == 1) {
      EXPECT_EQ(options.AnalyticCurve, 31);
    }
  }
  ax_stdbfg(0);
}

// With the option off the result is 0, although in.stp does not exist. With it on, a failure of
// the operation comes back as 10: its own number, 3 here, is not passed on.
TEST_F(PontrelInterfaceClass, StatisticsOnlyWhenAskedFor) {
  auto p = Make(AX_PROCESS_STEP2GUX);
  ov_TzStepToVztOpt options;
  options.ExportCAxIFStatistics = false;
  EXPECT_EQ(p->WriteVztStatistics("in.stp", options), 0);
  ActivePontrelModelOps().WriteStatistics = [](const std::string&, const ov_TzStepToVztOpt&) -> long { return 3; };
  options.ExportCAxIFStatistics = true;
  EXPECT_EQ(p->WriteVztStatistics("in.stp", options), 10);
  ActivePontrelModelOps().WriteStatistics = [](const std::string&, const ov_TzStepToVztOpt&) -> long { return 0; };
  EXPECT_EQ(p->WriteVztStatistics("in.stp", options), 0);
}

TEST_F(PontrelInterfaceClass, LanguageSelectsTheCharacterLocale) {
  struct Case {
    const char* lang;
    UINT codePage;
  };
  for (Case c : {Case{"ja_JP.UTF-8", 932}, Case{"th_TH.UTF-8", 0}}) {
    // Each pass starts from the C locale, whose code page is 0, so 0 afterwards means that the
    // constructor changed nothing.
    wcSetLocaleCType("C");
    std::string previous = EnvironmentValue("LC_ALL");
    setenv("LC_ALL", c.lang, 1);
    auto p = Make();
    // The environment is put back before the check. Make() is the only step that needs the
    // variable, and an empty earlier value is treated as not set.
    if (previous.empty()) {
      unsetenv("LC_ALL");
    } else {
      setenv("LC_ALL", previous.c_str(), 1);
    }
    // Thai is outside the table: the locale stays as it was.
    EXPECT_EQ(wcLocaleCodePage(), c.codePage) << c.lang;
  }
  wcSetLocaleCType("C");
}

}  // namespace
