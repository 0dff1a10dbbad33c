// Inputs that once broke the reader (kept from fuzzing) and the sample fixtures: all are read
// without a crash, and whatever reads also writes and reads back.
#include "test_util.h"

using namespace stepkit;
namespace fs = std::filesystem;

TEST(FuzzRegressions, EveryKeptInputIsHandled) {
  std::vector<fs::path> files;
  for (const char* sub : {"fuzz", ""}) {
    fs::path dir = fs::path(TEST_DATA_DIR) / sub;
    if (!fs::is_directory(dir)) continue;
    for (auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
  }
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) {
    SCOPED_TRACE(f.string());
    CollectMessages msgs;
    auto d = read(f, {}, msgs);
    if (!d) {
      EXPECT_GE(msgs.count(Severity::Error), 1u);  // refused, but said why
      continue;
    }
    std::string text = writeString(*d, {}, msgs);
    auto again = readBuffer(text, "again", {}, msgs);
    ASSERT_TRUE(again) << msgs.joined();
    EXPECT_EQ(again->size(), d->size());
  }
}

TEST(FuzzRegressions, SampleFixtureReadsClean) {
  CollectMessages msgs;
  auto d = read(fs::path(TEST_DATA_DIR) / "sample.stp", {}, msgs);
  ASSERT_TRUE(d) << msgs.joined();
  EXPECT_FALSE(d->damaged()) << msgs.joined();
  EXPECT_EQ(d->size(), 7u);
  EXPECT_EQ(d->byId(5)->str("name"), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(d->byId(7)->at(1).asString(), "0FF");
  auto again = readBuffer(writeString(*d, {}, msgs), "again", {}, msgs);
  ASSERT_TRUE(again);
  EXPECT_TRUE(test::sameDesign(*d, *again));
}
