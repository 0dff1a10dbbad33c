// Loop topology: edge uses in chain order, one closed chain per loop, no spikes.
#include <algorithm>
#include <vector>

#include "gux_heal.h"
#include "heal/heal_internal.h"

namespace gux::heal {
namespace {

// The uses in chain order from the first one, each starting where the one before ends; empty
// when they do not make one closed chain. Several chains go to chains one after the other.
std::vector<std::vector<GxEdgeUse*>> chains(std::vector<GxEdgeUse*> uses) {
  std::vector<std::vector<GxEdgeUse*>> out;
  while (!uses.empty()) {
    std::vector<GxEdgeUse*> chain{uses.front()};
    uses.erase(uses.begin());
    GxVertex* first = useStart(chain.front());
    if (!first) return {};
    while (useEnd(chain.back()) != first) {
      GxVertex* end = useEnd(chain.back());
      auto next = std::find_if(uses.begin(), uses.end(), [end](GxEdgeUse* u) { return useStart(u) == end; });
      if (!end || next == uses.end()) return {};
      chain.push_back(*next);
      uses.erase(next);
    }
    out.push_back(std::move(chain));
  }
  return out;
}

// Removes an edge used and at once used back (a spike), repeatedly; true when one went.
bool dropSpikes(std::vector<GxEdgeUse*>& uses, std::vector<GxEdgeUse*>& dropped) {
  bool any = false;
  for (std::size_t i = 0; uses.size() > 2 && i < uses.size();) {
    const std::size_t k = (i + 1) % uses.size();
    if (uses[i]->edge.p == uses[k]->edge.p && uses[i]->direction != uses[k]->direction) {
      dropped.push_back(uses[i]);
      dropped.push_back(uses[k]);
      if (k > i) {
        uses.erase(uses.begin() + static_cast<std::ptrdiff_t>(k));
        uses.erase(uses.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        uses.erase(uses.begin() + static_cast<std::ptrdiff_t>(i));
        uses.erase(uses.begin());
      }
      i = 0;
      any = true;
    } else {
      ++i;
    }
  }
  return any;
}

bool sameOrder(const std::vector<GxEdgeUse*>& a, const std::vector<GxEdgeUse*>& b) { return a == b; }

// Fixes the loops of one face; true when something changed and was kept.
bool fixFace(GxBody* body, GxFace* face, int level) {
  struct Plan {
    GxLoop* loop;
    std::vector<std::vector<GxEdgeUse*>> chains;
    std::vector<GxEdgeUse*> dropped;
  };
  std::vector<Plan> plans;
  for (GxLoop* loop : liveOf(face->loops)) {
    std::vector<GxEdgeUse*> uses = liveOf(loop->uses);
    if (uses.empty()) continue;
    std::vector<GxEdgeUse*> dropped;
    if (level >= 3) dropSpikes(uses, dropped);
    auto c = chains(uses);
    if (c.empty()) continue;  // not a closed chain in any order: left to the measures' own repair
    if (level < 2 && c.size() > 1) continue;
    if (c.size() == 1 && dropped.empty() && sameOrder(c.front(), liveOf(loop->uses))) continue;
    plans.push_back({loop, std::move(c), std::move(dropped)});
  }
  if (plans.empty()) return false;
  return guarded(body, {face}, [&](Journal& j) {
    j.saveFace(face);
    for (Plan& p : plans) {
      j.saveLoop(p.loop);
      p.loop->uses.assign(p.chains.front().begin(), p.chains.front().end());
      for (GxEdgeUse* u : p.dropped) {
        j.saveOwner(u);
        u->owner = body;
      }
      for (std::size_t k = 1; k < p.chains.size(); ++k) {
        auto* loop = create<GxLoop>(face);
        if (!loop) return false;
        j.made(loop);
        for (GxEdgeUse* u : p.chains[k]) {
          j.saveOwner(u);
          u->owner = loop;
          loop->uses.push_back(u);
        }
        face->loops.push_back(loop);
      }
    }
    return true;
  });
}

}  // namespace
}  // namespace gux::heal

namespace gux::heal {
namespace {
void fixBody(GxBody* b, int level) {
  const std::vector<GxFace*> faces(b->faces.begin(), b->faces.end());
  for (GxFace* f : faces)
    if (alive(f)) fixFace(b, f, level);
}
}  // namespace
}  // namespace gux::heal

int ax_FixLoopTopologyAll(int level) {
  gux::noteWrite(__func__);
  if (level <= 0) return 0;
  return gux::heal::forEachBody([level](GxBody* b) {
    gux::heal::fixBody(b, level);
    return 0;
  });
}

int ax_FixLoopTopologyInBody(GxHandle body, int level) {
  gux::noteWrite(__func__);
  auto* b = gux::cast<GxBody>(body);
  if (!b) return 1;
  if (level > 0) gux::heal::fixBody(b, level);
  return 0;
}
