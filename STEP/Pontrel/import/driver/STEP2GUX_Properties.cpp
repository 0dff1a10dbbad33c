// Properties of products and solids: the material of a part made from a raw-material product,
// and the geometric validation properties of assemblies, parts and solids.
#include <string>
#include <vector>

#include "NotConverted.h"
#include "S2GGeometricVP.h"
#include "S2GImportState.h"
#include "S2GStepQuery.h"
#include "STEP2GUX.h"
#include "STEPUtil.h"
#include "gux.h"
#include "stepkit/stepkit.h"

using S2GQuery::RefOf;
using S2GQuery::Text;

namespace {

// The product_definition_shape of a product definition, or null.
STEP2GUX::Entity ShapeOf(STEP2GUX::Entity productDefinition) {
  STEP2GUX::Entity s = STEPUtil::FindReferencingEntityByAttribute(productDefinition, "product_definition_shape",
                                                                  "definition");
  return s && s->isa("product_definition_shape") ? s : nullptr;
}

// Name of the product of a raw-material definition, its id when it has no name.
std::string MaterialName(STEP2GUX::Entity materialDefinition) {
  STEP2GUX::Entity formation = materialDefinition ? materialDefinition->ref("formation") : nullptr;
  STEP2GUX::Entity product = formation ? formation->ref("of_product") : nullptr;
  std::string name = STEPUtil::DecodeStepText(Text(product, "name").c_str());
  return name.empty() ? STEPUtil::DecodeStepText(Text(product, "id").c_str()) : name;
}

}  // namespace

void STEP2GUX::ConvertAssemblyProperties(Entity productDefinition, GxHandle component) {
  if (productDefinition == nullptr || component == nullptr) return;
  if (Options->CalcMassProperty != 2) return;
  S2GAssemblyGeometricVPSetter target(component);
  S2GGeometricVPConverter(Options->AvoidErrorForFailedValidationProperty)
      .Convert(ShapeOf(productDefinition), target, S2G::Units.lengthFactor);
}

void STEP2GUX::ConvertPartProperties(Entity productDefinitionShape, Entity materialProductDefinition, GxHandle part,
                                     bool ownShape) {
  if (productDefinitionShape == nullptr || part == nullptr) return;
  if (materialProductDefinition != nullptr && Options->XConvertMaterial) {
    const std::string material = MaterialName(materialProductDefinition);
    if (!material.empty()) v3_SetComponentMaterial(part, material.c_str());
  }
  // The own shape of an assembly product shares its product_definition_shape with the
  // assembly: the values there are the assembly's, stored on its tree, not this part's.
  if (ownShape || Options->CalcMassProperty != 2) return;
  S2GPartGeometricVPSetter target(part);
  S2GGeometricVPConverter(Options->AvoidErrorForFailedValidationProperty)
      .Convert(productDefinitionShape, target, S2G::Units.lengthFactor);
}

// A solid's properties hang on a shape aspect that stands for it: through a shape
// representation holding the solid whose shape definition is a property of the aspect, or
// through an item usage naming the solid. The aspect found last is the one converted.
void STEP2GUX::ConvertSolidProperties(Entity solid, GxHandle volume) {
  if (solid == nullptr || volume == nullptr) return;
  if (!(Options->ConvertMassProperty || Options->ConvertDensity) || Options->CalcMassProperty != 2) return;
  Entity aspect = nullptr;
  for (Entity user : solid->design().referrers(solid)) {
    if (user->isa("shape_representation") && !user->isa("advanced_brep_shape_representation")) {
      Entity sdr = STEPUtil::FindReferencingEntityByAttribute(user, "shape_definition_representation",
                                                              "used_representation");
      Entity property = sdr ? RefOf(sdr, "definition", "property_definition") : nullptr;
      if (Entity a = property ? RefOf(property, "definition", "shape_aspect") : nullptr) aspect = a;
    } else if (user->isa("geometric_item_specific_usage")) {
      if (Entity a = RefOf(user, "definition", "shape_aspect")) aspect = a;
    }
  }
  if (aspect == nullptr) return;
  S2GVolumeGeometricVPSetter target(volume);
  S2GGeometricVPConverter(Options->AvoidErrorForFailedValidationProperty)
      .Convert(aspect, target, S2G::Units.lengthFactor);
}
