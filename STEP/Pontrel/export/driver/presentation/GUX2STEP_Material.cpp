// Material and density: the material of a volume as a "raw material" product that the part is
// made from, and the material name and density as "material property" properties, as the
// CAx-IF practice for material identification describes them.
#include <stepkit/stepkit.h>
#include <stepkit/units.h>

#include "AxFreeGuard.h"
#include "GUX2STEP.h"
#include "NotConverted.h"
#include "gux.h"

using Entity = GUX2STEP::Entity;

namespace {

// Ties a representation to a new "material property" of the definition.
void DescribeProperty(stepkit::Design* design, Entity representation, Entity definition, const std::string& text) {
  // The property holds the definition but not the representation; the link created after it joins
  // the two. Both callers, for material name and for density, use the same property name, so only
  // the description and the representation's name tell the two properties apart.
  Entity property = design->create(stepkit::entity::property_definition);
  property->set(stepkit::attr::name, "material property");
  property->set(stepkit::attr::description, text);
  property->set(stepkit::attr::definition, definition);
  Entity link = design->create(stepkit::entity::property_definition_representation);
  link->set(stepkit::attr::definition, property);
  link->set(stepkit::attr::used_representation, representation);
}

}  // namespace

// Material is off by default and AP203 first edition has no place for a solid's: a model that
// has some and a run that writes none of it says so once, with the setting that would carry it.
void GUX2STEP::ReportMaterialLeftOut(GxHandle volume, GxHandle component) {
  // The flag is set only once a material has really been found, so calls for bodies or components
  // without one leave the report available for a later call.
  if (materialLeftOutSaid_) return;
  // A volume's material is lost when the switch is off or the protocol is AP203 first edition. A
  // component's is lost only when both switches are off, because ConvertMaterialAsProperty does
  // not test the protocol. With XConvertMaterial off and ConvertMaterialAsProperty on, a volume's
  // material is therefore reported and a component's is not.
  const bool volumeOut = !options_->XConvertMaterial || !accessor_.IsNotAP203FirstEdition();
  const bool componentOut = !options_->XConvertMaterial && !options_->ConvertMaterialAsProperty;
  bool held = false;
  if (volume && volumeOut) {
    // The guard takes the address of the pointer because the query fills it in afterwards;
    // whatever it then holds is released when this block ends.
    char* material = nullptr;
    AxFreeGuard<char> guard(&material);
    // A failed query, a null pointer and an empty string all count as no material.
    held = ax_GetVolumeMaterial(volume, &material) == 0 && material && material[0];
  }
  // The component is asked only when the volume gave nothing, since one find is enough for the
  // single message.
  if (!held && component && componentOut) {
    char buffer[256] = {};
    int length = 0;
    held = v3_GetComponentMaterial(component, sizeof buffer, &length, buffer) == 0 && buffer[0];
  }
  if (!held) return;
  materialLeftOutSaid_ = true;
  // A component's material can get here only with XConvertMaterial off, so the AP203 message below
  // always concerns a volume's.
  if (!options_->XConvertMaterial)
    ReportLeftOut("Material", "Material not written: the model holds materials and XConvertMaterial is off (the "
                              "default); XConvertMaterial=1 in section [VZT2STEP] of the configuration file (-c) "
                              "writes them");
  else
    ReportLeftOut("Material", "Material not written: AP203 (first edition) cannot hold a solid's material; -f203 "
                              "-v2 (second edition), -f214 or -f242 write it");
}

// Puts a solid into the shape representation of its raw material: first the product definition for
// the material name, then the representation hanging from it, then the item is appended. A missing
// input or a null from either step ends the call with no message.
void GUX2STEP::ConvertMaterial(Entity partDefinition, Entity item, Entity context, const std::string& material) {
  // AP203 first edition has no make-from usage and forbids the "raw material" category.
  if (!options_->XConvertMaterial || !partDefinition || !item || !context || !design_ ||
      !accessor_.IsNotAP203FirstEdition())
    return;
  Entity definition = GetMaterialProductDefinition(nullptr, material);
  if (!definition) return;
  Entity representation = GetMaterialShapeRepresentation(partDefinition, definition, context);
  if (!representation) return;
  // A new representation comes without an items list, so the first solid creates it. Later solids
  // must be pushed onto the existing list, because newAgg would start a fresh one and drop those
  // already there.
  const stepkit::Value* items = representation->get(stepkit::attr::items);
  if (stepkit::Aggregate* agg = items ? const_cast<stepkit::Value*>(items)->asAggregate() : nullptr)
    agg->push(item);
  else
    representation->newAgg(stepkit::attr::items).push(item);
}

// The category collects the material products of the whole design; a streamed design has
// written the earlier parts, so it is made when the design is complete (WriteLayerAssignments).
Entity GUX2STEP::GetRawMaterialCategory() {
  // Without raw materials the result is null, so no empty category is written. The product list is
  // filled once, at creation: a product registered after that would not be in the category.
  if (rawMaterialCategory_ || rawMaterials_.empty() || !design_) return rawMaterialCategory_;
  rawMaterialCategory_ = design_->create(stepkit::entity::product_related_product_category);
  rawMaterialCategory_->set(stepkit::attr::name, "raw material");
  stepkit::Aggregate& products = rawMaterialCategory_->newAgg(stepkit::attr::products);
  for (Entity product : rawMaterials_) products.push(product);
  return rawMaterialCategory_;
}

Entity GUX2STEP::GetMaterialProductDefinition(Entity /*category*/, const std::string& material) {
  // The material name is the key: three volumes of "Steel" share one product, one definition and
  // one entry in rawMaterials_.
  auto found = modelStore_.MaterialDefinitions.find(material);
  if (found != modelStore_.MaterialDefinitions.end()) return found->second;
  // This null is not stored, so a later call can still succeed once the product context exists.
  if (!design_ || !productContext_) return nullptr;
  Entity product = design_->create(stepkit::entity::product);
  product->set(stepkit::attr::id, material);
  product->set(stepkit::attr::name, material);
  product->newAgg(stepkit::attr::frame_of_reference).push(productContext_);
  // Remembered for GetRawMaterialCategory. The lookup above keeps a product from being listed
  // twice.
  rawMaterials_.push_back(product);
  Entity formation = design_->create(stepkit::entity::product_definition_formation);
  formation->set(stepkit::attr::id, "");
  formation->set(stepkit::attr::of_product, product);
  Entity definition = design_->create(stepkit::entity::product_definition);
  definition->set(stepkit::attr::id, "");
  definition->set(stepkit::attr::formation, formation);
  definition->set(stepkit::attr::frame_of_reference, GetProductDefinitionContext());
  modelStore_.MaterialDefinitions[material] = definition;
  return definition;
}

Entity GUX2STEP::GetMaterialShapeRepresentation(Entity partDefinition, Entity materialDefinition, Entity context) {
  if (!materialDefinition || !design_) return nullptr;
  auto found = modelStore_.MaterialShapeRepresentations.find(materialDefinition);
  if (found != modelStore_.MaterialShapeRepresentations.end()) return found->second;
  // The part is the relating side and the material the related side: the part is made from the
  // material, in a quantity of 1.0 counted pieces.
  Entity usage = design_->create(stepkit::entity::make_from_usage_option);
  usage->set(stepkit::attr::id, "");
  usage->set(stepkit::attr::name, "make from");
  usage->set(stepkit::attr::relating_product_definition, partDefinition);
  usage->set(stepkit::attr::related_product_definition, materialDefinition);
  usage->set(stepkit::attr::ranking, 1);
  usage->set(stepkit::attr::ranking_rationale, "");
  Entity count = stepkit::units::makeUnit(*design_, stepkit::units::kCount);
  usage->set(stepkit::attr::quantity, stepkit::units::makeMeasureWithUnit(*design_, 1.0, count, 0));
  // This shape is defined by the usage, not by the part, which keeps the raw material's solid
  // apart from the part's own shape.
  Entity shape = design_->create(stepkit::entity::product_definition_shape);
  shape->set(stepkit::attr::name, "");
  shape->set(stepkit::attr::definition, usage);
  Entity representation = design_->create(stepkit::entity::shape_representation);
  representation->set(stepkit::attr::name, "");
  representation->set(stepkit::attr::context_of_items, context);
  Entity sdr = design_->create(stepkit::entity::shape_definition_representation);
  sdr->set(stepkit::attr::definition, shape);
  sdr->set(stepkit::attr::used_representation, representation);
  modelStore_.MaterialShapeRepresentations[materialDefinition] = representation;
  return representation;
}

void GUX2STEP::ConvertMaterialAsProperty(const std::string& name, Entity definition, Entity context,
                                         const std::string& material) {
  // Either switch is enough, and AP203 first edition is not excluded as it is in ConvertMaterial.
  if (!(options_->ConvertMaterialAsProperty || options_->XConvertMaterial) || !definition || !context || !design_)
    return;
  Entity item = design_->create(stepkit::entity::descriptive_representation_item);
  item->set(stepkit::attr::name, material);
  item->set(stepkit::attr::description, material);
  Entity representation = design_->create(stepkit::entity::representation);
  representation->set(stepkit::attr::name, "material name");
  representation->newAgg(stepkit::attr::items).push(item);
  representation->set(stepkit::attr::context_of_items, context);
  DescribeProperty(design_, representation, definition, "material name of " + name);
}

void GUX2STEP::ConvertDensity(const std::string& name, Entity definition, Entity context, double density) {
  // Written as a negated comparison so that NaN is refused along with zero and negative densities.
  if (!options_->ConvertDensity || !definition || !context || !design_ || !(density > 0.0)) return;
  Entity gram = design_->create(stepkit::entity::derived_unit_element);
  gram->set(stepkit::attr::unit, GetGramUnit());
  gram->set(stepkit::attr::exponent, 1.0);
  Entity millimetre = design_->create(stepkit::entity::derived_unit_element);
  millimetre->set(stepkit::attr::unit, GetMillimetreUnit());
  // The elements of a derived unit multiply, so gram to the power 1 and millimetre to the power -3
  // give g/mm³. The density is written unscaled and must already be in that unit: 7850 kg/m³ has
  // to arrive as 0.00785.
  millimetre->set(stepkit::attr::exponent, -3.0);
  Entity unit = design_->create(stepkit::entity::derived_unit);
  unit->newAgg(stepkit::attr::elements).push(gram).push(millimetre);
  Entity measure = design_->create(stepkit::entity::measure_representation_item);
  measure->set(stepkit::attr::name, "density measure");
  // The value is written with its measure type named; a positive ratio must exceed zero, which the
  // check at the top ensures.
  measure->setTyped(stepkit::attr::value_component, "positive_ratio_measure", density);
  measure->set(stepkit::attr::unit_component, unit);
  Entity representation = design_->create(stepkit::entity::representation);
  representation->set(stepkit::attr::name, "density");
  representation->newAgg(stepkit::attr::items).push(measure);
  representation->set(stepkit::attr::context_of_items, context);
  DescribeProperty(design_, representation, definition, "density of " + name);
}
