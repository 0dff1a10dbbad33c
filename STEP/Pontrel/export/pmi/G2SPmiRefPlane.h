// The reference plane an annotation lies in: origin and two in-plane directions U and V, with
// W = U x V. Points of an annotation's placeholder are given in this plane's local system, its
// 2D graphics in the plane's orthonormal frame.
#pragma once

#include <array>

#include "gux_types.h"

namespace stepkit {
class Instance;
}
class G2SPoint;

class G2SPmiRefPlane {
 public:
  using Entity = stepkit::Instance*;
  using Vec = std::array<double, 3>;

  explicit G2SPmiRefPlane(GxHandle annotation);
  G2SPmiRefPlane(const G2SPmiRefPlane&) = default;
  G2SPmiRefPlane& operator=(const G2SPmiRefPlane&) = default;
  virtual ~G2SPmiRefPlane() = default;

  // 0, or 999 after an exception (the plane stays as far as it was read).
  int LoadVZTData(GxHandle annotation);
  bool HasPlane() const { return hasPlane_; }

  // The plane as an axis2_placement_3d (axis W, reference U); an annotation without a plane
  // (or with U and V along one line) lies in the model's XY plane. 0 or 999.
  int CreateStepAxis2Placement3D(G2SPoint& points, const char* name, Entity* out) const;

  // origin + x U + y V + z W.
  Vec LocalToGlobal(const Vec& local) const;
  // W normalised; zero when U and V give no normal.
  Vec UnitNormal() const;
  // A point given in the plane's orthonormal frame (along U, along the unit vector square to
  // U on V's side, along the unit normal), as the kernel's projection gives it, in model
  // space; false without a plane.
  bool FrameToModel(const Vec& local, Vec& model) const;

  Vec Origin{}, U{}, V{}, W{};

 private:
  bool hasPlane_ = false;
};
