// The shared corpus of real STEP files: where it is, and its files, with a skip when absent.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test_support {

// The corpus folder beside the checkout (it is never copied into the repository).
std::string CorpusDir();

// Corpus files with one of the given extensions (lower case, with the dot), relative to
// CorpusDir() and sorted; empty when the corpus is absent.
std::vector<std::string> CorpusFiles(const std::vector<std::string>& extensions = {".stp", ".step"});

}  // namespace test_support

// Ends the current test as skipped when the corpus is not there.
#define PONTREL_SKIP_WITHOUT_CORPUS()                                              \
  do {                                                                             \
    if (!std::filesystem::is_directory(::test_support::CorpusDir()))               \
      GTEST_SKIP() << "corpus not found at " << ::test_support::CorpusDir();       \
  } while (0)
