// Placeholders for the topology and geometry loaders so that the driver links and its
// dispatch can be exercised. Delete each one as its real loader lands; delete the file
// when it is empty.
#include "STEP2GUX.h"

void STEP2GUX::LoadManifoldSolidBrep(Entity, GxHandle) {}
void STEP2GUX::LoadShellBasedSurfaceModel(Entity, GxHandle) {}
GxHandle STEP2GUX::LoadConnectedFaceSet(Entity, GxHandle, GxHandle, int32_t*) { return nullptr; }
GxHandle STEP2GUX::LoadFace(Entity, bool, GxHandle, int32_t, const char*, int32_t) { return nullptr; }
GxHandle STEP2GUX::LoadFaceSurface(Entity, int32_t, const char*) { return nullptr; }
void STEP2GUX::LoadFaceBounds(const stepkit::Aggregate*, GxHandle*, int32_t, int32_t, const char*) {}
GxHandle STEP2GUX::LoadEdge(Entity, int32_t, int32_t, const char*) { return nullptr; }
GxHandle STEP2GUX::LoadVertexPoint(Entity, int32_t, int32_t, const char*) { return nullptr; }
GxHandle STEP2GUX::LoadCartesianPointVertex(Entity, int32_t, int32_t, const char*) { return nullptr; }
void STEP2GUX::LoadPoint(GxHandle, Entity, bool) {}
void STEP2GUX::LoadEdgeBasedWireframeModel(Entity, GxHandle) {}
void STEP2GUX::LoadFaceList(const stepkit::Aggregate*, bool, GxHandle) {}
void STEP2GUX::GetInstanceStyle(Entity, int32_t*, void*) {}
void STEP2GUX::ConvertLegacyUserAttributes(Entity, Entity, GxHandle) {}
void S2GDisplayStyle::Read(stepkit::Instance*, stepkit::Instance*, int32_t, int32_t, const char*, bool) {}
void ReadItemStyleSet(stepkit::Instance*, S2GDisplayStyle*, int32_t, const char*) {}
int AttachEntityKeyNote(uint64_t, const char*, GxHandle) { return -1; }
