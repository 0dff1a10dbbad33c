#include "G2SPropertyKeyValue.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "AxFreeGuard.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"

namespace {

// The text after leading blanks and a '+' sign; from_chars takes neither.
std::string_view NumberStart(const std::string& text, bool* plus) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  std::string_view rest(text.data() + i, text.size() - i);
  *plus = !rest.empty() && rest.front() == '+';
  if (*plus) rest.remove_prefix(1);
  return rest;
}

}  // namespace

std::optional<std::int32_t> ReadLeadingInteger(const std::string& text) {
  bool plus = false;
  std::string_view s = NumberStart(text, &plus);
  if (plus && !s.empty() && s.front() == '-') return std::nullopt;
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
  if (ec != std::errc() || end == s.data()) return std::nullopt;
  return value;
}

std::optional<double> ReadLeadingReal(const std::string& text) {
  bool plus = false;
  std::string_view s = NumberStart(text, &plus);
  if (plus && !s.empty() && s.front() == '-') return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec != std::errc() || end == s.data() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string G2SPropertyKeyValue::GetValueString() const {
  switch (value_.index()) {
    case 0: return std::get<std::string>(value_);
    case 1: return std::to_string(std::get<std::int32_t>(value_));
    case 2: {
      char buffer[400];
      std::snprintf(buffer, sizeof buffer, "%f", std::get<double>(value_));
      return buffer;
    }
    default: return std::get<bool>(value_) ? "1" : "0";
  }
}

std::optional<std::pair<double, std::string>> G2SPropertyKeyValue::GetNumericValue() const {
  if (measureKind_.empty()) return std::nullopt;
  switch (value_.index()) {
    case 0: return ParseNumberWithUnit(std::get<std::string>(value_));
    case 1: return std::make_pair(static_cast<double>(std::get<std::int32_t>(value_)), std::string());
    case 2: return std::make_pair(std::get<double>(value_), std::string());
    default: return std::nullopt;
  }
}

std::optional<std::pair<double, std::string>> ParseNumberWithUnit(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const bool negative = text.front() == '-';
  const std::string body = negative ? text.substr(1) : text;
  std::size_t count = 0;
  while (count < body.size() && (std::isdigit(static_cast<unsigned char>(body[count])) || body[count] == '.')) ++count;
  if (count == 0 || count == body.size()) return std::nullopt;
  std::string unit = body.substr(count);
  if (unit.front() == '_') unit.erase(0, 1);
  const std::optional<double> number = ReadLeadingReal((negative ? "-" : "") + body.substr(0, count));
  if (!number) return std::nullopt;
  return std::make_pair(*number, unit);
}

std::optional<G2SPropertyKeyValue> ReadUserAttribute(GxHandle attribute) {
  if (!attribute) return std::nullopt;
  int type = -1;
  char* name = nullptr;
  char* value = nullptr;
  char* kind = nullptr;
  AxFreeGuard<char> nameGuard(&name), valueGuard(&value), kindGuard(&kind);
  if (ax_GetUserAttributeData2(attribute, &type, &name, &value, &kind) != 0) return std::nullopt;
  if (type == -1 || type == 4 || STEPUtil::IsSameString(name, "OrvPermanentId")) return std::nullopt;
  const std::string key = name ? name : "";
  const std::string text = value ? value : "";
  const std::string measureKind = kind ? kind : "";
  auto asText = [&](const char* what) {
    ShowMessageLineF(STEP_MSG_WARNING, 1, "User attribute '%s': '%s' is not %s; it is written as text.", key.c_str(),
                     text.c_str(), what);
    return G2SPropertyKeyValue(key, text, measureKind);
  };
  switch (type) {
    case 0:
    case 5: return G2SPropertyKeyValue(key, text, measureKind);
    case 1: {
      const std::optional<std::int32_t> i = ReadLeadingInteger(text);
      return i ? G2SPropertyKeyValue(key, *i, measureKind) : asText("a 32-bit integer");
    }
    case 2: {
      const std::optional<double> r = ReadLeadingReal(text);
      return r ? G2SPropertyKeyValue(key, *r, measureKind) : asText("a real number");
    }
    case 3: return G2SPropertyKeyValue(key, text != "0", measureKind);
    default: return std::nullopt;
  }
}
