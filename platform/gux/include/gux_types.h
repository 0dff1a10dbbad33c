#pragma once
// Basic types of the neutral-model library shared by all its headers.
#include <cstdint>

struct GxObject;                  // any object of the model (body, face, component, attribute, ...)
typedef GxObject* GxHandle;       // pointer-sized, owned by the library; null means none

struct LmCurve;                   // NURBS curve of the geometry library (lumo_handles.h)
struct LmSurface;                 // NURBS surface of the geometry library
