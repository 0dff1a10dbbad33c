// The guard every kernel operation runs under: a signal or an exception inside it fails that
// call with one WARNING naming the operation and the body, the run goes on, and the run's own
// signal handlers are what they were, during the call for the signals that are not faults
// and after it for all.
#include <gtest/gtest.h>

#include <csignal>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <Standard_ConstructionError.hxx>

#include "guard.h"
#include "gux_env.h"
#include "gux_log.h"
#include "store/store.h"

namespace {

std::vector<std::string> printed;
void collect(int level, int, const char* text) { printed.push_back(std::to_string(level) + " " + text); }

void onInterrupt(int) {}
void onSegv(int) {}

struct sigaction Action(int signal) {
  struct sigaction a{};
  sigaction(signal, nullptr, &a);
  return a;
}

class KernelGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    printed.clear();
    ax_SetFuncShowMessageString(&collect);
    struct sigaction a{};
    a.sa_handler = &onInterrupt;
    sigaction(SIGINT, &a, &savedInt_);
    a.sa_handler = &onSegv;
    sigaction(SIGSEGV, &a, &savedSegv_);
  }
  void TearDown() override {
    sigaction(SIGINT, &savedInt_, nullptr);
    sigaction(SIGSEGV, &savedSegv_, nullptr);
    ax_SetFuncShowMessageString(nullptr);
    ax_clrall();
  }
  struct sigaction savedInt_{}, savedSegv_{};
};

// A segmentation fault as a bad read in the kernel raises it (a real null read would be
// stopped by the undefined-behaviour sanitizer before it faults).
int Segfault() { return std::raise(SIGSEGV); }

TEST_F(KernelGuardTest, AFaultFailsTheOneCallWithAWarningNamingTheBody) {
  GxBody* body = gux::create<GxBody>();
  body->name = "bracket";
  GxVolume* volume = gux::create<GxVolume>(body);
  struct Case {
    const char* name;
    int (*body)();
    const char* why;  // in the warning
  };
  const Case cases[] = {
      {"segmentation fault", &Segfault, "SIGSEGV"},
      {"kernel exception", [] () -> int { throw Standard_ConstructionError("no plane"); },
       "Standard_ConstructionError: no plane"},
      {"other exception", [] () -> int { throw std::runtime_error("out of range"); }, "out of range"},
      {"arithmetic signal", [] { return std::raise(SIGFPE); }, "SIGFPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printed.clear();
    EXPECT_EQ(7, occtkernel::guarded("the measure of a volume", volume, 7, c.body));
    ASSERT_EQ(1u, printed.size());
    EXPECT_EQ(0u, printed[0].rfind("2 Geometry kernel fault in the measure of a volume of body 'bracket'", 0))
        << printed[0];
    EXPECT_NE(std::string::npos, printed[0].find(c.why)) << printed[0];
    EXPECT_EQ(&onSegv, Action(SIGSEGV).sa_handler) << "the run's handler is back";
  }
  // The next call runs as if nothing had happened.
  printed.clear();
  EXPECT_EQ(3, occtkernel::guarded("the measure of a volume", volume, 7, [] { return 3; }));
  EXPECT_TRUE(printed.empty());
  // A body without a name is known by its volume's name, and without that by the empty name.
  body->name.clear();
  body->volumes.push_back(volume);
  volume->name = "Body";
  printed.clear();
  EXPECT_EQ(7, occtkernel::guarded("the tessellation", volume, 7, &Segfault));
  ASSERT_EQ(1u, printed.size());
  EXPECT_EQ(0u, printed[0].rfind("2 Geometry kernel fault in the tessellation of the body of volume 'Body'", 0))
      << printed[0];
  volume->name.clear();
  printed.clear();
  EXPECT_EQ(7, occtkernel::guarded("the tessellation", volume, 7, &Segfault));
  ASSERT_EQ(1u, printed.size());
  EXPECT_EQ(0u, printed[0].rfind("2 Geometry kernel fault in the tessellation of body ''", 0)) << printed[0];
  // Without a body the operation alone is named.
  printed.clear();
  EXPECT_EQ(1, occtkernel::guarded("a surface offset", nullptr, 1, &Segfault));
  ASSERT_EQ(1u, printed.size());
  EXPECT_EQ(0u, printed[0].rfind("2 Geometry kernel fault in a surface offset, left out: ", 0)) << printed[0];
}

TEST_F(KernelGuardTest, OnlyTheFaultSignalsAreTakenAndOnlyDuringTheCall) {
  bool inner = false;
  const int result = occtkernel::guarded("an outer operation", nullptr, 1, [&] {
    EXPECT_NE(&onSegv, Action(SIGSEGV).sa_handler) << "the kernel's handler is set";
    EXPECT_EQ(&onInterrupt, Action(SIGINT).sa_handler) << "an interrupt stays the run's";
    // A nested call that faults leaves the outer one guarded.
    EXPECT_EQ(5, occtkernel::guarded("an inner operation", nullptr, 5, &Segfault));
    EXPECT_NE(&onSegv, Action(SIGSEGV).sa_handler);
    inner = true;
    return 0;
  });
  EXPECT_EQ(0, result);
  EXPECT_TRUE(inner);
  ASSERT_EQ(1u, printed.size());
  EXPECT_NE(std::string::npos, printed[0].find("an inner operation")) << printed[0];
  EXPECT_EQ(&onSegv, Action(SIGSEGV).sa_handler);
  EXPECT_EQ(&onInterrupt, Action(SIGINT).sa_handler);
}

// Workers heal side by side: a thread whose guarded call began while another's was running and
// faults after that one ended still gets its fault back as an exception, and once every call
// has ended the run's handlers are back, whichever thread ended last.
TEST_F(KernelGuardTest, AFaultOnOneThreadAfterAnotherThreadsCallEndedIsStillCaught) {
  std::latch firstIn(1), secondIn(1), firstOut(1);
  int firstResult = -1;
  std::thread first([&] {
    firstResult = occtkernel::guarded("the first operation", nullptr, 1, [&] {
      firstIn.count_down();
      secondIn.wait();
      return 0;
    });
    firstOut.count_down();
  });
  firstIn.wait();
  const int secondResult = occtkernel::guarded("the second operation", nullptr, 2, [&] {
    secondIn.count_down();
    firstOut.wait();
    return Segfault();
  });
  first.join();
  EXPECT_EQ(0, firstResult);
  EXPECT_EQ(2, secondResult);
  ASSERT_EQ(1u, printed.size());
  EXPECT_NE(std::string::npos, printed[0].find("the second operation")) << printed[0];
  EXPECT_EQ(&onSegv, Action(SIGSEGV).sa_handler) << "the run's handler is back";
}

}  // namespace
