// STEP product structure of one neutral-model component, kept per component so that a
// component converted once is not written again.
#pragma once

#include <vector>

namespace stepkit { class Instance; }

struct ov_TzProductData {
  stepkit::Instance* product = nullptr;                    // product
  stepkit::Instance* productDefinition = nullptr;          // product_definition
  stepkit::Instance* definitionShape = nullptr;            // product_definition_shape
  stepkit::Instance* originPlacement = nullptr;            // axis2_placement_3d at the origin
  stepkit::Instance* shapeRepresentation = nullptr;        // shape_representation
  std::vector<stepkit::Instance*> relatedRepresentations;  // related through shape_representation_relationship
  // The one representation holding all of a part's shapes, which a mapped item can place
  // whole; null when they are spread over several.
  stepkit::Instance* mappableRepresentation = nullptr;
  stepkit::Instance* formation = nullptr;                  // product_definition_formation_with_specified_source
  stepkit::Instance* category = nullptr;                   // product_related_product_category
  stepkit::Instance* categoryRelationship = nullptr;       // product_category_relationship

  ov_TzProductData() = default;
  ov_TzProductData(const ov_TzProductData&) = default;
  ov_TzProductData& operator=(const ov_TzProductData&) = default;
  virtual ~ov_TzProductData() = default;
};
