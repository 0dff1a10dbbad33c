#include "S2GImportState.h"

#include "STEPUtil.h"

namespace S2G {

std::vector<std::string> ExternalFileStack;
std::string InputFilePath;
std::string SchemaString = "STEP ";
int32_t HeaderSchemaKind = 0;
std::vector<stepkit::Instance*> CurveReplicaGuard;
std::vector<stepkit::Instance*> PointReplicaGuard;
std::vector<stepkit::Instance*> SurfaceReplicaGuard;
std::map<std::pair<int32_t, int32_t>, GxHandle> PolyLoopEdgeCache;
STEPUtil::UnitState Units;
int32_t SourceCadId = STEPUtil::kUnknownSourceCad;
int32_t TotalEntityCount = 0;
int32_t ProductCount = 0;
int32_t FaceCount = 0;
int32_t EdgeCount = 0;
int32_t OrientedEdgeCount = 0;
int32_t VertexCount = 0;
int32_t ProductsDone = 0;
int32_t FacesDone = 0;
int32_t EdgesDone = 0;
int32_t LoopsDone = 0;
int32_t VerticesDone = 0;
int32_t FixedMainMeter = 2;
int32_t ExternalFileCount = 0;
uint64_t ExternalFilesRead = 0;

namespace {
stepkit::Design* currentDesign = nullptr;
}

stepkit::Design* CurrentDesign() { return currentDesign; }
void SetCurrentDesign(stepkit::Design* design) { currentDesign = design; }

void ResetImportState() {
  ExternalFileStack.clear();
  InputFilePath.clear();
  SchemaString = "STEP ";
  HeaderSchemaKind = 0;
  CurveReplicaGuard.clear();
  PointReplicaGuard.clear();
  SurfaceReplicaGuard.clear();
  PolyLoopEdgeCache.clear();
  Units = STEPUtil::UnitState{};
  SourceCadId = STEPUtil::kUnknownSourceCad;
  TotalEntityCount = ProductCount = FaceCount = EdgeCount = OrientedEdgeCount = VertexCount = 0;
  ProductsDone = FacesDone = EdgesDone = LoopsDone = VerticesDone = 0;
  FixedMainMeter = 2;
  ExternalFileCount = 0;
  ExternalFilesRead = 0;
  currentDesign = nullptr;
  ResetProgressDisplay();
}

}  // namespace S2G

#include "stepkit/stepkit.h"

namespace S2G {
stepkit::ReadOptions& KitReadOptions() {
  static stepkit::ReadOptions options;
  return options;
}
}  // namespace S2G
