#include "G2SOptionAccessor.h"

#include <initializer_list>

namespace {
bool InCodes(int p, std::initializer_list<int> codes) {
  for (int c : codes)
    if (p == c) return true;
  return false;
}
}  // namespace

bool G2SOptionAccessor::IsNotAP203FirstEdition() const {
  return options_->Protocol != 1 || options_->FileVersion == 2;
}
bool G2SOptionAccessor::IsAP242() const { return !InCodes(options_->Protocol, {1, 2, 3, 8}); }
bool G2SOptionAccessor::IsAP242Ed2OrLater() const { return !InCodes(options_->Protocol, {1, 2, 3, 4, 8}); }
bool G2SOptionAccessor::IsAP242Ed3OrLater() const { return !InCodes(options_->Protocol, {1, 2, 3, 4, 5, 8}); }
bool G2SOptionAccessor::IsAP242Ed4OrLater() const {
  int p = options_->Protocol;
  return p == 7 || p < 1 || p > 8;
}
int G2SOptionAccessor::IsConvertNoGraphicPmi() const { return options_->ConvertNoGraphicPMI ? 1 : 0; }
bool G2SOptionAccessor::IsConvertPersistentId() const {
  return IsAP242Ed4OrLater() && options_->ConvertPersistentID;
}

bool G2SOptionAccessor::IsKind(int kind) const {
  return kind == 1 || kind == 2 || (kind == -1 && options_->XConvertPMI != 0);
}
bool G2SOptionAccessor::IsSemanticKind(int kind) const {
  return kind == 1 || (kind == -1 && options_->XConvertPMI == 1);
}

bool G2SOptionAccessor::IsConvertNote() const { return IsKind(options_->XConvertNote); }
bool G2SOptionAccessor::IsConvertGdt() const { return IsKind(options_->XConvertGDT); }
bool G2SOptionAccessor::IsConvertDimension() const { return IsKind(options_->XConvertDimension); }
bool G2SOptionAccessor::IsConvertSurfFinish() const { return IsKind(options_->XConvertSurfFinish); }
bool G2SOptionAccessor::IsConvertSpotWeld() const { return IsKind(options_->XConvertSpotWeld); }
bool G2SOptionAccessor::IsConvertLineWeld() const { return IsKind(options_->XConvertLineWeld); }
bool G2SOptionAccessor::IsConvertLocator() const { return IsKind(options_->XConvertLocator); }
bool G2SOptionAccessor::IsConvertSymbol() const { return IsKind(options_->XConvertSymbol); }
bool G2SOptionAccessor::IsConvertAnyPmi() const {
  return IsAP242() && (IsConvertNote() || IsConvertGdt() || IsConvertDimension() || IsConvertSurfFinish() ||
                       IsConvertSpotWeld() || IsConvertLineWeld() || IsConvertLocator() || IsConvertSymbol());
}

bool G2SOptionAccessor::IsConvertSemanticNote() const { return IsSemanticKind(options_->XConvertNote); }
bool G2SOptionAccessor::IsConvertSemanticGdt() const { return IsSemanticKind(options_->XConvertGDT); }
bool G2SOptionAccessor::IsConvertSemanticDimension() const { return IsSemanticKind(options_->XConvertDimension); }
bool G2SOptionAccessor::IsConvertSemanticSurfFinish() const { return IsSemanticKind(options_->XConvertSurfFinish); }
bool G2SOptionAccessor::IsConvertSemanticSpotWeld() const { return IsSemanticKind(options_->XConvertSpotWeld); }
bool G2SOptionAccessor::IsConvertSemanticLineWeld() const { return IsSemanticKind(options_->XConvertLineWeld); }
bool G2SOptionAccessor::IsConvertSemanticLocator() const { return IsSemanticKind(options_->XConvertLocator); }
bool G2SOptionAccessor::IsConvertSemanticSymbol() const { return IsSemanticKind(options_->XConvertSymbol); }
bool G2SOptionAccessor::IsConvertAnySemanticPmi() const {
  return IsAP242() && (IsConvertSemanticNote() || IsConvertSemanticGdt() || IsConvertSemanticDimension() ||
                       IsConvertSemanticSurfFinish() || IsConvertSemanticSpotWeld() || IsConvertSemanticLineWeld() ||
                       IsConvertSemanticLocator() || IsConvertSemanticSymbol());
}

bool G2SOptionAccessor::IsConvertValidationProperty() const {
  return IsAP242() && options_->ConvertValidationProperty != 0;
}
