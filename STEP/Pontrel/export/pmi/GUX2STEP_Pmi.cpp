// The PMI of one component: each annotation through the converter of its kind into the
// component's own draughting model, then the link of that model to the component's shape and the
// relations between stacked annotations. A component without annotations to convert writes
// nothing, so a model without PMI pays nothing for it.
#include <algorithm>
#include <memory>
#include <set>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SModelStore.h"
#include "G2SPmiConverterBase.h"
#include "G2SPmiDatumConverter.h"
#include "G2SPmiDatumTargetConverter.h"
#include "G2SPmiDimensionConverter.h"
#include "G2SPmiFreeSymbolConverter.h"
#include "G2SPmiGdtConverter.h"
#include "G2SPmiKinds.h"
#include "G2SPmiNoteConverter.h"
#include "G2SPmiPresentationOnlyConverter.h"
#include "G2SPmiVPConverter.h"
#include "G2SPoint.h"
#include "G2SStyle.h"
#include "GUX2STEP.h"
#include "NotConverted.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "gux_ann.h"
#include "gux_attr.h"

using Entity = GUX2STEP::Entity;

namespace {

constexpr int kAnnotationAttributeType = 30001;
// Related annotations nest rarely more than a few levels; a deeper chain is a loop in the
// model and stops there.
constexpr int kMaxCompositeDepth = 64;

// Gives -1 for a null handle, a failed call or an unset kind. CreatePmiConverter returns on a
// negative kind before it asks for the gate, so an unreadable kind is not logged as an unsupported
// one.
int AnnotationKind(GxHandle annotation) {
  int kind = 0, set = 0;
  if (!annotation || v3_GetAnnType(annotation, &kind, &set) != 0 || !set) return -1;
  return kind;
}

// A null handle or a failed query counts as not completed, so both collectors below pass over such
// an annotation.
bool IsCompletedAnnotation(GxHandle handle) {
  int flag = 0;
  return handle && v3_IsCompletedCompositeAnnotation(handle, &flag) == 0 && flag;
}

// The related annotations of an annotation, before it, each once. An element is followed
// only when it is itself an annotation (faces and edges are not converted here), and the
// visited set ends any cycle of annotations relating each other.
void CollectMembers(GxHandle annotation, std::vector<GxHandle>& work, std::set<GxHandle>& visited, int depth) {
  // The visited set already ends loops; this bounds the recursion on long chains. The first call
  // has depth 0 and gathers level 1, the call with depth 63 gathers level 64, and the relations of
  // a level 64 annotation are not followed.
  if (depth >= kMaxCompositeDepth) return;
  for (GxHandle element : HandleList(annotation, v3_GetAnnAllRelElem3)) {
    GxHandle element2 = nullptr;
    // A related element is a wrapper: it is resolved to an element, cast to an attribute and
    // resolved again to the annotation. A step that fails, as the cast does for geometry, skips
    // this element and the loop goes on.
    if (!element || v3_GetElementVzt2Element(element, &element2) != 0 || !element2) continue;
    GxHandle attribute = v3_CastElementToAttribute(element2), annotation2 = nullptr;
    if (!attribute || v3_GetAttributeVzt2Attribute(attribute, &annotation2) != 0 || !annotation2) continue;
    // The completion test comes first, so an uncompleted annotation is not marked as visited. The
    // insert happens before the recursion, so a relation leading back here finds the annotation
    // already taken.
    if (!IsCompletedAnnotation(annotation2) || !visited.insert(annotation2).second) continue;
    CollectMembers(annotation2, work, visited, depth + 1);
    // Added after its own members: if A relates to B and B to C, the list gets C, then B, and the
    // caller adds A last.
    work.push_back(annotation2);
  }
}

}  // namespace

// Datums, datum targets and tolerances share one pair of options and so are switched together. The
// empty gate of the default case differs from a switched-off kind by Known: CreatePmiConverter
// logs the first and passes over the second silently.
G2SPmiKindGate GetPmiKindGate(const G2SOptionAccessor& a, int kind) {
  switch (kind) {
    case V3_ANN_NOTE: return {a.IsConvertNote(), a.IsConvertSemanticNote(), true};
    case V3_ANN_DATUM:
    case V3_ANN_DATUM_TARGET:
    case V3_ANN_GDT: return {a.IsConvertGdt(), a.IsConvertSemanticGdt(), true};
    case V3_ANN_ROUGHNESS: return {a.IsConvertSurfFinish(), a.IsConvertSemanticSurfFinish(), true};
    case V3_ANN_DIMENSION: return {a.IsConvertDimension(), a.IsConvertSemanticDimension(), true};
    case V3_ANN_LOCATOR: return {a.IsConvertLocator(), a.IsConvertSemanticLocator(), true};
    case V3_ANN_SPOT_WELD: return {a.IsConvertSpotWeld(), a.IsConvertSemanticSpotWeld(), true};
    case V3_ANN_LINE_WELD: return {a.IsConvertLineWeld(), a.IsConvertSemanticLineWeld(), true};
    case V3_ANN_FREE_SYMBOL:
    case V3_ANN_TABLE:
    case V3_ANN_GRAPHIC_PMI: return {a.IsConvertSymbol(), a.IsConvertSemanticSymbol(), true};
    default: return {};
  }
}

// Must name the same kinds as the chain of converters in CreatePmiConverter. If the two drift
// apart, HasConvertiblePmi answers for kinds that ConvertPmi cannot convert, or misses kinds that
// it can.
bool IsPmiKindBuilt(int kind) {
  return kind == V3_ANN_NOTE || kind == V3_ANN_DATUM || kind == V3_ANN_DATUM_TARGET || kind == V3_ANN_GDT ||
         kind == V3_ANN_DIMENSION || kind == V3_ANN_FREE_SYMBOL ||
         G2SPmiPresentationOnlyConverter::IsPresentationOnlyKind(kind);
}

bool HasSemanticsWithoutCallout(int kind) {
  return kind == V3_ANN_DATUM || kind == V3_ANN_DATUM_TARGET || kind == V3_ANN_GDT || kind == V3_ANN_DIMENSION;
}

// Chooses what becomes of an annotation without graphics. With the option off, an annotation of
// origin 13 still passes the first test, but the placeholder asks for the option again, so such an
// annotation ends as SemanticOnly or Skip.
G2SNoGraphicRoad GetNoGraphicRoad(const G2SOptionAccessor& accessor, GxHandle annotation, int kind, bool semantic) {
  int origin = 0, set = 0;
  const bool fromSemanticPmi = v3_GetAnnOriginType(annotation, &origin, &set) == 0 && set && origin == 13;
  if (!accessor.IsConvertNoGraphicPmi() && !fromSemanticPmi) return G2SNoGraphicRoad::Skip;
  GxHandle plane = nullptr;
  if (accessor.IsConvertNoGraphicPmi() && accessor.IsAP242Ed2OrLater() &&
      v3_GetAnnRefPlane(annotation, &plane, &set) == 0 && set && plane)
    return G2SNoGraphicRoad::Placeholder;
  // Reached also when the option is on but the edition is too old or no reference plane is set. A
  // note then gives Skip even with its semantics enabled, since it is not among the kinds of
  // HasSemanticsWithoutCallout.
  return semantic && HasSemanticsWithoutCallout(kind) ? G2SNoGraphicRoad::SemanticOnly : G2SNoGraphicRoad::Skip;
}

std::vector<GxHandle> CollectComponentAnnotations(GxHandle component) {
  std::vector<GxHandle> work;
  // The annotations hang on the component's own root occurrence, the first that uses its
  // representation (asking the representation for its users walks every occurrence of the model).
  GxHandle root = component ? STEPUtil::GetComponentRootOccurrence(component) : nullptr;
  if (!root || !STEPUtil::GetComponentUsedRepresentation(component)) return work;
  std::set<GxHandle> visited;
  for (GxHandle attribute :
       HandleList(root, v3_GetOccurrenceAllAttributeOfTypeInMainOwner, kAnnotationAttributeType)) {
    GxHandle annotation = nullptr;
    if (!attribute || v3_GetAttributeVzt2Attribute(attribute, &annotation) != 0 || !annotation) continue;
    // One visited set serves the whole component: an annotation that was already gathered as a
    // member of an earlier one is not added again when its own attribute comes up.
    if (!IsCompletedAnnotation(annotation) || !visited.insert(annotation).second) continue;
    CollectMembers(annotation, work, visited, 0);
    work.push_back(annotation);
  }
  // an annotation shown by another's callout links to it: the presenting one goes first
  std::stable_partition(work.begin(), work.end(), [](GxHandle annotation) {
    GxHandle presenter = nullptr;
    int set = 0;
    // True puts an annotation in the front group, which includes those whose presenter cannot be
    // read. The partition is stable, so members stay before their owners within each group: with m
    // presented by b, the list m, a, b becomes a, b, m.
    return !(v3_GetAnnPresentedBy(annotation, &presenter, &set) == 0 && set && presenter);
  });
  return work;
}

std::vector<GxHandle> CollectModelAssemblies(GxHandle model3) {
  std::vector<GxHandle> assemblies;
  for (GxHandle component : HandleList(model3, v3_CollectAllComponentInModel)) {
    int type = 0;
    if (component && v3_GetComponentType(component, &type) == 0 && type == V3_COMPONENT_ASSEMBLY)
      assemblies.push_back(component);
  }
  return assemblies;
}

// Answers without creating a converter and stops at the first hit. Graphics are enough for an
// enabled kind; without them GetNoGraphicRoad must give something other than Skip. A true answer
// does not promise that the conversion will succeed.
bool HasConvertiblePmi(const G2SOptionAccessor& accessor, const std::vector<GxHandle>& components) {
  if (!accessor.IsConvertAnyPmi()) return false;
  for (GxHandle component : components) {
    for (GxHandle annotation : CollectComponentAnnotations(component)) {
      const int kind = AnnotationKind(annotation);
      const G2SPmiKindGate gate = GetPmiKindGate(accessor, kind);
      if (!IsPmiKindBuilt(kind) || !gate.Enabled) continue;
      if (!HandleList(annotation, v3_GetGraphicDataElem).empty()) return true;
      if (GetNoGraphicRoad(accessor, annotation, kind, gate.Semantic) != G2SNoGraphicRoad::Skip) return true;
    }
  }
  return false;
}

// The caller owns the converter; ConvertPmi holds it in a unique_ptr. Null means that there is
// nothing to convert: silently for an unreadable or switched-off kind, with a message for an
// unknown kind or one without a converter.
G2SPmiConverterBase* GUX2STEP::CreatePmiConverter(GxHandle annotation, G2SModelStore* store) {
  const int kind = AnnotationKind(annotation);
  if (kind < 0) return nullptr;
  const G2SPmiKindGate gate = GetPmiKindGate(accessor_, kind);
  if (!gate.Known) {
    LogError(model_, 15, 0, nullptr, ("Not supported type.(" + std::to_string(kind) + ")").c_str());
    return nullptr;
  }
  if (!gate.Enabled) return nullptr;
  G2SPmiConverterBase* converter = nullptr;
  if (kind == V3_ANN_NOTE)
    converter = new G2SPmiNoteConverter(store, &accessor_, &unit_, point_.get());
  else if (kind == V3_ANN_DATUM)
    converter = new G2SPmiDatumConverter(store, &accessor_, &unit_, point_.get());
  else if (kind == V3_ANN_DATUM_TARGET)
    converter = new G2SPmiDatumTargetConverter(store, &accessor_, &unit_, point_.get());
  else if (kind == V3_ANN_GDT)
    converter = new G2SPmiGDTConverter(store, &accessor_, &unit_, point_.get());
  else if (kind == V3_ANN_DIMENSION)
    converter = new G2SPmiDimensionConverter(store, &accessor_, &unit_, point_.get());
  else if (kind == V3_ANN_FREE_SYMBOL)
    converter = new G2SPmiFreeSymbolConverter(store, &accessor_, &unit_, point_.get());
  else if (G2SPmiPresentationOnlyConverter::IsPresentationOnlyKind(kind))
    converter = new G2SPmiPresentationOnlyConverter(kind, store, &accessor_, &unit_, point_.get());
  if (!converter) {
    ReportNotConverted(("PMI of type " + std::to_string(kind)).c_str());
    return nullptr;
  }
  converter->SetSemanticPartDisabled(!gate.Semantic);
  return converter;
}

// Appends the members that work does not hold yet. The annotation itself is marked as visited but
// not appended: with A and B in work and C relating to B and D, D alone is added, if it has no
// members of its own.
void GUX2STEP::CollectCompositeMembers(GxHandle annotation, std::list<GxHandle>& work) {
  std::vector<GxHandle> members;
  std::set<GxHandle> visited(work.begin(), work.end());
  visited.insert(annotation);
  CollectMembers(annotation, members, visited, 0);
  work.insert(work.end(), members.begin(), members.end());
}

// The draughting model is made for the first annotation that gets a converter. Until then
// draughtingModel is not written to, so the caller must set it beforehand if it reads it
// afterwards.
void GUX2STEP::ConvertPmi(GxHandle component, Entity shape, Entity shapeRepresentation, Entity context,
                          Entity* draughtingModel, AnnotationTable& annotations, G2SPmiVPConverter* vpConverter) {
  if (!component || !accessor_.IsConvertAnyPmi() || !design_ || !point_) return;
  const std::vector<GxHandle> work = CollectComponentAnnotations(component);
  if (work.empty()) return;

  // CATIA V5 writes dimension modifiers as notes stacked on the dimension: such a note's
  // modifiers go to its dimension, and the note is presentation only.
  std::set<GxHandle> stackedNotes;
  int cadId = 100;
  GxHandle representation = STEPUtil::GetComponentUsedRepresentation(component);
  if (representation && v3_GetCompRepOrgCadId(representation, &cadId) == 0 && cadId == 117) {
    // This pass finishes before any conversion because work may hold a dimension ahead of its
    // note. A note stacked on several dimensions is listed under each; one stacked on no dimension
    // keeps its semantic part.
    for (GxHandle note : work) {
      if (AnnotationKind(note) != V3_ANN_NOTE || !NoteHasDimensionModifier(note)) continue;
      for (GxHandle stacked : HandleList(note, v3_GetAnnStack)) {
        if (!stacked || AnnotationKind(stacked) != V3_ANN_DIMENSION) continue;
        modelStore_.DimensionNotes[stacked].push_back(note);
        stackedNotes.insert(note);
      }
    }
  }

  Entity model = nullptr;
  bool dummyWritten = false;
  for (GxHandle annotation : work) {
    std::unique_ptr<G2SPmiConverterBase> converter(CreatePmiConverter(annotation, &modelStore_));
    if (!converter) continue;
    // Can only switch the semantic part off, on top of what the gate set in CreatePmiConverter.
    if (stackedNotes.count(annotation)) converter->SetSemanticPartDisabled(true);
    if (!model) {
      model = modelStore_.GetPmiDraughtingModel(component, options_->Protocol);
      if (!model) return;
      model->set(stepkit::attr::context_of_items, context);
      if (draughtingModel) *draughtingModel = model;
    }
    ov_TzAnnotationData data;
    ShowMessageLine(STEP_MSG_INFO, 1, "Converting PMI BEGIN");
    const int rc = converter->Convert(shape, annotation, model, context, data);
    // A failed annotation is logged and left out of the count, the table and the views, and the
    // others still go on. The draughting model made for it stays and is linked to the shape below.
    if (rc != 0) {
      LogError(model_, 15, 0, nullptr,
               ("PMI(" + std::string(converter->GetPmiTypeName()) + ") convert error.(" + std::to_string(rc) + ")")
                   .c_str());
      continue;
    }
    ShowMessageLine(STEP_MSG_INFO, 1, "Converting PMI END");
    ++conversionStore_->AnnotationCount;
    annotations.emplace(annotation, data);
    if (vpConverter) {
      vpConverter->CountAnnotation(*converter);
      vpConverter->ConvertAnnotation(*converter, annotation);
    }
    // Tests the bit of value 4: a rule of 6 passes, a rule of 3 does not. The dummy callout is
    // written once per call, on the first converted annotation that has a plane.
    if (!dummyWritten && (options_->ViewWindowConversionRule & 4) && data.annotationPlane) {
      Entity dummy = design_->create(stepkit::entity::draughting_callout);
      dummy->set(stepkit::attr::name, "Dummy Annotation from ORVANE");
      dummy->newAgg(stepkit::attr::contents);
      AppendTo(data.annotationPlane, stepkit::attr::elements, dummy);
      dummyWritten = true;
    }
  }
  // Still null when no annotation got a converter, for example when all their kinds are switched
  // off; there is then nothing to link to the shape.
  if (!model) return;

  // The draughting model shows the component's shape: its representation mapped at the
  // component's origin (a map's origin lies in the mapped representation's context), listed
  // with its styled item.
  const ov_TzProductData* product = modelStore_.FindProductData(component);
  Entity origin = product && product->originPlacement ? product->originPlacement : point_->GetDefaultAxis2Placement3D();
  if (Entity styled = G2SStyle(options_, &modelStore_).CreateMappedItemStyledItem(shapeRepresentation, origin, model))
    AppendTo(model, stepkit::attr::items, styled->ref(stepkit::attr::item));

  // Runs after the loop, because a stack relates two annotations and both must have been converted
  // and entered in the table first.
  if (!annotations.empty()) G2SPmiConverterBase::ConvertStackAnnotation(annotations, modelStore_);
}
