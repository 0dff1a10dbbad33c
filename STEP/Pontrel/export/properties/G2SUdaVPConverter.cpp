#include "G2SUdaVPConverter.h"

#include <stepkit/stepkit.h>

using Entity = G2SUdaVPConverter::Entity;

Entity G2SUdaVPConverter::Convert(const G2SUdaTally& counts, Entity productDefinition) {
  // Items made without a property to hold them would dangle in the file.
  if (!productDefinition || !properties_.GetContext() || !store_ || !store_->GetDesign()) return nullptr;
  // A measure is a real value with a unit: readers that sort by value type count it as real.
  const std::pair<const char*, std::int32_t> rows[] = {
      {"part user attributes", counts.PartCount},
      {"geometric set user attributes", counts.GeometricSetCount},
      {"pmi user attributes", counts.PmiCount},
      {"face user attributes", counts.FaceCount},
      {"text user attributes", counts.TextCount},
      {"integer user attributes", counts.IntegerCount},
      {"real user attributes", counts.RealCount + counts.MeasureCount},
      {"boolean user attributes", counts.BooleanCount},
      {"measure value user attributes", counts.MeasureCount},
  };
  Entity property = nullptr, representation = nullptr;
  properties_.CreatePropertyRepresentation(property, representation);
  if (!property || !representation) return nullptr;
  property->set(stepkit::attr::name, "attribute validation property");
  property->set(stepkit::attr::description, "");
  property->set(stepkit::attr::definition, productDefinition);
  stepkit::Aggregate& items = representation->newAgg(stepkit::attr::items);
  for (const auto& [name, count] : rows) items.push(properties_.MakeIntegerItem(name, count));
  return property;
}
