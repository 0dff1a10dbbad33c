// Parts whose shapes convert as jobs in models of their own give the neutral file that converting
// them in the model gives, for every fixture, and so do jobs run on worker threads ahead of their
// parts' turns; a job whose result cannot be taken over leaves the part to convert in the model.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "PontrelRunContext.h"
#include "S2GHealing.h"
#include "gux.h"
#include "import_test_support.h"
#include "lumo.h"
#include "lumo_kernel.h"

using namespace importtest;

namespace {

class ImportPartsApartTest : public ImportTest {
 protected:
  // The neutral file of the fixture read with parts converted apart or not; what the run counted
  // in run.
  std::string Imported(const std::string& fixture, bool apart, const S2GHealOps* healOps = nullptr,
                       int threads = 1) {
    options.Threads = threads;
    PontrelRunContext tuned;
    tuned.knobs.importPartsApart = apart;
    tuned.knobs.healOps = healOps;
    tuned.knobs.importWaitsForJobs = true;
    tuned.knobs.importJobLeastBytesPerPart = 0;
    tuned.knobs.importJobLeastInputBytes = 0;
    tuned.knobs.importAtPartTurn = atPartTurn_;
    PontrelRunBinding bound(tuned);
    ax_clrall();
    testing::internal::CaptureStdout();
    const long rc = Import(FixturePath(fixture));
    // The progress line is the process's, which shows a percentage once: left out.
    std::istringstream lines(testing::internal::GetCapturedStdout());
    messages_[apart].clear();
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("STATUS : Translated ", 0) != 0) messages_[apart] += line + "\n";
    if (rc != 0) return {};
    // One file per test: the tests of this program run side by side.
    const std::string path =
        testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name() + ".vzt";
    EXPECT_EQ(ax_WriteVzt(path.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::filesystem::remove(path);
    return bytes.str();
  }
  std::string messages_[2];
  void (*atPartTurn_)(S2GRunContext&, const char*) = nullptr;
};

TEST_F(ImportPartsApartTest, EveryFixtureGivesTheFileAndMessagesOfPartsConvertedInTheModel) {
  int apart = 0, fixtures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FixturePath(""))) {
    if (entry.path().extension() != ".stp") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const std::string inModel = Imported(name, false);
    EXPECT_EQ(run.partsApart, 0);
    const std::string asJobs = Imported(name, true);
    EXPECT_TRUE(inModel == asJobs) << "the neutral files differ";
    EXPECT_EQ(messages_[0], messages_[1]);
    EXPECT_EQ(run.partsNotApart, 0) << "a job's result was refused";
    apart += run.partsApart;
    ++fixtures;
  }
  EXPECT_GT(fixtures, 20);
  EXPECT_GT(apart, fixtures / 2) << "too few parts took the job road for the check to mean much";
}

// A healing step that makes a model-level object, which no part image carries: each part's job
// is refused and the part converts in the model, to the file of a run without jobs.
int CheckSurfacesAndAddLayerFilter(GxHandle body, double tolerance, int typeMask) {
  GxHandle filter = nullptr;
  gxbAddLayerFilter("made by healing", &filter);
  return DefaultS2GHealOps().CheckSurfaceTypeInBody(body, tolerance, typeMask);
}

TEST_F(ImportPartsApartTest, PartWhoseJobCannotBeTakenOverConvertsInTheModel) {
  S2GHealOps ops = DefaultS2GHealOps();
  ops.CheckSurfaceTypeInBody = CheckSurfacesAndAddLayerFilter;
  const std::string inModel = Imported("asm2.stp", false, &ops);
  ASSERT_FALSE(inModel.empty());
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const std::string refused = Imported("asm2.stp", true, &ops, threads);
    EXPECT_EQ(run.partsApart, 0);
    EXPECT_GT(run.partsNotApart, 0);
    EXPECT_TRUE(inModel == refused) << "the neutral files differ";
    EXPECT_EQ(messages_[0], messages_[1]);
  }
}

// A healing step that needs the geometry kernel.
int CheckSurfacesWithTheKernel(GxHandle body, double tolerance, int typeMask) {
  lmKernel();
  return DefaultS2GHealOps().CheckSurfaceTypeInBody(body, tolerance, typeMask);
}

// Whether no load of the kernel was tried yet in the process.
bool KernelNotTriedYet() {
  bool asked = false;
  std::thread([&] {
    lmKernelHoldLoad(true);
    lmKernel();
    asked = lmKernelAskedWhileHeld();
    lmKernelHoldLoad(false);
  }).join();
  return asked;
}

// The jobs do not load the kernel: one that asks for it before any load was tried gives no
// result, and its part converts at its turn, where the converting thread loads it; the file and
// the messages of one thread all the same.
TEST_F(ImportPartsApartTest, AJobAskingForTheKernelFirstLeavesItsPartToItsTurn) {
  const bool first = KernelNotTriedYet();
  S2GHealOps ops = DefaultS2GHealOps();
  ops.CheckSurfaceTypeInBody = CheckSurfacesWithTheKernel;
  const std::string onWorkers = Imported("asm_mapped_parts.stp", true, &ops, 4);
  ASSERT_FALSE(onWorkers.empty());
  const std::string said = messages_[1];
  const int failed = run.partRoads[S2GRunContext::kJobFailed];
  const std::string one = Imported("asm_mapped_parts.stp", true, &ops, 1);
  EXPECT_TRUE(one == onWorkers) << "the neutral files differ";
  EXPECT_EQ(messages_[1], said);
  if (first) {
    EXPECT_GT(failed, 0) << "no job asked for the kernel before its load";
  }
  EXPECT_FALSE(lmKernelMissing());
}

// On workers the parts convert ahead of their turns, into converters of their own, and what they
// made, said and counted is taken over at each part's turn: the file and every message of one
// thread, whatever the number of workers. Each job is waited for, so that every part handed out
// converts on a worker however quick the converting thread, and parts however small go to them.
TEST_F(ImportPartsApartTest, EveryFixtureGivesOnWorkersTheFileAndMessagesOfOneThread) {
  int onWorkers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FixturePath(""))) {
    if (entry.path().extension() != ".stp") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const std::string one = Imported(name, true);
    const std::string said = messages_[1];
    EXPECT_EQ(run.partsOnWorkers, 0);
    for (int threads : {2, 8}) {
      SCOPED_TRACE(threads);
      EXPECT_TRUE(Imported(name, true, nullptr, threads) == one) << "the neutral files differ";
      EXPECT_EQ(messages_[1], said);
      onWorkers += run.partsOnWorkers;
    }
  }
  EXPECT_GT(onWorkers, 4) << "too few parts were converted on workers for the check to mean much";
}

// An assembly and its sub-assembly that place their parts by mapped items alone, and a mapped
// representation no product defines: the walk ahead meets each part where the conversion will,
// so every one converts on a worker, to the file and messages of one thread.
TEST_F(ImportPartsApartTest, PartsPlacedByMappedItemsConvertOnWorkersAsOnOneThread) {
  const std::string one = Imported("asm_mapped_parts.stp", true);
  ASSERT_FALSE(one.empty());
  const std::string said = messages_[1];
  EXPECT_EQ(run.partsApart, 4);
  for (int threads : {2, 8}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(Imported("asm_mapped_parts.stp", true, nullptr, threads) == one) << "the neutral files differ";
    EXPECT_EQ(messages_[1], said);
    EXPECT_EQ(run.partsOnWorkers, 4);
    EXPECT_EQ(run.partRoads[S2GRunContext::kOnWorker], 4);
  }
}

// What an earlier part may change under a job handed out before: the run's units, the geometry
// kernel's tolerances, a value of the model. Each changes at part B's turn, before its shape
// converts, on one thread as on many.
void DoubleTheLengthUnit(S2GRunContext& run, const char* part) {
  if (std::string(part) == "PRT-B") run.units.lengthFactor *= 2;
}
void WidenKernelTolerances(S2GRunContext&, const char* part) {
  if (std::string(part) != "PRT-B") return;
  double tolerances[3] = {0, 0, 0};
  nfGetTol(tolerances, &tolerances[2]);
  tolerances[0] *= 10;
  nfSetTol(tolerances, tolerances[2]);
}
void SetModelVersion(S2GRunContext&, const char* part) {
  if (std::string(part) == "PRT-B") ax_SetModelProductVer(ax_GetModel(), 9, 8, 7, 6);
}

TEST_F(ImportPartsApartTest, JobWhoseStateChangedBeforeItsTurnIsThrownAwayAndThePartConvertsAsOnOneThread) {
  // Each representation's shapes are read in its own context's units and tolerances, so only the
  // model's value reaches the file; the job is refused all the same, as nothing tells which
  // differences a part's shapes would carry.
  const struct {
    const char* what;
    void (*change)(S2GRunContext&, const char*);
    bool showsInFile;
  } cases[] = {{"units", DoubleTheLengthUnit, false},
               {"kernel tolerances", WidenKernelTolerances, false},
               {"model value", SetModelVersion, true}};
  const std::string unchanged = Imported("asm_mapped_parts.stp", true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    atPartTurn_ = c.change;
    const std::string one = Imported("asm_mapped_parts.stp", true);
    ASSERT_FALSE(one.empty());
    const std::string said = messages_[1];
    EXPECT_EQ(run.partsApart, 4);
    EXPECT_EQ(one != unchanged, c.showsInFile);
    for (int threads : {2, 8}) {
      SCOPED_TRACE(threads);
      EXPECT_TRUE(Imported("asm_mapped_parts.stp", true, nullptr, threads) == one) << "the neutral files differ";
      EXPECT_EQ(messages_[1], said);
      // part B's job at least; a lasting change refuses the jobs handed out before it too
      EXPECT_GE(run.partRoads[S2GRunContext::kStateChanged], 1);
      EXPECT_EQ(run.partsOnWorkers + run.partRoads[S2GRunContext::kStateChanged], 4);
      EXPECT_EQ(run.partsApart, 4);
    }
  }
}

}  // namespace
