// Helpers of the export driver tests: a scratch directory, a capture of the report log, and a
// neutral model from the test builder run through the translator's export calls.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <stepkit/stepkit.h>

#include "Pontrel.h"
#include "PontrelSettings.h"
#include "STEPErrorReporter.h"
#include "gux.h"

namespace etest {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pontrel_exp_XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path_ = made ? made : pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every message line goes to a temporary report log while the object lives.
class ReportCapture {
 public:
  ReportCapture() {
    file_ = std::tmpfile();
    previous_ = PontrelSettings::ReportLog();
    PontrelSettings::SetReportLog(file_);
    ax_SetFuncShowMessageString(ShowMessageLine);
  }
  ~ReportCapture() {
    PontrelSettings::SetReportLog(previous_);
    std::fclose(file_);
  }
  std::string text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    std::fseek(file_, 0, SEEK_END);
    return out;
  }

 private:
  std::FILE* file_ = nullptr;
  std::FILE* previous_ = nullptr;
};

// Model shapes the tests export.
enum class Model { Part, TwoParts, Assembly, TwoLevelAssembly };

inline GxHandle Model3() {
  GxHandle m = nullptr;
  v3_GetModel(ax_GetModel(), &m);
  return m;
}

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

struct ExportRun {
  long read = -1;
  long write = -1;
  std::string report;
};

// The export program's sequence of calls on a neutral file.
inline ExportRun RunExport(const std::string& vzt, const std::string& output, ov_TzVztToStepOpt& options) {
  ExportRun run;
  _time_log_info timeLog;
  // The export program sets the format from the output's extension; Part 21 unless a test says.
  if (options.FileFormat[0] == '\0') ov_TzVztToStepOpt::SetText(options.FileFormat, "step");
  ReportCapture capture;
  {
    Pontrel p("", AX_PROCESS_GUX2STEP, false, timeLog, 0, true, false, false, false, 2, nullptr);
    ax_SetFuncShowMessageString(ShowMessageLine);
    p.InitializeLog("", "", output, AX_PROCESS_GUX2STEP);
    if (p.CheckFileStatus(vzt, output, AX_PROCESS_GUX2STEP) != 0) return run;
    ax_clrall();
    run.read = p.ReadVzt(vzt, output, options, nullptr, timeLog);
    testing::internal::CaptureStdout();
    if (run.read == 0) run.write = p.WriteStep(output, options, timeLog);
    testing::internal::GetCapturedStdout();
  }
  run.report = capture.text();
  return run;
}

inline std::unique_ptr<stepkit::Design> ReadBack(const std::string& path) {
  stepkit::CollectMessages msgs;
  return stepkit::read(path, {}, msgs);
}

inline std::vector<std::string> ProductNames(const stepkit::Design& d) {
  std::vector<std::string> names;
  for (stepkit::Instance* p : d.instancesOf("product")) names.emplace_back(p->str("name").value_or(""));
  return names;
}

}  // namespace etest
