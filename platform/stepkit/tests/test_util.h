// Helpers shared by the layer's tests.
#pragma once
#include <gtest/gtest.h>
#include <stepkit/stepkit.h>
#include <test_support/corpus.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>
#include <filesystem>
#include <string>

namespace stepkit::test {

inline std::unique_ptr<Design> parse(std::string_view text, CollectMessages& msgs, const ReadOptions& o = {}) {
  return readBuffer(text, "t", o, msgs);
}

// A minimal file around some DATA lines.
inline std::string wrap(std::string_view data, std::string_view schema = "AUTOMOTIVE_DESIGN") {
  std::string s = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                  "FILE_NAME('t','2024-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('";
  s += schema;
  s += "'));\nENDSEC;\nDATA;\n";
  s += data;
  s += "\nENDSEC;\nEND-ISO-10303-21;\n";
  return s;
}

// Same instances, types and values (references compared by number).
inline ::testing::AssertionResult sameDesign(const Design& a, const Design& b) {
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << "instance counts " << a.size() << " vs " << b.size();
  const auto& x = a.all();
  const auto& y = b.all();
  for (size_t i = 0; i < x.size(); ++i) {
    const Instance& p = *x[i];
    const Instance& q = *y[i];
    if (p.id() != q.id() || p.typeName() != q.typeName() || p.size() != q.size())
      return ::testing::AssertionFailure() << "#" << p.id() << " " << p.typeName() << " vs #" << q.id() << " "
                                           << q.typeName();
    for (size_t k = 0; k < p.size(); ++k)
      if (!(p.at(k) == q.at(k))) return ::testing::AssertionFailure() << "#" << p.id() << " attribute " << k;
  }
  return ::testing::AssertionSuccess();
}

// Removes each test's scratch folder when the test ends, so that runs leave nothing behind in
// the temporary directory, failed runs included.
class ScratchRemover : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::error_code ec;
    for (const auto& p : made) std::filesystem::remove_all(p, ec);
    made.clear();
  }
  std::vector<std::filesystem::path> made;
};

// The current test's own scratch folder, gone when the test ends.
inline std::filesystem::path tempDir() {
  static ScratchRemover* const remover = [] {
    auto* r = new ScratchRemover;  // owned by gtest's listener list from here on
    ::testing::UnitTest::GetInstance()->listeners().Append(r);
    return r;
  }();
  auto p = std::filesystem::temp_directory_path() /
           ("stepkit_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(p);
  remover->made.push_back(p);
  return p;
}

// Read options for a design whose values are parsed again from the file when used.
inline ReadOptions onDemand() {
  ReadOptions o;
  o.valuesOnDemand = true;
  return o;
}

inline void writeFile(const std::filesystem::path& p, std::string_view text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(text.data(), std::streamsize(text.size()));
}

// Referrers of every instance, by number; on a design read on demand this touches no value.
inline std::vector<std::vector<uint64_t>> backRefs(const Design& d) {
  std::vector<std::vector<uint64_t>> r;
  for (Instance* i : d.all()) {
    std::vector<uint64_t> ids;
    for (Instance* from : d.referrers(i)) ids.push_back(from->id());
    r.push_back(std::move(ids));
  }
  return r;
}

// What a caller can see of a read: its messages, damage, back references and written text.
struct Seen {
  bool read = false;
  std::string messages;
  bool damaged = false;
  std::vector<std::vector<uint64_t>> referrers;
  std::string text;
  bool operator==(const Seen&) const = default;
};

inline Seen readOnThreads(const std::filesystem::path& f, unsigned threads, size_t pieceBytes,
                          ReadOptions o = onDemand()) {
  o.threads = threads;
  o.pieceBytes = pieceBytes;
  CollectMessages msgs;
  auto d = read(f, o, msgs);
  Seen s;
  s.read = bool(d);
  s.messages = msgs.joined();
  if (!d) return s;
  s.damaged = d->damaged();
  s.referrers = backRefs(*d);
  NullMessages quiet;
  s.text = writeString(*d, {}, quiet);
  return s;
}

// The shared corpus of real files from other systems; empty when it is absent.
inline std::filesystem::path corpusDir() { return test_support::CorpusDir(); }

inline std::vector<std::filesystem::path> corpusFiles() {
  std::vector<std::filesystem::path> files;
  for (const std::string& name : test_support::CorpusFiles({".stp", ".step", ".stpz", ".p21"}))
    files.push_back(corpusDir() / name);
  return files;
}

}  // namespace stepkit::test
