// Value-format qualifiers of measures, their format text and decimal text.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "STEPUtil.h"
#include "stepkit/stepkit.h"

namespace STEPUtil {

stepkit::Instance* GetValueFormatQualifier(const stepkit::Instance* measure) {
  if (measure == nullptr) return nullptr;
  const stepkit::Instance* holder = measure;
  if (!measure->isa(stepkit::entity::qualified_representation_item))
    holder = FindReferencingEntityByAttribute(measure, stepkit::entity::measure_qualification,
                                              stepkit::attr::qualified_measure);
  if (holder == nullptr) return nullptr;
  if (const stepkit::Aggregate* q = holder->agg(stepkit::attr::qualifiers))
    for (stepkit::Instance* i : q->refs())
      if (i->isa(stepkit::entity::value_format_type_qualifier)) return i;
  return nullptr;
}

bool ParseValueFormatText(std::string_view formatType, int* integerDigits, int* decimalDigits, int* zeroDisplay) {
  if (integerDigits) *integerDigits = kUnsetDigits;
  if (decimalDigits) *decimalDigits = kUnsetDigits;
  if (formatType.size() < 7) return false;
  std::string text(formatType);
  int zero = 1;
  std::size_t dots = text.find("..");
  if (dots != std::string::npos) {
    text.replace(dots, 2, " ");
    zero = 0;
  }
  std::size_t s = text.find('S');
  if (s != std::string::npos) text.erase(s, 1);
  std::size_t blank = text.find(' ');
  if (blank == std::string::npos || blank < 3) return false;
  std::size_t point = text.find('.');
  if (point == std::string::npos || point < blank || point + 1 >= text.size()) return false;
  std::string a = text.substr(blank + 1, point - blank - 1);
  std::string d = text.substr(point + 1);
  auto digitsOnly = [](const std::string& x) {
    if (x.empty() || x.size() > 9) return false;
    for (char c : x)
      if (c < '0' || c > '9') return false;
    return true;
  };
  if (!digitsOnly(a) || !digitsOnly(d)) return false;
  if (integerDigits) *integerDigits = std::stoi(a);
  if (decimalDigits) *decimalDigits = std::stoi(d);
  if (zeroDisplay) *zeroDisplay = zero;
  return true;
}

bool ParseValueFormat(const stepkit::Instance* measure, int* integerDigits, int* decimalDigits, int* zeroDisplay) {
  if (integerDigits) *integerDigits = kUnsetDigits;
  if (decimalDigits) *decimalDigits = kUnsetDigits;
  const stepkit::Instance* q = GetValueFormatQualifier(measure);
  if (q == nullptr) return false;
  auto text = q->str(stepkit::attr::format_type);
  if (!text) return false;
  return ParseValueFormatText(*text, integerDigits, decimalDigits, zeroDisplay);
}

bool GetMeasureValueAndFormat(const stepkit::Instance* measure, double* storedValue, double* baseValue,
                              int* integerDigits, int* decimalDigits, int* zeroDisplay) {
  if (storedValue) *storedValue = kUnsetDouble;
  if (baseValue) *baseValue = kUnsetDouble;
  if (integerDigits) *integerDigits = kUnsetDigits;
  if (decimalDigits) *decimalDigits = kUnsetDigits;
  if (measure == nullptr) return false;
  const stepkit::Value* v = measure->get(stepkit::attr::value_component);
  std::optional<double> stored = v ? v->untyped().asReal() : std::nullopt;
  if (stored && storedValue) *storedValue = *stored;
  GetMeasureValueInBaseUnit(measure, baseValue);
  bool format = ParseValueFormat(measure, integerDigits, decimalDigits, zeroDisplay);
  return stored.has_value() && format;
}

std::string FormatDecimal(double value, int integerDigits, int decimalDigits, int roundingMode, int zeroDisplay,
                          std::int32_t sourceCadId) {
  if (roundingMode == ROUNDING_DEFAULT) roundingMode = sourceCadId == 105 ? ROUNDING_HALF_EVEN : ROUNDING_HALF_UP;
  // 10^d must fit the arithmetic below.
  int d = decimalDigits < 0 ? 0 : decimalDigits > 9 ? 9 : decimalDigits;
  std::string out;
  if (value < 0) out += '-';
  std::uint64_t e = 1;
  for (int i = 0; i < d; ++i) e *= 10;
  // The small bias absorbs binary representation errors (1.15 stored as 1.1499...); it is
  // applied to the magnitude so that both signs round alike.
  const double bias = 1e-6;
  double scaled = std::fabs(value) * static_cast<double>(e) + bias;
  double whole = std::floor(scaled);
  double fraction = scaled - whole;
  std::uint64_t kept = static_cast<std::uint64_t>(whole);
  bool up = false;
  if (roundingMode == ROUNDING_HALF_UP) {
    up = fraction >= 0.5;
  } else if (roundingMode == ROUNDING_HALF_EVEN) {
    if (fraction > 0.5 + 2 * bias)
      up = true;
    else if (fraction >= 0.5)
      up = (kept % 2) == 1;  // a true half goes to the even digit
  }
  if (up) ++kept;
  std::uint64_t f = kept / e;
  std::uint64_t g = kept % e;

  if (integerDigits != 0) {
    if (zeroDisplay == 1) {
      std::string digits = std::to_string(f);
      if (integerDigits > 0 && digits.size() < static_cast<std::size_t>(integerDigits))
        digits.insert(0, static_cast<std::size_t>(integerDigits) - digits.size(), '0');
      out += digits;
    } else if (f != 0) {
      out += std::to_string(f);
    }
  }
  if (d != 0) {
    if (zeroDisplay == 0 && g != 0)
      while (d > 0 && g % 10 == 0) {
        g /= 10;
        --d;
      }
    if (d > 0) {
      std::string digits = std::to_string(g);
      if (digits.size() < static_cast<std::size_t>(d)) digits.insert(0, static_cast<std::size_t>(d) - digits.size(), '0');
      out += '.';
      out += digits;
    }
  }
  return out;
}

}  // namespace STEPUtil
