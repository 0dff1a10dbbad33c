// The link from a part's product definition to the STEP file written for the part.
#include <stepkit/stepkit.h>

#include "GUX2STEP.h"

using Entity = GUX2STEP::Entity;

// Describes a part's own STEP file as a document and ties it to the part's product definition. The
// document_file is the hub: its type, representation type, two property definitions,
// identification assignment and document reference all point at it. Nothing is created unless the
// part is external, a design exists and PartFiles holds a file name for the part, so all exits
// come before the first entity.
void GUX2STEP::CreateExternalDocumentReference(GxHandle part, Entity productDefinition, Entity shapeRepresentation,
                                               bool external) {
  if (!part || !external || !design_) return;
  auto file = conversionStore_->PartFiles.find(part);
  if (file == conversionStore_->PartFiles.end()) return;
  // A reference into the store's map, used as document id and again as assigned id, so the entry
  // must stay in place until the end.
  const std::string& name = file->second;
  stepkit::Design& d = *design_;

  Entity role = d.create(stepkit::entity::identification_role);
  role->set(stepkit::attr::name, "external document id and location");
  Entity source = d.create(stepkit::entity::external_source);
  // The source id is a select type in the STEP schema, so the string has to carry the name of its
  // type.
  source->setTyped(stepkit::attr::source_id, "identifier", std::string_view(""));
  Entity type = d.create(stepkit::entity::document_type);
  type->set(stepkit::attr::product_data_type, "geometry");
  Entity document = d.create(stepkit::entity::document_file);
  document->set(stepkit::attr::id, name);
  // Qualified by supertype because document_file inherits a name from both document and
  // characterized_object, and a bare name would not say which is meant.
  document->set("document.name", "");
  document->set("document.description", "");
  document->set(stepkit::attr::kind, type);
  document->set("characterized_object.name", "");
  Entity representationType = d.create(stepkit::entity::document_representation_type);
  representationType->set(stepkit::attr::name, "digital");
  representationType->set(stepkit::attr::represented_document, document);

  // The first of two properties on the document: this one leads to the part's shape
  // representation, if given, and the second to the format description.
  Entity external_ = d.create(stepkit::entity::property_definition);
  external_->set(stepkit::attr::name, "external definition");
  external_->set(stepkit::attr::description, "");
  external_->set(stepkit::attr::definition, document);
  Entity externalRep = d.create(stepkit::entity::property_definition_representation);
  externalRep->set(stepkit::attr::definition, external_);
  if (shapeRepresentation) externalRep->set(stepkit::attr::used_representation, shapeRepresentation);

  Entity property = d.create(stepkit::entity::property_definition);
  property->set(stepkit::attr::name, "document property");
  property->set(stepkit::attr::description, "");
  property->set(stepkit::attr::definition, document);
  Entity propertyRep = d.create(stepkit::entity::property_definition_representation);
  propertyRep->set(stepkit::attr::definition, property);

  const int code = options_->Protocol;
  Entity item = d.create(stepkit::entity::descriptive_representation_item);
  item->set(stepkit::attr::name, "data format");
  // Protocol 2 gives AP203 ed2 and 5 gives AP242; 0, 3 or 8 fall through to AP214.
  item->set(stepkit::attr::description, code == 1 || code == 2   ? "STEP AP203 ed2"
                                        : code >= 4 && code <= 7 ? "STEP AP242"
                                                                 : "STEP AP214");
  Entity context = d.create(stepkit::entity::representation_context);
  context->set(stepkit::attr::context_identifier, "");
  context->set(stepkit::attr::context_type, "document parameters");
  Entity format = d.create(stepkit::entity::representation);
  format->set(stepkit::attr::name, "document format");
  // The format text reaches the document through this representation, which the second property's
  // representation then uses.
  format->newAgg(stepkit::attr::items).push(item);
  format->set(stepkit::attr::context_of_items, context);
  propertyRep->set(stepkit::attr::used_representation, format);

  Entity assignment = d.create(stepkit::entity::applied_external_identification_assignment);
  // Same string as the document's id, so that both name the same file.
  assignment->set(stepkit::attr::assigned_id, name);
  assignment->set(stepkit::attr::role, role);
  assignment->set(stepkit::attr::source, source);
  assignment->newAgg(stepkit::attr::items).push(document);
  Entity reference = d.create(stepkit::entity::applied_document_reference);
  reference->set(stepkit::attr::assigned_document, document);
  reference->set(stepkit::attr::source, "");
  // This is the link to the part itself; the entities above describe only the file.
  reference->newAgg(stepkit::attr::items).push(productDefinition);
  Entity objectRole = d.create(stepkit::entity::object_role);
  objectRole->set(stepkit::attr::name, "mandatory");
  Entity association = d.create(stepkit::entity::role_association);
  association->set(stepkit::attr::role, objectRole);
  // The role is attached from outside, through an association that points at the finished
  // reference.
  association->set(stepkit::attr::item_with_role, reference);
}
