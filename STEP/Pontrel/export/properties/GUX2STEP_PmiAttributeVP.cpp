// The validation properties of a component's PMI and user-defined attributes. PMI ones are
// counted while the PMI and saved views are written and written once both are; attribute ones
// once every attribute of the component (product, faces, geometric sets) is written.
#include <stepkit/stepkit.h>

#include "G2SPmiVPConverter.h"
#include "G2SUdaVPConverter.h"
#include "GUX2STEP.h"

using Entity = GUX2STEP::Entity;

std::unique_ptr<G2SPmiVPConverter> GUX2STEP::CreatePmiVPConverter(Entity context) {
  if (!accessor_.IsAP242() || !accessor_.IsConvertValidationProperty() || !(options_->ConvertValidationProperty & 8))
    return nullptr;
  return std::make_unique<G2SPmiVPConverter>(&modelStore_, &accessor_, &unit_, context, &run_.measures);
}

void GUX2STEP::ConvertComponentPmiAndAttributeVPs(GxHandle component, G2SPmiVPConverter* pmi, int views,
                                                  Entity shape, Entity context) {
  if (!component || !shape) return;
  if (pmi) {
    pmi->AddNumberOfViews(views);
    pmi->Convert(shape);
  }
  if (!accessor_.IsAP242() || !accessor_.IsConvertValidationProperty() || !(options_->ConvertValidationProperty & 4))
    return;
  Entity definition = shape->ref(stepkit::attr::definition);
  if (!definition || !definition->isa(stepkit::entity::product_definition)) return;
  const auto found = modelStore_.UdaTallies.find(component);
  G2SUdaVPConverter(&modelStore_, context, options_->AP214RepresentationItemFormat)
      .Convert(found != modelStore_.UdaTallies.end() ? found->second : G2SUdaTally{}, definition);
}
