// The kernel module is taken only as the loader expects it: from the directory given, with its
// entry point and a table of the loader's own version; anything else is refused with one
// warning that says why, and the operations that need it fail instead of crashing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo.h"
#include "lumo_kernel.h"
#include "occt_kernel.h"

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

TEST_F(KernelLoaderTest, RefusesWhatIsNotTheKernelOfItsVersion) {
  struct Case {
    const char* what;
    std::string dir;
    std::string why;  // in the warning
  };
  const Case cases[] = {
      {"missing directory", "/nonexistent/kernel/directory", "not found: /nonexistent/kernel/directory/"},
      {"another version", STALE_KERNEL_DIR, "version " + std::to_string(OK_KERNEL_VERSION + 1)},
      {"no entry point", NO_ENTRY_KERNEL_DIR, "occt_kernel_table"},
      // Never looked for from the working directory.
      {"relative directory", "lib", "relative name"},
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

}  // namespace
