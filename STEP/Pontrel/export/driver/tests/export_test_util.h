// Helpers of the export driver tests: a scratch directory, a capture of the report log, and a
// neutral model from the test builder run through the translator's export calls.
#pragma once

#include <string>
#include <vector>

#include <stepkit/stepkit.h>

#include "Pontrel.h"
#include "PontrelSettings.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "test_support/export_run.h"
#include "test_support/files.h"
#include "test_support/report_capture.h"

namespace etest {

using test_support::ReadFile;
using test_support::ReportCapture;

class ScratchDir : public test_support::ScratchDir {
 public:
  ScratchDir() : test_support::ScratchDir("pontrel_exp") {}
};

// Model shapes the tests export.
enum class Model { Part, TwoParts, Assembly, TwoLevelAssembly };

using test_support::Model3;

// Builds the model in a clean kernel model and writes it as a neutral file.
inline bool BuildVzt(Model kind, const std::string& path) {
  ax_clrall();
  GxbPart part;
  if (gxbCreateBoxPart("Block", nullptr, nullptr, &part) != 0) return false;
  if (kind == Model::Part || kind == Model::TwoParts) {
    if (v3_AttachModelOccTree(Model3(), part.tree) != 0) return false;
    if (kind == Model::TwoParts) {
      GxbPart other;
      const double corner[3] = {50, 0, 0};
      if (gxbCreateBoxPart("Bolt", corner, nullptr, &other) != 0) return false;
      if (v3_AttachModelOccTree(Model3(), other.tree) != 0) return false;
    }
  } else {
    double shifted[16] = {1, 0, 0, 40, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GxbAssembly sub;
    if (gxbCreateAssemblyOfTwo("Pair", part, nullptr, shifted, &sub) != 0) return false;
    if (kind == Model::TwoLevelAssembly) {
      // A top assembly placing the pair once, beside a second part.
      GxHandle top = nullptr, rep = nullptr, tree = nullptr, root = nullptr, inst = nullptr;
      if (v3_CreateComponent(Model3(), V3_COMPONENT_ASSEMBLY, &top) != 0) return false;
      v3_SetComponentName(top, "Top");
      v3_CreateComponentRepresentation(top, &rep);
      v3_CreateComponentOccTree(top, rep, &tree);
      v3_GetOccTreeRootOccurrence(tree, &root);
      v3_DetachModelOccTree(Model3(), sub.tree);
      if (v3_AddOccurrenceChildFromOccTree(root, sub.tree, &inst) != 0) return false;
      GxbPart bolt;
      const double corner[3] = {0, 50, 0};
      if (gxbCreateBoxPart("Bolt", corner, nullptr, &bolt) != 0) return false;
      if (v3_AddOccurrenceChildFromOccTree(root, bolt.tree, &inst) != 0) return false;
      if (v3_AttachModelOccTree(Model3(), tree) != 0) return false;
    }
  }
  return ax_WriteVzt(path.c_str()) == 0;
}

using test_support::ExportRun;
using test_support::ReadBack;

// The export program sets the format from the output's extension; Part 21 unless a test says.
inline ExportRun RunExport(const std::string& vzt, const std::string& output, ov_TzVztToStepOpt& options) {
  if (options.FileFormat[0] == '\0') ov_TzVztToStepOpt::SetText(options.FileFormat, "step");
  return test_support::RunExport(vzt, output, options);
}

inline std::vector<std::string> ProductNames(const stepkit::Design& d) {
  std::vector<std::string> names;
  for (stepkit::Instance* p : d.instancesOf(stepkit::entity::product))
    names.emplace_back(p->str(stepkit::attr::name).value_or(""));
  return names;
}

}  // namespace etest
