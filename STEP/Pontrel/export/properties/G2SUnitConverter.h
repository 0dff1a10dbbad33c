// Units given as free text beside a value of the neutral model ("kg", "kg/m^3", "N*m"): the
// text is normalised, then turned into the unit the STEP toolkit makes for a known kind, or a
// mass unit, or a derived unit of the factors of the expression. Units are cached per design in
// the model store, so a design holds each unit text's unit once.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class G2SModelStore;
namespace stepkit {
class Instance;
}

// The text with its factors sorted within each side of '/': "m*kg" and "kg*m" are one unit.
std::string CanonicalizeUnitExpression(const std::string& text);

class G2SUnitConverter {
 public:
  using Entity = stepkit::Instance*;
  explicit G2SUnitConverter(G2SModelStore* store) : store_(store) {}
  virtual ~G2SUnitConverter() = default;

  // "x" and blanks become "*", "_" becomes "/", a letter followed by a digit gets "^".
  static std::string NormalizeUnitText(const std::string& text);
  // The toolkit's unit kind of a normalised text ("mm" 2, ... "lbf" 46), 0 for any other.
  static std::int32_t GetUnitCode(const std::string& text);
  // The unit of a normalised text: the toolkit's unit of its kind, a mass unit, or a derived
  // unit of its factors. Null for an empty text and for a text with a factor that names no
  // unit or has no numeric exponent: a unit with a factor left out would state another
  // quantity than the one meant.
  Entity GetUnit(const std::string& text);

  // (name, exponent) per factor; a leading "/" divides by the first factor. Throws
  // std::invalid_argument or std::out_of_range for an exponent that is no number.
  static std::vector<std::pair<std::string, double>> ParseUnitExpression(const std::string& text);
  static std::pair<std::string, double> ParseUnitFactor(const std::string& factor);

 private:
  Entity GetBaseUnit(const std::string& text);
  Entity GetMassUnit(const std::string& text);
  Entity CreateDerivedUnit(const std::vector<std::pair<std::string, double>>& factors);

  G2SModelStore* store_;
};
