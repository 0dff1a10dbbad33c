// User-defined attributes of products, and whether a design will hold any (for its header).
#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SIdentificationString.h"
#include "G2SUdaConverter.h"
#include "GUX2STEP.h"
#include "gux.h"

void GUX2STEP::ConvertProductUserAttributes(GxHandle component, Entity productDefinition, Entity context) {
  if (!component || !productDefinition || !context) return;
  const G2SUdaGetterFromVzt3 attributes = G2SUdaGetterFromVzt3::OfComponent(component);
  G2SUdaConverter converter(&modelStore_, &attributes, context, false, options_->ConvertUDAMeasureAttribute);
  const G2SUdaCounts counts =
      converter.ConvertProductDefinition(productDefinition, accessor_.IsConvertPersistentId());
  if (counts.Total() == 0) return;
  G2SUdaTally& tally = modelStore_.UdaTallies[component];
  tally.PartCount += counts.Total();
  tally.TextCount += counts.Text;
  tally.IntegerCount += counts.Integer;
  tally.RealCount += counts.Real;
  tally.BooleanCount += counts.Boolean;
  tally.MeasureCount += counts.Measure;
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
