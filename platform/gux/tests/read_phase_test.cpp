// A read phase of the shared model: every change of the model made while it lasts stops the
// process at once, whichever call makes it; reads, a thread's own private model, and what a
// reading thread keeps in its record go on; beginning one leaves nothing for a reader to make.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gux.h"
#include "gux_env.h"
#include "gux_image.h"
#include "gux_log.h"
#include "lumo.h"
#include "model_bodies.h"
#include "store/store.h"

namespace {

// EXPECT_DEATH searches the error output for this as a regular expression, so the text must stay
// in step with the message printed when the process is stopped.
constexpr const char* kStopped = "during a read phase of the shared model";

// Gives every test a box part in the shared model, with its body and first face. These handles are
// taken before any phase begins, since creating the part is itself a change.
class ReadPhaseTest : public model_bodies::EmptyModelTest {
 protected:
  void SetUp() override {
    EmptyModelTest::SetUp();
    // In this style the child process runs the test again from its start up to the death
    // statement, instead of continuing a copy of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part_), 0);
    ASSERT_EQ(v3_GetBrepVzt2Body(part_.brep, &body_), 0);
    ASSERT_EQ(ax_GetBodyFirstFace(body_, &face_), 0);
  }
  // Every face's layer and every vertex's coordinates, read as the export reads them.
  std::string readBody() const {
    // The result is the number of faces followed by the layer of each, separated by blanks, so two
    // readings can be compared as plain strings.
    std::string seen;
    int faces = 0;
    ax_GetBodyFaceNum(body_, &faces);
    seen += std::to_string(faces);
    GxHandle f = face_;
    // The face count bounds the walk, so it ends even if the next-face call should lead back to
    // the first face.
    for (int k = 0; f && k < faces; ++k) {
      int layer = 0;
      ax_GetFaceLayer(f, &layer);
      seen += " " + std::to_string(layer);
      GxHandle next = nullptr;
      if (ax_GetFaceNextInBody(f, &next) != 0) break;
      f = next;
    }
    return seen;
  }
  GxbPart part_{};
  GxHandle body_ = nullptr, face_ = nullptr;
};

// The name is more than a label: it is the start of the pattern the death message must match, so
// it has to be spelled as the message spells it.
struct Write {
  const char* name;
  std::function<void(GxHandle model3, const GxbPart& part, GxHandle body, GxHandle face)> make;
};

TEST_F(ReadPhaseTest, EveryKindOfChangeStopsTheProcessNamingIt) {
  const std::vector<Write> writes = {
      {"ax_SetFaceLayer", [](GxHandle, const GxbPart&, GxHandle, GxHandle f) { ax_SetFaceLayer(f, 3); }},
      {"ax_SetElementLayerHidden", [](GxHandle, const GxbPart&, GxHandle, GxHandle f) { ax_SetElementLayerHidden(f, 1); }},
      {"v3_SetComponentName", [](GxHandle, const GxbPart& p, GxHandle, GxHandle) { v3_SetComponentName(p.component, "x"); }},
      {"v3_CreateComponent",
       [](GxHandle m, const GxbPart&, GxHandle, GxHandle) {
         GxHandle c = nullptr;
         v3_CreateComponent(m, V3_COMPONENT_PART, &c);
       }},
      {"v3_DeleteComponent", [](GxHandle, const GxbPart& p, GxHandle, GxHandle) { v3_DeleteComponent(p.component); }},
      {"ax_ReleaseBody", [](GxHandle, const GxbPart&, GxHandle b, GxHandle) { ax_ReleaseBody(b); }},
      {"v3_LogErrorInfo", [](GxHandle m, const GxbPart&, GxHandle, GxHandle) { v3_LogErrorInfo(m, 1, 0, nullptr, "x"); }},
      {"ax_clrall", [](GxHandle, const GxbPart&, GxHandle, GxHandle) { ax_clrall(); }},
      {"creating an object", [](GxHandle, const GxbPart&, GxHandle, GxHandle) { gux::create<GxFace>(); }},
      {"deleting an object", [](GxHandle, const GxbPart&, GxHandle, GxHandle f) { gux::destroy(f); }},
      {"giving an id", [](GxHandle, const GxbPart&, GxHandle b, GxHandle f) { gux::registerId(b, f, 999); }},
  };
  GxHandle model3 = nullptr;
  ASSERT_EQ(v3_GetModel(ax_GetModel(), &model3), 0);
  // The phase lasts until this object goes out of scope at the end of the test, so model3 is
  // fetched before it.
  const GxModelReadPhase phase;
  ASSERT_TRUE(phase.begun());
  // Each change runs in a child process of its own. The model here stays untouched, and the
  // handles remain valid for the next entry even after one that clears the model or deletes the
  // face.
  for (const Write& w : writes)
    EXPECT_DEATH(w.make(model3, part_, body_, face_), std::string(w.name) + ".*" + kStopped) << w.name;
}

TEST_F(ReadPhaseTest, ReadingABodyNotLoadedStopsTheProcessAndLoadingItFirstReadsFreely) {
  const std::vector<std::uint8_t> file = model_bodies::encode();
  // Clears the fixture's part too, so body_ and face_ are not used in this test after this point.
  ax_clrall();
  std::string err;
  ASSERT_EQ(gux::decodeModel(file.data(), file.size(), &err), 0) << err;
  // One body has been decoded and it is not loaded yet.
  ASSERT_EQ(model_bodies::lazyFlags(), std::vector<bool>{true});
  GxHandle model3 = nullptr, part = nullptr;
  ASSERT_EQ(v3_GetModel(ax_GetModel(), &model3), 0);
  int count = 0;
  GxHandle* all = nullptr;
  ASSERT_EQ(v3_CollectAllComponentInModel(model3, &count, &all), 0);
  ASSERT_EQ(count, 1);
  part = all[0];
  ax_free(&all);
  GxHandle body = model_bodies::bodies().front();
  {
    // The inner scope ends this phase before the bodies are loaded below, because loading changes
    // the model.
    const GxModelReadPhase phase;
    GxHandle face = nullptr;
    // Asking for the first face of such a body would load it on the way, so even this read stops
    // the process.
    EXPECT_DEATH(ax_GetBodyFirstFace(body, &face), std::string("loading a body.*") + kStopped);
  }
  EXPECT_EQ(ax_LoadComponentBodies(part), 0);
  EXPECT_EQ(model_bodies::lazyFlags(), std::vector<bool>{false});
  // With the body loaded, the same handle can be read during a new phase.
  const GxModelReadPhase phase;
  int faces = 0;
  EXPECT_EQ(ax_GetBodyFaceNum(body, &faces), 0);
  EXPECT_EQ(faces, 6);
}

TEST_F(ReadPhaseTest, ReadsGoOnAndChangesComeBackWhenTheLastPhaseEnds) {
  const std::string before = readBody();
  EXPECT_EQ(ax_InModelReadPhase(), 0);
  {
    const GxModelReadPhase outer;
    {
      const GxModelReadPhase inner;
      EXPECT_EQ(readBody(), before);
    }
    // Phases nest: the end of the inner one leaves the outer one in force, and changes are still
    // refused.
    EXPECT_EQ(ax_InModelReadPhase(), 1);
    EXPECT_DEATH(ax_SetFaceLayer(face_, 4), kStopped);
    // Sized before the threads start, so each reader writes to its own string and no element
    // moves.
    std::vector<std::string> seen(4);
    std::vector<std::thread> readers;
    for (std::string& s : seen) readers.emplace_back([&] { s = readBody(); });
    for (std::thread& t : readers) t.join();
    for (const std::string& s : seen) EXPECT_EQ(s, before);
  }
  EXPECT_EQ(ax_InModelReadPhase(), 0);
  EXPECT_EQ(ax_EndModelReadPhase(), 1) << "no phase to end";
  EXPECT_EQ(ax_SetFaceLayer(face_, 4), 0);
}

TEST_F(ReadPhaseTest, APrivateModelIsItsThreadsOwnDuringAPhase) {
  const GxModelReadPhase phase;
  int made = -1;
  std::thread worker([&] {
    // From here until the object is destroyed, this thread's calls work on its own model, so
    // creating a part and setting a layer are allowed while the shared model is in a read phase.
    const GxPrivateModel own;
    GxbPart mine{};
    GxHandle body = nullptr, face = nullptr;
    made = gxbCreateBoxPart("Own", nullptr, nullptr, &mine);
    if (made == 0 && v3_GetBrepVzt2Body(mine.brep, &body) == 0 && ax_GetBodyFirstFace(body, &face) == 0)
      made = ax_SetFaceLayer(face, 2);
    EXPECT_FALSE(GxModelReadPhase().begun()) << "a private model has no phase of its own";
  });
  worker.join();
  EXPECT_EQ(made, 0);
}

TEST_F(ReadPhaseTest, AReadingThreadsErrorLogEntriesAreWrittenWhenItsRecordIsReplayed) {
  GxHandle model3 = nullptr;
  ASSERT_EQ(v3_GetModel(ax_GetModel(), &model3), 0);
  const std::size_t logged = gux::model()->errorLog.size();
  AxLogRecord* record = ax_LogRecordCreate();
  {
    const GxModelReadPhase phase;
    std::thread reader([&] {
      // Entries this thread logs now go to the record and not to the model's log. The record is
      // taken off again before the thread ends.
      ax_LogRecordSet(record);
      EXPECT_EQ(v3_LogErrorInfo(model3, 7, 2, &face_, "kept"), 0);
      ax_LogRecordSet(nullptr);
    });
    reader.join();
    EXPECT_EQ(gux::model()->errorLog.size(), logged);
    EXPECT_EQ(ax_LogRecordEmpty(record), 0);
  }
  // Replaying writes to the model's log, which is a change, so it waits until the phase has ended.
  EXPECT_EQ(ax_LogRecordReplay(record), 0);
  ax_LogRecordFree(record);
  ASSERT_EQ(gux::model()->errorLog.size(), logged + 1);
  auto* entry = gux::cast<GxErrorEntry>(gux::model()->errorLog.back());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->category, 7);
  EXPECT_EQ(entry->subCode, 2);
  EXPECT_EQ(entry->element, face_);
  EXPECT_EQ(entry->text, "kept");
}

TEST_F(ReadPhaseTest, ReadersTakeTheKernelTolerancesOfTheThreadThatBeganThePhase) {
  double saved[3];
  nfGetTol(saved, &saved[2]);
  // All three values differ from the 1e-6, 1e-9 and 1e-8 that the reader thread has of its own, so
  // the check can tell whose tolerances it sees.
  const double set[3] = {1e-4, 1e-7, 1e-5};
  nfSetTol(set, set[2]);
  std::vector<double> seen, after, outside;
  {
    const GxModelReadPhase phase;
    std::thread reader([&] {
      double t[3];
      {
        // While this object lives, the thread works with the tolerances of the thread that began
        // the phase; when it goes, the thread's own return.
        const GxModelReader reading;
        EXPECT_TRUE(reading.entered());
        EXPECT_FALSE(GxModelReader().entered()) << "one reader per thread";
        nfGetTol(t, &t[2]);
        seen.assign(t, t + 3);
      }
      nfGetTol(t, &t[2]);
      after.assign(t, t + 3);
    });
    reader.join();
  }
  // The phase is over by now, so a new thread cannot enter as a reader and 0 is stored.
  std::thread late([&] { outside.push_back(GxModelReader().entered() ? 1 : 0); });
  late.join();
  // Puts this thread's tolerances back before the checks, so later tests do not inherit the
  // changed ones.
  nfSetTol(saved, saved[2]);
  EXPECT_EQ(seen, std::vector<double>(set, set + 3));
  EXPECT_EQ(after, (std::vector<double>{1e-6, 1e-9, 1e-8})) << "the reader's own again";
  EXPECT_EQ(outside, std::vector<double>{0}) << "no reader without a phase";
}

}  // namespace
