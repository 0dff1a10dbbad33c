// The questions many export writers ask of the options: which protocol edition is written
// and which PMI kinds, validation properties and identifiers are converted.
#pragma once

#include "ov_TzVztToStepOpt.h"

class G2SOptionAccessor {
 public:
  explicit G2SOptionAccessor(const ov_TzVztToStepOpt* options) : options_(options) {}
  virtual ~G2SOptionAccessor() = default;

  const ov_TzVztToStepOpt* GetOptions() const { return options_; }

  bool IsNotAP203FirstEdition() const;
  bool IsAP242() const;
  bool IsAP242Ed2OrLater() const;
  bool IsAP242Ed3OrLater() const;
  bool IsAP242Ed4OrLater() const;
  int IsConvertNoGraphicPmi() const;
  bool IsConvertPersistentId() const;

  bool IsConvertNote() const;
  bool IsConvertGdt() const;
  bool IsConvertDimension() const;
  bool IsConvertSurfFinish() const;
  bool IsConvertSpotWeld() const;
  bool IsConvertLineWeld() const;
  bool IsConvertLocator() const;
  bool IsConvertSymbol() const;
  bool IsConvertAnyPmi() const;

  bool IsConvertSemanticNote() const;
  bool IsConvertSemanticGdt() const;
  bool IsConvertSemanticDimension() const;
  bool IsConvertSemanticSurfFinish() const;
  bool IsConvertSemanticSpotWeld() const;
  bool IsConvertSemanticLineWeld() const;
  bool IsConvertSemanticLocator() const;
  bool IsConvertSemanticSymbol() const;
  bool IsConvertAnySemanticPmi() const;

  bool IsConvertValidationProperty() const;

 private:
  bool IsKind(int kind) const;
  bool IsSemanticKind(int kind) const;
  const ov_TzVztToStepOpt* options_;
};
