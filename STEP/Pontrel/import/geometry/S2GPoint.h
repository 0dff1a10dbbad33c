// Coordinates of STEP point entities, in the file's length unit.
#pragma once

namespace stepkit {
class Instance;
}
struct S2GRunContext;

class S2GPoint {
 public:
  // 0 and the coordinates of a cartesian_point, point_on_curve, point_on_surface,
  // point_replica or evaluated degenerate_pcurve; 1 otherwise (out then undefined).
  static int LoadPoint(S2GRunContext& run, const stepkit::Instance* point, double* xyz);
};

// The entry point of the edge, vertex, point and PMI loaders: S2GPoint::LoadPoint.
int LoadPointCoordinates(S2GRunContext& run, const stepkit::Instance* point, double* xyz);
// Up to three coordinates (missing ones 0), each times scale when scale > 0.
void GetCartesianPointCoordinates(const stepkit::Instance* point, double* xyz, double scale);
// Widens box (min x, y, z, max x, y, z) by the point. A point that cannot be loaded leaves
// the box as it is.
void ExtendBoxByPoint(S2GRunContext& run, const stepkit::Instance* point, double* box);
// The first three direction ratios of a vector's orientation, not normalised.
void GetVectorDirection(const stepkit::Instance* vector, double* xyz);
