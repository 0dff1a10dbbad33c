#pragma once
// The NURBS handle contract between the geometry library (lumo) and the neutral model (gux).
// Curves and surfaces are opaque to every caller. The neutral model keeps the ones it stores
// and writes them into its file only through the two serialisation pairs below, so that the
// geometry library stays the single home of a NURBS and of its remembered analytic form.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct LmCurve;    // NURBS curve, with its analytic form when it has one
struct LmSurface;  // NURBS surface, with its analytic form when it has one

// Appends a self-contained, versioned byte image of the object to out. 0 on success.
int lmSerializeCurve(const LmCurve* curve, std::vector<std::uint8_t>& out);
int lmSerializeSurface(const LmSurface* surface, std::vector<std::uint8_t>& out);

// The same, in the compact image layout (smaller: no unit weights, knots as runs, no zero
// numbers in the analytic form); for files whose readers take it.
int lmSerializeCurveCompact(const LmCurve* curve, std::vector<std::uint8_t>& out);
int lmSerializeSurfaceCompact(const LmSurface* surface, std::vector<std::uint8_t>& out);

// Rebuilds an object from an image written by any of the functions above. Validates every count
// and value (bad input gives a non-zero result and *out stays null, never a crash).
int lmDeserializeCurve(const std::uint8_t* data, std::size_t size, LmCurve** out);
int lmDeserializeSurface(const std::uint8_t* data, std::size_t size, LmSurface** out);

// Exact comparison (every number bit for bit, analytic form included), for round-trip tests.
bool lmCurveEqual(const LmCurve* a, const LmCurve* b);
bool lmSurfaceEqual(const LmSurface* a, const LmSurface* b);

// Changes the object's version whenever it is changed in place, and a new object never takes
// one an object had before (even at the same address): a holder that sees the same pointer
// and version at two moments knows the object is as it was.
std::uint64_t lmCurveVersion(const LmCurve* curve);
std::uint64_t lmSurfaceVersion(const LmSurface* surface);

// Release and copy; the names are the library's public ones.
void nwFreNbs(LmCurve* curve);
void nfFreNbf(LmSurface* surface);
int nwCpyNbs(const LmCurve* curve, LmCurve** copy);
int nfCpyNbf(const LmSurface* surface, LmSurface** copy);

// Owners that give a curve or surface back to the library.
struct LmCurveFree {
  void operator()(LmCurve* curve) const { nwFreNbs(curve); }
};
struct LmSurfaceFree {
  void operator()(LmSurface* surface) const { nfFreNbf(surface); }
};
using LmCurvePtr = std::unique_ptr<LmCurve, LmCurveFree>;
using LmSurfacePtr = std::unique_ptr<LmSurface, LmSurfaceFree>;
