/*
 * Gives a set of STEP2GUX methods, and the free function CollectShapeRepresentations, bodies that
 * do no work: handles and entities come back null, the emptiness tests answer true, and arguments
 * are left untouched. Several of these, GetOrCreateBrep and LoadShapeRepresentation among them,
 * are also defined in STEP2GUX_ShapeDispatch.cpp, and a program can link just one definition of
 * each.
 */
#include "STEP2GUX.h"
GxHandle STEP2GUX::ConvertTopProducts(const char*) { return nullptr; }
bool STEP2GUX::HasExternalStepDocument(Entity) { return false; }
void STEP2GUX::ConvertGroups() {}
GxHandle STEP2GUX::LoadProductDefinition(Entity, Entity, const char*, const double*, GxHandle) { return nullptr; }
void STEP2GUX::SetPartSource(GxHandle, Entity) {}
GxHandle STEP2GUX::GetMainCompRep(GxHandle) { return nullptr; }
GxHandle STEP2GUX::GetComponentRootOccurrence(GxHandle) { return nullptr; }
void STEP2GUX::GetInstanceTransform(Entity, double*, int32_t*) {}
STEP2GUX::Entity STEP2GUX::GetUsageRepresentationRelationship(Entity) { return nullptr; }
GxHandle STEP2GUX::LoadMappedItem(Entity, GxHandle) { return nullptr; }
GxHandle STEP2GUX::LoadPart(Entity, int32_t, const char*, bool) { return nullptr; }
// Writes none of its three outputs, so a caller reads back whatever it put there and must
// initialise them first.
void STEP2GUX::GetProductDefinitionUnits(Entity, double*, double*, double*) {}
void STEP2GUX::GetContextUnits(Entity, double*, double*, double*) {}
void STEP2GUX::ApplyContextTolerance(GxHandle, GxHandle, double, double) {}
void STEP2GUX::SyncKernelTolerances() {}
GxHandle STEP2GUX::FindBrep(GxHandle) { return nullptr; }
GxHandle STEP2GUX::FindPolygonRep(GxHandle) { return nullptr; }
bool STEP2GUX::IsBrepEmpty(GxHandle) { return true; }
bool STEP2GUX::IsPolygonRepEmpty(GxHandle) { return true; }
bool STEP2GUX::IsComponentEmpty(GxHandle) { return true; }
void STEP2GUX::LoadShapeRepresentation(const std::vector<Entity>&, Entity, GxHandle) {}
// A null here makes CreateSelectionComponent delete its new component and return null.
GxHandle STEP2GUX::GetOrCreateBrep(GxHandle) { return nullptr; }
GxHandle STEP2GUX::CreateBrep(GxHandle) { return nullptr; }
GxHandle STEP2GUX::GetOrCreatePolygonRep(GxHandle) { return nullptr; }
GxHandle STEP2GUX::CreatePolygonRep(GxHandle) { return nullptr; }
void STEP2GUX::ScanRepresentationKinds(const std::vector<Entity>&, bool*, bool*) {}
void STEP2GUX::SettleBrepAndPolygonReps(const std::vector<Entity>&, GxHandle, GxHandle) {}
void STEP2GUX::LoadFacetedBrepAsPolygons(Entity, GxHandle, GxHandle) {}
// Returns 1 with the vector as it came, so the count must not be taken from the result.
int CollectShapeRepresentations(bool, std::vector<stepkit::Instance*>&, stepkit::Instance*) { return 1; }
