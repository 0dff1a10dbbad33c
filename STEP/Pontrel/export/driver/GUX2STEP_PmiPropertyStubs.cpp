// Placeholders for PMI. Each is deleted from here when its real writer lands; until then the
// export writes none of it, and a run that asks for it is told so once per kind. None of them
// notes content as written, so the header claims none of it.
#include "GUX2STEP.h"
#include "NotConverted.h"

using Entity = GUX2STEP::Entity;

void GUX2STEP::ConvertPmi(GxHandle, Entity, Entity, Entity, Entity*, AnnotationTable&, G2SPmiVPConverter*) {
  if (accessor_.IsConvertAnyPmi()) ReportNotConverted("PMI");
}
G2SPmiConverterBase* GUX2STEP::CreatePmiConverter(GxHandle, G2SModelStore*) { return nullptr; }
void GUX2STEP::CollectCompositeMembers(GxHandle, std::list<GxHandle>&) {}

// Validation properties of user-defined attributes and of PMI come with those writers.
void GUX2STEP::ReportPendingValidationProperties() {
  if (options_->ConvertValidationProperty & 4) ReportNotConverted("Attribute validation properties");
  if (options_->ConvertValidationProperty & 8) ReportNotConverted("PMI validation properties");
}
