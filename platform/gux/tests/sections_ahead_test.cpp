// Bodies of a file decoded ahead on other threads and taken over when asked for: the store reads
// as if each had been decoded on its own thread when asked (objects, serials, ids, the image that
// tells a body unchanged, the counts), whatever becomes of the bodies in between, and what goes
// wrong is reported when and as it is on one thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file/vzt_file.h"
#include "file/vzt_sections.h"
#include "gux.h"
#include "gux_log.h"
#include "model_bodies.h"
#include "store/store.h"

namespace {

std::vector<std::string>& problems() {
  static std::vector<std::string> said;
  return said;
}
int recordProblem(int, const char* text) {
  problems().push_back(text);
  return 0;
}

using model_bodies::bodies;

// Where the file's bytes come from: a mapped file, or bytes in memory.
enum class Road { kMapped, kMemory };

class SectionsAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ax_clrall();
    ax_RegisterWarningCallback(nullptr, &recordProblem, nullptr);
    path_ = ::testing::TempDir() + "/ahead_" + std::to_string(getpid()) + ".vzt";
  }
  void TearDown() override {
    ax_clrall();
    gux::setReleaseThreads(0);
    ax_RegisterWarningCallback(nullptr, nullptr, nullptr);
    std::remove(path_.c_str());
  }
  // A model of n box parts as a file's bytes, and as the file at path_.
  std::vector<std::uint8_t> makeFile(int n) {
    ax_clrall();
    model_bodies::makeParts(n);
    std::string err;
    EXPECT_EQ(gux::writeModelFile(path_, gux::VztHeader{}, &err), 0) << err;
    auto bytes = model_bodies::encode();
    ax_clrall();
    return bytes;
  }
  void read(Road road, const std::vector<std::uint8_t>& bytes) {
    std::string err;
    if (road == Road::kMapped) ASSERT_EQ(gux::readModelFile(path_, &err), 0) << err;
    else ASSERT_EQ(gux::decodeModel(bytes.data(), bytes.size(), &err, false), 0) << err;
  }
  // Everything the store tells of its objects: list order, serials, flags, ids, owners and
  // scopes by place, each id found again, and the highest ids of the loaded bodies.
  static std::string storeState() {
    std::ostringstream out;
    const auto& all = gux::allObjects();
    auto at = [](const GxObject* o) { return o ? long(o->serial) : -1L; };
    for (std::size_t i = 0; i < all.size(); ++i) {
      const GxObject* o = all[i];
      out << i << ':' << o->kind << ' ' << o->serial << ' ' << (o->flags & ~GX_PENDING) << ' ' << o->id << ' '
          << at(o->owner) << ' ' << at(o->scope);
      if (o->scope && !(o->flags & GX_DEAD) && !(o->scope->flags & GX_LAZY))
        out << (gux::findById(o->scope, o->kind, o->id) == o ? " found" : " LOST");
      out << '\n';
    }
    for (GxObject* b : bodies())
      if (!(b->flags & GX_LAZY)) out << "max " << at(b) << ' ' << gux::maxId(b) << '\n';
    return out.str();
  }
  // The state after a scenario run on the given threads, then the file the model writes, then
  // what giving every body back counts (a body given back unchanged is told so by its image).
  std::string run(unsigned threads, Road road, const std::vector<std::uint8_t>& bytes,
                  const std::function<void()>& scenario) {
    gux::setReleaseThreads(threads);
    problems().clear();
    read(road, bytes);
    if (HasFatalFailure()) return {};
    scenario();
    std::ostringstream out;
    out << storeState();
    for (const std::string& p : problems()) out << "said: " << p << '\n';
    const auto file = model_bodies::encode();
    out << "file " << std::hash<std::string>()(std::string(file.begin(), file.end())) << '\n';
    const gux::ReleaseCounts before = gux::releaseCounts();
    for (GxObject* b : bodies())
      if (!(b->flags & GX_LAZY)) ax_ReleaseBody(b);
    ax_ReleaseBody(nullptr);
    const gux::ReleaseCounts after = gux::releaseCounts();
    out << "given back " << after.released - before.released << " as loaded " << after.asLoaded - before.asLoaded
        << " unchanged " << after.unchanged - before.unchanged << '\n';
    ax_clrall();
    return out.str();
  }
  // Uses the body, which loads it, then counts its faces.
  static int faceCount(GxHandle body) {
    gux::alive(body);
    int n = -1;
    EXPECT_EQ(ax_GetBodyFaceNum(body, &n), 0);
    return n;
  }
  // Loads each body in the order given by places in the body list.
  static void loadInOrder(const std::vector<std::size_t>& order) {
    const auto bs = bodies();
    for (std::size_t k : order) EXPECT_EQ(faceCount(bs[k]), 6) << k;
  }
  std::string path_;
};

std::vector<std::size_t> places(std::size_t n) {
  std::vector<std::size_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

// Loaded in the file's order the bodies come from the workers; in any other order some do, some
// are passed over and dropped. Either way the store is the one a single thread makes.
TEST_F(SectionsAheadTest, BodiesDecodedAheadAreTheBodiesDecodedWhenAsked) {
  constexpr std::size_t kParts = 24;
  const auto bytes = makeFile(int(kParts));
  auto backward = places(kParts);
  std::reverse(backward.begin(), backward.end());
  auto shuffled = places(kParts);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  auto leaping = places(kParts);
  std::rotate(leaping.begin(), leaping.begin() + 10, leaping.end());
  struct Case {
    const char* what;
    std::vector<std::size_t> order;
    bool pause;  // a moment between bodies
  };
  const Case cases[] = {{"file order", places(kParts), true},
                        {"file order, at once (bodies taken while a worker is on them)", places(kParts), false},
                        {"backward", backward, true},
                        {"shuffled", shuffled, true},
                        {"from the middle on, then the start", leaping, true}};
  for (Road road : {Road::kMapped, Road::kMemory})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (road == Road::kMapped ? ", mapped" : ", in memory"));
      // Each body asked for sets the workers on; a moment between bodies lets them decode ahead
      // (every gap would have to pass them by for nothing to be taken from them).
      auto scenario = [&] {
        for (std::size_t k : c.order) {
          loadInOrder({k});
          if (c.pause) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      };
      const std::string one = run(1, road, bytes, scenario);
      const std::size_t ahead = gux::vzt::sectionsDecodedAhead();
      const std::string many = run(8, road, bytes, scenario);
      EXPECT_EQ(many, one);
      EXPECT_NE(one.find("unchanged " + std::to_string(kParts)), std::string::npos) << one;
      if (c.order == places(kParts) && c.pause) {
        EXPECT_GT(gux::vzt::sectionsDecodedAhead(), ahead) << "nothing was decoded ahead";
      }
    }
}

// What is decoded ahead waits for its body; whatever happens to the body or the model meanwhile,
// it leaves no trace (and no memory: the sanitizer build checks that).
TEST_F(SectionsAheadTest, WhatIsDecodedAheadAndNeverTakenLeavesNoTrace) {
  constexpr std::size_t kParts = 16;
  const auto bytes = makeFile(int(kParts));
  // Time for the workers to decode what the first load set them.
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  struct Case {
    const char* what;
    std::function<void()> scenario;
  };
  const Case cases[] = {
      {"a body deleted before it is asked for",
       [&] {
         loadInOrder({0});
         settle();
         gux::destroy(bodies()[3]);
         const auto bs = bodies();
         for (std::size_t k = 1; k < bs.size(); ++k) EXPECT_EQ(faceCount(bs[k]), 6) << k;
       }},
      {"the body before given back",
       [&] {
         loadInOrder({0});
         settle();
         ASSERT_EQ(ax_ReleaseBody(bodies()[0]), 0);
         ASSERT_EQ(ax_ReleaseBody(nullptr), 0);
         loadInOrder({1, 2, 0, 3});
       }},
      {"a body asked for out of turn, and those passed over",
       [&] {
         loadInOrder({0});
         settle();
         loadInOrder({9, 2, 15});
       }},
      {"the model cleared and read again",
       [&] {
         loadInOrder({0});
         settle();
         ax_clrall();
         std::string err;
         ASSERT_EQ(gux::decodeModel(bytes.data(), bytes.size(), &err, false), 0) << err;
         loadInOrder({0, 1, 2});
       }},
      {"another file read over the model",
       [&] {
         loadInOrder({0});
         settle();
         std::string err;
         ASSERT_EQ(gux::decodeModel(bytes.data(), bytes.size(), &err, false), 0) << err;
         loadInOrder({0, 1});
       }},
  };
  for (Road road : {Road::kMapped, Road::kMemory})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (road == Road::kMapped ? ", mapped" : ", in memory"));
      const std::string one = run(1, road, bytes, c.scenario);
      EXPECT_EQ(run(8, road, bytes, c.scenario), one);
    }
}

// The file's pages go back once no section still to be loaded lies on them, given back by the
// decoding workers on more than one thread: whatever is read after, from the file's bytes or
// from the file again (bodies given back unchanged go back to a mapped file's bytes), is what one
// thread reads; and a file read into memory goes with its last section, its workers done first.
TEST_F(SectionsAheadTest, TheFilesPagesGivenBackLeaveWhatIsReadAsOnOneThread) {
  // Pages are given back in 2 MB pieces, from a section area of 4 MB on: a few of them here.
  constexpr std::size_t kParts = 1500;
  const auto bytes = makeFile(int(kParts));
  ASSERT_GE(bytes.size(), std::size_t(6) << 20) << "too small a file to give pages back";
  auto forward = places(kParts);
  auto shuffled = places(kParts);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  struct Case {
    const char* what;
    std::function<void()> scenario;
  };
  const Case cases[] = {
      {"every body in the file's order", [&] { loadInOrder(forward); }},
      {"every body in no order", [&] { loadInOrder(shuffled); }},
      {"the first half, given back unchanged, then every body",
       [&] {
         const auto bs = bodies();
         for (std::size_t k = 0; k < kParts / 2; ++k) {
           EXPECT_EQ(faceCount(bs[k]), 6) << k;
           ASSERT_EQ(ax_ReleaseBody(bs[k]), 0);
         }
         ASSERT_EQ(ax_ReleaseBody(nullptr), 0);
         loadInOrder(forward);
       }},
  };
  for (Road road : {Road::kMapped, Road::kMemory})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (road == Road::kMapped ? ", mapped" : ", in memory"));
      const std::string one = run(1, road, bytes, c.scenario);
      EXPECT_EQ(run(8, road, bytes, c.scenario), one);
    }
}

// A section whose bytes fail to decode on a worker is decoded again when its body is asked for,
// which reports it then and there, in the words a single thread uses.
TEST_F(SectionsAheadTest, ADamagedSectionIsReportedWhenItsBodyIsAsked) {
  const auto good = makeFile(3);
  std::uint32_t tableBytes;
  std::memcpy(&tableBytes, good.data() + good.size() - 4, 4);
  const std::size_t tableAt = good.size() - 4 - tableBytes;
  // The sections lie one after another before their table: these bytes are the last one's.
  std::mt19937 rng(13);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    auto damaged = good;
    damaged[tableAt - 1 - rng() % 200] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    auto scenario = [&] {
      const auto bs = bodies();
      EXPECT_EQ(faceCount(bs[0]), 6);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      EXPECT_TRUE(problems().empty()) << "reported before its body was asked for";
      EXPECT_EQ(faceCount(bs[1]), 6);
      const int faces = faceCount(bs[2]);
      EXPECT_TRUE(faces >= 0 && faces <= 6) << faces;
    };
    const std::string one = run(1, Road::kMemory, damaged, scenario);
    EXPECT_EQ(run(8, Road::kMemory, damaged, scenario), one);
  }
}

// A section's table of kinds naming a kind no body's contents can hold: the workers that work out
// the rooms of the sections to come, and decode them, pass it by, and its body is refused when it
// is asked for, with the words and the store of one thread, the bodies around it whole.
TEST_F(SectionsAheadTest, ASectionWhoseTableOfKindsIsDamagedIsRefusedWhenItsBodyIsAsked) {
  constexpr std::size_t kParts = 12;
  const auto good = makeFile(int(kParts));
  // The section table, last but for its size: each section's bytes, in the file's order.
  std::uint32_t tableBytes;
  std::memcpy(&tableBytes, good.data() + good.size() - 4, 4);
  const std::size_t tableAt = good.size() - 4 - tableBytes;
  const std::uint8_t* p = good.data() + tableAt;
  auto var = [&] {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7, ++p) {
      v |= std::uint64_t(*p & 0x7f) << shift;
      if (*p < 0x80) return ++p, v;
    }
  };
  const std::size_t sections = var();
  ASSERT_EQ(sections, kParts);
  std::vector<std::size_t> starts, counts;
  std::size_t at = tableAt;
  std::vector<std::size_t> sizes;
  for (std::size_t k = 0; k < sections; ++k) {
    var();
    counts.push_back(var());
    sizes.push_back(var());
  }
  for (std::size_t k = sections; k-- > 0;) at -= sizes[k];
  for (std::size_t k = 0; k < sections; ++k) {
    starts.push_back(at);
    at += sizes[k];
  }
  struct Case {
    const char* what;
    std::size_t section, member;
    std::uint16_t kind;
  };
  const Case cases[] = {{"a kind the schema does not hold, first in the table", 1, 0, 0x7fff},
                        {"the model's kind, halfway down", 6, counts[6] / 2, GxModel::kKind},
                        {"a body's kind, last in the table", 11, counts[11] - 1, GxBody::kKind}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto damaged = good;
    std::memcpy(damaged.data() + starts[c.section] + 2 * c.member, &c.kind, 2);
    auto scenario = [&] {
      const auto bs = bodies();
      EXPECT_EQ(faceCount(bs[0]), 6);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_TRUE(problems().empty()) << "reported before its body was asked for";
      for (std::size_t k = 1; k < bs.size(); ++k) {
        EXPECT_EQ(faceCount(bs[k]), k == c.section ? 0 : 6) << k;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    const std::string one = run(1, Road::kMemory, damaged, scenario);
    EXPECT_NE(one.find("object of kind " + std::to_string(c.kind) + " where none can be"), std::string::npos) << one;
    for (unsigned threads : {2u, 8u}) EXPECT_EQ(run(threads, Road::kMemory, damaged, scenario), one) << threads;
  }
}

// The export's pattern: bodies loaded a window at a time, in the file's order, the window before
// given back once the next is in, so that the object list is compacted under contents decoded
// ahead, which are numbered again as they are taken over. On two threads (one worker) and on
// eight, the store is the one a single thread makes, every id found; bodies given back and asked
// for again come back the same.
TEST_F(SectionsAheadTest, WindowsLoadedAndGivenBackInTurnReadAsOnOneThread) {
  constexpr std::size_t kParts = 96, kWindow = 16;
  const auto bytes = makeFile(int(kParts));
  auto windows = [&](bool again) {
    const auto bs = bodies();
    for (std::size_t from = 0; from < kParts; from += kWindow) {
      for (std::size_t k = from; k < from + kWindow; ++k) EXPECT_EQ(faceCount(bs[k]), 6) << k;
      if (from >= kWindow) {
        for (std::size_t k = from - kWindow; k < from; ++k) ASSERT_EQ(ax_ReleaseBody(bs[k]), 0);
      }
      ASSERT_EQ(ax_ReleaseBody(nullptr), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (again) {
      for (std::size_t k = 0; k < kParts; k += 3) EXPECT_EQ(faceCount(bs[k]), 6) << k;
    }
  };
  struct Case {
    const char* what;
    bool again;
  };
  const Case cases[] = {{"windows given back in turn", false},
                        {"windows given back in turn, then every third body asked for again", true}};
  for (Road road : {Road::kMapped, Road::kMemory})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (road == Road::kMapped ? ", mapped" : ", in memory"));
      auto scenario = [&] { windows(c.again); };
      const std::string one = run(1, road, bytes, scenario);
      EXPECT_EQ(one.find("LOST"), std::string::npos) << one;
      const std::size_t ahead = gux::vzt::sectionsDecodedAhead();
      for (unsigned threads : {2u, 8u}) EXPECT_EQ(run(threads, road, bytes, scenario), one) << threads;
      EXPECT_GT(gux::vzt::sectionsDecodedAhead(), ahead) << "nothing was decoded ahead";
    }
}

// Two objects of one kind under one id in one scope: the body that brings the second is refused
// when it is asked for, with the message and the store of one thread, and leaves no id of its own
// in the index, while the bodies before it keep theirs. Contents decoded ahead are filed in the
// index under hashes their worker worked out: a refusal must still find the clash.
TEST_F(SectionsAheadTest, ABodyThatBringsATakenIdIsRefusedAsOnOneThread) {
  constexpr int kParts = 12;
  struct Case {
    const char* what;
    std::size_t first, second;  // the bodies of the two faces, by place
    bool modelScope;            // both faces given the model's scope
  };
  const Case cases[] = {{"two faces of one body", 5, 5, false},
                        {"faces of two bodies, both under the model's scope", 4, 9, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ax_clrall();
    model_bodies::makeParts(kParts);
    const auto bs = bodies();
    auto facesOf = [](const GxObject* body) {
      std::vector<GxObject*> out;
      for (GxObject* o : gux::allObjects())
        if (o->kind == GxFace::kKind && o->scope == body && !(o->flags & GX_DEAD)) out.push_back(o);
      return out;
    };
    const auto a = facesOf(bs[c.first]), b = facesOf(bs[c.second]);
    ASSERT_GE(a.size(), 2u);
    GxObject* one = a[0];
    GxObject* other = c.first == c.second ? a[1] : b[0];
    // Set as a damaged file would have them: the store's own calls refuse a taken id.
    if (c.modelScope) one->scope = other->scope = gux::model();
    other->id = one->id;
    std::string err;
    ASSERT_EQ(gux::writeModelFile(path_, gux::VztHeader{}, &err), 0) << err;
    const auto bytes = model_bodies::encode();
    ax_clrall();
    auto scenario = [&] {
      for (GxObject* body : bodies()) {
        gux::alive(body);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    for (Road road : {Road::kMapped, Road::kMemory}) {
      SCOPED_TRACE(road == Road::kMapped ? "mapped" : "in memory");
      const std::string single = run(1, road, bytes, scenario);
      EXPECT_EQ(run(8, road, bytes, scenario), single);
      EXPECT_NE(single.find("two objects of one kind share an id"), std::string::npos) << single;
      EXPECT_EQ(single.find("LOST"), std::string::npos) << single;
    }
  }
}

// A file cut short after its sections were decoded ahead: each body still to come is empty and
// reported when asked for, as when it is read then, never made of what was read before the cut.
TEST_F(SectionsAheadTest, AFileCutShortAfterItsSectionsWereDecodedAhead) {
  constexpr std::size_t kParts = 12;
  for (unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    makeFile(int(kParts));
    std::string err;
    ASSERT_EQ(gux::readModelFile(path_, &err), 0) << err;
    gux::setReleaseThreads(threads);
    problems().clear();
    const auto bs = bodies();
    ASSERT_EQ(bs.size(), kParts);
    EXPECT_EQ(faceCount(bs[0]), 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(::truncate(path_.c_str(), 0), 0);
    for (std::size_t k = 1; k < kParts; ++k) {
      const std::size_t said = problems().size();
      EXPECT_EQ(faceCount(bs[k]), 0) << k;
      EXPECT_EQ(problems().size(), said + 1) << k;
    }
    EXPECT_EQ(faceCount(bs[0]), 6) << "a body loaded before the cut keeps its contents";
    ax_clrall();
  }
}

}  // namespace
