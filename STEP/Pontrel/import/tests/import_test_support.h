// Shared helpers of the import driver tests: fixture paths, a fresh model per test, and
// walks over the components, trees and instances that an import made.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "AxFreeGuard.h"
#include "PontrelSettings.h"
#include "S2GImportState.h"
#include "STEP2GUX.h"
#include "STEPUtil.h"
#include "gux.h"
#include "gux_ann.h"
#include "stepkit/stepkit.h"
#include "test_support/files.h"

namespace importtest {

inline std::string SourceDir() {
  const char* dir = std::getenv("PONTREL_SOURCE_DIR");
  return dir ? dir : ".";
}

inline std::string FixturePath(const std::string& name) {
  return SourceDir() + "/STEP/Pontrel/import/tests/data/" + name;
}

// The text of a fixture file.
inline std::string FixtureText(const std::string& name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A copy of a fixture with the first `from` replaced by `to`; its path, empty when the fixture
// has no `from`. The copies share a folder of the test process's own, removed when it ends.
inline std::string FixtureVariant(const std::string& name, const std::string& from, const std::string& to,
                                  const std::string& copyName) {
  std::string data = FixtureText(name);
  const size_t at = data.find(from);
  if (at == std::string::npos) return {};
  data.replace(at, from.size(), to);
  static const test_support::ScratchDir variants("pontrel_import_variants");
  const std::string path = variants.file(copyName);
  std::ofstream(path, std::ios::binary) << data;
  return path;
}

// The data section as a design of the schema named, read from memory, with back references.
inline std::unique_ptr<stepkit::Design> ParseData(const std::string& data,
                                                  const std::string& schema = "AUTOMOTIVE_DESIGN") {
  std::string text = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('t','',(''),(''),'','','');\n"
                     "FILE_SCHEMA(('" + schema + "'));\nENDSEC;\nDATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
  stepkit::NullMessages msgs;
  auto design = stepkit::readBuffer(text, "t", {}, msgs);
  if (design) design->buildBackRefs();
  return design;
}

inline GxHandle Model3() {
  GxHandle model3 = nullptr;
  v3_GetModel(ax_GetModel(), &model3);
  return model3;
}

// Every read starts from an empty model.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ax_clrall();
    run = S2GRunContext{};
    PontrelSettings::SetTextEncoding(-1);
    options.SetDefaults();
  }
  // Keeps what the run knew at its end in `run`.
  long Import(const std::string& path) {
    STEP2GUX driver(options);
    const long result = driver.ReadStep(path);
    run = driver.Run();
    return result;
  }
  ov_TzStepToVztOpt options;
  S2GRunContext run;
};

inline std::vector<GxHandle> Components() {
  int count = 0;
  GxHandle* items = nullptr;
  AxFreeGuard<GxHandle> guard(&items);
  std::vector<GxHandle> out;
  if (v3_CollectAllComponentInModel(Model3(), &count, &items) == 0 && items) out.assign(items, items + count);
  return out;
}

inline std::vector<GxHandle> TopTrees() {
  int count = 0;
  GxHandle* items = nullptr;
  AxFreeGuard<GxHandle> guard(&items);
  std::vector<GxHandle> out;
  if (v3_CollectModelTopComponentOccTree(Model3(), &count, &items) == 0 && items) out.assign(items, items + count);
  return out;
}

inline std::string ComponentName(GxHandle component) {
  char buffer[300] = "";
  v3_GetComponentName(component, sizeof buffer, nullptr, buffer);
  return buffer;
}

inline GxHandle TreeOf(GxHandle component) {
  int count = 0;
  GxHandle* items = nullptr;
  AxFreeGuard<GxHandle> guard(&items);
  if (v3_GetComponentAllOccTree(component, &count, &items) != 0 || count < 1 || !items) return nullptr;
  return items[0];
}

inline GxHandle ComponentNamed(const std::string& name) {
  for (GxHandle c : Components())
    if (ComponentName(c) == name) return c;
  return nullptr;
}

// A text field of an annotation through its getter; "" when it is not set.
inline std::string AnnotationText(int (*get)(GxHandle, char**, int*, int*), GxHandle h) {
  char* text = nullptr;
  int length = 0, set = 0;
  AxFreeGuard<char> guard(&text);
  if (get(h, &text, &length, &set) != 0 || !set || !text) return {};
  return text;
}

// The annotations the import listed under each component's own tree, by annotation type.
inline std::multimap<int, GxHandle> AnnotationsByType() {
  std::multimap<int, GxHandle> out;
  for (GxHandle component : Components()) {
    GxHandle root = nullptr;
    int count = 0;
    GxHandle* items = nullptr;
    AxFreeGuard<GxHandle> guard(&items);
    if (v3_GetOccTreeRootOccurrence(TreeOf(component), &root) != 0 ||
        v3_GetOccurrenceAllAttributeOfTypeInMainOwner(root, 30001, &count, &items) != 0 || !items)
      continue;
    for (int i = 0; i < count; ++i) {
      int type = 0, set = 0;
      v3_GetAnnType(items[i], &type, &set);
      out.emplace(type, items[i]);
    }
  }
  return out;
}

struct Child {
  std::string name;
  std::string component;
  double transform[16];
  int display = 1;
};

// The instances placed directly under a component's own tree.
inline std::vector<Child> ChildrenOf(GxHandle component) {
  std::vector<Child> out;
  GxHandle tree = TreeOf(component), root = nullptr, first = nullptr;
  if (!tree || v3_GetOccTreeRootOccurrence(tree, &root) != 0) return out;
  if (v3_GetOccurrenceFirstChildOccInst(root, &first) != 0 || !first) return out;
  GxHandle instance = first;
  for (int guard = 0; instance && guard < 10000; ++guard) {
    Child child;
    char name[300] = "";
    v3_GetOccInstName(instance, sizeof name, nullptr, name);
    child.name = name;
    v3_GetOccInstTransform(instance, child.transform);
    v3_GetOccInstDisplay(instance, &child.display);
    GxHandle occurrence = nullptr, original = nullptr;
    if (v3_GetOccInstChildOccurrence(instance, &occurrence) == 0 &&
        v3_GetOccurrenceOriginalComponent(occurrence, &original) == 0)
      child.component = ComponentName(original);
    out.push_back(child);
    GxHandle next = nullptr;
    if (v3_GetOccInstNextInParentOccurrence(instance, &next) != 0 || !next || next == first) break;
    instance = next;
  }
  return out;
}

inline void ExpectMatrix(const double* actual, const std::vector<double>& rows12, const char* what) {
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(actual[i], rows12[i], 1e-9) << what << " element " << i;
  EXPECT_NEAR(actual[12], 0.0, 1e-12) << what;
  EXPECT_NEAR(actual[13], 0.0, 1e-12) << what;
  EXPECT_NEAR(actual[14], 0.0, 1e-12) << what;
  EXPECT_NEAR(actual[15], 1.0, 1e-12) << what;
}

// ---- polygon representations: volumes, faces, polygons and their corners ----

using I64 = std::int64_t;

template <typename T>
inline std::vector<T> Take(int count, T* items) {
  std::vector<T> out;
  if (items) out.assign(items, items + count);
  ax_free(&items);
  return out;
}

inline std::vector<GxHandle> Volumes(GxHandle rep) {
  int n = 0;
  GxHandle* items = nullptr;
  if (v3_GetPolygonRepAllVolume(rep, &n, &items) != 0) return {};
  return Take(n, items);
}

inline std::vector<GxHandle> Faces(GxHandle volume) {
  int n = 0;
  GxHandle* items = nullptr;
  if (v3_GetPolygonVolumeAllFace(volume, &n, &items) != 0) return {};
  return Take(n, items);
}

inline I64 VertexCount(GxHandle set) {
  double xyz[3];
  I64 n = 0;
  while (v3_GetPolygonSetVertexCoord(set, n, xyz) == 0) ++n;
  return n;
}

inline std::array<double, 3> Vertex(GxHandle set, I64 i) {
  std::array<double, 3> xyz{-1, -1, -1};
  v3_GetPolygonSetVertexCoord(set, i, xyz.data());
  return xyz;
}

inline std::array<double, 3> Normal(GxHandle set, I64 i) {
  std::array<double, 3> xyz{-1, -1, -1};
  v3_GetPolygonSetVector(set, i, xyz.data());
  return xyz;
}

// One polygon's outer loop: vertex indices and normal indices (-1 where none).
struct Corners {
  std::vector<I64> vertices, normals;
};

inline Corners OuterLoop(GxHandle set, I64 polygon) {
  Corners out;
  int n = 0;
  I64* corners = nullptr;
  if (v3_GetPolygonSetAllTVertexIndexInLoop(set, polygon, 0, &n, &corners) != 0) return out;
  for (I64 c : Take(n, corners)) {
    I64 v = -1, nv = -1;
    v3_GetPolygonSetTVertexVertexIndex(set, polygon, 0, c, &v);
    if (v3_GetPolygonSetTVertexNormalVectorIndex(set, polygon, 0, c, &nv) != 0) nv = -1;
    out.vertices.push_back(v);
    out.normals.push_back(nv);
  }
  return out;
}

inline std::vector<I64> GroupPolygons(GxHandle set, GxHandle face) {
  I64 group = -1;
  if (v3_GetPolygonFacePolygonGroupIndex(face, &group) != 0) return {};
  int n = 0;
  I64* polygons = nullptr;
  if (v3_GetPolygonSetAllPolygonIndexInPolygonGroup(set, group, &n, &polygons) != 0) return {};
  return Take(n, polygons);
}

}  // namespace importtest
