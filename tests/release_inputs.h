// Inputs of the in-process release tests: the shipped sample, then the corpus's B-rep files.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support/corpus.h"

namespace release_inputs {

// Fixed when built: the test list is made before the test environment is set.
inline std::string CorpusDir() {
  if (const char* c = std::getenv("PONTREL_CORPUS_DIR")) return c;
  return PONTREL_CORPUS_DEFAULT;
}

// "" for the shipped sample, then the B-rep files of the corpus.
inline std::vector<std::string> Inputs() {
  std::vector<std::string> files{""};
  for (std::string& f : test_support::CorpusBrepFiles(CorpusDir())) files.push_back(std::move(f));
  return files;
}

inline std::string DataSection(const std::string& text) {
  return text.substr(std::min(text.find("\nDATA;"), text.size()));
}

}  // namespace release_inputs
