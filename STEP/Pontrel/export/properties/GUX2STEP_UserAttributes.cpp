// User-defined attributes of products and faces, and whether a design will hold any (for its header).
#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SIdentificationString.h"
#include "G2SShapeAspectCreator.h"
#include "G2SUdaConverter.h"
#include "GUX2STEP.h"
#include "gux.h"

void GUX2STEP::ConvertProductUserAttributes(GxHandle component, Entity productDefinition, Entity context) {
  if (!component || !productDefinition || !context) return;
  const G2SUdaGetterFromVzt3 attributes = G2SUdaGetterFromVzt3::OfComponent(component);
  G2SUdaConverter converter(&modelStore_, &attributes, context, false, options_->ConvertUDAMeasureAttribute);
  const G2SUdaCounts counts =
      converter.ConvertProductDefinition(productDefinition, accessor_.IsConvertPersistentId());
  if (counts.Total() > 0) AddUdaCounts(modelStore_.UdaTallies[component], &G2SUdaTally::PartCount, counts);
}

void GUX2STEP::ConvertFaceUserAttributes(GxHandle component, GxHandle body, Entity context) {
  int count = 0;
  GxHandle* faces = nullptr;
  AxFreeGuard<GxHandle> guard(&faces);
  if (!component || !body || !context || ax_GetAllFaceInBody(body, &count, &faces) != 0 || !faces) return;
  for (int i = 0; i < count; ++i) {
    const G2SUdaGetterFromVzt2 attributes(faces[i]);
    if (!faces[i] || !HasExportableUserAttributes(attributes)) continue;
    Entity aspect = G2SShapeAspectCreator().ConvertShapeAspectElement(faces[i], lastShape_, modelStore_);
    if (!aspect) continue;
    G2SUdaConverter converter(&modelStore_, &attributes, context, options_->AP214RepresentationItemFormat,
                              options_->ConvertUDAMeasureAttribute);
    const G2SUdaCounts counts = converter.ConvertShapeAspect(aspect);
    if (counts.Total() > 0) AddUdaCounts(modelStore_.UdaTallies[component], &G2SUdaTally::FaceCount, counts);
  }
}

// Products carry their attributes in every AP242 design that defines them: a single file
// defines every part and assembly, a part file its part, the assembly file of an
// external-reference export its assemblies.
bool GUX2STEP::PlansUserAttributes(const std::vector<GxHandle>& parts) const {
  if (!options_->XConvertUserProperty || !accessor_.IsAP242()) return false;
  for (GxHandle part : parts)
    if (HasExportableUserAttributes(G2SUdaGetterFromVzt3::OfComponent(part))) return true;
  if (options_->ExternalReference != 0 && !parts.empty()) return false;
  int count = 0;
  GxHandle* components = nullptr;
  AxFreeGuard<GxHandle> guard(&components);
  if (!model_ || v3_CollectAllComponentInModel(model_, &count, &components) != 0 || !components) return false;
  for (int i = 0; i < count; ++i) {
    int type = 0;
    if (!components[i] || v3_GetComponentType(components[i], &type) != 0 || type != V3_COMPONENT_ASSEMBLY) continue;
    if (HasExportableUserAttributes(G2SUdaGetterFromVzt3::OfComponent(components[i]))) return true;
  }
  return false;
}
