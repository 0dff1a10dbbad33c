#include "test_support/corpus.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support/files.h"

namespace test_support {

std::string CorpusDir() {
  if (const char* dir = std::getenv("PONTREL_CORPUS_DIR"); dir && *dir) return dir;
  if (const char* dir = std::getenv("PONTREL_SOURCE_DIR"); dir && *dir) return std::string(dir) + "/../shared/corpus";
  return PONTREL_CORPUS_DEFAULT;
}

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

std::vector<CorpusEntry> CorpusManifest() { return CorpusManifest(CorpusDir()); }

std::vector<CorpusEntry> CorpusManifest(const std::string& dir) {
  std::vector<CorpusEntry> entries;
  std::ifstream manifest(dir + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);  // the column titles
  while (std::getline(manifest, line)) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    if (fields.size() < 7 || fields[0].empty()) continue;
    CorpusEntry entry;
    entry.name = fields[0];
    entry.path = dir + "/" + fields[0];
    entry.bytes = std::strtoull(fields[5].c_str(), nullptr, 10);
    entry.contents = fields[6];
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::string> CorpusBrepFiles(const std::string& dir) {
  std::vector<std::string> files;
  for (const CorpusEntry& e : CorpusManifest(dir))
    if (e.Has("brep_solid") || e.Has("surface_model")) files.push_back(e.name);
  return files;
}

std::string CorpusTestName(const std::string& file, const char* empty) {
  std::string name = file.empty() ? empty : file;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

bool CorpusRequired() {
  const char* required = std::getenv("PONTREL_REQUIRE_CORPUS");
  return required && *required && *required != '0';
}

}  // namespace test_support
