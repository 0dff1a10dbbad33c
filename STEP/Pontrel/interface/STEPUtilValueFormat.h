// Value formats of measures: the value_format_type_qualifier a measure carries, its format text
// ("NR2 2.3"), and numbers printed with a fixed count of decimal digits. Units and the measures
// themselves are in STEPUtilUnits.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "STEPUtilUnits.h"

namespace stepkit {
class Instance;
}

namespace STEPUtil {

// Source CAD id before the import header analysis recognises one.
inline constexpr std::int32_t kUnknownSourceCad = -100;

stepkit::Instance* GetValueFormatQualifier(const stepkit::Instance* measure);
bool ParseValueFormat(const stepkit::Instance* measure, int* integerDigits, int* decimalDigits, int* zeroDisplay);
// The same on the format_type text itself ("NR2 2.3", "NR2..2.3", "NR2S 1.4").
bool ParseValueFormatText(std::string_view formatType, int* integerDigits, int* decimalDigits, int* zeroDisplay);
bool GetMeasureValueAndFormat(const stepkit::Instance* measure, double* storedValue, double* baseValue,
                              int* integerDigits, int* decimalDigits, int* zeroDisplay);

enum RoundingMode { ROUNDING_DEFAULT = 0, ROUNDING_HALF_UP = 1, ROUNDING_HALF_EVEN = 2, ROUNDING_TRUNCATE = 3 };
// ROUNDING_DEFAULT follows the system that wrote the file: half to even for source CAD 105, else
// half up. The import passes the id its header analysis found (`S2GRunContext::sourceCadId`).
std::string FormatDecimal(double value, int integerDigits, int decimalDigits, int roundingMode, int zeroDisplay,
                          std::int32_t sourceCadId = kUnknownSourceCad);

}  // namespace STEPUtil
