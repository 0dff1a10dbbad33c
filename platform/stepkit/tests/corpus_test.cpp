// Every real file of the shared corpus reads, writes back and reads again unchanged.
#include <fstream>

#include "test_util.h"

namespace fs = std::filesystem;
using namespace stepkit;

TEST(Corpus, EveryFileRoundTrips) {
  auto files = test::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << test::corpusDir();
  auto dir = test::tempDir();
  for (const auto& f : files) {
    SCOPED_TRACE(f.string());
    CollectMessages msgs;
    auto d = read(f, {}, msgs);
    ASSERT_TRUE(d) << msgs.joined();
    EXPECT_GT(d->size(), 10u);
    EXPECT_FALSE(d->header().schemas.empty());

    WriteOptions wo;
    fs::path out = dir / (f.stem().string() + ".stp");
    ASSERT_TRUE(write(*d, out, wo, msgs)) << msgs.joined();
    CollectMessages again;
    auto e = read(out, {}, again);
    ASSERT_TRUE(e) << again.joined();
    EXPECT_FALSE(e->damaged() && !d->damaged()) << again.joined();
    EXPECT_TRUE(test::sameDesign(*d, *e));
    EXPECT_EQ(d->typeCounts(), e->typeCounts());
  }
  fs::remove_all(dir);
}
