// Placeholders for validation properties, mass properties, user-defined attributes and the
// persistent identifiers of datum axes. Each is deleted from here when its real writer lands;
// until then the export writes none of these, and a run that asks for them is told so
// once per kind. None of them notes content as written, so the header claims none of it.
#include "GUX2STEP.h"
#include "NotConverted.h"

using Entity = GUX2STEP::Entity;


void GUX2STEP::ConvertVolumeValidationProperty(GxHandle, const std::string&, Entity, Entity, Entity) { ReportNotConverted("Validation properties"); }
void GUX2STEP::ConvertPartValidationProperty(GxHandle, const std::string&, Entity, Entity) { ReportNotConverted("Validation properties"); }
void GUX2STEP::ConvertAssemblyValidationProperty(GxHandle, const std::string&, Entity, Entity) { ReportNotConverted("Validation properties"); }
void GUX2STEP::ConvertInstanceValidationProperty(GxHandle, const std::string&, Entity, Entity) { ReportNotConverted("Validation properties"); }
void GUX2STEP::EnsureVzt2Assemblies() {}
void GUX2STEP::ConvertPartValidationPropertyVzt2(GxHandle, const std::string&, Entity, Entity) {}
void GUX2STEP::ConvertAssemblyValidationPropertyVzt2(GxHandle, const std::string&, Entity, Entity) {}
void GUX2STEP::ConvertInstanceValidationPropertyVzt2(GxHandle, const std::string&, Entity, Entity) {}
void GUX2STEP::ConvertVolumeMassProperty(GxHandle, const std::string&, Entity, Entity, Entity) {
  if (options_->ConvertMassProperty) ReportNotConverted("Mass properties");
}
void GUX2STEP::ConvertPartMassProperty(GxHandle, const std::string&, Entity, Entity) {
  if (options_->ConvertMassProperty) ReportNotConverted("Mass properties");
}
void GUX2STEP::ConvertAssemblyMassProperty(GxHandle, const std::string&, Entity, Entity) {
  if (options_->ConvertMassProperty) ReportNotConverted("Mass properties");
}
void GUX2STEP::WriteVolumeMassProperty(const std::string&, Entity, Entity, double) {}
void GUX2STEP::WriteSurfaceAreaMassProperty(const std::string&, Entity, Entity, double) {}
void GUX2STEP::WriteCentroidMassProperty(const std::string&, Entity, Entity, const double*) {}
void GUX2STEP::ConvertDatumEntityPersistentId(GxHandle) { ReportNotConverted("Persistent identifiers"); }
void GUX2STEP::ConvertProductUserAttributes(GxHandle, Entity, Entity) {
  ReportNotConverted("User-defined attributes");
}
void GUX2STEP::ConvertAssemblyNumberOfChildren(GxHandle, Entity, Entity) {
  ReportNotConverted("Validation properties");
}
