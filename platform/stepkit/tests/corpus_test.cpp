// Every real file of the shared corpus reads, writes back and reads again unchanged.
#include <fstream>

#include "test_util.h"

namespace fs = std::filesystem;
using namespace stepkit;

namespace {

fs::path corpusDir() {
  if (const char* e = std::getenv("PONTREL_CORPUS_DIR")) return e;
  return "/work/shared/corpus";
}

std::vector<fs::path> corpusFiles() {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(corpusDir(), ec)) return files;
  for (auto& e : fs::recursive_directory_iterator(corpusDir(), ec)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".stp" || ext == ".step" || ext == ".stpz" || ext == ".p21") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

TEST(Corpus, EveryFileRoundTrips) {
  auto files = corpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << corpusDir();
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
