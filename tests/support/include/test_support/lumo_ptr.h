// Owning pointers for the geometry library's curves, surfaces and geometry records.
// Header-only: it builds against whichever layer the test links (lumo, or gux above it).
#pragma once

#include <memory>

#include "lumo.h"

namespace test_support {

struct CurveDel {
  void operator()(LmCurve* c) const { nwFreNbs(c); }
};
struct SurfDel {
  void operator()(LmSurface* s) const { nfFreNbf(s); }
};
struct GeomDel {
  void operator()(LmGeom* g) const { nfFreGeo(g); }
};
using CurveP = std::unique_ptr<LmCurve, CurveDel>;
using SurfP = std::unique_ptr<LmSurface, SurfDel>;
using GeomP = std::unique_ptr<LmGeom, GeomDel>;

}  // namespace test_support
