#pragma once
// What the store's own files share: the store itself, the calling thread's store, a batch of
// bodies being given back. Nothing outside store/ includes it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "store/arenas.h"
#include "store/crew.h"
#include "store/id_table.h"
#include "store/reclaimer.h"
#include "store/store.h"

namespace gux {

// Objects waiting to be given back before the first walk over the model, however small it is.
constexpr std::size_t kMinBatch = 4096;
// The batches the bodies of a file are given back in at the fewest (releaseBody).
constexpr std::size_t kFileBatches = 8;

struct Region {
  unsigned char* lo;
  std::size_t bytes;
  GxObject* first;       // the first member; the rest follow it in the object list
  std::uint32_t count;
};

struct RecordHash {
  std::size_t operator()(std::string_view v) const { return std::hash<std::string_view>()(v); }
};

// Bytes an object of the kind takes in the store, rounded to 16; 0 for an unknown kind.
inline std::size_t kindSize(std::uint16_t kind) {
  static const std::vector<std::uint16_t> size = [] {
    std::vector<std::uint16_t> t(65536, 0);
    forEachKind([&](auto* tag) {
      using K = std::remove_pointer_t<decltype(tag)>;
      static_assert(sizeof(K) < 65536 && alignof(K) <= 16);
      t[K::kKind] = static_cast<std::uint16_t>((sizeof(K) + 15) & ~std::size_t(15));
    });
    return t;
  }();
  return size[kind];
}

// A batch of bodies being given back: what the walk over the model found, the members as they
// lay when the batch was taken, and what the threads encoding it make of each body.
struct Release final : CrewTask {
  struct Cand {
    GxObject* body;
    Region region;
    bool ok;
    std::size_t at;  // of its members in the object list, which is not compacted until it settles
  };
  std::vector<Cand> cands;            // by region
  std::vector<std::uint32_t> byBody;  // cands by body
  std::uintptr_t lo = 0, hi = 0;      // from the first region to the end of the last
  std::vector<GxObject*> members;     // each cand's from from[i] on
  std::vector<std::size_t> from;
  std::vector<std::vector<std::uint8_t>> encoded;
  std::vector<std::vector<const GxObject*>> outside;
  std::vector<std::uint8_t> good, same;  // same: unchanged since its load, not encoded
  std::atomic<std::size_t> next{0};
  // What the settling thread needs of each member to take it out of the model without reading
  // it again, noted by the thread that encodes its body, which has just read it: each header is
  // a miss of the cache on the settling thread, which the converting one could not afford.
  struct Leaving {
    GxAttrList::List* attrs;  // its attribute list, freed with the rest elsewhere
    std::uint64_t hash;       // its id's, when indexed
    std::uint16_t kind;
    bool indexed;
  };
  std::unique_ptr<Leaving[]> leaving;  // by member; null when the batch is freed in place
  std::size_t leavingRoom = 0;

  void encode(Store& s);  // the cands no thread has taken yet, one at a time
  void note(std::size_t i);  // the leaving entries of cand i
  void work(Store& s) override { encode(s); }
  int regionOf(const GxObject* o) const;  // the cand whose region holds o, or -1
  int bodyOf(const GxObject* o) const;    // the cand whose body o is, or -1
};

struct Store {
  alignas(GxModel) unsigned char modelMem[sizeof(GxModel)];
  GxModel* model = nullptr;
  Arena arena;
  std::vector<GxObject*> objects;
  IdTable ids;
  std::unordered_map<const GxObject*, ScopeMax> maxIds;
  // Interned records, their bytes in an arena of their own: bodies decoded on other threads
  // intern theirs while this thread makes objects in the other arena.
  std::mutex recordLock;
  std::unordered_set<std::string_view, RecordHash> records;
  Arena recordArena;
  std::unique_ptr<LazySource> lazy;
  RegionSpace space;
  std::unordered_map<const GxObject*, Region> regions;  // by body
  // The body made in memory whose region grows with what is made in it, at the end of the
  // object list; null once anything else is made.
  GxObject* building = nullptr;
  Region* buildRegion = nullptr;
  std::vector<GxObject*> waiting;                       // bodies to give back
  std::unique_ptr<Release> pending;                     // the batch being encoded
  // A settled batch's lists of members and of what leaves, kept for the next one: fresh room
  // each batch, some hundreds of kilobytes, cost the model's thread a fault per page.
  std::vector<GxObject*> spareMembers;
  std::unique_ptr<Release::Leaving[]> spareLeaving;
  std::size_t spareLeavingRoom = 0;
  std::size_t pendingObjects = 0;
  // Positions of what settled batches dropped, left in the object list until it is compacted.
  std::vector<std::pair<std::size_t, std::size_t>> gone;
  std::size_t goneObjects = 0;
  std::unordered_set<const GxObject*> released;         // given back, not loaded since
  ReleaseCounts counts;
  std::size_t waitingObjects = 0;
  std::vector<std::pair<std::size_t, std::size_t>> removals;  // (position, count) in order
  struct Deferred {
    void (*op)(GxObject*);
    bool keepsLists;
  };
  std::vector<Deferred> deferred;
  std::unordered_map<const GxObject*, std::size_t> deferredFrom;  // body -> first op it lacks
  // Last, so that they stop first: their threads read what the store holds.
  Crew crew;
  std::unique_ptr<Reclaimer> reclaimer;  // the shared store's, made on first use

  // keepMemory: the store is to be filled again, as a thread's private store is part after
  // part; its blocks, index and address space stay.
  void destroyObjects(bool keepMemory = false);
  ~Store();
};

inline Store& sharedStore() {
  static Store s;
  return s;
}

// The store a thread's calls work on: its private one while it has one, else the shared one.
// Initial-exec: looked at on every call into the model, and the library is loaded with the
// program; constinit, so that no call checks whether it is made yet.
extern constinit thread_local Store* threadStore __attribute__((tls_model("initial-exec")));

inline Store& store() { return threadStore ? *threadStore : sharedStore(); }

// A helper of a batch never settles one: it would wait for itself.
extern constinit thread_local bool encodingBatch;
using Runs = std::vector<std::pair<std::size_t, std::size_t>>;
void compactGone(Store& s, const Runs& pending = {});
std::size_t dropGone(Store& s, Runs& runs);
// Takes the bodies waiting as the next batch (release.cpp).
void startRelease(Store& s);

// The shared store's freeing thread, when the run has threads to spare; null otherwise.
Reclaimer* reclaimerOf(Store& s);
void freeElsewhere(Store& s, Reclaimer& r, Discard& d);
void flushInPlace(Store& s);

}  // namespace gux
