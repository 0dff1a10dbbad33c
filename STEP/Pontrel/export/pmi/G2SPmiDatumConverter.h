// A datum feature symbol (kind 101) with its label: a datum_feature for the annotation, the
// design-wide datum of its label (shared with the tolerances and datum targets that name the
// label), and the usage that ties them to the geometry the symbol is attached to.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "G2SPmiConverterBase.h"

class G2SPmiDatumConverter : public G2SPmiConverterBase {
 public:
  using G2SPmiConverterBase::G2SPmiConverterBase;
  ~G2SPmiDatumConverter() override = default;

  std::string PmiGeometryType() override { return "datum"; }
  // 0, 10 (null), 20 (not a datum), 30 (no label), 999.
  int GetGuxSemantic(GxHandle annotation) override;
  // 0, 10 (null callout), 999.
  int SetStpSemantic(Entity callout, Entity shapeAspect, bool& created) override;
  bool SemanticsUseShapeAspect() const override { return false; }
  const char* GetPmiTypeName() const override { return "DATUM"; }
  int GetPmiKind() const override { return V3_ANN_DATUM; }
  Entity GetSemanticEntity() const override { return datumFeature_; }

  // The datum of (label, owner shape): the stored one or a new one.
  static Entity FindOrCreateDatum(const std::string& label, Entity ofShape, G2SModelStore& store);
  const std::string& GetLabel() const { return label_; }
  // The usages that tie a definition to the items written for the elements: one per
  // representation the items lie in, a geometric_item_specific_usage for one item, an
  // item_identified_representation_usage of their set for several. definitionOf gives the
  // definition from the one item (null for a set).
  static void WriteGeometryUsages(G2SModelStore& store, const std::vector<GxHandle>& elements, const char* description,
                                  const std::function<Entity(Entity item)>& definitionOf);
  // The design-wide datum of the label, once written.
  Entity GetDatum() const { return datum_; }

 private:
  Entity datumFeature_ = nullptr;
  Entity datum_ = nullptr;
  std::string label_;
  std::vector<GxHandle> related_;
};
