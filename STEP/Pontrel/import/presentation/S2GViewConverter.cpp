// Saved views read from draughting models into the neutral model's cameras.
#include "S2GViewConverter.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_set>

#include <stepkit/stepkit.h>

#include "NotConverted.h"
#include "S2GDisplayStyle.h"
#include "S2GImportState.h"
#include "S2GModelStore.h"
#include "S2GStyle.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "STEPUtilUnits.h"
#include "gux.h"

namespace {

using Vec = std::array<double, 3>;

// Everything after the first occurrence of key; false when text does not contain it.
bool RestAfter(std::string_view text, std::string_view key, std::string_view* rest) {
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return false;
  *rest = text.substr(at + key.size());
  return true;
}

// 3DEXPERIENCE releases before R2018x.
bool Is3dExperienceBefore2018x(std::string_view preprocessor) {
  std::string_view rest;
  return RestAfter(preprocessor, "Platform3DEXPERIENCE ", &rest) && !rest.empty() && rest[0] == 'R' &&
         rest < std::string_view("R2018x");
}

// The four characters after "Release " of a CATIA V5 preprocessor text; empty when there are
// fewer.
std::string_view CatiaRelease(std::string_view preprocessor) {
  std::string_view rest;
  if (!RestAfter(preprocessor, "Release ", &rest) || rest.size() < 4) return {};
  return rest.substr(0, 4);
}

// Millimetres per length unit of the context the view is given in; the context read last when
// it names no length unit.
double ContextLengthFactor(const S2GRunContext& run, const stepkit::Instance* context) {
  if (context && context->isa(stepkit::entity::global_unit_assigned_context)) {
    double length = 0.0, angle = 0.0;
    STEPUtil::GetContextUnitFactors(context->agg(stepkit::attr::units), &length, &angle);
    if (length > 0.0) return length;
  }
  return run.units.lengthFactor;
}

bool IsAnnotationItem(const stepkit::Instance* item) {
  return item->isa(stepkit::entity::annotation_occurrence) || item->isa(stepkit::entity::draughting_callout) ||
         item->isa(stepkit::entity::annotation_plane);
}

}  // namespace

// ---- automatic rules ----------------------------------------------------------------------------
bool S2GViewConverter::UseSwapMdadr(const ov_TzStepToVztOpt& options, const S2GModelStore& store) {
  if (!options.SavedViewMethodAuto) return options.SwapMDADR == 1;
  const std::string_view preprocessor = store.PreprocessorVersion;
  if (store.Run.sourceCadId == 117) {
    const std::string_view release = CatiaRelease(preprocessor);
    return release.empty() || release <= std::string_view("2019");
  }
  if (store.Run.sourceCadId == 195) return Is3dExperienceBefore2018x(preprocessor);
  return false;
}

int32_t S2GViewConverter::GetViewWindowRule(const S2GModelStore& store) {
  const std::string_view system = store.OriginatingSystem;
  const std::string_view preprocessor = store.PreprocessorVersion;
  std::string_view rest;
  switch (store.Run.sourceCadId) {
    case 104: {
      if (!RestAfter(system, "CREO PARAMETRIC BY PTC INC, ", &rest) || rest.empty()) return 2;
      for (std::string_view build : {"2023134", "2023254", "2023374", "2023494", "2023072", "2023294", "2023424"})
        if (rest == build) return 0;
      if (rest.substr(0, 4) >= std::string_view("2024") && rest != "2024103" && rest != "2024325") return 0;
      ax_ShowMessageString(STEP_MSG_INFO, 3,
                           "Processing STEP file exported from Creo Prametric 9.0.4 / 10.0.0 or earlier...");
      return 2;
    }
    case 105: {
      if (system.empty()) return 2;
      if (!RestAfter(system, "SIEMENS PLM Software NX", &rest)) return 0;
      if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
      if (rest.size() < 4) return 0;
      return rest.substr(0, 4) < std::string_view("1953") ? 2 : 0;
    }
    case 109:
      return 3;
    case 117: {
      const std::string_view release = CatiaRelease(preprocessor);
      if (release.empty() || release <= std::string_view("2017")) return 11;
      return release <= std::string_view("2019") ? 1 : 0;
    }
    case 195:
      return Is3dExperienceBefore2018x(preprocessor) ? 1 : 0;
    default:
      return 0;
  }
}

// ---- collection -------------------------------------------------------------------------------
std::vector<S2GViewConverter::Entity> S2GViewConverter::CollectViewDraughtingModels(Entity representation,
                                                                                   bool swapped) {
  std::vector<Entity> models;
  Entity context = representation ? representation->ref(stepkit::attr::context_of_items) : nullptr;
  if (!context) return models;
  std::vector<Entity> candidates;
  STEPUtil::CollectReferencingEntitiesByAttribute(context, stepkit::entity::draughting_model,
                                                  stepkit::attr::context_of_items, candidates);
  for (Entity model : candidates) {
    std::vector<Entity> relationships;
    STEPUtil::CollectReferencingEntitiesByAttribute(model, stepkit::entity::representation_relationship,
                                                    swapped ? stepkit::attr::rep_2 : stepkit::attr::rep_1,
                                                    relationships);
    if (!relationships.empty()) models.push_back(model);
  }
  return models;
}

S2GViewConverter::CameraMap S2GViewConverter::CollectViewCameras(Entity draughtingModel) {
  CameraMap cameras;
  const stepkit::Aggregate* items = draughtingModel ? draughtingModel->agg(stepkit::attr::items) : nullptr;
  if (!items) return cameras;
  std::vector<Entity> found;
  EntitySet others;
  for (Entity item : items->refs()) {
    if (!item) continue;
    if (item->isa(stepkit::entity::camera_model_d3))
      found.push_back(item);
    else
      others.insert(item);
  }
  for (Entity camera : found) cameras.emplace(camera, others);
  return cameras;
}

S2GViewConverter::CameraMap S2GViewConverter::CollectPresentationCameras(Entity representation) {
  CameraMap cameras;
  if (!representation) return cameras;
  stepkit::Design& design = representation->design();
  for (Entity map : design.referrers(representation, stepkit::entity::representation_map)) {
    if (map->isa(stepkit::entity::camera_usage) || map->ref(stepkit::attr::mapped_representation) != representation)
      continue;
    for (Entity mapped : design.referrers(map, stepkit::entity::mapped_item)) {
      if (mapped->isa(stepkit::entity::camera_image)) continue;
      for (Entity presentation : design.referrers(mapped, stepkit::entity::representation)) {
        if (presentation->isa(stepkit::entity::shape_representation) ||
            presentation->isa(stepkit::entity::presentation_view))
          continue;
        EntitySet items;
        if (const stepkit::Aggregate* a = presentation->agg(stepkit::attr::items))
          for (Entity item : a->refs())
            if (item) items.insert(item);
        for (Entity usage : design.referrers(presentation, stepkit::entity::camera_usage)) {
          Entity camera = usage->ref(stepkit::attr::mapped_representation) == presentation
                              ? usage->ref(stepkit::attr::mapping_origin)
                              : nullptr;
          if (camera && camera->isa(stepkit::entity::camera_model_d3)) cameras.emplace(camera, items);
        }
      }
    }
  }
  return cameras;
}

S2GViewConverter::Entity S2GViewConverter::CameraModel(Entity camera) {
  if (!camera) return nullptr;
  for (Entity user : camera->design().referrers(camera, stepkit::entity::draughting_model)) return user;
  for (Entity usage : camera->design().referrers(camera, stepkit::entity::camera_usage))
    if (usage->ref(stepkit::attr::mapping_origin) == camera)
      if (Entity presentation = usage->ref(stepkit::attr::mapped_representation)) return presentation;
  return nullptr;
}

std::vector<S2GViewConverter::Entity> S2GViewConverter::GetCameraClippingPlanes(Entity camera) {
  std::vector<Entity> planes;
  if (!camera || !camera->isa(stepkit::entity::camera_model_d3_multi_clipping)) return planes;
  const stepkit::Aggregate* clipping = camera->agg(stepkit::attr::shape_clipping);
  std::vector<Entity> members = clipping ? clipping->refs() : std::vector<Entity>{};
  if (members.empty()) return planes;
  // Intersections and unions nest, and may name one another more than once: each is opened
  // once, so a file that shares or loops them costs a walk linear in its size.
  std::unordered_set<Entity> met;
  std::vector<Entity> pending{members[0]};
  while (!pending.empty()) {
    Entity member = pending.back();
    pending.pop_back();
    if (!member || !met.insert(member).second) continue;
    if (member->isa(stepkit::entity::plane)) {
      planes.push_back(member);
      continue;
    }
    if (!member->isa(stepkit::entity::camera_model_d3_multi_clipping_union) &&
        !member->isa(stepkit::entity::camera_model_d3_multi_clipping_intersection))
      continue;
    const stepkit::Aggregate* inner = member->agg(stepkit::attr::shape_clipping);
    if (!inner) continue;
    std::vector<Entity> list = inner->refs();
    for (auto it = list.rbegin(); it != list.rend(); ++it) pending.push_back(*it);
  }
  return planes;
}

GxHandle S2GViewConverter::GetAttributeElement(GxHandle attribute) {
  GxHandle attribute3 = nullptr;
  if (!attribute || v3_GetAttributeVzt3Attribute(attribute, &attribute3) != 0 || !attribute3) return nullptr;
  return v3_CastAttributeToElement(attribute3);
}

void S2GViewConverter::ConvertProductViews(const ov_TzStepToVztOpt& options, S2GModelStore& store,
                                           Entity shapeRepresentation, GxHandle owner) {
  const bool swapped = UseSwapMdadr(options, store);
  CameraMap cameras;
  for (Entity model : CollectViewDraughtingModels(shapeRepresentation, swapped))
    for (auto& [camera, items] : CollectViewCameras(model)) cameras.emplace(camera, items);
  for (auto& [camera, items] : CollectPresentationCameras(shapeRepresentation)) cameras.emplace(camera, items);
  if (cameras.empty()) return;
  S2GViewConverter converter(&options);
  for (const auto& [camera, items] : cameras) converter.ConvertCamera(owner, camera, items, &store);
}

// ---- one camera -------------------------------------------------------------------------------
namespace {

// A camera's view in the model's terms: orientation rows x, y, z, eye, target and zoom, in
// millimetres.
struct CameraView {
  double orientation[9] = {};
  Vec eye{}, target{};
  double zoomX = 0.0, zoomY = 0.0;
  bool central = false;
};

Vec Coordinates(const stepkit::Instance* point, double f) {
  Vec xyz{};
  if (const stepkit::Aggregate* c = point ? point->agg(stepkit::attr::coordinates) : nullptr) {
    std::vector<double> values = c->reals();
    for (std::size_t i = 0; i < 3 && i < values.size(); ++i) xyz[i] = values[i] * f;
  }
  return xyz;
}

// The view reference system: its origin and axes, turned as the window rule says.
void ReadViewReference(const stepkit::Instance* reference, int32_t rule, double f, Vec& origin, Vec& x, Vec& z,
                       CameraView& view) {
  origin = Coordinates(reference->ref(stepkit::attr::location), f);
  if (S2GViewConverter::Entity axis = reference->ref(stepkit::attr::axis)) STEPUtil::GetDirection(axis, z.data());
  if (S2GViewConverter::Entity ref = reference->ref(stepkit::attr::ref_direction))
    STEPUtil::GetDirection(ref, x.data());
  if (!(rule & 2))
    for (int i = 0; i < 3; ++i) {
      z[i] = -z[i];
      x[i] = -x[i];
    }
  const Vec y{z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
  for (int i = 0; i < 3; ++i) {
    view.orientation[i] = x[i];
    view.orientation[3 + i] = y[i];
    view.orientation[6 + i] = z[i];
  }
}

// The view volume: projection, zoom, and the target, from the projection point or, under the
// rule that places the window relative to the view, from the window's distance.
void ReadViewVolume(const stepkit::Instance* volume, int32_t rule, double f, const Vec& origin, const Vec& z,
                    CameraView& view) {
  view.central = volume->enumName(stepkit::attr::projection_type).value_or("") == "central";
  Vec target = Coordinates(volume->ref(stepkit::attr::projection_point), f);
  if (!(rule & 1) && std::sqrt(target[0] * target[0] + target[1] * target[1] + target[2] * target[2]) > 1e-6)
    ShowMessageLine(STEP_MSG_WARNING, 1, "Invalid Format: View Volume Projection point should be [0,0,0]");
  if (S2GViewConverter::Entity window = volume->ref(stepkit::attr::view_window)) {
    view.zoomX = window->real(stepkit::attr::size_in_x).value_or(0.0) * f;
    view.zoomY = window->real(stepkit::attr::size_in_y).value_or(0.0) * f;
    S2GViewConverter::Entity placement = window->ref(stepkit::attr::placement);
    if (!(rule & 1) && placement && placement->isa(stepkit::entity::axis2_placement_3d)) {
      double d = 0.0;
      if (S2GViewConverter::Entity location = placement->ref(stepkit::attr::location))
        if (const stepkit::Aggregate* c = location->agg(stepkit::attr::coordinates)) {
          std::vector<double> xyz = c->reals();
          if (xyz.size() >= 3) d = xyz[2] * f;
        }
      Vec axis{0, 0, 1};
      if (S2GViewConverter::Entity a = placement->ref(stepkit::attr::axis)) STEPUtil::GetDirection(a, axis.data());
      if (std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + (axis[2] - 1.0) * (axis[2] - 1.0)) > 1e-6)
        ShowMessageLine(STEP_MSG_WARNING, 1, "Invalid Format: View Reference System Axis Direction should be [0,0,1]");
      for (int i = 0; i < 3; ++i) target[i] = origin[i] - z[i] * d;
    }
  }
  view.eye = origin;
  view.target = target;
  if (rule & 8) std::swap(view.eye, view.target);
}

// What the view shows: the annotations linked to its items and the occurrences its over-rides
// show or hide. The first item that names an element wins.
void ApplyViewItems(GxHandle created, GxHandle owner, const S2GViewConverter::EntitySet& items,
                    S2GModelStore& store, S2GViewConverter::Entity model) {
  using Entity = S2GViewConverter::Entity;
  std::set<GxHandle> pmiDone, occurrencesDone;
  bool unlinkedAnnotation = false;
  GxHandle ownerComponent = STEPUtil::GetElementOwnerComponent(owner);
  for (Entity item : items) {
    std::vector<GxHandle> linked = store.GetLinkedElements(item);
    // An annotation plane is shown through the annotations it holds.
    if (linked.empty() && item->isa(stepkit::entity::annotation_plane))
      if (const stepkit::Aggregate* elements = item->agg(stepkit::attr::elements))
        for (Entity element : elements->refs())
          for (GxHandle annotation : store.GetLinkedElements(element)) linked.push_back(annotation);
    if (!linked.empty()) {
      for (GxHandle annotation : linked) {
        if (!pmiDone.insert(annotation).second) continue;
        if (GxHandle element = S2GViewConverter::GetAttributeElement(annotation))
          ax_SetCameraPmiVisibility(created, element, 1);
      }
      continue;
    }
    if (IsAnnotationItem(item)) {
      unlinkedAnnotation = true;
      continue;
    }
    if (!item->isa(stepkit::entity::context_dependent_over_riding_styled_item)) continue;
    S2GDisplayStyle look{};
    look.Reset();
    look.Read(store.Run.layerTexts, item, nullptr, S2G_STYLE_SURFACE_BOUNDARY, -1, nullptr, false);
    if (IsHiddenInContext(item, model)) look.Visible = 0;
    Entity target = item->ref(stepkit::attr::item);
    if (!target || !target->isa(stepkit::entity::shape_representation) ||
        !store.ComponentByShapeRepresentation.count(target))
      continue;
    std::vector<GxHandle> path;
    if (const stepkit::Aggregate* contexts = item->agg(stepkit::attr::style_context)) {
      std::vector<Entity> list = contexts->refs();
      for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (!*it || !(*it)->isa(stepkit::entity::representation_relationship)) continue;
        auto found = store.InstanceByShapeRelation.find(*it);
        if (found != store.InstanceByShapeRelation.end()) path.push_back(found->second);
      }
    }
    if (path.empty() || !path[0]) continue;
    GxHandle placed = nullptr;
    if (v3_GetOccInstChildOccurrence(path[0], &placed) != 0 || !placed) continue;
    GxHandle occurrence = STEPUtil::FindOccurrenceByInstancePath(ownerComponent, path, placed);
    if (!occurrence || !occurrencesDone.insert(occurrence).second) continue;
    ax_SetCameraElementVisibility(created, v3_CastOccurrenceToElement(occurrence), look.Visible ? 1 : 2);
  }
  // Annotations come into the model with the PMI import; until they do, a view cannot show
  // them.
  if (unlinkedAnnotation) ReportNotConverted("Saved-view annotation visibility");
}

}  // namespace

int32_t S2GViewConverter::ConvertCamera(GxHandle owner, Entity camera, EntitySet items, S2GModelStore* store) {
  if (!owner) return 10;
  if (!camera || !store) return 20;
  const int32_t rule = options_->SavedViewMethodAuto ? GetViewWindowRule(*store) : options_->ViewWindowConversionRule;

  // The factor of the context the camera's view is given in.
  Entity model = CameraModel(camera);
  const double f = ContextLengthFactor(store->Run, model ? model->ref(stepkit::attr::context_of_items) : nullptr);

  CameraView view;
  Entity reference = camera->ref(stepkit::attr::view_reference_system);
  if (!reference) return 30;
  Vec origin{}, z{0, 0, 1}, x{1, 0, 0};
  ReadViewReference(reference, rule, f, origin, x, z, view);
  const std::string name(camera->str(stepkit::attr::name).value_or(""));
  // A view looking nowhere (an axis without length, or along its reference direction) has no
  // orientation: kept, it would be a camera no writer can give a direction, and the export
  // of the model would fail on it. The view is left out, and said so.
  const auto length = [](const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
  if (length(z.data()) < 0.5 || length(x.data()) < 0.5 || length(view.orientation + 3) < 1e-6) {
    ShowMessageLineF(STEP_MSG_WARNING, 0,
                     "View '%s' is not converted: its view reference system #%llu has %s", name.c_str(),
                     static_cast<unsigned long long>(reference->id()),
                     length(z.data()) < 0.5   ? "an axis without length"
                     : length(x.data()) < 0.5 ? "a reference direction without length"
                                              : "its axis along its reference direction");
    return 35;
  }
  Entity volume = camera->ref(stepkit::attr::perspective_of_volume);
  if (!volume) return 40;
  ReadViewVolume(volume, rule, f, origin, z, view);

  const bool defaultView = !camera->design().referrers(camera, stepkit::entity::default_model_geometric_view).empty();
  std::vector<Entity> planes = GetCameraClippingPlanes(camera);
  if (planes.size() > 1)
    ShowMessageLineF(STEP_MSG_WARNING, 0, "Combination of sections is unsupported in GUX. (View : '%s')",
                     name.c_str());

  GxHandle created = nullptr;
  int rc = 0;
  if (options_->ConvertViewOwnerRule) {
    rc = v3_CreateCamera3(owner, defaultView ? 1 : 0, view.central ? 1 : 0, view.orientation, view.eye.data(), 1,
                          &created);
  } else {
    GxHandle component = STEPUtil::GetElementOwnerComponent(owner);
    if (!component) return 50;
    rc = v3_CreateCamera(V3_ATTRIBUTE_CAMERA, component, defaultView ? 1 : 0, view.central ? 1 : 0,
                         view.orientation, view.eye.data(), &created);
  }
  if (rc != 0 || !created) return 60;

  ax_AddCameraName(created, name.c_str());
  ax_AddCameraTarget(created, view.target.data());
  ax_AddCameraZoom2Dir(created, view.zoomX, view.zoomY);
  ax_SetCameraDefaultPmiVisibility(created, 2);
  if (planes.size() == 1) {
    if (Entity position = planes[0]->ref(stepkit::attr::position)) {
      double location[3], px[3], py[3], normal[3];
      STEPUtil::GetAxis2Placement3D(position, location, px, py, normal);
      for (double& c : location) c *= f;
      ax_SetCameraClippingPlane(created, location, normal, px);
    }
  }
  ApplyViewItems(created, owner, items, *store, model);
  return 0;
}
