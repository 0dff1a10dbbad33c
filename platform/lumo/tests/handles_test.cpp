// Byte images of curves and surfaces: bit-exact round trips and hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "lumo.h"
#include "test_support/lumo_ptr.h"

namespace {

using test_support::CurveP;
using test_support::GeomP;
using test_support::SurfP;

CurveP circleCurve() {
  const double o[3] = {1.0 / 3, -2.5, 7}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  LmGeom* g = nullptr;
  EXPECT_EQ(ac_CreateCircle(o, x, y, 0.1 + 1e-17, 0.3, 5.9, &g), 0);
  GeomP hold(g);
  LmCurve* c = nullptr;
  EXPECT_EQ(lmCurveFromGeom(g, &c), 0);
  return CurveP(c);
}

// Both image layouts: the plain one and the compact one that newer neutral files carry.
using CurveWriter = int (*)(const LmCurve*, std::vector<std::uint8_t>&);
using SurfaceWriter = int (*)(const LmSurface*, std::vector<std::uint8_t>&);
struct Layout {
  const char* name;
  CurveWriter curve;
  SurfaceWriter surface;
};
const Layout kLayouts[] = {{"plain", lmSerializeCurve, lmSerializeSurface},
                           {"compact", lmSerializeCurveCompact, lmSerializeSurfaceCompact}};

SurfP revolutionSurface() {
  const double cp[] = {2, 0, 0, 1, 3.5, 0, 1, 1, 2, 0, 2.2, 1, 4, 0, 3, 1};
  const double kn[] = {0, 0, 0, 0, 1, 1, 1, 1};
  LmCurve* prof = nullptr;
  EXPECT_EQ(nwStNURB(4, 4, cp, kn, &prof), 0);
  CurveP hp(prof);
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  LmGeom* g = nullptr;
  EXPECT_EQ(ac_CreateRevolution(o, x, y, z, 0, 6.283185307179586, 0, 1, prof, &g), 0);
  GeomP hg(g);
  LmSurface* s = nullptr;
  EXPECT_EQ(lmSurfaceFromGeom(g, 0, &s), 0);
  return SurfP(s);
}

TEST(Handles, CurveRoundTripIsBitExactWithForm) {
  for (const Layout& layout : kLayouts) {
  SCOPED_TRACE(layout.name);
  CurveP c = circleCurve();
  ASSERT_TRUE(c);
  std::vector<std::uint8_t> img;
  ASSERT_EQ(layout.curve(c.get(), img), 0);
  LmCurve* back = nullptr;
  ASSERT_EQ(lmDeserializeCurve(img.data(), img.size(), &back), 0);
  CurveP hb(back);
  EXPECT_TRUE(lmCurveEqual(c.get(), back));
  const LmGeom* d = nullptr;
  ASSERT_EQ(ac_GetNbcCircle(back, &d), 0);
  double ce[3], u[3], v[3], r = 0;
  ASSERT_EQ(ac_GetCircleParam(d, ce, u, v, &r), 0);
  const double want = 0.1 + 1e-17;
  EXPECT_EQ(std::memcmp(&r, &want, sizeof r), 0);
  EXPECT_EQ(ce[0], 1.0 / 3);
  }
}

TEST(Handles, SurfaceRoundTripKeepsProfileFlagsAndForm) {
  for (const Layout& layout : kLayouts) {
  SCOPED_TRACE(layout.name);
  SurfP s = revolutionSurface();
  ASSERT_TRUE(s);
  std::vector<std::uint8_t> img{0xAB};  // appended after existing bytes
  ASSERT_EQ(layout.surface(s.get(), img), 0);
  LmSurface* back = nullptr;
  ASSERT_EQ(lmDeserializeSurface(img.data() + 1, img.size() - 1, &back), 0);
  SurfP hb(back);
  EXPECT_TRUE(lmSurfaceEqual(s.get(), back));
  int rot = -5;
  ASSERT_EQ(ac_GetNbfRotationParam(back, &rot), 0);
  EXPECT_EQ(rot, 1);  // transposed: parametric normal opposite to the remembered form
  LmSurface* cp = nullptr;
  ASSERT_EQ(nfCpyNbf(back, &cp), 0);
  SurfP hc(cp);
  EXPECT_TRUE(lmSurfaceEqual(cp, s.get()));
  ac_SetNbfNormalDirection(cp, 0);
  EXPECT_FALSE(lmSurfaceEqual(cp, s.get()));
  }
}

TEST(Handles, CompactImageDropsOnlyWhatItCanRestoreExactly) {
  // Polynomial: unit weights, clamped knots with an inner double knot, a -0.0 coordinate.
  const double cp[] = {-0.0, 0, 0, 1, 1, 2, 0, 1, 2, 2, 1e-310, 1, 3, 0, 0, 1, 4, 1, 0, 1};
  const double kn[] = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
  LmCurve* raw = nullptr;
  ASSERT_EQ(nwStNURB(3, 5, cp, kn, &raw), 0);
  CurveP poly(raw);
  // Rational: one weight differs from 1 by the last bit, so every weight must be written.
  double wcp[sizeof cp / sizeof cp[0]];
  std::memcpy(wcp, cp, sizeof cp);
  wcp[7] = std::nextafter(1.0, 2.0);
  ASSERT_EQ(nwStNURB(3, 5, wcp, kn, &raw), 0);
  CurveP rational(raw);
  for (const LmCurve* c : {poly.get(), rational.get()}) {
    std::vector<std::uint8_t> plain, compact;
    ASSERT_EQ(lmSerializeCurve(c, plain), 0);
    ASSERT_EQ(lmSerializeCurveCompact(c, compact), 0);
    EXPECT_LT(compact.size(), plain.size());
    LmCurve* back = nullptr;
    ASSERT_EQ(lmDeserializeCurve(compact.data(), compact.size(), &back), 0);
    CurveP hb(back);
    EXPECT_TRUE(lmCurveEqual(c, back));
  }
  // Knot runs must add up to the knot count; a form mask may not name a 20th number.
  std::vector<std::uint8_t> img;
  ASSERT_EQ(lmSerializeCurveCompact(poly.get(), img), 0);
  const std::size_t runsAt = 4 + 5 + 1 + 5 * 24;  // magic, five small ints, flag, points
  ASSERT_EQ(img[runsAt], 3);                        // 0 x3, 0.5 x2, 1 x3
  auto forged = img;
  forged[runsAt + 1 + 8] = 2;  // first run: 0 twice instead of three times
  LmCurve* out = nullptr;
  EXPECT_NE(lmDeserializeCurve(forged.data(), forged.size(), &out), 0);
  EXPECT_EQ(out, nullptr);
  CurveP circle = circleCurve();
  img.clear();
  ASSERT_EQ(lmSerializeCurveCompact(circle.get(), img), 0);
  std::vector<std::uint8_t> plain;
  ASSERT_EQ(lmSerializeCurve(circle.get(), plain), 0);
  EXPECT_LT(img.size(), plain.size());
}

TEST(Handles, EveryTruncationAndCorruptionFailsCleanly) {
  for (const Layout& layout : kLayouts) {
  SCOPED_TRACE(layout.name);
  CurveP c = circleCurve();
  SurfP s = revolutionSurface();
  std::vector<std::uint8_t> ci, si;
  ASSERT_EQ(layout.curve(c.get(), ci), 0);
  ASSERT_EQ(layout.surface(s.get(), si), 0);
  for (size_t n = 0; n < ci.size(); ++n) {
    LmCurve* out = reinterpret_cast<LmCurve*>(1);
    EXPECT_NE(lmDeserializeCurve(ci.data(), n, &out), 0) << n;
    EXPECT_EQ(out, nullptr);
  }
  for (size_t n = 0; n < si.size(); ++n) {
    LmSurface* out = nullptr;
    EXPECT_NE(lmDeserializeSurface(si.data(), n, &out), 0) << n;
  }
  // Trailing bytes are not part of an image.
  ci.push_back(0);
  LmCurve* out = nullptr;
  EXPECT_NE(lmDeserializeCurve(ci.data(), ci.size(), &out), 0);
  ci.pop_back();
  // Random byte flips: either a valid object or a clean failure, never a crash.
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 3000; ++trial) {
    auto img = trial % 2 ? ci : si;
    for (int k = 0; k < 1 + trial % 3; ++k) img[rng() % img.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    if (trial % 2) {
      LmCurve* o = nullptr;
      if (lmDeserializeCurve(img.data(), img.size(), &o) == 0) {
        double p[3];
        EXPECT_EQ(nwGtPtVc(nullptr, o, 0.5, p, nullptr, nullptr), 0);
        EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
      }
      nwFreNbs(o);
    } else {
      LmSurface* o = nullptr;
      if (lmDeserializeSurface(img.data(), img.size(), &o) == 0) {
        double p[3];
        EXPECT_EQ(nfGtPtVc(nullptr, o, 0.5, 0.5, p, nullptr, nullptr), 0);
        EXPECT_TRUE(std::isfinite(p[0]));
      }
      nfFreNbf(o);
    }
  }
  }
}

// Parts convert on several threads at once: a curve made on one never takes a version a
// curve made on another has, nor does a copy or a change in place.
TEST(Handles, VersionsAreNeverSharedAcrossThreads) {
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::vector<std::uint64_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&seen, t] {
      for (int k = 0; k < kEach; ++k) {
        CurveP c = circleCurve();
        LmCurve* copy = nullptr;
        ASSERT_EQ(nwCpyNbs(c.get(), &copy), 0);
        CurveP held(copy);
        seen[t].push_back(lmCurveVersion(c.get()));
        seen[t].push_back(lmCurveVersion(held.get()));
      }
    });
  for (std::thread& t : threads) t.join();
  std::set<std::uint64_t> all;
  for (const auto& mine : seen)
    for (std::uint64_t v : mine) {
      EXPECT_NE(v, 0u);
      EXPECT_TRUE(all.insert(v).second) << "version " << v << " given twice";
    }
  EXPECT_EQ(all.size(), std::size_t(kThreads * kEach * 2));
}

TEST(Handles, ForgedCountsDoNotAllocate) {
  // A header claiming a huge net but carrying no data.
  std::vector<std::uint8_t> img = {'L', 'M', 'S', 1};
  auto i32 = [&](std::int32_t v) {
    for (int k = 0; k < 4; ++k) img.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
  };
  for (int v : {4, 4, 4000, 4000, 0, 0, 0, 0, -1, -1, -1}) i32(v);
  LmSurface* out = nullptr;
  EXPECT_NE(lmDeserializeSurface(img.data(), img.size(), &out), 0);
  EXPECT_NE(lmDeserializeSurface(nullptr, 10, &out), 0);
  std::vector<std::uint8_t> none;
  EXPECT_NE(lmSerializeCurve(nullptr, none), 0);
}

}  // namespace
