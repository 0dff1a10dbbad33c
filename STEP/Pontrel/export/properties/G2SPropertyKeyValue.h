// One user-defined attribute as a record: its name, its typed value and the measure kind the
// neutral model gives it ("Mass", "Length", ... or none).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "gux_types.h"

class G2SPropertyKeyValue {
 public:
  // Alternatives in this order: 0 text, 1 integer, 2 real, 3 boolean.
  using Value = std::variant<std::string, std::int32_t, double, bool>;

  G2SPropertyKeyValue(std::string key, Value value, std::string measureKind = {})
      : key_(std::move(key)), value_(std::move(value)), measureKind_(std::move(measureKind)) {}
  G2SPropertyKeyValue(const G2SPropertyKeyValue&) = default;
  G2SPropertyKeyValue& operator=(const G2SPropertyKeyValue&) = default;
  virtual ~G2SPropertyKeyValue() = default;

  const std::string& GetKey() const { return key_; }
  const Value& GetValue() const { return value_; }
  const std::string& GetMeasureKind() const { return measureKind_; }

  // Text unchanged, integer in decimal, real with six decimals, boolean "1" or "0".
  std::string GetValueString() const;
  // (number, unit text) of a value that has a measure kind: a text "2.5kg" (or "2.5_kg"), or
  // an integer or real without unit. Nothing for a boolean, a bare number text or no kind.
  std::optional<std::pair<double, std::string>> GetNumericValue() const;

 private:
  std::string key_;
  Value value_;
  std::string measureKind_;
};

// A number followed by a unit: "-3mm" gives (-3, "mm"), "7_in" gives (7, "in"). Nothing for an
// empty text, a text that does not start with a number, a bare number (no unit: no measure) or
// a number part that does not read ("." alone).
std::optional<std::pair<double, std::string>> ParseNumberWithUnit(const std::string& text);

// A base-10 integer or a real read from the start of a text, C syntax, blanks before it
// skipped, reading stops at the first character that does not belong (" 42abc" reads 42).
// Nothing when no number starts the text or it is out of range.
std::optional<std::int32_t> ReadLeadingInteger(const std::string& text);
std::optional<double> ReadLeadingReal(const std::string& text);

// The record of one user attribute of the neutral model. Nothing for a null or unreadable
// attribute, for the kinds that are not values (type 4) and for the permanent id
// "OrvPermanentId", which names the element and is never exported as a property. An integer
// or real attribute whose text does not read as one is kept as its text (with a warning), so
// that one bad value neither drops the element's other data nor changes what the user wrote.
std::optional<G2SPropertyKeyValue> ReadUserAttribute(GxHandle attribute);
