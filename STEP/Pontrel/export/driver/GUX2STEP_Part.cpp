// Part conversion, the names components are written under, and assembly-level data.
#include <cstdio>
#include <cstring>

#include <stepkit/stepkit.h>

#include "G2SGeometricVP.h"
#include "G2SPmiVPConverter.h"
#include "G2SViewConverter.h"
#include "GUX2STEP.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"

using Entity = GUX2STEP::Entity;

// Fills the buffer with the name the component is written under. The buffer must hold ov::kMaxText
// bytes, since the terminator may go into the last of them. It is left empty on every failure: 10
// for a null component, otherwise the code of the failed read.
long GUX2STEP::GetComponentName(GxHandle component, char* buffer) {
  if (!buffer) return 10;
  buffer[0] = '\0';
  if (!component) return 10;
  int length = 0;
  int rc = v3_GetComponentName(component, ov::kMaxText, &length, buffer);
  if (rc != 0) {
    buffer[0] = '\0';
    return rc;
  }
  buffer[ov::kMaxText - 1] = '\0';
  if (options_->ExternalReference != 2) return 0;

  // From here the name is reduced to plain bytes and made unique among components.
  const std::string ansi = STEPUtil::ConvertUtf8ToAnsi(buffer);
  std::string plain;
  // Each step consumes one character: a byte up to 0x7E is kept, one from 0xA1 to 0xDF stands
  // alone, and any other takes the byte after it along. So 'A', 0xB1, 'B' gives "A___B", and 0x83,
  // 0x41 gives a single "___".
  for (std::size_t i = 0; i < ansi.size();) {
    unsigned char b = static_cast<unsigned char>(ansi[i]);
    if (b <= 0x7E) {
      plain += static_cast<char>(b);
      ++i;
    } else if (b >= 0xA1 && b <= 0xDF) {
      plain += "___";
      ++i;
    } else {
      plain += "___";
      i += 2;  // a lead byte at the very end stops the loop, never reads past the text
    }
  }
  // Cut before the counter is added, so that names equal in their first 255 characters still get
  // different endings.
  if (plain.size() > 255) plain.resize(255);

  std::string name = plain;
  // The counter is added to the plain name, not to the last attempt: three components called
  // "Bolt" become "Bolt", "Bolt0" and "Bolt1". A component asked for again finds its own entry and
  // keeps its name.
  for (int counter = 0;; ++counter) {
    auto [it, inserted] = conversionStore_->ProductNames.emplace(name, component);
    if (inserted || it->second == component) break;
    name = plain + std::to_string(counter);
  }
  std::snprintf(buffer, ov::kMaxText, "%s", name.c_str());
  return 0;
}

// Also remembers the shape in lastShape_, which ConvertGroupPersistentId hangs its shape aspects
// on, so a component's shape must exist before its identifiers are written. Without a design the
// result is null and lastShape_ keeps its old value.
Entity GUX2STEP::CreateProductDefinitionShape(Entity* shape) {
  Entity pds = design_ ? design_->create(stepkit::entity::product_definition_shape) : nullptr;
  if (pds) lastShape_ = pds;
  if (shape) *shape = pds;
  return pds;
}

// What every component's conversion begins with: measures of the previous one forgotten, and a
// component converted before given its product data again. False when there is nothing to write.
bool GUX2STEP::BeginComponent(GxHandle component, ov_TzProductData& data, std::string& name) {
  run_.measures.ForgetVolumes();
  if (!component || !design_) return false;
  if (const ov_TzProductData* stored = modelStore_.FindProductData(component)) {
    data = *stored;
    return false;
  }
  // The return code is not needed: a name that cannot be read comes back empty, and the component
  // is converted under the empty name.
  char nameBuffer[ov::kTextField] = {};
  GetComponentName(component, nameBuffer);
  name = nameBuffer;
  return true;
}

void GUX2STEP::SetPartUnits(GxHandle component) {
  GxHandle used = STEPUtil::GetComponentUsedRepresentation(component);
  unit_.SetUnitKind(unit_.GetLengthUnitKind(used ? v3_CastCompRepToElementOwner(used) : nullptr));
  // Read after SetUnitKind, so that the factor belongs to this part's unit and not to the previous
  // one's.
  modelStore_.StyleLengthFactor = unit_.GetLengthFactor();
  double sourceUnit = 1.0;
  // Set again because a failed call may have written to the variable.
  if (!used || v3_GetCompRepLengthUnit(used, &sourceUnit) != 0) sourceUnit = 1.0;
  unit_.SetSourceUnit(sourceUnit);
}

// The product and its shape come first, because the body is converted against them. A failure does
// not undo the entities made so far: it is summed up and logged at the end, and only a part
// without failures hands its stored product data back.
void GUX2STEP::ConvertPart(GxHandle component, ov_TzProductData& data, bool external) {
  std::string componentName;
  if (!BeginComponent(component, data, componentName)) return;

  SetPartUnits(component);

  std::string name = componentName;
  Entity definition = options_->Protocol == 1 ? CreateProductAP203(component, V3_COMPONENT_PART, name, data)
                                              : CreateProduct(component, V3_COMPONENT_PART, name, data);
  // Each step adds its own code (10, 20, 40, 80), each double the last, so the sum tells which
  // failed: 50 means no definition and no main representation.
  long failure = 0;
  if (!definition) failure += 10;
  if (!data.product) failure += 20;

  // Made for every part: attributes set by keys resolved once.
  static const stepkit::AttrKey kShapeName(stepkit::entity::product_definition_shape, stepkit::attr::name),
      kShapeDescription(stepkit::entity::product_definition_shape, stepkit::attr::description),
      kShapeDefinition(stepkit::entity::product_definition_shape, stepkit::attr::definition);
  static const stepkit::AttrKey kDefinition(stepkit::entity::shape_definition_representation,
                                            stepkit::attr::definition),
      kUsedRepresentation(stepkit::entity::shape_definition_representation, stepkit::attr::used_representation);
  Entity sdr = design_->create(stepkit::entity::shape_definition_representation);
  Entity shape = nullptr;
  CreateProductDefinitionShape(&shape);
  currentComponent_ = component;
  shape->set(kShapeName, "");
  char description[512];
  std::snprintf(description, sizeof description, "%s Shape", name.c_str());
  shape->set(kShapeDescription, description);
  shape->set(kShapeDefinition, definition);

  G2SBodyResult body;
  ConvertBody(body, component, name, data, shape, external);
  if (!body.MainRepresentation) failure += 40;

  sdr->set(kDefinition, shape);
  if (body.MainRepresentation) sdr->set(kUsedRepresentation, body.MainRepresentation);
  // Each further representation is tied to the same shape by a link of its own, and the name
  // attribute marks that link as an alternative.
  for (Entity further : body.FurtherRepresentations) {
    Entity other = design_->create(stepkit::entity::shape_definition_representation);
    other->set(stepkit::attr::definition, shape);
    other->set(stepkit::attr::used_representation, further);
    Entity attribute = design_->create(stepkit::entity::name_attribute);
    attribute->set(stepkit::attr::attribute_value, "alternative shape representation");
    attribute->set(stepkit::attr::named_item, other);
  }
  if (body.MainRepresentation)
    ConvertPolygonRep(component, description, definition,
                      body.MainRepresentation->ref(stepkit::attr::context_of_items));
  CreateExternalDocumentReference(component, definition, body.MainRepresentation, external);

  // A part whose body failed before it was registered is registered now, so that a second
  // occurrence does not write its product structure again.
  if (!modelStore_.FindProductData(component)) {
    // Registering does not hide the failure: the code keeps the sum above zero, so the part is
    // still logged below.
    failure += 80;
    ov_TzProductData partial = data;
    partial.definitionShape = shape;
    modelStore_.SetProductData(component, partial);
  }
  if (failure != 0 || ForcedFailureHook("Body")) {
    LogElementConversionError(model_, v3_CastComponentToElement(component), "a body", componentName.c_str(), failure);
    return;
  }
  // The entry exists here, since a part that was not registered has left with a failure. Copying
  // it back gives the caller what was stored during the body's conversion.
  ov_TzProductData& stored = modelStore_.ProductData[component];
  stored.definitionShape = shape;
  data = stored;
}

void GUX2STEP::ConvertAssemblyData(GxHandle assembly, Entity shape, Entity shapeRepresentation, Entity context) {
  if (!assembly || !shape || !shapeRepresentation || !context) return;
  const int vp = options_->ConvertValidationProperty;
  // PMI goes first: the views take its draughting model and annotations, and the count of views
  // then goes into the validation properties. Where views are not written, that count is 0.
  if (accessor_.IsAP242()) {
    AnnotationTable annotations;
    Entity draughtingModel = nullptr;
    std::unique_ptr<G2SPmiVPConverter> pmiVp = CreatePmiVPConverter(context);
    ConvertPmi(assembly, shape, shapeRepresentation, context, &draughtingModel, annotations, pmiVp.get());
    for (auto& entry : annotations) convertedAnnotations_.emplace(entry.first, entry.second);
    int views = 0;
    if (options_->XConvertView && options_->ExternalReference == 0) {
      G2SViewConverter converter(options_, &accessor_, &unit_, &modelStore_);
      converter.Convert(assembly, context, shape, shapeRepresentation, draughtingModel, convertedAnnotations_);
      views = converter.GetNumberOfViews();
    }
    ConvertComponentPmiAndAttributeVPs(assembly, pmiVp.get(), views, shape, context);
  }
  if ((vp & 1) && accessor_.IsConvertValidationProperty()) {
    auto name = shapeRepresentation->str(stepkit::attr::name);
    ConvertAssemblyValidationProperty(assembly, name ? std::string(*name) : std::string(), shape, context);
  } else {
    int count = 0;
    GxHandle* trees = nullptr;
    // Only the first occurrence tree is measured, however many times the assembly is used.
    if (v3_GetComponentAllOccTree(assembly, &count, &trees) == 0 && count > 0 && trees && trees[0]) {
      auto name = shapeRepresentation->str(stepkit::attr::name);
      ConvertAssemblyMassProperty(trees[0], name ? std::string(*name) : std::string(), shape, context);
    }
    if (trees) ax_free(&trees);
  }
  // Tested apart from bit 1: a value of 3 gives the geometric properties and this centroid, a
  // value of 2 takes the mass property branch above and then this one.
  if ((vp & 2) && accessor_.IsConvertValidationProperty()) ConvertAssemblyNotionalSolidsCentroid(assembly, shape, context);
}
