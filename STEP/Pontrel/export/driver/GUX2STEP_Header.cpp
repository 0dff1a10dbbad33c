// Design creation, the Part 21 header and the application protocol of each design.
#include <filesystem>

#include <stepkit/stepkit.h>

#include "GUX2STEP.h"
#include "STEPErrorReporter.h"

namespace {

struct ProtocolTexts {
  const char* firstLine;
  const char* application;
  const char* schemaName;
  int year;
};

const char* kAP203Application = "configuration controlled 3D designs of mechanical parts and assemblies";
const char* kAP242Application = "managed model based 3d engineering";
const char* kAP242Schema = "ap242_managed_model_based_3d_engineering_mim_lf";
const char* kAP203e2Schema = "ap203_configuration_controlled_3d_design_of_mechanical_parts_and_assemblies_mim_lf";

ProtocolTexts TextsFor(const ov_TzVztToStepOpt& o) {
  int code = o.Protocol;
  // AP203 with external references is written as edition 2, whose FILE_SCHEMA the hook
  // gives; the rest of the header says the same.
  const bool asEdition2 = code == 2 || (code == 1 && (o.ExternalReference == 1 || o.ExternalReference == 2));
  if (code == 1 || code == 2) {
    ProtocolTexts t;
    t.firstLine = (asEdition2 || o.FileVersion == 2) ? "AP203 edition2 STEP file" : "AP203 STEP file";
    t.application = kAP203Application;
    bool e2Schema = (o.FileVersion == 2 && o.ExternalReference != -1) ||
                    (code == 1 && asEdition2);
    t.schemaName = e2Schema ? kAP203e2Schema : "config_control_design";
    t.year = (o.FileVersion == 2 || asEdition2) ? 2001 : o.FileVersion == 1 ? 1996 : 1994;
    return t;
  }
  if (code == 3) return {"AP214 STEP file", "automotive design", "automotive_design", 2001};
  return {"AP242 STEP file", kAP242Application, kAP242Schema, 2011};
}

}  // namespace

long GUX2STEP::CreateDesign(const char* name) {
  if (!name) return 1;
  std::string base = std::filesystem::path(name).filename().string();
  auto* design = new (std::nothrow) stepkit::Design(base);
  if (!design) {
    LogError(model_, 8, 0, nullptr, "failed to create a new Design");
    return 900;
  }
  delete design_;
  design_ = design;
  modelStore_.SetDesign(design_);
  WriteHeader(name);
  return 0;
}

void GUX2STEP::WriteHeader(const char* name) {
  stepkit::Header& header = design_->header();
  header_ = &header;
  header.hasDescription = true;
  header.hasName = true;
  header.name = name ? name : "";
  header.author = {options_->Author};
  header.organization = {options_->Organization};
  header.originatingSystem = std::string("Orvane STEP Translator") + " v" + "11.0.0.5";
  header.authorization = options_->Authorization;

  applicationContext_ = design_->create("application_context");
  applicationProtocol_ = design_->create("application_protocol_definition");

  const ProtocolTexts texts = TextsFor(*options_);
  header.description.clear();
  header.description.push_back(texts.firstLine);
  const int code = options_->Protocol;
  if (code != 1 && code != 2 && code != 3) {
    const ov_TzVztToStepOpt& o = *options_;
    if (accessor_.IsConvertValidationProperty())
      header.description.push_back(
          "CAx-IF Rec.Pracs.---Geometric and Assembly Validation Properties---4.4--2015-08-17");
    if (accessor_.IsConvertAnyPmi())
      header.description.push_back(
          "CAx-IF Rec.Pracs.---Representation and Presentation of Product Manufacturing Information (PMI)---4.1---"
          "2024-06-20");
    if (o.XConvertUserProperty)
      header.description.push_back("CAx-IF Rec.Pracs.---User Defined Attributes---1.8---2021-02-18");
    if (o.ConvertGeometryType != 1)
      header.description.push_back("CAx-IF Rec.Pracs.---3D Tessellated Geometry---1.0---2015-12-17");
    header.description.push_back("CAx-IF Rec.Pracs.---Model Styling and Organization---1.9---2021-03-08");
    if (o.ConvertPersistentID)
      header.description.push_back("CAx-IF Rec.Pracs.---Persistent IDs---1.20---2024-12-12");
    if (o.XConvertMaterial)
      header.description.push_back("CAx-IF Rec.Pracs.---Material Identification and Properties---2.99.1---2024-11-27");
    if (o.ConvertDatumAxis || o.ConvertDatumPlane || o.ConvertDatumCoordinateSystem)
      header.description.push_back("CAx-IF Rec.Pracs.---Supplemental Geometry---1.1---2019-08-23");
  }

  applicationContext_->set("application", texts.application);
  applicationProtocol_->set("status", "international standard");
  applicationProtocol_->set("application_interpreted_model_schema_name", texts.schemaName);
  applicationProtocol_->set("application_protocol_year", texts.year);
  applicationProtocol_->set("application", applicationContext_);
}
