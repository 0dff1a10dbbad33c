// Saved views of a component: its cameras (attribute 26) and captures (attribute 30026 of the
// category "capture"), written as the CAx-IF practice for saved views describes them. Each view
// is a draughting_model in the component's context holding the camera_model_d3, a mapped_item
// of the component's shape, the annotations the view shows and over-rides for the occurrences
// it shows or hides; AP242 from its second edition on also names the camera by a
// model_geometric_view (default_model_geometric_view for the one default camera). A
// mechanical_design_and_draughting_relationship ties the view to the PMI of the component.
//
// Made on the stack for one component and used once.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "gux_types.h"
#include "ov_TzAnnotationData.h"
#include "ov_TzVztToStepOpt.h"

namespace stepkit {
class Instance;
}
class G2SModelStore;
class G2SOptionAccessor;
class G2SUnit;

class G2SViewConverter {
 public:
  using Entity = stepkit::Instance*;
  using AnnotationTable = std::map<GxHandle, ov_TzAnnotationData>;
  // The views of one component: (view attribute, 26 or 30026), each once, in the order found
  // (a file written twice from one model is the same file).
  struct ViewTable {
    std::vector<std::pair<GxHandle, int>> views;
    std::set<GxHandle> seen;
    void Add(GxHandle view, int type);
  };
  // Rows x axis, y axis, z axis of the view, then the target point.
  using CameraFrame = std::array<double, 12>;

  G2SViewConverter(const ov_TzVztToStepOpt* options, const G2SOptionAccessor* accessor, G2SUnit* unit,
                   G2SModelStore* store);
  virtual ~G2SViewConverter() = default;
  G2SViewConverter(const G2SViewConverter&) = delete;
  G2SViewConverter& operator=(const G2SViewConverter&) = delete;

  // 0 done; 10 no component, shape or shape representation; 20 no component type; 30 an
  // assembly without root occurrence; 40 a part without used representation; 50 another type.
  // pmiDraughtingModel may be null (the component has no PMI).
  long Convert(GxHandle component, Entity context, Entity shape, Entity shapeRepresentation,
               Entity pmiDraughtingModel, const AnnotationTable& annotations);

  // The camera_model_d3 of a camera attribute. 0 done; 10 no camera or frame; 20 not a camera;
  // 30 to 70 a neutral-model call failed (reported); 999 an exception.
  long SetCameraModel(GxHandle camera, std::int32_t cadId, Entity* out, bool* defaultFlag, CameraFrame* frame);

  int GetNumberOfViews() const { return views_; }

  // View collectors; each clears defaultFlag and sets it when exactly one of the cameras it
  // found is a default camera.
  void CollectCompRepViews(GxHandle representation, ViewTable& table, bool* defaultFlag) const;
  void CollectComponentViews(GxHandle component, ViewTable& table, bool* defaultFlag) const;
  void CollectOccurrenceViews(GxHandle occurrence, ViewTable& table, bool* defaultFlag) const;

  static bool IsDefaultCamera(GxHandle camera);
  static bool IsCapture(GxHandle attribute);
  // The element an element reference stands for; null when it is none or cannot be resolved.
  static GxHandle ResolveElementAlias(GxHandle element);
  // The version-2 attribute of an element that is an attribute; null otherwise.
  static GxHandle GetVzt2Attribute(GxHandle element);

  // True when the run will write a saved view: AP242, views asked for, and some component of
  // the model has one. Known before any body is loaded, for the file's header.
  static bool PlansViews(const ov_TzVztToStepOpt* options, const G2SOptionAccessor& accessor, GxHandle model3);

 private:
  // Adds the views of one attribute list, in its order.
  static void AddViews(int (*query)(GxHandle, int, int*, GxHandle**), GxHandle owner, ViewTable& table,
                       bool* defaultFlag);
  void ConvertView(GxHandle view, int type, GxHandle component, std::int32_t cadId, bool defaultFlag,
                   Entity context, Entity shape, Entity shapeRepresentation, Entity pmiDraughtingModel,
                   const AnnotationTable& annotations);
  void ConvertElementVisibility(GxHandle view, int type, GxHandle component, Entity draughtingModel,
                                Entity mappedItem);

  const ov_TzVztToStepOpt* options_;
  const G2SOptionAccessor* accessor_;
  G2SUnit* unit_;
  G2SModelStore* store_;
  int views_ = 0;
};
