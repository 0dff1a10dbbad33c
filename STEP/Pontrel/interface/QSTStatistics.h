// CAx-IF semantic PMI statistics of an imported model: one header line and one value line in
// the column layout of the CAx-IF SP test rounds, printed to the report log after an import.
// Library-internal.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gux_types.h"

// Column switches and fixed column texts of one statistics line.
struct QSTOption {
  enum Switch : int {
    kHeaderLine = 0,
    kModel,
    kSystemN,
    kSystemT,
    kScope,
    kDimensions,
    kDatums,
    kDatumTargets,
    kTolerances,
    kComposTols,
    kLabels,
    kPmiSemanticTxt,
    kPmiSemanticValprop,
    kSavedView,
    kViewPos,
    kElemVisibility,
    kViewAnnot,  // view_annot and view_placeholders together
    kPmiGraphicPres,
    kPmiPresentValprop,
    kPmiLinkedPresRep,
    kPmiSavedviewValprop,
    kPmiPresPlaceholder,
    kDate,
    kIssues,
    kSwitchCount
  };

  std::array<std::uint8_t, kSwitchCount> switches{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                  1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1};
  std::string model;
  std::string systemN;
  std::string systemT = "ea";
  std::string scope = "Representation + Tessellated Presentation";
  std::string pmiSemanticTxt = "all";
  std::string pmiSemanticValprop = "na";
  std::string viewPos = "## To be validated using Zorquin ##";
  std::string elemVisibility = "all";
  std::string pmiGraphicPres = "all";
  std::string pmiPresentValprop = "na";
  std::string pmiLinkedPresRep = "all";
  std::string pmiSavedviewValprop = "na";
  std::string pmiPresPlaceholder = "na";

  bool On(Switch s) const { return switches[s] != 0; }
};

// Fills the model and system columns from the name of the imported STEP file.
class QSTOptionCreator {
 public:
  virtual ~QSTOptionCreator() = default;
  void Create(QSTOption& option, const std::string& path) const;
};

struct QSTPmiCounts {
  std::int32_t dimensions = 0;
  std::int32_t datums = 0;
  std::int32_t datumTargets = 0;
  std::int32_t tolerances = 0;
  std::int32_t composTols = 0;
  std::int32_t labels = 0;

  QSTPmiCounts& operator+=(const QSTPmiCounts& other);
};

struct QSTSavedView {
  std::string name;        // empty: none
  std::int32_t pmiCount = 0;
};

// Saved views ordered by name, those whose name begins with "MBD" first.
bool SavedViewLess(const QSTSavedView& a, const QSTSavedView& b);

class QSTCAxIFSPCalculator {
 public:
  explicit QSTCAxIFSPCalculator(const QSTOption* option) : option_(option) {}
  virtual ~QSTCAxIFSPCalculator() = default;

  // Header line (when switched on) and value line; "" when the model cannot be read.
  std::string Calculate() const;
  QSTPmiCounts CountComponentPmi(GxHandle component) const;
  QSTSavedView GetSavedView(GxHandle component) const;
  QSTSavedView GetViewInfo(GxHandle camera) const;
  std::string CreateHeaderLine() const;
  std::string CreateValueLine(const QSTPmiCounts& sums, const QSTSavedView& view) const;

 private:
  const QSTOption* option_;
};

class QSTExporter {
 public:
  virtual ~QSTExporter() = default;
  // 0 when the statistics reached the log; 10 when there was nothing to print or the log
  // could not take them.
  int Export(const QSTOption& option) const;
};
