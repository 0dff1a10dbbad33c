/*
 * Reads a measure as both its stored and its converted value with the display format, formats
 * stored values as text, and works out how many decimals an unformatted value needs.
 */
#include "S2GPmiMeasure.h"

#include <cmath>

#include "S2GImportState.h"
#include "STEPUtilValueFormat.h"
#include "stepkit/stepkit.h"

namespace S2GPmi {

namespace {
constexpr int kDegreeUnitKind = 21;
}

bool ReadMeasure(const stepkit::Instance* measure, Measure& out) {
  double stored = STEPUtil::kUnsetDouble, base = STEPUtil::kUnsetDouble;
  int integerDigits = STEPUtil::kUnsetDigits, decimalDigits = STEPUtil::kUnsetDigits, zero = 1;
  // A false result is tolerated when both values were filled in, because then just the format is
  // missing.
  if (!STEPUtil::GetMeasureValueAndFormat(measure, &stored, &base, &integerDigits, &decimalDigits, &zero) &&
      (stored == STEPUtil::kUnsetDouble || base == STEPUtil::kUnsetDouble))
    return false;
  out.stored = stored;
  out.value = base;
  out.integerDigits = integerDigits;
  out.decimalDigits = decimalDigits;
  out.zeroFlag = zero != 0;
  out.degree = STEPUtil::GetUnitKind(measure->ref(stepkit::attr::unit_component)) == kDegreeUnitKind;
  return true;
}

std::string FormatMeasure(const S2GRunContext& run, double stored, int integerDigits, int decimalDigits, bool zeroFlag, int roundingRule) {
  const int integers = integerDigits == STEPUtil::kUnsetDigits ? 1 : integerDigits;
  const int decimals = decimalDigits == STEPUtil::kUnsetDigits ? 2 : decimalDigits;
  return STEPUtil::FormatDecimal(stored, integers, decimals, roundingRule, zeroFlag ? 1 : 0, run.sourceCadId);
}

int DecimalsToShow(double stored) {
  const double magnitude = std::fabs(stored);
  double scale = 100;
  for (int decimals = 2; decimals < 6; ++decimals, scale *= 10) {
    // For 0.005 two decimals give 0.5, which is no whole number, and three give 5, so 3 is
    // returned. The tolerance grows with the scaled value but never drops below 1e-6.
    const double scaled = magnitude * scale;
    // what is left below the last digit is only the binary representation's error
    if (std::fabs(scaled - std::round(scaled)) <= 1e-6 * std::max(1.0, scaled)) return decimals;
  }
  // Values such as 1/3 never come out whole and end at the upper limit.
  return 6;
}

}  // namespace S2GPmi
