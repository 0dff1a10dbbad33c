// Saved views of a STEP file: each camera_model_d3 of a draughting model that hangs on a
// product's shape becomes a camera of the neutral model, with its name, orientation, eye and
// target, window, projection, section plane, and the annotations and occurrences the view
// shows or hides. Writers disagree on how the view volume is to be read; the view-window rule
// (bits: 1 the projection point is the target, 2 the view reference system's directions are
// kept as written, 8 eye and target are swapped) and the side of the draughting model in its
// relationship come from the options or, in automatic mode, from the writing system.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "S2GModelStore.h"
#include "gux_types.h"
#include "ov_TzStepToVztOpt.h"

namespace stepkit {
class Instance;
}
class S2GModelStore;

class S2GViewConverter {
 public:
  using Entity = stepkit::Instance*;
  // Cameras and items go by their numbers in the file: the views are made in that order and
  // the first item that names an element wins, while where the read placed an instance in
  // memory depends on the threads that read it.
  using EntitySet = std::set<Entity, S2GInFileOrder>;
  // camera_model_d3 -> the other items of the draughting model that holds it.
  using CameraMap = std::map<Entity, EntitySet, S2GInFileOrder>;

  explicit S2GViewConverter(const ov_TzStepToVztOpt* options) : options_(options) {}
  virtual ~S2GViewConverter() = default;

  // 0 done; 10 no owner; 20 no camera; 30 no view reference system; 40 no view volume; 50 the
  // owner has no component (owner rule off); 60 the camera was not made.
  int32_t ConvertCamera(GxHandle owner, Entity camera, EntitySet items, S2GModelStore* store);

  // Whether the view's draughting model is rep_2 (true) or rep_1 of its relationship.
  static bool UseSwapMdadr(const ov_TzStepToVztOpt& options, const S2GModelStore& store);
  // The automatic view-window rule of the file's writing system.
  static int32_t GetViewWindowRule(const S2GModelStore& store);
  // The draughting models in the representation's context that a representation relationship
  // has on the view's side.
  static std::vector<Entity> CollectViewDraughtingModels(Entity representation, bool swapped);
  static CameraMap CollectViewCameras(Entity draughtingModel);
  // The cameras that presentation representations place through a camera_usage, when such a
  // representation presents the shape representation through a mapped item (the drawing form
  // of a view, presentation_view with camera images).
  static CameraMap CollectPresentationCameras(Entity representation);
  // The representation a camera is used in: its draughting model, else the presentation
  // representation of its camera_usage; null when neither.
  static Entity CameraModel(Entity camera);
  // The section planes of a multi-clipping camera.
  static std::vector<Entity> GetCameraClippingPlanes(Entity camera);
  // The element of an annotation attribute; null when there is none.
  static GxHandle GetAttributeElement(GxHandle attribute);

  // The saved views of one product's shape representation converted for its owner (the
  // occurrence tree of an assembly, the component representation of a part).
  static void ConvertProductViews(const ov_TzStepToVztOpt& options, S2GModelStore& store, Entity shapeRepresentation,
                                  GxHandle owner);

 private:
  const ov_TzStepToVztOpt* options_;
};
