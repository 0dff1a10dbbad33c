// Temporary folders and whole-file reads and writes for tests.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// A fresh folder under the system temporary directory, removed with everything in it when
// the object goes. The prefix names the test family, so leftovers are easy to trace.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "pontrel_test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// The project's source folder: PONTREL_SOURCE_DIR as CTest sets it, else the current folder.
std::string SourceDir();

}  // namespace test_support
