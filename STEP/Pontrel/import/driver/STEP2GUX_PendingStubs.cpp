// Placeholders for conversions that are not built yet: external STEP files, the
// selected-entities road, isolated geometry, geometric sets, poly-loop faces and PMI.
// A file converts its products, assemblies and B-rep shapes without them; where the file holds
// such content (or the run asks for it) the run is told once per kind that it was not
// converted. Delete each one as its real conversion lands.
#include "NotConverted.h"
#include "STEP2GUX.h"
#include "stepkit/stepkit.h"

std::string STEP2GUX::GetExternalFileName(Entity) { return {}; }
std::string STEP2GUX::MakeExternalFilePath(const std::string&) { return {}; }
bool STEP2GUX::LoadExternalStepFile(Entity, GxHandle*) {
  ReportNotConverted("External STEP files");
  return false;
}
bool STEP2GUX::LoadExternalPartDocument(Entity, GxHandle*) {
  ReportNotConverted("External STEP files");
  return false;
}
bool STEP2GUX::ReadExternalStepFile(const std::string&, GxHandle*) { return false; }
GxHandle STEP2GUX::LoadSelectedEntities(const std::set<int32_t>&, const char*) {
  ReportNotConverted("Selected entities");
  return nullptr;
}
void STEP2GUX::LoadIsolatedCurves(GxHandle) {
  if (!IsolatedCurves.empty()) ReportNotConverted("Isolated curves");
}
void STEP2GUX::LoadIsolatedSurfaces(GxHandle) {
  if (!IsolatedSurfaces.empty()) ReportNotConverted("Isolated surfaces");
}
void STEP2GUX::LoadInfiniteLines(GxHandle) {
  if (!InfiniteLines.empty()) ReportNotConverted("Infinite lines");
}
void STEP2GUX::LoadCoordinateSystem(Entity, GxHandle) { ReportNotConverted("Coordinate systems"); }
void STEP2GUX::LoadRepresentationCoordinateSystems(Entity, GxHandle) {}
void STEP2GUX::LoadDatumPlane(Entity, bool, const double*) { ReportNotConverted("Datum planes"); }
void STEP2GUX::LoadGeometricSet(Entity, GxHandle, int32_t) { ReportNotConverted("Geometric sets"); }
void STEP2GUX::LoadPolyLoopFace(Entity, GxHandle, GxHandle, int32_t, std::map<uint64_t, int32_t>*) {
  ReportNotConverted("Poly-loop faces");
}
// PMI of a product hangs on the shape aspects of its shape: semantic PMI refers to them
// (tolerances, dimensions, datums), graphic PMI associates them with draughting models.
std::vector<STEP2GUX::Entity> STEP2GUX::CollectAnnotations(Entity productDefinitionShape) {
  if (!productDefinitionShape) return {};
  const stepkit::Design& design = productDefinitionShape->design();
  for (Entity aspect : design.referrers(productDefinitionShape, "shape_aspect")) {
    bool pmi = aspect->isa("datum") || aspect->isa("datum_feature");
    for (const char* user : {"geometric_tolerance", "dimensional_size", "shape_aspect_relationship",
                             "draughting_model_item_association"})
      pmi = pmi || !design.referrers(aspect, user).empty();
    if (pmi) {
      ReportNotConverted("PMI");
      break;
    }
  }
  return {};
}
std::vector<STEP2GUX::Entity> STEP2GUX::CollectDraughtingModelAnnotations(Entity, Entity) { return {}; }
int32_t STEP2GUX::ConvertAnnotation(Entity, GxHandle) {
  ReportNotConverted("PMI");
  return 40;
}
S2GPmiConverterBase* STEP2GUX::CreatePmiConverter(Entity, S2GModelStore*) { return nullptr; }
std::set<STEP2GUX::Entity> STEP2GUX::GetItemShapeAspects(Entity) { return {}; }
