#include "G2SPmiFreeSymbolConverter.h"

#include <algorithm>
#include <cctype>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SIdentificationString.h"
#include "G2SOptionAccessor.h"
#include "G2SPropertyKeyValue.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "gux_attr.h"
#include "ov_TzVztToStepOpt.h"
#include "PmiResult.h"

using Entity = G2SPmiFreeSymbolConverter::Entity;

namespace {

constexpr const char* kSymbolName = "SymbolName";
constexpr const char* kVarText = "creo/vartext/";

void ReportException(const char* where) { ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", where); }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A text property of the element; false when it is not there.
bool ReadTextProperty(GxHandle element, const std::string& name, std::string& out) {
  char* text = nullptr;
  AxFreeGuard<char> guard(&text);
  if (v3_GetElementPropertyAsText(element, name.c_str(), &text) != 0 || !text) return false;
  out = text;
  return true;
}

}  // namespace

bool G2SPmiFreeSymbolConverter::GetSymbolDefinitionName(GxHandle element, std::string& name) {
  name.clear();
  return element && ReadTextProperty(element, "creo/symdefname", name);
}

std::vector<G2SPmiSemanticText> G2SPmiFreeSymbolConverter::GetVariableTextProperties(GxHandle element) {
  std::vector<G2SPmiSemanticText> texts;
  int count = 0;
  if (!element || v3_GetElementIntegerProperty(element, (std::string(kVarText) + "n").c_str(), &count) != 0)
    return texts;
  for (int i = 0; i < count; ++i) {
    const std::string at = kVarText + std::to_string(i) + "/";
    G2SPmiSemanticText text;
    if (ReadTextProperty(element, at + "prompt", text.Key) && ReadTextProperty(element, at + "value", text.Value))
      texts.push_back(std::move(text));
  }
  return texts;
}

std::vector<G2SPmiSemanticText> G2SPmiFreeSymbolConverter::GetUserAttributeProperties(GxHandle annotation) {
  std::vector<G2SPmiSemanticText> texts;
  GxHandle element = GetAnnotationElement(annotation);
  if (!element) return texts;
  for (GxHandle attribute : G2SUdaGetterFromVzt3(element).GetUserAttributes())
    if (const std::optional<G2SPropertyKeyValue> record = ReadUserAttribute(attribute))
      texts.push_back({record->GetKey(), record->GetValueString()});
  return texts;
}

std::vector<G2SPmiSemanticText> G2SPmiFreeSymbolConverter::MergeSymbolProperties(
    const std::string* definitionName, const std::vector<G2SPmiSemanticText>& texts, const std::string& featureName) {
  // Kept in the order first met, so that the same model always writes the same file.
  std::vector<G2SPmiSemanticText> merged;
  std::vector<std::string> keys;  // lower case, one per merged text
  const auto add = [&](G2SPmiSemanticText text) {
    keys.push_back(Lower(text.Key));
    merged.push_back(std::move(text));
  };
  const auto known = [&](const std::string& key) {
    return std::find(keys.begin(), keys.end(), Lower(key)) != keys.end();
  };
  if (definitionName) add({kSymbolName, *definitionName});
  int renamed = 1;
  for (const G2SPmiSemanticText& text : texts) {
    if (!known(text.Key)) {
      add(text);
    } else if (text.Key == kSymbolName) {
      const std::string key = std::string(kSymbolName) + "_" + std::to_string(renamed++);
      ShowMessageLineF(STEP_MSG_WARNING, 0,
                       "Renamed Creo Vartext Name key \"%s\" to \"%s\". (Parameter Value : %s, Annotation Name : %s)",
                       text.Key.c_str(), key.c_str(), text.Value.c_str(), featureName.c_str());
      if (!known(key)) add({key, text.Value});
    } else {
      ShowMessageLineF(STEP_MSG_WARNING, 0,
                       "Creo Vartext Name key \"%s\" is duplicated. Adopted variable text instead of annotation "
                       "feature's parameter. (Parameter Value : %s, Annotation Name : %s)",
                       text.Key.c_str(), text.Value.c_str(), featureName.c_str());
    }
  }
  return merged;
}

int G2SPmiFreeSymbolConverter::GetGuxSemantic(GxHandle annotation) {
  if (!annotation) return PMI_NO_INPUT;
  try {
    GxHandle element = GetAnnotationElement(annotation);
    if (!element) return PMI_STAGE_2;
    if (options_ && options_->ConvertCustomSemanticText) semanticTexts_ = GetCustomSemanticText(annotation);
    if (options_ && options_->ConvertSymbolText) {
      std::string definitionName;
      const bool named = GetSymbolDefinitionName(element, definitionName);
      std::vector<G2SPmiSemanticText> texts = semanticTexts_;
      for (auto& more : {GetVariableTextProperties(element), GetUserAttributeProperties(annotation)})
        texts.insert(texts.end(), more.begin(), more.end());
      semanticTexts_ = MergeSymbolProperties(named ? &definitionName : nullptr, texts, featureName_);
    }
    return PMI_OK;
  } catch (...) {
    ReportException("G2SPmiFreeSymbolConverter::GetGuxSemantic");
    return PMI_EXCEPTION;
  }
}

int G2SPmiFreeSymbolConverter::SetStpSemantic(Entity callout, Entity shapeAspect, bool& created) {
  created = false;
  try {
    if (semanticTexts_.empty()) return PMI_OK;
    property_ = CreateSemanticTextProperty(semanticTexts_);
    if (!property_) return PMI_STAGE_2;
    if (shapeAspect) property_->set(stepkit::attr::definition, shapeAspect);
    Entity placeholder = accessor_->IsAP242Ed2OrLater() ? ConvertPlaceholder(callout) : nullptr;
    CreatePresentationLink(callout, property_, placeholder);
    return PMI_OK;
  } catch (...) {
    ReportException("G2SPmiFreeSymbolConverter::SetStpSemantic");
    return PMI_EXCEPTION;
  }
}
