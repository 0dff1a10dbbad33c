// The neutral model read by many threads at once while nobody changes it: real files imported,
// read as the export reads them, each part's bodies loaded up front, and every part then read
// as its conversion reads it (bodies, volumes and their measures, faces, loops, edges, the
// geometry converted by the export's own curve, surface and point writers into a design of the
// reader's own, colours, layers, visibility, names, identifiers, user attributes) on one thread
// and on eight at once, inside a read phase that stops the process at any change of the model:
// the same text each time. Run under ThreadSanitizer, it is what shows the reads share nothing
// they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SCurve.h"
#include "G2SPoint.h"
#include "G2SSurface.h"
#include "G2SUnit.h"
#include "MessageRecord.h"
#include "ProgramRunner.h"
#include "Pontrel.h"
#include "Step2VztSettings.h"
#include "gux.h"
#include "gux_image.h"
#include "test_support/corpus.h"
#include "test_support/files.h"

namespace {

constexpr int kReaders = 8;

long RunInProcess(long (*run)(int, char**), std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return run(static_cast<int>(argv.size()), argv.data());
}

std::string Text(char* owned) { return owned ? std::string(owned) : std::string("-"); }

// What one part's conversion reads of the model, written out: the converted geometry as the
// Part 21 text of a design of the reader's own, the rest as lines.
class PartReader {
 public:
  PartReader() : unit_(&options_), point_(&slot_, &unit_, &directions_, &placement_), curve_(&unit_, &point_),
                 surface_(&unit_, &curve_, &point_) {
    point_.SetPointStore(std::make_shared<G2SPointStore>());
  }

  std::string Read(GxHandle part) {
    char name[512] = {};
    int length = 0, type = 0;
    v3_GetComponentName(part, sizeof name, &length, name);
    v3_GetComponentType(part, &type);
    unit_.SetUnitKind(unit_.GetLengthUnitKind(part));
    out_ << "part " << name << " type " << type << " unit " << unit_.GetUnitKind() << "\n";
    Attributes(v3_CastComponentToElement(part), v3_GetElementUserAttribute);
    for (GxHandle rep : HandleList(part, v3_GetComponentAllCompRep)) {
      double factor = 0;
      v3_GetCompRepLengthUnit(rep, &factor);
      std::array<unsigned char, 144> colour{};
      v3_GetCompRepColor(rep, colour.data());
      out_ << "rep unit " << factor << " colour " << Bytes(colour.data(), colour.size()) << "\n";
      GxHandle body = nullptr;
      if (GxHandle brep = v3_CastCompRepToBrep(rep); brep && v3_GetBrepVzt2Body(brep, &body) == 0 && body)
        Body(body);
    }
    stepkit::CollectMessages msgs;
    out_ << stepkit::writeString(design_, {}, msgs).substr(DataStart());
    return out_.str();
  }

 private:
  std::size_t DataStart() {
    stepkit::CollectMessages msgs;
    const std::string text = stepkit::writeString(design_, {}, msgs);
    const std::size_t at = text.find("DATA;");
    return at == std::string::npos ? text.size() : at;
  }

  static std::string Bytes(const unsigned char* p, std::size_t n) {
    std::string s;
    char hex[3];
    for (std::size_t i = 0; i < n; ++i) {
      std::snprintf(hex, sizeof hex, "%02x", p[i]);
      s += hex;
    }
    return s;
  }

  void Attributes(GxHandle element, int (*list)(GxHandle, int*, GxHandle**)) {
    for (GxHandle attribute : HandleList(element, list)) {
      int valueType = 0;
      char *name = nullptr, *value = nullptr, *kind = nullptr;
      AxFreeGuard<char> nameGuard(&name), valueGuard(&value), kindGuard(&kind);
      if (ax_GetUserAttributeData2(attribute, &valueType, &name, &value, &kind) == 0)
        out_ << "  attribute " << valueType << " " << Text(name) << "=" << Text(value) << " " << Text(kind) << "\n";
    }
  }

  // What the style writer reads of a volume, face, edge or point, beside its name and identifier.
  void Look(GxHandle element) {
    int layer = -9, hidden = -9, extra = -9;
    char* layerText = nullptr;
    AxFreeGuard<char> layerGuard(&layerText);
    std::array<unsigned char, 144> boundary{};
    char id[256] = {};
    ax_GetElementLayerHidden(element, &hidden);
    ax_GetElementExtraLayerCount(element, &extra);
    ax_GetElementBoundaryColor(element, boundary.data());
    ax_GetIdentification(element, id);
    unsigned char type = 0;
    ax_GetElementType(element, &type);
    if (type == GX_ET_FACE) {
      ax_GetFaceLayer(element, &layer);
      ax_GetFaceLayerText(element, &layerText);
    } else if (type == GX_ET_VOLUME) {
      ax_GetVolLayer(element, &layer);
      ax_GetVolLayerText(element, &layerText);
    } else if (type == GX_ET_VERTEX) {
      ax_GetVertexLayer(element, &layer);
      ax_GetVertexLayerText(element, &layerText);
    }
    out_ << "  look " << int(type) << " layer " << layer << " " << Text(layerText) << " hidden " << hidden << " extra "
         << extra << " boundary " << Bytes(boundary.data(), boundary.size()) << " id " << id << "\n";
    Attributes(element, ax_GetElementUserAttribute);
  }

  void Body(GxHandle body) {
    char name[256] = {};
    int length = 0;
    ax_GetBodyName(body, name);
    out_ << "body " << name << "\n";
    for (GxHandle volume : HandleList(body, ax_GetAllVolume)) {
      char volumeName[512] = {};
      ax_GetVolName2(volume, sizeof volumeName, &length, volumeName);
      double rgb[3] = {}, opacity = 0;
      int rgbSet = 0, opacitySet = 0, openClose = -9;
      ax_GetVolMaterialColorRgb(volume, rgb, &rgbSet);
      ax_GetVolOpacity(volume, &opacity, &opacitySet);
      ax_GetVolOpenClose(volume, &openClose);
      out_ << "volume " << volumeName << " rgb " << rgbSet << " " << rgb[0] << " " << rgb[1] << " " << rgb[2]
           << " opacity " << opacitySet << " " << opacity << " open " << openClose << "\n";
      Look(volume);
      // Measured through the geometry kernel, as the validation properties measure it.
      int has = 0;
      double measures[5] = {};
      if (ax_GetVolumeMeasures(volume, &has, &measures[0], &measures[1], &measures[2]) == 0)
        out_ << "  measures " << has << std::hexfloat << " " << measures[0] << " " << measures[1] << " " << measures[2]
             << " " << measures[3] << " " << measures[4] << std::defaultfloat << "\n";
      for (GxHandle shell : HandleList(volume, ax_GetVolAllShell))
        for (GxHandle faceUse : HandleList(shell, ax_GetShellAllTFace)) Face(faceUse);
    }
    for (GxHandle edge : HandleList(body, ax_GetAllIsoEdge)) Edge(edge);
    for (GxHandle vertex : HandleList(body, ax_GetAllIsoVertex)) Vertex(vertex);
  }

  void Face(GxHandle faceUse) {
    GxHandle face = nullptr;
    int direction = 0;
    if (ax_GetTFaceFace(faceUse, &face) != 0 || !face) return;
    ax_GetTFaceDirection(faceUse, &direction);
    char name[512] = {};
    int length = 0, named = 0, rgbSet = 0, opacitySet = 0, source = -9;
    double rgb[3] = {}, opacity = 0;
    ax_GetFaceName(face, sizeof name, &length, name, &named);
    ax_GetFaceMaterialColorRgb(face, rgb, &rgbSet);
    ax_GetFaceOpacity(face, &opacity, &opacitySet);
    ax_GetFaceColorSource(face, &source);
    out_ << "face " << name << " sense " << direction << " rgb " << rgbSet << " " << rgb[0] << " " << rgb[1] << " "
         << rgb[2] << " opacity " << opacitySet << " " << opacity << " source " << source << "\n";
    Look(face);
    LmSurface* surface = nullptr;
    if (ax_GetFaceSurfGeometryPtr(face, &surface) == 0 && surface)
      out_ << "  surface " << Id(surface_.ConvertSurface(surface, 255, false, false, name, 0)) << "\n";
    for (GxHandle loop : HandleList(face, ax_GetFaceAllLoop)) {
      GxHandle first = nullptr;
      if (ax_GetLoopFirstUvc(loop, &first) != 0 || !first) continue;
      // The uses of a loop are circular: bounded by the body's edges in case one never closes.
      int edges = 0;
      GxHandle body = nullptr;
      ax_GetElementBody(face, &body);
      ax_GetBodyEdgeNum(body, &edges);
      GxHandle use = first;
      for (int k = 0; use && k <= edges; ++k) {
        int sense = 0, set = 0;
        GxHandle edge = nullptr;
        LmCurve* uv = nullptr;
        ax_GetUvcDirectionFlag(use, &sense);
        out_ << "  use " << sense;
        if (ax_GetUvc2DCurveGeometryPtr(use, &set, &uv) == 0 && set && uv)
          out_ << " uv " << Id(curve_.CreateBSplineCurve2D(uv, false));
        out_ << "\n";
        if (ax_GetUvcEdge(use, &edge) == 0 && edge) Edge(edge);
        GxHandle next = nullptr;
        if (ax_GetUvcNextInLoop(use, &next) != 0 || next == first) break;
        use = next;
      }
    }
  }

  void Edge(GxHandle edge) {
    char name[512] = {};
    int length = 0, named = 0, reference = -9, source = -9;
    ax_GetEdgeNameProperty(edge, sizeof name, &length, name, &named);
    ax_GetEdgeReferenceStatus(edge, &reference);
    GxHandle geometry = nullptr;
    if (ax_GetEdgeCurve(edge, &geometry) == 0 && geometry) ax_GetCurveColorSource(geometry, &source);
    out_ << "  edge " << name << " reference " << reference << " source " << source;
    LmCurve* curve = nullptr;
    if (ax_GetEdgeGeometryPtr(edge, &curve) == 0 && curve)
      out_ << " curve " << Id(curve_.ConvertCurve(curve, 31, false, name));
    out_ << "\n";
    for (auto end : {ax_GetEdgeStartVertex, ax_GetEdgeEndVertex}) {
      GxHandle vertex = nullptr;
      if (end(edge, &vertex) == 0 && vertex) Vertex(vertex);
    }
  }

  void Vertex(GxHandle vertex) {
    double xyz[3] = {};
    if (ax_GetVertexGeometry(vertex, xyz) != 0) return;
    out_ << "  vertex " << Id(point_.GetCartesianPoint(xyz)) << "\n";
  }

  static std::string Id(stepkit::Instance* entity) { return entity ? "#" + std::to_string(entity->id()) : "none"; }

  ov_TzVztToStepOpt options_{};
  stepkit::Design design_{"read"};
  stepkit::Design* slot_ = &design_;
  G2SPoint::DirectionCache directions_;
  stepkit::Instance* placement_ = nullptr;
  G2SUnit unit_;
  G2SPoint point_;
  G2SCurve curve_;
  G2SSurface surface_;
  std::ostringstream out_;
};

std::string ReadPart(GxHandle part) {
  PartReader reader;
  return reader.Read(part);
}

class ModelReadThreads : public ::testing::TestWithParam<const char*> {};

TEST_P(ModelReadThreads, PartsReadAloneAndSideBySideAlike) {
  PONTREL_SKIP_WITHOUT_CORPUS();
  const std::string input = test_support::CorpusDir() + "/" + GetParam();
  const std::string dir = MakeScratchDir("readthreads");
  ASSERT_FALSE(dir.empty());
  const std::string vzt = dir + "/model.vzt";
  ax_clrall();
  ::testing::internal::CaptureStdout();
  const long imported = RunInProcess(step2vzt::Run, {"STEP2vzt", "-i" + input, "-o" + vzt});
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(imported, 0) << input;

  _time_log_info timeLog;
  ov_TzVztToStepOpt options;
  ov_TzVztToStepOpt::SetText(options.FileFormat, "step");
  Pontrel pontrel("", AX_PROCESS_GUX2STEP, false, timeLog, 0, true, false, false, false, 2, nullptr);
  ax_clrall();
  ::testing::internal::CaptureStdout();
  const long read = pontrel.ReadVzt(vzt, dir + "/out.stp", options, nullptr, timeLog);
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(read, 0);

  GxHandle model3 = nullptr;
  v3_GetModel(ax_GetModel(), &model3);
  std::vector<GxHandle> parts;
  for (GxHandle component : HandleList(model3, v3_CollectAllComponentInModel)) {
    int type = 0;
    if (v3_GetComponentType(component, &type) == 0 && type == V3_COMPONENT_PART) parts.push_back(component);
  }
  ASSERT_GE(parts.size(), 2u) << "a multi-part file";
  for (GxHandle part : parts) EXPECT_EQ(ax_LoadComponentBodies(part), 0);

  {
    const GxModelReadPhase phase;
    ASSERT_TRUE(phase.begun());
    std::vector<std::string> alone;
    for (GxHandle part : parts) alone.push_back(ReadPart(part));
    EXPECT_NE(alone.front().find("face"), std::string::npos) << "the parts have faces to read";
    EXPECT_NE(alone.front().find("measures 7 "), std::string::npos) << "the kernel measures the solids";

    // Each reader goes over every part, starting at a part of its own, so that the same
    // elements are read by several threads at the same moment.
    std::vector<std::vector<std::string>> seen(kReaders, std::vector<std::string>(parts.size()));
    std::vector<MessageRecord> records(kReaders);
    std::atomic<int> ready{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
      readers.emplace_back([&, r] {
        const GxModelReader reading;
        const MessageRecorder recorder(records[std::size_t(r)]);
        ready.fetch_add(1);
        while (ready.load() < kReaders) std::this_thread::yield();
        for (std::size_t k = 0; k < parts.size(); ++k) {
          const std::size_t p = (k + std::size_t(r) * parts.size() / kReaders) % parts.size();
          seen[std::size_t(r)][p] = ReadPart(parts[p]);
        }
      });
    for (std::thread& t : readers) t.join();
    for (int r = 0; r < kReaders; ++r)
      for (std::size_t p = 0; p < parts.size(); ++p) EXPECT_EQ(seen[std::size_t(r)][p], alone[p]) << "reader " << r << ", part " << p;
  }
  ax_clrall();
  RemoveTree(dir);
}

// Assemblies with colours: of solids; of hidden parts, wireframe and surface models beside
// solids; of two parts with a face colour and a layer.
INSTANTIATE_TEST_SUITE_P(Corpus, ModelReadThreads,
                         ::testing::Values("caxif/trj6_as1-pe-214.stp", "misc/bug25381_test_assembly_invisible.step",
                                           "occt_written/asm2-ap242.stp"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return test_support::CorpusTestName(info.param, "none");
                         });

}  // namespace
