// The shared corpus of real STEP files: where it is, and its files, with a skip when absent.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test_support {

// The corpus folder: $PONTREL_CORPUS_DIR, else the one beside the checkout (it is never copied
// into the repository).
std::string CorpusDir();

// Corpus files with one of the given extensions (lower case, with the dot), relative to
// CorpusDir() and sorted; empty when the corpus is absent.
std::vector<std::string> CorpusFiles(const std::vector<std::string>& extensions = {".stp", ".step"});

// One row of the corpus manifest (MANIFEST.tsv).
struct CorpusEntry {
  std::string name;                  // relative to CorpusDir(), as listed
  std::string path;                  // CorpusDir() + "/" + name
  unsigned long long bytes = 0;      // size_bytes
  std::string contents;              // the note and the detected features

  bool Has(const std::string& feature) const { return contents.find(feature) != std::string::npos; }
};

// The manifest's rows in file order; empty when the corpus is absent. Rows without the
// contents column are left out.
std::vector<CorpusEntry> CorpusManifest();
// The same, of the corpus in dir: for test lists made before the test environment is set.
std::vector<CorpusEntry> CorpusManifest(const std::string& dir);

// Names of the B-rep files (solids or surface models) in the manifest of the corpus in dir.
std::vector<std::string> CorpusBrepFiles(const std::string& dir);

// A test name for a file parameter: its letters and digits, the rest '_'; `empty` for "".
std::string CorpusTestName(const std::string& file, const char* empty);

// PONTREL_REQUIRE_CORPUS is set (not "0"), as the test script sets it: a corpus test that
// finds no corpus fails instead of skipping, so that a run never passes on tests not run.
bool CorpusRequired();

}  // namespace test_support

// Ends the current test as skipped when the corpus is not there, or as failed when it is
// required.
#define PONTREL_SKIP_WITHOUT_CORPUS()                                                   \
  do {                                                                                  \
    if (!std::filesystem::is_directory(::test_support::CorpusDir())) {                  \
      if (::test_support::CorpusRequired())                                             \
        GTEST_FAIL() << "corpus required but not found at " << ::test_support::CorpusDir(); \
      GTEST_SKIP() << "corpus not found at " << ::test_support::CorpusDir();            \
    }                                                                                   \
  } while (0)

// The one case a corpus test list holds when it was made without the corpus (the lists are
// made when the tests are built): skipped, or failed when the corpus is required, since then
// no file of it was tested, even if the corpus is there by now.
#define PONTREL_SKIP_ABSENT_CORPUS_CASE(param)                                                        \
  do {                                                                                                \
    if ((param).empty()) {                                                                            \
      if (::test_support::CorpusRequired())                                                           \
        GTEST_FAIL() << "corpus required, but the test list was made without it: build the tests "    \
                        "again with the corpus at "                                                   \
                     << ::test_support::CorpusDir();                                                  \
      GTEST_SKIP() << "no corpus when the test list was made";                                        \
    }                                                                                                 \
  } while (0)
