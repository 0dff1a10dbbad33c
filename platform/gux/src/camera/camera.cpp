// Saved views: cameras (attribute type 26) and captures (attribute type 30026).
#include <algorithm>
#include <cmath>

#include "gux_camera.h"
#include "gux_v3.h"
#include "v3/v3_internal.h"

using namespace gux;
using namespace gux::v3;

namespace {

bool finite(const double* p, int n) {
  if (!p) return false;
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(p[i])) return false;
  return true;
}

bool canOwnViews(GxHandle h) {
  return cast<GxComponent>(h) || cast<GxCompRep>(h) || cast<GxOccTree>(h) || v3::isModel(h);
}

int createCamera(GxHandle owner, int defaultView, int central, const double orientation[9], const double eye[3],
                 int mode, GxHandle* camera) {
  if (!camera) return 1;
  *camera = nullptr;
  if (!canOwnViews(owner)) return 2;
  if (!finite(orientation, 9) || !finite(eye, 3)) return 3;
  auto* c = create<GxCamera>(owner);
  if (!c) return 4;
  owner->attrs.push_back(c);
  c->defaultView = defaultView ? 1 : 0;
  c->projection = central ? V3_CAMERA_PERSPECTIVE : V3_CAMERA_PARALLEL;
  c->mode = mode;
  std::copy_n(orientation, 9, c->orientation.begin());
  std::copy_n(eye, 3, c->eye.begin());
  c->eyeSet = 1;
  *camera = c;
  return 0;
}

void setVisibility(GxRefs& shown, GxRefs& hidden, GxObject* o, bool visible) {
  unlink(shown, o);
  unlink(hidden, o);
  (visible ? shown : hidden).push_back(o);
}

template <class K> int visibleList(GxHandle h, int which, int* count, GxHandle** out, bool pmi) {
  if (!count || !out) return 1;
  *count = 0;
  *out = nullptr;
  auto* v = cast<K>(h);
  if (!v) return 2;
  const GxRefs* list = nullptr;
  if (which == V3_VIEW_SHOWN)
    list = pmi ? &v->shownPmi : &v->shownElements;
  else if (which == V3_VIEW_HIDDEN)
    list = pmi ? &v->hiddenPmi : &v->hiddenElements;
  if (!list) return 3;
  return handOutObjects(liveObjectsOf(*list), count, out);
}

template <class K> int viewName(GxHandle h, int* length, char* buffer) {
  auto* v = cast<K>(h);
  if (!v) {
    if (length) *length = 0;
    return 1;
  }
  return getText(v->name, 257, length, buffer);
}

double distance(const GxVec3& a, const GxVec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace

// ---- creation and setters --------------------------------------------------------------------
int v3_CreateCamera(int type, GxHandle component, int defaultView, int central, const double orientation[9],
                    const double eye[3], GxHandle* camera) {
  gux::noteWrite(__func__);
  if (camera) *camera = nullptr;
  if (type != V3_ATTRIBUTE_CAMERA || !cast<GxComponent>(component)) return 10;
  return createCamera(component, defaultView, central, orientation, eye, 1, camera);
}

int v3_CreateCamera3(GxHandle owner, int defaultView, int central, const double orientation[9], const double eye[3],
                     int mode, GxHandle* camera) {
  gux::noteWrite(__func__);
  return createCamera(owner, defaultView, central, orientation, eye, mode, camera);
}

int ax_AddCameraName(GxHandle h, const char* name) {
  gux::noteWrite(__func__);
  auto* c = cast<GxCamera>(h);
  return c ? setText(c->name, name) : 1;
}

int ax_AddCameraTarget(GxHandle h, const double target[3]) {
  gux::noteWrite(__func__);
  auto* c = cast<GxCamera>(h);
  if (!c || !finite(target, 3)) return 1;
  std::copy_n(target, 3, c->target.begin());
  c->targetSet = 1;
  return 0;
}

int ax_AddCameraZoom2Dir(GxHandle h, double width, double height) {
  gux::noteWrite(__func__);
  auto* c = cast<GxCamera>(h);
  if (!c || !std::isfinite(width) || !std::isfinite(height) || width < 0.0 || height < 0.0) return 1;
  c->zoom = {width, height};
  return 0;
}

int ax_SetCameraClippingPlane(GxHandle h, const double location[3], const double normal[3], const double ref[3]) {
  gux::noteWrite(__func__);
  auto* c = cast<GxCamera>(h);
  if (!c || !finite(location, 3) || !finite(normal, 3) || !finite(ref, 3)) return 1;
  std::copy_n(location, 3, c->clipPoint.begin());
  std::copy_n(normal, 3, c->clipNormal.begin());
  std::copy_n(ref, 3, c->clipRef.begin());
  c->hasClip = 1;
  return 0;
}

int ax_SetCameraDefaultPmiVisibility(GxHandle h, int visibility) {
  gux::noteWrite(__func__);
  auto* c = cast<GxCamera>(h);
  if (!c) return 1;
  c->defaultPmiVisibility = visibility;
  return 0;
}

int ax_SetCameraElementVisibility(GxHandle h, GxHandle element, int visibility) {
  gux::noteWrite(__func__);
  auto* c = cast<GxCamera>(h);
  if (!c || !alive(element) || (visibility != V3_VIEW_SHOWN && visibility != V3_VIEW_HIDDEN)) return 1;
  setVisibility(c->shownElements, c->hiddenElements, element, visibility == V3_VIEW_SHOWN);
  return 0;
}

int ax_SetCameraPmiVisibility(GxHandle h, GxHandle annotation, int visibility) {
  gux::noteWrite(__func__);
  auto* c = cast<GxCamera>(h);
  if (!c || !alive(annotation) || (visibility != V3_VIEW_SHOWN && visibility != V3_VIEW_HIDDEN)) return 1;
  setVisibility(c->shownPmi, c->hiddenPmi, annotation, visibility == V3_VIEW_SHOWN);
  return 0;
}

// ---- camera getters --------------------------------------------------------------------------
int ax_GetCameraName(GxHandle h, int* length, char* buffer) { return viewName<GxCamera>(h, length, buffer); }

int ax_GetCameraData2(GxHandle h, int* defaultFlag, int* projection, double orientation[9], double eye[3],
                      int* eyeSet) {
  auto* c = cast<GxCamera>(h);
  if (!c) return 1;
  if (defaultFlag) *defaultFlag = c->defaultView;
  if (projection) *projection = c->projection;
  if (orientation) std::copy(c->orientation.begin(), c->orientation.end(), orientation);
  if (eye) std::copy(c->eye.begin(), c->eye.end(), eye);
  if (eyeSet) *eyeSet = c->eyeSet;
  return 0;
}

int ax_GetCameraTarget(GxHandle h, int* targetSet, double target[3]) {
  auto* c = cast<GxCamera>(h);
  if (!c) return 1;
  if (targetSet) *targetSet = c->targetSet;
  if (target) std::copy(c->target.begin(), c->target.end(), target);
  return 0;
}

int ax_GetCameraZoom(GxHandle h, double* width, double* height) {
  auto* c = cast<GxCamera>(h);
  if (!c) return 1;
  if (width) *width = c->zoom[0];
  if (height) *height = c->zoom[1];
  return 0;
}

int ax_GetCameraViewField(GxHandle h, double* angle) {
  auto* c = cast<GxCamera>(h);
  if (!c || !angle) return 1;
  if (c->viewAngle > 0.0) {
    *angle = c->viewAngle;
    return 0;
  }
  // A view read from STEP has a window and a view distance but no angle: the angle under
  // which the eye sees the window keeps that window on the way back.
  const double size = std::max(c->zoom[0], c->zoom[1]);
  if (!c->eyeSet || !c->targetSet || !(size > 0.0)) return 2;
  const double d = distance(c->eye, c->target);
  if (!(d > 0.0)) return 3;
  *angle = 2.0 * std::atan(size / (2.0 * d));
  return 0;
}

int ax_GetCameraClippingPlane(GxHandle h, double point[3], double first[3], double second[3]) {
  auto* c = cast<GxCamera>(h);
  if (!c || !c->hasClip) return 1;
  // Stored as location, normal and reference direction; handed out as two in-plane
  // directions whose cross product is the normal.
  const GxVec3& n = c->clipNormal;
  const GxVec3& r = c->clipRef;
  const GxVec3 s = {n[1] * r[2] - n[2] * r[1], n[2] * r[0] - n[0] * r[2], n[0] * r[1] - n[1] * r[0]};
  if (point) std::copy(c->clipPoint.begin(), c->clipPoint.end(), point);
  if (first) std::copy(r.begin(), r.end(), first);
  if (second) std::copy(s.begin(), s.end(), second);
  return 0;
}

int ax_GetCameraVisibilitySpecifiedElement(GxHandle h, int which, int* count, GxHandle** elements) {
  return visibleList<GxCamera>(h, which, count, elements, false);
}

int ax_GetCameraVisibilitySpecifiedPmi(GxHandle h, int which, int* count, GxHandle** annotations) {
  return visibleList<GxCamera>(h, which, count, annotations, true);
}

// ---- captures --------------------------------------------------------------------------------
int ax_GetCaptureName(GxHandle h, int* length, char* buffer) { return viewName<GxCapture>(h, length, buffer); }

int ax_GetCaptureVisibilitySpecifiedElement(GxHandle h, int which, int* count, GxHandle** elements) {
  return visibleList<GxCapture>(h, which, count, elements, false);
}

int ax_GetCaptureVisibilitySpecifiedPmi(GxHandle h, int which, int* count, GxHandle** annotations) {
  return visibleList<GxCapture>(h, which, count, annotations, true);
}

int v3_GetCaptureCameraCategory(GxHandle h, int bufferSize, int* length, char* buffer) {
  auto* c = cast<GxCapture>(h);
  if (!c) {
    if (length) *length = 0;
    return 1;
  }
  return getText(c->category, bufferSize, length, buffer);
}
