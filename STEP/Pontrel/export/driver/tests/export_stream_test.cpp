// The single output design is written as the parts are converted: on the shipped sample and
// every B-rep file of the corpus (read in, then exported), the streamed file must be the one
// the design written whole gives, with the same messages, and the driver must never have read
// or changed what was already written. Skips the corpus when it is absent.
#include <stdexcept>
#include <string_view>

#include "G2SPath.h"
#include "PontrelRunContext.h"
#include "S2GImportState.h"
#include "STEP2GUX.h"
#include "export_test_util.h"
#include "test_support/corpus.h"

namespace {

// The header's time stamp is the only text that may differ between two runs: FILE_NAME's
// second string.
std::string WithoutTimeStamp(std::string text) {
  const std::size_t data = text.find("\nDATA;");
  std::size_t at = text.find("FILE_NAME(");
  if (at == std::string::npos || at > data) return text;
  // the name first, its quotes doubled inside
  at = text.find('\'', at);
  while (at != std::string::npos && at < data) {
    at = text.find('\'', at + 1);
    if (at == std::string::npos || text.compare(at, 2, "''") != 0) break;
    ++at;
  }
  if (at == std::string::npos) return text;
  const std::size_t open = text.find('\'', at + 1), close = open == std::string::npos ? open : text.find('\'', open + 1);
  if (close == std::string::npos || close > data) return text;
  return text.replace(open, close - open + 1, "'stamp'");
}

// Zipped files compress the time stamp too: their designs, read back, are compared.
std::string ZippedData(const std::string& path) {
  auto d = etest::ReadBack(path);
  if (!d) return "unreadable";
  d->header().timeStamp = "stamp";
  stepkit::NullMessages msgs;
  return stepkit::writeString(*d, {}, msgs);
}

struct Source {
  std::string step;
  const char* format;  // the FileFormat option
};

std::vector<Source> Sources() {
  const std::string box = test_support::SourceDir() + "/samples/box.stp";
  std::vector<Source> sources = {{box, "step"}, {box, "step-zip"}};
  for (const test_support::CorpusEntry& e : test_support::CorpusManifest())
    if (e.Has("brep_solid") || e.Has("surface_model")) sources.push_back({e.path, "step"});
  return sources;
}

class ExportStream : public ::testing::TestWithParam<Source> {
 protected:
  // The source imported and written as the neutral file the export reads; empty when either fails.
  std::string Imported(const Source& src) {
    const std::string vzt = dir.file("in.vzt");
    ax_clrall();
    ov_TzStepToVztOpt in;
    in.SetDefaults();
    etest::ReportCapture quiet;
    testing::internal::CaptureStdout();
    const long read = STEP2GUX(in).ReadStep(src.step);
    testing::internal::GetCapturedStdout();
    if (read != 0 || ax_WriteVzt(vzt.c_str()) != 0) return {};
    return vzt;
  }
  etest::ScratchDir dir;
};

TEST_P(ExportStream, StreamedFileIsTheWholeDesignsFile) {
  const Source& src = GetParam();
  if (!std::filesystem::exists(src.step)) GTEST_SKIP() << "not present: " << src.step;
  const std::string vzt = Imported(src);
  ASSERT_FALSE(vzt.empty());
  const bool zipped = std::string(src.format) == "step-zip";
  const std::string ext = zipped ? ".stpZ" : ".stp";
  // One output name for both: the file and the messages carry it.
  const std::string out = dir.file("out" + ext), streamedPath = dir.file("streamed" + ext),
                    wholePath = dir.file("whole" + ext);

  ov_TzVztToStepOpt options;
  ov_TzVztToStepOpt::SetText(options.FileFormat, src.format);
  OutputStreamCounts counts, wholeCounts;
  etest::ExportRun streamed, whole;
  {
    PontrelRunContext tuned;
    tuned.knobs.streamSeen = &counts;
    PontrelRunBinding bound(tuned);
    streamed = etest::RunExport(vzt, out, options);
  }
  std::filesystem::rename(out, streamedPath);
  {
    PontrelRunContext tuned;
    tuned.knobs.streaming = false;
    tuned.knobs.streamSeen = &wholeCounts;
    PontrelRunBinding bound(tuned);
    ov_TzVztToStepOpt again;
    ov_TzVztToStepOpt::SetText(again.FileFormat, src.format);
    whole = etest::RunExport(vzt, out, again);
  }
  std::filesystem::rename(out, wholePath);
  EXPECT_FALSE(wholeCounts.streamed);

  ASSERT_EQ(streamed.write, 0) << streamed.report;
  ASSERT_EQ(whole.write, 0) << whole.report;
  EXPECT_TRUE(counts.streamed);
  EXPECT_EQ(counts.spilledReads, 0u) << "the driver read instances already written";
  EXPECT_EQ(counts.spilledChanges, 0u);
  EXPECT_EQ(streamed.output, whole.output);
  EXPECT_EQ(streamed.report, whole.report);
  if (zipped) {
    EXPECT_EQ(ZippedData(streamedPath), ZippedData(wholePath));
  } else {
    // Whole texts, not an equality failure printing megabytes.
    const std::string a = WithoutTimeStamp(etest::ReadFile(streamedPath));
    const std::string b = WithoutTimeStamp(etest::ReadFile(wholePath));
    EXPECT_NE(a.find("\nDATA;"), std::string::npos);
    if (a != b) {
      std::size_t at = 0;
      while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
      ADD_FAILURE() << "the streamed file differs from byte " << at << ":\n"
                    << a.substr(at, 200) << "\nwhole:\n" << b.substr(at, 200);
    }
  }
  // Nothing but finished files beside the output: no temporary is left.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(out).parent_path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

// A part's volumes job run on a thread of its own (waited for at once), or on workers ahead of
// its part's turn (on four threads), writes what it writes on the converting thread, with the
// same messages: nothing of what it reads or says hangs on the thread it runs on or on when it
// runs. With the content that reaches across parts (styles, layers and hidden elements,
// validation properties, material, persistent identifiers and parameter curves), and with
// volumes whose conversion throws: the part is reported at its turn and the others written.
void ThrowForOddNames(const char* part) {
  if (std::string_view(part).size() % 2 == 1) throw std::runtime_error("volumes refused by the test");
}

TEST_P(ExportStream, VolumesJobsOffTheConvertingThreadWriteTheSameFile) {
  const Source& src = GetParam();
  if (!std::filesystem::exists(src.step)) GTEST_SKIP() << "not present: " << src.step;
  const std::string vzt = Imported(src);
  ASSERT_FALSE(vzt.empty());
  const bool zipped = std::string(src.format) == "step-zip";
  const std::string out = dir.file(zipped ? "out.stpZ" : "out.stp");
  struct Options {
    const char* name;
    int protocol;  // 0: the default
    bool everything;
    void (*atPartVolumes)(const char*);
  };
  for (const Options& o : {Options{"default", 0, false, nullptr},
                           Options{"AP242 edition 4, all across parts", 7, true, nullptr},
                           Options{"volumes of some parts throw", 0, false, &ThrowForOddNames}}) {
    SCOPED_TRACE(o.name);
    auto options = [&] {
      ov_TzVztToStepOpt options;
      ov_TzVztToStepOpt::SetText(options.FileFormat, src.format);
      if (o.protocol) options.Protocol = o.protocol;
      if (o.everything) {
        options.ConvertLayer = 1;
        options.ConvertVisibility = 3;
        options.ConvertTransparency = true;
        options.ConvertValidationProperty = 15;
        options.XConvertMaterial = true;
        options.XConvertUserProperty = true;
        options.ConvertPersistentID = true;
        options.ConvertUuidForAllAdvancedFaces = true;
        options.WriteUVDataToStepFile = true;
      }
      return options;
    };
    // Each job on the converting thread or on a thread of its own (one thread), or on workers
    // ahead (four threads).
    struct Road {
      const char* name;
      bool ownThread;
      int threads;
    };
    auto run = [&](const Road& road) {
      PontrelRunContext tuned;
      tuned.knobs.exportJobsOnThread = road.ownThread;
      tuned.knobs.exportAtPartVolumes = o.atPartVolumes;
      tuned.knobs.exportJobLeastElementsPerPart = 0;  // the corpus's small parts too
      tuned.knobs.exportVolumeWorkers = 3;            // none in the run's share-out of threads
      // What the stream's threads find in a design left unfinished is said when they are done:
      // such a design is written whole, its findings said in order.
      tuned.knobs.streaming = !o.atPartVolumes;
      PontrelRunBinding bound(tuned);
      ov_TzVztToStepOpt given = options();
      given.Threads = road.threads;
      std::filesystem::remove(out);
      etest::ExportRun r = etest::RunExport(vzt, out, given);
      // A part whose volumes threw leaves its shape unfinished: the file is refused as a whole.
      if (!o.atPartVolumes) {
        EXPECT_EQ(r.write, 0) << r.report;
      }
      return std::make_pair(r, !std::filesystem::exists(out) ? std::string()
                               : zipped                      ? ZippedData(out)
                                                             : WithoutTimeStamp(etest::ReadFile(out)));
    };
    const auto [inline_, inlineFile] = run({"on the converting thread", false, 1});
    if (!o.atPartVolumes) {
      EXPECT_NE(inlineFile.find("DATA;"), std::string::npos);
    }
    for (const Road& road : {Road{"on a thread of its own", true, 1}, Road{"on workers ahead", false, 4}}) {
      SCOPED_TRACE(road.name);
      const auto [apart, apartFile] = run(road);
      EXPECT_EQ(apart.write, inline_.write);
      EXPECT_EQ(apart.output, inline_.output);
      EXPECT_EQ(apart.report, inline_.report);
      EXPECT_TRUE(apartFile == inlineFile) << "the file differs with the job off the converting thread";
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<Source>& info) {
  std::string name = std::filesystem::path(info.param.step).filename().string() + "_" + info.param.format;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Files, ExportStream, ::testing::ValuesIn(Sources()), CaseName);

// Streaming starts only where it can finish: never for a format written whole, and never when
// the FILE_SCHEMA hook did not run at the start (the save must then retry from scratch).
TEST(ExportStreamStart, OnlyWhereTheWholeSaveWouldNotRetry) {
  etest::ScratchDir dir;
  const std::string vzt = dir.file("part.vzt");
  ASSERT_TRUE(etest::BuildVzt(etest::Model::TwoParts, vzt));
  struct Case {
    const char* name;
    const char* format;
    const char* file;
    int suppress;  // FILE_SCHEMA hook calls that leave its flag clear
    bool streamed;
    long write;
  };
  const Case cases[] = {
      {"plain text", "step", "a.stp", 0, true, 0},
      {"zipped text", "step-zip", "a.stpZ", 0, true, 0},
      {"xml", "p28-raw", "a.xml", 0, false, 0},
      {"hook silent at the start: whole save, retried", "step", "b.stp", 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ov_TzVztToStepOpt options;
    ov_TzVztToStepOpt::SetText(options.FileFormat, c.format);
    OutputStreamCounts counts;
    PontrelRunContext tuned;
    tuned.knobs.silentFileSchemaHooks = c.suppress;
    tuned.knobs.streamSeen = &counts;
    PontrelRunBinding bound(tuned);
    etest::ExportRun run = etest::RunExport(vzt, dir.file(c.file), options);
    EXPECT_EQ(run.write, c.write) << run.report;
    EXPECT_EQ(counts.streamed, c.streamed);
    EXPECT_TRUE(etest::ReadBack(dir.file(c.file))) << c.file;
  }
}

}  // namespace
