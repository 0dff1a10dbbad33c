// Units of property values: each STEP unit classified into a kind with a short and a long name
// (millimetre "mm", inch "in", psi, revolutions per minute ...), and the names of named and
// derived units built from them ("kg/m^3", "kg*mm^2").
#pragma once

#include <string>

namespace stepkit {
class Instance;
}

// Unit kinds. 0 is unclassified, 1 "as-is"; 2 to 60 have names; 61 and above have none.
enum S2GUnitKind : int {
  kUnitUnknown = 0,
  kUnitAsIs = 1,
  kUnitMillimetre = 2,
  kUnitCentimetre = 3,
  kUnitMetre = 4,
  kUnitInch = 5,
  kUnitFoot = 6,
  kUnitMicrometre = 7,
  kUnitNanometre = 8,
  kUnitMil = 9,
  kUnitMicroinch = 10,
  kUnitSquareMillimetre = 11,
  kUnitCubicMillimetre = 16,
  kUnitDegree = 21,
  kUnitRadian = 22,
  kUnitSteradian = 23,
  kUnitSecond = 24,
  kUnitMinute = 25,
  kUnitHour = 26,
  kUnitHertz = 39,
  kUnitRpm = 40,
  kUnitPascal = 41,
  kUnitKilopascal = 42,
  kUnitMegapascal = 43,
  kUnitNewton = 45,
  kUnitWatt = 47,
  kUnitKilowatt = 48,
  kUnitCelsius = 52,
  kUnitKelvin = 53,
  kUnitFahrenheit = 54,
  kUnitCount = 56,
  kUnitRatio = 58,
  kUnitTooth = 60,
  kUnitLastNamed = 60,
  kUnitMilligram = 61,
  kUnitGram = 62,
  kUnitKilogram = 63,
  kUnitMegagram = 64,
  kUnitKilonewton = 65,
  kUnitFirstUnnamedSi = 66,  // ampere, mole, ... sievert, in the order of their names
};

class S2GUnit {
 public:
  virtual ~S2GUnit() = default;

  // The kind of a unit (named unit, ratio unit): 0 when it has none. A conversion-based unit
  // is classified from the kind of its factor's unit and the factor's value; its chain of
  // conversions is followed a bounded number of steps.
  static int Classify(const stepkit::Instance* unit);
  // The names of a kind; "unknown" for 0 and for the kinds without names.
  static const char* ShortName(int kind);
  static const char* LongName(int kind);

  // The name of a unit select: a named unit's or a derived unit's; "" for anything else.
  std::string GetUnitName(const stepkit::Instance* unit) const;
  // The short name of its kind; without a kind its long name (prefix and unit words of an SI
  // unit, the name of a conversion-based or context-dependent unit). Kilograms are "kg"; an SI
  // unit of a kind without a name (gram, ampere) is "unknown", with a warning.
  std::string GetNamedUnitName(const stepkit::Instance* unit) const;
  // The elements' names joined by "*" and "/" with their powers: "kg/m^3".
  std::string GetDerivedUnitName(const stepkit::Instance* unit) const;
};
