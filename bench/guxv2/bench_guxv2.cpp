// A sheet of n x n planar quads sharing edges and vertices, built the way the import builds
// faces (shared edges found again by id) and walked the way the export reads them.
// Both should grow linearly with the number of faces.
#include <benchmark/benchmark.h>

#include <vector>

#include "gux_env.h"
#include "gux_v2.h"
#include "lumo.h"
#include "v2/v2_internal.h"

namespace {

// Times building and walking a grid of quads in the model. buildSheet empties the model and fills
// it from scratch: vertices first, then for each quad its surface, face and loop, with edges
// looked up by id so neighbours share them. BM_BuildSheet runs that whole sequence in the clock,
// including the clearing of the sheet before. BM_WalkSheet builds once outside the clock, then
// goes repeatedly from body to faces, loops, edge uses and curves. Both go through the one global
// model, so each clears it when done.
void buildSheet(int n) {
  ax_clrall();
  GxBody* body = gux::v2::newBody();
  ax_SetCurrentBody(body);
  GxHandle vol = nullptr, shell = nullptr;
  ax_addvol2(body, 1, -1, 1, 1, 1, -1.0, -1.0, "Sheet", &vol);
  ax_addshl(1, -1, 0, &shell);
  // Ids run from 1 row by row: for n = 32, vid(0, 0) is 1, vid(1, 0) is 34 and vid(32, 32) is
  // 1089.
  auto vid = [n](int i, int j) { return 1L + i * (n + 1) + j; };
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) {
      double p[3] = {double(i), double(j), 0};
      GxHandle v = nullptr;
      ax_addvtx(vid(i, j), -1, 1, 1, 1, -1, p, &v);
    }
  // Edge ids: horizontal then vertical.
  auto edge = [&](long id, long a, long b) {
    // A miss leaves e null and the edge is made; a hit returns the one a neighbour made. For n =
    // 32 the 4096 requests make 2 * 32 * 33 = 2112 edges.
    GxHandle e = nullptr;
    ax_ckegid(id, &e, -1, 1);
    if (e) return e;
    GxHandle va = nullptr, vb = nullptr;
    ax_ckvxid(a, &va, -1, 1);
    ax_ckvxid(b, &vb, -1, 1);
    double pa[3], pb[3];
    ax_GetVertexGeometry(va, pa);
    ax_GetVertexGeometry(vb, pb);
    LmCurve* line = nullptr;
    nwCvLnNb(nullptr, 0, pa, pb, &line);
    GxHandle c = nullptr;
    ax_crecrv2(-1, 1, 1, nullptr, 1, 1, 0, line, &c);
    nwFreNbs(line);
    ax_creedg(id, c, &e);
    ax_AttachVertexToEdge(e, va, vb);
    return e;
  };
  // An edge takes the id of its lower-index vertex plus a base, so the two ranges stay apart while
  // (n + 1) squared is below 1000000.
  const long hBase = 1000000, vBase = 2000000;
  const double knots[4] = {0, 0, 1, 1};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double net[16] = {double(i), double(j), 0, 1, double(i), double(j + 1), 0, 1,
                        double(i + 1), double(j), 0, 1, double(i + 1), double(j + 1), 0, 1};
      LmSurface* s = nullptr;
      nfStNURB(2, 2, 2, 2, net, knots, knots, &s);
      GxHandle srf = nullptr, tsur = nullptr, face = nullptr, loop = nullptr;
      ax_cresrf(-1, 1, 1, -1, 1, s, &srf);
      nfFreNbf(s);
      ax_cretsr(-1, srf, &tsur);
      ax_GetSurfTSur(srf, &tsur);
      ax_addfac3(shell, tsur, -1, 1, -1, 1, 1, 1, nullptr, &face);
      ax_addlop2(face, -1, &loop);
      GxHandle es[4] = {edge(hBase + vid(i, j), vid(i, j), vid(i + 1, j)),
                        edge(vBase + vid(i + 1, j), vid(i + 1, j), vid(i + 1, j + 1)),
                        edge(hBase + vid(i, j + 1), vid(i, j + 1), vid(i + 1, j + 1)),
                        edge(vBase + vid(i, j), vid(i, j), vid(i, j + 1))};
      // The edges all run towards the higher index, so the last two are reversed to close the
      // loop. An inner edge is thus used once forwards and once backwards by its two faces.
      const int dir[4] = {1, 1, -1, -1};
      for (int k = 0; k < 4; ++k) {
        GxHandle use = nullptr;
        ax_adduv2(tsur, es[k], 0, dir[k], -1, 0, 0, 0, nullptr, nullptr, &use);
        ax_atlpuv2(loop, use);
      }
    }
}

void BM_BuildSheet(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  for (auto _ : state) buildSheet(n);
  // Items are faces, so linear growth shows as a steady items-per-second figure from 1024 to 16384
  // faces.
  state.SetItemsProcessed(state.iterations() * n * n);
  ax_clrall();
}
BENCHMARK(BM_BuildSheet)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_WalkSheet(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  buildSheet(n);
  GxHandle body = nullptr;
  ax_GetModelFirstBody(ax_GetModel(), &body);
  for (auto _ : state) {
    long uses = 0;
    GxHandle first = nullptr, f = nullptr;
    ax_GetBodyFirstFace(body, &first);
    f = first;
    // The face and use lists may be rings, so each walk ends on meeting its first handle again or
    // on a nonzero return.
    do {
      GxHandle* loops = nullptr;
      int nl = 0;
      ax_GetFaceAllLoop(f, &nl, &loops);
      for (int l = 0; l < nl; ++l) {
        GxHandle u0 = nullptr, u = nullptr;
        if (ax_GetLoopFirstUvc(loops[l], &u0) != 0) continue;
        u = u0;
        do {
          GxHandle e = nullptr, next = nullptr;
          LmCurve* c = nullptr;
          ax_GetUvcEdge(u, &e);
          ax_GetEdgeGeometryPtr(e, &c);
          ++uses;
          if (ax_GetUvcNextInLoop(u, &next) != 0) break;
          u = next;
        } while (u != u0);
      }
      ax_free(&loops);
      GxHandle next = nullptr;
      if (ax_GetFaceNextInBody(f, &next) != 0) break;
      f = next;
    } while (f != first);
    // These whole-body queries are inside the clock too, once per walk.
    GxHandle* iso = nullptr;
    int ni = 0;
    ax_GetAllIsoEdge(body, &ni, &iso);
    ax_free(&iso);
    int closed = -1;
    GxHandle vol = nullptr;
    ax_GetBodyFirstVolume(body, &vol);
    ax_GetVolOpenClose(vol, &closed);
    benchmark::DoNotOptimize(uses);
  }
  state.SetItemsProcessed(state.iterations() * n * n);
  ax_clrall();
}
BENCHMARK(BM_WalkSheet)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace
