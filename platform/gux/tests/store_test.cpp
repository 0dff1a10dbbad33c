// Object store: kinds, casts, deletion, ids, memory and accessor helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "gux_env.h"
#include "store/store.h"

namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ax_clrall(); }
  void TearDown() override { ax_clrall(); }
};

TEST_F(StoreTest, ModelIsOneObjectThatSurvivesClearing) {
  GxHandle m = ax_GetModel();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->kind, GxModel::kKind);
  gux::model()->orgCadId = 117;
  gux::model()->tol[3] = 2.5;
  ax_clrall();
  EXPECT_EQ(ax_GetModel(), m);                 // cached handles stay usable
  EXPECT_EQ(gux::model()->orgCadId, 100);      // back to its initial state
  EXPECT_EQ(gux::model()->tol[3], 0.5);
  GxHandle m3 = nullptr;
  EXPECT_EQ(v3_GetModel(m, &m3), 0);
  EXPECT_EQ(m3, m);
  EXPECT_NE(v3_GetModel(nullptr, &m3), 0);
  EXPECT_EQ(m3, nullptr);
}

TEST_F(StoreTest, CastChecksKindAndLife) {
  auto* e = gux::create<GxErrorEntry>();
  ASSERT_NE(e, nullptr);
  GxHandle h = gux::handle(e);
  EXPECT_EQ(gux::cast<GxErrorEntry>(h), e);
  EXPECT_EQ(gux::cast<GxPropertyLoss>(h), nullptr);
  EXPECT_EQ(gux::cast<GxErrorEntry>(nullptr), nullptr);
  EXPECT_EQ(gux::createKind(GxModel::kKind, nullptr), nullptr);  // only one model
  EXPECT_EQ(gux::createKind(65000, nullptr), nullptr);
  EXPECT_STREQ(gux::kindName(GxErrorEntry::kKind), "GxErrorEntry");
  EXPECT_STREQ(gux::kindName(65000), "?");
}

TEST_F(StoreTest, DeletedObjectIsUnlinkedDeadAndStillReadable) {
  auto* owner = gux::create<GxErrorEntry>();
  auto* a = gux::create<GxPropertyLoss>(owner);
  auto* b = gux::create<GxPropertyLoss>(owner);
  owner->attrs = {a, b};
  a->message = "kept";
  gux::destroy(a);
  EXPECT_FALSE(gux::alive(a));
  EXPECT_EQ(gux::cast<GxPropertyLoss>(a), nullptr);
  EXPECT_EQ(a->message, "kept");               // memory kept until the model is cleared
  ASSERT_EQ(owner->attrs.size(), 1u);
  EXPECT_EQ(owner->attrs[0], b);
  gux::destroy(a);                             // twice is harmless
  gux::destroy(nullptr);
  gux::destroy(gux::model());                  // the model is never deleted
  EXPECT_TRUE(gux::alive(gux::model()));
}

TEST_F(StoreTest, IdsPerScopeAndKind) {
  auto* scopeA = gux::create<GxErrorEntry>();
  auto* scopeB = gux::create<GxErrorEntry>();
  auto* x = gux::create<GxPropertyLoss>();
  auto* y = gux::create<GxPropertyLoss>();
  auto* z = gux::create<GxErrorEntry>();
  EXPECT_EQ(gux::registerId(scopeA, x, 40), 0);
  EXPECT_NE(gux::registerId(scopeA, y, 40), 0);  // taken by a live object of that kind
  EXPECT_EQ(gux::registerId(scopeA, z, 40), 0);  // another kind may share the number
  EXPECT_EQ(gux::registerId(scopeB, y, 40), 0);  // another scope too
  EXPECT_EQ(gux::findById(scopeA, GxPropertyLoss::kKind, 40), x);
  EXPECT_EQ(gux::findById(scopeB, GxPropertyLoss::kKind, 40), y);
  EXPECT_EQ(gux::findById(scopeA, GxPropertyLoss::kKind, 41), nullptr);
  EXPECT_EQ(gux::maxId(scopeA), 40);
  auto* w = gux::create<GxPropertyLoss>();
  EXPECT_EQ(gux::registerId(scopeA, w, -1), 0);  // next free id of the scope
  EXPECT_EQ(w->id, 41);
  EXPECT_EQ(gux::maxId(scopeA, GxPropertyLoss::kKind), 41);
  EXPECT_EQ(gux::maxId(scopeA, GxErrorEntry::kKind), 40);
  gux::destroy(x);
  EXPECT_EQ(gux::findById(scopeA, GxPropertyLoss::kKind, 40), nullptr);
  auto* v = gux::create<GxPropertyLoss>();
  EXPECT_EQ(gux::registerId(scopeA, v, 40), 0);  // a deleted object frees its id
  EXPECT_NE(gux::registerId(nullptr, v, 3), 0);
  EXPECT_EQ(gux::rebuildIdIndex(), 0);
  EXPECT_EQ(gux::findById(scopeA, GxPropertyLoss::kKind, 40), v);
  EXPECT_EQ(gux::maxId(scopeA), 41);
}

// Ids of many objects in a few scopes, given, taken back and deleted at random, against a
// plain map: lookups, the next free id and the rebuilt index must agree with it throughout.
TEST_F(StoreTest, IdIndexAgreesWithAPlainMapUnderChurn) {
  std::mt19937 rng(11);
  GxObject* scopes[3] = {gux::create<GxErrorEntry>(), gux::create<GxErrorEntry>(), gux::create<GxErrorEntry>()};
  std::vector<GxObject*> objs;
  for (int i = 0; i < 3000; ++i)
    objs.push_back(i % 2 ? static_cast<GxObject*>(gux::create<GxErrorEntry>())
                         : gux::create<GxPropertyLoss>());
  using Key = std::tuple<GxObject*, std::uint16_t, std::int64_t>;
  std::map<Key, GxObject*> want;
  auto check = [&](const char* when) {
    for (GxObject* sc : scopes)
      for (std::uint16_t kind : {GxErrorEntry::kKind, GxPropertyLoss::kKind})
        for (std::int64_t id = 1; id <= 64; ++id) {
          auto it = want.find({sc, kind, id});
          GxObject* expect = it == want.end() ? nullptr : it->second;
          ASSERT_EQ(gux::findById(sc, kind, id), expect) << when << " id " << id;
        }
  };
  for (int round = 0; round < 20000; ++round) {
    GxObject* o = objs[rng() % objs.size()];
    GxObject* sc = scopes[rng() % 3];
    std::int64_t id = 1 + rng() % 64;  // few ids: many collisions and long probe runs
    int op = rng() % 4;
    if (op == 0 && gux::alive(o)) {
      if (o->scope) want.erase({o->scope, o->kind, o->id});
      gux::unregisterId(o);
    } else if (op == 1 && round % 50 == 0) {
      if (o->scope) want.erase({o->scope, o->kind, o->id});
      gux::destroy(o);
    } else if (gux::alive(o)) {
      Key k{sc, o->kind, id};
      auto it = want.find(k);
      bool taken = it != want.end() && it->second != o;
      Key old{o->scope, o->kind, o->id};
      int rc = gux::registerId(sc, o, id);
      EXPECT_EQ(rc != 0, taken) << round;
      if (rc == 0) {
        if (std::get<0>(old)) want.erase(old);
        want[k] = o;
      }
    }
    if (round % 2000 == 0) check("churn");
  }
  check("end");
  ASSERT_EQ(gux::rebuildIdIndex(), 0);
  check("rebuilt");
}

// Objects loaded at once go into the index together or not at all: a lot with an id already
// taken, or taken twice within it, leaves the index, the highest ids and the object list as they
// were, wherever the clash lies in the lot. So do contents made apart and adopted with what their
// thread worked out for them (hashes, highest ids, serials), whether the list ends where that
// thread expected or elsewhere.
TEST_F(StoreTest, ObjectsLoadedAtOnceAreIndexedWhollyOrNotAtAll) {
  GxObject* scope = gux::create<GxErrorEntry>();
  GxObject* held = gux::create<GxPropertyLoss>();
  ASSERT_EQ(gux::registerId(scope, held, 7), 0);
  constexpr std::size_t kLot = 5000;  // beyond the index's room before, and the look ahead
  enum Clash { kNone, kWithTheIndex, kWithinTheLot };
  enum Road { kLoaded, kAdopted, kAdoptedElsewhere };
  struct Case {
    const char* what;
    Road road;
    Clash clash;
    std::size_t at;  // the place in the lot of the object that clashes
  };
  const Case cases[] = {{"loaded, none", kLoaded, kNone, 0},
                        {"loaded, an id the index holds, first", kLoaded, kWithTheIndex, 0},
                        {"loaded, one id twice, the second in the middle", kLoaded, kWithinTheLot, kLot / 2},
                        {"adopted, none", kAdopted, kNone, 0},
                        {"adopted where the list ended elsewhere, none", kAdoptedElsewhere, kNone, 0},
                        {"adopted, an id the index holds, last", kAdopted, kWithTheIndex, kLot - 1},
                        {"adopted, one id twice, the second last", kAdopted, kWithinTheLot, kLot - 1}};
  std::int64_t next = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GxObject*> lot;
    unsigned char* room = nullptr;
    const std::size_t bytes = kLot * gux::contentBytes(GxPropertyLoss::kKind);
    if (c.road == kLoaded) {
      for (std::size_t i = 0; i < kLot; ++i) lot.push_back(gux::create<GxPropertyLoss>());
    } else {
      room = gux::reserveContents(bytes);
      ASSERT_NE(room, nullptr);
      for (std::size_t i = 0; i < kLot; ++i)
        lot.push_back(gux::makeDetached(GxPropertyLoss::kKind, room + i * gux::contentBytes(GxPropertyLoss::kKind)));
    }
    for (std::size_t i = 0; i < kLot; ++i) {
      lot[i]->scope = scope;
      lot[i]->id = next + std::int64_t(i);
    }
    if (c.clash == kWithTheIndex) lot[c.at]->id = 7;
    if (c.clash == kWithinTheLot) lot[c.at]->id = lot[0]->id;
    const std::int64_t maxBefore = gux::maxId(scope, GxPropertyLoss::kKind);
    const std::size_t listBefore = gux::allObjects().size();
    bool filed = false;
    if (c.road == kLoaded) {
      filed = gux::indexLoaded(lot.data(), lot.size()) == 0;
    } else {
      gux::ContentIds ids;
      gux::workOutIds(lot.data(), lot.size(), listBefore + (c.road == kAdoptedElsewhere ? 3 : 0), ids);
      filed = gux::adoptContents(gux::create<GxBody>(), room, bytes, lot.data(), lot.size(), ids);
    }
    EXPECT_EQ(filed, c.clash == kNone);
    EXPECT_EQ(gux::findById(scope, GxPropertyLoss::kKind, 7), held);
    std::size_t found = 0;
    for (GxObject* o : lot)
      if (o->id != 7) found += gux::findById(scope, GxPropertyLoss::kKind, o->id) == o;
    if (filed) {
      EXPECT_EQ(found, kLot);
      EXPECT_EQ(gux::maxId(scope, GxPropertyLoss::kKind), next + std::int64_t(kLot) - 1);
      if (c.road != kLoaded) {
        ASSERT_EQ(gux::allObjects().size(), listBefore + 1 + kLot);  // the body, then its contents
        for (std::size_t i = 0; i < kLot; ++i) ASSERT_EQ(lot[i]->serial, listBefore + 1 + i) << i;
      }
    } else {
      EXPECT_EQ(found, 0u);
      EXPECT_EQ(gux::maxId(scope, GxPropertyLoss::kKind), maxBefore);
      if (c.road == kLoaded) {
        for (GxObject* o : lot) o->scope = nullptr;  // never filed: nothing to take back
      } else {
        EXPECT_EQ(gux::allObjects().size(), listBefore + 1);  // the body alone
        gux::dropDetached(room, bytes, lot.data(), lot.size());
      }
    }
    next += std::int64_t(kLot);
  }
}

// A record is zero only when every byte is: a single byte set anywhere, in a whole word or
// in the bytes past the last one, keeps it, and equal records share their bytes.
TEST_F(StoreTest, InternedRecordsAreZeroOnlyWhenEveryByteIs) {
  struct Case {
    std::size_t size, setAt;  // setAt == size: all zeros
  };
  const Case cases[] = {{1, 1}, {1, 0}, {7, 7}, {7, 6}, {8, 8}, {8, 7}, {13, 13},
                        {13, 12}, {13, 8}, {144, 144}, {144, 0}, {144, 71}, {144, 143}, {150, 149}};
  for (const Case c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, set at " << c.setAt);
    std::vector<std::uint8_t> bytes(c.size, 0);
    if (c.setAt < c.size) bytes[c.setAt] = 0x40;
    const std::uint8_t* held = gux::internRecord(bytes.data(), bytes.size());
    if (c.setAt == c.size) {
      EXPECT_EQ(held, nullptr);
      continue;
    }
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(std::memcmp(held, bytes.data(), bytes.size()), 0);
    const std::vector<std::uint8_t> again(bytes);
    EXPECT_EQ(gux::internRecord(again.data(), again.size()), held);
  }
}

TEST_F(StoreTest, CopyTextTruncatesToBuffer) {
  struct Case { const char* text; int n; int rc; const char* expect; };
  const Case cases[] = {
      {"abc", 10, 0, "abc"}, {"abcdef", 4, 0, "abc"}, {"abc", 1, 0, ""},
      {"abc", 0, 1, nullptr}, {"a\xC3\xA9z", 3, 0, "a"},  // no half character left behind
      {"a\xC3\xA9z", 4, 0, "a\xC3\xA9"},
  };
  for (const Case& c : cases) {
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(gux::copyText(c.text, buf, c.n), c.rc) << c.text << " " << c.n;
    if (c.expect) {
      EXPECT_STREQ(buf, c.expect) << c.text << " " << c.n;
    }
  }
  EXPECT_NE(gux::copyText("a", nullptr, 5), 0);
}

TEST_F(StoreTest, HandedOutArraysAndTextsAreFreedAndNulled) {
  std::vector<GxHandle> v{gux::model(), nullptr};
  int n = -1;
  GxHandle* arr = nullptr;
  ASSERT_EQ(gux::handOut(v, &n, &arr), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(arr[0], gux::model());
  EXPECT_EQ(ax_free_edge(&arr), 0);
  EXPECT_EQ(arr, nullptr);
  ASSERT_EQ(gux::handOut(std::vector<GxHandle>{}, &n, &arr), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(arr, nullptr);
  char* t = gux::handOutText("name");
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "name");
  EXPECT_EQ(ax_free(&t), 0);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(ax_free(&t), 0);                   // freeing null is harmless
  EXPECT_NE(ax_free(nullptr), 0);
  EXPECT_EQ(ax_calloc(SIZE_MAX / 2, 4), nullptr);  // overflow refused
  int* z = static_cast<int*>(ax_calloc(4, sizeof(int)));
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z[3], 0);
  ax_free(&z);
}

TEST_F(StoreTest, WalkSkipsDeadAndEndsOnForeignItem) {
  auto* a = gux::create<GxErrorEntry>();
  auto* b = gux::create<GxErrorEntry>();
  auto* c = gux::create<GxErrorEntry>();
  auto* stranger = gux::create<GxErrorEntry>();
  GxRefs list{a, b, c};
  gux::destroy(b);
  EXPECT_EQ(gux::nextIn(list, nullptr), a);
  EXPECT_EQ(gux::nextIn(list, a), c);
  EXPECT_EQ(gux::nextIn(list, c), nullptr);
  EXPECT_EQ(gux::nextIn(list, stranger), nullptr);
  EXPECT_TRUE(gux::unlink(list, a));
  EXPECT_FALSE(gux::unlink(list, a));
}

TEST_F(StoreTest, ModelPartIsASingletonPerKind) {
  GxObject* p = gux::modelPart(GxErrorEntry::kKind);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(gux::modelPart(GxErrorEntry::kKind), p);
  EXPECT_EQ(p->owner, gux::model());
  EXPECT_EQ(gux::modelPart(65000), nullptr);
}

}  // namespace
