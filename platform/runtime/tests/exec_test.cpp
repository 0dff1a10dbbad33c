// The execution layer: every piece of work handed in runs exactly once, whether or not the
// system gives threads for it, and what a piece throws reaches the one who waits.
#include "runtime/exec.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(RunEach, RunsEveryIndexOnceAndTheFirstOnTheCaller) {
  for (std::size_t count : {0u, 1u, 2u, 9u}) {
    std::vector<std::atomic<int>> runs(count);
    std::thread::id first;
    runtime::RunEach(count, [&](std::size_t k) {
      if (k == 0) first = std::this_thread::get_id();
      ++runs[k];
    });
    for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(runs[k].load(), 1) << "count " << count << ", k " << k;
    if (count) {
      EXPECT_EQ(first, std::this_thread::get_id());
    }
  }
}

TEST(RunEach, ThrowsTheFailureOnceEveryPieceHasRun) {
  std::atomic<int> ran{0};
  EXPECT_THROW(runtime::RunEach(6,
                                [&](std::size_t k) {
                                  ++ran;
                                  if (k == 3) throw std::runtime_error("piece 3");
                                }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 6);
}

TEST(Beside, RunsBesideAndGivesItsFailureToWait) {
  runtime::Beside beside;
  EXPECT_FALSE(beside.Started());
  std::atomic<bool> ran{false};
  ASSERT_TRUE(beside.Start([&] { ran = true; }));
  beside.Wait();
  EXPECT_TRUE(ran.load());
  EXPECT_FALSE(beside.Started());
  ASSERT_TRUE(beside.Start([] { throw std::runtime_error("ahead"); }));
  EXPECT_THROW(beside.Wait(), std::runtime_error);
  EXPECT_NO_THROW(beside.Wait());  // told once
}

TEST(Crew, StartsWorkersWithTheirIndexAndJoinsThem) {
  runtime::Crew crew;
  std::mutex m;
  std::multiset<std::size_t> seen;
  EXPECT_EQ(crew.Start(4, [&](std::size_t i) {
    const std::lock_guard<std::mutex> hold(m);
    seen.insert(i);
  }),
            4u);
  EXPECT_EQ(crew.Size(), 4u);
  crew.Join();
  EXPECT_EQ(seen, (std::multiset<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(crew.Size(), 0u);
  crew.Start(2, [](std::size_t i) {
    if (i == 1) throw std::runtime_error("worker");
  });
  EXPECT_THROW(crew.Join(), std::runtime_error);
}

TEST(RunApart, RunsOnAnotherThreadAndThrowsOnTheCaller) {
  std::thread::id where;
  runtime::RunApart([&] { where = std::this_thread::get_id(); });
  EXPECT_NE(where, std::this_thread::get_id());
  EXPECT_THROW(runtime::RunApart([] { throw std::runtime_error("apart"); }), std::runtime_error);
}

// The process's address space now, in bytes.
std::size_t AddressSpaceNow() {
  std::FILE* f = std::fopen("/proc/self/status", "re");
  if (!f) return 0;
  char line[256];
  std::size_t kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmSize:", 7) == 0) kb = std::strtoull(line + 7, nullptr, 10);
  std::fclose(f);
  return kb << 10;
}

// Under a limit of address space that leaves no room for a thread's stack, every call still
// gets its work done: by the caller, or by nobody where the caller was told so.
[[noreturn]] void RunWithoutThreads() {
  const rlim_t limit = AddressSpaceNow() + (std::size_t(2) << 20);
  const rlimit as{limit, limit};
  if (setrlimit(RLIMIT_AS, &as) != 0) _exit(3);
  std::vector<int> runs(8, 0);
  runtime::RunEach(8, [&](std::size_t k) { ++runs[k]; });
  for (int r : runs)
    if (r != 1) _exit(4);
  bool apart = false;
  runtime::RunApart([&] { apart = true; });
  runtime::Beside beside;
  runtime::Crew crew;
  const bool none = !beside.Start([] {}) && crew.Start(3, [](std::size_t) {}) == 0 && !runtime::RunDetached([] {});
  _exit(apart && none ? 0 : 5);
}

TEST(NoThreadToBeHad, WorkIsDoneByFewerThreads) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory exceeds any address limit";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunWithoutThreads(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
