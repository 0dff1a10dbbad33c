// The kinds that AP242 represents by their presentation only (roughness, locator, spot weld,
// line weld, graphic PMI, table): a kind test, their type names, and an optional "semantic
// text" property made of the custom semantic texts of the annotation. One class serves the
// family; a table gives each member's names and test.
#pragma once

#include <string>

#include "G2SPmiConverterBase.h"

class G2SPmiPresentationOnlyConverter : public G2SPmiConverterBase {
 public:
  // kind: 103, 106, 107, 108, 111 or 198.
  G2SPmiPresentationOnlyConverter(int kind, G2SModelStore* store, const G2SOptionAccessor* accessor, G2SUnit* unit,
                                  G2SPoint* points);
  ~G2SPmiPresentationOnlyConverter() override = default;

  static bool IsPresentationOnlyKind(int kind);

  std::string PmiGeometryType() override;
  // 0, 10 (null), 20 (not of the kind), 999.
  int GetGuxSemantic(GxHandle annotation) override;
  // 0, 10 (null callout), 20 (a table whose property could not be made), 999.
  int SetStpSemantic(Entity callout, Entity shapeAspect, bool& created) override;
  const char* GetPmiTypeName() const override;
  int GetPmiKind() const override { return kind_; }
  // The table's property; null for the others.
  Entity GetSemanticEntity() const override { return kind_ == V3_ANN_TABLE ? property_ : nullptr; }

  // The presentation type of graphic PMI of the given graphic kind.
  static const char* GraphicPmiGeometryType(int graphicKind);

 private:
  int kind_;
  Entity property_ = nullptr;
};
