// Every corpus file imports without a crash or a hang, and each assembly gives the numbers
// of components and instances that Open CASCADE's XDE reader finds. Skips without corpus.
#include <filesystem>
#include <set>

#include "Pontrel.h"
#include "import_test_support.h"
#include "test_support/corpus.h"
#include "test_support/sanitizers.h"

#include <TDF_LabelSequence.hxx>

#include "test_support/occt_xde.h"

using namespace importtest;
using test_support::CorpusDir;

namespace {

struct CorpusFile {
  std::string path;
  bool assembly = false;
};

std::vector<CorpusFile> CorpusFiles() {
  std::vector<CorpusFile> files;
  for (const test_support::CorpusEntry& entry : test_support::CorpusManifest()) {
    CorpusFile file;
    file.path = entry.path;
    file.assembly = entry.Has("assembly");
    files.push_back(file);
  }
  return files;
}

struct Counts {
  size_t components = 0;
  size_t instances = 0;
};

// Components of the model, and instances placed directly under component trees.
Counts ModelCounts() {
  Counts counts;
  for (GxHandle component : Components()) {
    ++counts.components;
    counts.instances += ChildrenOf(component).size();
  }
  return counts;
}

bool XdeCounts(const std::string& path, Counts* counts) {
  test_support::XdeDocument doc(path, test_support::XdeRead::Shapes);
  if (!doc.ok()) return false;
  Handle(XCAFDoc_ShapeTool) shapes = doc.Shapes();
  TDF_LabelSequence labels;
  shapes->GetShapes(labels);
  counts->components = static_cast<size_t>(labels.Length());
  for (Standard_Integer i = 1; i <= labels.Length(); ++i) {
    if (!XCAFDoc_ShapeTool::IsAssembly(labels.Value(i))) continue;
    TDF_LabelSequence children;
    XCAFDoc_ShapeTool::GetComponents(labels.Value(i), children, false);
    counts->instances += static_cast<size_t>(children.Length());
  }
  return true;
}

class ImportCorpusTest : public ImportTest {};

// Through the library's front door, as the import program does, down to the neutral file.
TEST_F(ImportCorpusTest, EveryFileImportsThroughPontrel) {
  std::vector<CorpusFile> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("import_corpus_" + std::to_string(::getpid()) + ".vzt");
  _time_log_info timeLog{};
  for (const CorpusFile& file : files) {
    SetUp();
    Pontrel pontrel(nullptr, AX_PROCESS_STEP2GUX, false, timeLog, -1, true, true, true, true, 2, "");
    EXPECT_EQ(pontrel.ReadStep(file.path, options), 0) << file.path;
    EXPECT_FALSE(Components().empty()) << file.path;
    EXPECT_EQ(pontrel.WriteVzt(out.string(), options), 0) << file.path;
    std::error_code ignored;
    EXPECT_TRUE(std::filesystem::exists(out)) << file.path;
    std::filesystem::remove(out, ignored);
  }
}

TEST_F(ImportCorpusTest, AssembliesMatchOpenCascade) {
  std::vector<CorpusFile> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
  for (const CorpusFile& file : files) {
    // parts held in other files are read with the assembly, here as there
    if (!file.assembly) continue;
    SetUp();
    ASSERT_EQ(Import(file.path), 0) << file.path;
    Counts ours = ModelCounts();
    // Open CASCADE's reading of the original is the normal build's.
    if (test_support::kSanitized) continue;
    Counts theirs;
    ASSERT_TRUE(XdeCounts(file.path, &theirs)) << file.path;
    // XDE keys parts on their shape: two products whose shapes are one B-rep become one
    // label there, while they stay two products (two components) here
    size_t sharedShapes = file.path.find("SHO_NINA-B3x2") != std::string::npos ? 1 : 0;
    EXPECT_EQ(ours.components, theirs.components + sharedShapes) << file.path;
    EXPECT_EQ(ours.instances, theirs.instances) << file.path;
  }
}

}  // namespace
