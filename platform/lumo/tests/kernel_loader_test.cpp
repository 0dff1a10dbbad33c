// The kernel module is taken only as the loader expects it: from the directory given, whole,
// with its entry point and a table of the loader's own version; anything else is refused with
// one error that says why, and the operations that need it fail instead of crashing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "lumo.h"
#include "lumo_kernel.h"
#include "lumo_kernel_table.h"

namespace {

std::vector<std::string> reports;
void collect(const char* text) { reports.emplace_back(text); }

class KernelLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reports.clear();
    lmSetKernelReporter(&collect);
  }
  void TearDown() override {
    EXPECT_NE(nullptr, lmLoadKernelFrom(""));
    lmSetKernelReporter(nullptr);
  }
};

// First: before any load is tried in the process. A thread holding the load back tries none
// and says nothing, but notes it was asked; the load proper is another thread's, and once it
// was tried every thread is answered alike.
TEST_F(KernelLoaderTest, AThreadHoldingTheLoadBackTriesNone) {
  const OkKernelTable* heldAnswer = reinterpret_cast<const OkKernelTable*>(1);
  bool asked = false, askedAfter = true;
  std::thread([&] {
    lmKernelHoldLoad(true);
    EXPECT_FALSE(lmKernelAskedWhileHeld());
    heldAnswer = lmKernel();
    asked = lmKernelAskedWhileHeld();
    lmKernelHoldLoad(false);
    askedAfter = lmKernelAskedWhileHeld();
  }).join();
  EXPECT_EQ(nullptr, heldAnswer);
  EXPECT_TRUE(asked);
  EXPECT_FALSE(askedAfter);
  EXPECT_FALSE(lmKernelMissing());
  EXPECT_TRUE(reports.empty());
  const OkKernelTable* k = lmKernel();
  ASSERT_NE(nullptr, k);
  std::thread([&] {
    lmKernelHoldLoad(true);
    heldAnswer = lmKernel();
    asked = lmKernelAskedWhileHeld();
    lmKernelHoldLoad(false);
  }).join();
  EXPECT_EQ(k, heldAnswer);
  EXPECT_FALSE(asked);
  EXPECT_TRUE(reports.empty());
}

TEST_F(KernelLoaderTest, RefusesWhatIsNotTheKernelOfItsVersion) {
  struct Case {
    const char* what;
    std::string dir;
    std::string why;  // in the error
  };
  const Case cases[] = {
      {"missing directory", "/nonexistent/kernel/directory", "there is no file /nonexistent/kernel/directory/"},
      {"another version", STALE_KERNEL_DIR, "version " + std::to_string(OK_KERNEL_VERSION + 1)},
      {"no entry point", NO_ENTRY_KERNEL_DIR, "occt_kernel_table"},
      // Never looked for from the working directory.
      {"relative directory", "lib", "absolute path only"},
  };
  const double net[16] = {0, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1}, knots[4] = {0, 0, 1, 1};
  LmSurface* patch = nullptr;
  ASSERT_EQ(0, nfStNURB(2, 2, 2, 2, net, knots, knots, &patch));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    EXPECT_EQ(nullptr, lmLoadKernelFrom(c.dir));
    EXPECT_EQ(nullptr, lmKernel());
    LmSurface* offset = nullptr;
    EXPECT_EQ(1, lmOffsetSurface(patch, 1, 1.0, &offset));
    EXPECT_EQ(nullptr, offset);
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find(c.why)) << reports[0];
  }
  // The module beside the library is the loader's own version and does the work.
  const OkKernelTable* k = lmLoadKernelFrom("");
  ASSERT_NE(nullptr, k);
  EXPECT_EQ(OK_KERNEL_VERSION, k->version);
  EXPECT_EQ(k, lmKernel());
  LmSurface* offset = nullptr;
  ASSERT_EQ(0, lmOffsetSurface(patch, 1, 1.0, &offset));
  nfFreNbf(offset);
  nfFreNbf(patch);
  EXPECT_EQ(1u, reports.size()) << "nothing reported for a module that loads";
}

#ifdef KERNEL_MODULE_PATH
// Damaged copies of the real module: mapping one would touch pages the file does not hold (a
// bus error). Each is refused from what the file's headers say, before it is mapped.
TEST_F(KernelLoaderTest, RefusesADamagedModuleBeforeMappingIt) {
  std::ifstream in(KERNEL_MODULE_PATH, std::ios::binary);
  const std::string module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(module.size(), 4096u);
  struct Case {
    const char* what;
    std::string bytes;
    const char* why;
  };
  std::string noNote = module;
  const size_t note = noNote.find(OK_KERNEL_NOTE_NAME);
  ASSERT_NE(note, std::string::npos);
  noNote[note] = 'X';
  const Case cases[] = {
      {"empty", "", "without a whole ELF header"},
      {"cut inside the ELF header", module.substr(0, 40), "without a whole ELF header"},
      {"not a module", std::string(4096, 'x'), "without a whole ELF header"},
      {"cut at half", module.substr(0, module.size() / 2), "it is damaged"},
      {"last byte missing", module.substr(0, module.size() - 1), "it is damaged"},
      {"version note effaced", noNote, "no version note"},
  };
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lumo_damaged_kernel_" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / OK_KERNEL_FILE, std::ios::binary) << c.bytes;
    reports.clear();
    EXPECT_EQ(nullptr, lmLoadKernelFrom(dir.string()));
    EXPECT_EQ(nullptr, lmKernel());
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find(c.why)) << reports[0];
  }
  std::filesystem::remove_all(dir);
}
#endif

}  // namespace
