// Values on demand read on worker threads (WorkerValues): what a worker reads is what the file
// read whole holds, whatever the converting thread and the other workers load and give back
// meanwhile, and nothing one thread gives back is in use on another.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <thread>
#include <unordered_map>

#include "test_util.h"

namespace fs = std::filesystem;
using namespace stepkit;
using test::onDemand;
using test::writeFile;

namespace {

// A value as text, reals to the bit; flat lists are read as rows, so that describing the values
// of a design read whole never changes them.
std::string describe(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Unset: return "$";
    case Value::Kind::Derived: return "*";
    case Value::Kind::Integer: return std::to_string(v.asInteger());
    case Value::Kind::Real: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%a", *v.asReal());
      return buf;
    }
    case Value::Kind::String: return "'" + std::string(v.asString()) + "'";
    case Value::Kind::Binary: return "\"" + std::string(v.asString()) + "\"";
    case Value::Kind::Logical: return "L" + std::to_string(int(v.asLogical()));
    case Value::Kind::Enum: return "." + std::string(v.asEnum()) + ".";
    case Value::Kind::Ref: return "#" + std::to_string(v.asRef()->id());
    case Value::Kind::Typed: return std::string(v.typeName()) + "(" + describe(*v.inner()) + ")";
    case Value::Kind::Aggregate: {
      const Aggregate& a = *v.asAggregate();
      std::string s;
      if (a.rows() != Aggregate::Rows::None) {
        s = a.rows() == Aggregate::Rows::Real ? "reals" : "integers";
        s += std::to_string(a.width()) + "(";
        for (size_t k = 0; k < a.size() * a.width(); ++k) {
          if (a.rows() == Aggregate::Rows::Integer) {
            s += std::to_string(a.integerRows()[k]) + ",";
          } else {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%a,", a.realRows()[k]);
            s += buf;
          }
        }
        return s + ")";
      }
      s = "(";
      for (const Value& m : a) s += describe(m) + ",";
      return s + ")";
    }
  }
  return "?";
}

std::string describe(const Instance& i) {
  std::string s = std::string(i.typeName()) + "(";
  for (size_t k = 0; k < i.size(); ++k) s += describe(i.at(k)) + ";";
  return s + ")";
}

// Instance kinds, numbered from 1 in each copy of the block; a copy's numbers are moved by a
// multiple of kStride. #99 names no instance in any copy.
constexpr uint64_t kStride = 100;
const char* const kKinds[] = {
    "#1=CARTESIAN_POINT('origin',(0.1,-2.5E-07,3.));",
    "#2=DIRECTION('z',(0.,0.,1.));",
    "#3=AXIS2_PLACEMENT_3D('',#1,#2,$);",
    // lists of lists of numbers, held flat
    "#4=UNKNOWN_THING(((1,2,3),(4,5,-6)),((0.5,1.5),(2.5,1.E300)));",
    "#5=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));",
    "#6=MEASURE_REPRESENTATION_ITEM('it''s \\X2\\00E9\\X0\\ caf\xC3\xA9',LENGTH_MEASURE(2.5),#5);",
    "#7=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#1),(#1,#1)),.UNSPECIFIED.,.F.,.F.,.U.,(2),(2),(0.,1.),(0.,1.),"
    ".UNSPECIFIED.);",
    "#8=VERTEX_POINT('unresolved',#99);",
    "#9=UNKNOWN_THING(\"0FF\",!USER_TYPE(1),(A(1),B((#1,(#2)))),(),((),()));",
    "#10=ORIENTED_EDGE('',*,*,#11,.T.);",
    "#11=EDGE_CURVE('',#12,#12,#3,.T.);",
    "#12=VERTEX_POINT('',#1);",
    "#13=(UNKNOWN_A(#1)UNKNOWN_B(2,3));",
    "#14=UNKNOWN_THING(12345678901234567890,1.E-300,-0.,'');",
    // "name" is the second attribute here and the first of a point: one key flips between them
    "#15=PRODUCT('pid','pname','',());",
};
constexpr uint64_t kKindCount = std::size(kKinds);

// The kinds, copied `copies` times.
std::string blocks(size_t copies) {
  std::string data;
  for (size_t c = 0; c < copies; ++c)
    for (const char* kind : kKinds) {
      for (const char* p = kind; *p; ++p) {
        data += *p;
        if (*p != '#') continue;
        uint64_t n = 0;
        while (p[1] >= '0' && p[1] <= '9') n = n * 10 + uint64_t(*++p - '0');
        data += std::to_string(n + c * kStride);
      }
      data += "\n";
    }
  return data;
}

class WorkerValuesTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::tempDir(); }
  void TearDown() override { fs::remove_all(dir_); }
  std::unique_ptr<Design> readOnDemand(const fs::path& f) {
    CollectMessages msgs;
    auto d = read(f, onDemand(), msgs);
    EXPECT_TRUE(d && d->valuesOnDemand() && d->hasBackRefs()) << msgs.joined();
    return d;
  }
  fs::path dir_;
};

// Every kind read on 1, 2 and 8 workers at once, over stretches of the design that overlap,
// each under scopes nested in its own WorkerValues, while the converting thread opens and
// closes scopes over the same instances: each read gives what the file read whole gives.
TEST_F(WorkerValuesTest, ReadAsWholeOnManyThreadsAtOnce) {
  constexpr size_t kCopies = 60;
  const fs::path f = dir_ / "kinds.stp";
  writeFile(f, test::wrap(blocks(kCopies)));
  CollectMessages wholeMsgs;
  auto whole = read(f, {}, wholeMsgs);
  ASSERT_TRUE(whole) << wholeMsgs.joined();
  ASSERT_EQ(whole->size(), kCopies * kKindCount);
  std::vector<uint64_t> ids;
  std::unordered_map<uint64_t, std::string> expected;
  for (const Instance* i : whole->all()) {
    ids.push_back(i->id());
    expected[i->id()] = describe(*i);
  }
  static const AttrKey kName("name");

  for (unsigned threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " worker(s)");
    auto d = readOnDemand(f);
    ASSERT_TRUE(d);
    const bool damagedByTheRead = d->damaged();  // the reference to no instance
    // A stretch of the design from `from`; what differs is noted.
    auto readStretch = [&](size_t from, size_t count, std::string& faults) {
      for (size_t k = 0; k < count; ++k) {
        const Instance* i = d->byId(ids[(from + k) % ids.size()]);
        const std::string seen = describe(*i);
        if (seen != expected.at(i->id())) faults += "#" + std::to_string(i->id()) + ": " + seen + "\n";
        const Value* name = i->get(kName);
        const bool named = i->isa("product") || i->isa("cartesian_point");
        if (named && (!name || name->asString() != (i->isa("product") ? "pname" : "origin")))
          faults += "#" + std::to_string(i->id()) + ": name through a shared key\n";
      }
    };
    const size_t third = ids.size() / 3;
    std::atomic<unsigned> running{threads};
    std::vector<std::string> faults(threads);
    std::vector<CollectMessages> found(threads);
    std::vector<size_t> heldInner(threads), heldOuter(threads), heldAfter(threads);
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < threads; ++w)
      workers.emplace_back([&, w] {
        WorkerValues mine(found[w]);
        for (size_t round = 0; round < 4; ++round) {
          Design::ValueScope outer(d.get());
          const size_t from = (w * 97 + round * 211) % ids.size();
          readStretch(from, third, faults[w]);
          {
            // overlaps the outer stretch and goes past it
            Design::ValueScope inner(d.get());
            readStretch(from + third / 2, third, faults[w]);
            heldInner[w] = d->valuesHeld();
          }
          heldOuter[w] = d->valuesHeld();
        }
        heldAfter[w] = d->valuesHeld();
        running.fetch_sub(1);
      });
    std::string convertingFaults;
    size_t from = 0;
    do {
      // the converting thread holds a stretch while it reads the next one in a scope inside
      Design::ValueScope held(d.get());
      readStretch(from, 40, convertingFaults);
      {
        Design::ValueScope inner(d.get());
        readStretch(from + 20, 40, convertingFaults);
      }
      from += 31;
    } while (running.load() > 0 || from < ids.size());
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(convertingFaults, "");
    EXPECT_EQ(d->valuesHeld(), 0u);
    EXPECT_EQ(d->damaged(), damagedByTheRead);
    for (unsigned w = 0; w < threads; ++w) {
      SCOPED_TRACE("worker " + std::to_string(w));
      EXPECT_EQ(faults[w], "");
      EXPECT_EQ(found[w].joined(), "");
      EXPECT_EQ(heldInner[w], third + third / 2);
      EXPECT_EQ(heldOuter[w], third) << "the inner scope gave back only its own";
      EXPECT_EQ(heldAfter[w], 0u);
    }
  }
}

// Scopes nest on a worker over the worker's own values, and neither side gives back what the
// other uses: pointers into values read before stay readable (the address sanitizer build
// poisons what is given back).
TEST_F(WorkerValuesTest, ScopesNestOnAWorker) {
  const fs::path f = dir_ / "nest.stp";
  writeFile(f, test::wrap(blocks(1)));
  auto d = readOnDemand(f);
  ASSERT_TRUE(d);
  Design::ValueScope converting(d.get());
  const Aggregate* convertingCoords = d->byId(1)->agg("coordinates");
  ASSERT_EQ(d->valuesHeld(), 1u);
  CollectMessages found, foundNested;
  std::vector<size_t> held;
  std::string outerName;
  std::vector<double> outerCoords, convertingSeen;
  std::thread worker([&] {
    WorkerValues mine(found);
    held.push_back(d->valuesHeld());  // none: the converting thread's are not this thread's
    Design::ValueScope outer(d.get());
    std::optional<std::string_view> name = d->byId(1)->str("name");
    const Aggregate* coords = d->byId(1)->agg("coordinates");
    {
      Design::ValueScope inner(d.get());
      EXPECT_EQ(d->byId(3)->ref("location"), d->byId(1));
      EXPECT_EQ(d->byId(1)->str("name"), "origin");  // held by the outer scope: not parsed again
      EXPECT_EQ(d->byId(2)->str("name"), "z");
      held.push_back(d->valuesHeld());
    }
    held.push_back(d->valuesHeld());
    // the last instance the inner scope read, read again: given back, so parsed again
    EXPECT_EQ(d->byId(2)->str("name"), "z");
    held.push_back(d->valuesHeld());
    {
      // a WorkerValues nested is a world of its own
      WorkerValues nested(foundNested);
      held.push_back(d->valuesHeld());
      EXPECT_EQ(d->byId(1)->str("name"), "origin");
      held.push_back(d->valuesHeld());
    }
    held.push_back(d->valuesHeld());
    outerName = std::string(name.value_or("?"));
    outerCoords = coords->reals();
    convertingSeen = convertingCoords->reals();  // the converting thread's, still held there
  });
  worker.join();
  EXPECT_EQ(held, (std::vector<size_t>{0, 3, 1, 2, 0, 1, 2}));
  EXPECT_EQ(outerName, "origin");
  EXPECT_EQ(outerCoords, (std::vector<double>{0.1, -2.5E-07, 3.}));
  EXPECT_EQ(convertingSeen, outerCoords);
  EXPECT_EQ(d->valuesHeld(), 1u) << "a worker's reads are no values of the converting thread";
  EXPECT_EQ(convertingCoords->reals(), outerCoords);
  EXPECT_EQ(found.joined() + foundNested.joined(), "");
}

// A file changed under the design: a worker's values read unset, what it found is recorded on
// its thread in the order met, and the design's flag is the converting thread's to set.
TEST_F(WorkerValuesTest, DamagedValuesRecordedOnTheWorker) {
  const std::string original = test::wrap(
      "#1=CARTESIAN_POINT('origin',(0.,0.,0.));\n#2=DIRECTION('z',(0.,0.,1.));\n#3=AXIS2_PLACEMENT_3D('',#1,#2,$);");
  std::string renumbered = original;
  renumbered.replace(renumbered.find("#1=CARTESIAN_POINT"), 18, "#9=CARTESIAN_POINT");
  const std::string changedText = ": the file no longer holds this instance as it was read (changed since?); its values read unset";
  const struct {
    const char* name;
    std::string text;
    std::string found;  // for reads of #3 then #1
  } changes[] = {
      {"other text", renumbered, "error: #1" + changedText},
      {"cut short", original.substr(0, original.find("#3=")), "error: #3" + changedText},
      {"emptied", "", "error: #3" + changedText + "\nerror: #1" + changedText},
  };
  const fs::path f = dir_ / "changed.stp";
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    writeFile(f, original);
    auto d = readOnDemand(f);
    ASSERT_TRUE(d && !d->damaged());
    writeFile(f, change.text);
    CollectMessages found;
    bool anyUnset = false;
    std::thread([&] {
      WorkerValues mine(found);
      Design::ValueScope scope(d.get());
      const Instance* placement = d->byId(3);
      const Instance* point = d->byId(1);
      const bool located = placement->ref("location");
      const bool named = point->str("name").has_value();
      anyUnset = !located || !named;
    }).join();
    EXPECT_TRUE(anyUnset);
    std::string said;
    for (const auto& e : found.all()) {
      EXPECT_EQ(e.severity, Severity::Error);
      EXPECT_EQ(e.context, d->name());
      said += (said.empty() ? "" : "\n") + std::string("error: ") + e.text;
    }
    EXPECT_EQ(said, change.found);
    EXPECT_FALSE(d->damaged()) << "marked from a worker";
    // the converting thread's own read marks it at once, as before
    EXPECT_FALSE(d->byId(3)->ref("location") && d->byId(1)->str("name"));
    EXPECT_TRUE(d->damaged());
  }
}

// A changed design keeps every value, its changes only where the converting thread holds them:
// a worker reads those, and parses the rest.
TEST_F(WorkerValuesTest, AChangedDesignReadAsChanged) {
  const fs::path f = dir_ / "pinned.stp";
  writeFile(f, test::wrap(blocks(2)));
  auto d = readOnDemand(f);
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->byId(12)->set("name", "changed"));
  const size_t heldBefore = d->valuesHeld();
  CollectMessages found;
  std::string changed, parsed, again;
  std::thread([&] {
    WorkerValues mine(found);
    {
      Design::ValueScope scope(d.get());
      changed = std::string(d->byId(12)->str("name").value_or("?"));
      parsed = std::string(d->byId(101)->str("name").value_or("?"));
    }
    again = std::string(d->byId(12)->str("name").value_or("?"));
  }).join();
  EXPECT_EQ(changed, "changed");
  EXPECT_EQ(again, "changed");
  EXPECT_EQ(parsed, "origin");
  EXPECT_EQ(d->valuesHeld(), heldBefore);
  EXPECT_EQ(found.joined(), "");
}

// Back references are built before workers read: a design read on demand has them from its
// read; one read whole builds them on the first query, which a worker may not make.
TEST_F(WorkerValuesTest, BackReferencesOnWorkers) {
  const std::string text = test::wrap(blocks(1));
  const fs::path f = dir_ / "refs.stp";
  writeFile(f, text);
  CollectMessages msgs;
  auto whole = test::parse(text, msgs);
  auto lazy = readOnDemand(f);
  ASSERT_TRUE(whole && lazy) << msgs.joined();
  ASSERT_FALSE(whole->hasBackRefs());
  auto usersOfPoint = [](const Design& d, CollectMessages& found) {
    std::vector<uint64_t> r;
    std::thread([&] {
      WorkerValues mine(found);
      for (Instance* i : d.usedIn(d.byId(1), "vertex_point", "vertex_geometry")) r.push_back(i->id());
      for (Instance* i : d.referrers(d.byId(1), "axis2_placement_3d")) r.push_back(i->id());
    }).join();
    return r;
  };
  const std::vector<uint64_t> users{12, 3};
  CollectMessages refused, built, onDemandFound;
  EXPECT_EQ(usersOfPoint(*whole, refused), std::vector<uint64_t>{});
  EXPECT_EQ(refused.count(Severity::Error), 2u) << refused.joined();
  EXPECT_FALSE(whole->hasBackRefs());
  whole->buildBackRefs();
  EXPECT_EQ(usersOfPoint(*whole, built), users);
  EXPECT_EQ(usersOfPoint(*lazy, onDemandFound), users);
  EXPECT_EQ(built.joined() + onDemandFound.joined(), "");
  EXPECT_EQ(lazy->valuesHeld(), 0u);
}

// A worker's WorkerValues may outlive a design it read: a design read later, wherever it
// lies, is read from its own file.
TEST_F(WorkerValuesTest, ADesignReadAfterOneDestroyedIsReadAsItself) {
  const fs::path first = dir_ / "first.stp", second = dir_ / "second.stp";
  writeFile(first, test::wrap("#1=CARTESIAN_POINT('first',(0.,0.,0.));"));
  writeFile(second, test::wrap("#1=CARTESIAN_POINT('second',(1.,1.,1.));"));
  std::vector<std::string> names;
  CollectMessages found;
  std::thread([&] {
    WorkerValues mine(found);
    for (const fs::path& f : {first, second, first}) {
      // read and destroyed between the worker's reads (here on its own thread: where the
      // design is made is nothing to the worker's table)
      auto d = readOnDemand(f);
      if (!d) return;
      names.emplace_back(d->byId(1)->str("name").value_or("?"));
      names.push_back(std::to_string(d->valuesHeld()));
    }
  }).join();
  EXPECT_EQ(names, (std::vector<std::string>{"first", "1", "second", "1", "first", "1"}));
  EXPECT_EQ(found.joined(), "");
}

// WorkerValues made one after another on a thread (a part's job at a time) each begin with
// nothing held and report to their own messages, whichever design the one before read.
TEST_F(WorkerValuesTest, OneAfterAnotherOnAThreadEachHoldsAndSaysItsOwn) {
  const fs::path first = dir_ / "first.stp", second = dir_ / "second.stp";
  const std::string text = test::wrap("#1=CARTESIAN_POINT('first',(0.,0.,0.));\n#2=DIRECTION('z',(0.,0.,1.));");
  writeFile(first, text);
  writeFile(second, test::wrap("#1=CARTESIAN_POINT('second',(1.,1.,1.));"));
  std::vector<std::string> seen;
  CollectMessages found[4];
  std::thread([&] {
    auto a = readOnDemand(first);
    auto b = readOnDemand(second);
    if (!a || !b) return;
    auto job = [&](Design& d, CollectMessages& mine, int id) {
      WorkerValues values(mine);
      seen.push_back(std::to_string(d.valuesHeld()));
      const Instance* i = d.byId(id);
      seen.emplace_back(i && i->str("name") ? *i->str("name") : std::string_view("?"));
      seen.push_back(std::to_string(d.valuesHeld()));
    };
    job(*a, found[0], 1);
    job(*a, found[1], 2);
    job(*b, found[2], 1);
    // the first design's file changed since it was read: said to the job that meets it
    b.reset();
    writeFile(first, "");
    job(*a, found[3], 1);
  }).join();
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "first", "1", "0", "z", "1", "0", "second", "1", "0", "?", "1"}));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(found[k].joined(), "") << k;
  EXPECT_NE(found[3].joined().find("#1: the file no longer holds this instance"), std::string::npos) << found[3].joined();
}

// Written instances read on several threads at once are all counted.
TEST_F(WorkerValuesTest, SpilledReadsCountedOnEveryThread) {
  Design d("streamed");
  CollectMessages msgs;
  ASSERT_TRUE(d.beginStream(dir_ / "streamed.stp", {}, msgs)) << msgs.joined();
  Instance* p = d.create("cartesian_point");
  p->set("name", "p");
  ASSERT_TRUE(d.spill()) << msgs.joined();
  constexpr size_t kReads = 20000;
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      CollectMessages found;
      WorkerValues mine(found);
      for (size_t k = 0; k < kReads; ++k)
        if (!p->get("name")->isUnset()) return;
    });
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(d.spilledReads(), 4 * kReads);
  d.endStream();
}

}  // namespace
