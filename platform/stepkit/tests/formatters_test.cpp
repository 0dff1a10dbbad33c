// The stream's formatter threads: what counts against the bound of memory held, and the text
// written whole and in order whatever was held meanwhile.
#include <stepkit/schema.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/internal.h"
#include "p21/formatters.h"
#include "test_util.h"

namespace stepkit {
namespace {

// Batches whose values fill a little of a megabyte chunk each, handed with no thread to format
// them: the bound counts the values a batch holds, not the room of its chunks, so small
// batches stay held without the converting thread formatting any to make room, and batches
// over the bound are formatted until only the newest is held. The text is the whole write's.
TEST(Formatters, TheBoundCountsTheValuesHeldNotTheRoomOfTheirChunks) {
  const size_t bound = size_t(64) << 10;
  constexpr int kBatches = 6, kEach = 20;
  struct Case {
    size_t valueBytes;  // a batch's values
    size_t held;        // batches held after the last hand
    bool written;       // text written by then
  };
  const Case cases[] = {
      {size_t(1) << 10, kBatches, false},
      {bound - (size_t(4) << 10), 1, true},
  };
  Design d("held");
  std::vector<Instance*> points;
  for (int i = 0; i < kBatches * kEach; ++i) {
    Instance* p = d.create("cartesian_point");
    p->newAgg("coordinates").push(double(i));
    points.push_back(p);
  }
  WriteOptions o;
  CollectMessages msgs;
  const std::string whole = writeString(d, o, msgs);
  const size_t data = whole.find("DATA;\n") + 6;
  const std::string expected = whole.substr(data, whole.find("ENDSEC;", data) - data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.valueBytes);
    std::string text;
    Formatters f(d, SchemaId::AP214e3, o.lineWidth, false, 0, bound, 1, [&](std::string_view s) {
      text.append(s);
      return true;
    });
    for (int b = 0; b < kBatches; ++b) {
      std::vector<SpillItem> items;
      for (int i = 0; i < kEach; ++i) {
        const Instance* p = points[size_t(b * kEach + i)];
        items.push_back({p, &p->at(0)});
      }
      Arena values;
      values.useFixedChunks(size_t(1) << 20);
      values.alloc(c.valueBytes);
      ASSERT_GT(values.bytes(), bound);
      f.hand(items, &values, {}, false);
      f.waitWithin();
    }
    EXPECT_EQ(f.batchesHeld(), c.held);
    EXPECT_EQ(!text.empty(), c.written);
    EXPECT_TRUE(f.deliver(true, [](const Formatters::Slice&) { return true; }));
    EXPECT_EQ(f.batchesHeld(), 0u);
    std::string rest;
    f.carry(rest);
    EXPECT_EQ(text + rest, expected);
  }
}

// The values' arenas of a stream give their chunks back as batches are written, and the next
// arena that grows takes them again: however the chunks go round, all of them given back or all
// but the last, no two arenas hand out the same bytes, and what each holds stays as written.
TEST(Formatters, ChunksGivenBackServeOneArenaAtATime) {
  constexpr size_t kChunk = size_t(1) << 20, kEach = kChunk / 2 + 64;  // one a chunk
  constexpr int kArenas = 4, kRounds = 6, kAllocs = 3;
  for (const bool keepLast : {true, false}) {
    SCOPED_TRACE(keepLast ? "recycled" : "rewound to the start");
    std::vector<std::unique_ptr<Arena>> arenas;
    std::vector<std::vector<unsigned char*>> held(kArenas);
    for (int k = 0; k < kArenas; ++k) {
      arenas.push_back(std::make_unique<Arena>());
      arenas.back()->useFixedChunks(kChunk);
    }
    for (int round = 0; round < kRounds; ++round) {
      for (int k = 0; k < kArenas; ++k) {
        if ((k + round) % 2 == 0) {
          keepLast ? arenas[k]->recycle() : arenas[k]->rewind({0, nullptr});
          held[k].clear();
        }
        for (int i = 0; i < kAllocs; ++i) {
          auto* p = static_cast<unsigned char*>(arenas[k]->alloc(kEach));
          std::memset(p, k + 1, kEach);
          held[k].push_back(p);
        }
      }
      for (int k = 0; k < kArenas; ++k)
        for (const unsigned char* p : held[k])
          ASSERT_TRUE(std::all_of(p, p + kEach, [&](unsigned char b) { return b == k + 1; }))
              << "round " << round << ", arena " << k;
    }
  }
}

// Chunks go back to the pool on one thread while others take them: each arena's bytes stay its
// own and readable (under AddressSanitizer a chunk marked unreadable after another thread took
// it from the pool fails the read here).
TEST(Formatters, ChunksGivenBackOnOneThreadAreTakenWholeOnAnother) {
  constexpr size_t kChunk = size_t(1) << 20, kEach = 4096;
  constexpr int kThreads = 6, kRounds = 400;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        Arena a;
        a.useFixedChunks(kChunk);
        std::vector<unsigned char*> held;
        for (int i = 0; i < 4; ++i) {
          auto* p = static_cast<unsigned char*>(a.alloc(kEach));
          std::memset(p, t + 1, kEach);
          held.push_back(p);
          std::this_thread::yield();
        }
        for (const unsigned char* p : held)
          if (!std::all_of(p, p + kEach, [&](unsigned char b) { return b == t + 1; })) ++wrong;
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace stepkit
