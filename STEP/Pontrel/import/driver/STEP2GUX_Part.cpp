// Part components: the representations that carry a product's shape, the units and
// tolerances of representation contexts, and component queries.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "AxFreeGuard.h"
#include "S2GStepQuery.h"
#include "STEP2GUX.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "lumo.h"
#include "stepkit/names.h"

using S2GQuery::FirstUser;
using S2GQuery::RefOf;
using S2GQuery::UsedIn;

namespace {

constexpr double kDegree = STEPUtil::kRadiansPerDegree;

void AddOnce(std::vector<stepkit::Instance*>& list, stepkit::Instance* entity) {
  if (entity && std::find(list.begin(), list.end(), entity) == list.end()) list.push_back(entity);
}

bool HasItemOf(const stepkit::Instance* representation, std::initializer_list<stepkit::EntityName> types) {
  const stepkit::Aggregate* items = representation ? representation->agg(stepkit::attr::items) : nullptr;
  if (!items) return false;
  for (stepkit::Instance* item : items->refs())
    for (stepkit::EntityName type : types)
      if (item && item->isa(type)) return true;
  return false;
}

// A feature of the part (a hole, a pocket, a pattern instance) describes a portion of the
// part's shape: its representation repeats geometry the part already holds, or gives the
// removed material, and is never a further solid of the part.
bool IsFeature(const stepkit::Instance* aspect) {
  return aspect->isa(stepkit::entity::instanced_feature) || aspect->isa(stepkit::entity::feature_definition) ||
         aspect->isa(stepkit::entity::shape_feature_definition);
}

// Whether a representation relationship ties together representations of one product's
// shape: a plain shape representation relationship, a constructive geometry one, or any other
// without a transformation (a mechanical design and draughting relationship, a definitional
// one). One that an occurrence's context-dependent shape names relates the shapes of two
// products, the part's and the assembly's, even without a transformation: followed, it gave
// the assembly the part's B-rep a second time.
bool LinksShapeOfOneProduct(const stepkit::Instance* relationship) {
  if (!relationship->isa(stepkit::entity::representation_relationship) ||
      relationship->isa(stepkit::entity::representation_relationship_with_transformation))
    return false;
  return relationship->design()
      .usedIn(relationship, stepkit::entity::context_dependent_shape_representation,
              stepkit::attr::representation_relation)
      .empty();
}

}  // namespace

int CollectShapeRepresentations(bool isAssemblyBody, std::vector<stepkit::Instance*>& list,
                                stepkit::Instance* representation) {
  if (!representation) return 1;
  auto relationshipsOf = [](stepkit::Instance* rep) {
    std::vector<stepkit::Instance*> found;
    for (stepkit::Instance* r : rep->design().referrers(rep))
      if (LinksShapeOfOneProduct(r)) found.push_back(r);
    return found;
  };
  std::unordered_set<stepkit::Instance*> listed(list.begin(), list.end());
  auto add = [&](stepkit::Instance* rep) {
    if (listed.insert(rep).second) list.push_back(rep);
  };
  // Depth first through the relationships, the two sides of each in turn, without recursion
  // and with a set of what is listed: a file may chain representations as long as it likes.
  struct Frame {
    stepkit::Instance* representation;
    std::vector<stepkit::Instance*> relationships;
    size_t next = 0;  // side next: relationship next / 2, rep_1 or rep_2 by next % 2
  };
  const std::vector<stepkit::Instance*> relationships = relationshipsOf(representation);
  std::vector<Frame> stack;
  stack.push_back({representation, relationships, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == 2 * frame.relationships.size()) {
      stack.pop_back();
      continue;
    }
    const size_t side = frame.next++;
    stepkit::Instance* relationship = frame.relationships[side / 2];
    if (side % 2 == 0) add(frame.representation);
    stepkit::Instance* rep1 = RefOf(relationship, stepkit::attr::rep_1, stepkit::entity::representation);
    stepkit::Instance* rep2 = RefOf(relationship, stepkit::attr::rep_2, stepkit::entity::representation);
    if (!rep1 || !rep2) continue;
    stepkit::Instance* other = side % 2 == 0 ? rep1 : rep2;
    if (listed.count(other)) continue;
    add(other);
    // not through a draughting model: one may present the shapes of several products
    if (other->isa(stepkit::entity::shape_representation)) stack.push_back({other, relationshipsOf(other), 0});
  }
  if (!relationships.empty()) return 0;
  if (!isAssemblyBody) {
    AddOnce(list, representation);
    return 0;
  }
  static const stepkit::EntityName kGeometryKinds[] = {
      stepkit::entity::advanced_brep_shape_representation,
      stepkit::entity::manifold_surface_shape_representation,
      stepkit::entity::edge_based_wireframe_shape_representation,
      stepkit::entity::geometrically_bounded_surface_shape_representation,
      stepkit::entity::geometrically_bounded_wireframe_shape_representation,
      stepkit::entity::constructive_geometry_representation,
      stepkit::entity::shell_based_wireframe_shape_representation,
      stepkit::entity::faceted_brep_shape_representation};
  bool geometry = false;
  for (stepkit::EntityName kind : kGeometryKinds)
    if (representation->isa(kind)) geometry = true;
  if (!geometry && representation->isa(stepkit::entity::shape_representation))
    geometry = HasItemOf(representation, {stepkit::entity::manifold_solid_brep, stepkit::entity::geometric_set,
                                          stepkit::entity::shell_based_surface_model});
  if (geometry) AddOnce(list, representation);
  return 0;
}

void STEP2GUX::TakePartShape(Entity shape, bool isAssemblyBody, PartShapes& shapes) {
  stepkit::Design& design = shape->design();
  std::vector<Entity>& list = shapes.list;
  std::vector<Entity>& dependentShapes = shapes.dependentShapes;
  shapes.productDefinitionShape = shape;
  for (Entity user : design.referrers(shape)) {
    if (user->isa(stepkit::entity::shape_definition_representation)) {
      if (Entity rep = RefOf(user, stepkit::attr::used_representation, stepkit::entity::shape_representation))
        CollectShapeRepresentations(isAssemblyBody, list, rep);
    } else if (user->isa(stepkit::entity::shape_aspect) && !IsFeature(user)) {
      Entity property = FirstUser(user, stepkit::entity::property_definition, stepkit::attr::definition);
      Entity aspectSdr =
          FirstUser(property, stepkit::entity::shape_definition_representation, stepkit::attr::definition);
      AddOnce(list, RefOf(aspectSdr, stepkit::attr::used_representation, stepkit::entity::shape_representation));
      Entity association =
          FirstUser(user, stepkit::entity::draughting_model_item_association, stepkit::attr::definition);
      AddOnce(list, RefOf(association, stepkit::attr::used_representation, stepkit::entity::draughting_model));
    } else if (user->isa(stepkit::entity::context_dependent_shape_representation)) {
      if (!isAssemblyBody) AddOnce(dependentShapes, user);
    }
  }
}

// true when a referenced file or document gives the part (shapes.external) instead.
bool STEP2GUX::CollectPartShapes(Entity productDefinition, bool isAssemblyBody, PartShapes& shapes) {
  stepkit::Design& design = productDefinition->design();
  GxHandle& external = shapes.external;
  Entity& material = shapes.material;
  for (Entity user : design.referrers(productDefinition)) {
    if (user->isa(stepkit::entity::applied_document_reference)) {
      Entity document = user->ref(stepkit::attr::assigned_document);
      Entity equivalence =
          FirstUser(document, stepkit::entity::document_product_equivalence, stepkit::attr::relating_document);
      if (equivalence && equivalence->isa(stepkit::entity::document_product_equivalence)) {
        Entity formation =
            RefOf(equivalence, stepkit::attr::related_product, stepkit::entity::product_definition_formation);
        if (!formation) continue;
        Entity withDocuments = FirstUser(formation, stepkit::entity::product_definition_with_associated_documents,
                                         stepkit::attr::formation);
        if (!withDocuments) continue;
        if (LoadExternalPartDocument(withDocuments, &external)) return true;
        if (LoadExternalStepFile(document, &external)) return true;
      } else if (LoadExternalStepFile(document, &external)) {
        return true;
      }
    } else if (user->isa(stepkit::entity::supplied_part_relationship)) {
      Entity supplied = RefOf(user, stepkit::attr::relating_product_definition, stepkit::entity::product_definition);
      if (!supplied) continue;
      bool taken = false;
      for (Entity usage :
           UsedIn(supplied, stepkit::entity::product_definition_usage, stepkit::attr::related_product_definition)) {
        for (Entity shape : UsedIn(usage, stepkit::entity::product_definition_shape, stepkit::attr::definition)) {
          if (shape->ref(stepkit::attr::definition)) {
            TakePartShape(shape, isAssemblyBody, shapes);
            taken = true;
            break;
          }
        }
        if (taken) break;
      }
    } else if (user->isa(stepkit::entity::make_from_usage_option)) {
      if (Entity m = RefOf(user, stepkit::attr::related_product_definition, stepkit::entity::product_definition))
        material = m;
    } else if (user->isa(stepkit::entity::product_definition_relationship)) {
      Entity related = RefOf(user, stepkit::attr::related_product_definition,
                             stepkit::entity::product_definition_with_associated_documents);
      if (related && LoadExternalPartDocument(related, &external)) return true;
    } else if (user->isa(stepkit::entity::product_definition_shape)) {
      TakePartShape(user, isAssemblyBody, shapes);
    }
  }
  return false;
}

// a deleted component must not stay in the caches, or a later use gets a dead handle
void STEP2GUX::DropComponent(GxHandle component) {
  for (auto it = PartShapeCache.begin(); it != PartShapeCache.end();)
    it = it->second == component ? PartShapeCache.erase(it) : std::next(it);
  for (auto it = ExternalFileComponents.begin(); it != ExternalFileComponents.end();)
    it = it->second == component ? ExternalFileComponents.erase(it) : std::next(it);
  for (auto it = MappedRepresentationParts.begin(); it != MappedRepresentationParts.end();)
    it = it->second == component ? MappedRepresentationParts.erase(it) : std::next(it);
  for (auto it = SharedShapeParts.begin(); it != SharedShapeParts.end();)
    it = it->second.component == component ? SharedShapeParts.erase(it) : std::next(it);
  v3_DeleteComponent(component);
}

// Of the part made from the file's shapes and the one a referenced file gave, the one that
// holds something; the other is deleted.
GxHandle STEP2GUX::KeepPartOrExternal(GxHandle part, GxHandle external, bool isAssemblyBody) {
  if (!isAssemblyBody) {
    ++run_.productsDone;
    if (!external) return part;
    if (IsComponentEmpty(part)) {
      DropComponent(part);
      return external;
    }
    DropComponent(external);
    return part;
  }
  if (IsComponentEmpty(part)) return part;
  ++run_.productsDone;
  if (!external) return part;
  if (IsComponentEmpty(external)) {
    DropComponent(external);
    return part;
  }
  return external;
}

GxHandle STEP2GUX::LoadPart(Entity productDefinition, int32_t productId, const char* name, bool isAssemblyBody) {
  if (!productDefinition) return nullptr;
  stepkit::Design& design = productDefinition->design();
  const std::pair<std::string, int32_t> key(design.name(), productId);
  if (auto cached = PartShapeCache.find(key); cached != PartShapeCache.end()) return cached->second;

  PartShapes shapes;
  if (CollectPartShapes(productDefinition, isAssemblyBody, shapes)) {
    run_.CountPartRoad(S2GRunContext::kExternal);
    return shapes.external;
  }
  std::vector<Entity>& list = shapes.list;
  GxHandle external = shapes.external;

  if (list.empty()) {
    for (Entity dependent : shapes.dependentShapes) {
      Entity relation = dependent->ref(stepkit::attr::representation_relation);
      if (!relation) continue;
      AddOnce(list, RefOf(relation, stepkit::attr::rep_1, stepkit::entity::representation));
      AddOnce(list, RefOf(relation, stepkit::attr::rep_2, stepkit::entity::representation));
    }
    if (list.empty()) return external;
  }

  GxHandle part = nullptr;
  if (v3_CreateComponent(ModelHandle, 3, &part) != 0 || !part) return external;
  PartShapeCache[key] = part;

  unitsContextRead_ = nullptr;
  GetProductDefinitionUnits(productDefinition, &run_.units.lengthFactor, &run_.units.angleFactor,
                            &run_.units.pointTolerance);
  {
    int count = 0;
    GxHandle* reps = nullptr;
    AxFreeGuard<GxHandle> guard(&reps);
    GxHandle first = (v3_GetComponentAllCompRep(part, &count, &reps) == 0 && count > 0 && reps) ? reps[0] : nullptr;
    ApplyContextTolerance(ax_GetModel(), first, run_.units.lengthFactor,
                          run_.units.lengthFactor * run_.units.pointTolerance);
  }
  if (name && *name) v3_SetComponentName(part, STEPUtil::DecodeStepText(name).c_str());
  const std::vector<Entity> sharedItems = SharedShapeItems(list);
  if (UseSharedShape(sharedItems, part)) {
    run_.CountPartRoad(S2GRunContext::kSharedShape);
  } else {
    const double lengthFactor = run_.units.lengthFactor;
    bool empty = true;
    if (run_.knobs.importAtPartTurn) run_.knobs.importAtPartTurn(run_, name ? name : "");
    S2GRunContext::PartRoad road = S2GRunContext::kNotApart;
    const bool apart = PartRunsApart(external, isAssemblyBody, &road);
    // an assembly's own shape counts once it proves not empty
    if (!apart && !isAssemblyBody) run_.CountPartRoad(road);
    if (apart &&
        (AdoptPartJob(productDefinition, part, name, &empty) || ConvertPartApart(shapes, part, name, &empty))) {
      if (!sharedItems.empty() && !empty && !SharedShapeParts.count(sharedItems))
        SharedShapeParts[sharedItems] = {part, lengthFactor};
      return KeepPartOrExternal(part, external, isAssemblyBody);
    }
    LoadShapeRepresentation(list, shapes.productDefinitionShape, part);
    if (!sharedItems.empty() && !IsComponentEmpty(part) && !SharedShapeParts.count(sharedItems))
      SharedShapeParts[sharedItems] = {part, lengthFactor};
  }

  if (isAssemblyBody && IsComponentEmpty(part)) {
    DropComponent(part);
    return external;
  }
  if (isAssemblyBody) run_.CountPartRoad(S2GRunContext::kAssemblyShape);
  ConvertPartProperties(shapes.productDefinitionShape, shapes.material, part, isAssemblyBody);
  return KeepPartOrExternal(part, external, isAssemblyBody);
}

void STEP2GUX::GetProductDefinitionUnits(Entity productDefinition, double* lengthFactor, double* angleFactor,
                                         double* pointTolerance) {
  if (!lengthFactor || !angleFactor || !pointTolerance) return;
  *lengthFactor = 1.0;
  *angleFactor = kDegree;
  *pointTolerance = run_.units.pointTolerance;
  Entity sdr = S2GQuery::ShapeDefinitionRepresentationOf(productDefinition);
  Entity representation = sdr ? sdr->ref(stepkit::attr::used_representation) : nullptr;
  if (!representation) return;
  GetContextUnits(representation->ref(stepkit::attr::context_of_items), lengthFactor, angleFactor, pointTolerance);
}

void STEP2GUX::GetContextUnits(Entity context, double* lengthFactor, double* angleFactor, double* pointTolerance,
                               double* sourceTolerance) {
  if (!lengthFactor || !angleFactor || !pointTolerance) return;
  *lengthFactor = 1.0;
  *angleFactor = kDegree;
  *pointTolerance = run_.units.pointTolerance;
  if (!context) return;
  if (context->isa(stepkit::entity::global_unit_assigned_context))
    STEPUtil::GetContextUnitFactors(context->agg(stepkit::attr::units), lengthFactor, angleFactor);
  if (context->isa(stepkit::entity::global_uncertainty_assigned_context)) {
    if (const stepkit::Aggregate* uncertainties = context->agg(stepkit::attr::uncertainty)) {
      for (Entity u : uncertainties->refs()) {
        if (!u) continue;
        const stepkit::Value* value = u->get(stepkit::attr::value_component);
        if (!value || value->isUnset()) continue;
        if (!value->typeName().empty() && value->typeName() != "length_measure") continue;
        std::optional<double> v = value->untyped().asReal();
        if (!v) continue;
        int kind = -1;
        double unitFactor = STEPUtil::GetNamedUnitFactor(u->ref(stepkit::attr::unit_component), &kind);
        // the uncertainty is kept in the context's length unit, whatever unit it was given in
        *pointTolerance = (kind == 0 && *lengthFactor > 0) ? *v * unitFactor / *lengthFactor : *v;
        if (sourceTolerance) *sourceTolerance = *pointTolerance;
      }
    }
  }
  const double length = *lengthFactor;
  const double t = length * *pointTolerance;
  const double maximum = Options->MaxAllowableFileTol;
  const double minimum = Options->MinAllowableFileTol;
  // The tolerance in millimetres is a product of the file's figures: one within the printed
  // digits of a bound (%g: six) is at the bound, neither reset nor reported as past it, so that
  // a tolerance reported past a bound always prints apart from it.
  const auto past = [](double value, double bound) { return std::abs(value - bound) > 1e-5 * bound; };
  const bool sayReset = context != unitsContextRead_;
  unitsContextRead_ = context;
  char text[256];
  if (maximum >= 1e-6 && t > maximum && past(t, maximum) && length > 0) {
    *pointTolerance = maximum / length;
    std::snprintf(text, sizeof text, "%g mm > %g mm. Reset to %g mm", t, maximum, maximum);
    if (sayReset) ReportMessage("Translating", 104, text);
  }
  if (minimum >= 1e-6 && t < minimum && past(t, minimum) && length > 0) {
    *pointTolerance = minimum / length;
    std::snprintf(text, sizeof text, "%g mm < %g mm. Reset to %g mm", t, minimum, minimum);
    if (sayReset) ReportMessage("Translating", 104, text);
  }
  if (length > 0) run_.units.approximationTolerance = ax_GetTolByIndex(2) / length;
}

void STEP2GUX::ApplyContextTolerance(GxHandle model, GxHandle representation, double lengthFactor,
                                     double toleranceMm) {
  ax_SetDefaultTolerance();
  if (model) {
    ax_SetModelTolCoincOrg(model, toleranceMm);
    ax_SetModelUnit(model, lengthFactor);
  }
  SyncKernelTolerances();
  if (representation) {
    v3_SetCompRepTolCoincOrg(representation, toleranceMm);
    v3_SetCompRepLengthUnit(representation, lengthFactor);
  }
}

void STEP2GUX::SyncKernelTolerances() {
  ax_UpdateTolByOrgModel2(0);
  double record[3] = {0, 0, 0};
  ax_GetTol(record);
  nfSetTol(record, record[2]);
}

GxHandle STEP2GUX::FindBrep(GxHandle component) { return STEPUtil::FindComponentRep(component, v3_CastCompRepToBrep); }

GxHandle STEP2GUX::FindPolygonRep(GxHandle component) {
  return STEPUtil::FindComponentRep(component, v3_CastCompRepToPolygonRep);
}

bool STEP2GUX::IsBrepEmpty(GxHandle brep) {
  if (!brep) return true;
  GxHandle body = nullptr;
  if (v3_GetBrepVzt2Body(brep, &body) != 0 || !body) return true;
  int empty = 0;
  return ax_IsEmptyBody(body, &empty) == 0 && empty == 1;
}

bool STEP2GUX::IsPolygonRepEmpty(GxHandle polygonRep) {
  if (!polygonRep) return true;
  if (!HandleList(polygonRep, v3_GetPolygonRepAllVolume).empty()) return false;
  if (!HandleList(polygonRep, v3_GetPolygonRepAllPolylineElement).empty()) return false;
  return HandleList(polygonRep, v3_GetPolygonRepAllPointElement).empty();
}

bool STEP2GUX::IsComponentEmpty(GxHandle component) {
  if (!component) return true;
  // a part that uses another part's representation holds what that representation holds
  if (!FindBrep(component) && !FindPolygonRep(component))
    if (GxHandle used = v3_GetOccurrenceRepresentation(GetComponentRootOccurrence(component)))
      return IsBrepEmpty(v3_CastCompRepToBrep(used)) && IsPolygonRepEmpty(v3_CastCompRepToPolygonRep(used));
  return IsBrepEmpty(FindBrep(component)) && IsPolygonRepEmpty(FindPolygonRep(component));
}

// ---- a part's shape converted as a job --------------------------------------------------------
// The conversion of a part's shape runs in a model of its own, as it will on a worker thread,
// and the model takes the result over whole in the order of the parts: the same objects, the
// bodies given back as their sections, never decoded again here. Only when the part's bodies
// would be given back as soon as it is converted: what later looks into them (groups, PMI)
// finds its elements through handles the job's model does not keep.
bool STEP2GUX::PartRunsApart(GxHandle external, bool isAssemblyBody, S2GRunContext::PartRoad* why) {
  S2GRunContext::PartRoad unused;
  S2GRunContext::PartRoad& road = why ? *why : unused;
  road = isAssemblyBody ? S2GRunContext::kAssemblyShape : S2GRunContext::kExternal;
  if (isAssemblyBody || external) return false;
  road = S2GRunContext::kNotApart;
  if (!run_.knobs.importPartsApart || !run_.knobs.importReleasesBodies || Options->ConvertGroup ||
      (OptionAccessor.IsConvertAnyPmi() && run_.pmiHeld))
    return false;
  // Elements an earlier part left to be found by entity would be read by this one.
  road = S2GRunContext::kElementsKept;
  if (!FaceByEntity.empty() || !Store.VertexByPoint.empty() || !Store.EntityElementMap.empty() ||
      !Store.IsolatedCurveVertexByPoint.empty() || !Store.LinkedElements.empty())
    return false;
  return true;
}

namespace {
// What the driver keeps by element of the model, set aside while a part converts in a model of
// its own: the job starts with it empty, and whatever the job puts there names the job's
// objects, which go with its model. Anything the job added to the lasting ones refuses its
// result, as that would have to be kept in terms of the model's objects.
struct ElementStateApart {
  ElementStateApart(S2GModelStore& store, S2GRunContext& run,
                             std::map<stepkit::Instance*, GxHandle>& faces, std::set<GxHandle>& healed,
                             decltype(STEP2GUX::PartShapeCache)& partShapes,
                             decltype(STEP2GUX::MappedRepresentationParts)& mapped,
                             decltype(STEP2GUX::SharedShapeParts)& shared,
                             decltype(STEP2GUX::ComponentByInstanceId)& byInstance,
                             decltype(STEP2GUX::ExternalFileComponents)& external, std::set<GxHandle>& pmiDone,
                             std::set<GxHandle>& viewsDone)
      : store_(store), run_(run), faces_(faces), healed_(healed), partShapes_(partShapes), mapped_(mapped),
        shared_(shared), byInstance_(byInstance), external_(external), pmiDone_(pmiDone), viewsDone_(viewsDone) {
    Swap();
  }
  ~ElementStateApart() {
    Swap();
    // The job's elements: per part, and of a model that is gone.
    faceByEntity_.clear();
    healedBodies_.clear();
  }
  ElementStateApart(const ElementStateApart&) = delete;
  ElementStateApart& operator=(const ElementStateApart&) = delete;

  // Whether the job left the lasting state as it found it: empty.
  bool LastingStateUntouched() const {
    return partShapes_.empty() && mapped_.empty() && shared_.empty() && byInstance_.empty() && external_.empty() &&
           pmiDone_.empty() && viewsDone_.empty() && store_.ComponentByShapeRepresentation.empty() &&
           store_.InstanceByAssemblyUsage.empty() && store_.InstanceByShapeRelation.empty();
  }
  // The bodies the job healed, by the job's handles.
  std::size_t HealedCount() const { return healed_.size(); }

 private:
  void Swap() {
    std::swap(faceByEntity_, faces_);
    std::swap(healedBodies_, healed_);
    std::swap(partShapeCache_, partShapes_);
    std::swap(mappedParts_, mapped_);
    std::swap(sharedParts_, shared_);
    std::swap(componentByInstanceId_, byInstance_);
    std::swap(externalFiles_, external_);
    std::swap(pmiConverted_, pmiDone_);
    std::swap(viewConverted_, viewsDone_);
    elementMaps_.Swap(store_);
    std::swap(polyLoopEdgeCache_, run_.polyLoopEdgeCache);
  }

  S2GModelStore& store_;
  S2GRunContext& run_;
  std::map<stepkit::Instance*, GxHandle>& faces_;
  std::set<GxHandle>& healed_;
  decltype(STEP2GUX::PartShapeCache)& partShapes_;
  decltype(STEP2GUX::MappedRepresentationParts)& mapped_;
  decltype(STEP2GUX::SharedShapeParts)& shared_;
  decltype(STEP2GUX::ComponentByInstanceId)& byInstance_;
  decltype(STEP2GUX::ExternalFileComponents)& external_;
  std::set<GxHandle>& pmiDone_;
  std::set<GxHandle>& viewsDone_;

  std::map<stepkit::Instance*, GxHandle> faceByEntity_;
  std::set<GxHandle> healedBodies_;
  decltype(STEP2GUX::PartShapeCache) partShapeCache_;
  decltype(STEP2GUX::MappedRepresentationParts) mappedParts_;
  decltype(STEP2GUX::SharedShapeParts) sharedParts_;
  decltype(STEP2GUX::ComponentByInstanceId) componentByInstanceId_;
  decltype(STEP2GUX::ExternalFileComponents) externalFiles_;
  std::set<GxHandle> pmiConverted_;
  std::set<GxHandle> viewConverted_;
  S2GElementMapsApart elementMaps_;
  decltype(S2GRunContext::polyLoopEdgeCache) polyLoopEdgeCache_;
};
}  // namespace

std::vector<GxHandle> STEP2GUX::PartBodies(GxHandle part) {
  std::vector<GxHandle> bodies;
  int count = 0;
  GxHandle* reps = nullptr;
  AxFreeGuard<GxHandle> guard(&reps);
  if (v3_GetComponentAllCompRep(part, &count, &reps) != 0 || !reps) return bodies;
  for (int i = 0; i < count; ++i) {
    GxHandle body = nullptr;
    if (reps[i] && v3_GetCompRepVzt2Body(reps[i], &body) == 0 && body) bodies.push_back(body);
  }
  return bodies;
}

void STEP2GUX::NoteBodiesHealed(GxHandle part) {
  for (GxHandle body : PartBodies(part)) HealedBodies.insert(body);
}

bool STEP2GUX::ConvertPartApart(const PartShapes& shapes, GxHandle part, const char* name, bool* empty) {
  // What the job counts and decides besides the model, put back when its result is refused
  // and the part is converted again in the model.
  const STEPUtil::UnitState units = run_.units;
  const S2GRunContext::Counts counts = run_.CountsNow();
  const int32_t healingResult = HealingResult;
  const bool gapSeamsFellBack = GapSeamsFellBack;
  std::vector<std::uint8_t> image;
  std::string why;
  bool taken = false, healed = false;
  {
    ElementStateApart apart(Store, run_, FaceByEntity, HealedBodies, PartShapeCache, MappedRepresentationParts,
                            SharedShapeParts, ComponentByInstanceId, ExternalFileComponents, PmiConvertedComponents,
                            ViewConvertedComponents);
    const GxHandle sharedModel = ModelHandle;
    struct ModelBack {
      GxHandle& handle;
      GxHandle model;
      ~ModelBack() { handle = model; }
    } modelBack{ModelHandle, sharedModel};
    GxPrivateModel own;
    if (!own.entered()) return false;
    ModelHandle = ax_GetModel();
    GxHandle job = nullptr;
    if (v3_CreateComponent(ModelHandle, 3, &job) != 0 || !job) return false;
    if (name && *name) v3_SetComponentName(job, STEPUtil::DecodeStepText(name).c_str());
    LoadShapeRepresentation(shapes.list, shapes.productDefinitionShape, job);
    *empty = IsComponentEmpty(job);
    ConvertPartProperties(shapes.productDefinitionShape, shapes.material, job, false);
    HealPartBodies(job);
    healed = apart.HealedCount() != 0;
    taken = apart.LastingStateUntouched() && ax_TakePartImage(job, &image, &why) == 0;
  }
  if (taken && ax_AdoptPartImage(part, image.data(), image.size(), &why) == 0) {
    // Healed as the job's, and given back: ReleasePartBodies finds nothing left to do.
    if (healed) NoteBodiesHealed(part);
    ++run_.partsApart;
    return true;
  }
  run_.units = units;
  run_.RestoreCounts(counts);
  HealingResult = healingResult;
  GapSeamsFellBack = gapSeamsFellBack;
  ++run_.partsNotApart;
  return false;
}
