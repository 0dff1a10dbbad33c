#include "S2GPmiConverterBase.h"

#include <algorithm>
#include <exception>
#include <string>

#include "AxFreeGuard.h"
#include "NotConverted.h"
#include "S2GModelStore.h"
#include "S2GPmiAnnotationData.h"
#include "S2GPmiPlaceholderConverter.h"
#include "S2GStepQuery.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "gux_ann.h"
#include "stepkit/stepkit.h"
#include "PmiResult.h"

namespace {
using Entity = stepkit::Instance*;
constexpr const char* kLinkName = "PMI representation to presentation link";
std::vector<GxHandle> RelatedOf(GxHandle annotation) { return HandleList(annotation, v3_GetAnnAllRelElem3); }

// The annotation's own related elements: all of them but those of its leaders.
std::vector<GxHandle> OwnRelatedElements(GxHandle annotation) {
  std::vector<GxHandle> own = RelatedOf(annotation);
  for (GxHandle leader : HandleList(annotation, v3_GetAnnLeader))
    for (GxHandle r : RelatedOf(leader)) own.erase(std::remove(own.begin(), own.end(), r), own.end());
  return own;
}

}  // namespace

void LogPmiPropertyLoss(GxHandle annotation, const char* property) {
  std::string text = std::string("Failed to convert PMI property [") + property + "].";
  v3_LogPmiPropertyLoss(annotation, property, text.c_str());
  char* name = nullptr;
  int length = 0, set = 0;
  AxFreeGuard<char> guard(&name);
  if (v3_GetAnnFeatureName(annotation, &name, &length, &set) == 0 && set && name) text = std::string(name) + ": " + text;
  ShowMessageLine(STEP_MSG_WARNING, 1, text.c_str());
}

long S2GPmiConverterBase::Convert(ov_TzAnnotationData data, GxHandle owner, GxHandle* out) {
  try {
    if (IsAlreadyConverted(data)) return PMI_OK;
    if (data.presentationItems.empty() || !data.presentationItems.front()) return PMI_STAGE_1;
    if (!data.annotationPlane) return PMI_STAGE_2;
    FeatureName = S2GQuery::Text(data.presentationItems.front(), stepkit::attr::name);

    S2GPmiRefPlane plane;
    if (int rc = plane.GetPlane(Store->Run, data.annotationPlane); rc != 0) {
      ShowMessageLineF(STEP_MSG_ERROR, 0, "%s() = %d in %s()", "zRefPlane.GetPlane", rc, "S2GPmiConverterBase::Convert");
      return PMI_STAGE_5;
    }
    S2GPmiGeometricPresentation mainStyle;
    if (int rc = mainStyle.GetPresentationStyle(data.presentationItems.front()); rc != 0) {
      ShowMessageLineF(STEP_MSG_ERROR, 0, "%s() = %d in %s()", "zGeometricPresentation4Common.GetStpPresentationStyle",
                       rc, "S2GPmiConverterBase::Convert");
      return PMI_STAGE_6;
    }
    std::vector<S2GPmiGeometricPresentation> pieces;
    for (Entity item : data.presentationItems) CollectPresentations(item, pieces);

    const bool semantic = GetStpSemantic(data) == 0;
    if (!semantic)
      ShowMessageLineF(STEP_MSG_WARNING, 1, "Does not have semantic entity.(%.230s)", FeatureName.c_str());

    GxHandle dummy = nullptr;
    if (!out) out = &dummy;
    *out = nullptr;
    if (!owner) return PMI_STAGE_7;
    GxHandle annotation = CreateKindAnnotation(owner, out);
    if (!annotation) return PMI_STAGE_8;

    GxHandle planeObject = nullptr;
    CheckPmiProperty(v3_CreateAnnotation3(V3_ANN_PLANE, owner, &planeObject), annotation, "Reference Plane");
    if (planeObject) {
      CheckPmiProperty(v3_SetRefPlaneOrigin(planeObject, plane.Origin), annotation, "Origin");
      CheckPmiProperty(v3_SetRefPlaneU(planeObject, plane.U), annotation, "U");
      CheckPmiProperty(v3_SetRefPlaneV(planeObject, plane.V), annotation, "V");
      CheckPmiProperty(v3_SetAnnRefPlane(annotation, planeObject), annotation, "Reference Plane");
    }
    SetAnnotationDisplayStyle(mainStyle, annotation, annotation);
    for (S2GPmiGeometricPresentation& piece : pieces) WritePiece(piece, owner, annotation);

    if (semantic && SetGuxSemantic(&owner, out) != 0) LogPmiPropertyLoss(annotation, "Semantic Properties");

    S2GPmiPlaceholderConverter placeholder(Store);
    placeholder.Convert(data.draughtingCallout, plane, GetLeaderZoneType(), owner, annotation);

    // no input: nothing to relate, which loses nothing
    if (long rc = ConvertRelation(data.semanticItems, out); rc != PMI_OK && rc != PMI_NO_INPUT)
      LogPmiPropertyLoss(annotation, "Relation");
    RegisterLinks(data, out);
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiConverterBase::Convert");
    return PMI_EXCEPTION;
  }
}

long S2GPmiConverterBase::ConvertSemantic(Entity semantic, GxHandle owner, GxHandle* out) {
  try {
    GxHandle dummy = nullptr;
    if (!out) out = &dummy;
    *out = nullptr;
    if (!semantic) return PMI_NO_INPUT;
    if (Store && Store->LinkedElements.count(semantic)) return PMI_OK;
    SemanticOnly = semantic;
    // no presentation: the kind reads its semantics from the entity itself
    const ov_TzAnnotationData data;
    if (GetStpSemantic(data) != 0) return PMI_STAGE_2;
    FeatureName = S2GQuery::Text(semantic, stepkit::attr::name);
    if (!owner) return PMI_STAGE_7;
    GxHandle annotation = CreateKindAnnotation(owner, out);
    if (!annotation) return PMI_STAGE_8;
    if (SetGuxSemantic(&owner, out) != 0) LogPmiPropertyLoss(annotation, "Semantic Properties");
    // made from semantic PMI, whatever the kind records itself
    CheckPmiProperty(v3_SetAnnOriginType(annotation, 13), annotation, "Origin Type");
    // no associated aspects: the kind relates the annotation through its entity's own aspects
    if (long rc = ConvertRelation({}, out); rc != PMI_OK && rc != PMI_NO_INPUT)
      LogPmiPropertyLoss(annotation, "Relation");
    RegisterLinks(data, out);
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiConverterBase::ConvertSemantic");
    return PMI_EXCEPTION;
  }
}

GxHandle S2GPmiConverterBase::CreateKindAnnotation(GxHandle owner, GxHandle* out) {
  v3_CreateAnnotation3(GetPmiKind(), owner, out);
  GxHandle annotation = *out;
  if (!annotation) return nullptr;
  const double origin[3] = {0, 0, 0};
  CheckPmiProperty(v3_SetAnnFeatureName(annotation, FeatureName.c_str()), annotation, "Feature Name");
  CheckPmiProperty(v3_SetAnnXYZ(annotation, origin), annotation, "XYZ");
  CheckPmiProperty(v3_SetAnnVisibleFlag(annotation, 1), annotation, "Visible Flag");
  return annotation;
}

void S2GPmiConverterBase::WritePiece(S2GPmiGeometricPresentation& piece, GxHandle owner,
                                     GxHandle annotation) const {
  std::vector<const S2GPolyline*> lines;
  // a polyline of fewer than two points draws nothing
  for (const S2GPolyline& line : piece.Polylines)
    if (line.PointCount() >= 2) lines.push_back(&line);
  const bool polygons = !piece.Polygons.Sets.empty();
  if (lines.empty() && !polygons) return;
  GxHandle element = nullptr;
  CheckPmiProperty(v3_CreateAnnotation3(V3_ANN_GRAPHIC_ELEM, owner, &element), annotation, "3D Polyline");
  if (!element) return;
  SetAnnotationDisplayStyle(piece, element, annotation);
  for (const S2GPolyline* line : lines)
    CheckPmiProperty(v3_AddAnnRaw3DPolyline(element, line->Coordinates().data(),
                                            static_cast<int>(line->Coordinates().size())),
                     annotation, "3D Polyline");
  if (polygons) {
    GxHandle set = nullptr;
    CheckPmiProperty(v3_CreateDefaultPolygonSet(2, &set), annotation, "Polygon Set");
    // without a set the element still keeps its polylines
    if (set) {
      // the piece is written once: its registry records the set's indices in place
      S2GPolygonConverter& converter = piece.Polygons;
      converter.AddVertices(set);
      std::vector<int64_t> indices;
      for (const S2GPolygonSet& polygonSet : converter.Sets) {
        const S2GPolygonPoint::Positions* positions = converter.PointRegistry.PositionsOf(polygonSet.Item);
        for (const S2GPolygon& polygon : polygonSet.Polygons) {
          indices.clear();
          for (int position : polygon.PointPositions)
            if (int64_t index = converter.PointRegistry.GetPolygonSetIndex(positions, position); index >= 0)
              indices.push_back(index);
          const int n = static_cast<int>(indices.size());
          if (n < 3) continue;
          if (polygon.Type == 2)
            CheckPmiProperty(v3_AddDefaultPolygonSetTriFan(set, n - 2, indices.data(), nullptr, nullptr), annotation,
                             "Polygon as Fan");
          else if (polygon.Type == 1)
            CheckPmiProperty(v3_AddDefaultPolygonSetTriStrip(set, n - 2, indices.data(), nullptr, nullptr), annotation,
                             "Polygon as Strip");
          else
            CheckPmiProperty(v3_AddDefaultPolygonSetPolygon(set, n, indices.data(), nullptr, nullptr), annotation,
                             "Polygon");
        }
      }
      if (v3_SetAnnRawPolygonSet(element, set) != 0) {
        LogPmiPropertyLoss(annotation, "Polygon Set");
        v3_DeleteDefaultPolygonSet(set);
      }
    }
  }
  CheckPmiProperty(v3_SetGraphicDataElem(annotation, &element, 1), annotation, "Graphic Data Element");
}

bool S2GPmiConverterBase::IsAlreadyConverted(const ov_TzAnnotationData& data) const {
  if (!Store) return false;
  if (data.draughtingCallout && Store->LinkedElements.count(data.draughtingCallout)) return true;
  for (Entity item : data.presentationItems)
    if (item && Store->LinkedElements.count(item)) return true;
  return false;
}

void S2GPmiConverterBase::CollectPresentations(Entity item, std::vector<S2GPmiGeometricPresentation>& pieces) const {
  if (!item) return;
  std::vector<Entity> used;
  if (item->isa(stepkit::entity::tessellated_annotation_occurrence))
    for (Entity over : item->design().referrers(item, stepkit::entity::over_riding_styled_item))
      if (over->isa(stepkit::entity::tessellated_annotation_occurrence) &&
          over->ref(stepkit::attr::over_ridden_style) == item)
        CollectOccurrencePresentations(over, pieces, used);
  CollectOccurrencePresentations(item, pieces, used);
}

void S2GPmiConverterBase::CollectOccurrencePresentations(Entity occurrence,
                                                         std::vector<S2GPmiGeometricPresentation>& pieces,
                                                         std::vector<Entity>& used) const {
  auto firstUse = [&used](Entity e) {
    if (std::find(used.begin(), used.end(), e) != used.end()) return false;
    used.push_back(e);
    return true;
  };
  Entity item = occurrence->ref(stepkit::attr::item);
  if (!item) return;
  if (occurrence->isa(stepkit::entity::tessellated_annotation_occurrence)) {
    Entity placement =
        item->isa(stepkit::entity::repositioned_tessellated_item) ? item->ref(stepkit::attr::location) : nullptr;
    if (!item->isa(stepkit::entity::tessellated_geometric_set)) return;
    const stepkit::Aggregate* children = item->agg(stepkit::attr::children);
    if (!children) return;
    // every child is drawn in the occurrence's style: looked up once, not once per child
    S2GPmiGeometricPresentation styled;
    const bool hasStyle = styled.GetPresentationStyle(occurrence) == 0;
    for (Entity child : children->refs()) {
      if (!child || !firstUse(child)) continue;
      if (!hasStyle) continue;
      S2GPmiGeometricPresentation piece;
      piece.Display = styled.Display;
      int rc = 10;
      if (child->isa(stepkit::entity::tessellated_curve_set))
        rc = piece.GetGeometryOfCurveSet(Store->Run, child, placement);
      else if (child->isa(stepkit::entity::tessellated_surface_set))
        rc = piece.GetGeometryOfSurfaceSet(Store->Run, child, placement);
      if (rc == 0) pieces.push_back(std::move(piece));
    }
  } else if (occurrence->isa(stepkit::entity::annotation_text_occurrence)) {
    ReportNotConverted("Annotation texts");
  } else if (occurrence->isa(stepkit::entity::annotation_symbol_occurrence)) {
    ReportNotConverted("Annotation symbols");
  } else if (occurrence->isa(stepkit::entity::annotation_fill_area_occurrence)) {
    ReportNotConverted("Annotation fill areas");
  } else if (occurrence->isa(stepkit::entity::annotation_curve_occurrence)) {
    // the curves of a set, or the one curve the occurrence draws
    std::vector<Entity> curves;
    if (item->isa(stepkit::entity::geometric_curve_set)) {
      if (const stepkit::Aggregate* elements = item->agg(stepkit::attr::elements)) curves = elements->refs();
    } else if (item->isa(stepkit::entity::curve)) {
      curves.push_back(item);
    }
    S2GPmiGeometricPresentation styled;
    int styleRc = -1;  // looked up on the first curve, once for all of them
    int drawn = 0, lost = 0;
    for (Entity element : curves) {
      if (!element || !firstUse(element)) continue;
      if (!element->isa(stepkit::entity::curve)) {
        ++lost;
        continue;
      }
      if (styleRc < 0) styleRc = styled.GetPresentationStyle(occurrence);
      if (styleRc != 0) continue;
      S2GPmiGeometricPresentation piece;
      piece.Display = styled.Display;
      const int rc = element->isa(stepkit::entity::polyline) ? piece.GetGeometryOfPolyline(Store->Run, element)
                                                             : piece.GetGeometryOfCurve(Store->Run, element);
      if (rc == 0) {
        pieces.push_back(std::move(piece));
        ++drawn;
      } else {
        ++lost;
      }
    }
    if (lost > 0)
      ShowMessageLineF(STEP_MSG_WARNING, 0,
                       "Annotation '%.200s' (#%d): %d of its %d elements not converted (no bounded curve)",
                       S2GQuery::Text(occurrence, stepkit::attr::name).c_str(), static_cast<int>(occurrence->id()),
                       lost, drawn + lost);
  }
}

void S2GPmiConverterBase::SetAnnotationDisplayStyle(const S2GPmiGeometricPresentation& piece, GxHandle target,
                                                    GxHandle annotation) const {
  if (!target) return;
  const ov_TzDispAtrr& d = piece.Display;
  // no colour of its own: the model's default stays
  if (d.red >= 0 && d.green >= 0 && d.blue >= 0)
    CheckPmiProperty(v3_SetAnnColor(target, d.red, d.green, d.blue, d.transparency < 0 ? 1.0 : 1.0 - d.transparency),
                     annotation, "Color");
  if (d.layer >= 0) CheckPmiProperty(v3_SetAnnLayerNum(target, d.layer), annotation, "Layer Number");
  CheckPmiProperty(v3_SetAnnVisibleFlag(target, d.visibility), annotation, "Visible Flag");
  CheckPmiProperty(v3_SetAnnLineType(target, d.lineFont), annotation, "Line Type");
  CheckPmiProperty(v3_SetAnnLineThicknessType(target, d.lineWidth), annotation, "Line Thickness Type");
}

S2GPmiConverterBase::Entity S2GPmiConverterBase::GetSemanticItem(const ov_TzAnnotationData& data) {
  if (SemanticOnly) return IsSemanticEntity(SemanticOnly) ? SemanticOnly : nullptr;
  try {
    auto search = [this](Entity item) -> Entity {
      for (Entity association :
           S2GQuery::UsedIn(item, stepkit::entity::draughting_model_item_association, stepkit::attr::identified_item)) {
        if (S2GQuery::Text(association, stepkit::attr::name) != kLinkName) continue;
        Entity definition = association->ref(stepkit::attr::definition);
        if (definition && IsSemanticEntity(definition)) return definition;
      }
      return nullptr;
    };
    if (data.draughtingCallout)
      if (Entity found = search(data.draughtingCallout)) return found;
    Entity result = nullptr;
    for (Entity item : data.presentationItems)
      if (Entity found = item ? search(item) : nullptr) result = found;
    return result;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiConverterBase::GetSemanticItem");
    return nullptr;
  }
}

void S2GPmiConverterBase::RegisterLinks(const ov_TzAnnotationData& data, GxHandle* annotation) {
  if (!annotation || !*annotation || !Store) return;
  if (data.draughtingCallout) Store->AddLinkedElement(data.draughtingCallout, *annotation);
  for (Entity item : data.presentationItems)
    if (item) Store->AddLinkedElement(item, *annotation);
  if (Entity semantic = GetSemanticEntity()) Store->AddLinkedElement(semantic, *annotation);
}

long S2GPmiConverterBase::ConvertStackAnnotationToVzt(const decltype(S2GModelStore::LinkedElements)& links) {
  try {
    for (const auto& [callout, annotation] : links) {
      if (!callout || !annotation || !callout->isa(stepkit::entity::draughting_callout)) continue;
      std::vector<GxHandle> stack, related;
      for (Entity relation : S2GQuery::UsedIn(callout, stepkit::entity::draughting_callout_relationship,
                                              stepkit::attr::relating_draughting_callout)) {
        auto range = links.equal_range(relation->ref(stepkit::attr::related_draughting_callout));
        for (auto it = range.first; it != range.second; ++it) {
          if (!it->second) continue;
          int type = 0, set = 0;
          v3_GetAnnType(it->second, &type, &set);
          // graphic PMI and free symbols are related to the annotation; the others stack on it
          (set && (type == V3_ANN_GRAPHIC_PMI || type == V3_ANN_FREE_SYMBOL) ? related : stack).push_back(it->second);
        }
      }
      if (!stack.empty())
        CheckPmiProperty(v3_SetAnnStack(annotation, stack.data(), static_cast<int>(stack.size())), annotation, "Stack");
      if (!related.empty()) {
        // the setter replaces the list: keep the geometry the annotation is related to already
        std::vector<GxHandle> all = OwnRelatedElements(annotation);
        for (GxHandle r : related)
          if (std::find(all.begin(), all.end(), r) == all.end()) all.push_back(r);
        CheckPmiProperty(v3_SetAnnRelElem3(annotation, all.data(), static_cast<int>(all.size())), annotation,
                         "Relation Element");
      }
    }
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiConverterBase::ConvertStackAnnotationToVzt");
    return PMI_EXCEPTION;
  }
}
