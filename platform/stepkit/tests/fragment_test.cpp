// Pieces of a design made in fragments and adopted must give the design made in one piece: the
// same numbers, values and file, streamed or not, whichever thread made them; a fragment
// dropped must leave no trace.
#include <stepkit/schema.h>
#include <stepkit/units.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "test_util.h"

namespace stepkit {
namespace {

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What the stages of one design hand on to the later ones.
struct Made {
  Instance* context = nullptr;
  std::vector<Instance*> points;
  Instance* millimetre = nullptr;
  Instance* degree = nullptr;
  Instance* representation = nullptr;
};

constexpr int kStages = 5;

// Stage k of the design, made in d: the design itself or a fragment of it.
void stage(int k, Design& d, Made& m) {
  switch (k) {
    case 0: {
      m.context = d.create("application_context");
      m.context->set("application", "automotive design");
      for (int i = 0; i < 10; ++i) {
        Instance* p = d.create("cartesian_point");
        p->set("name", i % 3 ? "" : "p\xE2\x82\xAC 'quoted'");
        p->newAgg("coordinates").push(i * 0.5).push(-1e-7 * i).push(1.0e22);
        m.points.push_back(p);
      }
      m.millimetre = units::makeUnit(d, units::kMillimetre);
      break;
    }
    case 1: {
      Instance* gone = d.create("cartesian_point");  // its number stays unused
      gone->newAgg("coordinates").push(1.0);
      Instance* poly = d.create("polyline");
      poly->set("name", std::string(90, 'x'));
      Aggregate& pts = poly->newAgg("points");
      for (Instance* p : m.points) pts.push(p);  // made by an earlier stage
      Instance* own = d.create("cartesian_point");
      own->set("name", "own");
      own->newAgg("coordinates").push(2.0).push(3.0);
      pts.push(own);
      d.remove(gone);
      Instance* u = d.createComplex({"length_unit", "si_unit"});
      u->setEnum("prefix", "MILLI");  // a name copied into the fragment
      u->set("name", Value::enumeration("metre"));
      Instance* measure = d.create("measure_representation_item");
      measure->set("name", "len");
      measure->setTyped("value_component", "length_measure", 2.5);
      measure->set("unit_component", u);
      EXPECT_EQ(units::makeUnit(d, units::kMillimetre), m.millimetre);  // the design's, not made again
      break;
    }
    case 2: {
      m.representation = d.create("shape_representation");
      m.representation->set("name", d.text("r\xC3\xA9p"));
      Aggregate& items = m.representation->newAgg("items");
      for (int i = 0; i < 9; ++i) items.push(m.points[size_t(i)]);  // grown past its first room
      m.representation->set("context_of_items", m.context);
      Instance* coords = d.create("coordinates_list");
      coords->set("name", "");
      coords->set("npoints", int64_t(3));
      const double xyz[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
      coords->newRows("position_coords", Aggregate::Rows::Real, 3).addRows(xyz, 3, 3);
      break;
    }
    case 3: {
      m.degree = units::makeUnit(d, units::kDegree);
      Instance* p = d.create("cartesian_point");
      p->set("name", "late");
      Aggregate& c = p->newAgg("coordinates");
      c.newAgg().push(int64_t(3)).push(d.text("nested"));
      c.pushTyped("POSITIVE_LENGTH_MEASURE", Value::real(4.0));
      break;
    }
    case 4: {
      EXPECT_EQ(units::makeUnit(d, units::kDegree), m.degree);
      Instance* item = d.create("descriptive_representation_item");
      item->set("name", "note");
      item->set("description", "\\X2\\00E9\\X0\\ kept as escaped");
      Instance* usage = d.create("shape_representation_relationship");
      usage->set("name", "");
      usage->set("description", "");
      usage->set("rep_1", m.representation);
      usage->set("rep_2", m.representation);
      break;
    }
    default: break;
  }
}

void prepare(Design& d) {
  d.header().timeStamp = "2025-01-01T00:00:00";
  d.header().schemas = {"AUTOMOTIVE_DESIGN { 1 0 10303 214 3 1 1 }"};
}

std::string wholeText() {
  Design d("frag");
  prepare(d);
  Made m;
  for (int k = 0; k < kStages; ++k) stage(k, d, m);
  CollectMessages msgs;
  return writeString(d, {}, msgs);
}

struct Case {
  const char* name;
  std::vector<int> inFragments;  // stages made in a fragment, the others in the design
  bool streamed;
  std::vector<int> spillAfter;
  bool oneFragment;  // one fragment used again for every stage
  // Each fragment made of what a start took on the design's thread, filled on another thread
  // and, once adopted, dropped on a third.
  bool elsewhere = false;
};

bool has(const std::vector<int>& v, int k) { return std::find(v.begin(), v.end(), k) != v.end(); }

TEST(DesignFragment, AdoptedStagesWriteAsTheDesignMadeInOnePiece) {
  const std::string expected = wholeText();
  ASSERT_FALSE(expected.empty());
  const Case cases[] = {
      {"every stage a fragment", {0, 1, 2, 3, 4}, false, {}, false},
      {"every other stage", {1, 3}, false, {}, false},
      {"one fragment used again", {0, 1, 2, 3, 4}, false, {}, true},
      {"streamed, spilled after every stage", {1, 2, 3, 4}, true, {0, 1, 2, 3, 4}, false},
      {"streamed, spilled now and then", {0, 2, 3}, true, {1, 3}, true},
      {"every stage a fragment made elsewhere", {0, 1, 2, 3, 4}, false, {}, false, true},
      {"made elsewhere, streamed, spilled after every stage", {1, 2, 3, 4}, true, {0, 1, 2, 3, 4}, false, true},
  };
  auto dir = test::tempDir();
  std::filesystem::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollectMessages msgs;
    Design d("frag");
    prepare(d);
    const auto path = dir / "frag.stp";
    if (c.streamed) {
      ASSERT_TRUE(d.beginStream(path, {}, msgs)) << msgs.joined();
    }
    Made m;
    std::optional<DesignFragment> reused;
    if (c.oneFragment) reused.emplace(d);
    for (int k = 0; k < kStages; ++k) {
      if (has(c.inFragments, k) && c.elsewhere) {
        DesignFragment::Start start(d);
        std::unique_ptr<DesignFragment> f;
        std::thread([&] {
          f = std::make_unique<DesignFragment>(std::move(start));
          stage(k, *f, m);
        }).join();
        ASSERT_TRUE(d.adopt(*f));
        EXPECT_EQ(f->size(), 0u);
        std::thread([&] { f.reset(); }).join();
      } else if (has(c.inFragments, k)) {
        std::optional<DesignFragment> own;
        DesignFragment& f = reused ? *reused : own.emplace(d);
        stage(k, f, m);
        ASSERT_TRUE(d.adopt(f));
        EXPECT_EQ(f.size(), 0u);
      } else {
        stage(k, d, m);
      }
      if (has(c.spillAfter, k)) {
        EXPECT_TRUE(d.spill());
      }
    }
    if (c.streamed) {
      ASSERT_TRUE(write(d, path, {}, msgs)) << msgs.joined();
      EXPECT_EQ(readFile(path), expected);
      EXPECT_EQ(d.spilledReads(), 0u);
    } else {
      EXPECT_EQ(writeString(d, {}, msgs), expected);
    }
  }
  std::filesystem::remove_all(dir);
}

// Two fragments made side by side: numbers go by adoption, whatever the order of making.
TEST(DesignFragment, NumbersFollowTheAdoptions) {
  Design d("ids");
  Instance* first = d.create("cartesian_point");
  DesignFragment a(d), b(d);
  Instance* a1 = a.create("cartesian_point");
  Instance* b1 = b.create("vertex_point");
  Instance* b2 = b.create("vertex_point");
  Instance* gone = a.create("cartesian_point");
  Instance* a2 = a.create("cartesian_point");
  a.remove(gone);
  EXPECT_EQ(a.all().size(), 2u);  // the removed one is purged from the fragment's list
  b1->set("vertex_geometry", first);
  b2->set("vertex_geometry", first);
  EXPECT_EQ(a1->id(), 1u);
  EXPECT_EQ(b1->id(), 1u);
  // Asked by type before and after each adoption: the answers take the adopted instances in.
  EXPECT_EQ(d.instancesOf("cartesian_point"), (std::vector<Instance*>{first}));
  ASSERT_TRUE(d.adopt(b));
  EXPECT_EQ(d.instancesOf("vertex_point"), (std::vector<Instance*>{b1, b2}));
  Instance* between = d.create("cartesian_point");
  ASSERT_TRUE(d.adopt(a));
  EXPECT_EQ(d.instancesOf("cartesian_point"), (std::vector<Instance*>{first, between, a1, a2}));
  const std::vector<std::pair<Instance*, uint64_t>> expected = {{first, 1}, {b1, 2}, {b2, 3}, {between, 4}, {a1, 5}, {a2, 7}};
  for (auto [inst, id] : expected) {
    EXPECT_EQ(inst->id(), id);
    EXPECT_EQ(&inst->design(), &d);
    EXPECT_EQ(d.byId(id), inst);
  }
  EXPECT_EQ(d.byId(6), nullptr);  // the removed one's number stays unused
  EXPECT_EQ(d.all().size(), expected.size());
  EXPECT_EQ(d.create("cartesian_point")->id(), 8u);
  // The design's back references reach the adopted referrers.
  EXPECT_EQ(d.referrers(first), (std::vector<Instance*>{b1, b2}));
  EXPECT_EQ(d.usedIn(first, "vertex_point", "vertex_geometry").size(), 2u);
}

// A fragment per part must cost no memory of its own once adopted: the instances of fragments
// made one after another, and the design's own before and after, lie next to each other as if
// the design had made them all, and a fragment dropped gives its room back.
TEST(DesignFragment, InstancesOfSuccessiveFragmentsFillOneBlock) {
  Design d("packed");
  // A design holds its instances' values beside them, a fragment behind a pointer: the blocks
  // differ in size.
  Instance* p0 = d.create("cartesian_point");
  Instance* p1 = d.create("cartesian_point");
  const std::ptrdiff_t own = reinterpret_cast<char*>(p1) - reinterpret_cast<char*>(p0);
  std::ptrdiff_t made = 0;
  std::ptrdiff_t lastSize = own;
  Instance* last = p1;
  auto follows = [&](Instance* p, std::ptrdiff_t size) {
    EXPECT_EQ(reinterpret_cast<char*>(p) - reinterpret_cast<char*>(last), lastSize);
    last = p;
    lastSize = size;
  };
  for (int k = 0; k < 3; ++k) {
    DesignFragment f(d);
    Instance* a = f.create("cartesian_point");
    Instance* b = f.create("cartesian_point");
    if (!made) made = reinterpret_cast<char*>(b) - reinterpret_cast<char*>(a);
    ASSERT_GT(made, 0);
    follows(a, made);
    follows(b, made);
    ASSERT_TRUE(d.adopt(f));
  }
  follows(d.create("cartesian_point"), own);
  {
    DesignFragment unused(d);
  }
  follows(d.create("cartesian_point"), own);
  {
    DesignFragment dropped(d);
    follows(dropped.create("cartesian_point"), made);
  }
  follows(d.create("cartesian_point"), own);
  EXPECT_EQ(d.size(), 11u);
  // The design making instances while a fragment fills the rest it was lent: each keeps its own.
  DesignFragment f(d);
  std::vector<std::pair<Instance*, double>> both;
  for (int i = 0; i < 200; ++i) {
    Design& by = i % 2 ? static_cast<Design&>(f) : d;
    Instance* p = by.create("cartesian_point");
    p->newAgg("coordinates").push(double(i));
    both.emplace_back(p, double(i));
  }
  ASSERT_TRUE(d.adopt(f));
  for (auto [p, x] : both) EXPECT_EQ(p->agg("coordinates")->at(0).asReal().value_or(-1), x);
}

// Fragments made one after another on a worker, each giving back the room it did not use: the
// next one's instances follow its own (room a part's fragment left unused would stay, unused, as
// long as the design), and they stay the design's after the worker has ended.
TEST(DesignFragment, FragmentsMadeInTurnOnAWorkerFillItsRoom) {
  Design d("worker");
  std::vector<DesignFragment::Start> starts;
  for (int k = 0; k < 4; ++k) starts.emplace_back(d);
  std::vector<std::unique_ptr<DesignFragment>> fragments;
  std::vector<std::pair<Instance*, Instance*>> firstAndLast;
  std::thread([&] {
    double x = 0;
    for (auto& start : starts) {
      auto f = std::make_unique<DesignFragment>(std::move(start));
      Instance* first = f->create("cartesian_point");
      Instance* last = first;
      for (int i = 0; i < 50; ++i) {
        last = f->create("cartesian_point");
        last->newAgg("coordinates").push(x++);
      }
      f->returnRoom();
      firstAndLast.emplace_back(first, last);
      fragments.push_back(std::move(f));
    }
  }).join();
  for (size_t k = 1; k < firstAndLast.size(); ++k) {
    const std::ptrdiff_t gap =
        reinterpret_cast<char*>(firstAndLast[k].first) - reinterpret_cast<char*>(firstAndLast[k - 1].second);
    EXPECT_GT(gap, 0) << k;
    EXPECT_LT(gap, 256) << k;
  }
  for (auto& f : fragments) ASSERT_TRUE(d.adopt(*f));
  fragments.clear();
  double x = 0;
  for (auto [first, last] : firstAndLast) {
    x += 49;
    EXPECT_EQ(last->agg("coordinates")->at(0).asReal().value_or(-1), x++);
  }
  EXPECT_EQ(d.size(), 4u * 51u);
}

// A shared entity (a colour and the fill style made of it) that a fragment made for itself while
// its design came to make one: given up for the design's, the file is the one where the
// fragment had used the design's from the start.
TEST(DesignFragment, SharedEntitiesGivenUpForTheDesignsWriteAsIfNeverMade) {
  auto colour = [](Design& d) {
    Instance* c = d.create("colour_rgb");
    c->set("name", "red");
    c->set("red", 1.0);
    c->set("green", 0.0);
    c->set("blue", 0.0);
    return c;
  };
  auto fill = [](Design& d, Instance* c) {
    Instance* f = d.create("fill_area_style_colour");
    f->set("name", "");
    f->set("fill_colour", c);
    return f;
  };
  auto own = [](Design& d, const char* name) {
    Instance* p = d.create("cartesian_point");
    p->set("name", name);
    p->newAgg("coordinates").push(1.0);
    return p;
  };
  // The part's instances: before and after the shared ones, one on the fill style and, when
  // asked, one straight on the colour.
  auto part = [&](Design& d, Instance* c, Instance* f, bool onColour) {
    Instance* styled = d.create("fill_area_style");
    styled->set("name", "part");
    styled->newAgg("fill_styles").push(f);
    if (onColour) {
      Instance* curve = d.create("curve_style");
      curve->set("name", "edge");
      curve->set("curve_colour", c);
    }
    own(d, "after");
  };
  struct Case {
    const char* name;
    bool onColour;      // the part refers to its colour beside its fill style
    bool giveUpColour;  // the colour is given up by itself (else it goes with its fill style)
  };
  const Case cases[] = {
      {"the colour goes with the fill style, its only user", false, false},
      {"the colour, also used by the part, given up on its own", true, true},
  };
  // Given up one at a time, or at once: looking over the whole fragment, or, its references
  // indexed where it was made, only at what names them.
  enum class How { OneByOne, AtOnce, AtOnceIndexed };
  for (const Case& c : cases)
    for (const How how : {How::OneByOne, How::AtOnce, How::AtOnceIndexed}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(int(how));
      CollectMessages msgs;
      Design direct("shared");
      prepare(direct);
      own(direct, "first");
      Instance* dc = colour(direct);
      Instance* df = fill(direct, dc);
      own(direct, "before");
      part(direct, dc, df, c.onColour);
      const std::string expected = writeString(direct, {}, msgs);

      Design d("shared");
      prepare(d);
      own(d, "first");
      DesignFragment f(d);
      own(f, "before");
      Instance* fc = colour(f);
      Instance* ff = fill(f, fc);
      part(f, fc, ff, c.onColour);
      // Meanwhile the design made the shared ones for a part adopted before this one.
      Instance* shared = colour(d);
      Instance* sharedFill = fill(d, shared);
      if (how == How::OneByOne) {
        EXPECT_TRUE(f.replace(ff, sharedFill));
        if (c.giveUpColour) {
          EXPECT_TRUE(f.replace(fc, shared));
        }
      } else {
        if (how == How::AtOnceIndexed) f.buildBackRefs();
        // the fill style twice: the second passed over
        EXPECT_TRUE(f.replace({{ff, sharedFill}, {c.giveUpColour ? fc : nullptr, shared}, {ff, sharedFill}}));
      }
      EXPECT_FALSE(f.replace(sharedFill, shared));  // not the fragment's
      EXPECT_FALSE(f.replace(ff, shared));          // already given up
      EXPECT_FALSE(f.replace(f.all().front(), f.all().back()));  // not for the design's
      ASSERT_TRUE(d.adopt(f));
      EXPECT_EQ(d.size(), direct.size());
      EXPECT_EQ(writeString(d, {}, msgs), expected);
      EXPECT_EQ(d.create("cartesian_point")->id(), direct.create("cartesian_point")->id());
    }
}

// A unit a fragment made for itself while its design made the same one: the adoption uses the
// design's, and the file is the one of the fragment begun after it.
TEST(DesignFragment, AUnitBothMadeIsTheDesignsOnce) {
  auto measure = [](Design& d, Instance* unit) {
    Instance* m = d.create("measure_representation_item");
    m->set("name", "angle");
    m->setTyped("value_component", "plane_angle_measure", 30.0);
    m->set("unit_component", unit);
  };
  CollectMessages msgs;
  Design direct("units");
  prepare(direct);
  measure(direct, units::makeUnit(direct, units::kMillimetre));
  measure(direct, units::makeUnit(direct, units::kDegree));
  measure(direct, units::makeUnit(direct, units::kDegree));
  const std::string expected = writeString(direct, {}, msgs);

  Design d("units");
  prepare(d);
  measure(d, units::makeUnit(d, units::kMillimetre));
  DesignFragment f(d);
  measure(f, units::makeUnit(f, units::kDegree));  // with the radian it is made of
  measure(d, units::makeUnit(d, units::kDegree));
  ASSERT_TRUE(d.adopt(f));
  EXPECT_EQ(writeString(d, {}, msgs), expected);
  EXPECT_EQ(d.size(), direct.size());
  EXPECT_EQ(units::makeUnit(d, units::kRadian)->id(), units::makeUnit(direct, units::kRadian)->id());
}

TEST(DesignFragment, DroppedLeavesNothing) {
  Design d("drop");
  prepare(d);
  Made m;
  stage(0, d, m);
  CollectMessages msgs;
  const std::string before = writeString(d, {}, msgs);
  const size_t count = d.size();
  {
    DesignFragment f(d);
    for (int k = 1; k < kStages; ++k) stage(k, f, m);
    f.create("cartesian_point")->set("no_such_attribute", 1.0);
    // Within the fragment its own back references work; the design's instances have none.
    EXPECT_EQ(f.referrers(m.representation).size(), 1u);
    EXPECT_TRUE(f.referrers(m.points[0]).empty());
  }
  {
    // A start never used, and a fragment made of one, filled and dropped on another thread.
    DesignFragment::Start unused(d);
    DesignFragment::Start start(d);
    std::thread([&] {
      DesignFragment f(std::move(start));
      for (int k = 1; k < kStages; ++k) stage(k, f, m);
    }).join();
  }
  EXPECT_EQ(d.size(), count);
  EXPECT_EQ(writeString(d, {}, msgs), before);
  EXPECT_TRUE(d.referrers(m.points[0]).empty());
  EXPECT_EQ(check(d, SchemaId::AP214e3, msgs), 0u) << msgs.joined();  // no failed assignment of the fragment's
  EXPECT_EQ(d.create("cartesian_point")->id(), count + 1);
  // What the fragment's unit helpers made went with it.
  Instance* degree = units::makeUnit(d, units::kDegree);
  ASSERT_NE(degree, nullptr);
  EXPECT_EQ(&degree->design(), &d);
  EXPECT_GT(degree->id(), count + 1);
}

// Adopted instances and values belong to the design from then on, the fragment gone.
TEST(DesignFragment, AdoptedValuesStayTheDesigns) {
  Design d("keep");
  prepare(d);
  Made m;
  stage(0, d, m);
  Aggregate* items = nullptr;
  Instance* rep = nullptr;
  Value spare;
  {
    DesignFragment f(d);
    stage(2, f, m);
    rep = m.representation;
    items = const_cast<Value*>(rep->get("items"))->asAggregate();
    spare = f.text("made, not set");
    ASSERT_TRUE(d.adopt(f));
  }
  for (int i = 0; i < 40; ++i) items->push(m.points[size_t(i % 10)]);  // grows in the adopted memory
  EXPECT_EQ(items->size(), 49u);
  rep->set("name", "renamed");
  EXPECT_EQ(spare.asString(), "made, not set");
  Instance* item = d.create("descriptive_representation_item");
  item->set("name", "n");
  item->set("description", spare);
  CollectMessages msgs;
  const std::string text = writeString(d, {}, msgs);
  EXPECT_NE(text.find("'renamed'"), std::string::npos);
  EXPECT_NE(text.find("'made, not set'"), std::string::npos);
  d.remove(rep);
  EXPECT_EQ(d.byId(rep->id()), nullptr);
  EXPECT_TRUE(d.referrers(m.points[0]).empty());
}

TEST(DesignFragment, FailedAssignmentsKeepTheirNumbersInTheDesign) {
  Design d("failed");
  d.create("cartesian_point")->newAgg("coordinates").push(0.0);
  d.create("cartesian_point")->newAgg("coordinates").push(0.0);
  DesignFragment f(d);
  Instance* p = f.create("cartesian_point");
  p->set("name", "");
  p->newAgg("coordinates").push(1.0);
  EXPECT_FALSE(p->set("no_such_attribute", 1.0));
  ASSERT_TRUE(d.adopt(f));
  CollectMessages msgs;
  EXPECT_EQ(check(d, SchemaId::AP214e3, msgs), 3u);  // two unnamed points and the failed set
  EXPECT_TRUE(msgs.contains("#3")) << msgs.joined();
  EXPECT_TRUE(msgs.contains("no_such_attribute")) << msgs.joined();
}

TEST(DesignFragment, WhatAFragmentRefuses) {
  CollectMessages msgs;
  Design d("d"), other("other");
  DesignFragment f(d);
  f.create("cartesian_point");
  EXPECT_EQ(&f.target(), &d);
  EXPECT_FALSE(other.adopt(f));
  EXPECT_EQ(other.size(), 0u);
  EXPECT_TRUE(writeString(f, {}, msgs).empty());
  EXPECT_TRUE(msgs.contains("fragment"));
  auto dir = test::tempDir();
  std::filesystem::create_directories(dir);
  EXPECT_FALSE(write(f, dir / "f.stp", {}, msgs));
  EXPECT_FALSE(f.beginStream(dir / "f.stp", {}, msgs));
  EXPECT_FALSE(f.spill());
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
  f.addAnchor("a", f.all().front());
  EXPECT_FALSE(d.adopt(f));
  EXPECT_EQ(d.size(), 0u);
  EXPECT_EQ(f.size(), 1u);
}

// A fragment filled on another thread while the design goes on making, spilling and removing:
// the file is the one of the same steps on one thread.
TEST(DesignFragment, FilledOnAnotherThreadWhileTheDesignSpills) {
  constexpr int kPoints = 200;
  auto run = [](const std::filesystem::path& path, bool threaded) {
    CollectMessages msgs;
    Design d("threads");
    prepare(d);
    EXPECT_TRUE(d.beginStream(path, {}, msgs)) << msgs.joined();
    std::vector<Instance*> shared;
    for (int i = 0; i < kPoints; ++i) {
      Instance* p = d.create("cartesian_point");
      p->set("name", "");
      p->newAgg("coordinates").push(double(i));
      shared.push_back(p);
    }
    Instance* doomed = shared.back();  // removed by the design while the fragment refers to it
    DesignFragment f(d);
    size_t unsetSeen = 0;
    auto fill = [&] {
      for (int i = 0; i < kPoints; ++i) {
        Instance* v = f.create("vertex_point");
        v->set("name", "");
        v->set("vertex_geometry", shared[size_t(i)]);
        if (v->get("vertex_geometry")->isUnset()) ++unsetSeen;
      }
    };
    auto goOn = [&] {
      for (int i = 0; i < kPoints; ++i) {
        Instance* p = d.create("cartesian_point");
        p->set("name", "more");
        p->newAgg("coordinates").push(double(i)).push(1.0);
        if (i == 0) d.remove(doomed);  // before a spill writes it
        if (i % 20 == 0) d.spill();
      }
    };
    if (threaded) {
      std::thread worker(fill);
      goOn();
      worker.join();
    } else {
      goOn();
      fill();
    }
    EXPECT_LE(unsetSeen, 1u);
    EXPECT_TRUE(d.adopt(f));
    EXPECT_TRUE(d.spill());
    EXPECT_TRUE(write(d, path, {}, msgs)) << msgs.joined();
    return readFile(path);
  };
  auto dir = test::tempDir();
  std::filesystem::create_directories(dir);
  const std::string one = run(dir / "one.stp", false);
  ASSERT_FALSE(one.empty());
  for (int round = 0; round < 5; ++round) EXPECT_EQ(run(dir / "many.stp", true), one);
  std::filesystem::remove_all(dir);
}

// A design that grows from a few instances to tens of thousands, by instances of its own and by
// fragments adopted (some of them far larger than all it held before), streamed on one thread
// and on several (where its list of instances is made ahead aside): the file, the numbers and
// the counts of the design made in one piece.
TEST(DesignFragment, AGrowingDesignAdoptingFragmentsOfEverySizeKeepsItsInstancesInOrder) {
  struct Piece {
    size_t points;
    bool fragment;
  };
  // Past the sizes where the list grows: 4,096, 8,192, 65,536, and one adoption that takes it
  // past several of them at once.
  const std::vector<Piece> pieces = {{3000, false}, {2000, true}, {70000, true}, {500, false},
                                     {9000, true},  {1, true},    {40000, false}, {3, true}};
  auto make = [&](Design& d, const std::function<void()>& spill) {
    Instance* first = d.create("cartesian_point");
    first->newAgg("coordinates").push(0.0);
    for (const Piece& piece : pieces) {
      std::optional<DesignFragment> f;
      Design& in = piece.fragment ? f.emplace(d) : d;
      for (size_t i = 0; i < piece.points; ++i) {
        Instance* v = in.create("vertex_point");
        v->set("name", "");
        v->set("vertex_geometry", first);
      }
      if (f) {
        ASSERT_TRUE(d.adopt(*f));
      }
      spill();
    }
  };
  std::string whole;
  std::vector<std::pair<std::string, size_t>> wholeCounts;
  {
    Design d("grow");
    prepare(d);
    make(d, [] {});
    wholeCounts = d.typeCounts();
    CollectMessages msgs;
    whole = writeString(d, {}, msgs);
  }
  auto dir = test::tempDir();
  std::filesystem::create_directories(dir);
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    CollectMessages msgs;
    WriteOptions o;
    o.threads = threads;
    Design d("grow");
    prepare(d);
    ASSERT_TRUE(d.beginStream(dir / "grow.stp", o, msgs)) << msgs.joined();
    make(d, [&] { EXPECT_TRUE(d.spill()); });
    EXPECT_EQ(d.typeCounts(), wholeCounts);
    for (uint64_t id : {uint64_t(1), uint64_t(4097), uint64_t(5001), uint64_t(75001), uint64_t(124505)}) {
      ASSERT_NE(d.byId(id), nullptr) << id;
      EXPECT_EQ(d.byId(id)->id(), id);
    }
    EXPECT_EQ(d.byId(124506), nullptr);
    ASSERT_TRUE(write(d, dir / "grow.stp", o, msgs)) << msgs.joined();
    EXPECT_TRUE(readFile(dir / "grow.stp") == whole);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace stepkit
