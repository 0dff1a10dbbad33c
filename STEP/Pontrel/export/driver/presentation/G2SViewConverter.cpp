// Saved views of a component written as draughting models with their cameras.
#include "G2SViewConverter.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SModelStore.h"
#include "G2SOptionAccessor.h"
#include "G2SPmiVPConverter.h"
#include "G2SPoint.h"
#include "G2SShapeAspectCreator.h"
#include "G2SStyle.h"
#include "G2SUnit.h"
#include "NotConverted.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "qox.h"

namespace {

using Vec = std::array<double, 3>;

Vec Row(const double* m, int row) { return {m[3 * row], m[3 * row + 1], m[3 * row + 2]}; }
Vec Add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec Scaled(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Distance(const Vec& a, const Vec& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

std::string ViewName(GxHandle view, int type) {
  char buffer[258] = {};
  int length = 0;
  const int rc = type == V3_ATTRIBUTE_CAMERA ? ax_GetCameraName(view, &length, buffer)
                                             : ax_GetCaptureName(view, &length, buffer);
  if (rc != 0 || length <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(std::min(length, 257)));
}

// The attribute lists of a view, freed when done.
std::vector<GxHandle> ViewList(GxHandle view, int type, bool pmi, int which) {
  int count = 0;
  GxHandle* list = nullptr;
  AxFreeGuard<GxHandle> guard(&list);
  int rc = 1;
  if (type == V3_ATTRIBUTE_CAMERA)
    rc = pmi ? ax_GetCameraVisibilitySpecifiedPmi(view, which, &count, &list)
             : ax_GetCameraVisibilitySpecifiedElement(view, which, &count, &list);
  else
    rc = pmi ? ax_GetCaptureVisibilitySpecifiedPmi(view, which, &count, &list)
             : ax_GetCaptureVisibilitySpecifiedElement(view, which, &count, &list);
  if (rc != 0 || !list || count <= 0) return {};
  return std::vector<GxHandle>(list, list + count);
}

void PushItem(G2SViewConverter::Entity representation, G2SViewConverter::Entity item) {
  if (!representation || !item) return;
  stepkit::Aggregate* items = const_cast<stepkit::Aggregate*>(representation->agg(stepkit::attr::items));
  if (!items) items = &representation->newAgg(stepkit::attr::items);
  items->push(item);
}

}  // namespace

void G2SViewConverter::ViewTable::Add(GxHandle view, int type) {
  if (view && seen.insert(view).second) views.emplace_back(view, type);
}

G2SViewConverter::G2SViewConverter(const ov_TzVztToStepOpt* options, const G2SOptionAccessor* accessor,
                                   G2SUnit* unit, G2SModelStore* store)
    : options_(options), accessor_(accessor), unit_(unit), store_(store) {}

// ---- predicates -------------------------------------------------------------------------------
bool G2SViewConverter::IsDefaultCamera(GxHandle camera) {
  int flag = 0;
  return ax_GetCameraData2(camera, &flag, nullptr, nullptr, nullptr, nullptr) == 0 && flag != 0;
}

bool G2SViewConverter::IsCapture(GxHandle attribute) {
  int type = 0;
  if (ax_GetAttrType(attribute, &type) != 0 || type != V3_ATTRIBUTE_CAPTURE) return false;
  char buffer[33] = {};
  int length = 0;
  if (v3_GetCaptureCameraCategory(attribute, 32, &length, buffer) != 0 || length <= 0) return false;
  return strcasecmp(buffer, "capture") == 0;
}

GxHandle G2SViewConverter::ResolveElementAlias(GxHandle element) {
  GxHandle reference = v3_CastElementToElementReference(element);
  GxHandle alias = nullptr;
  if (!reference || v3_GetElementReferenceAlias(reference, &alias) != 0 || !alias) return nullptr;
  int count = 0;
  GxHandle* list = nullptr;
  AxFreeGuard<GxHandle> guard(&list);
  if (v3_ResolveElementAlias(alias, &count, &list) != 0 || count <= 0 || !list) return nullptr;
  return list[0];
}

GxHandle G2SViewConverter::GetVzt2Attribute(GxHandle element) {
  GxHandle attribute = v3_CastElementToAttribute(element);
  GxHandle attribute2 = nullptr;
  if (!attribute || v3_GetAttributeVzt2Attribute(attribute, &attribute2) != 0) return nullptr;
  return attribute2;
}

// ---- collectors -------------------------------------------------------------------------------
void G2SViewConverter::AddViews(int (*query)(GxHandle, int, int*, GxHandle**), GxHandle owner, ViewTable& table,
                                bool* defaultFlag) {
  int defaults = 0;
  for (int type : {V3_ATTRIBUTE_CAMERA, V3_ATTRIBUTE_CAPTURE}) {
    for (GxHandle attribute : HandleList(owner, query, type)) {
      GxHandle view = v3_GetVzt2Attribute(attribute);
      if (!view) continue;
      if (type == V3_ATTRIBUTE_CAMERA) {
        if (IsDefaultCamera(view)) ++defaults;
        table.Add(view, type);
      } else if (IsCapture(view)) {
        table.Add(view, type);
      }
    }
  }
  if (defaultFlag) *defaultFlag = defaults == 1;
}

void G2SViewConverter::CollectCompRepViews(GxHandle representation, ViewTable& table, bool* defaultFlag) const {
  AddViews(v3_GetCompRepAllAttributeOfTypeInMainOwner, representation, table, defaultFlag);
}

void G2SViewConverter::CollectComponentViews(GxHandle component, ViewTable& table, bool* defaultFlag) const {
  auto related = [](GxHandle owner, int type, int* count, GxHandle** list) {
    return v3_GetElementAllRelatedAttributeOfType(v3_CastComponentToElement(owner), type, count, list);
  };
  AddViews(related, component, table, defaultFlag);
}

void G2SViewConverter::CollectOccurrenceViews(GxHandle occurrence, ViewTable& table, bool* defaultFlag) const {
  AddViews(v3_GetOccurrenceAllAttributeOfTypeInMainOwner, occurrence, table, defaultFlag);
}

bool G2SViewConverter::PlansViews(const ov_TzVztToStepOpt* options, const G2SOptionAccessor& accessor,
                                  GxHandle model3) {
  if (!options || !options->XConvertView || !accessor.IsAP242()) return false;
  int count = 0;
  GxHandle* components = nullptr;
  AxFreeGuard<GxHandle> guard(&components);
  if (v3_CollectAllComponentInModel(model3, &count, &components) != 0 || !components) return false;
  G2SViewConverter probe(options, &accessor, nullptr, nullptr);
  for (int i = 0; i < count; ++i) {
    int type = 0;
    if (!components[i] || v3_GetComponentType(components[i], &type) != 0) continue;
    ViewTable table;
    bool flag = false;
    if (type == V3_COMPONENT_ASSEMBLY) {
      // An assembly's views are written only into a file that holds the whole assembly.
      if (options->ExternalReference != 0) continue;
      probe.CollectOccurrenceViews(STEPUtil::GetComponentRootOccurrence(components[i]), table, &flag);
    } else if (type == V3_COMPONENT_PART) {
      probe.CollectCompRepViews(STEPUtil::GetComponentUsedRepresentation(components[i]), table, &flag);
    } else {
      continue;
    }
    if (!options->ConvertViewOwnerRule) probe.CollectComponentViews(components[i], table, &flag);
    if (!table.views.empty()) return true;
  }
  return false;
}

// ---- the views of a component -----------------------------------------------------------------
long G2SViewConverter::Convert(GxHandle component, Entity context, Entity shape, Entity shapeRepresentation,
                               Entity pmiDraughtingModel, const AnnotationTable& annotations) {
  if (!component || !shape || !shapeRepresentation) return 10;
  int type = 0;
  if (v3_GetComponentType(component, &type) != 0) return 20;
  std::int32_t cadId = 100;
  ax_GetModelOrgCadId(ax_GetModel(), &cadId);

  ViewTable table;
  bool defaultFlag = false;
  if (type == V3_COMPONENT_ASSEMBLY) {
    GxHandle root = STEPUtil::GetComponentRootOccurrence(component);
    if (!root) return 30;
    CollectOccurrenceViews(root, table, &defaultFlag);
  } else if (type == V3_COMPONENT_PART) {
    GxHandle representation = STEPUtil::GetComponentUsedRepresentation(component);
    if (!representation) return 40;
    int repCadId = 0;
    if (v3_GetCompRepOrgCadId(representation, &repCadId) == 0) cadId = repCadId;
    CollectCompRepViews(representation, table, &defaultFlag);
  } else {
    return 50;
  }
  if (!options_->ConvertViewOwnerRule) CollectComponentViews(component, table, &defaultFlag);

  for (const auto& [view, viewType] : table.views)
    ConvertView(view, viewType, component, cadId, defaultFlag, context, shape, shapeRepresentation,
                pmiDraughtingModel, annotations);
  return 0;
}

void G2SViewConverter::ConvertView(GxHandle view, int type, GxHandle component, std::int32_t cadId,
                                   bool defaultFlag, Entity context, Entity shape, Entity shapeRepresentation,
                                   Entity pmiDraughtingModel, const AnnotationTable& annotations) {
  stepkit::Design* design = store_->GetDesign();
  const std::string name = ViewName(view, type);

  Entity camera = nullptr;
  bool isDefault = false;
  CameraFrame frame{};
  if (type == V3_ATTRIBUTE_CAMERA) {
    SetCameraModel(view, cadId, &camera, &isDefault, &frame);
    if (camera) camera->set(stepkit::attr::name, name);
  }
  Entity geometricView = nullptr;

  Entity draughtingModel = nullptr;
  if (accessor_->IsAP242Ed2OrLater()) {
    draughtingModel = design->create(stepkit::entity::draughting_model);
    draughtingModel->set(stepkit::attr::name, name);
    // A view entity names its camera (the attribute is mandatory): a capture, or a camera that
    // could not be written, has none.
    if (camera && defaultFlag && isDefault) {
      geometricView = design->create(stepkit::entity::default_model_geometric_view);
      G2SShapeAspectCreator().SetIdentification(geometricView, *store_, nullptr);
      geometricView->set("shape_aspect.name", name);
      geometricView->set("shape_aspect.description", "");
      geometricView->set(stepkit::attr::of_shape, shape);
    } else if (camera) {
      geometricView = design->create(stepkit::entity::model_geometric_view);
    }
    if (geometricView) {
      geometricView->set("characterized_object.name", name);
      geometricView->set("characterized_object.description", "");
      geometricView->set(stepkit::attr::item, camera);
      geometricView->set(stepkit::attr::rep, draughtingModel);
    }
  } else {
    // The first edition has no view entity: the view's model is itself characterized.
    draughtingModel =
        design->createComplex({stepkit::entity::characterized_representation, stepkit::entity::draughting_model});
    draughtingModel->set("representation.name", name);
  }
  draughtingModel->set(stepkit::attr::context_of_items, context);
  stepkit::Aggregate& items = draughtingModel->newAgg(stepkit::attr::items);
  if (camera) items.push(camera);

  // The component's shape seen through the camera.
  design = store_->GetDesign();
  G2SPoint points(&design, unit_, &store_->Directions, &store_->DefaultAxis2Placement3D);
  const double origin[3] = {0.0, 0.0, 0.0};
  Entity placement = design->create(stepkit::entity::axis2_placement_3d);
  placement->set(stepkit::attr::name, "");
  placement->set(stepkit::attr::location, points.GetCartesianPoint(origin));
  Entity map = design->create(stepkit::entity::representation_map);
  map->set(stepkit::attr::mapping_origin, camera ? camera : placement);
  map->set(stepkit::attr::mapped_representation, shapeRepresentation);
  Entity mappedItem = design->create(stepkit::entity::mapped_item);
  mappedItem->set(stepkit::attr::name, "");
  mappedItem->set(stepkit::attr::mapping_source, map);
  mappedItem->set(stepkit::attr::mapping_target, placement);
  items.push(mappedItem);

  // The annotations the view shows, as far as they were written.
  std::vector<GxHandle> shown;
  for (GxHandle element : ViewList(view, type, true, V3_VIEW_SHOWN)) {
    if (!element) continue;
    GxHandle resolved = ResolveElementAlias(element);
    GxHandle attribute = GetVzt2Attribute(resolved ? resolved : element);
    auto found = annotations.find(attribute);
    if (!attribute || found == annotations.end()) {
      // An annotation that was not written cannot be shown.
      ReportNotConverted("Saved-view annotation visibility");
      continue;
    }
    if (found->second.annotationPlane) items.push(found->second.annotationPlane);
    if (found->second.draughtingCallout) items.push(found->second.draughtingCallout);
    shown.push_back(attribute);
  }

  ConvertElementVisibility(view, type, component, draughtingModel, mappedItem);

  // The view's validation property counts what the view holds in the file.
  if ((options_->ConvertValidationProperty & 8) && accessor_->IsConvertValidationProperty())
    G2SPmiVPConverter(store_, accessor_, unit_, context)
        .ConvertSavedView(draughtingModel, camera, geometricView, shown, camera ? &frame : nullptr);

  // The view belongs to the component's PMI; a component without PMI relates its views to
  // the shape they show, so that the relationship is complete and readers find the view.
  Entity other = pmiDraughtingModel ? pmiDraughtingModel : shapeRepresentation;
  Entity relationship = design->create(stepkit::entity::mechanical_design_and_draughting_relationship);
  relationship->set(stepkit::attr::name, "");
  relationship->set(stepkit::attr::description, "");
  relationship->set(stepkit::attr::rep_1, options_->SwapMDADR == 0 ? draughtingModel : other);
  relationship->set(stepkit::attr::rep_2, options_->SwapMDADR == 0 ? other : draughtingModel);
  ++views_;
}

void G2SViewConverter::ConvertElementVisibility(GxHandle view, int type, GxHandle component, Entity draughtingModel,
                                                Entity mappedItem) {
  std::vector<std::pair<bool, GxHandle>> pairs;
  for (GxHandle e : ViewList(view, type, false, V3_VIEW_SHOWN)) pairs.emplace_back(true, e);
  for (GxHandle e : ViewList(view, type, false, V3_VIEW_HIDDEN)) pairs.emplace_back(false, e);
  G2SStyle style(options_, store_);
  Entity base = nullptr;
  for (const auto& [visible, element] : pairs) {
    if (!element) continue;
    GxHandle resolved = ResolveElementAlias(element);
    GxHandle occurrence = v3_CastElementToOccurrence(resolved ? resolved : element);
    if (!occurrence) continue;
    GxHandle original = nullptr;
    int split = 0;
    if (v3_GetOccurrenceOriginalComponent(occurrence, &original) == 0 && original &&
        v3_IsComponentSplitFromAssembly(original, &split, 0) == 0 && split)
      continue;
    if (!base) {
      G2SStyleStore* styles = G2SStyle::GetStyleStore(store_);
      Entity nullStyle = styles ? styles->GetNullStyleAssignment() : nullptr;
      if (!nullStyle || !style.IsStyleWritable()) return;
      base = store_->GetDesign()->create(stepkit::entity::styled_item);
      base->set(stepkit::attr::name, "");
      base->newAgg(stepkit::attr::styles).push(nullStyle);
      base->set(stepkit::attr::item, mappedItem);
    }
    Entity over = style.CreateOccurrenceOverridingStyledItem(occurrence, component, visible ? 1 : 0, base, mappedItem);
    if (!over) continue;
    PushItem(draughtingModel, over);
  }
}

// ---- the camera -------------------------------------------------------------------------------
namespace {

// What the neutral model says of a camera, and what the export makes of it.
struct CameraReading {
  int isDefault = 0, projection = 0, eyeSet = 0, targetSet = 0;
  double o[9] = {};  // rows x, y, z of the view's orientation
  Vec eye{}, target{};
  double width = 0.0, height = 0.0;
  double d = 0.0;    // view plane distance
  double r[9] = {};  // the orientation as the window rule turns it
  Vec x{}, z{};
};

// 0, or the failed call's code (reported).
long ReadCamera(GxHandle cameraAttribute, CameraReading& c) {
  if (ax_GetCameraData2(cameraAttribute, &c.isDefault, &c.projection, c.o, c.eye.data(), &c.eyeSet) != 0) {
    ShowMessageLine(STEP_MSG_ERROR, 0, "ax_GetCameraData failed");
    return 30;
  }
  if (ax_GetCameraTarget(cameraAttribute, &c.targetSet, c.target.data()) != 0) {
    ShowMessageLine(STEP_MSG_ERROR, 0, "ax_GetCameraTarget failed");
    return 40;
  }
  if (ax_GetCameraZoom(cameraAttribute, &c.width, &c.height) != 0) {
    ShowMessageLine(STEP_MSG_ERROR, 0, "ax_GetCameraZoom failed");
    return 60;
  }
  return 0;
}

// A camera with only its eye or only its target gets the other at the view plane distance, which
// comes from the zoom; so does one whose eye sits on its target.
void CompleteEyeAndTarget(CameraReading& c, double tolerance, bool adjustForNx) {
  c.d = Distance(c.eye, c.target);
  if (c.eyeSet == c.targetSet && c.d >= tolerance) return;
  if (adjustForNx) {
    c.d = std::max(c.width, c.height);
    ShowMessageLine(STEP_MSG_INFO, 5, "Adjusted view plane distance for VZT exported from NX.");
  } else {
    c.d = std::max(c.width, c.height) * 0.5;
  }
  if (!c.eyeSet) c.eye = Add(c.target, Scaled(Row(c.o, 2), c.d));
  if (!c.targetSet) c.target = Add(c.eye, Scaled(Row(c.o, 2), -c.d));
}

// The frame's rows x, y, z, target, with the axes as the window rule turns them.
void SetFrame(CameraReading& c, int rule, G2SViewConverter::CameraFrame& frame) {
  for (int i = 0; i < 9; ++i) c.r[i] = (rule & 2) ? c.o[i] : -c.o[i];
  c.x = Row(c.r, 0);
  c.z = Row(c.r, 2);
  const Vec y = Cross(c.z, c.x);
  for (int i = 0; i < 3; ++i) {
    frame[i] = c.x[i];
    frame[3 + i] = y[i];
    frame[6 + i] = c.z[i];
    frame[9 + i] = c.target[i];
  }
}

// A parallel view's window takes a missing side from the other; a central view's is the field
// of view at the view plane distance. 0, or 70 when the field cannot be read (reported).
long SizeWindow(GxHandle cameraAttribute, CameraReading& c, double tolerance) {
  if (c.projection == V3_CAMERA_PARALLEL) {
    const double t = tolerance;
    if (c.width < t && t < c.height) {
      c.width = c.height;
    } else if (c.height < t && t < c.width) {
      c.height = c.width;
    } else if (c.width < t && c.height < t) {
      ShowMessageLine(STEP_MSG_WARNING, 1, "ZOOM value is not set. Set to (100.0, 100.0)");
      c.width = c.height = 100.0;
    }
  } else if (c.projection == V3_CAMERA_PERSPECTIVE) {
    double angle = 0.0;
    if (ax_GetCameraViewField(cameraAttribute, &angle) != 0) {
      ShowMessageLine(STEP_MSG_ERROR, 0, "ax_GetCameraViewField failed");
      return 70;
    }
    c.width = c.height = 2.0 * c.d * std::tan(angle / 2.0);
  }
  return 0;
}

// The camera, with a clipping plane where the model has one, its view volume and window.
G2SViewConverter::Entity WriteCamera(GxHandle cameraAttribute, const CameraReading& c, int rule, G2SPoint& points,
                                     stepkit::Design* design) {
  using Entity = G2SViewConverter::Entity;
  const double factor = points.LengthFactor();
  Entity viewReference = points.CreateAxis2Placement3D(c.eye.data(), c.z.data(), c.x.data());

  const Vec zero{0.0, 0.0, 0.0};
  const Vec projectionPoint = (rule & 1) ? ((rule & 8) ? c.eye : c.target) : zero;
  Entity projectionEntity = points.GetCartesianPoint(projectionPoint.data());

  Entity windowPlacement = nullptr;
  if (rule & 1) {
    const Vec base = (rule & 8) ? c.target : c.eye;
    const Vec location = Add(base, Add(Scaled(c.x, -c.width / 2.0), Scaled(Row(c.r, 1), -c.height / 2.0)));
    windowPlacement = points.CreateAxis2Placement3D(location.data(), c.z.data(), c.x.data());
  } else {
    const double location[3] = {-c.width / 2.0, -c.height / 2.0, c.d};
    const double axis[3] = {0.0, 0.0, 1.0}, reference[3] = {1.0, 0.0, 0.0};
    windowPlacement = points.CreateAxis2Placement3D(location, axis, reference);
  }

  double clipPoint[3], first[3], second[3];
  Entity camera = nullptr;
  if (ax_GetCameraClippingPlane(cameraAttribute, clipPoint, first, second) != 0) {
    camera = design->create(stepkit::entity::camera_model_d3);
  } else {
    camera = design->create(stepkit::entity::camera_model_d3_multi_clipping);
    const Vec normal = Cross({first[0], first[1], first[2]}, {second[0], second[1], second[2]});
    Entity plane = design->create(stepkit::entity::plane);
    plane->set(stepkit::attr::name, "");
    plane->set(stepkit::attr::position, points.CreateAxis2Placement3D(clipPoint, normal.data(), first));
    camera->newAgg(stepkit::attr::shape_clipping).push(plane);
  }
  camera->set(stepkit::attr::name, "");

  Entity window = design->create(stepkit::entity::planar_box);
  window->set(stepkit::attr::name, "");
  window->set(stepkit::attr::size_in_x, c.width * factor);
  window->set(stepkit::attr::size_in_y, c.height * factor);
  window->set(stepkit::attr::placement, windowPlacement);

  Entity volume = design->create(stepkit::entity::view_volume);
  volume->setEnum(stepkit::attr::projection_type, c.projection == V3_CAMERA_PARALLEL ? "parallel" : "central");
  volume->set(stepkit::attr::projection_point, projectionEntity);
  volume->set(stepkit::attr::view_plane_distance, c.d * factor);
  volume->set(stepkit::attr::front_plane_distance, 0.0);
  volume->set(stepkit::attr::front_plane_clipping, false);
  volume->set(stepkit::attr::back_plane_distance, 0.0);
  volume->set(stepkit::attr::back_plane_clipping, false);
  volume->set(stepkit::attr::view_volume_sides_clipping, false);
  volume->set(stepkit::attr::view_window, window);

  camera->set(stepkit::attr::view_reference_system, viewReference);
  camera->set(stepkit::attr::perspective_of_volume, volume);
  return camera;
}

}  // namespace

long G2SViewConverter::SetCameraModel(GxHandle cameraAttribute, std::int32_t cadId, Entity* out, bool* defaultFlag,
                                      CameraFrame* frame) {
  if (out) *out = nullptr;
  if (defaultFlag) *defaultFlag = false;
  if (!cameraAttribute || !frame) return 10;
  qoxMtxIni(4, 3, frame->data());
  try {
    int attributeType = 0;
    if (ax_GetAttrType(cameraAttribute, &attributeType) != 0 || attributeType != V3_ATTRIBUTE_CAMERA) return 20;

    double tolerances[3] = {0.001, 1e-6, 0.0};
    ax_GetTol(tolerances);
    CameraReading c;
    if (const long rc = ReadCamera(cameraAttribute, c)) return rc;
    if (defaultFlag) *defaultFlag = c.isDefault != 0;
    if (!c.eyeSet && !c.targetSet) {
      ShowMessageLine(STEP_MSG_ERROR, 0, "Could not found Target and Position");
      return 50;
    }
    CompleteEyeAndTarget(c, tolerances[0], options_->AdjustViewPlaneDistance && cadId == 114);
    const int rule = options_->ViewWindowConversionRule;
    SetFrame(c, rule, *frame);
    if (const long rc = SizeWindow(cameraAttribute, c, tolerances[1])) return rc;

    stepkit::Design* design = store_->GetDesign();
    G2SPoint points(&design, unit_, &store_->Directions, &store_->DefaultAxis2Placement3D);
    Entity camera = WriteCamera(cameraAttribute, c, rule, points, design);
    if (out) *out = camera;
    return 0;
  } catch (...) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "G2SViewConverter::SetCameraModel");
    return 999;
  }
}
