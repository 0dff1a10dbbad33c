// Environment: configuration files, product ids, model identity, tolerances, neutral-file
// entry points and the old-file switch.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "file/vzt_file.h"
#include "gux_env.h"
#include "gux_log.h"
#include "store/store.h"

namespace {

std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
}

class EnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ax_clrall();
    ax_SetOldFileSwitch(0);
    ax_SetFuncShowMessageString(&quiet);
  }
  void TearDown() override {
    ax_clrall();
    ax_SetFuncShowMessageString(nullptr);
    for (auto& f : files_) std::remove(f.c_str());
  }
  static void quiet(int, int, const char*) {}
  std::string file(const std::string& name, const std::string& content) {
    std::string p = tempPath(name);
    std::ofstream(p, std::ios::binary) << content;
    files_.push_back(p);
    return p;
  }
  std::vector<std::string> files_;
};

TEST_F(EnvTest, ConfigurationKeysBySectionAndKey) {
  std::string longText(300, 'x');
  std::string cfg = file("run.cfg",
      "\xEF\xBB\xBF; comment\r\n"
      "[STEP2VZT]\r\n"
      "  DebugLevel = 3  \r\n"
      "XmlLogFileName=\"C:\\logs\\run.xml\"\r\n"
      "WriteOldFile=-7\n"
      "PointTolerance=1e-3\n"
      "Empty=\n"
      "NotNumber=12abc\n"
      "TooBig=99999999999\n"
      "Dup=first\nDup=second\n"
      "Long=" + longText + "\n"
      "# another comment\n"
      "[vzt2step]\nDebugLevel=1\n"
      "broken line without equals\n");
  struct Case { const char* section; const char* key; int kind; bool present; const char* text; long n; double d; };
  const Case cases[] = {
      {"STEP2VZT", "DebugLevel", 'l', true, nullptr, 3, 0},
      {"step2vzt", "debuglevel", 'l', true, nullptr, 3, 0},       // no regard to case
      {"VZT2STEP", "DebugLevel", 'l', true, nullptr, 1, 0},
      {"STEP2VZT", "WriteOldFile", 'l', true, nullptr, -7, 0},
      {"STEP2VZT", "XmlLogFileName", 't', true, "C:\\logs\\run.xml", 0, 0},  // quotes dropped
      {"STEP2VZT", "PointTolerance", 'd', true, nullptr, 0, 1e-3},
      {"STEP2VZT", "DebugLevel", 'd', true, nullptr, 0, 3.0},
      {"STEP2VZT", "Empty", 't', true, "", 0, 0},                 // present, empty
      {"STEP2VZT", "Empty", 'l', false, nullptr, 0, 0},           // but not a number
      {"STEP2VZT", "NotNumber", 'l', false, nullptr, 0, 0},
      {"STEP2VZT", "TooBig", 'l', false, nullptr, 0, 0},
      {"STEP2VZT", "Dup", 't', true, "first", 0, 0},
      {"STEP2VZT", "Missing", 't', false, nullptr, 0, 0},
      {"NOSECTION", "DebugLevel", 'l', false, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    std::string what = std::string(c.section) + "/" + c.key + "/" + char(c.kind);
    if (c.kind == 't') {
      char buf[261] = "unchanged";
      EXPECT_EQ(ax_RecordConfigOption(cfg.c_str(), c.section, c.key, buf) == 0, c.present) << what;
      EXPECT_STREQ(buf, c.present ? c.text : "unchanged") << what;
    } else if (c.kind == 'l') {
      std::int32_t v = 4242;
      EXPECT_EQ(ax_RecordConfigOptionLong(cfg.c_str(), c.section, c.key, &v) == 0, c.present) << what;
      EXPECT_EQ(v, c.present ? c.n : 4242) << what;
    } else {
      double v = 42.5;
      EXPECT_EQ(ax_RecordConfigOptionDouble(cfg.c_str(), c.section, c.key, &v) == 0, c.present) << what;
      EXPECT_EQ(v, c.present ? c.d : 42.5) << what;
    }
  }
  char buf[261];
  ASSERT_EQ(ax_RecordConfigOption(cfg.c_str(), "STEP2VZT", "Long", buf), 0);
  EXPECT_EQ(std::strlen(buf), 260u);                // cut to the record's 260 bytes
  // The file named by ax_SetConfigFile serves calls without a file.
  ax_SetConfigFile(cfg.c_str());
  std::int32_t v = 0;
  EXPECT_EQ(ax_RecordConfigOptionLong(nullptr, "VZT2STEP", "DebugLevel", &v), 0);
  EXPECT_EQ(v, 1);
  ax_SetConfigFile("");
  EXPECT_NE(ax_RecordConfigOptionLong("", "VZT2STEP", "DebugLevel", &v), 0);
  EXPECT_NE(ax_RecordConfigOptionLong(tempPath("none.cfg").c_str(), "A", "B", &v), 0);
}

TEST_F(EnvTest, ConfigurationChangesAreSeen) {
  std::string cfg = file("change.cfg", "[S]\nK=1\n");
  std::int32_t v = 0;
  ASSERT_EQ(ax_RecordConfigOptionLong(cfg.c_str(), "S", "K", &v), 0);
  EXPECT_EQ(v, 1);
  std::ofstream(cfg) << "[S]\nK=22\n";             // size changes: the cache is refreshed
  ASSERT_EQ(ax_RecordConfigOptionLong(cfg.c_str(), "S", "K", &v), 0);
  EXPECT_EQ(v, 22);
  // Rewritten with the same size and the same time stamp to the second: read again all the same.
  struct stat before {};
  ASSERT_EQ(stat(cfg.c_str(), &before), 0);
  std::ofstream(cfg) << "[S]\nK=33\n";
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, cfg.c_str(), times, 0), 0);
  ASSERT_EQ(ax_RecordConfigOptionLong(cfg.c_str(), "S", "K", &v), 0);
  EXPECT_EQ(v, 33);
}

// What this process has read so far, in bytes (every read call counted, cached or not).
long long BytesReadByProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// The settings of a run are some hundred look-ups in one file: a file of 20 MB was read whole at
// each, for seconds of work. Read once, it costs its size however many keys are looked up.
TEST_F(EnvTest, ALargeConfigurationIsReadOnceForManyLookups) {
  std::string text = "[S]\nK=7\n";
  while (text.size() < (size_t(20) << 20)) text += "; a comment line of the kind a generated file repeats\n";
  std::string cfg = file("large.cfg", text);
  const long long before = BytesReadByProcess();
  if (before < 0) GTEST_SKIP() << "no /proc/self/io";
  std::int32_t v = 0;
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(ax_RecordConfigOptionLong(cfg.c_str(), "S", "K", &v), 0);
    EXPECT_NE(ax_RecordConfigOptionLong(cfg.c_str(), "S", "Missing", &v), 0);
  }
  EXPECT_EQ(v, 7);
  EXPECT_LT(BytesReadByProcess() - before, 2 * (long long)text.size());
}

TEST_F(EnvTest, ProductIdsComposeAndSplit) {
  EXPECT_EQ(ax_GetProductIDFromSystemID(198, 1), 198001);
  EXPECT_EQ(ax_GetProductIDFromSystemID(100, 981), 100981);
  EXPECT_EQ(ax_GetProductIDFromSystemID(1000, 1), -1);
  std::int32_t s = 100, t = 100;
  ASSERT_EQ(ax_ParseProductID(117104, &s, &t), 0);
  EXPECT_EQ(s, 117);
  EXPECT_EQ(t, 104);
  ASSERT_EQ(ax_ParseProductID(100981, nullptr, &t), 0);
  EXPECT_EQ(t, 981);
  s = t = 100;
  EXPECT_NE(ax_ParseProductID(-5, &s, &t), 0);
  EXPECT_NE(ax_ParseProductID(1000000, &s, &t), 0);
  EXPECT_EQ(s, 100);                               // presets kept on failure
  EXPECT_EQ(t, 100);
}

TEST_F(EnvTest, IdentityUnitsAndTolerances) {
  GxHandle m = ax_GetModel();
  double d = 0;
  EXPECT_EQ(ax_SetModelUnit(m, 25.4), 0);
  EXPECT_EQ(ax_GetModelUnit(m, &d), 0);
  EXPECT_EQ(d, 25.4);
  EXPECT_NE(ax_SetModelUnit(m, 0.0), 0);
  EXPECT_NE(ax_SetModelUnit(nullptr, 1.0), 0);
  EXPECT_EQ(ax_SetModelOrgUnit(m, 1000.0), 0);
  EXPECT_EQ(ax_GetModelOrgUnit(m, &d), 0);
  EXPECT_EQ(d, 1000.0);
  EXPECT_EQ(ax_SetModelTolerance(m, 7, 0.02), 0);
  EXPECT_EQ(ax_GetModelTolerance(m, 7, &d), 0);
  EXPECT_EQ(d, 0.02);
  EXPECT_NE(ax_SetModelTolerance(m, 8, 0.02), 0);
  EXPECT_NE(ax_GetModelTolerance(m, -1, &d), 0);
  EXPECT_EQ(ax_GetTolByIndex(9), 0.0);
  EXPECT_EQ(ax_SetModelTolerance(m, 0, 0.5), 0);
  ax_SetDefaultTolerance();
  EXPECT_EQ(ax_GetTolByIndex(0), 0.001);
  EXPECT_EQ(ax_SetModelTolCoincOrg(m, 0.025), 0);
  ax_UpdateTolByOrgModel2(0);
  double rec[3] = {0, 0, 0};
  ASSERT_EQ(ax_GetTol(rec), 0);
  EXPECT_EQ(rec[0], 0.025);
  EXPECT_EQ(rec[2], ax_GetTolByIndex(2));

  std::int32_t id = 100;
  EXPECT_EQ(ax_GetModelOrgCadId(m, &id), 0);
  EXPECT_EQ(id, 100);
  EXPECT_NE(ax_GetTargetCadIdForHealingFromHealedSwitchInfo(m, &id), 0);  // never healed
  ax_SetTargetSystem(198);
  long ts = 0;
  EXPECT_EQ(ax_GetTargetSystem(&ts), 0);
  EXPECT_EQ(ts, 198);
  EXPECT_EQ(ax_SetModelProductVer(m, 11, 0, 0, 5), 0);
  EXPECT_EQ(gux::model()->productVer[3], 5);

  char ext[257];
  ASSERT_EQ(ax_GetFileExtension(ext), 0);
  EXPECT_STREQ(ext, ".vzt");
  EXPECT_NE(ax_SetFileExtension("qelt"), 0);       // needs its dot
  EXPECT_NE(ax_SetFileExtension("./x"), 0);        // no path parts
  EXPECT_EQ(ax_SetFileExtension(".qelt"), 0);
  ax_GetFileExtension(ext);
  EXPECT_STREQ(ext, ".qelt");
  ax_SetFileExtension(".vzt");
  EXPECT_STREQ(ax_strrchr("a.b.c", '.'), ".c");
  EXPECT_EQ(ax_strrchr(nullptr, '.'), nullptr);
}

TEST_F(EnvTest, NeutralFileWriteThenRead) {
  std::string path = tempPath("model.qelt");
  files_.push_back(path);
  GxHandle m = ax_GetModel();
  ax_SetModelUnit(m, 25.4);
  ax_SetSwitch(318, 1);
  ASSERT_EQ(ax_stflwt(path.c_str(), 117, 2, ax_GetProductIDFromSystemID(117, 104), 11, 0, 0), 0);
  ASSERT_EQ(ax_WriteVztWithPreProcess(0), 0);
  ASSERT_EQ(ax_CloseNeutralFiles(), 0);
  ax_SetDefaultSwitch();
  ax_clrall();

  std::int32_t pid = 0;
  ASSERT_EQ(ax_GetProductIdFromVztWithIniEnv(path.c_str(), &pid), 0);
  EXPECT_EQ(pid, 117104);
  gux::VztHeader h;
  ASSERT_EQ(gux::peekModelFile(path, &h, nullptr), 0);
  EXPECT_TRUE(h.qelt);                             // chosen by the extension
  EXPECT_EQ(h.version, gux::kVztVersion);

  ASSERT_EQ(ax_stflrd(path.c_str()), 0);
  ASSERT_EQ(v3_rednut(), 0);
  double u = 0;
  ax_GetModelUnit(m, &u);
  EXPECT_EQ(u, 25.4);
  std::int32_t id = 0;
  ax_GetModelOrgCadId(m, &id);
  EXPECT_EQ(id, 117);
  int sw = 0;
  ASSERT_EQ(ax_GetOrgSwitch(318, &sw), 0);         // the switches the file was made under
  EXPECT_EQ(sw, 1);
  EXPECT_NE(ax_GetOrgSwitch(5000, &sw), 0);
}

TEST_F(EnvTest, OldFileSwitchWritesTheOlderVersion) {
  struct Case { int version, revision, rc; int written; };
  const Case cases[] = {
      {gux::kVztOldestVersion, 2, 0, gux::kVztOldestVersion},
      {gux::kVztVersion, 0, 0, gux::kVztVersion},
      {gux::kVztVersion + 5, 0, 0, gux::kVztVersion},  // newer than we know: current
      {3, 0, 2, gux::kVztVersion},                      // older than we can write: refused
  };
  std::string path = tempPath("old.vzt");
  files_.push_back(path);
  for (const Case& c : cases) {
    ax_SetOldFileSwitch(0);
    EXPECT_EQ(ax_SetOldFileSwitchWithRev(c.version, c.revision), c.rc) << c.version;
    ASSERT_EQ(ax_WriteVzt(path.c_str()), 0);
    gux::VztHeader h;
    ASSERT_EQ(gux::peekModelFile(path, &h, nullptr), 0);
    EXPECT_EQ(h.version, c.written) << c.version;
    if (c.rc == 0 && c.version == gux::kVztOldestVersion) {
      EXPECT_EQ(h.revision, c.revision);
    }
    ASSERT_EQ(ax_stflrd(path.c_str()), 0);
    EXPECT_EQ(v3_rednut(), 0) << c.version;
  }
}

TEST_F(EnvTest, BadNeutralFilesFailCleanly) {
  std::string garbage = file("garbage.vzt", "ISO-10303-21;\nHEADER;\nENDSEC;\n");
  gux::model()->orgCadId = 117;
  EXPECT_NE(ax_stflrd(garbage.c_str()), 0);
  EXPECT_NE(ax_stflrd(tempPath("missing.vzt").c_str()), 0);
  EXPECT_NE(v3_rednut(), 0);                       // nothing prepared
  std::int32_t pid = 7;
  EXPECT_NE(ax_GetProductIdFromVztWithIniEnv(garbage.c_str(), &pid), 0);
  EXPECT_EQ(pid, 7);

  // A good header over a damaged body: prepared, but reading fails and empties the model.
  std::string good = tempPath("good.vzt");
  files_.push_back(good);
  ASSERT_EQ(ax_WriteVzt(good.c_str()), 0);
  std::string damaged;
  {
    std::ifstream in(good, std::ios::binary);
    damaged.assign(std::istreambuf_iterator<char>(in), {});
  }
  damaged[damaged.size() - 3] ^= 0x55;
  std::string bad = file("damaged.vzt", damaged);
  ASSERT_EQ(ax_stflrd(bad.c_str()), 0);
  EXPECT_NE(v3_rednut(), 0);
  EXPECT_EQ(gux::model()->orgCadId, 100);
  EXPECT_TRUE(gux::allObjects().empty());

  EXPECT_NE(ax_stflwt(tempPath("no/such/dir/out.vzt").c_str(), 100, 0, 0, 11, 0, 0), 0);
  EXPECT_NE(v3_wrtall(), 0);                       // nothing prepared
}

TEST_F(EnvTest, FileStatusSizeAndTime) {
  std::string f = file("five.txt", "12345");
  EXPECT_EQ(ax_CheckFileStatus2(f.c_str()), 0);
  EXPECT_NE(ax_CheckFileStatus2(tempPath("nope").c_str()), 0);
  EXPECT_NE(ax_CheckFileStatus2(::testing::TempDir().c_str()), 0);  // a directory
  std::int64_t n = 0, t = 0;
  EXPECT_EQ(ax_GetFileSize(f.c_str(), &n), 0);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(ax_GetFileLastWriteTime(f.c_str(), &t), 0);
  EXPECT_GT(t, 1600000000);
}

}  // namespace
