// Bodies given back after a load: they load again as they were, changes included; handles into
// them go stale safely and their addresses stay unused; bodies something refers into stay.
// Also the whole-model checks that wait for each body's load instead of loading every body.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file/vzt_file.h"
#include "gux.h"
#include "gux_env.h"
#include "gux_image.h"
#include "gux_ops.h"
#include "lumo.h"
#include "model_bodies.h"
#include "store/store.h"

namespace {

class BodyReleaseTest : public model_bodies::EmptyModelTest {
 protected:
  std::vector<GxbPart> makeParts(int n, int from = 0) { return model_bodies::makeParts(n, from); }
  static std::vector<std::uint8_t> encode(std::uint16_t version = gux::kVztVersion) {
    return model_bodies::encode(version);
  }
  static const GxObject* bodyAbove(const GxObject* o) {
    for (o = o->owner; o; o = o->owner)
      if (o->kind == GxBody::kKind) return o;
    return nullptr;
  }
  static void decode(const std::vector<std::uint8_t>& bytes) {
    std::string err;
    ASSERT_EQ(gux::decodeModel(bytes.data(), bytes.size(), &err), 0) << err;
  }
  static std::vector<GxObject*> bodies() { return model_bodies::bodies(); }
  static std::vector<bool> lazyFlags() { return model_bodies::lazyFlags(); }
  static std::vector<GxHandle> faces(GxHandle body) {
    int n = 0;
    GxHandle* f = nullptr;
    EXPECT_EQ(ax_GetAllFaceInBody(body, &n, &f), 0);
    std::vector<GxHandle> out(f, f + n);
    ax_free(&f);
    return out;
  }
  // How a body given back keeps its section: its size as the file has it, and whether it is
  // kept deflated.
  struct Kept {
    std::size_t plain = 0;
    bool deflated = false;
  };
  static Kept keptOf(const GxObject* body) {
    const std::uint8_t* bytes = nullptr;
    std::size_t n = 0, inflated = 0;
    std::uint32_t count = 0;
    EXPECT_TRUE(gux::keptSection(body, &bytes, &n, &count, &inflated));
    return {inflated ? inflated : n, inflated != 0};
  }
  // Every body loaded, then the ones named given back at once.
  static void loadThenRelease(const std::vector<std::size_t>& which) {
    gux::loadAll();
    const auto bs = bodies();
    for (std::size_t i : which) EXPECT_EQ(ax_ReleaseBody(bs[i]), 0) << i;
    EXPECT_EQ(ax_ReleaseBody(nullptr), 0);
  }
};

TEST_F(BodyReleaseTest, ReleasedBodiesLoadAgainAsTheyWere) {
  auto parts = makeParts(4);
  GxbAssembly pair;
  ASSERT_EQ(gxbCreateAssemblyOfTwo("Pair", parts[1], nullptr, nullptr, &pair), 0);
  const auto written = encode();
  struct Case {
    const char* what;
    std::vector<std::size_t> release;
    int rounds;
  };
  const Case cases[] = {
      {"one body", {2}, 1},
      {"every body", {0, 1, 2, 3}, 1},
      {"every other body, twice over", {3, 1}, 2},
      {"named twice in one batch", {0, 0, 2}, 1},
  };
  for (const Case& c : cases) {
    decode(written);
    const std::size_t readObjects = gux::allObjects().size();
    gux::loadAll();
    const std::size_t perBody = (gux::allObjects().size() - readObjects) / 4;
    const std::set<std::size_t> distinct(c.release.begin(), c.release.end());
    for (int round = 0; round < c.rounds; ++round) {
      loadThenRelease(c.release);
      std::vector<bool> lazy(4, false);
      for (std::size_t i : distinct) lazy[i] = true;
      EXPECT_EQ(lazyFlags(), lazy) << c.what;
      EXPECT_EQ(gux::allObjects().size(), readObjects + (4 - distinct.size()) * perBody) << c.what;
      for (std::size_t i = 0; i < gux::allObjects().size(); ++i)
        ASSERT_EQ(gux::allObjects()[i]->serial, i) << c.what << ": serials follow the object list";
    }
    EXPECT_EQ(encode(), written) << c.what;
  }
}

// What a body given back encodes is kept deflated: a released box costs a fraction of its
// section. (One given back as it was read keeps the file's bytes instead.)
TEST_F(BodyReleaseTest, BodiesGivenBackAreKeptDeflated) {
  makeParts(2);
  const auto written = encode();
  EXPECT_EQ(ax_ReleaseBody(bodies()[0]), 0);
  EXPECT_EQ(ax_ReleaseBody(nullptr), 0);
  const std::uint8_t* bytes = nullptr;
  std::size_t n = 0, inflated = 0;
  std::uint32_t count = 0;
  ASSERT_TRUE(gux::keptSection(bodies()[0], &bytes, &n, &count, &inflated));
  EXPECT_GT(count, 0u);
  EXPECT_GT(inflated, 0u);
  EXPECT_LE(n, inflated / 2) << "kept " << n << " bytes of " << inflated;
  EXPECT_EQ(encode(), written) << "the file has the section inflated";
  gux::loadAll();
  EXPECT_EQ(lazyFlags(), std::vector<bool>({false, false}));
  EXPECT_EQ(encode(), written);
}

// Within the allowance, bodies given back stay as they are; one that would pass it is deflated,
// and a smaller one after it may still fit. Either way they load again as they were and the
// file is the same.
TEST_F(BodyReleaseTest, BodiesGivenBackStayPlainWithinTheAllowance) {
  // A long face name makes the first body's section the largest, a shorter one the second's
  // the next.
  const auto build = [] {
    ax_clrall();
    const auto parts = model_bodies::makeParts(3);
    EXPECT_EQ(ax_SetFaceName(faces(parts[0].body)[0], std::string(6000, 'f').c_str()), 0);
    EXPECT_EQ(ax_SetFaceName(faces(parts[1].body)[0], std::string(1000, 'f').c_str()), 0);
    return parts;
  };
  // One at a time, so that the allowance is taken in the bodies' order.
  const auto releaseEach = [](const std::vector<GxbPart>& parts) {
    for (const GxbPart& p : parts) {
      EXPECT_EQ(ax_ReleaseBody(p.body), 0);
      EXPECT_EQ(ax_ReleaseBody(nullptr), 0);
    }
  };
  auto parts = build();
  const auto written = encode();
  std::vector<std::size_t> plain;
  gux::setKeptPlainBytes(SIZE_MAX);
  releaseEach(parts);
  for (const GxbPart& p : parts) {
    const Kept k = keptOf(p.body);
    EXPECT_FALSE(k.deflated);
    plain.push_back(k.plain);
  }
  ASSERT_GT(plain[0], plain[1] + plain[2]);
  ASSERT_GT(plain[1], plain[2]);

  struct Case {
    const char* what;
    std::size_t allowance;
    std::vector<bool> deflated;
  };
  const Case cases[] = {
      {"none allowed", 0, {true, true, true}},
      {"all fit exactly", plain[0] + plain[1] + plain[2], {false, false, false}},
      {"the last would pass by a byte", plain[0] + plain[1] + plain[2] - 1, {false, false, true}},
      {"the second would pass, the smaller third fits", plain[0] + plain[2], {false, true, false}},
      {"the largest would pass, the smaller ones after it fit", plain[1] + plain[2], {true, false, false}},
      {"only the smallest fits", plain[2], {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    parts = build();
    ASSERT_EQ(ax_SetModelKeptPlainBytes(c.allowance), 0);
    releaseEach(parts);
    std::vector<bool> deflated;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const Kept k = keptOf(parts[i].body);
      EXPECT_EQ(k.plain, plain[i]);
      deflated.push_back(k.deflated);
    }
    EXPECT_EQ(deflated, c.deflated);
    EXPECT_EQ(encode(), written);
    gux::loadAll();
    EXPECT_EQ(lazyFlags(), std::vector<bool>({false, false, false}));
    EXPECT_EQ(encode(), written) << "read back after being given back";
  }
}

// Bodies encoded side by side share the allowance: together they never keep more than it.
TEST_F(BodyReleaseTest, ALargeBatchKeepsPlainNoMoreThanTheAllowance) {
  const auto parts = makeParts(64);
  const auto written = encode();
  const std::size_t one = [&] {
    gux::setKeptPlainBytes(SIZE_MAX);
    EXPECT_EQ(ax_ReleaseBody(parts[0].body), 0);
    EXPECT_EQ(ax_ReleaseBody(nullptr), 0);
    return keptOf(parts[0].body).plain;
  }();
  ax_clrall();
  makeParts(64);
  const std::size_t allowance = one * 10;
  gux::setKeptPlainBytes(allowance);
  for (GxObject* b : bodies()) EXPECT_EQ(ax_ReleaseBody(b), 0);
  EXPECT_EQ(ax_ReleaseBody(nullptr), 0);
  std::size_t keptPlain = 0, deflated = 0;
  for (GxObject* b : bodies()) {
    const Kept k = keptOf(b);
    if (k.deflated) ++deflated;
    else keptPlain += k.plain;
  }
  EXPECT_LE(keptPlain, allowance);
  EXPECT_GT(keptPlain, 0u);
  EXPECT_GT(deflated, 0u);
  EXPECT_EQ(encode(), written);
  gux::loadAll();
  EXPECT_EQ(encode(), written);
}

// What bodies kept deflated is inflated for the file on several threads, a few megabytes of
// sections at a time: the same file on one thread and on eight, and a section that does not
// inflate, late in the file, fails the write on either.
TEST_F(BodyReleaseTest, SectionsKeptDeflatedAreWrittenAlikeOnAnyNumberOfThreads) {
  makeParts(1400);
  const auto written = encode();
  for (GxObject* b : bodies()) ASSERT_EQ(ax_ReleaseBody(b), 0);
  ASSERT_EQ(ax_ReleaseBody(nullptr), 0);
  std::size_t plain = 0;
  const std::uint8_t* last = nullptr;
  std::size_t lastBytes = 0;
  for (GxObject* b : bodies()) {
    std::uint32_t count = 0;
    std::size_t inflated = 0;
    ASSERT_TRUE(gux::keptSection(b, &last, &lastBytes, &count, &inflated));
    ASSERT_GT(inflated, 0u);
    plain += inflated;
  }
  EXPECT_GT(plain, std::size_t(5) << 20) << "sections enough for more than one window of 4 MB";
  for (const unsigned threads : {1u, 8u}) {
    gux::setReleaseThreads(threads);
    EXPECT_EQ(encode(), written) << threads;
  }
  // The stored stream's checksum, last, no longer matches.
  const_cast<std::uint8_t*>(last)[lastBytes - 1] ^= 0xff;
  for (const unsigned threads : {1u, 8u}) {
    gux::setReleaseThreads(threads);
    std::vector<std::uint8_t> out;
    std::string err;
    gux::VztHeader h;
    EXPECT_NE(gux::encodeModel(h, out, &err), 0) << threads;
    EXPECT_EQ(err, "a body given back does not inflate") << threads;
  }
  gux::setReleaseThreads(0);
}

// Enough bodies in one batch for them to be encoded side by side.
TEST_F(BodyReleaseTest, ALargeBatchLoadsAgainAsItWas) {
  makeParts(64);
  const auto written = encode();
  decode(written);
  std::vector<std::size_t> all(64);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  loadThenRelease(all);
  EXPECT_EQ(lazyFlags(), std::vector<bool>(64, true));
  EXPECT_EQ(encode(), written);
}

TEST_F(BodyReleaseTest, ObjectListAndIdsLeaveWithTheContents) {
  makeParts(3);
  decode(encode());
  const std::size_t readObjects = gux::allObjects().size();
  gux::loadAll();
  const std::size_t perBody = (gux::allObjects().size() - readObjects) / 3;
  GxObject* middle = bodies()[1];
  const std::int64_t maxFace = gux::maxId(middle, GxFace::kKind);
  ASSERT_EQ(ax_ReleaseBody(middle), 0);
  ASSERT_EQ(ax_ReleaseBody(nullptr), 0);
  EXPECT_EQ(gux::allObjects().size(), readObjects + 2 * perBody);
  for (GxObject* o : gux::allObjects()) EXPECT_NE(bodyAbove(o), middle);
  // Found again by id: the lookup loads the body, with the same ids.
  EXPECT_TRUE(middle->flags & GX_LAZY);
  GxObject* face = gux::findById(middle, GxFace::kKind, maxFace);
  ASSERT_NE(face, nullptr);
  EXPECT_FALSE(middle->flags & GX_LAZY);
  EXPECT_EQ(gux::maxId(middle, GxFace::kKind), maxFace);
  EXPECT_EQ(gux::allObjects().size(), readObjects + 3 * perBody);
}

// Whatever was changed after the load is what loads again.
TEST_F(BodyReleaseTest, ChangesSurviveRelease) {
  struct Case {
    const char* what;
    void (*change)(GxHandle body);
  };
  const Case cases[] = {
      {"face renamed", [](GxHandle body) { ASSERT_EQ(ax_SetFaceName(faces(body)[2], "renamed"), 0); }},
      {"volume density set", [](GxHandle body) {
         auto* b = gux::cast<GxBody>(body);
         b->volumes[0]->density = 7.85;
       }},
      {"face deleted", [](GxHandle body) {
         auto* b = gux::cast<GxBody>(body);
         GxFace* f = b->faces[4];
         gux::unlink(b->faces, f);
         gux::destroy(f);
       }},
      {"body renamed", [](GxHandle body) { gux::cast<GxBody>(body)->name = "changed"; }},
  };
  for (const Case& c : cases) {
    ax_clrall();
    makeParts(2);
    decode(encode());
    GxObject* b = bodies()[0];
    c.change(b);
    const auto changed = encode();
    ASSERT_EQ(ax_ReleaseBody(b), 0) << c.what;
    ASSERT_EQ(ax_ReleaseBody(nullptr), 0) << c.what;
    ASSERT_TRUE(b->flags & GX_LAZY) << c.what;
    const auto once = encode();
    // And once more: what was loaded from the kept contents is given back and loads again.
    ASSERT_TRUE(gux::alive(b)) << c.what;
    ASSERT_EQ(ax_ReleaseBody(b), 0) << c.what;
    ASSERT_EQ(ax_ReleaseBody(nullptr), 0) << c.what;
    const auto twice = encode();
    // As the file written just before gives it: what a deleted face owned has no owner there.
    decode(changed);
    const auto reread = encode();
    EXPECT_EQ(once, reread) << c.what;
    EXPECT_EQ(twice, reread) << c.what;
    if (std::string(c.what) != "face deleted") {
      EXPECT_EQ(once, changed) << c.what;
    }
  }
}

// A body given back as it was loaded keeps the bytes it was loaded from, neither encoded into
// a new section nor deflated; any change, however made, is encoded and loads again.
LmSurface* tabCyl(bool degenerate);
std::size_t deferredRenamed = 0;
void renameFirstFace(GxObject* body) {
  static_cast<GxBody*>(body)->faces[0]->name = "deferred";
  ++deferredRenamed;
}

// The one edge curve of the body's first edge that has one.
LmCurve* firstEdgeCurve(GxHandle body) {
  for (GxEdge* e : gux::cast<GxBody>(body)->edges) {
    LmCurve* c = nullptr;
    if (ax_GetEdgeGeometryPtr(e, &c) == 0 && c) return c;
  }
  return nullptr;
}
// A note on the body's second face, and that note.
void noteOnAFace(GxHandle body) {
  GxFace* f = gux::cast<GxBody>(body)->faces[1];
  auto* n = gux::create<GxNote>(f);
  n->elements = {f};
  n->keys = {"material"};
  n->values = {"steel"};
  f->attrs.push_back(n);
}
GxNote* noteOf(GxHandle body) { return static_cast<GxNote*>(gux::cast<GxBody>(body)->faces[1]->attrs[0]); }
constexpr const char* kLongName = "a face name too long to be kept inside the string itself";

TEST_F(BodyReleaseTest, OnlyBodiesChangedSinceTheirLoadAreEncodedAgain) {
  struct Case {
    const char* what;
    void (*change)(GxHandle body);  // null: looked at only
    bool changed;
    void (*before)(GxHandle body) = nullptr;  // on the first body, before the file is written
    // Unchanged also in memory, so told without encoding; an equal copy in place of a curve
    // is told only by encoding.
    bool sameState = true;
  };
  const Case cases[] = {
      {"looked at only", nullptr, false},
      {"read through accessors", [](GxHandle body) { EXPECT_EQ(faces(body).size(), 6u); }, false},
      {"face renamed", [](GxHandle body) { ASSERT_EQ(ax_SetFaceName(faces(body)[2], "renamed"), 0); }, true},
      {"renamed and named back", [](GxHandle body) {
         char name[64];
         int length = 0, set = 0;
         GxHandle f = faces(body)[2];
         ASSERT_EQ(ax_GetFaceName(f, sizeof name, &length, name, &set), 0);
         ASSERT_EQ(ax_SetFaceName(f, "renamed"), 0);
         ASSERT_EQ(ax_SetFaceName(f, name), 0);
       }, false},
      {"volume density set", [](GxHandle body) { gux::cast<GxBody>(body)->volumes[0]->density = 7.85; }, true},
      {"edge made reference geometry", [](GxHandle body) { gux::cast<GxBody>(body)->edges[3]->refStatus = 1; }, true},
      {"surface replaced", [](GxHandle body) {
         gux::cast<GxBody>(body)->tsurs[1]->surface->nurbs.reset(tabCyl(false));
       }, true},
      {"face given another id", [](GxHandle body) {
         ASSERT_EQ(gux::registerId(body, faces(body)[1], gux::maxId(body) + 5), 0);
       }, true},
      {"face deleted", [](GxHandle body) {
         auto* b = gux::cast<GxBody>(body);
         GxFace* f = b->faces[4];
         gux::unlink(b->faces, f);
         gux::destroy(f);
       }, true},
      {"body renamed", [](GxHandle body) { gux::cast<GxBody>(body)->name = "changed"; }, true},
      {"long name rewritten in place, same length", [](GxHandle body) {
         std::string other = kLongName;
         other.back() = '!';
         ASSERT_EQ(ax_SetFaceName(faces(body)[0], other.c_str()), 0);
       }, true, [](GxHandle body) { ASSERT_EQ(ax_SetFaceName(faces(body)[0], kLongName), 0); }},
      {"two faces swapped in the body's list", [](GxHandle body) {
         auto& list = gux::cast<GxBody>(body)->faces;
         std::swap(list[0], list[1]);
       }, true},
      {"note value changed", [](GxHandle body) { noteOf(body)->values[0] = "brass"; }, true, noteOnAFace},
      {"note deleted", [](GxHandle body) {
         GxNote* n = noteOf(body);
         gux::destroy(n);
       }, true, noteOnAFace},
      {"note looked at only", [](GxHandle body) { EXPECT_EQ(noteOf(body)->values[0], "steel"); }, false, noteOnAFace},
      {"edge curve moved in place by the geometry library", [](GxHandle body) {
         const double shift[16] = {1, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
         ASSERT_EQ(nwMtxNbs(nullptr, firstEdgeCurve(body), shift), 0);
       }, true},
      {"edge curve typed anew in place", [](GxHandle body) {
         ASSERT_EQ(ac_SetNbcType(firstEdgeCurve(body), 0), 0);
       }, true},
      {"surface moved in place by the geometry library", [](GxHandle body) {
         const double shift[16] = {1, 0, 0, 0, 0, 1, 0, 0.25, 0, 0, 1, 0, 0, 0, 0, 1};
         LmSurface* s = nullptr;
         ASSERT_EQ(ax_GetSurfGeometryPtr(gux::cast<GxBody>(body)->tsurs[0]->surface, &s), 0);
         ASSERT_EQ(nfMtxNbf(nullptr, s, shift), 0);
       }, true},
      {"surface replaced by an equal copy", [](GxHandle body) {
         GxSurfaceBox& box = gux::cast<GxBody>(body)->tsurs[1]->surface->nurbs;
         LmSurface* copy = nullptr;
         ASSERT_EQ(nfCpyNbf(box.get(), &copy), 0);
         box.reset(copy);
       }, false, nullptr, false},
      {"edge curve freed, a moved copy made in its place", [](GxHandle body) {
         // The copy is likely to take the freed curve's address.
         GxCurve* curve = gux::cast<GxBody>(body)->edges[0]->curve;
         LmCurve* moved = nullptr;
         ASSERT_EQ(nwCpyNbs(curve->nurbs.get(), &moved), 0);
         const double shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5, 0, 0, 0, 1};
         ASSERT_EQ(nwMtxNbs(nullptr, moved, shift), 0);
         curve->nurbs.reset();
         LmCurve* again = nullptr;
         ASSERT_EQ(nwCpyNbs(moved, &again), 0);
         nwFreNbs(moved);
         curve->nurbs.reset(again);
       }, true},
  };
  for (const Case& c : cases) {
    ax_clrall();
    makeParts(2);
    if (c.before) c.before(bodies()[0]);
    const auto written = encode();
    decode(written);
    GxObject* b = bodies()[0];
    ASSERT_TRUE(gux::alive(b)) << c.what;
    if (c.change) c.change(b);
    const auto expected = encode();
    EXPECT_EQ(expected == written, !c.changed) << c.what;
    const gux::ReleaseCounts before = gux::releaseCounts();
    ASSERT_EQ(ax_ReleaseBody(b), 0) << c.what;
    ASSERT_EQ(ax_ReleaseBody(nullptr), 0) << c.what;
    ASSERT_TRUE(b->flags & GX_LAZY) << c.what;
    EXPECT_EQ(gux::releaseCounts().asLoaded - before.asLoaded, c.changed ? 0u : 1u) << c.what;
    EXPECT_EQ(gux::releaseCounts().unchanged - before.unchanged, !c.changed && c.sameState ? 1u : 0u)
        << c.what << ": told unchanged without encoding";
    const std::uint8_t* bytes = nullptr;
    std::size_t n = 0, inflated = 0;
    std::uint32_t count = 0;
    ASSERT_TRUE(gux::keptSection(b, &bytes, &n, &count, &inflated)) << c.what;
    EXPECT_EQ(inflated != 0, c.changed) << c.what << ": kept as the file has it, or encoded and deflated";
    EXPECT_EQ(encode(), expected) << c.what;
    // Loaded again and given back unchanged: as the file written before the release reads
    // (what a deleted face owned has no owner there).
    ASSERT_TRUE(gux::alive(b)) << c.what;
    ASSERT_EQ(ax_ReleaseBody(b), 0) << c.what;
    ASSERT_EQ(ax_ReleaseBody(nullptr), 0) << c.what;
    const auto loadedAgain = encode();
    decode(expected);
    EXPECT_EQ(loadedAgain, encode()) << c.what << ": loaded again";
  }
}

// What a body was loaded from the last time is what it keeps: the file's section, or the
// contents it gave back, deflated or not; an operation run on its load is a change.
TEST_F(BodyReleaseTest, BodiesLoadedAgainUnchangedKeepWhatTheyGaveBack) {
  makeParts(2);
  const auto written = encode();
  decode(written);
  GxObject* b = bodies()[0];
  auto release = [&] {
    const std::size_t before = gux::releaseCounts().asLoaded;
    EXPECT_TRUE(gux::alive(b));
    EXPECT_EQ(ax_ReleaseBody(b), 0);
    EXPECT_EQ(ax_ReleaseBody(nullptr), 0);
    EXPECT_TRUE(b->flags & GX_LAZY);
    return gux::releaseCounts().asLoaded - before;
  };
  auto kept = [&] {
    const std::uint8_t* bytes = nullptr;
    std::size_t n = 0, inflated = 0;
    std::uint32_t count = 0;
    EXPECT_TRUE(gux::keptSection(b, &bytes, &n, &count, &inflated));
    return std::make_pair(std::vector<std::uint8_t>(bytes, bytes + n), inflated);
  };
  EXPECT_EQ(release(), 1u) << "as the file has it";
  const auto fromFile = kept();
  EXPECT_EQ(fromFile.second, 0u);
  EXPECT_EQ(release(), 1u) << "loaded from what it kept";
  EXPECT_EQ(kept(), fromFile);

  gux::deferUntilLoaded(renameFirstFace, {b}, true);
  deferredRenamed = 0;
  EXPECT_EQ(release(), 0u) << "renamed on its load";
  EXPECT_EQ(deferredRenamed, 1u);
  const auto encoded = kept();
  EXPECT_GT(encoded.second, 0u) << "encoded and deflated";
  const auto renamed = encode();
  EXPECT_NE(renamed, written);
  EXPECT_EQ(release(), 1u) << "loaded from its deflated contents";
  EXPECT_EQ(kept(), encoded);
  EXPECT_EQ(encode(), renamed);
  gux::loadAll();
  EXPECT_EQ(faces(b).size(), 6u);
  EXPECT_EQ(gux::cast<GxBody>(b)->faces[0]->name, "deferred");
}

TEST_F(BodyReleaseTest, StaleHandlesReadDeadAndTheirAddressesStayUnused) {
  makeParts(2);
  decode(encode());
  GxObject* b = bodies()[0];
  const auto old = faces(b);
  ASSERT_EQ(old.size(), 6u);
  std::vector<GxHandle> oldEdges;
  {
    int n = 0;
    GxHandle* e = nullptr;
    ASSERT_EQ(ax_GetAllEdgeInBody(b, &n, &e), 0);
    oldEdges.assign(e, e + n);
    ax_free(&e);
  }
  ASSERT_EQ(ax_ReleaseBody(b), 0);
  ASSERT_EQ(ax_ReleaseBody(nullptr), 0);
  for (GxHandle f : old) {
    EXPECT_FALSE(gux::alive(f));
    EXPECT_EQ(gux::cast<GxFace>(f), nullptr);
    char name[64];
    int length = 0, set = 0;
    EXPECT_NE(ax_GetFaceName(f, sizeof name, &length, name, &set), 0);
    GxHandle body = nullptr;
    EXPECT_NE(ax_GetElementBody(f, &body), 0);
  }
  EXPECT_TRUE(b->flags & GX_LAZY) << "looking at stale handles loads nothing";
  const auto lo = *std::min_element(old.begin(), old.end()), hi = *std::max_element(old.begin(), old.end());
  auto reused = [&](GxHandle h) { return h >= lo && h <= hi; };
  // Loaded again, and more made: none of it where the given-back contents were.
  for (GxHandle f : faces(b)) EXPECT_FALSE(reused(f));
  for (int round = 0; round < 3; ++round) {
    for (const GxbPart& p : makeParts(2, 10 + 2 * round))
      for (GxHandle f : p.faces) EXPECT_FALSE(reused(f));
    ASSERT_EQ(ax_ReleaseBody(b), 0);
    ASSERT_EQ(ax_ReleaseBody(nullptr), 0);
    for (GxHandle f : faces(b)) EXPECT_FALSE(reused(f));
  }
  for (GxHandle e : oldEdges) EXPECT_FALSE(gux::alive(e));
}

// Bodies given back one by one go in batches that other threads encode while the model goes on.
// Whatever looks at a batch still being encoded, through its body or a stale handle of a member,
// finds it as given back, and on one thread as on eight.
TEST_F(BodyReleaseTest, ABatchStillBeingEncodedReadsAsGivenBack) {
  struct Look {
    const char* what;
    std::string (*look)(GxObject* body, GxHandle face);  // what it finds, as text
    const char* expected;
  };
  const Look looks[] = {
      {"a member, alive", [](GxObject*, GxHandle f) { return std::to_string(gux::alive(f)); }, "0"},
      {"a member, there", [](GxObject*, GxHandle f) { return std::to_string(gux::exists(f)); }, "0"},
      {"a member's name",
       [](GxObject*, GxHandle f) {
         char name[64];
         int length = 0, set = 0;
         return std::to_string(ax_GetFaceName(f, sizeof name, &length, name, &set) != 0);
       },
       "1"},
      {"the body's faces, loaded again",
       [](GxObject* b, GxHandle) {
         return std::to_string(faces(b).size()) + " " + std::to_string((b->flags & GX_LAZY) != 0);
       },
       "6 0"},
      {"what the body kept",
       [](GxObject* b, GxHandle) {
         const std::uint8_t* bytes = nullptr;
         std::size_t n = 0, inflated = 0;
         std::uint32_t count = 0;
         return std::to_string(gux::keptSection(b, &bytes, &n, &count, &inflated) && count > 0);
       },
       "1"},
      {"the body, given back again",
       [](GxObject* b, GxHandle) {
         const int rc = ax_ReleaseBody(b);
         return std::to_string(rc) + " " + std::to_string((b->flags & GX_LAZY) != 0);
       },
       "1 1"},
  };
  for (const Look& l : looks) {
    SCOPED_TRACE(l.what);
    std::vector<std::uint8_t> written[2];
    std::vector<bool> lazy[2];
    for (int t = 0; t < 2; ++t) {
      ax_clrall();
      gux::setReleaseThreads(t ? 8 : 1);
      const auto parts = makeParts(60);
      const auto before = encode();
      const gux::ReleaseCounts counts = gux::releaseCounts();
      // Up to the first batch: the rest wait.
      std::size_t given = 0;
      while (given < parts.size() && !(parts[0].body->flags & GX_PENDING))
        ASSERT_EQ(ax_ReleaseBody(parts[given++].body), 0);
      ASSERT_TRUE(parts[0].body->flags & GX_PENDING) << "no batch is being encoded";
      ASSERT_LT(given, parts.size());
      EXPECT_EQ(l.look(parts[0].body, parts[0].faces[0]), l.expected) << t;
      EXPECT_EQ(gux::releaseCounts().released - counts.released, given) << t;
      for (std::size_t i = given; i < parts.size(); ++i) ASSERT_EQ(ax_ReleaseBody(parts[i].body), 0);
      EXPECT_EQ(ax_ReleaseBody(nullptr), 0);
      written[t] = encode();
      lazy[t] = lazyFlags();
      EXPECT_EQ(written[t], before) << t;
    }
    EXPECT_EQ(lazy[0], lazy[1]);
  }
  gux::setReleaseThreads(0);
}

// What bodies given back leave behind is freed on a thread of its own. While it waits there,
// the model reads as if it were gone: the bodies load again with their ids, stale handles read
// dead, and a read phase's readers read on whether the freeing goes on meanwhile or not.
TEST_F(BodyReleaseTest, BodiesGivenBackWhileTheirFreeingWaitsReadAsGone) {
  struct Look {
    const char* what;
    bool freeDuringLook;  // the freeing goes on while the look is taken
    std::string (*look)(const std::vector<GxbPart>& parts);
    const char* expected;
  };
  const Look looks[] = {
      {"stale handles", false,
       [](const std::vector<GxbPart>& parts) {
         std::string seen;
         for (const GxbPart& p : parts) seen += std::to_string(gux::alive(p.faces[0]) || gux::exists(p.edges[3]));
         return seen.substr(0, 4);
       },
       "0000"},
      {"bodies loaded again, found by id", false,
       [](const std::vector<GxbPart>& parts) {
         std::string seen;
         for (const GxbPart& p : parts) {
           const std::vector<GxHandle> f = faces(p.body);
           std::int64_t id = 0;
           GxObject* byId = f.empty() ? nullptr : gux::findById(p.body, GxFace::kKind, (id = f[0]->id));
           seen += std::to_string(f.size()) + (byId == f[0] && id > 0 ? "i " : "- ");
         }
         return seen.substr(0, 12);
       },
       "6i 6i 6i 6i "},
      {"a read phase on four threads, the freeing going on under it", true,
       [](const std::vector<GxbPart>& parts) {
         std::vector<GxObject*> loaded;
         for (std::size_t i = 0; i < parts.size(); i += 7)
           if (gux::alive(parts[i].body)) loaded.push_back(parts[i].body);
         GxModelReadPhase phase;
         if (!phase.begun()) return std::string("no phase");
         gux::holdFreeing(false);
         std::vector<std::string> seen(4);
         std::vector<std::thread> readers;
         for (std::size_t t = 0; t < seen.size(); ++t)
           readers.emplace_back([&, t] {
             GxModelReader reader;
             for (int round = 0; round < 50; ++round)
               for (GxObject* b : loaded) {
                 int n = 0;
                 ax_GetBodyFaceNum(b, &n);
                 if (round == 0) seen[t] += std::to_string(n);
               }
             for (const GxbPart& p : parts) seen[t] += std::to_string(gux::exists(p.faces[1]));
           });
         for (std::thread& r : readers) r.join();
         for (const std::string& s : seen)
           if (s != seen[0]) return std::string("readers differ");
         return seen[0].substr(0, 12);
       },
       "666666666000"},
  };
  for (const Look& l : looks) {
    SCOPED_TRACE(l.what);
    ax_clrall();
    gux::setReleaseThreads(8);
    makeParts(60);
    const auto written = encode();
    decode(written);
    gux::loadAll();
    std::vector<GxbPart> parts;
    for (GxObject* b : bodies()) {
      GxbPart p{};
      p.body = b;
      const std::vector<GxHandle> f = faces(b);
      ASSERT_EQ(f.size(), 6u);
      std::copy(f.begin(), f.end(), p.faces);
      int n = 0;
      GxHandle* e = nullptr;
      ASSERT_EQ(ax_GetAllEdgeInBody(b, &n, &e), 0);
      ASSERT_EQ(n, 12);
      std::copy(e, e + n, p.edges);
      ax_free(&e);
      parts.push_back(p);
    }
    gux::holdFreeing(true);
    for (const GxbPart& p : parts) ASSERT_EQ(ax_ReleaseBody(p.body), 0);
    ASSERT_EQ(ax_ReleaseBody(nullptr), 0);
    EXPECT_GT(gux::bytesAwaitingFreeing(), 0u) << "nothing waits to be freed";
    EXPECT_EQ(lazyFlags(), std::vector<bool>(60, true));
    EXPECT_EQ(l.look(parts), l.expected);
    if (!l.freeDuringLook) {
      EXPECT_GT(gux::bytesAwaitingFreeing(), 0u) << "freed while held";
    }
    gux::holdFreeing(false);
    gux::awaitFreeing();
    EXPECT_EQ(gux::bytesAwaitingFreeing(), 0u);
    // Freed: what the stale handles pointed at reads as zeros.
    for (const GxbPart& p : parts)
      EXPECT_TRUE(!(p.body->flags & GX_LAZY) || p.faces[0]->kind == 0) << "a stale face of a body not loaded";
    EXPECT_EQ(encode(), written);
  }
  gux::setReleaseThreads(0);
}

// What only needs destroying (what decoding jobs leave) is destroyed on the freeing thread, never
// on the one that hands it over: at the latest when everything is awaited, or when the regions of
// bodies given back, handed over after it, are freed; none of it is left behind.
TEST_F(BodyReleaseTest, WhatIsHandedOverToBeDestroyedIsDestroyedElsewhere) {
  struct Kept final : gux::Disposable {
    std::atomic<int>& count;
    std::atomic<bool>& here;  // destroyed on the thread that handed it over
    std::thread::id owner = std::this_thread::get_id();
    Kept(std::atomic<int>& c, std::atomic<bool>& h) : count(c), here(h) {}
    ~Kept() override {
      if (std::this_thread::get_id() == owner) here = true;
      ++count;
    }
  };
  struct Case {
    const char* what;
    int handed;
    bool bodiesAfter;  // bodies given back after them, whose regions are waited for
    int unasked;       // destroyed before anything is awaited: a few wake the freeing thread
  };
  const Case cases[] = {{"one, everything awaited", 1, false, 0},
                        {"a few, everything awaited", 3, false, 0},
                        {"many, everything awaited", 40, false, 37},
                        {"a few, then the regions of bodies given back", 2, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ax_clrall();
    gux::setReleaseThreads(8);
    makeParts(20);
    const auto written = encode();
    decode(written);
    gux::loadAll();
    std::atomic<int> count{0};
    std::atomic<bool> here{false};
    for (int i = 0; i < c.handed; ++i) gux::disposeElsewhere(std::make_unique<Kept>(count, here));
    if (c.bodiesAfter) {
      for (GxObject* b : bodies()) ASSERT_EQ(ax_ReleaseBody(b), 0);
      ASSERT_EQ(ax_ReleaseBody(nullptr), 0);
      // Freed in the order handed over: once the regions are, so is what came before them.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (gux::bytesAwaitingFreeing() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_EQ(gux::bytesAwaitingFreeing(), 0u) << "the regions were never freed";
      const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (count < c.handed && std::chrono::steady_clock::now() < later)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_EQ(count, c.handed) << "left waiting behind regions freed after them";
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count < c.unasked && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(count, c.unasked) << "the freeing thread was never woken for them";
    gux::awaitFreeing();
    EXPECT_EQ(count, c.handed);
    EXPECT_FALSE(here) << "destroyed on the thread that handed it over";
  }
  gux::setReleaseThreads(0);
}

// Bodies go on being given back while what earlier ones left waits to be freed, until more than
// the bound waits: then the model's thread waits for the freeing.
TEST_F(BodyReleaseTest, WhatWaitsToBeFreedIsBounded) {
  gux::setReleaseThreads(8);
  makeParts(120);
  const auto written = encode();
  decode(written);
  gux::loadAll();
  const auto bs = bodies();
  gux::holdFreeing(true);
  for (std::size_t i = 0; i < 60; ++i) ASSERT_EQ(ax_ReleaseBody(bs[i]), 0);
  ASSERT_EQ(ax_ReleaseBody(nullptr), 0);
  ASSERT_GT(gux::bytesAwaitingFreeing(), 0u);
  gux::setFreeingBound(1);
  std::atomic<bool> done{false};
  std::thread more([&] {
    for (std::size_t i = 60; i < bs.size(); ++i) ax_ReleaseBody(bs[i]);
    ax_ReleaseBody(nullptr);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done) << "a second batch was let wait past the bound";
  gux::holdFreeing(false);
  more.join();
  EXPECT_TRUE(done);
  gux::awaitFreeing();
  gux::setFreeingBound(0);
  EXPECT_EQ(lazyFlags(), std::vector<bool>(120, true));
  EXPECT_EQ(encode(), written);
  gux::setReleaseThreads(0);
}

// The room of bodies given back goes back to the system, once what lay there is freed (on the
// freeing thread when there is one, never before it has freed it), and the bodies loaded again
// after it keep what they hold, on one thread as on many.
TEST_F(BodyReleaseTest, RoomGivenBackReturnsToTheSystemOnceFreed) {
  constexpr int kParts = 600;
  const long page = sysconf(_SC_PAGESIZE);
  for (const unsigned threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(threads);
    ax_clrall();
    gux::setReleaseThreads(threads);
    makeParts(kParts);
    const auto written = encode();
    decode(written);
    gux::loadAll();
    std::vector<GxHandle> stale;
    for (GxObject* b : bodies()) stale.push_back(faces(b)[0]);
    auto resident = [&] {
      std::size_t n = 0;
      for (GxHandle f : stale) {
        unsigned char in = 0;
        void* at = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(f) & ~std::uintptr_t(page - 1));
        EXPECT_EQ(mincore(at, std::size_t(page), &in), 0);
        n += in & 1;
      }
      return n;
    };
    ASSERT_EQ(resident(), stale.size());
    gux::holdFreeing(true);
    for (GxObject* b : bodies()) ASSERT_EQ(ax_ReleaseBody(b), 0);
    ASSERT_EQ(ax_ReleaseBody(nullptr), 0);
    if (threads > 1) {
      EXPECT_GT(gux::bytesAwaitingFreeing(), 0u);
      EXPECT_EQ(resident(), stale.size()) << "returned before what lay there was freed";
    }
    gux::holdFreeing(false);
    gux::awaitFreeing();
    EXPECT_LT(resident(), stale.size() / 2) << "the room was never returned";
    for (GxHandle f : stale) EXPECT_FALSE(gux::alive(f));
    EXPECT_EQ(lazyFlags(), std::vector<bool>(kParts, true));
    gux::loadAll();
    EXPECT_EQ(encode(), written);
  }
  gux::setReleaseThreads(0);
}

// Bodies that something outside refers into, or that refer out, or got new contents outside
// their region, stay loaded; the rest go.
TEST_F(BodyReleaseTest, BodiesReferredAcrossTheirBoundStay) {
  struct Case {
    const char* what;
    void (*link)(const std::vector<GxObject*>& b);
    std::vector<bool> lazy;
  };
  const Case cases[] = {
      {"nothing crosses", [](const std::vector<GxObject*>&) {}, {true, true, true}},
      {"error logged against a face",
       [](const std::vector<GxObject*>& b) {
         auto* e = gux::create<GxErrorEntry>(gux::model());
         e->element = faces(b[1])[2];
         gux::model()->errorLog.push_back(e);
       },
       {true, false, true}},
      {"note on a face naming a face of another body",
       [](const std::vector<GxObject*>& b) {
         GxHandle f = faces(b[0])[1];
         auto* n = gux::create<GxNote>(f);
         n->elements = {f, faces(b[2])[3]};
         f->attrs.push_back(n);
       },
       {false, true, false}},
      {"face of one body owned by another",
       [](const std::vector<GxObject*>& b) { faces(b[2])[0]->owner = b[0]; }, {false, true, false}},
      {"note made in a body after its load",
       [](const std::vector<GxObject*>& b) {
         GxHandle f = faces(b[1])[0];
         auto* n = gux::create<GxNote>(f);
         f->attrs.push_back(n);
       },
       {true, false, true}},
  };
  // Alone, and behind many bodies kept loaded, whose contents the walk over the model then
  // goes through in several pieces on several threads before it comes to what links them.
  for (const int kept : {0, 800}) {
    for (const unsigned threads : {1u, 8u}) {
      gux::setReleaseThreads(threads);
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(kept) + " bodies kept, " +
                     std::to_string(threads) + " threads");
        ax_clrall();
        makeParts(3 + kept);
        decode(encode());
        gux::loadAll();
        if (kept) {
          ASSERT_GT(gux::allObjects().size(), std::size_t(3) * 16384) << "the walk goes in one piece";
        }
        c.link(bodies());
        const auto before = encode();
        loadThenRelease({0, 1, 2});
        std::vector<bool> lazy = c.lazy;
        lazy.resize(lazy.size() + std::size_t(kept), false);
        EXPECT_EQ(lazyFlags(), lazy);
        EXPECT_EQ(encode(), before);
      }
    }
  }
  gux::setReleaseThreads(0);
}

// Bodies read from a file and given back one by one, as the export gives back each part's, go
// back in batches as they come, even where the model holds as much again beside them (as
// annotations and the bodies they name, which stay, do): waiting for a batch half as large again
// as the rest of the model held every body until the end.
TEST_F(BodyReleaseTest, AFilesBodiesGoBackAsTheyComeWhateverTheModelHoldsBeside) {
  constexpr int kParts = 300;
  makeParts(kParts);
  decode(encode());
  const std::size_t readObjects = gux::allObjects().size();
  gux::loadAll();
  const std::size_t bodyObjects = gux::allObjects().size() - readObjects;
  ax_clrall();
  makeParts(kParts);
  for (std::size_t i = 0; i < bodyObjects; ++i)
    gux::model()->errorLog.push_back(gux::create<GxErrorEntry>(gux::model()));
  const auto written = encode();
  decode(written);
  const auto bs = bodies();
  ASSERT_EQ(bs.size(), std::size_t(kParts));
  std::size_t givenBack = 0;
  for (std::size_t i = 0; i < bs.size(); ++i) {
    ASSERT_FALSE(faces(bs[i]).empty());  // loads it
    if (i % 5 == 0) continue;            // named by an annotation: stays
    ASSERT_EQ(ax_ReleaseBody(bs[i]), 0);
    ++givenBack;
  }
  std::size_t gone = 0;
  for (GxObject* b : bs) gone += (b->flags & (GX_LAZY | GX_PENDING)) != 0;
  EXPECT_GE(gone, givenBack / 2) << "of " << givenBack << " bodies given back before the last batch";
  ASSERT_EQ(ax_ReleaseBody(nullptr), 0);
  std::vector<bool> lazy(bs.size(), true);
  for (std::size_t i = 0; i < lazy.size(); i += 5) lazy[i] = false;
  EXPECT_EQ(lazyFlags(), lazy);
  EXPECT_EQ(encode(), written);
}

TEST_F(BodyReleaseTest, BodiesWithoutARegionCannotBeReleased) {
  auto parts = makeParts(2);
  EXPECT_NE(ax_ReleaseBody(parts[0].faces[0]), 0) << "not a body";
  decode(encode(12));
  EXPECT_NE(ax_ReleaseBody(bodies()[0]), 0) << "read whole from an older file";
  decode(encode());
  EXPECT_NE(ax_ReleaseBody(bodies()[0]), 0) << "not loaded";
}

// ---- bodies built in memory ----------------------------------------------------------------

TEST_F(BodyReleaseTest, BodiesBuiltInMemoryGoBackAndLoadAgainAsTheyWere) {
  // 64 bodies make a batch that is encoded on several threads at once.
  for (const int count : {3, 64}) {
    SCOPED_TRACE(count);
    ax_clrall();
    auto parts = makeParts(count);
    const std::size_t n = parts.size();
    GxbAssembly pair;
    ASSERT_EQ(gxbCreateAssemblyOfTwo("Pair", parts[0], nullptr, nullptr, &pair), 0);
    const auto written = encode();
    for (const GxbPart& p : parts) EXPECT_EQ(ax_ReleaseBody(p.body), 0);
    EXPECT_EQ(ax_ReleaseBody(nullptr), 0);
    EXPECT_EQ(lazyFlags(), std::vector<bool>(n, true));
    const gux::ReleaseCounts counts = gux::releaseCounts();
    EXPECT_EQ(encode(), written);
    EXPECT_EQ(lazyFlags(), std::vector<bool>(n, true)) << "the writer loads none of them";
    EXPECT_EQ(gux::releaseCounts().reloaded, counts.reloaded);

    // Used again: the same contents, ids included, and they go back again.
    const auto again = faces(parts[1].body);
    ASSERT_EQ(again.size(), 6u);
    for (GxHandle f : again) EXPECT_EQ(gux::findById(parts[1].body, GxFace::kKind, f->id), f);
    gux::loadAll();
    EXPECT_EQ(encode(), written);
    std::vector<std::size_t> all(n);
    for (std::size_t i = 0; i < n; ++i) all[i] = i;
    const gux::ReleaseCounts loaded = gux::releaseCounts();
    loadThenRelease(all);
    EXPECT_EQ(lazyFlags(), std::vector<bool>(n, true));
    EXPECT_EQ(gux::releaseCounts().unchanged - loaded.unchanged, n) << "given back unchanged, none encoded again";
    EXPECT_EQ(encode(), written);
    // One changed among them is encoded again, and reads back changed.
    ASSERT_EQ(ax_SetFaceName(faces(parts[1].body)[0], "changed after its load"), 0);
    const auto changed = encode();
    const gux::ReleaseCounts named = gux::releaseCounts();
    loadThenRelease(all);
    EXPECT_EQ(gux::releaseCounts().unchanged - named.unchanged, n - 1);
    EXPECT_EQ(gux::releaseCounts().asLoaded - named.asLoaded, n - 1);
    EXPECT_EQ(encode(), changed);
    decode(written);
    gux::loadAll();
    EXPECT_EQ(encode(), written) << "a file of released bodies reads as the model was";
  }
}

TEST_F(BodyReleaseTest, BodiesBuiltInterleavedStay) {
  // Each step makes an object in body 0 or 1, or (-1) one in no body.
  struct Case {
    const char* what;
    std::vector<int> steps;
    std::vector<bool> released;
  };
  const Case cases[] = {
      {"one after the other", {0, 0, 0, 1, 1, 1}, {true, true}},
      {"an object of no body in between", {0, 0, -1, 0, 1, 1}, {false, true}},
      {"back to the first while the second is built", {0, 0, 1, 0, 1}, {false, false}},
  };
  for (const Case& c : cases) {
    ax_clrall();
    GxObject* body[2] = {gux::create<GxBody>(gux::model()), gux::create<GxBody>(gux::model())};
    for (GxObject* b : body) ASSERT_EQ(gux::registerId(gux::model(), b, -1), 0);
    for (int step : c.steps) {
      if (step < 0) {
        gux::create<GxNote>(gux::model());
        continue;
      }
      auto* f = gux::create<GxFace>(body[step]);
      ASSERT_EQ(gux::registerId(body[step], f, -1), 0);
      f->name = "face " + std::to_string(f->id);
      static_cast<GxBody*>(body[step])->faces.push_back(f);
    }
    const auto written = encode();
    for (GxObject* b : body) ax_ReleaseBody(b);
    EXPECT_EQ(ax_ReleaseBody(nullptr), 0);
    EXPECT_EQ(lazyFlags(), c.released) << c.what;
    EXPECT_EQ(encode(), written) << c.what;
    gux::loadAll();
    EXPECT_EQ(encode(), written) << c.what;
  }
}

// The body loaded last, at each load: the writer's peak.
std::size_t loadedNow = 0, loadedPeak = 0;
void countLoaded(GxObject*) {
  loadedNow = 0;
  for (GxObject* o : gux::allObjects())
    if (o->kind == GxBody::kKind && !(o->flags & (GX_LAZY | GX_DEAD))) ++loadedNow;
  loadedPeak = std::max(loadedPeak, loadedNow);
}

TEST_F(BodyReleaseTest, WriterLoadsBodiesAFewAtATime) {
  constexpr int kParts = 120;
  makeParts(kParts);
  const auto written = encode();
  decode(written);
  ASSERT_EQ(lazyFlags(), std::vector<bool>(kParts, true));
  gux::deferUntilLoaded(countLoaded, bodies(), true);
  loadedPeak = 0;
  const gux::ReleaseCounts before = gux::releaseCounts();
  EXPECT_EQ(encode(), written);
  EXPECT_EQ(gux::releaseCounts().released - before.released, std::size_t(kParts));
  EXPECT_GT(loadedPeak, 0u);
  EXPECT_LT(loadedPeak, std::size_t(kParts) / 2) << "every body held at once";
  EXPECT_EQ(lazyFlags(), std::vector<bool>(kParts, true));
  // Once given back, written again without a load.
  const gux::ReleaseCounts again = gux::releaseCounts();
  EXPECT_EQ(encode(), written);
  EXPECT_EQ(gux::releaseCounts().reloaded, again.reloaded);
  // An older layout needs every body.
  EXPECT_EQ(encode(12).size() > 0, true);
  EXPECT_EQ(lazyFlags(), std::vector<bool>(kParts, false));
}

TEST_F(BodyReleaseTest, PositionsShiftWithWhatLeavesTheObjectList) {
  makeParts(3);
  decode(encode());
  const auto bs = bodies();
  ASSERT_TRUE(gux::alive(bs[0]));
  const std::size_t afterFirst = gux::allObjects().size();
  ASSERT_TRUE(gux::alive(bs[1]));
  const std::size_t afterSecond = gux::allObjects().size();
  GxObject* last = gux::allObjects().back();
  std::size_t epoch = 0, epoch2 = 0, epoch3 = 0;
  EXPECT_EQ(gux::shiftedPosition(afterSecond, epoch), afterSecond);
  ASSERT_EQ(ax_ReleaseBody(bs[0]), 0);
  ASSERT_EQ(ax_ReleaseBody(nullptr), 0);
  const std::size_t gone = afterSecond - gux::allObjects().size();
  EXPECT_EQ(gux::shiftedPosition(afterSecond, epoch), afterSecond - gone);
  EXPECT_EQ(gux::allObjects()[gux::shiftedPosition(afterSecond - 1, epoch2)], last);
  EXPECT_EQ(gux::shiftedPosition(afterFirst - 1, epoch3), afterFirst - gone) << "inside what left: where it was";
}

// Windows of bodies loaded and given back in turn, as the export does, make batch after batch
// taken while what the batch before left still lies in the object list, large enough for the
// walk's and the settling's pieces to go to several threads. After each batch settles, every
// object left is numbered by its place and found by its id, nothing is marked, and stale handles
// of the bodies gone read dead; the model reads the same, and writes the same file, on one
// thread and on several.
TEST_F(BodyReleaseTest, BatchAfterBatchLeavesTheListNumberedAndTheSameOnAnyNumberOfThreads) {
  // The first bodies stay loaded throughout: the rest of the model then makes the batches
  // large.
  constexpr int kKept = 100, kWindow = 150, kParts = kKept + 4 * kWindow;
  std::string seen[3];
  std::vector<std::uint8_t> written[3];
  const unsigned threads[] = {1, 2, 8};
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(threads[t]);
    ax_clrall();
    gux::setReleaseThreads(threads[t]);
    makeParts(kParts);
    decode(encode());
    const auto bs = bodies();
    ASSERT_EQ(bs.size(), std::size_t(kParts));
    std::vector<std::pair<GxObject*, GxHandle>> stale;  // a body's face, stale once it is given back
    std::ostringstream out;
    for (int i = 0; i < kKept; ++i) ASSERT_TRUE(gux::alive(bs[std::size_t(i)]));
    for (int w = 0; w < (kParts - kKept) / kWindow; ++w) {
      const int from = kKept + w * kWindow, to = from + kWindow;
      for (int i = from; i < to; ++i) {
        const auto f = faces(bs[std::size_t(i)]);
        ASSERT_EQ(f.size(), 6u);
        if (i % 16 == 0) stale.emplace_back(bs[std::size_t(i)], f[0]);
      }
      for (int i = from; i < to; ++i) ASSERT_EQ(ax_ReleaseBody(bs[std::size_t(i)]), 0);
      gux::settleReleases();
      const auto& all = gux::allObjects();
      std::size_t unnumbered = 0, lost = 0, marked = 0;
      for (std::size_t i = 0; i < all.size(); ++i) {
        const GxObject* o = all[i];
        if (o->kind == 0) continue;  // what left, until the list is compacted
        unnumbered += o->serial != i;
        marked += (o->flags & GX_PENDING) != 0;
        if (o->scope && !(o->flags & GX_DEAD) && !(o->scope->flags & GX_LAZY))
          lost += gux::findById(o->scope, o->kind, o->id) != o;
        out << o->kind << ' ' << o->flags << ' ' << o->id << ';';
      }
      out << '\n';
      EXPECT_EQ(unnumbered, 0u) << "window " << w;
      EXPECT_EQ(lost, 0u) << "window " << w;
      EXPECT_EQ(marked, 0u) << "window " << w;
      std::size_t given = 0;
      for (const auto& [b, f] : stale) {
        const bool lazy = (b->flags & GX_LAZY) != 0;
        given += lazy;
        EXPECT_EQ(gux::cast<GxFace>(f) == nullptr, lazy) << "window " << w;
      }
      out << given << '\n';
    }
    EXPECT_EQ(ax_ReleaseBody(nullptr), 0);
    EXPECT_GE(gux::releaseCounts().released, std::size_t(kParts - kKept));
    seen[t] = out.str();
    written[t] = encode();
  }
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0]);
  EXPECT_EQ(written[1], written[0]);
  EXPECT_EQ(written[2], written[0]);
  gux::setReleaseThreads(0);
}

// ---- checks deferred to each body's load -------------------------------------------------------

// An extrusion of a straight line along itself sweeps nothing: the check takes its analytic
// form away.
LmSurface* tabCyl(bool degenerate) {
  const double o[3] = {0, 0, 0}, along[3] = {0, 0, 1}, across[3] = {1, 0, 0};
  LmGeom* line = nullptr;
  EXPECT_EQ(ac_CreateLine(o, degenerate ? along : across, 0, 5, &line), 0);
  LmCurve* directrix = nullptr;
  EXPECT_EQ(lmCurveFromGeom(line, &directrix), 0);
  nfFreGeo(line);
  LmGeom* g = nullptr;
  EXPECT_EQ(ac_CreateTabCyl(along, directrix, 0, 3, 0, 1, &g), 0);
  nwFreNbs(directrix);
  LmSurface* s = nullptr;
  EXPECT_EQ(lmSurfaceFromGeom(g, 1, &s), 0);
  nfFreGeo(g);
  return s;
}

bool isTabCyl(GxHandle body, std::size_t tsur) {
  const LmGeom* g = nullptr;
  return ac_GetNbfTabCyl(gux::cast<GxBody>(body)->tsurs[tsur]->surface->nurbs.get(), &g) == 0;
}

TEST_F(BodyReleaseTest, ModelChecksWaitForEachBodysLoadAndGiveWhatTheyGaveAtOnce) {
  auto parts = makeParts(3);
  auto* b0 = gux::cast<GxBody>(parts[0].body);
  auto* b2 = gux::cast<GxBody>(parts[2].body);
  b0->tsurs[1]->surface->nurbs.reset(tabCyl(true));
  b0->tsurs[2]->surface->nurbs.reset(tabCyl(false));
  b2->tsurs[0]->surface->nurbs.reset(tabCyl(true));
  const double point[3] = {1, 2, 3}, direction[3] = {0, 1, 0};
  GxHandle line = nullptr;
  ASSERT_EQ(ax_CreateInfiniteLine(5, parts[2].body, "datum", point, direction, &line), 0);
  const auto written = encode();

  // At once, on a model all in memory.
  decode(written);
  gux::loadAll();
  EXPECT_EQ(ax_CheckAndModifyBadTabCylSurfAll(), 0);
  EXPECT_EQ(ax_ConvertLineToReferenceAxisAll(), 0);
  const auto eager = encode();
  EXPECT_FALSE(isTabCyl(bodies()[0], 1));
  EXPECT_TRUE(isTabCyl(bodies()[0], 2));
  EXPECT_FALSE(isTabCyl(bodies()[2], 0));
  ASSERT_NE(eager, written);

  // Waiting: nothing loads for the checks, or for the counts asked before the load.
  decode(written);
  EXPECT_EQ(ax_CheckAndModifyBadTabCylSurfAll(), 0);
  EXPECT_EQ(ax_ConvertLineToReferenceAxisAll(), 0);
  EXPECT_EQ(lazyFlags(), std::vector<bool>(3, true));
  int n = 0;
  EXPECT_EQ(ax_GetBodyFaceNum(bodies()[2], &n), 0);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(lazyFlags(), std::vector<bool>(3, true));
  EXPECT_FALSE(isTabCyl(bodies()[2], 0)) << "checked on its load";
  EXPECT_EQ(encode(), eager);

  // Checks given while some bodies are loaded and others were given back: each once.
  decode(written);
  gux::loadAll();
  ASSERT_EQ(ax_ReleaseBody(bodies()[0]), 0);
  ASSERT_EQ(ax_ReleaseBody(nullptr), 0);
  EXPECT_EQ(ax_CheckAndModifyBadTabCylSurfAll(), 0);
  EXPECT_EQ(ax_ConvertLineToReferenceAxisAll(), 0);
  EXPECT_EQ(lazyFlags(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(encode(), eager);
}

}  // namespace

namespace {

// Whether a body may hold datum planes, datum axes or infinite lines is told alike for a body
// in memory, one still in its file's section and one given back, and the answer loads no body.
// A trimmed surface of another reference status (a default plane) is not reference geometry.
TEST_F(BodyReleaseTest, ReferenceGeometryIsToldWithoutLoadingTheBody) {
  auto parts = makeParts(5);
  gux::cast<GxBody>(parts[1].body)->tsurs[0]->refStatus = 1;
  gux::cast<GxBody>(parts[2].body)->edges[3]->refStatus = 1;
  const double point[3] = {1, 2, 3}, direction[3] = {0, 1, 0};
  GxHandle line = nullptr;
  ASSERT_EQ(ax_CreateInfiniteLine(5, parts[3].body, "datum", point, direction, &line), 0);
  gux::cast<GxBody>(parts[4].body)->tsurs[0]->refStatus = 2;
  const std::vector<int> expected{0, 1, 1, 1, 0};
  auto answers = [&] {
    std::vector<int> out;
    for (GxObject* b : bodies()) {
      int may = -1;
      EXPECT_EQ(ax_BodyMayHoldReferenceGeometry(b, &may), 0);
      out.push_back(may);
    }
    return out;
  };
  EXPECT_EQ(answers(), expected) << "in memory";
  const auto written = encode();

  decode(written);
  EXPECT_EQ(answers(), expected) << "in the file's sections";
  EXPECT_EQ(lazyFlags(), std::vector<bool>(5, true));

  loadThenRelease({0, 1, 2, 3, 4});
  ASSERT_EQ(lazyFlags(), std::vector<bool>(5, true));
  const std::size_t reloaded = gux::releaseCounts().reloaded;
  EXPECT_EQ(answers(), expected) << "given back";
  EXPECT_EQ(gux::releaseCounts().reloaded, reloaded);
  EXPECT_EQ(lazyFlags(), std::vector<bool>(5, true));

  int may = 0;
  EXPECT_NE(ax_BodyMayHoldReferenceGeometry(nullptr, &may), 0);
  EXPECT_NE(ax_BodyMayHoldReferenceGeometry(bodies()[0], nullptr), 0);
}

}  // namespace
