// Every minimal cut of a real file kept beside the corpus stands for a fault a test must hold
// mended: a fixture dropped into its folder without a row in some test is a fault no test
// checks. The rows live in the tests of the behaviour each fixture shows (import, PMI, ...), so
// this test reads those sources for each fixture's file name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/corpus.h"
#include "test_support/files.h"

namespace {

namespace fs = std::filesystem;

// The text of every test source of the tree, where the rows of the fixtures' tables are.
std::string TestSources() {
  std::string all;
  for (const char* top : {"STEP", "tests"}) {
    const fs::path root = fs::path(test_support::SourceDir()) / top;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
      const std::string name = e.path().filename().string();
      if (!e.is_regular_file() || name.find("_test.cpp") == std::string::npos) continue;
      if (name == "fixture_rows_test.cpp") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      all += text.str();
    }
  }
  return all;
}

}  // namespace

TEST(FixtureRows, EveryFixtureHasARowOfItsOwn) {
  const fs::path fixtures = fs::path(test_support::CorpusDir()) / ".." / "fixtures";
  if (!fs::is_directory(fixtures)) {
    if (test_support::CorpusRequired()) FAIL() << "no fixtures at " << fixtures;
    GTEST_SKIP() << "no fixtures at " << fixtures;
  }
  const std::string sources = TestSources();
  ASSERT_FALSE(sources.empty());
  int seen = 0;
  for (const char* folder : {"roundtrip", "fidelity"}) {
    if (!fs::is_directory(fixtures / folder)) continue;
    for (const fs::directory_entry& e : fs::directory_iterator(fixtures / folder)) {
      const std::string name = e.path().filename().string();
      const std::string ext = e.path().extension().string();
      if (ext != ".stp" && ext != ".step" && ext != ".vzt") continue;
      ++seen;
      EXPECT_NE(sources.find("\"" + name + "\""), std::string::npos)
          << folder << "/" << name << " is in no test's table";
    }
  }
  EXPECT_GT(seen, 0);
}
