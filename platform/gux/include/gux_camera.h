#pragma once
// Saved views: cameras (attribute type 26) and captures (attribute type 30026).
// A camera or capture is an attribute: under a component it is a related attribute of the
// component's element, under an element owner (representation, occurrence tree) an owned one.
// Its version-2 and version-3 attribute are the same handle.
#include "gux_types.h"

constexpr int V3_ATTRIBUTE_CAMERA = 26;
constexpr int V3_ATTRIBUTE_CAPTURE = 30026;

// Projections.
constexpr int V3_CAMERA_PARALLEL = 0;
constexpr int V3_CAMERA_PERSPECTIVE = 1;

// Visibility lists.
constexpr int V3_VIEW_SHOWN = 1;
constexpr int V3_VIEW_HIDDEN = 2;

// orientation: 3x3 row by row, rows = view x axis, up (y) axis, z axis towards the eye.
// central: non-zero for a perspective projection. type must be 26.
int v3_CreateCamera(int type, GxHandle component, int defaultView, int central, const double orientation[9],
                    const double eye[3], GxHandle* camera);
int v3_CreateCamera3(GxHandle owner, int defaultView, int central, const double orientation[9],
                     const double eye[3], int mode, GxHandle* camera);

int ax_AddCameraName(GxHandle camera, const char* name);
int ax_AddCameraTarget(GxHandle camera, const double target[3]);
// View window width and height.
int ax_AddCameraZoom2Dir(GxHandle camera, double width, double height);
int ax_SetCameraClippingPlane(GxHandle camera, const double location[3], const double normal[3],
                              const double referenceDirection[3]);
int ax_SetCameraDefaultPmiVisibility(GxHandle camera, int visibility);
// visibility: 1 shown, 2 hidden. Setting an element again moves it to the other list.
int ax_SetCameraElementVisibility(GxHandle camera, GxHandle element, int visibility);
int ax_SetCameraPmiVisibility(GxHandle camera, GxHandle annotation, int visibility);

// name buffer: 257 characters.
int ax_GetCameraName(GxHandle camera, int* length, char* buffer);
// Every output may be null.
int ax_GetCameraData2(GxHandle camera, int* defaultFlag, int* projection, double orientation[9], double eye[3],
                      int* eyeSet);
int ax_GetCameraTarget(GxHandle camera, int* targetSet, double target[3]);
int ax_GetCameraZoom(GxHandle camera, double* width, double* height);
// View angle in radians. When none was stored it follows from the window and the eye-target
// distance; non-zero when neither gives one.
int ax_GetCameraViewField(GxHandle camera, double* angle);
// Non-zero when the camera has no clipping plane. The plane's normal is first x second.
int ax_GetCameraClippingPlane(GxHandle camera, double point[3], double first[3], double second[3]);
int ax_GetCameraVisibilitySpecifiedElement(GxHandle camera, int visibility, int* count, GxHandle** elements);
int ax_GetCameraVisibilitySpecifiedPmi(GxHandle camera, int visibility, int* count, GxHandle** annotations);

int ax_GetCaptureName(GxHandle capture, int* length, char* buffer);
int ax_GetCaptureVisibilitySpecifiedElement(GxHandle capture, int visibility, int* count, GxHandle** elements);
int ax_GetCaptureVisibilitySpecifiedPmi(GxHandle capture, int visibility, int* count, GxHandle** annotations);
int v3_GetCaptureCameraCategory(GxHandle capture, int bufferSize, int* length, char* buffer);
