// A datum target (kind 102): the point, line, rectangle, circle or circular curve placed on a
// part as a placed_datum_target_feature with its placement and sizes, or the area or curve of
// the part's own faces and edges as a datum_target tied to them; both related to the
// design-wide datum of their label, which datum feature symbols and tolerances share.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "G2SPmiConverterBase.h"

class G2SPmiDatumTargetConverter : public G2SPmiConverterBase {
 public:
  using G2SPmiConverterBase::G2SPmiConverterBase;
  ~G2SPmiDatumTargetConverter() override = default;

  std::string PmiGeometryType() override { return "datum target"; }
  // 0, 10 (null), 20 (not a datum target), 30 (no label and index), 999.
  int GetGuxSemantic(GxHandle annotation) override;
  // 0, 10 (null callout), 999. A size that cannot be written is reported as a lost property.
  int SetStpSemantic(Entity callout, Entity shapeAspect, bool& created) override;
  const char* GetPmiTypeName() const override { return "DATUM TARGET"; }
  int GetPmiKind() const override { return V3_ANN_DATUM_TARGET; }
  Entity GetSemanticEntity() const override { return target_; }

  // Label and index from a text such as "A12": the first run of letters and the run of digits
  // after it (other characters are skipped). None for a text that starts with a digit, has
  // fewer than two runs or an index too large.
  static std::optional<std::pair<std::string, int>> ParseLabelAndIndex(const std::string& text);

  // What the upper text of a target says of its shape and sizes: "#{diameter}8", "#{square}5",
  // "10#{times}4". The sizes read from the model are given in and may be completed.
  struct Sizes {
    int type = 0;
    bool hasFirst = false;
    double first = 0.0;
    std::string firstText;
    bool hasSecond = false;
    double second = 0.0;
    std::string secondText;
  };
  static void ApplyUpperText(const std::string& upper, Sizes& sizes);

  // The kind written (the target's description): by the target type, else by the geometry it
  // is attached to ("area", "line", "circular curve", "curve", "point"); "" when unknown.
  std::string TargetKind() const;

 private:
  struct Representative {
    GxHandle element = nullptr;
    unsigned char code = 255;
  };
  Representative GetRepresentativeElement() const;
  static std::string GetTargetShapeName(const Representative& r);
  void GetTargetSizeFromEdge(const Representative& r);
  Entity CreateTargetPlacement(const Representative& r);
  // A placed kind is written with a placement and parameters; the others name the geometry.
  static bool IsPlacedKind(const std::string& kind);
  Entity SizeItem(double value, const std::string& text, const char* name);

  Entity target_ = nullptr;
  std::string label_;
  int index_ = 0;
  Sizes sizes_;
  int decimals_ = -1;
  int unitSystem_ = 0;
  std::vector<double> leaderPoints_;  // of the first leader, in the annotation plane
};
