// Inputs of the in-process release tests: the shipped sample, then the corpus's B-rep files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gux_env.h"
#include "test_support/corpus.h"

namespace release_inputs {

using test_support::CorpusDir;

// "" for the shipped sample, then the B-rep files of the corpus.
inline std::vector<std::string> Inputs() {
  std::vector<std::string> files{""};
  for (std::string& f : test_support::CorpusBrepFiles(CorpusDir())) files.push_back(std::move(f));
  return files;
}

// Bodies given back and loaded again after that.
struct Counts {
  std::size_t released = 0, reloaded = 0;
};
inline Counts ProcessCounts() {
  Counts c;
  EXPECT_EQ(ax_GetBodyReleaseCounts(&c.released, &c.reloaded), 0);
  return c;
}

// Runs a program's entry point in this process; what the run gave back and loaded again in
// *counts.
template <class Run>
long RunCounted(Run run, std::vector<std::string> args, Counts* counts) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  const Counts before = ProcessCounts();
  const long rc = run(static_cast<int>(argv.size()), argv.data());
  const Counts after = ProcessCounts();
  counts->released = after.released - before.released;
  counts->reloaded = after.reloaded - before.reloaded;
  return rc;
}

inline std::string DataSection(const std::string& text) {
  return text.substr(std::min(text.find("\nDATA;"), text.size()));
}

}  // namespace release_inputs
