// A free symbol (kind 110): a symbol placed by the designer, with no semantic entity of its own
// in AP242. What it means is carried by named texts, written as its "semantic text" property:
// the custom semantic texts, and with ConvertSymbolText the name of its symbol definition, the
// variable texts of the symbol and the user attributes of its element, as a CAD system that
// keeps symbols (Creo) names them.
#pragma once

#include <string>
#include <vector>

#include "G2SPmiConverterBase.h"

class G2SPmiFreeSymbolConverter : public G2SPmiConverterBase {
 public:
  using G2SPmiConverterBase::G2SPmiConverterBase;
  ~G2SPmiFreeSymbolConverter() override = default;

  std::string PmiGeometryType() override { return "general note"; }
  // 0, 10 (null), 20 (no element), 999.
  int GetGuxSemantic(GxHandle annotation) override;
  // 0 (also with nothing to write), 20 (the property was not made), 999. A free symbol has no
  // semantic entity: created stays false.
  int SetStpSemantic(Entity callout, Entity shapeAspect, bool& created) override;
  const char* GetPmiTypeName() const override { return "FREE SYMBOL PMI"; }
  int GetPmiKind() const override { return V3_ANN_FREE_SYMBOL; }
  Entity GetSemanticEntity() const override { return property_; }

  // The texts of the element's symbol: the definition name, and the variable texts (prompt and
  // value) that have both.
  static bool GetSymbolDefinitionName(GxHandle element, std::string& name);
  static std::vector<G2SPmiSemanticText> GetVariableTextProperties(GxHandle element);
  static std::vector<G2SPmiSemanticText> GetUserAttributeProperties(GxHandle annotation);
  // One text per key, keys compared without letter case, in the order first met: the
  // definition name first as "SymbolName"; a later text keyed exactly "SymbolName" is kept
  // under "SymbolName_1", "SymbolName_2", ...; any other repeated key is dropped. Each rename
  // and drop is told, with the feature name.
  static std::vector<G2SPmiSemanticText> MergeSymbolProperties(const std::string* definitionName,
                                                               const std::vector<G2SPmiSemanticText>& texts,
                                                               const std::string& featureName);

 private:
  Entity property_ = nullptr;
};
