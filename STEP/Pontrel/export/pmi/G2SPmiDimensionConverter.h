// A dimension (kind 105): the semantic dimension of AP242, a dimensional_size (or angular_size)
// on one shape aspect or a dimensional_location (or angular_location) between two, with its
// value representation: nominal value, plus/minus tolerance, limits, limits and fits and the
// dimension modifiers.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "G2SPmiConverterBase.h"

// Modifier escapes of a dimension text: adds the modifier codes and may set the
// representation name ("independency", "envelope requirement").
void ParseDimensionModifierText(const std::string& text, std::set<int>& codes, std::string& name);
// The same for the label text of a note stacked on a dimension.
void ParseDimensionModifiersOfNote(GxHandle note, std::set<int>& codes, std::string& name);
// True when the note's text carries a dimension modifier.
bool NoteHasDimensionModifier(GxHandle note);

class G2SPmiDimensionConverter : public G2SPmiConverterBase {
 public:
  using G2SPmiConverterBase::G2SPmiConverterBase;
  ~G2SPmiDimensionConverter() override = default;

  std::string PmiGeometryType() override;
  // 0, 10 (null), 20 (not a dimension), 30 (no dimension type), 999.
  int GetGuxSemantic(GxHandle annotation) override;
  // 0, 10 (null callout), 20/30 (a location side without aspect), 40 (size without aspect),
  // 50 (size without related element), 60 (value failed), 999.
  int SetStpSemantic(Entity callout, Entity shapeAspect, bool& created) override;
  const char* GetPmiTypeName() const override { return "DIMENSION"; }
  int GetPmiKind() const override { return V3_ANN_DIMENSION; }
  Entity GetSemanticEntity() const override { return size_ ? size_ : location_; }

  static std::string GetDimensionalLocationName(int type);
  static std::string GetDimensionalSizeName(int type, const std::set<int>& codes, const std::string& prefix,
                                            bool spherical);
  bool IsSpherical() const;
  // True for a location, with the pairs of its two sides.
  static bool SplitLocationElements(int type, const std::string& prefix, const std::set<int>& codes,
                                    const std::vector<RelatedElement>& pairs, std::vector<RelatedElement>& first,
                                    std::vector<RelatedElement>& second);
  // The pairs in groups of faces and edges that touch under the same occurrence; empty when an
  // element's type cannot be read.
  static std::vector<std::vector<RelatedElement>> GroupConnectedElements(const std::vector<RelatedElement>& pairs);

  int SetDimensionValue(Entity characteristic);

 private:
  struct Bounds {
    double upper = 0.0;
    double lower = 0.0;
    std::string upperText;
    std::string lowerText;
  };
  struct BoundGetters {
    int (*upper)(GxHandle, double*, int*);
    int (*lower)(GxHandle, double*, int*);
    int (*upperText)(GxHandle, char**, int*, int*);
    int (*lowerText)(GxHandle, char**, int*, int*);
  };
  // Upper and lower bound with their texts and the display of tolerances: 0, 10 (no record),
  // 20 (no upper), 30 (no lower), 999.
  int ReadBounds(GxHandle value, const BoundGetters& getters, Bounds& bounds, const char* where);
  int GetDimensionToleranceValue(GxHandle value);
  int GetDimensionImmediateValue(GxHandle value);
  int SetDimensionToleranceValue(Entity characteristic);
  int SetDimensionImmediateValue(Entity representation);
  int SetDimensionLimitsAndFits(Entity characteristic);
  int SetDimensionModifier(Entity representation);
  // The qualifier of one value by the legacy/decimals rule.
  Entity Qualifier(const std::string& text, double value, int decimals, bool leadingZero, bool trailingZero,
                   bool sign) const;
  Entity RelatedElementGroup(const std::vector<RelatedElement>& pairs);
  // The aspect of the related elements from..to of the annotation's list, each aspect once; null
  // when none was written.
  Entity AspectOfSide(std::size_t from, std::size_t to);

  Entity size_ = nullptr;
  Entity location_ = nullptr;
  std::int32_t type_ = 0;
  std::int32_t form_ = 0;  // 1 a size, 2 a location, 0 judged by the related elements
  static constexpr std::int32_t kSizeForm = 1;
  static constexpr std::int32_t kLocationForm = 2;
  std::string detailedName_;      // the name the model keeps where it says more than the type
  std::int32_t relatingCount_ = 0;  // a location: its first related elements that are its relating side
  bool directed_ = false;          // a location measured from its relating side
  std::int32_t symbolType_ = 0;
  bool basic_ = false;
  bool reference_ = false;
  bool fake_ = false;
  bool hasValue_ = false;
  double value_ = 0.0;
  std::string valueText_;
  std::string representationName_;
  std::int32_t valueDecimals_ = -1;
  bool valueLeadingZero_ = true;
  bool valueTrailingZero_ = true;
  std::int32_t unitKind_ = 0;
  bool hasTolerance_ = false;
  Bounds tolerance_;  // deviations
  std::string plusMinusText_;
  std::string fitKind_;
  std::string fitClass_;
  bool hasLimits_ = false;
  Bounds limits_;
  std::int32_t toleranceDecimals_ = -1;
  bool toleranceLeadingZero_ = true;
  bool toleranceTrailingZero_ = true;
  std::set<int> codes_;
  std::string prefix_;
  std::string suffix_;
};
