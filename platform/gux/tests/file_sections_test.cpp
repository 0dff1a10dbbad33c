// Bodies kept in sections of their own and loaded on first use: what goes into a section,
// that every way of coming back to a body gives the same model, and damaged sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "file/vzt_file.h"
#include "gux.h"
#include "gux_env.h"
#include "gux_image.h"
#include "model_bodies.h"
#include "store/store.h"

namespace {

class SectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ax_clrall(); }
  void TearDown() override { ax_clrall(); }

  std::vector<GxbPart> makeParts(int n) { return model_bodies::makeParts(n); }
  static std::vector<std::uint8_t> encode(std::uint16_t version = gux::kVztVersion) {
    return model_bodies::encode(version);
  }
  static void decode(const std::vector<std::uint8_t>& bytes, bool verify = true) {
    std::string err;
    ASSERT_EQ(gux::decodeModel(bytes.data(), bytes.size(), &err, verify), 0) << err;
  }
  static std::vector<GxObject*> bodies() { return model_bodies::bodies(); }
  static std::vector<bool> lazyFlags() { return model_bodies::lazyFlags(); }
  // Uses the body, which loads it, then counts its faces.
  static int faceCount(GxHandle body) {
    EXPECT_TRUE(gux::alive(body));
    int n = -1;
    EXPECT_EQ(ax_GetBodyFaceNum(body, &n), 0);
    return n;
  }
  // Where each section lies in a file's bytes, and its member count, from the section table.
  struct Span {
    std::size_t at, end;
    std::uint32_t count;
  };
  static std::vector<Span> sectionSpans(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t tableBytes;
    std::memcpy(&tableBytes, bytes.data() + bytes.size() - 4, 4);
    const std::size_t tableAt = bytes.size() - 4 - tableBytes;
    // Table: count, then body index, member count and size of each section.
    std::vector<std::uint64_t> t;
    for (std::size_t p = tableAt; p < bytes.size() - 4;) {
      std::uint64_t v = 0;
      for (int shift = 0;; shift += 7) {
        std::uint8_t b = bytes[p++];
        v |= std::uint64_t(b & 0x7f) << shift;
        if (b < 0x80) break;
      }
      t.push_back(v);
    }
    std::vector<Span> spans;
    std::size_t total = 0;
    for (std::size_t k = 0; k < t[0]; ++k) total += t[3 + 3 * k];
    for (std::size_t k = 0, at = tableAt - total; k < t[0]; ++k) {
      spans.push_back({at, at + t[3 + 3 * k], std::uint32_t(t[2 + 3 * k])});
      at += t[3 + 3 * k];
    }
    return spans;
  }
  // What ax_BodyMayHoldReferenceGeometry tells of the body: its result, and its answer.
  static std::pair<int, int> mayHold(GxHandle body) {
    int may = -1;
    const int rc = ax_BodyMayHoldReferenceGeometry(body, &may);
    return {rc, may};
  }
};

TEST_F(SectionTest, BodiesLoadedInAnyOrderGiveBackTheSameFile) {
  auto parts = makeParts(4);
  GxbAssembly pair;
  ASSERT_EQ(gxbCreateAssemblyOfTwo("Pair", parts[0], nullptr, nullptr, &pair), 0);
  const auto written = encode();
  const std::size_t whole = gux::allObjects().size();

  enum Order { kForward, kBackward, kShuffled, kByWriter };
  for (Order order : {kForward, kBackward, kShuffled, kByWriter}) {
    decode(written);
    auto bs = bodies();
    ASSERT_EQ(bs.size(), 4u);
    EXPECT_EQ(lazyFlags(), std::vector<bool>(4, true)) << order;
    EXPECT_LT(gux::allObjects().size(), whole / 4) << "the read made the bodies' contents";
    if (order == kBackward) std::reverse(bs.begin(), bs.end());
    if (order == kShuffled) std::shuffle(bs.begin(), bs.end(), std::mt19937(5));
    if (order != kByWriter) {
      for (GxObject* b : bs) EXPECT_EQ(faceCount(b), 6) << order;
    }
    const std::size_t read = gux::allObjects().size();
    EXPECT_EQ(encode(), written) << order;
    if (order == kByWriter) {
      EXPECT_EQ(lazyFlags(), std::vector<bool>(4, true)) << "the writer gives each body back";
      EXPECT_EQ(gux::allObjects().size(), read);
    } else {
      EXPECT_EQ(gux::allObjects().size(), whole) << order;
    }
  }
}

TEST_F(SectionTest, IdLookupsLoadTheBodyTheyLookIn) {
  makeParts(2);
  decode(encode());
  GxObject* first = bodies()[0];
  GxObject* second = bodies()[1];
  ASSERT_TRUE((first->flags & GX_LAZY) && (second->flags & GX_LAZY));
  GxObject* face = gux::findById(second, GxFace::kKind, 204);
  ASSERT_NE(face, nullptr);
  EXPECT_FALSE(second->flags & GX_LAZY);
  EXPECT_TRUE(first->flags & GX_LAZY) << "the other body stays in its section";
  EXPECT_EQ(gux::maxId(first, GxFace::kKind), 206);
  GxHandle found = nullptr;
  ASSERT_EQ(ax_SearchElementByIdInBody(second, GX_ET_FACE, 204, &found), 0);
  EXPECT_EQ(found, face);
}

// Contents referred to from outside their body, or referring out of it, stay in the main
// records, and so does the body they would have left.
TEST_F(SectionTest, ContentsReferredAcrossTheirBodyStayWithTheModel) {
  struct Case {
    const char* what;
    void (*link)(std::vector<GxbPart>&);
    std::vector<bool> lazy;
  };
  const Case cases[] = {
      {"nothing crosses", [](std::vector<GxbPart>&) {}, {true, true, true}},
      {"error logged against a face",
       [](std::vector<GxbPart>& p) {
         auto* e = gux::create<GxErrorEntry>(p[1].faces[2]);
         e->element = p[1].faces[2];
         gux::model()->errorLog.push_back(e);
       },
       {true, false, true}},
      {"alias naming a face",
       [](std::vector<GxbPart>& p) {
         auto* a = gux::create<GxAlias>(p[0].brep);
         a->elements = {p[0].faces[0]};
       },
       {false, true, true}},
      {"note on a face naming a face of another body",
       [](std::vector<GxbPart>& p) {
         auto* n = gux::create<GxNote>(p[0].faces[1]);
         n->elements = {p[0].faces[1], p[2].faces[3]};
         gux::cast<GxFace>(p[0].faces[1])->attrs.push_back(n);
       },
       {false, true, false}},
      {"feature group of a body naming its own faces",
       [](std::vector<GxbPart>& p) {
         auto* g = gux::create<GxFeatureGroup>(p[2].body);
         g->children = {p[2].faces[0], p[2].edges[0]};
         gux::cast<GxBody>(p[2].body)->attrs.push_back(g);
       },
       {true, true, true}},
  };
  for (const Case& c : cases) {
    ax_clrall();
    auto parts = makeParts(3);
    c.link(parts);
    const auto written = encode();
    decode(written);
    EXPECT_EQ(lazyFlags(), c.lazy) << c.what;
    EXPECT_EQ(encode(), written) << c.what;
  }
}

TEST_F(SectionTest, OlderVersionsKeepEveryObjectInTheMainRecords) {
  makeParts(2);
  for (std::uint16_t v : {std::uint16_t(11), std::uint16_t(12)}) {
    const auto old = encode(v);
    decode(old);
    EXPECT_EQ(lazyFlags(), std::vector<bool>(2, false)) << v;
    EXPECT_EQ(encode(v), old) << v;
  }
}

// A section whose bytes are wrong under a valid checksum (a forged file): the read has no
// reason to refuse it, so the body comes up empty when used, with the problem reported.
// What the library says through the warning callback: kind and text.
std::vector<std::pair<int, std::string>>& said() {
  static std::vector<std::pair<int, std::string>> lines;
  return lines;
}
int keepWarning(int kind, const char* text) {
  said().emplace_back(kind, text ? text : "");
  return 0;
}

TEST_F(SectionTest, DamagedSectionLeavesItsBodyEmptyAndTheRestWhole) {
  makeParts(2);
  auto bytes = encode();
  const std::vector<Span> spans = sectionSpans(bytes);
  ASSERT_EQ(spans.size(), 2u);
  const std::size_t first = spans[0].at, second = spans[1].at;

  auto damaged = bytes;
  damaged[first] = 0xee;  // the first member's kind
  damaged[first + 1] = 0xee;
  decode(damaged, false);
  auto bs = bodies();
  // The body left empty is content lost (kind 2), said with the part it belongs to: of a
  // thousand parts, which one lacks its body is what the reader of the message must learn.
  said().clear();
  ax_RegisterWarningCallback(nullptr, &keepWarning, nullptr);
  EXPECT_EQ(faceCount(bs[0]), 0);
  EXPECT_EQ(faceCount(bs[1]), 6);
  ax_RegisterWarningCallback(nullptr, nullptr, nullptr);
  ASSERT_EQ(said().size(), 1u);
  EXPECT_EQ(said()[0].first, 2);
  EXPECT_NE(said()[0].second.find("is damaged; the body is left empty"), std::string::npos) << said()[0].second;
  EXPECT_NE(said()[0].second.find("of part \"P0\""), std::string::npos) << said()[0].second;
  GxHandle face = nullptr;
  EXPECT_NE(ax_SearchElementByIdInBody(bs[0], 3, 201, &face), 0);

  // Random damage in a section never crashes, and whatever loads is whole or empty.
  std::mt19937 rng(11);
  for (int round = 0; round < 500; ++round) {
    auto b = bytes;
    const std::size_t at = first + rng() % (second - first);
    b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    std::string err;
    ASSERT_EQ(gux::decodeModel(b.data(), b.size(), &err, false), 0) << err;
    gux::loadAll();
    const int n = faceCount(bodies()[0]);
    EXPECT_TRUE(n >= 0 && n <= 6) << round;
    EXPECT_EQ(faceCount(bodies()[1]), 6) << round;
    ax_clrall();
  }
}

// Whether a body may hold reference geometry is read from its section without loading it, past
// records whose values take any number of bytes (texts of thousands of bytes, integers and
// references of several, lists, colour records in full): the section tells what the body tells
// once loaded, and says it may only for a marked record (the last edge, read after all the rest).
TEST_F(SectionTest, ReferenceGeometryIsReadPastValuesOfEveryLength) {
  struct Case {
    const char* what;
    void (*dress)(GxbPart&);
  };
  const Case cases[] = {
      {"plain box", [](GxbPart&) {}},
      {"long names, the longest just before the mark",
       [](GxbPart& p) {
         for (GxHandle e : p.edges) gux::cast<GxEdge>(e)->name = std::string(200, 'n');
         gux::cast<GxEdge>(p.edges[11])->name = std::string(20000, 'N');
       }},
      {"far layers and large ids",
       [](GxbPart& p) {
         std::int64_t id = 1;
         for (GxHandle e : p.edges) {
           gux::cast<GxEdge>(e)->layer = -1000000;
           gux::cast<GxEdge>(e)->id = (id++) << 40;
         }
       }},
      {"lists and colour records in full",
       [](GxbPart& p) {
         GxColorRecord colour{};
         colour.kind = 1;
         colour.rest[103] = 7;
         for (GxHandle f : p.faces) {
           ASSERT_EQ(ax_AddElementExtraLayer(f, 300000, "far"), 0);
           ASSERT_EQ(ax_SetElementBoundaryColor(f, &colour), 0);
         }
       }},
      {"references far into the body",
       [](GxbPart& p) {
         // Points made after everything else, which the vertices then use.
         std::vector<GxPoint*> far;
         for (int i = 0; i < 20000; ++i) far.push_back(gux::create<GxPoint>(p.body));
         for (int i = 0; i < 8; ++i) gux::cast<GxVertex>(p.vertices[i])->point = far[std::size_t(19990 + i)];
       }},
  };
  for (const Case& c : cases)
    for (const bool marked : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (marked ? ", marked" : ""));
      ax_clrall();
      auto parts = makeParts(2);
      c.dress(parts[0]);
      if (marked) {
        ASSERT_EQ(ax_SetEdgeReferenceStatus(parts[0].edges[11], 1), 0);
      }
      decode(encode());
      EXPECT_EQ(mayHold(bodies()[0]), std::make_pair(0, int(marked)));
      EXPECT_EQ(mayHold(bodies()[1]), std::make_pair(0, 0));
      EXPECT_EQ(lazyFlags(), std::vector<bool>(2, true)) << "told from the sections";
      gux::loadAll();
      EXPECT_EQ(mayHold(bodies()[0]), std::make_pair(0, int(marked))) << "loaded";
    }
}

// Damage in a section under a valid checksum (a forged file) never has the section say a body
// holds none that, loaded, holds some. A section that does not tell is answered by the body's
// load, which a read phase forbids: in one, the answer waits, unloaded, for the phase's end.
TEST_F(SectionTest, ReferenceGeometryOfADamagedSection) {
  auto parts = makeParts(2);
  ASSERT_EQ(ax_SetEdgeReferenceStatus(parts[0].edges[11], 1), 0);
  const auto bytes = encode();
  const Span span = sectionSpans(bytes)[0];
  std::mt19937 rng(5);
  for (int round = 0; round < 500; ++round) {
    auto b = bytes;
    b[span.at + rng() % (span.end - span.at)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    decode(b, false);
    const auto told = mayHold(bodies()[0]);
    ASSERT_EQ(told.first, 0) << round;
    if (bodies()[0]->flags & GX_LAZY) {
      gux::loadAll();
      if (told.second == 0) {
        EXPECT_EQ(mayHold(bodies()[0]), std::make_pair(0, 0)) << round;
      }
    }
  }

  // The body's attributes, right after the table of kinds, as a number longer than any.
  auto b = bytes;
  std::fill_n(b.begin() + std::ptrdiff_t(span.at + 2 * span.count), 11, std::uint8_t(0xff));
  decode(b, false);
  {
    GxModelReadPhase phase;
    ASSERT_TRUE(phase.begun());
    int may = -1;
    EXPECT_EQ(ax_BodyMayHoldReferenceGeometry(bodies()[0], &may), 2);
    EXPECT_EQ(may, -1);
    EXPECT_EQ(mayHold(bodies()[1]), std::make_pair(0, 0)) << "a whole section tells in a phase";
    EXPECT_EQ(lazyFlags(), std::vector<bool>(2, true));
  }
  EXPECT_EQ(mayHold(bodies()[0]), std::make_pair(0, 0)) << "loaded, empty";
  EXPECT_EQ(lazyFlags(), (std::vector<bool>{false, true}));
}

TEST_F(SectionTest, CorruptSectionTablesAreRejected) {
  makeParts(2);
  const auto good = encode();
  const std::size_t end = good.size();
  struct Case { const char* what; std::size_t at; std::vector<std::uint8_t> bytes; };
  std::uint32_t tableBytes;
  std::memcpy(&tableBytes, good.data() + end - 4, 4);
  const std::size_t table = end - 4 - tableBytes;
  const Case cases[] = {
      {"table size beyond the file", end - 4, {0xff, 0xff, 0xff, 0x7f}},
      {"table size zero", end - 4, {0, 0, 0, 0}},
      {"more sections than listed", table, {0x05}},
      {"section of no body", table + 1, {0x02}},
      {"section larger than the file", end - 5, {0xff}},
  };
  for (const Case& c : cases) {
    auto b = good;
    std::memcpy(b.data() + c.at, c.bytes.data(), c.bytes.size());
    std::string err;
    EXPECT_NE(gux::decodeModel(b.data(), b.size(), &err, false), 0) << c.what;
    EXPECT_FALSE(err.empty()) << c.what;
    EXPECT_TRUE(gux::allObjects().empty()) << c.what;
  }
}

// Large enough for the reader to give back the file's pages as bodies come in: loading in a
// scattered order must never lose bytes of a section still to come.
TEST_F(SectionTest, PagesGivenBackNeverHoldASectionStillToCome) {
  makeParts(1600);
  const std::string path = ::testing::TempDir() + "/sections_" + std::to_string(getpid()) + ".vzt";
  std::string err;
  ASSERT_EQ(gux::writeModelFile(path, gux::VztHeader{}, &err), 0) << err;
  const auto written = encode();
  ASSERT_GT(written.size(), std::size_t(6) << 20) << "too small to give pages back";
  ASSERT_EQ(gux::readModelFile(path, &err), 0) << err;
  auto bs = bodies();
  std::shuffle(bs.begin(), bs.end(), std::mt19937(3));
  for (GxObject* b : bs) ASSERT_EQ(faceCount(b), 6);
  EXPECT_EQ(encode(), written);
  std::remove(path.c_str());
}

// A body of a mapped file given back unchanged keeps nothing of its own: the file's bytes serve
// again, for its next load and for the writer. Changed, it keeps what it gave back, and keeps it
// when next given back unchanged.
TEST_F(SectionTest, BodiesGivenBackUnchangedReadFromTheMappedFileAgain) {
  makeParts(3);
  const std::string path = ::testing::TempDir() + "/again_" + std::to_string(getpid()) + ".vzt";
  std::string err;
  ASSERT_EQ(gux::writeModelFile(path, gux::VztHeader{}, &err), 0) << err;
  const auto written = encode();
  ASSERT_EQ(gux::readModelFile(path, &err), 0) << err;
  const auto bs = bodies();
  auto giveBack = [&](GxObject* b, const char* when) {
    EXPECT_EQ(faceCount(b), 6) << when;
    ASSERT_EQ(ax_ReleaseBody(b), 0) << when;
    ASSERT_EQ(ax_ReleaseBody(nullptr), 0) << when;
    EXPECT_TRUE(b->flags & GX_LAZY) << when;
  };
  for (const char* when : {"first load", "loaded from the file again"}) {
    giveBack(bs[0], when);
    giveBack(bs[1], when);
    EXPECT_EQ(encode(), written) << when;
  }
  ASSERT_TRUE(gux::alive(bs[1]));
  gux::cast<GxBody>(bs[1])->faces[2]->name = "renamed";
  const auto changed = encode();
  ASSERT_NE(changed, written);
  for (const char* when : {"changed", "loaded from what it kept"}) {
    giveBack(bs[1], when);
    EXPECT_EQ(encode(), changed) << when;
  }
  // Cut short, the file no longer serves the body it holds; the changed one has its own.
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  EXPECT_EQ(faceCount(bs[0]), 0);
  EXPECT_EQ(faceCount(bs[1]), 6);
  EXPECT_EQ(gux::cast<GxBody>(bs[1])->faces[2]->name, "renamed");
  std::remove(path.c_str());
}

// The file is mapped while its model lives: cut short under the model, the bodies still in it
// come back empty rather than fault, and the model stays usable.
TEST_F(SectionTest, AFileCutShortUnderTheModelLeavesItsBodiesEmpty) {
  makeParts(40);
  const std::string path = ::testing::TempDir() + "/cut_" + std::to_string(getpid()) + ".vzt";
  std::string err;
  ASSERT_EQ(gux::writeModelFile(path, gux::VztHeader{}, &err), 0) << err;
  const auto written = encode();
  ASSERT_EQ(gux::readModelFile(path, &err), 0) << err;
  const auto bs = bodies();
  ASSERT_EQ(bs.size(), 40u);
  EXPECT_EQ(faceCount(bs[0]), 6);
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  for (std::size_t k = 1; k < bs.size(); ++k) EXPECT_EQ(faceCount(bs[k]), 0) << k;
  EXPECT_EQ(faceCount(bs[0]), 6) << "a body loaded before the cut keeps its contents";
  std::remove(path.c_str());
}

}  // namespace
