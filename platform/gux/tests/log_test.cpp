// Messages, status log, XML log, model error log, progress meters and switches.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file/vzt_file.h"
#include "gux_ann.h"
#include "gux_env.h"
#include "gux_log.h"
#include "store/store.h"

namespace {

std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
}
std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Line { int level, minimum; std::string text; };
std::vector<Line> g_lines;
void recordPrinter(int level, int minimum, const char* text) { g_lines.push_back({level, minimum, text}); }

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ax_clrall();
    g_lines.clear();
    ax_stdbfg(0);
  }
  void TearDown() override {
    ax_SetFuncShowMessageString(nullptr);
    ax_RegisterWarningCallback(nullptr, nullptr, nullptr);
    ax_stdbfg(0);
    ax_LogTerminate();
    ax_SetDefaultSwitch();
    ax_clrall();
  }
};

TEST_F(LogTest, PrinterGetsMessagesFromTheirMinimumDebugLevelOn) {
  ax_SetFuncShowMessageString(&recordPrinter);
  struct Case { int debug, level, minimum; bool shown; };
  const Case cases[] = {
      {0, 1, 2, false}, {1, 1, 2, false}, {2, 1, 2, true}, {5, 1, 2, true},
      {0, 3, 0, true}, {0, 0, 0, true}, {-1, 3, 0, false},
  };
  for (const Case& c : cases) {
    g_lines.clear();
    ax_stdbfg(c.debug);
    EXPECT_EQ(ax_GetDebugLevel(c.level), c.debug);
    EXPECT_EQ(ax_ShowMessageString(c.level, c.minimum, "x"), 0);
    ASSERT_EQ(g_lines.size(), c.shown ? 1u : 0u) << c.debug << " " << c.minimum;
    if (c.shown) {
      EXPECT_EQ(g_lines[0].level, c.level);
      EXPECT_EQ(g_lines[0].minimum, c.minimum);
      EXPECT_EQ(g_lines[0].text, "x");
    }
  }
  EXPECT_NE(ax_ShowMessageString(0, 0, nullptr), 0);
}

TEST_F(LogTest, WithoutPrinterLinesGoToStandardOutputWithTheirPrefix) {
  ax_SetFuncShowMessageString(nullptr);
  ax_stdbfg(1);
  testing::internal::CaptureStdout();
  ax_ShowMessageString(0, 0, "s");
  ax_ShowMessageString(1, 1, "i");
  ax_ShowMessageString(2, 0, "w");
  ax_ShowMessageString(3, 0, "e");
  ax_ShowMessageString(1, 2, "hidden");
  ax_ShowMessageString(7, 0, "odd");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "STATUS : s\nINFO   : i\nWARNING: w\nERROR  : e\n: odd\n");
}

int g_kind = -1;
std::string g_warning;
int warningCallback(int kind, const char* text) {
  g_kind = kind;
  g_warning = text;
  return 0;
}

TEST_F(LogTest, LibraryProblemsReachTheWarningCallback) {
  ax_RegisterWarningCallback(ax_GetModel(), &warningCallback, nullptr);
  std::string bad = tempPath("bad.vzt");
  std::ofstream(bad) << "not a model";
  EXPECT_NE(ax_stflrd(bad.c_str()), 0);
  EXPECT_EQ(g_kind, 0);
  EXPECT_NE(g_warning.find("signature"), std::string::npos) << g_warning;
  std::remove(bad.c_str());
}

TEST_F(LogTest, StatusLogLines) {
  std::string path = tempPath("status.log");
  setenv("GUX_STATUS_LOG", path.c_str(), 1);
  EXPECT_NE(ax_ShowMessageInStatusLog("before"), 0);  // no log open yet
  ASSERT_EQ(ax_InitializeStatusLogFile("STEP2VZT"), 0);
  EXPECT_EQ(ax_ShowMessageInStatusLog("Start of writing VZT."), 0);
  EXPECT_EQ(ax_TerminateStatusLogFile(), 0);
  EXPECT_EQ(ax_TerminateStatusLogFile(), 0);          // twice is harmless
  EXPECT_NE(ax_ShowMessageInStatusLog("after"), 0);
  unsetenv("GUX_STATUS_LOG");
  std::string s = slurp(path);
  EXPECT_NE(s.find("STEP2VZT: status log started"), std::string::npos);
  EXPECT_NE(s.find(" Start of writing VZT.\n"), std::string::npos);
  EXPECT_EQ(s.find("before"), std::string::npos);
  EXPECT_NE(ax_InitializeStatusLogFile("../evil"), 0);  // not a file name
  std::remove(path.c_str());
}

TEST_F(LogTest, XmlLogHoldsEscapedEntriesOfTheRun) {
  std::string path = tempPath("run.xml");
  ASSERT_EQ(ax_LogInitialize(path.c_str(), 0, 1, 1), 0);
  ax_LogStartTime();
  ax_LogModuleName("/opt/bin/STEP2vzt");
  ax_LogOutputNativeFileName("in <&> \"a\".stp");
  GxHandle m = ax_GetModel();
  auto* elem = gux::create<GxErrorEntry>();
  gux::registerId(gux::create<GxErrorEntry>(), elem, 12);
  GxHandle detail = elem;
  EXPECT_EQ(v3_LogErrorInfoInModel(m, 5, 0, nullptr, "Cannot open output file"), 0);
  EXPECT_EQ(v3_LogErrorInfo(elem, 8, 3, &detail, "bad\x01 \xff text & <tag>"), 0);
  double c[3] = {1.5, -2, 0.1};
  EXPECT_EQ(ax_LogC2EFailedEntity2(nullptr, 6, "ADVANCED_FACE", "123", "LoadFace", 1, c), 0);
  EXPECT_EQ(ax_LogC2EFailedComponent(m, 17, "PRODUCT", "7", "a Shell Not Found"), 0);
  EXPECT_EQ(v3_LogPmiPropertyLoss(elem, "Color", "lost"), 0);
  GxHandle gdt = nullptr;
  ASSERT_EQ(v3_CreateAnnotation(V3_ANN_GDT, m, &gdt), 0);
  ASSERT_EQ(v3_SetAnnFeatureName(gdt, "Position <1>"), 0);
  EXPECT_EQ(v3_LogPmiPropertyLoss(gdt, "Conditional Modifier", "no counterpart"), 0);
  EXPECT_NE(v3_LogErrorInfo(nullptr, 1, 0, nullptr, "x"), 0);
  EXPECT_NE(v3_LogErrorInfoInModel(elem, 1, 0, nullptr, "x"), 0);  // not the model
  ax_LogEndTime();
  ASSERT_EQ(ax_LogWriteAllStoredInfo(), 0);
  ax_LogTerminate();
  std::string s = slurp(path);
  EXPECT_EQ(s.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TranslationLog process=\"STEP2VZT\"", 0), 0u) << s;
  EXPECT_NE(s.find("<Module>/opt/bin/STEP2vzt</Module>"), std::string::npos);
  EXPECT_NE(s.find("<NativeFile>in &lt;&amp;&gt; &quot;a&quot;.stp</NativeFile>"), std::string::npos);
  EXPECT_NE(s.find("<StartTime>"), std::string::npos);
  EXPECT_NE(s.find("<EndTime>"), std::string::npos);
  EXPECT_NE(s.find("<Entries count=\"6\">"), std::string::npos);
  EXPECT_NE(s.find("<Error category=\"5\" subCode=\"0\">Cannot open output file</Error>"), std::string::npos);
  EXPECT_NE(s.find("element=\"GxErrorEntry 12\">bad? ? text &amp; &lt;tag&gt;</Error>"), std::string::npos) << s;
  EXPECT_NE(s.find("<ConversionFailure kind=\"6\" entityType=\"ADVANCED_FACE\" entityId=\"123\" x=\"1.5\" y=\"-2\" z=\"0.10000000000000001\">LoadFace</ConversionFailure>"), std::string::npos) << s;
  EXPECT_NE(s.find("<PropertyLoss property=\"Color\" annotation=\"12\">lost</PropertyLoss>"), std::string::npos) << s;
  EXPECT_NE(s.find("<PropertyLoss property=\"Conditional Modifier\" annotation=\"0\" type=\"104\" "
                   "name=\"Position &lt;1&gt;\">no counterpart</PropertyLoss>"),
            std::string::npos)
      << s;

  // The same entries are in the model's own log and travel with its file.
  EXPECT_EQ(gux::model()->errorLog.size(), 4u);
  EXPECT_EQ(gux::model()->propertyLoss.size(), 2u);
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(gux::encodeModel(gux::VztHeader{}, bytes, nullptr), 0);
  ASSERT_EQ(gux::decodeModel(bytes.data(), bytes.size(), nullptr), 0);
  ASSERT_EQ(gux::model()->errorLog.size(), 4u);
  auto* f = gux::cast<GxErrorEntry>(gux::model()->errorLog[2]);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->entityType, "ADVANCED_FACE");
  EXPECT_EQ(f->point[2], 0.1);
  std::remove(path.c_str());
}

TEST_F(LogTest, XmlLogNeedsACreatableFile) {
  EXPECT_NE(ax_LogInitialize("", 1, 1, 1), 0);
  EXPECT_NE(ax_LogInitialize(tempPath("no/dir/x.xml").c_str(), 1, 1, 1), 0);
  EXPECT_NE(ax_LogStartTime(), 0);
  EXPECT_NE(ax_LogWriteAllStoredInfo(), 0);
  // Errors are still kept in the model without an XML log.
  EXPECT_EQ(ax_LogErrorInfo(ax_GetModel(), -1, 0, 0, ""), 0);
  EXPECT_EQ(gux::model()->errorLog.size(), 1u);
}

TEST_F(LogTest, MetersApplyOnlyWhileActiveAndAreShared) {
  std::string name = "guxtest_" + std::to_string(getpid());
  ASSERT_EQ(ax_StartShareProgressInfoFromKernelSide(name.c_str()), 0);
  int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  struct Shared { char magic[8]; std::uint32_t version; std::int32_t main, sub; std::uint32_t updates; };
  auto* sh = static_cast<Shared*>(mmap(nullptr, sizeof(Shared), PROT_READ, MAP_SHARED, fd, 0));
  close(fd);
  ASSERT_NE(sh, MAP_FAILED);
  EXPECT_STREQ(sh->magic, "GUXPROG");
  ax_ActivateProcessMeterMain(0);
  EXPECT_NE(ax_SetProcessMeterMain(40), 0);
  EXPECT_EQ(sh->main, 0);
  ax_ActivateProcessMeterMain(1);
  EXPECT_EQ(ax_SetProcessMeterMain(40), 0);
  ax_ActivateProcessMeterMain(0);
  ax_ActivateProcessMeterSub(1);
  EXPECT_EQ(ax_SetProcessMeterSub(250), 0);
  ax_ActivateProcessMeterSub(0);
  EXPECT_EQ(sh->main, 40);
  EXPECT_EQ(sh->sub, 100);                       // clamped
  munmap(sh, sizeof(Shared));
  EXPECT_EQ(ax_EndShareProgressInfoFromKernelSide(), 0);
  EXPECT_LT(shm_open(("/" + name).c_str(), O_RDONLY, 0), 0);  // removed
  for (const char* bad : {"", "a/b", "../x", "with space"})
    EXPECT_NE(ax_StartShareProgressInfoFromKernelSide(bad), 0) << bad;
}

TEST_F(LogTest, SwitchesDefaultsAndEnvironment) {
  EXPECT_EQ(ax_SetSwitch(142, 1), 0);
  EXPECT_NE(ax_SetSwitch(1000, 1), 0);
  EXPECT_NE(ax_SetSwitch(-1, 1), 0);
  setenv("GUX_SWITCH_67", "3", 1);
  setenv("GUX_SWITCH_68", "x", 1);               // not a number: ignored
  setenv("GUX_SWITCH_5000", "1", 1);             // outside the table: ignored
  ax_SetDefaultSwitch();
  EXPECT_EQ(ax_SetSwitchByEnv(), 0);
  unsetenv("GUX_SWITCH_67");
  unsetenv("GUX_SWITCH_68");
  unsetenv("GUX_SWITCH_5000");
  // The table in force is stored with the file and read back as the original switches.
  std::string path = tempPath("sw.vzt");
  ASSERT_EQ(ax_WriteVzt(path.c_str()), 0);
  ax_SetDefaultSwitch();
  ax_clrall();
  ASSERT_EQ(ax_stflrd(path.c_str()), 0);
  ASSERT_EQ(v3_rednut(), 0);
  int v = -1;
  ASSERT_EQ(ax_GetOrgSwitch(67, &v), 0);
  EXPECT_EQ(v, 3);
  ASSERT_EQ(ax_GetOrgSwitch(142, &v), 0);
  EXPECT_EQ(v, 0);                               // reset by the defaults
  ASSERT_EQ(ax_GetOrgSwitch(68, &v), 0);
  EXPECT_EQ(v, 0);
  std::remove(path.c_str());
}

// What a thread says while it has a record waits for the replay, and goes to the logs and meters
// as they are when it is replayed; the model's own error log is written at once.
TEST_F(LogTest, ARecordGivesOutAtReplayIntoTheLogsAsTheyAreThen) {
  const std::string xmlPath = tempPath("record.xml");
  const std::string statusPath = tempPath("record_status.log");
  const std::string meterName = "guxrecord_" + std::to_string(getpid());
  struct Shared { char magic[8]; std::uint32_t version; std::int32_t main, sub; std::uint32_t updates; };
  ASSERT_EQ(ax_StartShareProgressInfoFromKernelSide(meterName.c_str()), 0);
  int fd = shm_open(("/" + meterName).c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  auto* meters = static_cast<Shared*>(mmap(nullptr, sizeof(Shared), PROT_READ, MAP_SHARED, fd, 0));
  close(fd);
  ASSERT_NE(meters, MAP_FAILED);
  ASSERT_EQ(ax_LogInitialize(xmlPath.c_str(), 0, 0, 0), 0);
  ax_SetFuncShowMessageString(nullptr);
  const std::int32_t meterBefore = meters->main;
  const std::uint32_t updatesBefore = meters->updates;

  AxLogRecord* record = ax_LogRecordCreate();
  EXPECT_EQ(ax_LogRecordEmpty(record), 1);
  std::thread([&] {
    EXPECT_EQ(ax_LogRecordSet(record), nullptr);
    EXPECT_EQ(ax_LogErrorInfo(ax_GetModel(), 3, 1, nullptr, "kept entry"), 0);
    EXPECT_EQ(ax_LogC2EFailedComponent(ax_GetModel(), 10, "PRODUCT", "4", "kept failure"), 0);
    EXPECT_EQ(ax_ShowMessageInStatusLog("kept status"), 0);  // no status log open yet
    EXPECT_EQ(ax_ActivateProcessMeterMain(1), 0);
    EXPECT_EQ(ax_SetProcessMeterMain(meterBefore == 37 ? 38 : 37), 0);
    EXPECT_EQ(ax_ActivateProcessMeterMain(0), 0);
    EXPECT_EQ(ax_SetProcessMeterMain(90), 0);  // inactive when replayed: not applied then
    EXPECT_EQ(ax_ShowMessageString(2, 0, "kept line"), 0);
    EXPECT_EQ(ax_LogRecordSet(nullptr), record);
  }).join();
  EXPECT_EQ(ax_LogRecordEmpty(record), 0);
  EXPECT_EQ(gux::model()->errorLog.size(), 2u) << "model data is written at once";
  EXPECT_EQ(meters->main, meterBefore);
  EXPECT_EQ(meters->updates, updatesBefore);

  setenv("GUX_STATUS_LOG", statusPath.c_str(), 1);
  ASSERT_EQ(ax_InitializeStatusLogFile("STEP2VZT"), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ax_LogRecordReplay(record), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: kept line\n");
  EXPECT_EQ(ax_LogRecordEmpty(record), 1);
  EXPECT_EQ(meters->main, meterBefore == 37 ? 38 : 37);
  ax_TerminateStatusLogFile();
  unsetenv("GUX_STATUS_LOG");
  EXPECT_NE(slurp(statusPath).find(" kept status\n"), std::string::npos);
  ASSERT_EQ(ax_LogWriteAllStoredInfo(), 0);
  const std::string xml = slurp(xmlPath);
  EXPECT_NE(xml.find("<Entries count=\"2\">"), std::string::npos) << xml;
  EXPECT_LT(xml.find("kept entry"), xml.find("kept failure")) << xml;

  // Replayed with the XML log closed, an entry goes nowhere, as one given then would.
  std::thread([&] {
    ax_LogRecordSet(record);
    ax_LogErrorInfo(ax_GetModel(), 3, 1, nullptr, "late entry");
    ax_LogRecordSet(nullptr);
  }).join();
  ax_LogTerminate();
  EXPECT_EQ(ax_LogRecordReplay(record), 0);
  EXPECT_NE(ax_LogWriteAllStoredInfo(), 0);
  EXPECT_NE(ax_LogRecordReplay(nullptr), 0);
  ax_LogRecordFree(record);
  munmap(meters, sizeof(Shared));
  ax_EndShareProgressInfoFromKernelSide();
  std::remove(xmlPath.c_str());
  std::remove(statusPath.c_str());
}

}  // namespace
