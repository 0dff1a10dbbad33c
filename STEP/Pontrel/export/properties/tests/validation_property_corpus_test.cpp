// Validation properties of real files: each B-rep file of the corpus is imported, written to a
// neutral file and exported with geometric validation properties; Open CASCADE's XDE reader
// takes the values back and they must equal Open CASCADE's own measure of the written shapes.
// Files that carry validation properties must give back, after import and export, the values
// the original states. Every file of the corpus. Skips without corpus or Open CASCADE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <Interface_Static.hxx>
#include <STEPControl_Controller.hxx>

#include "S2GImportState.h"
#include "STEP2GUX.h"
#include "gux.h"
#include "test_support/corpus.h"
#include "test_support/export_run.h"
#include "test_support/files.h"
#include "test_support/occt_read.h"
#include "test_support/report_capture.h"
#include "test_support/sanitizers.h"

#include "vp_xde.h"

namespace {

bool ImportToVzt(const std::string& step, const std::string& vzt) {
  ax_clrall();
  ov_TzStepToVztOpt options;
  options.SetDefaults();
  test_support::ReportCapture quiet;
  testing::internal::CaptureStdout();
  const long read = STEP2GUX(options).ReadStep(step);
  testing::internal::GetCapturedStdout();
  return read == 0 && ax_WriteVzt(vzt.c_str()) == 0;
}

ov_TzVztToStepOpt ValidationOptions() {
  ov_TzVztToStepOpt options;
  ov_TzVztToStepOpt::SetText(options.FileFormat, "step");
  options.Protocol = 7;
  options.ConvertValidationProperty = 3;
  // Open CASCADE's reader keeps the values as the file gives them: millimetres compare directly.
  options.LengthUnit = 0;
  // A volume the neutral model cannot measure leaves its values out with a warning, so the
  // rest of the file is still checked.
  options.AvoidErrorForFailedValidationProperty = true;
  return options;
}

double Relative(double a, double b) { return std::fabs(a - b) / std::max({std::fabs(a), std::fabs(b), 1e-300}); }

// Files whose shapes Open CASCADE's reader measures off. Their faces come without parameter
// curves and the reader fits them only to the file's uncertainty: a face's area is then off by up
// to that times its boundary's length. Read with the curves fitted to a hundred-thousandth of a
// millimetre its measure must agree with our values within `fine`, closer than at the file's own
// uncertainty, where it stays within `bound`.
struct ReaderOff {
  const char* file;
  const char* reason;
  double bound;
  double fine;
};
const ReaderOff kReaderOff[] = {
    {"caxif/trj7_b1-ec-214", "uncertainty 1 mm: Open CASCADE's measure of the solid is 1.9e-3 off ours; read "
     "finer within 2e-6", 2.5e-3, 1e-5},
    {"vendor/POS_ANN-MB5-00_SMA", "uncertainty 6.3e-3 to 8.9e-3 mm: Open CASCADE's measures of two solids are up "
     "to 1.9e-5 off ours; read finer within 7e-6", 3e-5, 1e-5},
};

const ReaderOff* ReaderOffOf(const std::string& file) {
  for (const ReaderOff& k : kReaderOff)
    if (file.find(k.file) != std::string::npos) return &k;
  return nullptr;
}

// Open CASCADE's reader fitting parameter curves to the given precision for as long as it lives.
class ReadPrecision {
 public:
  explicit ReadPrecision(double mm) {
    STEPControl_Controller::Init();
    mode_ = Interface_Static::IVal("read.precision.mode");
    value_ = Interface_Static::RVal("read.precision.val");
    Interface_Static::SetIVal("read.precision.mode", 1);
    Interface_Static::SetRVal("read.precision.val", mm);
  }
  ~ReadPrecision() {
    Interface_Static::SetIVal("read.precision.mode", mode_);
    Interface_Static::SetRVal("read.precision.val", value_);
  }
  ReadPrecision(const ReadPrecision&) = delete;
  ReadPrecision& operator=(const ReadPrecision&) = delete;

 private:
  int mode_ = 0;
  double value_ = 0.0;
};

// The largest relative difference between the values read and Open CASCADE's measure of the
// solids they belong to (volume and area of parts, centroids over their size).
double WorstDifference(const std::vector<vptest::XdeValues>& values) {
  double worst = 0.0;
  for (const auto& v : values) {
    if (v.solids == 0 || v.kind == vptest::LabelKind::SubShape || v.sheets) continue;
    if (v.kind == vptest::LabelKind::Shape && v.hasVolume) worst = std::max(worst, Relative(v.volume, v.measuredVolume));
    if (v.kind == vptest::LabelKind::Shape && v.hasArea) worst = std::max(worst, Relative(v.area, v.measuredArea));
    if (v.hasCentroid)
      worst = std::max(worst, v.centroid.Distance(v.measuredCentroid) / std::max(v.size, 1e-300));
  }
  return worst;
}

// Originals whose stated centroid contradicts their own geometry: there the value written is held
// to Open CASCADE's measure of the original's shape. Every other original's statement must agree
// with its geometry, and a file listed here must still contradict it.
struct StatedOff {
  const char* file;
  const char* reason;
};
const StatedOff kStatedOff[] = {
    {"nist/nist_ftc_06", "the part's stated centroid is 26 mm from its solid's, which the file also states and "
     "which is Open CASCADE's measure of the part"},
};

bool StatedOffListed(const std::string& file) {
  for (const StatedOff& k : kStatedOff)
    if (file.find(k.file) != std::string::npos) return true;
  return false;
}

class ValidationPropertyCorpus : public testing::TestWithParam<std::string> {
 protected:
  test_support::ScratchDir dir{"pontrel_vp_corpus"};
};

// The same file with its validation properties, and the representations named for the values
// they hold, renamed, so that the import takes none of their values; empty when it names none.
std::string WithoutStatedValues(const std::string& text) {
  std::string lower(text.size(), ' ');
  std::transform(text.begin(), text.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::set<std::string> kProperties = {"'geometric validation property'",
                                                    "'geometric_validation_property'"};
  static const std::set<std::string> kValues = {"'volume'", "'surface area'", "'area'", "'centroid'"};
  const std::string kRepresentation = "representation(";
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = lower.find('\''); at != std::string::npos;) {
    std::size_t end = at + 1;  // past the closing quote; a doubled quote is one inside the text
    while ((end = lower.find('\'', end)) != std::string::npos && end + 1 < lower.size() && lower[end + 1] == '\'')
      end += 2;
    if (end == std::string::npos) break;
    ++end;
    const std::string name = lower.substr(at, end - at);
    bool named = kProperties.count(name) > 0;
    if (!named && kValues.count(name) > 0) {  // the name of a plain representation
      std::size_t k = at;
      while (k > 0 && std::isspace(static_cast<unsigned char>(lower[k - 1]))) --k;
      named = k >= kRepresentation.size() &&
              lower.compare(k - kRepresentation.size(), kRepresentation.size(), kRepresentation) == 0 &&
              (k == kRepresentation.size() || !(std::isalnum(static_cast<unsigned char>(lower[k - kRepresentation.size() - 1])) ||
                                                lower[k - kRepresentation.size() - 1] == '_'));
    }
    if (named) {
      out.append(text, from, at - from).append("'set aside by the test'");
      from = end;
    }
    at = lower.find('\'', end);
  }
  if (from == 0) return {};
  return out.append(text, from, std::string::npos);
}

// The values Open CASCADE reads back from our export equal its own measure of the solids
// written, per part and per instance; every solid is measured (none left out with a warning).
TEST_P(ValidationPropertyCorpus, ValuesEqualOpenCascadesMeasureOfTheWrittenShapes) {
  PONTREL_SKIP_ABSENT_CORPUS_CASE(GetParam());
  const std::string source = test_support::CorpusDir() + "/" + GetParam();
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "corpus file not present";
  const std::string vzt = dir.file("in.vzt"), out = dir.file("out.stp");
  ASSERT_TRUE(ImportToVzt(source, vzt));
  ov_TzVztToStepOpt options = ValidationOptions();
  test_support::ExportRun run = test_support::RunExport(vzt, out, options);
  ASSERT_EQ(run.write, 0) << run.report;
  // A file that states validation properties hands its own values on through the neutral
  // model, which keeps them with the volumes and parts: they are compared with the original's
  // below. Its shapes are measured from the same file without those values.
  for (const test_support::CorpusEntry& e : test_support::CorpusManifest())
    if (e.name == GetParam() && e.Has("validation_props")) {
      const std::string unstated = WithoutStatedValues(test_support::ReadFile(source));
      ASSERT_FALSE(unstated.empty()) << "no validation property found to set aside";
      const std::string measured = dir.file("unstated.stp");
      test_support::WriteFile(measured, unstated);
      ASSERT_TRUE(ImportToVzt(measured, vzt));
      run = test_support::RunExport(vzt, out, options);
      ASSERT_EQ(run.write, 0) << run.report;
    }
  EXPECT_EQ(run.report.find("Failed to convert Geometric Validation Property"), std::string::npos) << run.report;
  // Open CASCADE's reading and measuring of the output is the normal build's.
  if (test_support::kSanitized) return;
  bool ok = false;
  const auto values = vptest::ReadXdeValues(out, ok);
  ASSERT_TRUE(ok);
  const ReaderOff* off = ReaderOffOf(GetParam());
  const double measureBound = off ? off->bound : 1e-6, centroidBound = off ? off->bound : 1e-4;
  int parts = 0;
  for (const auto& v : values) {
    if (v.solids == 0 || v.kind == vptest::LabelKind::SubShape) continue;
    SCOPED_TRACE(v.name);
    if (v.kind == vptest::LabelKind::Shape) {
      ++parts;  // a solid the model cannot measure (warned) keeps its other values
      if (v.hasVolume) {
        EXPECT_LT(Relative(v.volume, v.measuredVolume), measureBound) << v.volume << " " << v.measuredVolume;
      }
      if (v.hasArea && !v.sheets) {
        EXPECT_LT(Relative(v.area, v.measuredArea), measureBound) << v.area << " " << v.measuredArea;
      }
    }
    // Per part and per instance.
    if (v.hasCentroid && !v.sheets) {
      EXPECT_LT(v.centroid.Distance(v.measuredCentroid), centroidBound * v.size)
          << v.centroid.X() << " " << v.centroid.Y() << " " << v.centroid.Z() << " / " << v.measuredCentroid.X()
          << " " << v.measuredCentroid.Y() << " " << v.measuredCentroid.Z();
    }
  }
  // Solids of the output carry their values.
  const test_support::OcctShape shape = test_support::ReadShape(out);
  if (shape.solids > 0) {
    EXPECT_GT(parts, 0);
  }
  if (off) {
    const double coarse = WorstDifference(values);
    std::vector<vptest::XdeValues> fineValues;
    {
      const ReadPrecision fine(1e-5);
      fineValues = vptest::ReadXdeValues(out, ok);
    }
    ASSERT_TRUE(ok);
    const double fine = WorstDifference(fineValues);
    std::printf("Open CASCADE's measure off, %s: %s (now %.2g, read finer %.2g)\n", GetParam().c_str(), off->reason,
                coarse, fine);
    EXPECT_LT(fine, off->fine) << "read finer, Open CASCADE's measure is off ours";
    EXPECT_GT(coarse, std::max(2 * fine, 1e-6)) << "Open CASCADE measures the file as it is well now: remove the row";
  }
}

std::vector<std::string> BrepFiles() {
  std::vector<std::string> files = test_support::CorpusBrepFiles(test_support::CorpusDir());
  if (files.empty()) files.push_back("");
  return files;
}

INSTANTIATE_TEST_SUITE_P(Corpus, ValidationPropertyCorpus, testing::ValuesIn(BrepFiles()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return test_support::CorpusTestName(info.param, "absent");
                         });

// The values by label name and kind.
std::map<std::string, vptest::XdeValues> ByName(const std::vector<vptest::XdeValues>& values) {
  std::map<std::string, vptest::XdeValues> named;
  for (const auto& v : values)
    if (v.kind == vptest::LabelKind::Shape && v.hasVolume) named[v.name] = v;
  return named;
}

// Files that state validation properties give them back after import and export.
TEST(ValidationPropertyRoundTrip, ExportedValuesAgreeWithTheOriginals) {
  PONTREL_SKIP_WITHOUT_CORPUS();
  test_support::ScratchDir dir{"pontrel_vp_round"};
  int compared = 0;
  for (const test_support::CorpusEntry& e : test_support::CorpusManifest()) {
    if (!e.Has("validation_props") || !e.Has("brep_solid")) continue;
    SCOPED_TRACE(e.name);
    int statedOff = 0;
    bool ok = false;
    // Under the sanitizers every such file is imported and exported; Open CASCADE's reading of
    // both sides is the normal build's.
    std::map<std::string, vptest::XdeValues> original;
    if (!test_support::kSanitized) {
      // Where Open CASCADE measures the faces off at the file's uncertainty, its measure of the
      // original is taken as read finer.
      std::optional<ReadPrecision> finer;
      if (ReaderOffOf(e.name)) finer.emplace(1e-5);
      original = ByName(vptest::ReadXdeValues(e.path, ok));
      if (!ok || original.empty()) continue;
    }
    const std::string vzt = dir.file("in.vzt"), out = dir.file("out.stp");
    ASSERT_TRUE(ImportToVzt(e.path, vzt));
    ov_TzVztToStepOpt options = ValidationOptions();
    options.LengthUnit = -1;  // the original's unit, as its values are stated in
    const test_support::ExportRun run = test_support::RunExport(vzt, out, options);
    ASSERT_EQ(run.write, 0) << run.report;
    if (test_support::kSanitized) {
      ++compared;
      continue;
    }
    const auto written = ByName(vptest::ReadXdeValues(out, ok));
    ASSERT_TRUE(ok);
    for (const auto& [name, o] : original) {
      SCOPED_TRACE(name);
      auto w = written.find(name);
      // Product names may come back otherwise: the part of the closest volume stands in.
      if (w == written.end())
        w = std::min_element(written.begin(), written.end(), [&](const auto& a, const auto& b) {
          return Relative(a.second.volume, o.volume) < Relative(b.second.volume, o.volume);
        });
      ASSERT_NE(w, written.end());
      ++compared;
      EXPECT_LT(Relative(w->second.volume, o.volume), 1e-4) << w->second.volume << " " << o.volume;
      if (o.hasArea) {
        EXPECT_LT(Relative(w->second.area, o.area), 1e-4) << w->second.area << " " << o.area;
      }
      if (o.hasCentroid) {
        const double size = std::max(w->second.size, 1.0);
        // Where the original states a centroid its own shape does not have, ours is the stated
        // one handed on or the shape's, whichever it is nearer.
        const bool offItsShape = o.centroid.Distance(o.measuredCentroid) > 1e-4 * size;
        if (offItsShape) {
          ++statedOff;
          EXPECT_TRUE(StatedOffListed(e.name)) << "the original states a centroid off its own shape";
        }
        const gp_Pnt& expected =
            offItsShape && w->second.centroid.Distance(o.measuredCentroid) < w->second.centroid.Distance(o.centroid)
                ? o.measuredCentroid
                : o.centroid;
        EXPECT_LT(w->second.centroid.Distance(expected), 1e-4 * size)
            << w->second.centroid.X() << " " << w->second.centroid.Y() << " " << w->second.centroid.Z() << " / "
            << expected.X() << " " << expected.Y() << " " << expected.Z();
      }
    }
    if (StatedOffListed(e.name)) {
      EXPECT_GT(statedOff, 0) << "the original's centroids agree with its shapes now: remove the row";
    }
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
