// Units of free unit texts of the neutral model ('kg/m^3', 'N', 'mm2'): a unit kind the STEP
// toolkit makes itself, or a named or derived unit built from the factors of the expression.
// Units are made once per design: the model store caches them by the text's canonical form,
// so 'm*kg' and 'kg*m' share one unit.
//
// Made on the stack for one conversion; it holds nothing of its own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace stepkit {
class Instance;
}
class G2SModelStore;
struct UnitTextKey;

class G2SUnitConverter {
 public:
  using Entity = stepkit::Instance*;
  using Factors = std::vector<std::pair<std::string, double>>;

  explicit G2SUnitConverter(G2SModelStore* store) : store_(store) {}
  virtual ~G2SUnitConverter() = default;

  // 'x' and ' ' become '*', '_' becomes '/', and a letter followed by a digit gets a '^'
  // ('kg_m3' is 'kg/m^3').
  static std::string NormalizeUnitText(const std::string& text);
  // The toolkit's unit-kind code of a normalised text; 0 when it names none.
  static std::int32_t GetUnitCode(const std::string& text);
  // The unit of a normalised text: a named unit or a derived unit; null when the text is empty,
  // names a unit that is not known or has an exponent that is no number.
  Entity GetUnit(const std::string& text);

  // The factors of an expression, with their exponents ('/' negates the factor after it, also
  // a leading one). Throws std::invalid_argument or std::out_of_range for an exponent that is
  // no number or out of range.
  static Factors ParseUnitExpression(const std::string& text);
  static std::pair<std::string, double> ParseUnitFactor(const std::string& factor);
  // The factors of each '/'-piece sorted; a leading '/' is kept ('/s' is not 's').
  static std::string CanonicalizeUnitExpression(const std::string& text);

 private:
  static UnitTextKey KeyOf(const std::string& text);
  // A unit kind of the toolkit or a mass unit; null for anything else.
  Entity GetBaseUnit(const std::string& text);
  Entity GetMassUnit(const std::string& text);
  // Null when a factor's name is no known unit.
  Entity CreateDerivedUnit(const Factors& factors);

  G2SModelStore* store_;
};
