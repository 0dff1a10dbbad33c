// Evaluation must stay cheap: export and import evaluate curves and surfaces per sample.
#include <benchmark/benchmark.h>

#include <numbers>
#include <vector>

#include "lumo.h"

namespace {

// Times four operations: evaluating a curve, evaluating a torus, recognising a cylinder, and
// turning a curve into bytes and back. Each benchmark makes its geometry before the timed loop and
// frees it afterwards; only the decoded curve of the round trip is made and freed inside.
const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};

// Order 4 needs n + 4 knots: four at each end and n - 4 between. For n = 100 that is 104 knots
// over 0 to 97. n must be at least 4, and the caller frees the curve.
LmCurve* cubic(int n) {
  std::vector<double> cp, kn;
  for (int i = 0; i < n; ++i) cp.insert(cp.end(), {double(i), double(i % 3), double(i % 5), 1});
  for (int i = 0; i < 4; ++i) kn.push_back(0);
  for (int i = 1; i < n - 3; ++i) kn.push_back(i);
  for (int i = 0; i < 4; ++i) kn.push_back(n - 3);
  LmCurve* c = nullptr;
  nwStNURB(4, n, cp.data(), kn.data(), &c);
  return c;
}

void CurvePointAndDerivative(benchmark::State& st) {
  LmCurve* c = cubic(100);
  double p[3], d[3], t = 0;
  for (auto _ : st) {
    nwGtPtVc(nullptr, c, t, p, d, nullptr);
    // The largest t is below 96.37, inside the curve's end at 97.
    t = t > 96 ? 0 : t + 0.37;
    benchmark::DoNotOptimize(p);
  }
  nwFreNbs(c);
}
BENCHMARK(CurvePointAndDerivative);

void TorusPointAndNormal(benchmark::State& st) {
  LmGeom* g = nullptr;
  ac_CreateTorus(O, X, Y, Z, 5, 1, 0, 2 * std::numbers::pi, 0, 2 * std::numbers::pi, &g);
  LmSurface* s = nullptr;
  lmSurfaceFromGeom(g, 1, &s);
  double p[3], du[3], dv[3], u = 0;
  for (auto _ : st) {
    nfGtPtVc(nullptr, s, u, u * 0.7, p, du, dv);
    u = u > 6 ? 0 : u + 0.013;
    benchmark::DoNotOptimize(p);
  }
  nfFreNbf(s);
  nfFreGeo(g);
}
BENCHMARK(TorusPointAndNormal);

void RecogniseCylinder(benchmark::State& st) {
  LmGeom* g = nullptr;
  ac_CreateCylinder(O, X, Y, Z, 3, 0, 2 * std::numbers::pi, 0, 10, &g);
  LmSurface* s = nullptr;
  lmSurfaceFromGeom(g, 1, &s);
  for (auto _ : st) {
    // Set anew each time, so every pass starts from the same type setting.
    ac_SetNbfType(s, -1, 1);
    benchmark::DoNotOptimize(lmRecogniseSurface(nullptr, s));
  }
  nfFreNbf(s);
  nfFreGeo(g);
}
BENCHMARK(RecogniseCylinder);

void ByteImageRoundTrip(benchmark::State& st) {
  LmCurve* c = cubic(1000);
  std::vector<std::uint8_t> img;
  for (auto _ : st) {
    img.clear();
    lmSerializeCurve(c, img);
    LmCurve* back = nullptr;
    lmDeserializeCurve(img.data(), img.size(), &back);
    nwFreNbs(back);
  }
  // Every image comes from the same curve, so the last size stands for all.
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * img.size());
  nwFreNbs(c);
}
BENCHMARK(ByteImageRoundTrip);

}  // namespace
