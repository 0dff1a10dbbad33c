// Option predicates of the import over its option record.
#pragma once

#include "ov_TzStepToVztOpt.h"

class S2GOptionAccessor {
 public:
  explicit S2GOptionAccessor(const ov_TzStepToVztOpt* options) : Options(options) {}
  virtual ~S2GOptionAccessor() = default;

  const ov_TzStepToVztOpt* GetOptions() const { return Options; }

  bool IsConvertNote() const { return IsOn(Options ? Options->XConvertNote : 0); }
  bool IsConvertGdt() const { return IsOn(Options ? Options->XConvertGDT : 0); }
  bool IsConvertDimension() const { return IsOn(Options ? Options->XConvertDimension : 0); }
  bool IsConvertSurfFinish() const { return IsOn(Options ? Options->XConvertSurfFinish : 0); }
  bool IsConvertSpotWeld() const { return IsOn(Options ? Options->XConvertSpotWeld : 0); }
  bool IsConvertLineWeld() const { return IsOn(Options ? Options->XConvertLineWeld : 0); }
  bool IsConvertLocator() const { return IsOn(Options ? Options->XConvertLocator : 0); }
  bool IsConvertSymbol() const { return IsOn(Options ? Options->XConvertSymbol : 0); }
  bool IsConvertAnyPmi() const {
    return IsConvertNote() || IsConvertGdt() || IsConvertDimension() || IsConvertSurfFinish() ||
           IsConvertSpotWeld() || IsConvertLineWeld() || IsConvertLocator() || IsConvertSymbol();
  }
  bool IsConvertPmiOrGeometricalSet() const {
    return IsConvertAnyPmi() || (Options && Options->ConvertGeometricalSet);
  }

 private:
  // 1 on, -1 follows the general PMI switch, anything else off.
  bool IsOn(int32_t kindSwitch) const { return kindSwitch == 1 || (kindSwitch == -1 && Options && Options->XConvertPMI); }
  const ov_TzStepToVztOpt* Options;
};
