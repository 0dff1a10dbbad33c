// Top-level conversion: top products, or the shape representations of a file without
// products, or its loose geometry gathered into one part; then groups.
#include <ctime>
#include <exception>
#include <functional>
#include <set>
#include <string>

#include "AxFreeGuard.h"
#include "S2GStepQuery.h"
#include "STEP2GUX.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "stepkit/stepkit.h"
#include "wincompat/file.h"

using S2GQuery::FirstUser;
using S2GQuery::RefOf;
using S2GQuery::Text;
using S2GQuery::UsedIn;
using S2G::HasStepFileExtension;

// What the neutral model records of the file a part was read from.
struct NativeFileData {
  int64_t time = 0;
  int64_t size = 0;
  std::string name;
};

namespace {

void SetNativeFileData(GxHandle component, const NativeFileData& data) {
  if (!component) return;
  v3_SetComponentNativeFileLastWriteTime(component, data.time);
  v3_SetComponentNativeFileSize(component, data.size);
  if (!data.name.empty()) v3_SetComponentNativeFileName(component, data.name.c_str());
}

void AttachFirstTree(GxHandle model, GxHandle component) {
  int count = 0;
  GxHandle* trees = nullptr;
  AxFreeGuard<GxHandle> guard(&trees);
  if (v3_GetComponentAllOccTree(component, &count, &trees) == 0 && count > 0 && trees)
    v3_AttachModelOccTree(model, trees[0]);
}

}  // namespace

// The part that loose geometry goes into, made on first need.
struct LooseGeometryBody {
  STEP2GUX* Driver = nullptr;
  std::string Name;
  NativeFileData Native;
  std::function<GxHandle(GxHandle)> CreateRepresentation;
  std::function<GxHandle(GxHandle)> FindRepresentation;

  GxHandle GetBody(GxHandle* component) {
    if (!*component) {
      if (v3_CreateComponent(Driver->ModelHandle, 3, component) != 0 || !*component) return nullptr;
      ++Driver->Run().productsDone;
      if (!Name.empty()) v3_SetComponentName(*component, STEPUtil::DecodeStepText(Name.c_str()).c_str());
      ProgressTick(Driver->Run());
      SetNativeFileData(*component, Native);
      if (!CreateRepresentation(*component)) return nullptr;
      AttachFirstTree(Driver->ModelHandle, *component);
    }
    GxHandle brep = FindRepresentation(*component);
    GxHandle body = nullptr;
    if (!brep || v3_GetBrepVzt2Body(brep, &body) != 0 || !body) return nullptr;
    ax_SetCurrentBody(body);
    return body;
  }
};

bool STEP2GUX::HasExternalStepDocument(Entity productDefinition) {
  if (!productDefinition) return false;
  const stepkit::Aggregate* documents = productDefinition->agg(stepkit::attr::documentation_ids);
  if (!documents) return false;
  for (Entity document : documents->refs())
    if (document && HasStepFileExtension(Text(document, stepkit::attr::id))) return true;
  return false;
}

void STEP2GUX::CountExternalFiles(stepkit::Design* design) {
  if (run_.externalFileCount == 0) {
    for (Entity assignment : design->instancesOf(stepkit::entity::external_identification_assignment))
      if (HasStepFileExtension(Text(assignment, stepkit::attr::assigned_id))) ++run_.externalFileCount;
    if (run_.externalFileCount == 0) {
      for (Entity document : design->instancesOf(stepkit::entity::document)) {
        try {
          std::string text = S2GQuery::IsSet(document, stepkit::attr::id) ? Text(document, stepkit::attr::id)
                                                                          : Text(document, stepkit::attr::name);
          if (text.empty()) continue;
          if (text.rfind('.') == std::string::npos) text = Text(document, stepkit::attr::name);
          if (HasStepFileExtension(text)) ++run_.externalFileCount;
        } catch (const std::exception&) {
          ReportMessage(Text(document, stepkit::attr::id).c_str(), 20005, nullptr);
        }
      }
    }
    if (run_.externalFileCount != 0) run_.fixedMainMeter = 4;
  }
}

std::vector<STEP2GUX::Entity> STEP2GUX::CollectTopProducts(stepkit::Design* design) {
  // products that no assembly uses
  std::vector<Entity> tops;
  for (Entity pd : design->instancesOf(stepkit::entity::product_definition)) {
    if (pd->isa(stepkit::entity::product_definition_with_associated_documents) && HasExternalStepDocument(pd)) continue;
    // A raw material without a shape of its own is read with the part made from it, as its
    // material: it is no product of the model.
    if (!UsedIn(pd, stepkit::entity::make_from_usage_option, stepkit::attr::related_product_definition).empty() &&
        !FirstUser(FirstUser(pd, stepkit::entity::product_definition_shape, stepkit::attr::definition),
                   stepkit::entity::shape_definition_representation, stepkit::attr::definition))
      continue;
    // only a usage naming it as the used product counts: an assembly's own usages name it
    // as the user and must not hide it
    std::vector<Entity> uses =
        UsedIn(pd, stepkit::entity::assembly_component_usage, stepkit::attr::related_product_definition);
    if (!uses.empty()) {
      Entity use = uses.front();
      if (!use->isa(stepkit::entity::next_assembly_usage_occurrence)) continue;
      if (RefOf(use, stepkit::attr::relating_product_definition, stepkit::entity::product_definition)) continue;
      if (!(Options->ConvertInvalidElements & 4)) {
        ShowMessageLineF(STEP_MSG_ERROR, 0,
                         "relating_product_definition is null, skip convert next_assembly_usage_occurrence(entity "
                         "ID = %d).",
                         static_cast<int>(use->id()));
        continue;
      }
    }
    // shape placed in another shape through a mapped item
    Entity pds = FirstUser(pd, stepkit::entity::product_definition_shape, stepkit::attr::definition);
    Entity sdr = FirstUser(pds, stepkit::entity::shape_definition_representation, stepkit::attr::definition);
    Entity rep = RefOf(sdr, stepkit::attr::used_representation, stepkit::entity::shape_representation);
    Entity map = FirstUser(rep, stepkit::entity::representation_map, stepkit::attr::mapped_representation);
    Entity item = FirstUser(map, stepkit::entity::mapped_item, stepkit::attr::mapping_source);
    bool placedElsewhere = false;
    if (item)
      for (Entity user : design->referrers(item))
        if (user->isa(stepkit::entity::shape_representation) && !user->isa(stepkit::entity::draughting_model))
          placedElsewhere = true;
    if (!placedElsewhere) tops.push_back(pd);
  }
  return tops;
}

// A file without products: its loose geometry, solids first, then shells, faces, geometric
// sets and curves, gathered into one part named after the file; the part, or null.
GxHandle STEP2GUX::LoadLooseGeometry(stepkit::Design* design, const std::string& name,
                                     const NativeFileData& native) {
  run_.units.lengthFactor = 1.0;
  run_.units.angleFactor = STEPUtil::kRadiansPerDegree;
  ax_SetModelOrgUnit(ax_GetModel(), 1.0);
  ax_SetModelUnit(ax_GetModel(), 1.0);
  IsolatedCurves.clear();
  IsolatedCurveStyleItems.clear();
  IsolatedSurfaces.clear();
  IsolatedSurfaceStyleItems.clear();
  run_.polyLoopEdgeCache.clear();
  LooseGeometryBody loose;
  loose.Driver = this;
  loose.Name = name;
  loose.Native = native;
  loose.CreateRepresentation = [this](GxHandle c) { return CreateBrep(c); };
  loose.FindRepresentation = [this](GxHandle c) { return FindBrep(c); };
  GxHandle component = nullptr;
  GxHandle body = nullptr;
  auto obtain = [&]() {
    if (!body) body = loose.GetBody(&component);
    return body;
  };
  const int32_t layer = Options->DefaultLayerNumber;
  auto newVolume = [&](Entity entity) -> GxHandle {
    long largest = 0;
    ax_GetBodyMaxElementIndex(body, 9, &largest);
    ax_SetCurrentBody(body);
    GxHandle volume = nullptr;
    std::string volumeName = STEPUtil::DecodeStepText(Text(entity, stepkit::attr::name).c_str());
    if (ax_addvol2(body, largest + 1, layer, 1, 1, 1, -1.0, -1.0, volumeName.c_str(), &volume) != 0) return nullptr;
    if (volume) ax_SetVolLayer(volume, layer);
    return volume;
  };
  for (Entity solid : design->instancesOf(stepkit::entity::manifold_solid_brep))
    if (obtain()) LoadManifoldSolidBrep(solid, body);
  for (Entity model : design->instancesOf(stepkit::entity::shell_based_surface_model))
    if (obtain()) LoadShellBasedSurfaceModel(model, body);
  if (!body) {
    for (Entity set : design->instancesOf(stepkit::entity::connected_face_set)) {
      if (!obtain()) continue;
      GxHandle volume = newVolume(set);
      if (volume && OptionAccessor.IsConvertPmiOrGeometricalSet()) Store.EntityElementMap[set] = volume;
      LoadConnectedFaceSet(set, body, volume);
    }
  }
  if (!body) {
    for (Entity face : design->instancesOf(stepkit::entity::face)) {
      if (!obtain()) continue;
      GxHandle volume = newVolume(face);
      long volumeIndex = 0, shellIndex = 0;
      if (volume) ax_getidx(volume, &volumeIndex);
      ax_GetBodyMaxElementIndex(body, 8, &shellIndex);
      GxHandle shell = nullptr;
      ax_addshl(volumeIndex, shellIndex, -1, &shell);
      GxHandle made = LoadFace(face, true, shell, 0, nullptr, 1);
      if (made && OptionAccessor.IsConvertPmiOrGeometricalSet()) Store.EntityElementMap[face] = made;
    }
  }
  if (!body) {
    std::vector<Entity> sets = design->instancesOf(stepkit::entity::geometric_set);
    for (Entity set : sets)
      if (obtain()) LoadGeometricSet(set, body, 0);
    if (sets.empty()) {
      for (Entity curve : design->instancesOf(stepkit::entity::bounded_curve)) {
        IsolatedCurves.push_back(curve);
        IsolatedCurveStyleItems.push_back(STEPUtil::FindReferencingEntity(curve, stepkit::entity::styled_item));
        obtain();
      }
    }
  }
  LoadIsolatedCurves(body);
  LoadIsolatedSurfaces(body);
  run_.polyLoopEdgeCache.clear();
  return component;
}

// A file without products: its shape representations as one part, else its loose geometry.
// false when the part could not be made.
bool STEP2GUX::LoadProductlessFile(stepkit::Design* design, const char* baseName, const NativeFileData& native,
                                   GxHandle* last) {
  ReportMessage("STEP2GUX", 20003, nullptr);
  std::string name = baseName ? baseName : "";
  if (name.empty()) {
    const WcPathParts<std::string> parts = wcSplitPath(design->name());
    name = parts.fname;
  }
  std::vector<Entity> shapes = design->instancesOf(stepkit::entity::shape_representation);
  if (!shapes.empty()) {
    GxHandle component = nullptr;
    if (v3_CreateComponent(ModelHandle, 3, &component) != 0 || !component) return false;
    if (!name.empty()) v3_SetComponentName(component, STEPUtil::DecodeStepText(name.c_str()).c_str());
    LoadShapeRepresentation(shapes, nullptr, component);
    ProgressTick(run_);
    SetNativeFileData(component, native);
    AttachFirstTree(ModelHandle, component);
    *last = component;
  } else {
    *last = LoadLooseGeometry(design, name, native);
  }
  return true;
}

GxHandle STEP2GUX::ConvertTopProducts(const char* baseName) {
  stepkit::Design* design = run_.currentDesign;
  if (!design) return nullptr;
  run_.totalEntityCount = CountedEntityTotal(run_);
  design->buildBackRefs();

  CountExternalFiles(design);
  std::vector<Entity> tops = CollectTopProducts(design);

  NativeFileData native;
  native.name = STEPUtil::ConvertAnsiToUtf8(STEPUtil::ConvertUtf8ToAnsi(run_.inputFilePath.c_str()).substr(0, ov::kMaxText).c_str());
  native.time = static_cast<int64_t>(std::time(nullptr));
  ax_GetFileLastWriteTime(native.name.c_str(), &native.time);
  ax_GetFileSize(native.name.c_str(), &native.size);

  GxHandle last = nullptr;
  if (!tops.empty()) {
    // the jobs see the top design only: a referenced file is read and converted in turn
    struct JobsStop {
      STEP2GUX& d;
      ~JobsStop() { d.StopPartJobs(); }
    } jobsStop{*this};
    if (run_.externalFileStack.size() <= 1) StartPartJobs(tops);
    for (Entity pd : tops) {
      GxHandle component = nullptr;
      try {
        component = LoadProductDefinition(pd, nullptr, nullptr, nullptr, nullptr);
      } catch (const std::exception&) {
        ReportEntityFailure(run_, nullptr, FAILURE_TREE, pd, "LoadProductDefinition");
      }
      if (component) {
        SetNativeFileData(component, native);
        last = component;
      }
    }
    if (run_.externalFileStack.size() <= 1) SayPartRoads();
  } else if (!LoadProductlessFile(design, baseName, native, &last)) {
    return nullptr;
  }
  if (Options->ConvertGroup) ConvertGroups();
  return last;
}

void STEP2GUX::ConvertGroups() {
  GxHandle first = nullptr;
  if (ax_GetModelFirstBody(ax_GetModel(), &first) != 0 || !first) return;
  stepkit::Design* design = run_.currentDesign;
  if (!design) return;
  for (Entity assignment : design->instancesOf(stepkit::entity::applied_group_assignment)) {
    Entity group = assignment->ref(stepkit::attr::assigned_group);
    const std::string groupName = group ? Text(group, stepkit::attr::name) : std::string();
    std::set<GxHandle> elements;
    if (const stepkit::Aggregate* items = assignment->agg(stepkit::attr::items)) {
      for (const stepkit::Value& member : *items) {
        Entity item = member.untyped().asRef();
        if (!item || !item->isa(stepkit::entity::representation_item)) continue;
        auto found = Store.EntityElementMap.find(item);
        if (found != Store.EntityElementMap.end() && found->second) elements.insert(found->second);
      }
    }
    if (elements.empty()) continue;
    std::vector<GxHandle> array(elements.begin(), elements.end());
    GxHandle made = nullptr;
    ax_CreateFeatureGroup(-1, first, 0, static_cast<int>(array.size()), array.data(),
                          group ? groupName.c_str() : nullptr, &made);
  }
}
