// Placements, directions and transforms read from STEP into arrays and 4x4 matrices.
#include <cmath>
#include <cstring>
#include <string>

#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "qox.h"
#include "stepkit/stepkit.h"

namespace {

// Reads STEP points, directions, placements and transformations into triples, frames of twelve
// values and row-major 4x4 matrices. Directions are normalised and coordinates stay unscaled. A
// placement is read into a frame, FrameToMatrix turns the frame into a matrix, and the transform
// functions multiply such matrices, with points as column vectors and the translation in the
// fourth column. The matrix and frame functions fill their output even for a null entity, whereas
// GetPlacement and the axis2 readers leave theirs untouched, so their callers set defaults first.
constexpr double kTol = 1e-12;

// Up to three coordinates of a cartesian_point, missing ones 0, unscaled.
void ReadPoint(const stepkit::Instance* point, double* out) {
  // Cleared before any test, so a missing point reads as the origin and a two-coordinate point (5,
  // 7) as (5, 7, 0).
  out[0] = out[1] = out[2] = 0.0;
  if (point == nullptr) return;
  const stepkit::Aggregate* c = point->agg(stepkit::attr::coordinates);
  if (c == nullptr) return;
  std::size_t k = 0;
  for (const stepkit::Value& v : *c) {
    if (k == 3) break;
    // A coordinate that is not a number counts as 0 but still takes its place, so the ones after
    // it do not shift.
    out[k++] = v.untyped().asReal().value_or(0.0);
  }
}

void Identity(double* m) {
  qoxMtxIni(4, 4, m);
  m[0] = m[5] = m[10] = m[15] = 1.0;
}

void Cross(const double* a, const double* b, double* c) { qoxVecCrs(a, b, c); }

}  // namespace

namespace STEPUtil {

void GetDirection(const stepkit::Instance* direction, double* vector) {
  // A null direction leaves the vector as it was; callers rely on this and put their default in it
  // beforehand.
  if (direction == nullptr || vector == nullptr) return;
  double v[3] = {0, 0, 0};
  if (const stepkit::Aggregate* r = direction->agg(stepkit::attr::direction_ratios)) {
    std::size_t k = 0;
    for (const stepkit::Value& x : *r) {
      if (k == 3) break;
      v[k++] = x.untyped().asReal().value_or(0.0);
    }
  }
  // Ratios need not have unit length in STEP, so they are normalised here: (0, 3, 4) becomes (0,
  // 0.6, 0.8). Callers that need a usable axis test the result with IsNull.
  qoxVecNrm(kTol, v, vector);
}

void GetVector(const stepkit::Instance* vector, double* out) {
  if (vector == nullptr || out == nullptr) return;
  double d[3] = {0, 0, 0};
  GetDirection(vector->ref(stepkit::attr::orientation), d);
  // The length comes from magnitude alone, since the orientation is already a unit vector: ratios
  // (0, 3, 4) with magnitude 10 give (0, 6, 8). A missing orientation or magnitude gives the zero
  // vector.
  double magnitude = vector->real(stepkit::attr::magnitude).value_or(0.0);
  for (int i = 0; i < 3; ++i) out[i] = d[i] * magnitude;
}

void GetAxis1Placement(const stepkit::Instance* placement, double* location, double* axis) {
  // Set before the null test, so the axis is (0, 0, 1) even without a placement; location is not
  // written in that case.
  if (axis) axis[0] = 0, axis[1] = 0, axis[2] = 1;
  if (placement == nullptr) return;
  if (location) ReadPoint(placement->ref(stepkit::attr::location), location);
  if (axis)
    if (const stepkit::Instance* a = placement->ref(stepkit::attr::axis)) GetDirection(a, axis);
}

void GetDefaultRefDirection(const double* origin, const double* axis, double* direction) {
  (void)origin;  // a direction does not depend on where the placement stands
  if (axis == nullptr || direction == nullptr) return;
  direction[0] = direction[1] = direction[2] = 0.0;
  // A coordinate axis along which D has no component is already perpendicular to D, so it is taken
  // unchanged, trying X, then Y, then Z. Axis (0, 0, 1) gives (1, 0, 0), and axis (1, 0, 0) gives
  // (0, 1, 0).
  if (std::fabs(axis[0]) <= kTol) {
    direction[0] = 1.0;
  } else if (std::fabs(axis[1]) <= kTol) {
    direction[1] = 1.0;
  } else if (std::fabs(axis[2]) <= kTol) {
    direction[2] = 1.0;
  } else {
    // The unit axis least aligned with D, made perpendicular to it.
    int k = 0;
    for (int i = 1; i < 3; ++i)
      if (std::fabs(axis[i]) < std::fabs(axis[k])) k = i;
    double q[3] = {0, 0, 0};
    q[k] = 1.0;
    double dd = qoxVecDot(axis, axis);
    // Dividing by dd makes the projection right for an axis of any length, and dd cannot be zero
    // here because all three components exceed kTol. For axis (0.6, 0.48, 0.64), k is 1 and c is
    // 0.48, so p is (-0.288, 0.7696, -0.3072), whose dot product with the axis is 0.
    double c = qoxVecDot(q, axis) / dd;
    double p[3] = {q[0] - c * axis[0], q[1] - c * axis[1], q[2] - c * axis[2]};
    qoxVecNrm(kTol, p, direction);
  }
}

}  // namespace STEPUtil

namespace {

bool IsNull(const double* v) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }

// A direction without length gives no frame; the placement is repaired, never passed on with a
// null axis that a writer could not express.
void WarnNullDirection(const stepkit::Instance* placement, const char* attribute) {
  ShowMessageLineF(STEP_MSG_WARNING, 0,
                   "Corrected %s of an invalid entity \"%s\" whose %s has no length. (Entity ID = %d)", attribute,
                   placement->isa(stepkit::entity::axis2_placement_3d) ? "axis2_placement_3d" : "axis2_placement_2d",
                   attribute, static_cast<int>(placement->id()));
}

// The placement's ref_direction, or the default one for its axis when it has none or one
// without length.
void ReadRefDirection(const stepkit::Instance* placement, const double* origin, const double* axis, double* x) {
  if (const stepkit::Instance* r = placement->ref(stepkit::attr::ref_direction)) {
    STEPUtil::GetDirection(r, x);
    if (!IsNull(x)) return;
    WarnNullDirection(placement, "ref_direction");
  }
  // An absent ref_direction is allowed by STEP and takes the default silently; only one without
  // length has been warned about above.
  STEPUtil::GetDefaultRefDirection(origin, axis, x);
}

}  // namespace

namespace STEPUtil {

void GetAxis2Placement3D(const stepkit::Instance* placement, double* origin, double* xAxis, double* yAxis,
                         double* zAxis) {
  if (placement == nullptr) return;
  // Work is done on local copies, so any output may be null and the defaults hold for attributes
  // the placement lacks.
  double z[3] = {0, 0, 1};
  double x[3] = {1, 0, 0};
  double o[3] = {0, 0, 0};
  ReadPoint(placement->ref(stepkit::attr::location), o);
  if (origin) CopyPoint(origin, o);
  if (const stepkit::Instance* a = placement->ref(stepkit::attr::axis)) {
    GetDirection(a, z);
    if (IsNull(z)) {
      WarnNullDirection(placement, "axis");
      // The other two components are already zero, so this restores the default axis (0, 0, 1).
      z[2] = 1.0;
    }
  }
  // Must follow the reading of the axis, because the default reference direction is derived from
  // z.
  ReadRefDirection(placement, o, z, x);

  // Parallel only within half a degree of the axis; otherwise the reference direction is
  // kept and made perpendicular.
  static const double kSin = std::sin(0.5 * kRadiansPerDegree);
  static const double kCos = std::cos(0.5 * kRadiansPerDegree);
  // Both vectors have unit length, so c is the cosine of the angle between them: near 1 they are
  // parallel, near 0 perpendicular. A reference direction less than half a degree off the right
  // angle passes both tests below and is kept as read.
  double c = qoxVecDot(x, z);
  if (zAxis == nullptr) {
    // Without the axis asked for, the reference direction is given as read.
  } else if (std::fabs(c) > kCos) {
    ShowMessageLineF(STEP_MSG_WARNING, 0,
                     "Corrected ref_direction of an invalid entity \"axis2_placement_3d\" whose axis and "
                     "ref_direction is the same. (Entity ID = %d)",
                     static_cast<int>(placement->id()));
    GetDefaultRefDirection(o, z, x);
  } else if (std::fabs(c) > kSin) {
    // Takes away the part of x that lies along z. With z (0, 0, 1) and x (0.6, 0, 0.8), c is 0.8,
    // p is (0.6, 0, 0) and x becomes (1, 0, 0).
    double p[3] = {x[0] - c * z[0], x[1] - c * z[1], x[2] - c * z[2]};
    qoxVecNrm(kTol, p, x);
  }
  if (xAxis) CopyPoint(xAxis, x);
  if (zAxis) CopyPoint(zAxis, z);
  // The order z, x makes the frame right-handed; swapping the operands would reverse y.
  if (yAxis) Cross(z, x, yAxis);
}

void GetAxis2Placement2D(const stepkit::Instance* placement, double* origin, double* xAxis, double* yAxis,
                         double* zAxis) {
  if (placement == nullptr) return;
  double z[3] = {0, 0, 1};
  double x[3] = {1, 0, 0};
  double o[3] = {0, 0, 0};
  ReadPoint(placement->ref(stepkit::attr::location), o);
  // The axis is fixed at (0, 0, 1), so a missing reference direction becomes (1, 0, 0), and y is x
  // turned a quarter anticlockwise: x (0.6, 0.8, 0) gives y (-0.8, 0.6, 0).
  ReadRefDirection(placement, o, z, x);
  if (origin) CopyPoint(origin, o);
  if (xAxis) CopyPoint(xAxis, x);
  if (zAxis) CopyPoint(zAxis, z);
  if (yAxis) Cross(z, x, yAxis);
}

void GetPlacement(const stepkit::Instance* placement, double* origin, double* xAxis, double* yAxis, double* zAxis) {
  if (placement == nullptr) return;
  if (placement->isa(stepkit::entity::axis2_placement_3d))
    GetAxis2Placement3D(placement, origin, xAxis, yAxis, zAxis);
  else if (placement->isa(stepkit::entity::axis2_placement_2d))
    GetAxis2Placement2D(placement, origin, xAxis, yAxis, zAxis);
  else
    ReportMessage("GetPlacement", 1001, "axis2_placement");
}

void ProjectPointOnLine(const double* point, const double* direction, const double* lineOrigin, double* foot,
                        double* parameter) {
  if (point == nullptr || direction == nullptr || lineOrigin == nullptr) return;
  double d[3] = {point[0] - lineOrigin[0], point[1] - lineOrigin[1], point[2] - lineOrigin[2]};
  // The direction must have unit length, as nothing divides by it. For point (3, 4, 0), line
  // origin (0, 0, 0) and direction (1, 0, 0), t is 3 and the foot (3, 0, 0); with (2, 0, 0) the
  // foot would land at (12, 0, 0).
  double t = qoxVecDot(direction, d);
  if (foot)
    for (int i = 0; i < 3; ++i) foot[i] = lineOrigin[i] + t * direction[i];
  if (parameter) *parameter = t;
}

void CopyPoint(double* target, const double* source) {
  if (target == nullptr || source == nullptr) return;
  // Uses memmove so that target and source may overlap.
  std::memmove(target, source, 3 * sizeof(double));
}

void GetPlacementFrame(const stepkit::Instance* placement, double* frame) {
  if (frame == nullptr) return;
  const double init[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  // The frame holds x, y, z and then the origin, three values each. It is preset to the identity
  // because a null placement makes the call below write nothing.
  std::memcpy(frame, init, sizeof init);
  GetAxis2Placement3D(placement, frame + 9, frame, frame + 3, frame + 6);
}

void FrameToMatrix(const double* frame, double* matrix) {
  if (frame == nullptr || matrix == nullptr) return;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) matrix[row * 4 + col] = frame[col * 3 + row];
  matrix[12] = matrix[13] = matrix[14] = 0.0;
  matrix[15] = 1.0;
}

void MatrixToFrame(const double* matrix, double* frame) {
  if (frame == nullptr || matrix == nullptr) return;
  // The inverse of FrameToMatrix for the upper three rows; the bottom row has no place in a frame
  // and is dropped.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) frame[col * 3 + row] = matrix[row * 4 + col];
}

void GetPlacementMatrix(const stepkit::Instance* placement, double* matrix) {
  if (matrix == nullptr) return;
  double frame[12];
  GetPlacementFrame(placement, frame);
  FrameToMatrix(frame, matrix);
}

void GetTransformOfPlacements(const stepkit::Instance* first, const stepkit::Instance* second, double* matrix) {
  if (matrix == nullptr) return;
  double a[16], b[16];
  GetPlacementMatrix(first, a);
  GetPlacementMatrix(second, b);
  // A point local to the second placement goes through b and then a, so the second is taken as
  // standing in the first's frame. Neither is inverted, unlike in GetTransform: pure shifts (1, 0,
  // 0) and (0, 2, 0) combine to (1, 2, 0).
  qoxMtxPrd(4, 4, 4, a, b, matrix);
}

void GetTransformFrameOfPlacements(const stepkit::Instance* first, const stepkit::Instance* second, double* frame) {
  if (frame == nullptr) return;
  double m[16];
  GetTransformOfPlacements(first, second, m);
  MatrixToFrame(m, frame);
}

void GetTransform(const stepkit::Instance* transformation, double* matrix) {
  if (matrix == nullptr) return;
  // Stays the result for a null or functionally defined transformation and for any other type.
  Identity(matrix);
  if (transformation == nullptr) return;
  if (transformation->isa(stepkit::entity::item_defined_transformation)) {
    double m[2][16];
    const char* items[2] = {"transform_item_1", "transform_item_2"};
    for (int k = 0; k < 2; ++k) {
      // An item that is missing or no axis2_placement_3d is reported and counts as the identity,
      // so the other item still takes effect.
      Identity(m[k]);
      const stepkit::Instance* item = transformation->ref(items[k]);
      if (item != nullptr && item->isa(stepkit::entity::axis2_placement_3d))
        GetPlacementMatrix(item, m[k]);
      else
        ReportMessage("STEPUtil::GetTransform", 1001, "representation_item");
    }
    // Carries the first placement onto the second: a point given in the first item's
    // frame lands at the same local place in the second's.
    double inverse[16];
    if (qoxMtxInv(kTol, 4, m[0], inverse) != 0) Identity(inverse);
    // With unrotated placements at (1, 0, 0) and (5, 0, 0), the point (2, 0, 0) goes back to local
    // (1, 0, 0) and then to (6, 0, 0). If the first matrix cannot be inverted, the second
    // placement is used alone.
    qoxMtxPrd(4, 4, 4, m[1], inverse, matrix);
  } else if (transformation->isa(stepkit::entity::functionally_defined_transformation)) {
    ReportMessage("STEPUtil::GetTransform", 1001, "functionally_defined_transformation");
  }
}

void GetTransformFrame(const stepkit::Instance* transformation, double* frame) {
  if (frame == nullptr) return;
  double m[16];
  GetTransform(transformation, m);
  MatrixToFrame(m, frame);
}

void GetCartesianTransformation(const stepkit::Instance* op, double* matrix) {
  if (matrix == nullptr) return;
  Identity(matrix);
  if (op == nullptr) return;
  // Axes as the base_axis rule builds them: defaults (1,0,0) and (0,1,0), the second made
  // perpendicular to the first, the third given (a mirror) or their cross product.
  double u[3] = {1, 0, 0}, v[3] = {0, 1, 0}, w[3];
  if (const stepkit::Instance* a = op->ref(stepkit::attr::axis1)) GetDirection(a, u);
  if (const stepkit::Instance* a = op->ref(stepkit::attr::axis2)) GetDirection(a, v);
  double c = qoxVecDot(u, v);
  double p[3] = {v[0] - c * u[0], v[1] - c * u[1], v[2] - c * u[2]};
  // Nothing is left of axis2 when it runs along axis1, so a default replaces it. This also happens
  // with axis1 (0, 1, 0) and no axis2: v starts as (0, 1, 0), p is zero and v becomes (1, 0, 0).
  if (qoxVecNrm(kTol, p, v) <= kTol) GetDefaultRefDirection(nullptr, u, v);
  Cross(u, v, w);
  if (const stepkit::Instance* a = op->ref(stepkit::attr::axis3)) {
    double given[3] = {0, 0, 0};
    GetDirection(a, given);
    // Only the side on which axis3 lies is used, not its exact direction, so the third axis stays
    // perpendicular to the others. With default axes, axis3 (0, 0, -1) turns w to (0, 0, -1).
    if (qoxVecDot(given, w) < 0) w[0] = -w[0], w[1] = -w[1], w[2] = -w[2];
  }
  double scale = op->real(stepkit::attr::scale).value_or(1.0);
  double o[3];
  ReadPoint(op->ref(stepkit::attr::local_origin), o);
  for (int row = 0; row < 3; ++row) {
    // The scale multiplies the axes but not the origin: scale 2 and origin (1, 0, 0) take (3, 0,
    // 0) to (7, 0, 0). The bottom row is still that of Identity.
    matrix[row * 4 + 0] = scale * u[row];
    matrix[row * 4 + 1] = scale * v[row];
    matrix[row * 4 + 2] = scale * w[row];
    matrix[row * 4 + 3] = o[row];
  }
}

}  // namespace STEPUtil
