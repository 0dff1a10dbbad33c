// What a part's conversion says on a worker under a MessageRecorder, replayed on the converting
// thread, comes out as if said there: console, report log, XML log, status log, meters and the
// reporter's counts alike, the repeated lines and once-per-kind warnings decided at replay.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "MessageRecord.h"
#include "NotConverted.h"
#include "Pontrel.h"
#include "PontrelRunContext.h"
#include "PontrelSettings.h"
#include "ProgressLine.h"
#include "ReportMessageInternal.h"
#include "S2GImportState.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "gux_log.h"
#include "gux_types.h"
#include "lumo_kernel.h"
#include "test_support/files.h"

namespace {

using Say = std::function<void(S2GRunContext&)>;

// A part is said with an import run context of its own, as a job converts it: what the driver
// decides from its own counts is the job's business, what the messages decide is tested here.
void SayPart(const Say& say) {
  S2GRunContext run;
  run.totalEntityCount = 400;
  say(run);
}

// Everything a run's messages leave behind.
struct Outcome {
  std::string out, err;   // standard output (the repeated kinds' summary included) and error
  std::string reportLog;  // empty on a console run
  std::string xmlLog;
  std::string statusLog;  // without its time stamps
  int reports = 0, lastCode = 0, lastSeverity = 0;
  std::string lastText;
  unsigned long suppressed = 0;
  std::int32_t meterMain = 0, meterSub = 0;
  std::uint32_t meterUpdates = 0;
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.out == b.out && a.err == b.err && a.reportLog == b.reportLog && a.xmlLog == b.xmlLog &&
         a.statusLog == b.statusLog && a.reports == b.reports && a.lastCode == b.lastCode &&
         a.lastSeverity == b.lastSeverity && a.lastText == b.lastText && a.suppressed == b.suppressed &&
         a.meterMain == b.meterMain && a.meterSub == b.meterSub && a.meterUpdates == b.meterUpdates;
}

void ExpectSame(const Outcome& a, const Outcome& b, const std::string& what) {
  EXPECT_EQ(a.out, b.out) << what;
  EXPECT_EQ(a.err, b.err) << what;
  EXPECT_EQ(a.reportLog, b.reportLog) << what;
  EXPECT_EQ(a.xmlLog, b.xmlLog) << what;
  EXPECT_EQ(a.statusLog, b.statusLog) << what;
  EXPECT_EQ(a.reports, b.reports) << what;
  EXPECT_EQ(a.lastCode, b.lastCode) << what;
  EXPECT_EQ(a.lastSeverity, b.lastSeverity) << what;
  EXPECT_EQ(a.lastText, b.lastText) << what;
  EXPECT_EQ(a.suppressed, b.suppressed) << what;
  EXPECT_EQ(a.meterMain, b.meterMain) << what;
  EXPECT_EQ(a.meterSub, b.meterSub) << what;
  EXPECT_EQ(a.meterUpdates, b.meterUpdates) << what;
}

std::string ReadAll(std::FILE* f) {
  std::string text;
  std::fflush(f);
  std::rewind(f);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  return text;
}

// The layout the meters are published in.
struct SharedMeters {
  char magic[8];
  std::uint32_t version;
  std::int32_t main, sub;
  std::uint32_t updates;
};

// One translation's message sinks, all open, on a fresh run bound for the stage's life: a
// report log or the console, the XML log, the status log, shared meters, plain progress lines.
class Stage {
 public:
  explicit Stage(bool reportLog) : binding_(run_) {
    ax_clrall();
    ax_stdbfg(0);
    ax_SetFuncShowMessageString(ShowMessageLine);
    ax_RegisterWarningCallback(nullptr, KernelWarningCallback, nullptr);
    run_.reporter = &reporter_;
    PontrelSettings::SetErrorsIntoModel(true);
    if (reportLog) {
      log_ = std::tmpfile();
      PontrelSettings::SetReportLog(log_);
      reporter_.SetLogStream(log_);
    }
    xmlPath_ = dir_.file("run.xml");
    EXPECT_EQ(ax_LogInitialize(xmlPath_.c_str(), 0, 0, 0), 0);
    statusPath_ = dir_.file("status.log");
    setenv("GUX_STATUS_LOG", statusPath_.c_str(), 1);
    EXPECT_EQ(ax_InitializeStatusLogFile("MSGREC"), 0);
    meterName_ = "pontrel_msgrec_" + std::to_string(getpid());
    EXPECT_EQ(ax_StartShareProgressInfoFromKernelSide(meterName_.c_str()), 0);
    SetProgressOnTerminal(0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
  }
  ~Stage() {
    PontrelSettings::SetReportLog(nullptr);
    PontrelSettings::SetErrorsIntoModel(false);
    if (log_) std::fclose(log_);
    ax_LogTerminate();
    ax_EndShareProgressInfoFromKernelSide();
    unsetenv("GUX_STATUS_LOG");
    SetProgressOnTerminal(-1);
  }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  std::string ReportLogSoFar() const { return log_ ? ReadAll(log_) : std::string(); }

  Outcome Finish() {
    Outcome o;
    ShowRepeatedMessageCounts();
    {
      const int fd = shm_open(("/" + meterName_).c_str(), O_RDONLY, 0);
      EXPECT_GE(fd, 0);
      if (fd >= 0) {
        void* p = mmap(nullptr, sizeof(SharedMeters), PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (p != MAP_FAILED) {
          const auto* m = static_cast<const SharedMeters*>(p);
          o.meterMain = m->main;
          o.meterSub = m->sub;
          o.meterUpdates = m->updates;
          munmap(p, sizeof(SharedMeters));
        }
      }
    }
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    if (log_) o.reportLog = ReadAll(log_);
    EXPECT_EQ(ax_LogWriteAllStoredInfo(), 0);
    o.xmlLog = test_support::ReadFile(xmlPath_);
    ax_TerminateStatusLogFile();
    o.statusLog = std::regex_replace(test_support::ReadFile(statusPath_),
                                     std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} "), "");
    o.reports = reporter_.ReportCount();
    o.lastCode = reporter_.LastCode();
    o.lastSeverity = reporter_.LastSeverity();
    o.lastText = reporter_.LastText();
    o.suppressed = SuppressedReportCount();
    return o;
  }

 private:
  PontrelRunContext run_;
  PontrelRunBinding binding_;
  STEPErrorReporter reporter_;
  test_support::ScratchDir dir_{"pontrel_msgrec"};
  std::FILE* log_ = nullptr;
  std::string xmlPath_, statusPath_, meterName_;
};

// Each part said in order on the calling thread.
Outcome SaidDirectly(bool reportLog, const std::vector<Say>& parts) {
  Stage stage(reportLog);
  for (const Say& say : parts) SayPart(say);
  return stage.Finish();
}

// Each part said on a worker of its own, all at once, under a recorder; the records replayed
// here in part order. The neutral model is the process's one here (a worker's model of its own
// is not the recorder's business): the parts that write its error log take turns.
Outcome SaidOnWorkers(bool reportLog, const std::vector<Say>& parts, const std::vector<bool>& writesModel = {}) {
  Stage stage(reportLog);
  std::vector<MessageRecord> records(parts.size());
  std::vector<std::thread> workers;
  std::mutex model;
  for (std::size_t i = 0; i < parts.size(); ++i)
    workers.emplace_back([&, i] {
      MessageRecorder recorder(records[i]);
      std::unique_lock<std::mutex> turn(model, std::defer_lock);
      if (i < writesModel.size() && writesModel[i]) turn.lock();
      SayPart(parts[i]);
    });
  // Each record replayed as soon as its part is done, while later parts still record.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    workers[i].join();
    EXPECT_TRUE(records[i].Replay());
  }
  return stage.Finish();
}

struct RoadCase {
  const char* road;
  Say say;
  bool silent = false;       // says nothing at debug level 0
  bool writesModel = false;  // adds to the neutral model's error log
};

// The roads by which a part's conversion gives out a message or changes message state.
const RoadCase kRoads[] = {
    {"a line", [](S2GRunContext&) { ShowMessageLine(STEP_MSG_WARNING, 0, "Invalid loop in face #12"); }},
    {"a formatted line", [](S2GRunContext&) { ShowMessageLineF(STEP_MSG_STATUS, 0, "Imprinting seams... (%g)", 0.5); }},
    {"a line below the debug level", [](S2GRunContext&) { ShowMessageLine(STEP_MSG_INFO, 3, "detail"); }, true},
    {"a coded message of the table", [](S2GRunContext&) { ReportMessage("Face", 2004, "12"); }},
    {"a coded message with its own severity",
     [](S2GRunContext&) { ReportMessageWithSeverity("Curve", 7, 3, "bad knots"); }},
    {"the product type's noise", [](S2GRunContext&) { ReportMessageWithSeverity("P", 0, 2, "'PRODUCT_TYPE' unset"); }},
    {"a suppressed coded message",
     [](S2GRunContext&) {
       SetReportSuppression(true);
       ReportMessage("Loop", 2004, "1");
       const bool quiet = IsReportSuppressed();
       SetReportSuppression(false);
       ReportMessage("Loop", 1, quiet ? "was quiet" : "was not quiet");
     }},
    {"a data-layer diagnostic",
     [](S2GRunContext&) { GetSTEPErrorReporter()->report(stepkit::Severity::Warning, "line 3, #7", "odd value"); }},
    {"an error line with its XML entry",
     [](S2GRunContext&) {
       GxHandle model3 = nullptr;
       v3_GetModel(ax_GetModel(), &model3);
       LogError(model3, 4, 2, nullptr, "Cannot close shell #9");
     },
     false, true},
    {"a representation's error line", [](S2GRunContext&) { LogCompRepError(nullptr, 1, 2, nullptr, "bad rep"); }},
    {"a neutral-model warning", [](S2GRunContext&) { KernelWarningCallback(0, "body 3 has a gap"); }, false, true},
    {"a healing or kernel warning",
     [](S2GRunContext&) { ax_ShowMessageString(2, 0, "Geometry kernel fault in area of body 'b', left out: x"); }},
    {"the geometry kernel missing", [](S2GRunContext&) { lmLoadKernelFrom("/nonexistent/pontrel-msgrec"); }},
    {"an entity failure",
     [](S2GRunContext& run) { ReportEntityFailure(run, nullptr, FAILURE_PART, nullptr, "LoadPart"); }, false, true},
    {"a conversion failure with a point",
     [](S2GRunContext&) {
       const double at[3] = {1, 2, 3};
       ax_LogC2EFailedEntity2(nullptr, 6, "advanced_face", "44", "no surface", 1, at);
     },
     false, true},
    {"content not converted, twice", [](S2GRunContext&) {
       ReportNotConverted("Draughting callouts");
       ReportNotConverted("Draughting callouts");
     }},
    {"content left out", [](S2GRunContext&) { ReportLeftOut("PMI", "PMI left out: ReadPMI is off"); }},
    {"progress of the translation",
     [](S2GRunContext& run) {
       for (int count : {20, 60, 110, 130, 220, 400}) ReadProgressCallback(run, false, count);
     }},
    {"a status-log line", [](S2GRunContext&) { ax_ShowMessageInStatusLog("Healing..."); }},
    {"the repeated kinds' summary", [](S2GRunContext&) {
       for (int face = 1; face <= 7; ++face) ShowMessageLineF(STEP_MSG_WARNING, 0, "Face #%d turned", face);
       ShowRepeatedMessageCounts();
     }},
};

TEST(ImportMessageRecord, EachRoadReplayedGivesWhatItGivesDirectly) {
  for (bool reportLog : {false, true}) {
    const Outcome nothing = SaidDirectly(reportLog, {});
    for (const RoadCase& c : kRoads) {
      const std::string what = std::string(c.road) + (reportLog ? " (report log)" : " (console)");
      const Outcome direct = SaidDirectly(reportLog, {c.say});
      ExpectSame(direct, SaidOnWorkers(reportLog, {c.say}), what);
      EXPECT_EQ(direct == nothing, c.silent) << what << ": said " << (c.silent ? "something" : "nothing");
    }
  }
}

// Every road, one part after another: the records of many workers replayed in part order give
// one thread's run, the repeated kinds and once-per-kind warnings counted across records.
TEST(ImportMessageRecord, RecordsReplayedInPartOrderGiveTheOneThreadRun) {
  std::vector<Say> parts;
  std::vector<bool> writesModel;
  for (int twice = 0; twice < 2; ++twice)
    for (const RoadCase& c : kRoads) {
      parts.push_back(c.say);
      writesModel.push_back(c.writesModel);
    }
  for (bool reportLog : {false, true})
    ExpectSame(SaidDirectly(reportLog, parts), SaidOnWorkers(reportLog, parts, writesModel),
               reportLog ? "report log" : "console");
}

// What decides a line's printing is what went out before it when it is replayed, not when it
// was recorded: here the converting thread says more between the recording and the replay.
TEST(ImportMessageRecord, ReplayDecidesFromWhatWentOutBeforeIt) {
  const Say part = [](S2GRunContext& run) {
    for (int face = 1; face <= 4; ++face) ShowMessageLineF(STEP_MSG_WARNING, 0, "Face #%d turned", face);
    ReportNotConverted("Tables");
    ReportLeftOut("Views", "Saved views left out");
    ReadProgressCallback(run, false, 150);
  };
  const Say converting = [](S2GRunContext& run) {
    for (int face = 10; face <= 13; ++face) ShowMessageLineF(STEP_MSG_WARNING, 0, "Face #%d turned", face);
    ReportNotConverted("Tables");
    ReportLeftOut("Views", "Saved views left out");
    ReadProgressCallback(run, false, 120);
  };
  for (bool reportLog : {false, true}) {
    const Outcome direct = SaidDirectly(reportLog, {converting, part});
    Stage stage(reportLog);
    MessageRecord record;
    std::thread([&] {
      MessageRecorder recorder(record);
      SayPart(part);
    }).join();
    SayPart(converting);
    record.Replay();
    ExpectSame(direct, stage.Finish(), reportLog ? "report log" : "console");
  }
  const Outcome console = SaidDirectly(false, {converting, part});
  EXPECT_NE(console.out.find("3 more like \"Face #4 turned\" (8 in all"), std::string::npos) << console.out;
  EXPECT_EQ(console.out.find("Tables not converted"), console.out.rfind("Tables not converted"));
}

// A recording thread's suppression is its own: the converting thread's coded messages still
// go out while a worker silences its own, and the silenced ones are counted into the run's
// when they are replayed.
TEST(ImportMessageRecord, SuppressionIsTheRecordingThreadsOwn) {
  Stage stage(true);
  MessageRecord record;
  std::thread([&] {
    MessageRecorder recorder(record);
    SetReportSuppression(true);
    ReportMessage("Loop", 2004, "1");
    ReportMessage("Loop", 2004, "2");
    EXPECT_EQ(SuppressedReportCount(), 2u);
  }).join();
  EXPECT_FALSE(IsReportSuppressed());
  ReportMessage("Edge", 1, "converting thread");
  EXPECT_EQ(SuppressedReportCount(), 0u);
  record.Replay();
  const Outcome o = stage.Finish();
  EXPECT_EQ(o.suppressed, 2u);
  EXPECT_EQ(o.reportLog, "[Edge] 1/0 converting thread\nSTATUS : Edge: converting thread\n");
}

// A recorder inside another keeps its own record; replayed while the outer one records, it goes
// into the outer record, and nothing comes out before the outer record is replayed.
TEST(ImportMessageRecord, NestedRecordsReplayIntoTheOuterOne) {
  const std::vector<Say> parts = {
      [](S2GRunContext&) { ShowMessageLine(STEP_MSG_STATUS, 0, "first"); },
      [](S2GRunContext&) { ReportMessage("Face", 2004, "2"); },
      [](S2GRunContext&) { ReportNotConverted("Tables"); },
  };
  const Outcome direct = SaidDirectly(true, parts);
  Stage stage(true);
  MessageRecord outer, inner;
  {
    MessageRecorder recording(outer);
    SayPart(parts[0]);
    {
      MessageRecorder nested(inner);
      SayPart(parts[1]);
      EXPECT_FALSE(inner.Replay()) << "replayed while it still records";
    }
    EXPECT_TRUE(inner.Replay());
    EXPECT_TRUE(inner.Empty());
    SayPart(parts[2]);
  }
  EXPECT_FALSE(outer.Empty());
  EXPECT_EQ(stage.ReportLogSoFar(), "");
  EXPECT_TRUE(outer.Replay());
  EXPECT_TRUE(outer.Empty());
  ExpectSame(direct, stage.Finish(), "nested");
}

// A record moved to another owner keeps what it holds; the one moved from holds nothing.
TEST(ImportMessageRecord, AMovedRecordKeepsItsMessages) {
  const Say part = [](S2GRunContext&) {
    ShowMessageLine(STEP_MSG_ERROR, 0, "moved");
    ax_ShowMessageInStatusLog("moved too");
  };
  const Outcome direct = SaidDirectly(true, {part});
  Stage stage(true);
  MessageRecord first;
  std::thread([&] {
    MessageRecorder recorder(first);
    SayPart(part);
  }).join();
  MessageRecord second(std::move(first));
  EXPECT_TRUE(first.Empty());
  MessageRecord third;
  third = std::move(second);
  EXPECT_TRUE(second.Empty());
  EXPECT_TRUE(first.Replay());
  EXPECT_TRUE(second.Replay());
  EXPECT_TRUE(third.Replay());
  ExpectSame(direct, stage.Finish(), "moved");
}

// A whole import's messages, recorded on a worker and replayed on the converting thread, are
// those of the import run there: each road of a real file (the read, products, loaders, healing,
// progress, the release of bodies) meets the recorder where it gives out.
struct ImportRun {
  long read = 0, write = 0;
  std::string out, err, reportLog, xmlLog, vzt;
};

// Into the same folder each time: the messages name the output.
ImportRun ImportFixture(const test_support::ScratchDir& dir, const std::string& fixture, bool logs, bool onWorker) {
  const std::string input = test_support::SourceDir() + "/STEP/Pontrel/import/tests/data/" + fixture;
  const std::string reportLog = dir.file("report.log"), xmlLog = dir.file("run.xml"), vzt = dir.file("out.vzt");
  ImportRun r;
  ax_clrall();
  ax_stdbfg(0);
  SetProgressOnTerminal(0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    _time_log_info timeLog;
    Pontrel pontrel("", AX_PROCESS_STEP2GUX, false, timeLog, 0, false, false, false, false, 2, nullptr);
    pontrel.InitializeLog(logs ? xmlLog.c_str() : "", logs ? reportLog.c_str() : "", input, AX_PROCESS_STEP2GUX);
    ov_TzStepToVztOpt options;
    if (onWorker) {
      MessageRecord record;
      std::thread([&] {
        MessageRecorder recorder(record);
        r.read = pontrel.ReadStep(input, options);
      }).join();
      EXPECT_TRUE(record.Replay());
    } else {
      r.read = pontrel.ReadStep(input, options);
    }
    r.write = pontrel.WriteVzt(vzt, options);
  }
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  SetProgressOnTerminal(-1);
  r.reportLog = test_support::ReadFile(reportLog);
  r.xmlLog = std::regex_replace(test_support::ReadFile(xmlLog), std::regex("<(Start|End)Time>[^<]*<"), "<$1Time><");
  r.vzt = test_support::ReadFile(vzt);
  for (const std::string& file : {reportLog, xmlLog, vzt}) std::remove(file.c_str());
  return r;
}

TEST(ImportMessageRecord, AWholeImportRecordedOnAWorkerSaysWhatTheImportSays) {
  const char* const fixtures[] = {"part.stp", "asm_twice.stp", "plate_islands.stp", "torus_half_band.stp",
                                  "sphere_vertex_loop.stp", "geometric_sets.stp", "tessellated.stp",
                                  "unknown_schema.stp", "garbage.stp", "no_product.stp", "dispatch.stp"};
  test_support::ScratchDir dir("pontrel_msgrec_import");
  std::size_t saidSomething = 0;
  for (bool logs : {false, true})
    for (const char* fixture : fixtures) {
      const std::string what = std::string(fixture) + (logs ? " (report and XML logs)" : " (console)");
      const ImportRun direct = ImportFixture(dir, fixture, logs, false);
      const ImportRun recorded = ImportFixture(dir, fixture, logs, true);
      EXPECT_EQ(direct.read, recorded.read) << what;
      EXPECT_EQ(direct.write, recorded.write) << what;
      EXPECT_EQ(direct.out, recorded.out) << what;
      EXPECT_EQ(direct.err, recorded.err) << what;
      EXPECT_EQ(direct.reportLog, recorded.reportLog) << what;
      EXPECT_EQ(direct.xmlLog, recorded.xmlLog) << what;
      EXPECT_TRUE(direct.vzt == recorded.vzt) << what;
      if (direct.out.find("WARNING") != std::string::npos || direct.out.find("ERROR") != std::string::npos ||
          direct.reportLog.find("WARNING") != std::string::npos || direct.reportLog.find("ERROR") != std::string::npos)
        ++saidSomething;
    }
  EXPECT_GE(saidSomething, 4u) << "too few of the fixtures warn or fail: the roads go untested";
}

}  // namespace
