// Properties of products and solids: material, density and mass properties (volume, surface
// area, centroid) stated as named representations, and the geometric validation properties of
// assemblies, parts and solids. Every value is read in the units the file gives it in.
#include <functional>
#include <string>
#include <vector>

#include "NotConverted.h"
#include "S2GGeometricVP.h"
#include "S2GImportState.h"
#include "S2GPropertyValue.h"
#include "S2GStepQuery.h"
#include "S2GUserAttribute.h"
#include "STEP2GUX.h"
#include "STEPUtil.h"
#include "gux.h"
#include "stepkit/stepkit.h"

using S2GQuery::RefOf;
using S2GQuery::Text;
using Entity = STEP2GUX::Entity;

namespace {

// The product_definition_shape of a product definition, or null.
Entity ShapeOf(Entity productDefinition) {
  Entity s = STEPUtil::FindReferencingEntityByAttribute(productDefinition, stepkit::entity::product_definition_shape,
                                                        stepkit::attr::definition);
  return s && s->isa(stepkit::entity::product_definition_shape) ? s : nullptr;
}

// Name of the product of a raw-material definition, its id when it has no name.
std::string MaterialName(Entity materialDefinition) {
  Entity formation = materialDefinition ? materialDefinition->ref(stepkit::attr::formation) : nullptr;
  Entity product = formation ? formation->ref(stepkit::attr::of_product) : nullptr;
  std::string name = Text(product, stepkit::attr::name);
  if (name.empty()) name = Text(product, stepkit::attr::id);
  return STEPUtil::DecodeStepText(name.c_str());
}

// The property_definitions of each entity in turn (nulls skipped).
std::vector<Entity> PropertiesOf(std::initializer_list<Entity> owners) {
  std::vector<Entity> out;
  for (Entity owner : owners)
    if (owner != nullptr)
      STEPUtil::CollectReferencingEntitiesByAttribute(owner, stepkit::entity::property_definition,
                                                      stepkit::attr::definition, out);
  return out;
}

Entity FirstItem(Entity representation) {
  const stepkit::Aggregate* items = representation ? representation->agg(stepkit::attr::items) : nullptr;
  return items && !items->empty() ? items->at(0).asRef() : nullptr;
}

// Where mass properties go; a missing setter leaves that quantity out.
struct MassTarget {
  std::function<void(double)> volume, area, density;
  std::function<void(const double*)> centroid;
  std::function<void(const std::string&)> material;
  // A property of another name described as a user defined attribute (the older form).
  std::function<void(Entity property, Entity representation)> legacyAttributes;
};

// The values kept on one neutral-model element by its own setters.
MassTarget ValuesOn(GxHandle owner, int (*volume)(GxHandle, double), int (*area)(GxHandle, double),
                    int (*centroid)(GxHandle, const double*), int (*density)(GxHandle, double)) {
  MassTarget target;
  target.volume = [owner, volume](double v) { volume(owner, v); };
  target.area = [owner, area](double a) { area(owner, a); };
  target.centroid = [owner, centroid](const double* p) { centroid(owner, p); };
  target.density = [owner, density](double d) { density(owner, d); };
  return target;
}

}  // namespace

bool STEP2GUX::ReadVolumeProperty(Entity representation, double* value) {
  if (!Options->ConvertMassProperty || value == nullptr) return false;
  Entity item = FirstItem(representation);
  const stepkit::Value* v = item ? item->get(stepkit::attr::value_component) : nullptr;
  return v && v->typeName() == "volume_measure" && ReadMeasureAsNumber(item, value);
}

bool STEP2GUX::ReadSurfaceAreaProperty(Entity representation, double* value) {
  if (!Options->ConvertMassProperty || value == nullptr) return false;
  Entity item = FirstItem(representation);
  const stepkit::Value* v = item ? item->get(stepkit::attr::value_component) : nullptr;
  return v && v->typeName() == "area_measure" && ReadMeasureAsNumber(item, value);
}

bool STEP2GUX::ReadCentroidProperty(Entity representation, double* point) {
  if (!Options->ConvertMassProperty || point == nullptr) return false;
  return ReadPointItem(FirstItem(representation), point,
                       GetRepresentationLengthFactor(representation, run_.units.lengthFactor));
}

bool STEP2GUX::ReadDensityProperty(Entity representation, double* value) {
  if (!Options->ConvertDensity || value == nullptr) return false;
  return ReadDensityItem(FirstItem(representation), value);
}

bool STEP2GUX::ReadMaterialNameProperty(Entity representation, std::string* name) {
  if (!Options->XConvertMaterial || name == nullptr) return false;
  Entity item = FirstItem(representation);
  if (item == nullptr || !item->isa(stepkit::entity::descriptive_representation_item)) return false;
  std::string text = Text(item, stepkit::attr::description);
  if (text.empty()) text = Text(item, stepkit::attr::name);
  if (text.empty()) return false;
  *name = STEPUtil::DecodeStepText(text.c_str());
  return true;
}

namespace {

// The older form of a user-defined attribute: a property described "user defined attribute"
// whose representation is named by none of the properties read here. One in the general form
// (tied to a general property) is converted as such; reading it again here would add its value
// a second time, under the item's name.
bool IsLegacyUserAttribute(Entity property, const std::string& representationName) {
  static const char* const kNamed[] = {"volume",        "surface area",       "area",
                                       "centroid",      "density",            "material name",
                                       "number of children", "supplemental geometry"};
  for (const char* named : kNamed)
    if (representationName == named) return false;
  return Text(property, stepkit::attr::description) == "user defined attribute" && !IsUserDefinedAttribute(property);
}

// Reads each property's representation by its name and stores what the target takes.
void StoreMassProperties(STEP2GUX& driver, const std::vector<Entity>& properties, const MassTarget& target) {
  for (Entity property : properties) {
    Entity representation = GetPropertyRepresentation(property);
    if (representation == nullptr) continue;
    const std::string name = Text(representation, stepkit::attr::name);
    double value = 0.0, point[3] = {0.0, 0.0, 0.0};
    std::string text;
    if (name == "volume" && target.volume && driver.ReadVolumeProperty(representation, &value)) target.volume(value);
    else if ((name == "surface area" || name == "area") && target.area &&
             driver.ReadSurfaceAreaProperty(representation, &value))
      target.area(value);
    else if (name == "centroid" && target.centroid && driver.ReadCentroidProperty(representation, point))
      target.centroid(point);
    else if (name == "density" && target.density && driver.ReadDensityProperty(representation, &value))
      target.density(value);
    else if (name == "material name" && target.material && driver.ReadMaterialNameProperty(representation, &text))
      target.material(text);
    else if (target.legacyAttributes && IsLegacyUserAttribute(property, name))
      target.legacyAttributes(property, representation);
  }
}

}  // namespace

void STEP2GUX::ConvertAssemblyProperties(Entity productDefinition, GxHandle component) {
  if (productDefinition == nullptr || component == nullptr) return;
  Entity shape = ShapeOf(productDefinition);
  Entity material = nullptr;
  for (Entity usage : productDefinition->design().usedIn(productDefinition, stepkit::entity::make_from_usage_option,
                                                         stepkit::attr::relating_product_definition))
    if (Entity m = RefOf(usage, stepkit::attr::related_product_definition, stepkit::entity::product_definition))
      material = m;
  if (material != nullptr && Options->XConvertMaterial) {
    const std::string name = MaterialName(material);
    if (!name.empty()) v3_SetComponentMaterial(component, name.c_str());
  }
  if (GxHandle tree = FirstOfComponent(component, v3_GetComponentAllOccTree)) {
    MassTarget target = ValuesOn(tree, v3_SetOccTreeVolume, v3_SetOccTreeSurfaceArea, v3_SetOccTreeGravityPoint,
                                 v3_SetOccTreeDensity);
    target.material = [component](const std::string& m) { v3_SetComponentMaterial(component, m.c_str()); };
    target.legacyAttributes = LegacyAttributesOf(component);
    StoreMassProperties(*this, PropertiesOf({shape, productDefinition, material}), target);
  }
  if (Options->CalcMassProperty == 2) {
    S2GAssemblyGeometricVPSetter target(component);
    S2GGeometricVPConverter(Options->AvoidErrorForFailedValidationProperty)
        .Convert(shape, target, run_.units.lengthFactor);
  }
  ConvertProductUserAttributes(productDefinition, component);
}

std::function<void(Entity, Entity)> STEP2GUX::LegacyAttributesOf(GxHandle component) {
  if (!Options->ConvertLegacyUDA) return {};
  return [this, component](Entity property, Entity representation) {
    ConvertLegacyUserAttributes(property, representation, component);
  };
}

void STEP2GUX::ConvertProductUserAttributes(Entity productDefinition, GxHandle component) {
  if (!Options->XConvertUserProperty || productDefinition == nullptr || component == nullptr) return;
  S2GComponentUdaSetter target(component);
  S2GUdaConverter(&target).ConvertUda(productDefinition, true);
}

void STEP2GUX::ReportInstanceUserAttributes(Entity usage) {
  if (!Options->XConvertUserProperty || usage == nullptr) return;
  for (Entity property : usage->design().referrers(usage, stepkit::entity::property_definition))
    if (property->ref(stepkit::attr::definition) == usage && IsUserDefinedAttribute(property)) {
      ReportNotConverted("User-defined attributes of assembly instances");
      return;
    }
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
  if (ownShape) return;
  Entity productDefinition =
      RefOf(productDefinitionShape, stepkit::attr::definition, stepkit::entity::product_definition);
  if (GxHandle rep = FirstOfComponent(part, v3_GetComponentAllCompRep)) {
    MassTarget target = ValuesOn(rep, v3_SetCompRepVolume, v3_SetCompRepSurfaceArea, v3_SetCompRepGravityPoint,
                                 v3_SetCompRepDensity);
    target.material = [part](const std::string& m) { v3_SetComponentMaterial(part, m.c_str()); };
    target.legacyAttributes = LegacyAttributesOf(part);
    StoreMassProperties(*this, PropertiesOf({productDefinitionShape, productDefinition, materialProductDefinition}),
                        target);
  }
  if (Options->CalcMassProperty == 2) {
    S2GPartGeometricVPSetter target(part);
    S2GGeometricVPConverter(Options->AvoidErrorForFailedValidationProperty)
        .Convert(productDefinitionShape, target, run_.units.lengthFactor);
  }
  ConvertProductUserAttributes(productDefinition, part);
}

// A solid's properties hang on shape aspects that stand for it: through a shape
// representation holding the solid whose shape definition is a property of the aspect, or
// through an item usage naming the solid. The validation properties of the aspect found last
// are converted.
void STEP2GUX::ConvertSolidProperties(Entity solid, GxHandle volume) {
  if (solid == nullptr || volume == nullptr) return;
  if (!Options->ConvertMassProperty && !Options->ConvertDensity) return;
  std::vector<Entity> aspects;
  for (Entity user : solid->design().referrers(solid)) {
    Entity aspect = nullptr;
    if (user->isa(stepkit::entity::shape_representation) &&
        !user->isa(stepkit::entity::advanced_brep_shape_representation)) {
      Entity sdr = STEPUtil::FindReferencingEntityByAttribute(user, stepkit::entity::shape_definition_representation,
                                                              stepkit::attr::used_representation);
      Entity property = sdr ? RefOf(sdr, stepkit::attr::definition, stepkit::entity::property_definition) : nullptr;
      aspect = property ? RefOf(property, stepkit::attr::definition, stepkit::entity::shape_aspect) : nullptr;
    } else if (user->isa(stepkit::entity::geometric_item_specific_usage)) {
      aspect = RefOf(user, stepkit::attr::definition, stepkit::entity::shape_aspect);
    }
    if (aspect != nullptr) aspects.push_back(aspect);
  }
  if (aspects.empty()) return;
  const MassTarget target =
      ValuesOn(volume, ax_SetVolumeVolume, ax_SetVolumeSurfaceArea, ax_SetVolumeGravityPoint, ax_SetVolumeDensity);
  for (Entity aspect : aspects) StoreMassProperties(*this, PropertiesOf({aspect}), target);
  if (Options->CalcMassProperty != 2) return;
  S2GVolumeGeometricVPSetter vpTarget(volume);
  S2GGeometricVPConverter(Options->AvoidErrorForFailedValidationProperty)
      .Convert(aspects.back(), vpTarget, run_.units.lengthFactor);
}
