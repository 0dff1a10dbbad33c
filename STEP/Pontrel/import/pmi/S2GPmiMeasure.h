// Measures of semantic PMI as the file shows them: the value in the file's unit (for texts), the
// value in millimetres or degrees, and the display format of its value qualifier.
#pragma once

#include <string>

#include "STEPUtilUnits.h"

struct S2GRunContext;

namespace stepkit {
class Instance;
}

namespace S2GPmi {

struct Measure {
  double stored = 0;
  double value = 0;
  int integerDigits = STEPUtil::kUnsetDigits;
  int decimalDigits = STEPUtil::kUnsetDigits;
  bool zeroFlag = true;
  bool degree = false;
};

// False when the value itself cannot be read; a missing format only leaves the defaults.
bool ReadMeasure(const stepkit::Instance* measure, Measure& out);

// The text of a stored value in a format. Without a format two decimals are shown; the integer
// part is never padded beyond its own digits then, since no format asked for leading zeros.
std::string FormatMeasure(const S2GRunContext& run, double stored, int integerDigits, int decimalDigits, bool zeroFlag, int roundingRule);

// Decimals a value given without a format needs to show what it holds: at least two, at most
// six (0.005 needs three; 0.01 and 10 two).
int DecimalsToShow(double stored);

}  // namespace S2GPmi
