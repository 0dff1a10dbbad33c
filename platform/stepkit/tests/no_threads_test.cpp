// Where the system has no thread to give, the reader, the type index and the values held ahead
// still do all their work, on fewer threads, and give what they give with threads.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "test_util.h"

namespace fs = std::filesystem;
using namespace stepkit;

namespace {
std::atomic<bool> gRefuse{false};

// Threads refused while it lives, as when the process has reached its limit.
struct NoThreads {
  NoThreads() { gRefuse.store(true); }
  ~NoThreads() { gRefuse.store(false); }
};
}  // namespace

// Every thread of the program is asked for here.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (gRefuse.load()) return EAGAIN;
  return real(thread, attr, start, arg);
}

namespace {

// What a read in pieces on four threads gives, its instances indexed by type on several.
test::Seen readOnThreads(const fs::path& f, std::vector<uint64_t>& vertices) {
  ReadOptions o = test::onDemand();
  o.threads = 4;
  o.pieceBytes = size_t(1) << 16;
  o.indexRun = 2;
  CollectMessages msgs;
  auto d = read(f, o, msgs);
  vertices.clear();
  if (d)
    for (Instance* i : d->instancesOf("vertex_point")) vertices.push_back(i->id());
  return test::readOnThreads(f, o.threads, o.pieceBytes, o);
}

TEST(NoThreads, ReadInPiecesAsWithThreads) {
  // References enough to be resolved in chunks on several threads, one of them to no instance.
  std::string data = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n";
  for (int k = 2; k <= 150000; ++k) {
    const int target = k == 70000 ? 900000 : k % 3 + 1;
    data += "#" + std::to_string(k) + "=VERTEX_POINT('',#" + std::to_string(target) + ");\n";
  }
  const fs::path dir = test::tempDir();
  const fs::path f = dir / "pieces.stp";
  test::writeFile(f, test::wrap(data));
  std::vector<uint64_t> vertices, verticesWithout;
  const test::Seen with = readOnThreads(f, vertices);
  ASSERT_TRUE(with.read) << with.messages;
  ASSERT_NE(with.messages.find("#900000"), std::string::npos) << with.messages;
  ASSERT_EQ(vertices.size(), 149999u);
  test::Seen without;
  {
    NoThreads none;
    EXPECT_THROW(std::thread([] {}).join(), std::system_error);
    without = readOnThreads(f, verticesWithout);
  }
  EXPECT_EQ(with.messages, without.messages);
  EXPECT_TRUE(with == without);
  EXPECT_EQ(vertices, verticesWithout);
  fs::remove_all(dir);
}

TEST(NoThreads, ValuesHeldAsReadWhole) {
  std::string data;
  constexpr int kPoints = 3000;
  for (int k = 1; k <= kPoints; ++k)
    data += "#" + std::to_string(k) + "=CARTESIAN_POINT('p" + std::to_string(k) + "',(" + std::to_string(k) + ".,0.5,1.));\n";
  for (int k = 1; k <= kPoints; ++k)
    data += "#" + std::to_string(kPoints + k) + "=VERTEX_POINT('',#" + std::to_string(k) + ");\n";
  const fs::path dir = test::tempDir();
  const fs::path f = dir / "points.stp";
  test::writeFile(f, test::wrap(data));
  CollectMessages msgs;
  auto whole = read(f, {}, msgs);
  ASSERT_TRUE(whole) << msgs.joined();
  auto d = read(f, test::onDemand(), msgs);
  ASSERT_TRUE(d) << msgs.joined();
  bool ranAlongside = false;
  {
    NoThreads none;
    d->holdValues({{"vertex_point", 1}}, 4, size_t(1) << 24, [&] { ranAlongside = true; });
  }
  EXPECT_TRUE(ranAlongside);
  for (int k = 1; k <= kPoints; ++k) {
    const Instance* a = whole->byId(uint64_t(k));
    const Instance* b = d->byId(uint64_t(k));
    ASSERT_EQ(a->str("name"), b->str("name")) << "#" << k;
    EXPECT_EQ(a->agg("coordinates")->reals(), b->agg("coordinates")->reals()) << "#" << k;
    EXPECT_EQ(d->byId(uint64_t(kPoints + k))->ref("vertex_geometry"), b);
  }
  EXPECT_FALSE(d->damaged());
  fs::remove_all(dir);
}

}  // namespace
