#pragma once
// A unit box built through the import-side creation functions, shared by the body-model tests.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "file/vzt_file.h"
#include "gux_attr.h"
#include "gux_env.h"
#include "gux_v2.h"
#include "lumo.h"
#include "v2/v2_internal.h"

// Frees a handed-out array or text at scope end.
template <class T> struct Freed {
  T* p = nullptr;
  ~Freed() { ax_free(&p); }
  T** operator&() { return &p; }
  T& operator[](int i) const { return p[i]; }
};

struct Box {
  GxHandle body = nullptr, volume = nullptr, shell = nullptr;
  std::array<GxHandle, 8> vertex{};
  std::map<std::pair<int, int>, GxHandle> edge;  // by (low, high) corner index
  std::array<GxHandle, 6> face{};
};

inline const double kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Corners of each face, counter-clockwise seen from outside.
inline const int kFaceCorners[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                       {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

// Plane through the face's first corner spanned by its first and last edges.
inline LmSurface* facePlane(const int* c) {
  const double* p0 = kCorner[c[0]];
  const double* pu = kCorner[c[1]];
  const double* pv = kCorner[c[3]];
  double net[16];
  const double* pts[4] = {p0, pv, pu, nullptr};
  double p11[3];
  for (int i = 0; i < 3; ++i) p11[i] = pu[i] + pv[i] - p0[i];
  pts[3] = p11;
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 3; ++i) net[4 * k + i] = pts[k][i];
    net[4 * k + 3] = 1.0;
  }
  const double knots[4] = {0, 0, 1, 1};
  LmSurface* s = nullptr;
  nfStNURB(2, 2, 2, 2, net, knots, knots, &s);
  return s;
}

// Builds the box with ids 1.. for vertices, 101.. edges, 201.. faces, in a new current body.
// shellFlag is what the import passes for the shell (1, 0 or -1).
inline Box buildBox(int shellFlag = -1) {
  Box b;
  auto* body = gux::v2::newBody();
  b.body = body;
  EXPECT_EQ(0, ax_SetCurrentBody(body));
  GxColorRecord red{};
  red.kind = 1;
  red.c[0] = 1.0;
  EXPECT_EQ(0, ax_addvol3(body, 1, 7, 1, 1, &red, -1.0, -1.0, "Box", &b.volume));
  EXPECT_EQ(0, ax_addshl(1, 50, shellFlag, &b.shell));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(0, ax_addvtx(1 + i, 3, 1, 1, 1, -1, kCorner[i], &b.vertex[i]));
  long edgeId = 101;
  for (const auto& fc : kFaceCorners)
    for (int k = 0; k < 4; ++k) {
      int a = fc[k], c = fc[(k + 1) % 4];
      auto key = std::make_pair(std::min(a, c), std::max(a, c));
      if (b.edge.count(key)) continue;
      LmCurve* line = nullptr;
      EXPECT_EQ(0, nwCvLnNb(nullptr, 0, kCorner[key.first], kCorner[key.second], &line));
      GxHandle curve = nullptr, e = nullptr;
      EXPECT_EQ(0, ax_crecrv2(3, 1, 1, nullptr, 1, 1, 0, line, &curve));
      nwFreNbs(line);
      EXPECT_EQ(0, ax_creedg(edgeId++, curve, &e));
      EXPECT_EQ(0, ax_AttachVertexToEdge(e, b.vertex[key.first], b.vertex[key.second]));
      b.edge[key] = e;
    }
  for (int f = 0; f < 6; ++f) {
    const int* fc = kFaceCorners[f];
    LmSurface* plane = facePlane(fc);
    GxHandle srf = nullptr, tsur = nullptr, loop = nullptr;
    EXPECT_EQ(0, ax_cresrf(3, 1, 1, -1, 1, plane, &srf));
    nfFreNbf(plane);
    EXPECT_EQ(0, ax_cretsr(201 + f, srf, &tsur));
    EXPECT_EQ(0, ax_addfac3(b.shell, tsur, 201 + f, 1, 3, 1, 1, 1, nullptr, &b.face[f]));
    EXPECT_EQ(0, ax_addlop2(b.face[f], -1, &loop));
    EXPECT_EQ(0, ax_SetLoopType(loop, 0));
    for (int k = 0; k < 4; ++k) {
      int a = fc[k], c = fc[(k + 1) % 4];
      GxHandle e = b.edge[{std::min(a, c), std::max(a, c)}], use = nullptr;
      EXPECT_EQ(0, ax_adduv2(tsur, e, 0, a < c ? 1 : -1, -1, 0, 0, 0, nullptr, nullptr, &use));
      EXPECT_EQ(0, ax_atlpuv2(loop, use));
    }
  }
  return b;
}

// Round trip of the whole model through the neutral-file image.
inline void roundTrip() {
  gux::VztHeader h;
  std::vector<std::uint8_t> bytes;
  std::string err;
  ASSERT_EQ(0, gux::encodeModel(h, bytes, &err)) << err;
  ASSERT_EQ(0, gux::decodeModel(bytes.data(), bytes.size(), &err)) << err;
}

inline GxHandle firstBody() {
  GxHandle b = nullptr;
  EXPECT_EQ(0, ax_GetModelFirstBody(ax_GetModel(), &b));
  return b;
}
