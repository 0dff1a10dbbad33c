// Helpers of the geometry export tests: the export program's calls on the current model,
// a capture of the report log, and the file read back by our reader and by Open CASCADE.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <stepkit/stepkit.h>

#include "Pontrel.h"
#include "PontrelSettings.h"
#include "STEPErrorReporter.h"
#include "export_geometry_models.h"
#include "gux.h"

#ifdef PONTREL_TEST_WITH_OCCT
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Check.hxx>
#include <Interface_CheckIterator.hxx>
#include <STEPControl_Reader.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>
#include <XSControl_WorkSession.hxx>

// Open CASCADE keeps process-lifetime allocations of its own; they are not ours to report.

#endif


namespace gtest_models {

class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pontrel_geom_XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path_ = made ? made : pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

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
    return out;
  }

 private:
  std::FILE* file_ = nullptr;
  std::FILE* previous_ = nullptr;
};

inline GxHandle Model3() {
  GxHandle m = nullptr;
  v3_GetModel(ax_GetModel(), &m);
  return m;
}

struct ExportRun {
  long read = -1;
  long write = -1;
  std::string report;
};

// The export program's calls on the neutral file of the current model.
inline ExportRun Export(const Scratch& dir, const std::string& output, ov_TzVztToStepOpt options) {
  ExportRun run;
  const std::string vzt = dir.file("model.vzt");
  if (ax_WriteVzt(vzt.c_str()) != 0) return run;
  ov_TzVztToStepOpt::SetText(options.FileFormat, "step");
  _time_log_info timeLog;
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

inline std::size_t Count(const stepkit::Design& d, const char* type) { return d.instancesOf(type).size(); }

struct OcctResult {
  bool loaded = false;
  int fails = 0;
  std::string failLog;
  bool valid = false;
  int solids = 0;
  int faces = 0;
  double volume = 0.0;
  double area = 0.0;
  std::vector<std::array<double, 3>> centres;  // per solid
};

inline OcctResult ReadWithOcct(const std::string& path) {
  OcctResult r;
#ifdef PONTREL_TEST_WITH_OCCT
  STEPControl_Reader reader;
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return r;
  Interface_CheckIterator checks = reader.WS()->ModelCheckList(Standard_False);
  for (checks.Start(); checks.More(); checks.Next()) r.fails += checks.Value()->NbFails();
  if (r.fails) {
    std::ostringstream log;
    reader.PrintCheckLoad(log, Standard_True, IFSelect_ItemsByEntity);
    r.failLog = log.str();
  }
  reader.TransferRoots();
  TopoDS_Shape shape = reader.OneShape();
  if (shape.IsNull()) return r;
  r.loaded = true;
  r.valid = BRepCheck_Analyzer(shape).IsValid();
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) ++r.faces;
  GProp_GProps area;
  BRepGProp::SurfaceProperties(shape, area, 1e-10);
  r.area = area.Mass();
  for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) {
    ++r.solids;
    GProp_GProps volume;
    BRepGProp::VolumeProperties(e.Current(), volume, 1e-10);
    r.volume += volume.Mass();
    const gp_Pnt c = volume.CentreOfMass();
    r.centres.push_back({c.X(), c.Y(), c.Z()});
  }
#else
  (void)path;
#endif
  return r;
}

inline bool HaveOcct() {
#ifdef PONTREL_TEST_WITH_OCCT
  return true;
#else
  return false;
#endif
}

inline ov_TzVztToStepOpt Options(int protocol, bool analytic) {
  ov_TzVztToStepOpt options;
  options.Protocol = protocol;
  if (!analytic) {
    options.SetAnalyticCurve(-1);
    options.SetAnalyticSurface(-1);
    // Free-form faces carry their parameter-space curves, as a B-spline model would.
    options.WriteUVDataToStepFile = true;
  }
  return options;
}

}  // namespace gtest_models
