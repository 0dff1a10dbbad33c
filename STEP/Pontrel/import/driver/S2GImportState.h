// Process-wide state of the import direction. One top-level STEP file per process: several
// values are set once and never reset. Single-threaded, not reentrant.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "STEPUtilUnits.h"
#include "gux_types.h"

namespace stepkit {
class Instance;
class Design;
struct ReadOptions;
}  // namespace stepkit

namespace S2G {

// Files being read; the read road appends the input and never removes it.
extern std::vector<std::string> ExternalFileStack;
// Full path of the STEP file read last (UTF-8).
extern std::string InputFilePath;
// "STEP " extended once per process with the header's schema names.
extern std::string SchemaString;
// 0 none yet, 1 AP203, 2 AP203 edition 2, 3 AP214, 4 AP242.
extern int32_t HeaderSchemaKind;

// Recursion guards of the curve, point and surface loaders.
extern std::vector<stepkit::Instance*> CurveReplicaGuard;
extern std::vector<stepkit::Instance*> PointReplicaGuard;
extern std::vector<stepkit::Instance*> SurfaceReplicaGuard;
// Poly-loop segment (first point #, second point #) -> model edge.
extern std::map<std::pair<int32_t, int32_t>, GxHandle> PolyLoopEdgeCache;

// Units and tolerances of the representation context read last: the one instance of the
// import. Loaders read it here; shared helpers that need it are given it as an argument.
extern STEPUtil::UnitState Units;
// System that wrote the file, from the header's originating system; -100 none recognised.
extern int32_t SourceCadId;

// Entity statistics and progress.
extern int32_t TotalEntityCount;
extern int32_t ProductCount;
extern int32_t FaceCount;
extern int32_t EdgeCount;
extern int32_t OrientedEdgeCount;
extern int32_t VertexCount;
extern int32_t ProductsDone;
extern int32_t FacesDone;
extern int32_t EdgesDone;
extern int32_t LoopsDone;
extern int32_t VerticesDone;
extern int32_t FixedMainMeter;     // 2 at load
extern int32_t ExternalFileCount;
extern uint64_t ExternalFilesRead;

// The STEP design being converted (the nested one during an external read).
stepkit::Design* CurrentDesign();
void SetCurrentDesign(stepkit::Design* design);

// The toolkit read hooks the driver installs: schema check, progress every 100 instances.
stepkit::ReadOptions& KitReadOptions();
// Forgets what the progress display has shown.
void ResetProgressDisplay();

// Back to the state at load (for tests that run several reads in one process).
void ResetImportState();

}  // namespace S2G

// Progress and failure reporting shared by every loader.
int32_t ReadProgressCallback(const void* reader, int32_t count);
void ProgressTick();
int32_t ConvertedEntityCount();
int32_t CountedEntityTotal();
// Failure-log codes of the entity failure report: the kind of element whose conversion failed.
enum EntityFailureKind : uint8_t {
  FAILURE_VERTEX = 0,
  FAILURE_EDGE = 2,
  FAILURE_PCURVE = 3,    // parameter-space curve
  FAILURE_SURFACE = 4,
  FAILURE_LOOP = 5,
  FAILURE_FACE = 6,
  FAILURE_SHELL = 8,
  FAILURE_VOLUME = 9,
  FAILURE_PART = 10,     // parts, external documents, geometric sets
  FAILURE_TREE = 16,     // assemblies and their occurrence trees
  FAILURE_INSTANCE = 17  // instances and child product definitions
};
void ReportEntityFailure(GxHandle element, EntityFailureKind kind, const stepkit::Instance* entity, const char* text);

// Header schema hook of the toolkit: 0 goes on, 2013 stops the read.
int32_t SchemaCheckCallback(stepkit::Design& design, const std::vector<std::string>& schemaNames);

// Header analysis helpers.
int32_t ReadNoSeamImprintCadList(std::vector<std::string>& list);
int32_t ReadForceSeamImprintCadList(std::vector<std::string>& list);
std::string GetProgramDirFilePath(const char* fileName);
bool IsUnnamedAp242KitHeader(int32_t schemaKind, const std::string& originatingSystem, const std::string& preprocessor);
long ParseSolidWorksVersion(const char* text);
