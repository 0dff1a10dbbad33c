// The graphic presentation of an annotation as AP242 tessellated annotation geometry: one
// tessellated_annotation_occurrence whose tessellated_geometric_set holds one curve set and
// one surface set per graphic element, and one over-riding styled item per look that differs
// from the annotation's own. Coordinates are written in model space, as the CAx-IF test files
// have them: readers of PMI presentation (Open CASCADE's among them) read a plain geometric set
// and do not place a repositioned one.
#include <map>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SModelStore.h"
#include "G2SPmiConverterBase.h"
#include "G2SPmiRefPlane.h"
#include "G2SPoint.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "gux_ann.h"
#include "PmiResult.h"

using Entity = G2SPmiConverterBase::Entity;

int G2SPmiConverterBase::GetPmiGeometry(std::vector<G2SPmiGeometricPresentation>& pieces) {
  try {
    const std::vector<GxHandle> elements = HandleList(annotation_, v3_GetGraphicDataElem);
    if (elements.empty()) return PMI_OK;
    const G2SPmiRefPlane plane(annotation_);
    bool complete = true;
    for (GxHandle element : elements) {
      G2SPmiGeometricPresentation piece(points_->LengthFactor());
      piece.SetStyle(annotation_, element);
      complete &= piece.SetPolyline(plane, element, true);
      complete &= piece.SetPolyline(plane, element, false);
      piece.SetPolygon(element);
      pieces.push_back(std::move(piece));
    }
    if (!complete) ReportPropertyLoss("Graphic Presentation");
    return PMI_OK;
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SPmiConverterBase::GetPmiGeometry");
    return PMI_EXCEPTION;
  }
}

int G2SPmiConverterBase::ConvertTessellatedPresentation(Entity* occurrence) {
  if (occurrence) *occurrence = nullptr;
  try {
    std::vector<G2SPmiGeometricPresentation> pieces;
    GetPmiGeometry(pieces);
    if (pieces.empty() || !occurrence) return PMI_OK;
    stepkit::Design& design = *store_->GetDesign();
    const std::string type = PmiGeometryType();
    const G2SPmiRefPlane plane(annotation_);

    // The sets of each piece, made first: a geometric set needs at least one child.
    std::vector<std::vector<Entity>> sets(pieces.size());
    bool any = false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      Entity curves = nullptr, surfaces = nullptr;
      pieces[i].CreateStpTessGeomSet(*store_, plane, type, &curves, &surfaces);
      if (curves) sets[i].push_back(curves);
      if (surfaces) sets[i].push_back(surfaces);
      any |= !sets[i].empty();
    }
    if (!any) return PMI_OK;

    auto newGeometricSet = [&]() {
      Entity set = design.create(stepkit::entity::tessellated_geometric_set);
      set->set(stepkit::attr::name, type);
      return set;
    };

    Entity main = newGeometricSet();
    Entity tao = design.create(stepkit::entity::tessellated_annotation_occurrence);
    tao->set(stepkit::attr::name, featureName_);
    G2SPmiGeometricPresentation own(points_->LengthFactor());
    own.SetStyle(annotation_, nullptr);
    own.CreateStpStyle(*store_, options_, tao, main);
    const auto ownKey = G2SPmiGeometricPresentation::StyleKey(own.Attributes());

    stepkit::Aggregate& children = main->newAgg(stepkit::attr::children);
    std::map<decltype(ownKey), Entity> overriding;  // look -> geometric set of its over-riding item
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (sets[i].empty()) continue;
      for (Entity set : sets[i]) children.push(set);
      const auto key = G2SPmiGeometricPresentation::StyleKey(pieces[i].Attributes());
      if (key == ownKey) continue;
      auto it = overriding.find(key);
      if (it == overriding.end()) {
        Entity item = design.createComplex(
            {stepkit::entity::over_riding_styled_item, stepkit::entity::tessellated_annotation_occurrence});
        item->set(stepkit::attr::name, featureName_);
        item->set(stepkit::attr::over_ridden_style, tao);
        Entity set = newGeometricSet();
        set->newAgg(stepkit::attr::children);
        pieces[i].CreateStpStyle(*store_, options_, item, set);
        // Listed beside the annotation plane, so that a reader of the model meets it.
        AppendTo(draughtingModel_, stepkit::attr::items, item);
        it = overriding.emplace(key, set).first;
      }
      for (Entity set : sets[i]) AppendTo(it->second, stepkit::attr::children, set);
    }
    *occurrence = tao;
    return PMI_OK;
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SPmiConverterBase::ConvertTessellatedPresentation");
    return PMI_EXCEPTION;
  }
}
