#pragma once
// Measures the attribute accessors fall back on when a volume has no stored value.
#include <utility>
#include <vector>

#include "store/store.h"

namespace gux::ops {

// What can be computed of a volume from its faces. volume is set only for a closed volume;
// the centroid is the solid's (closed) or the faces' (open).
struct VolumeMeasures {
  bool hasVolume = false;
  double volume = 0;
  double area = 0;
  double centroid[3] = {0, 0, 0};
};
// False when the volume has no face that can be measured (or the library was built without
// the geometry kernel).
// faces, when given, gets the area of each face integrated on the way.
bool measureVolume(GxVolume* volume, VolumeMeasures* out, std::vector<std::pair<GxFace*, double>>* faces = nullptr);

// Direction of the first use of a face in a shell: 1 as its surface, -1 reversed.
int faceDirection(const GxFace* f);

}  // namespace gux::ops
