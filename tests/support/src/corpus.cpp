#include "test_support/corpus.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "test_support/files.h"

namespace test_support {

std::string CorpusDir() { return SourceDir() + "/../shared/corpus"; }

std::vector<std::string> CorpusFiles(const std::vector<std::string>& extensions) {
  std::vector<std::string> files;
  const std::filesystem::path root = CorpusDir();
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return files;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
    files.push_back(std::filesystem::relative(it->path(), root, ec).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace test_support
