// Helpers of the topology loaders.
#pragma once

#include "lumo.h"

struct S2GRunContext;

namespace stepkit {
class Instance;
}

// Straight segment between two cartesian points: 0 when made and the points are farther
// apart than the point tolerance, 1 otherwise (also for a missing argument).
int MakePolyLoopSegment(const S2GRunContext& run, const stepkit::Instance* a, const stepkit::Instance* b,
                        LmCurve** nurbs);
