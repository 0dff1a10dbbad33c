// The link from a part's product definition to the STEP file written for the part.
#include <stepkit/stepkit.h>

#include "GUX2STEP.h"

using Entity = GUX2STEP::Entity;

void GUX2STEP::CreateExternalDocumentReference(GxHandle part, Entity productDefinition, Entity shapeRepresentation,
                                               bool external) {
  if (!part || !external || !design_) return;
  auto file = conversionStore_->PartFiles.find(part);
  if (file == conversionStore_->PartFiles.end()) return;
  const std::string& name = file->second;
  stepkit::Design& d = *design_;

  Entity role = d.create("identification_role");
  role->set("name", "external document id and location");
  Entity source = d.create("external_source");
  source->setTyped("source_id", "identifier", std::string_view(""));
  Entity type = d.create("document_type");
  type->set("product_data_type", "geometry");
  Entity document = d.create("document_file");
  document->set("id", name);
  document->set("document.name", "");
  document->set("document.description", "");
  document->set("kind", type);
  document->set("characterized_object.name", "");
  Entity representationType = d.create("document_representation_type");
  representationType->set("name", "digital");
  representationType->set("represented_document", document);

  Entity external_ = d.create("property_definition");
  external_->set("name", "external definition");
  external_->set("description", "");
  external_->set("definition", document);
  Entity externalRep = d.create("property_definition_representation");
  externalRep->set("definition", external_);
  if (shapeRepresentation) externalRep->set("used_representation", shapeRepresentation);

  Entity property = d.create("property_definition");
  property->set("name", "document property");
  property->set("description", "");
  property->set("definition", document);
  Entity propertyRep = d.create("property_definition_representation");
  propertyRep->set("definition", property);

  const int code = options_->Protocol;
  Entity item = d.create("descriptive_representation_item");
  item->set("name", "data format");
  item->set("description", code == 1 || code == 2   ? "STEP AP203 ed2"
                           : code >= 4 && code <= 7 ? "STEP AP242"
                                                    : "STEP AP214");
  Entity context = d.create("representation_context");
  context->set("context_identifier", "");
  context->set("context_type", "document parameters");
  Entity format = d.create("representation");
  format->set("name", "document format");
  format->newAgg("items").push(item);
  format->set("context_of_items", context);
  propertyRep->set("used_representation", format);

  Entity assignment = d.create("applied_external_identification_assignment");
  assignment->set("assigned_id", name);
  assignment->set("role", role);
  assignment->set("source", source);
  assignment->newAgg("items").push(document);
  Entity reference = d.create("applied_document_reference");
  reference->set("assigned_document", document);
  reference->set("source", "");
  reference->newAgg("items").push(productDefinition);
  Entity objectRole = d.create("object_role");
  objectRole->set("name", "mandatory");
  Entity association = d.create("role_association");
  association->set("role", objectRole);
  association->set("item_with_role", reference);
}
