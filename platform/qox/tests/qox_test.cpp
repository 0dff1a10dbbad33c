// Vector, matrix and box arithmetic, with the tolerance and return conventions callers use.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>

#include "qox.h"

namespace {

TEST(QoxVector, NormaliseReportsLengthAndShortVectors) {
  const double v[3] = {3, 0, 4};
  double u[3] = {9, 9, 9};
  EXPECT_DOUBLE_EQ(qoxVecNrm(1e-12, v, u), 5);
  EXPECT_DOUBLE_EQ(u[0], 0.6);
  EXPECT_DOUBLE_EQ(u[2], 0.8);
  // In place, and a vector at or below the tolerance gives zeros with its length.
  double w[3] = {1e-13, 0, 0};
  EXPECT_DOUBLE_EQ(qoxVecNrm(1e-12, w, w), 1e-13);
  EXPECT_EQ(w[0], 0);

  double out[3] = {0, 0, 0};
  EXPECT_EQ(qoxVecUnt(1e-6, v, out), 0);
  EXPECT_DOUBLE_EQ(out[2], 0.8);
  const double tiny[3] = {1e-7, 0, 0};
  double keep[3] = {0, 0, 0};
  EXPECT_NE(qoxVecUnt(1e-6, tiny, keep), 0);
  EXPECT_EQ(keep[0], 0);  // untouched: callers preset it
  const double bad[3] = {NAN, 0, 0};
  EXPECT_NE(qoxVecUnt(1e-6, bad, keep), 0);
}

TEST(QoxVector, AngleProjectionAndProducts) {
  const double x[3] = {1, 0, 0}, y[3] = {0, 2, 0}, d[3] = {1, 1e-9, 0};
  EXPECT_DOUBLE_EQ(qoxVecAng(1e-6, x, y), std::numbers::pi / 2);
  EXPECT_NEAR(qoxVecAng(1e-12, x, d), 1e-9, 1e-20);  // small angles keep their precision
  const double mx[3] = {-1, 0, 0};
  EXPECT_DOUBLE_EQ(qoxVecAng(1e-6, x, mx), std::numbers::pi);
  const double zero[3] = {0, 0, 0};
  EXPECT_EQ(qoxVecAng(1e-6, x, zero), 0);

  const double p[3] = {3, 4, 5}, o[3] = {1, 1, 1}, dir[3] = {0, 0, 10};
  double f[3];
  EXPECT_EQ(qoxVecPtL(1e-12, p, o, dir, f), 0);
  EXPECT_DOUBLE_EQ(f[0], 1);
  EXPECT_DOUBLE_EQ(f[2], 5);
  EXPECT_NE(qoxVecPtL(1e-12, p, o, zero, f), 0);

  double c[3];
  qoxVecCrs(x, y, c);
  EXPECT_DOUBLE_EQ(c[2], 2);
  EXPECT_DOUBLE_EQ(qoxVecDot(p, o), 12);
}

TEST(QoxMatrix, ProductCopyInitAndInverse) {
  const double a[6] = {1, 2, 3, 4, 5, 6};        // 2 x 3
  const double b[6] = {7, 8, 9, 10, 11, 12};     // 3 x 2
  double c[4];
  qoxMtxPrd(2, 3, 2, a, b, c);
  EXPECT_DOUBLE_EQ(c[0], 58);
  EXPECT_DOUBLE_EQ(c[1], 64);
  EXPECT_DOUBLE_EQ(c[2], 139);
  EXPECT_DOUBLE_EQ(c[3], 154);
  // Output may alias an input.
  double sq[4] = {1, 2, 3, 4};
  qoxMtxPrd(2, 2, 2, sq, sq, sq);
  EXPECT_DOUBLE_EQ(sq[0], 7);
  EXPECT_DOUBLE_EQ(sq[3], 22);

  double m[16];
  qoxMtxIni(4, 4, m);
  for (int i = 0; i < 4; ++i) m[5 * i] = 1;
  m[3] = 5;    // translation x
  m[1] = 2;    // shear
  double inv[16], id[16];
  ASSERT_EQ(qoxMtxInv(1e-12, 4, m, inv), 0);
  qoxMtxPrd(4, 4, 4, m, inv, id);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(id[i], i % 5 == 0 ? 1 : 0, 1e-15);
  double cp[16];
  qoxMtxCpy(4, 4, m, cp);
  EXPECT_EQ(cp[3], 5);

  const double sing[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  double out[9] = {42};
  EXPECT_NE(qoxMtxInv(1e-12, 3, sing, out), 0);
  EXPECT_EQ(out[0], 42);
  EXPECT_NE(qoxMtxInv(1e-12, 0, sing, out), 0);
}

TEST(QoxBox, PointsAndUnion) {
  const double pts[9] = {1, 5, -1, 3, 2, 0, -2, 4, 7};
  double b[6];
  qoxBoxPnt(3, pts, b);
  const double want[6] = {-2, 2, -1, 3, 5, 7};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b[i], want[i]);
  double empty[6];
  qoxBoxPnt(0, nullptr, empty);
  EXPECT_EQ(empty[0], DBL_MAX);
  // An empty box is neutral, and the result may be the first box.
  qoxBoxAdd(empty, b, empty);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(empty[i], want[i]);
  const double other[6] = {0, 0, 0, 10, 1, 1};
  qoxBoxAdd(b, other, b);
  EXPECT_EQ(b[3], 10);
  EXPECT_EQ(b[0], -2);
}

}  // namespace
