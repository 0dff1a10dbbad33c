// Progress, failure reporting and header analysis shared by every loader; what they read and
// count is the run's context (S2GRunContext.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "S2GRunContext.h"
#include "gux_types.h"

namespace stepkit {
class Instance;
class Design;
}  // namespace stepkit

// Progress and failure reporting shared by every loader.
// reading: the toolkit is still reading the file (else the conversion reports its progress).
int32_t ReadProgressCallback(S2GRunContext& run, bool reading, int32_t count);
void ProgressTick(S2GRunContext& run);
int32_t ConvertedEntityCount(const S2GRunContext& run);
int32_t CountedEntityTotal(const S2GRunContext& run);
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
void ReportEntityFailure(S2GRunContext& run, GxHandle element, EntityFailureKind kind, const stepkit::Instance* entity,
                         const char* text);

// Header schema hook of the toolkit: 0 goes on, 2013 stops the read.
int32_t SchemaCheckCallback(S2GRunContext& run, stepkit::Design& design, const std::vector<std::string>& schemaNames);

// Header analysis helpers.
int32_t ReadNoSeamImprintCadList(std::vector<std::string>& list);
int32_t ReadForceSeamImprintCadList(std::vector<std::string>& list);
std::string GetProgramDirFilePath(const char* fileName);
bool IsUnnamedAp242KitHeader(int32_t schemaKind, const std::string& originatingSystem, const std::string& preprocessor);
long ParseSolidWorksVersion(const char* text);
