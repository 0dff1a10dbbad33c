// Placeholders for the validation properties of user-defined attributes and of PMI: until their
// writers land, a run that asks for them is told so once per kind, and the header claims none.
#include "GUX2STEP.h"
#include "NotConverted.h"

using Entity = GUX2STEP::Entity;


// Validation properties of user-defined attributes and of PMI come with those writers.
void GUX2STEP::ReportPendingValidationProperties() {
  if (options_->ConvertValidationProperty & 4) ReportNotConverted("Attribute validation properties");
  if (options_->ConvertValidationProperty & 8) ReportNotConverted("PMI validation properties");
}
