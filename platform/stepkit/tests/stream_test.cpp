// Streamed output: the file must be the whole-design write's, whatever the spill points, and a
// streamed design must never hand out freed memory nor let a wrong file pass as written; it
// counts its instances by type as the whole design does.
#include <stepkit/units.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include "test_util.h"

namespace stepkit {
namespace {

// Names in a folder, sorted.
std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Builds the same design every time; between steps calls step(k), where spills go.
constexpr int kSteps = 12;
void build(Design& d, const std::function<void(int)>& step) {
  d.header().timeStamp = "2025-01-01T00:00:00";
  d.header().description = {"stream check"};
  d.header().author = {"Zoë"};
  d.header().schemas = {"AUTOMOTIVE_DESIGN { 1 0 10303 214 3 1 1 }"};
  Instance* ctx = d.create("application_context");
  ctx->set("application", "automotive design");
  step(0);
  std::vector<Instance*> points;
  for (int i = 0; i < 40; ++i) {
    Instance* p = d.create("cartesian_point");
    p->set("name", i % 3 ? "" : "p\xE2\x82\xAC\xF0\x9F\x98\x80 'quoted'");  // euro sign, emoji, quotes
    p->newAgg("coordinates").push(i * 0.1).push(-1e-7 * i).push(i == 7 ? std::nan("") : 1.0e22);
    points.push_back(p);
  }
  step(1);
  Instance* gone = d.create("cartesian_point");
  gone->newAgg("coordinates").push(1.0);
  d.remove(gone);  // removed before any spill that would cover it
  step(2);
  Instance* poly = d.create("polyline");
  poly->set("name", std::string(150, 'x'));  // a string longer than the line width
  Aggregate& pts = poly->newAgg("points");
  for (Instance* p : points) pts.push(p);  // references to instances written already
  step(3);
  Instance* u = d.createComplex({"length_unit", "si_unit"});
  u->setEnum("prefix", "MILLI");  // a name copied into the design after spills
  u->set("name", Value::enumeration("metre"));
  Instance* meas = d.create("measure_representation_item");
  meas->set("name", "len");
  meas->setTyped("value_component", "length_measure", 2.5);
  meas->set("unit_component", u);
  step(4);
  Instance* rep = d.create("shape_representation");
  rep->set("name", "");
  Aggregate& items = rep->newAgg("items");
  for (int i = 0; i < 20; ++i) items.push(points[size_t(i)]);  // grown past its first size
  Instance* mm = units::makeUnit(d, 2);
  rep->set("context_of_items", ctx);
  step(5);
  EXPECT_EQ(units::makeUnit(d, 2), mm);  // reused after it was written
  units::makeMeasureItem(d, 3.0, mm, "len2");
  Instance* ds = d.create("descriptive_representation_item");
  ds->set("name", "bin");
  ds->set("description", "\\X2\\00E9\\X0\\ kept as escaped");
  step(6);
  for (int k = 7; k < kSteps; ++k) {
    Instance* p = d.create("cartesian_point");
    p->set("name", "late");
    Aggregate& c = p->newAgg("coordinates");
    c.newAgg().push(int64_t(k)).push(d.text("nested"));
    if (k == 9)  // a batch that wakes the threads and spans several slices, with a real that is no number
      for (int i = 0; i < 3000; ++i) {
        Instance* q = d.create("cartesian_point");
        q->set("name", d.text("q" + std::to_string(i)));
        q->newAgg("coordinates").push(i * 0.5).push(i == 1200 ? std::nan("") : -i * 1e-3);
      }
    step(k);
  }
}

struct Written {
  std::string bytes;
  std::vector<size_t> progress;
  int schemaCalls = 0;
};

WriteOptions optionsFor(Format f, int width, Written& w) {
  WriteOptions o;
  o.format = f;
  o.lineWidth = width;
  o.progressStep = 7;
  o.progress = [&w](size_t n) {
    w.progress.push_back(n);
    return 0;
  };
  o.fileSchemaHook = [&w](const Design& d, size_t i) {
    ++w.schemaCalls;
    return d.header().schemas[i];
  };
  return o;
}

struct Case {
  const char* name;
  Format format;
  int width;
  std::vector<int> spillAt;  // steps after which to spill
  bool purged = false;        // the design's order purged of removed instances after each step
};

TEST(Stream, SameBytesAsTheWholeWriteWhereverTheSpillsFallOnAnyThreads) {
  std::vector<int> every;
  for (int k = 0; k < kSteps; ++k) every.push_back(k);
  const Case cases[] = {
      {"never spilled", Format::Part21, 70, {}},
      {"spilled at every step", Format::Part21, 70, every},
      {"a few spills", Format::Part21, 70, {1, 3, 6}},
      {"spills, unbroken lines", Format::Part21, 0, {0, 2, 4, 11}},
      {"zipped", Format::Part21Zip, 70, {1, 4, 5, 9}},
      {"zipped, spilled at every step", Format::Part21Zip, 70, every},
      // a removed instance spilled over, then purged: the next spill starts where order moved to
      {"spills around a purge", Format::Part21, 70, {1, 2, 3, 9}, true},
  };
  auto dir = test::tempDir();
  for (const Case& c : cases)
    for (unsigned threads : {1u, 2u, 8u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      // Same file names: a zip archive holds its member's.
      std::filesystem::create_directories(dir / "whole");
      std::filesystem::create_directories(dir / "stream");
      const auto wholePath = dir / "whole" / "box.stp";
      const auto streamPath = dir / "stream" / "box.stp";
      Written whole, streamed;
      CollectMessages wholeMsgs, streamMsgs;
      std::vector<std::pair<std::string, size_t>> wholeCounts;
      {
        Design d("box");
        build(d, [](int) {});
        wholeCounts = d.typeCounts();
        WriteOptions o = optionsFor(c.format, c.width, whole);
        ASSERT_TRUE(write(d, wholePath, o, wholeMsgs)) << wholeMsgs.joined();
        whole.bytes = readFile(wholePath);
      }
      {
        Design d("box");
        WriteOptions o = optionsFor(c.format, c.width, streamed);
        o.threads = threads;
        bool begun = false;
        build(d, [&](int k) {
          if (!begun) begun = d.beginStream(streamPath, o, streamMsgs);  // after the first instance
          for (int s : c.spillAt)
            if (s == k) {
              EXPECT_TRUE(d.spill());
            }
          if (c.purged) d.all();
        });
        ASSERT_TRUE(begun) << streamMsgs.joined();
        // what the spills wrote counted with what they left
        EXPECT_EQ(d.typeCounts(), wholeCounts);
        ASSERT_TRUE(write(d, streamPath, o, streamMsgs)) << streamMsgs.joined();
        EXPECT_EQ(d.typeCounts(), wholeCounts);
        streamed.bytes = readFile(streamPath);
        EXPECT_EQ(d.spilledReads(), 0u);
        EXPECT_EQ(d.spilledChanges(), 0u);
      }
      if (c.format == Format::Part21)
        EXPECT_EQ(streamed.bytes, whole.bytes);
      else
        EXPECT_TRUE(streamed.bytes == whole.bytes);
      EXPECT_EQ(streamed.progress, whole.progress);
      EXPECT_EQ(streamed.schemaCalls, whole.schemaCalls);
      // the first real that is no number is warned about once, naming its instance
      EXPECT_EQ(streamMsgs.joined(), wholeMsgs.joined());
      EXPECT_EQ(wholeMsgs.count(Severity::Warning), 1u) << wholeMsgs.joined();
      EXPECT_EQ(entries(dir / "stream"), std::vector<std::string>{"box.stp"});
    }
  std::filesystem::remove_all(dir);
}

// A stream of several megabytes written over a file, on threads (its text sent on to the disk
// as it goes, the file replaced dropping its cache aside) and on one: the whole write's bytes,
// and the old file as it was until the end.
TEST(Stream, ALargeStreamReplacingAFileIsTheWholeWrite) {
  auto dir = test::tempDir();
  const auto target = dir / "large.stp";
  auto make = [](Design& d, const std::function<void()>& spill) {
    for (int i = 0; i < 120000; ++i) {
      d.create("cartesian_point")->newAgg("coordinates").push(i * 0.25).push(-i * 1e-3).push(1.0 / (i + 1));
      if (i % 10000 == 9999) spill();
    }
  };
  std::string whole;
  {
    Design d("large");
    d.header().timeStamp = "2025-01-01T00:00:00";
    make(d, [] {});
    CollectMessages msgs;
    whole = writeString(d, {}, msgs);
  }
  ASSERT_GT(whole.size(), size_t(6) << 20);  // text sent on to the disk more than once
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    { std::ofstream(target, std::ios::binary) << "old file"; }
    WriteOptions o;
    o.threads = threads;
    CollectMessages msgs;
    Design d("large");
    d.header().timeStamp = "2025-01-01T00:00:00";
    ASSERT_TRUE(d.beginStream(target, o, msgs)) << msgs.joined();
    make(d, [&] {
      EXPECT_TRUE(d.spill());
      EXPECT_EQ(readFile(target), "old file");
    });
    ASSERT_TRUE(write(d, target, o, msgs)) << msgs.joined();
    EXPECT_TRUE(readFile(target) == whole);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"large.stp"});
  }
  std::filesystem::remove_all(dir);
}

// The threads a stream formats on outlive no design: written or abandoned, once it is gone so
// are they; written, they end on their own once the write is done, the design still there.
TEST(Stream, TheFormattingThreadsEndWithTheirDesign) {
  auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
  };
  auto dir = test::tempDir();
  const auto before = threads();
  for (bool finish : {true, false}) {
    SCOPED_TRACE(finish);
    {
      WriteOptions o;
      o.threads = 4;
      CollectMessages msgs;
      Design d("threads");
      ASSERT_TRUE(d.beginStream(dir / "t.stp", o, msgs));
      for (int i = 0; i < 5000; ++i) d.create("cartesian_point")->newAgg("coordinates").push(double(i));
      ASSERT_TRUE(d.spill());
      EXPECT_GT(threads(), before);
      if (finish) {
        ASSERT_TRUE(write(d, dir / "t.stp", o, msgs)) << msgs.joined();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (threads() > before && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(threads(), before);
      }
    }
    EXPECT_EQ(threads(), before);
  }
  std::filesystem::remove_all(dir);
}

// Spills, each a few hundred instances, a few of each breaking the schema, and more of them left
// for the final write: whatever the threads, the same messages in the same order, the same count
// of those not shown, and no file; also when the final write is refused for another reason.
TEST(Stream, CheckMessagesComeInOrderOnAnyThreads) {
  const bool headerChanged[] = {false, true};
  auto dir = test::tempDir();
  for (bool changed : headerChanged) {
    std::string oneThread;
    for (unsigned threads : {1u, 2u, 8u}) {
      SCOPED_TRACE(std::string(changed ? "header changed" : "finished") + ", threads " + std::to_string(threads));
      WriteOptions o;
      o.check = true;
      o.threads = threads;
      CollectMessages msgs;
      {
        Design d("checked");
        ASSERT_TRUE(d.beginStream(dir / "checked.stp", o, msgs)) << msgs.joined();
        auto points = [&](int n) {
          for (int i = 0; i < n; ++i) {
            Instance* p = d.create("cartesian_point");
            if (i % 150 == 0) continue;  // coordinates unset: a violation
            p->set("name", "");
            p->newAgg("coordinates").push(1.0);
          }
          d.create("cartesian_point")->set("radius", 2.0);  // no such attribute: said before the batch
        };
        for (int batch = 0; batch < 6; ++batch) {
          points(700);
          EXPECT_TRUE(d.spill());
        }
        points(1100);
        if (changed) d.header().author = {"someone else"};
        EXPECT_FALSE(write(d, dir / "checked.stp", o, msgs));
      }
      EXPECT_EQ(msgs.contains("more violation(s) of the schema not shown"), !changed) << msgs.joined();
      EXPECT_EQ(msgs.contains("the header changed"), changed) << msgs.joined();
      EXPECT_EQ(entries(dir), std::vector<std::string>{});
      if (threads == 1)
        oneThread = msgs.joined();
      else
        EXPECT_EQ(msgs.joined(), oneThread);
    }
  }
  std::filesystem::remove_all(dir);
}

// A file that cannot grow past a few kilobytes, its text given to it a megabyte at a time:
// whatever the threads, the write that fails is the one a single thread's would be (a spill's,
// or the final write's when the spills stay under a megabyte), it fails a later spill or the
// final write with the one-thread messages, and no file is left, not even a temporary.
TEST(Stream, AWriteErrorOnTheThreadsFailsTheWriteAndLeavesNoFile) {
  struct Case {
    const char* name;
    int pointsPerSpill;
    bool spillFails;
  };
  const Case cases[] = {
      {"the spills hold less than a megabyte", 300, false},
      {"a spill reaches a megabyte", 5000, true},
  };
  auto dir = test::tempDir();
  struct rlimit was {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  for (const Case& c : cases) {
    std::string oneThread;
    for (unsigned threads : {1u, 2u, 8u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      WriteOptions o;
      o.threads = threads;
      CollectMessages msgs;
      Design d("full");
      ASSERT_TRUE(d.beginStream(dir / "full.stp", o, msgs)) << msgs.joined();
      struct rlimit small = was;
      small.rlim_cur = 16 << 10;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
      bool spills = true;
      for (int batch = 0; batch < 10 && spills; ++batch) {
        for (int i = 0; i < c.pointsPerSpill; ++i) {
          Instance* p = d.create("cartesian_point");
          p->set("name", "point");
          p->newAgg("coordinates").push(i * 0.25).push(1.0).push(-2.0);
        }
        spills = d.spill();
      }
      EXPECT_FALSE(write(d, dir / "full.stp", o, msgs));
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &was), 0);
      EXPECT_EQ(msgs.contains("the file could not be written"), c.spillFails) << msgs.joined();
      EXPECT_TRUE(msgs.contains("the file was not written")) << msgs.joined();
      EXPECT_EQ(entries(dir), std::vector<std::string>{});
      if (threads == 1)
        oneThread = msgs.joined();
      else
        EXPECT_EQ(msgs.joined(), oneThread);
    }
  }
  std::signal(SIGXFSZ, handler);
  std::filesystem::remove_all(dir);
}

// With a bound of a byte, each spill waits until only its own batch is held, and a batch larger
// than the bound still goes through; destroyed on the way, the stream leaves nothing.
TEST(Stream, WhatTheThreadsHoldStaysWithinTheBound) {
  auto dir = test::tempDir();
  std::string expected;
  {
    Design d("held");
    for (int i = 0; i < 4000; ++i) d.create("cartesian_point")->newAgg("coordinates").push(double(i));
    CollectMessages msgs;
    expected = writeString(d, {}, msgs);
  }
  for (bool finish : {true, false}) {
    SCOPED_TRACE(finish);
    WriteOptions o;
    o.threads = 4;
    o.streamBytesHeld = 1;
    CollectMessages msgs;
    Design d("held");
    ASSERT_TRUE(d.beginStream(dir / "held.stp", o, msgs));
    for (int batch = 0; batch < 8; ++batch) {
      for (int i = 0; i < 500; ++i) d.create("cartesian_point")->newAgg("coordinates").push(double(batch * 500 + i));
      ASSERT_TRUE(d.spill()) << msgs.joined();
      EXPECT_LE(d.spillsHeld(), 1u);
    }
    if (!finish) continue;  // destroyed with a batch on the threads
    ASSERT_TRUE(write(d, dir / "held.stp", o, msgs)) << msgs.joined();
    std::string text = readFile(dir / "held.stp");
    EXPECT_EQ(text.substr(text.find("DATA;")), expected.substr(expected.find("DATA;")));
    std::filesystem::remove(dir / "held.stp");
  }
  EXPECT_EQ(entries(dir), std::vector<std::string>{});
  std::filesystem::remove_all(dir);
}

// A design with some instances written out, and a second batch still held.
struct Spilled : ::testing::Test {
  std::filesystem::path dir = test::tempDir();
  std::filesystem::path out = dir / "out.stp";
  CollectMessages msgs;
  std::unique_ptr<Design> d;
  Instance* early = nullptr;
  Instance* later = nullptr;
  void SetUp() override {
    std::filesystem::create_directories(dir);
    d = std::make_unique<Design>("d");
    ASSERT_TRUE(d->beginStream(out, {}, msgs)) << msgs.joined();
    early = d->create("cartesian_point");
    early->set("name", "early");
    early->newAgg("coordinates").push(1.0);
    ASSERT_TRUE(d->spill());
    later = d->create("vertex_point");
    later->set("name", "later");
    later->set("vertex_geometry", early);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void expectNothingWritten() {
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(entries(dir), std::vector<std::string>{});  // no temporary left either
  }
};

TEST_F(Spilled, WrittenInstancesReadUnsetAndStayReferenceTargets) {
  EXPECT_TRUE(early->get("name")->isUnset());
  EXPECT_EQ(early->agg("coordinates"), nullptr);
  EXPECT_TRUE(early->at(1).isUnset());
  EXPECT_EQ(d->spilledReads(), 3u);
  EXPECT_EQ(later->ref("vertex_geometry"), early);
  EXPECT_EQ(d->spilledReads(), 3u);  // the unwritten instance reads freely
  EXPECT_EQ(d->byId(early->id()), early);
  ASSERT_TRUE(write(*d, out, {}, msgs)) << msgs.joined();
  const std::string text = readFile(out);
  EXPECT_NE(text.find("#1=CARTESIAN_POINT('early',(1.));"), std::string::npos) << text;
  EXPECT_NE(text.find("#2=VERTEX_POINT('later',#1);"), std::string::npos) << text;
}

TEST_F(Spilled, ChangingWhatIsWrittenFailsTheFinalWrite) {
  struct Change {
    const char* name;
    std::function<void(Design&, Instance*)> apply;
  };
  const Change changes[] = {
      {"set", [](Design&, Instance* i) { EXPECT_FALSE(i->set("name", "changed")); }},
      {"new aggregate", [](Design&, Instance* i) { i->newAgg("coordinates").push(2.0); }},
      {"remove", [](Design& dd, Instance* i) { dd.remove(i); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.apply(*d, early);
    EXPECT_EQ(d->spilledChanges(), 1u);
    EXPECT_TRUE(d->byId(early->id()));  // a removal is refused too
    msgs = {};
    EXPECT_FALSE(write(*d, out, {}, msgs));
    EXPECT_TRUE(msgs.contains("change(s) to instances already written (first #1)")) << msgs.joined();
    expectNothingWritten();
  }
}

TEST_F(Spilled, FailuresLeaveNoFileBehind) {
  {
    SCOPED_TRACE("header changed after it was written");
    d->header().author = {"someone else"};
    EXPECT_FALSE(write(*d, out, {}, msgs));
    EXPECT_TRUE(msgs.contains("the header changed")) << msgs.joined();
    expectNothingWritten();
  }
  {
    SCOPED_TRACE("the progress hook stops the final write");
    TearDown();
    SetUp();
    WriteOptions o;
    o.progressStep = 1;
    o.progress = [](size_t n) { return n == 1 ? 7 : 0; };  // stops on the replayed call
    EXPECT_FALSE(write(*d, out, o, msgs));
    EXPECT_TRUE(msgs.contains("write stopped by the progress hook (7)")) << msgs.joined();
    expectNothingWritten();
  }
  {
    SCOPED_TRACE("destroyed unfinished");
    TearDown();
    SetUp();
    // The text goes to a hidden temporary beside the output until the stream ends.
    const std::vector<std::string> during = entries(dir);
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0].rfind(".out.stp.", 0), 0u) << during[0];
    d.reset();
    expectNothingWritten();
  }
  {
    SCOPED_TRACE("abandoned");
    TearDown();
    SetUp();
    d->endStream();
    EXPECT_FALSE(d->streaming());
    expectNothingWritten();
    EXPECT_FALSE(write(*d, out, {}, msgs));  // the written instances are gone
    EXPECT_TRUE(msgs.contains("cannot be written again")) << msgs.joined();
    expectNothingWritten();
  }
}

TEST_F(Spilled, OnlyTheStreamsFileCanBeWrittenAndOnlyOnce) {
  const auto other = dir / "other.stp";
  EXPECT_FALSE(write(*d, other, {}, msgs));
  WriteOptions unbroken;
  unbroken.lineWidth = 0;
  EXPECT_FALSE(write(*d, out, unbroken, msgs));
  EXPECT_EQ(writeString(*d, {}, msgs), "");
  EXPECT_TRUE(msgs.contains("only that file can be written")) << msgs.joined();
  EXPECT_FALSE(std::filesystem::exists(other));
  ASSERT_TRUE(write(*d, out, {}, msgs)) << msgs.joined();  // the stream is still whole
  EXPECT_FALSE(d->streaming());
  EXPECT_FALSE(write(*d, out, {}, msgs));
  EXPECT_TRUE(msgs.contains("cannot be written again")) << msgs.joined();
  EXPECT_FALSE(d->spill());
}

TEST(Stream, RefusedWhereTheDataCannotFollowTheHeader) {
  auto dir = test::tempDir();
  CollectMessages msgs;
  {
    Design d("x");
    WriteOptions o;
    o.format = Format::Part28;
    EXPECT_FALSE(d.beginStream(dir / "x.p28", o, msgs));
    EXPECT_TRUE(msgs.contains("only plain or zipped STEP text can be streamed")) << msgs.joined();
  }
  {
    Design d("x");
    d.addAnchor("a", d.create("cartesian_point"));
    EXPECT_FALSE(d.beginStream(dir / "x.stp", {}, msgs));
    EXPECT_TRUE(msgs.contains("persistent names")) << msgs.joined();
  }
  {
    Design d("x");
    EXPECT_FALSE(d.beginStream(dir / "no such dir" / "x.stp", {}, msgs));
    EXPECT_FALSE(d.streaming());
    EXPECT_FALSE(d.spill());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace stepkit
