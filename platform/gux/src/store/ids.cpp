// The model's ids: given, found, taken back, and filed for objects loaded or decoded ahead.
#include <algorithm>
#include <cstdint>

#include "store/store_internal.h"

namespace gux {
namespace {

// A body's objects share its scope: their highest ids gather per run of one scope, and go to
// the store's record once per scope and kind.
struct Highest {
  std::vector<std::pair<const GxObject*, ScopeMax>> runs;
  void note(const GxObject* scope, std::uint16_t kind, std::int64_t id) {
    if (runs.empty() || runs.back().first != scope) runs.emplace_back(scope, ScopeMax{});
    runs.back().second.note(kind, id);
  }
};

// Files the ids of the n objects in the index, and their highest ids once all are in, so that a
// refused lot leaves no trace: 1, and none of them filed, when an id is taken. One pass over
// their headers, each a miss of the cache, asked for ahead.
int fileIds(Store& s, GxObject* const* objs, std::size_t n) {
  auto indexed = [](const GxObject* o) { return !(o->flags & GX_DEAD) && o->scope; };
  s.ids.reserve(s.ids.size() + n);
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < std::min(n, kAhead); ++i) __builtin_prefetch(objs[i]);
  Highest highest;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(objs[i + kAhead]);
    GxObject* o = objs[i];
    if (!indexed(o)) continue;
    if (!s.ids.insert(o)) {
      while (i-- > 0)
        if (indexed(objs[i])) s.ids.erase(objs[i]);
      return 1;
    }
    highest.note(o->scope, o->kind, o->id);
  }
  for (const auto& [scope, mx] : highest.runs) {
    ScopeMax& to = s.maxIds[scope];
    for (const auto& [kind, id] : mx.byKind) to.note(kind, id);
  }
  return 0;
}
}  // namespace

void workOutIds(GxObject* const* members, std::size_t n, std::size_t firstSerial, ContentIds& out) {
  out.at.clear();
  out.hashes.clear();
  out.highest.clear();
  out.firstSerial = firstSerial;
  Highest highest;
  for (std::size_t i = 0; i < n; ++i) {
    GxObject* o = members[i];
    o->serial = static_cast<std::uint32_t>(firstSerial + i);
    if ((o->flags & GX_DEAD) || !o->scope) continue;
    out.at.push_back(static_cast<std::uint32_t>(i));
    out.hashes.push_back(idHash(o->scope, o->kind, o->id));
    highest.note(o->scope, o->kind, o->id);
  }
  for (const auto& [scope, mx] : highest.runs)
    for (const auto& [kind, id] : mx.byKind) out.highest.push_back({scope, kind, id});
}

void prefetchAdoption(GxObject* const* members, std::size_t count, const ContentIds& ids) {
  const Store& s = store();
  constexpr std::size_t kLine = 64;
  auto lines = [](const void* p, std::size_t bytes) {
    const auto* at = static_cast<const char*>(p);
    for (std::size_t k = 0; k < bytes; k += kLine) __builtin_prefetch(at + k);
  };
  lines(members, count * sizeof(GxObject*));
  lines(ids.at.data(), ids.at.size() * sizeof(std::uint32_t));
  lines(ids.hashes.data(), ids.hashes.size() * sizeof(std::uint64_t));
  for (std::uint64_t h : ids.hashes) s.ids.prefetch(h);
}

int registerId(GxObject* scope, GxObject* o, std::int64_t id) {
  if (!scope || !o || !alive(o)) return 1;
  noteWrite("giving an id");
  alive(scope);  // a body's ids are known once it is loaded
  Store& s = store();
  ScopeMax& mx = s.maxIds[scope];
  if (id <= 0) {
    if (mx.all == INT64_MAX) return 3;  // no next id left
    id = mx.all + 1;
  }
  if (GxObject* held = s.ids.find(scope, o->kind, id)) {
    if (held == o) return 0;
    if (alive(held)) return 2;
    s.ids.erase(held);
  }
  if (o->scope) unregisterId(o);
  o->scope = scope;
  o->id = id;
  s.ids.insert(o);
  mx.note(o->kind, id);
  return 0;
}

void unregisterId(GxObject* o) {
  if (!o || !o->scope) return;
  noteWrite("taking an id back");
  store().ids.erase(o);
  o->scope = nullptr;
}

GxObject* findById(GxObject* scope, std::uint16_t kind, std::int64_t id) {
  alive(scope);
  GxObject* o = store().ids.find(scope, kind, id);
  return alive(o) ? o : nullptr;
}

std::int64_t maxId(GxObject* scope, std::uint16_t kind) {
  alive(scope);
  Store& s = store();
  auto sit = s.maxIds.find(scope);
  if (sit == s.maxIds.end()) return 0;
  if (kind == 0) return sit->second.all;
  for (auto& [k, m] : sit->second.byKind)
    if (k == kind) return m;
  return 0;
}

int rebuildIdIndex() {
  noteWrite("rebuilding the id index");
  Store& s = store();
  settleReleases();
  s.ids.clear();
  s.maxIds.clear();
  std::size_t n = 0;
  // Dead by flag only: looking must not load bodies.
  for (GxObject* o : s.objects) n += !(o->flags & GX_DEAD) && o->scope;
  s.ids.reserve(n);
  const GxObject* lastScope = nullptr;
  ScopeMax* mx = nullptr;
  for (GxObject* o : s.objects) {
    if ((o->flags & GX_DEAD) || !o->scope) continue;
    if (!s.ids.insert(o)) return 1;
    // A body's objects come together: look its record up once per run.
    if (o->scope != lastScope) {
      lastScope = o->scope;
      mx = &s.maxIds[lastScope];
    }
    mx->note(o->kind, o->id);
  }
  return 0;
}

void reserveIds(std::size_t more) {
  noteWrite("room made in the id index");
  Store& s = store();
  s.ids.reserve(s.ids.size() + more);
}

int indexLoaded(GxObject* const* objs, std::size_t n) {
  noteWrite("ids of objects loaded");
  return fileIds(store(), objs, n);
}

}  // namespace gux
