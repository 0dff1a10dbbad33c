// Products, their formations, definitions, categories and contexts; the AP203 management data.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <sstream>

#include <stepkit/stepkit.h>

#include "GUX2STEP.h"
#include "STEPUtil.h"
#include "gux.h"

using Entity = GUX2STEP::Entity;

namespace {

using Getter = int (*)(GxHandle, int, int*, char*);

// The texts are read for every product written: on the stack, not from the heap the
// formatter threads share.
std::string ReadText(GxHandle component, Getter getter, int size) {
  // One element more than kTextField, so the terminator set below fits even when size is at its
  // largest. Zero-filled, so a getter that succeeds but writes nothing gives an empty text.
  char buffer[ov::kTextField + 1] = {};
  // A negative size is taken as 0 and gives an empty text; one above kTextField is cut to it,
  // which keeps both the getter's limit and the terminator's index inside the buffer.
  size = std::clamp(size, 0, static_cast<int>(ov::kTextField));
  // A failed read gives the same empty text as an unset property, so the callers' fallbacks (the
  // component name, the version for the revision) serve both cases.
  if (getter(component, size, nullptr, buffer) != 0) return {};
  buffer[size] = '\0';
  return buffer;
}

// The texts start empty and stay so when system properties are not converted. The Fill functions
// below rely on this: an empty text is what makes them choose their fallback.
struct ProductTexts {
  std::string number, partName, description, revision, version, comment, source, definition;
  bool definitionRead = false;
};

// shortSize limits the number, the part name and the description, longSize the other five.
// CreateProduct passes kTextField and kMaxText, CreateProductAP203 kMaxText for both, so a long
// part name may be cut differently on the two paths.
ProductTexts ReadProductTexts(GxHandle component, bool convert, int shortSize, int longSize) {
  ProductTexts t;
  if (!convert) return t;
  t.number = ReadText(component, v3_GetComponentPartNumber, shortSize);
  t.partName = ReadText(component, v3_GetComponentPartName, shortSize);
  t.description = ReadText(component, v3_GetComponentDescription, shortSize);
  t.revision = ReadText(component, v3_GetComponentPartRevision, longSize);
  t.version = ReadText(component, v3_GetComponentPartVersion, longSize);
  t.comment = ReadText(component, v3_GetComponentPartComment, longSize);
  t.source = ReadText(component, v3_GetComponentPartSource, longSize);
  t.definition = ReadText(component, v3_GetComponentPartDefinition, longSize);
  return t;
}

using STEPUtil::EqualsNoCase;

}  // namespace

// Gives the name the product functions below settle on, without making a product. MakeAheadJob
// names a part's volumes by it before the part's turn, and TakeVolumesAhead throws the job away
// when the two names differ, so a change to the rule here must be made in CreateProduct and
// CreateProductAP203 too.
std::string GUX2STEP::PartWrittenName(GxHandle component, const std::string& componentName) const {
  if (!options_->XConvertSystemProperty) return componentName;
  // The same limits the part name is read with in CreateProductAP203 (kMaxText) and CreateProduct
  // (kTextField): with another limit a long name would be cut elsewhere and no longer match.
  const int size = options_->Protocol == 1 ? ov::kMaxText : ov::kTextField;
  std::string partName = ReadText(component, v3_GetComponentPartName, size);
  return partName.empty() ? componentName : partName;
}

// Only "part" is known; a null or any other name gives null. The one entity is shared as the upper
// category of every product's relationship, and design_ must be set, as it is not checked here.
Entity GUX2STEP::GetProductCategory(const char* name) {
  if (!name || std::strcmp(name, "part") != 0) return nullptr;
  if (!productCategory_) {
    productCategory_ = design_->create(stepkit::entity::product_category);
    productCategory_->set(stepkit::attr::name, "part");
    productCategory_->set(stepkit::attr::description, "");
  }
  return productCategory_;
}

// Kept apart from the context of GetProductDefinitionContext, from which it differs only in its
// empty name. The application context is the one set at the first call; a later change of
// applicationContext_ would not reach it.
Entity GUX2STEP::GetAP203ProductDefinitionContext() {
  if (!productDefinitionContextAP203_) {
    Entity c = design_->create(stepkit::entity::product_definition_context);
    c->set(stepkit::attr::name, "");
    c->set(stepkit::attr::frame_of_reference, applicationContext_);
    c->set(stepkit::attr::life_cycle_stage, "design");
    productDefinitionContextAP203_ = c;
  }
  return productDefinitionContextAP203_;
}

Entity GUX2STEP::GetProductDefinitionContext() {
  if (!productDefinitionContext_) {
    Entity c = design_->create(stepkit::entity::product_definition_context);
    c->set(stepkit::attr::name, "part definition");
    c->set(stepkit::attr::frame_of_reference, applicationContext_);
    c->set(stepkit::attr::life_cycle_stage, "design");
    productDefinitionContext_ = c;
  }
  return productDefinitionContext_;
}

// The time is read once, at the first call, and every later call returns the same entity, so
// whatever refers to it carries one moment however long the export runs.
Entity GUX2STEP::GetCurrentDateAndTime() {
  if (dateAndTime_) return dateAndTime_;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  Entity date = design_->create(stepkit::entity::calendar_date);
  // tm_year counts from 1900 and tm_mon from 0, while the calendar date wants the full year and
  // months from 1: a tm_year of 100 is written as 2000, a tm_mon of 0 as 1. tm_mday already counts
  // from 1.
  date->set(stepkit::attr::year_component, local.tm_year + 1900);
  date->set(stepkit::attr::month_component, local.tm_mon + 1);
  date->set(stepkit::attr::day_component, local.tm_mday);
  Entity zone = design_->create(stepkit::entity::coordinated_universal_time_offset);
  long offset = local.tm_gmtoff;
  // The sign goes into the sense below, so hours and minutes are taken from the magnitude. An
  // offset of -12600 s gives 12600: 3 hours, the remaining 1800 s as 30 minutes, and "behind".
  long magnitude = offset < 0 ? -offset : offset;
  zone->set(stepkit::attr::hour_offset, static_cast<int>(magnitude / 3600));
  // Left unset for whole hours, the minute offset being optional in the schema.
  if (magnitude % 3600) zone->set(stepkit::attr::minute_offset, static_cast<int>((magnitude % 3600) / 60));
  // AP203's first edition lists no EXACT; a zero offset ahead of UTC says the same in every
  // schema, so AP203 files (either edition, as their header may say) take that.
  const bool ap203 = options_->Protocol == 1 || options_->Protocol == 2;
  zone->setEnum(stepkit::attr::sense, offset > 0 ? "ahead" : offset < 0 ? "behind" : ap203 ? "ahead" : "exact");
  Entity time = design_->create(stepkit::entity::local_time);
  time->set(stepkit::attr::hour_component, local.tm_hour);
  time->set(stepkit::attr::minute_component, local.tm_min);
  // tm_sec may be 60 in a leap second; it is written as 59 to stay below a full minute.
  time->set(stepkit::attr::second_component, static_cast<double>(local.tm_sec > 59 ? 59 : local.tm_sec));
  time->set(stepkit::attr::zone, zone);
  Entity dt = design_->create(stepkit::entity::date_and_time);
  dt->set(stepkit::attr::date_component, date);
  dt->set(stepkit::attr::time_component, time);
  dateAndTime_ = dt;
  return dt;
}

namespace {

// The product, its categories, formation and definition, shared by both paths. Made for every
// component written, so their attributes are set by keys resolved once.
struct ProductEntities {
  Entity product = nullptr;
  Entity formation = nullptr;
  Entity definition = nullptr;
};

// Reuses a product already held in data and only rewrites its texts. The other Fill functions work
// the same way, and each refers to what an earlier one left in data: the categories and the
// formation need the product, the definition needs the formation.
void FillProduct(stepkit::Design* design, Entity productContext, ov_TzProductData& data, const ProductTexts& t,
                 const std::string& name) {
  static const stepkit::AttrKey kFrame(stepkit::entity::product, stepkit::attr::frame_of_reference),
      kId(stepkit::entity::product, stepkit::attr::id), kName(stepkit::entity::product, stepkit::attr::name),
      kDescription(stepkit::entity::product, stepkit::attr::description);
  // The product context is set only when the product is made here; one already in data keeps the
  // context it has.
  if (!data.product) {
    data.product = design->create(stepkit::entity::product);
    data.product->newAgg(kFrame).push(productContext);
  }
  Entity p = data.product;
  // The id falls back to the name, so it is empty only when the name is too. With no part number
  // and the name "Bolt", both id and name are "Bolt".
  p->set(kId, t.number.empty() ? name : t.number);
  // A part number without a part name keeps the component name rather than an empty one.
  p->set(kName, name);
  p->set(kDescription, t.description);
}

// Puts the product in a category of its own and ties that, as the sub-category, to the shared
// "part" category. data.product must be set before.
void FillCategories(GUX2STEP& driver, stepkit::Design* design, ov_TzProductData& data, std::int32_t type) {
  static const stepkit::AttrKey kName(stepkit::entity::product_related_product_category, stepkit::attr::name),
      kDescription(stepkit::entity::product_related_product_category, stepkit::attr::description),
      kProducts(stepkit::entity::product_related_product_category, stepkit::attr::products);
  static const stepkit::AttrKey kRelationName(stepkit::entity::product_category_relationship, stepkit::attr::name),
      kRelationDescription(stepkit::entity::product_category_relationship, stepkit::attr::description),
      kCategory(stepkit::entity::product_category_relationship, stepkit::attr::category),
      kSubCategory(stepkit::entity::product_category_relationship, stepkit::attr::sub_category);
  if (!data.category) data.category = design->create(stepkit::entity::product_related_product_category);
  // Any type other than a part is written as an assembly.
  data.category->set(kName, type == V3_COMPONENT_PART ? "detail" : "assembly");
  data.category->set(kDescription, "");
  data.category->newAgg(kProducts).push(data.product);
  Entity part = driver.GetProductCategory("part");
  if (!data.categoryRelationship)
    data.categoryRelationship = design->create(stepkit::entity::product_category_relationship);
  data.categoryRelationship->set(kRelationName, "");
  data.categoryRelationship->set(kRelationDescription, "");
  data.categoryRelationship->set(kCategory, part);
  data.categoryRelationship->set(kSubCategory, data.category);
}

void FillFormation(stepkit::Design* design, ov_TzProductData& data, const ProductTexts& t) {
  static const stepkit::AttrKey kId(stepkit::entity::product_definition_formation_with_specified_source,
                                    stepkit::attr::id),
      kDescription(stepkit::entity::product_definition_formation_with_specified_source, stepkit::attr::description),
      kOfProduct(stepkit::entity::product_definition_formation_with_specified_source, stepkit::attr::of_product);
  if (!data.formation)
    data.formation = design->create(stepkit::entity::product_definition_formation_with_specified_source);
  Entity f = data.formation;
  // The revision wins over the version: "B" and "3" give "B", an empty revision and "3" give "3".
  // With both empty the id is empty.
  f->set(kId, !t.revision.empty() ? t.revision : t.version);
  f->set(kDescription, t.comment);
  f->set(kOfProduct, data.product);
  // Compared without regard to case, so "MADE" counts as "Made". Any other text, and the empty one
  // left when system properties are off, becomes "not_known".
  f->setEnum(stepkit::attr::make_or_buy, EqualsNoCase(t.source, "Made")     ? "made"
                                         : EqualsNoCase(t.source, "Bought") ? "bought"
                                                                            : "not_known");
}

// The last of the Fill steps. The two callers differ in the definition context they pass, and hand
// the entity returned here on as their result.
Entity FillDefinition(stepkit::Design* design, ov_TzProductData& data, const ProductTexts& t, bool convertSystem,
                      Entity context) {
  static const stepkit::AttrKey kId(stepkit::entity::product_definition, stepkit::attr::id),
      kDescription(stepkit::entity::product_definition, stepkit::attr::description),
      kFormation(stepkit::entity::product_definition, stepkit::attr::formation),
      kFrame(stepkit::entity::product_definition, stepkit::attr::frame_of_reference);
  if (!data.productDefinition) data.productDefinition = design->create(stepkit::entity::product_definition);
  Entity d = data.productDefinition;
  // With system properties on, the definition text is written even when it is empty; "design"
  // stands only when they are off. Both arms are views, so the text is not copied to give the
  // conditional one type.
  d->set(kId, convertSystem ? std::string_view(t.definition) : std::string_view("design"));
  d->set(kDescription, "");
  d->set(kFormation, data.formation);
  d->set(kFrame, context);
  return d;
}

}  // namespace

// name goes both ways: it comes in as the component's name and leaves as the part name when there
// is one, so the caller goes on with the name written. Without a design nothing is made and null
// is returned.
Entity GUX2STEP::CreateProduct(GxHandle component, std::int32_t componentType, std::string& name,
                               ov_TzProductData& data) {
  if (!design_) return nullptr;
  const bool convert = options_->XConvertSystemProperty;
  ProductTexts t = ReadProductTexts(component, convert, ov::kTextField, ov::kMaxText);
  if (!t.partName.empty()) name = t.partName;
  if (!productContext_) {
    productContext_ = design_->create(stepkit::entity::product_context);
    productContext_->set(stepkit::attr::name, "");
    productContext_->set(stepkit::attr::frame_of_reference, applicationContext_);
    productContext_->set(stepkit::attr::discipline_type, "mechanical");
  }
  FillProduct(design_, productContext_, data, t, name);
  FillCategories(*this, design_, data, componentType);
  FillFormation(design_, data, t);
  Entity definition = FillDefinition(design_, data, t, convert, GetProductDefinitionContext());

  // In millimetres, as CreateRepresentationContext takes it. It stands for assemblies and for
  // parts with no used representation.
  double tolerance = 0.01;
  if (componentType == V3_COMPONENT_PART)
    if (GxHandle rep = STEPUtil::GetComponentUsedRepresentation(component)) v3_GetCompRepTolCoincOrg(rep, &tolerance);
  // Made even when neither conversion below runs: making it also enters it in the model store for
  // this component, and a later request with the same tolerance finds it.
  Entity context = CreateRepresentationContext(component, tolerance);
  if (componentType == V3_COMPONENT_ASSEMBLY && (options_->ConvertValidationProperty & 2) &&
      accessor_.IsConvertValidationProperty())
    ConvertAssemblyNumberOfChildren(component, definition, context);
  if (options_->XConvertUserProperty && accessor_.IsAP242()) ConvertProductUserAttributes(component, definition, context);
  return definition;
}

// Made once per design, with person_ as the mark that it is done; the author and organization are
// those of the options at the first call.
void GUX2STEP::CreateAP203Management() {
  if (person_) return;
  std::istringstream words(options_->Author);
  std::string w[3];
  // Splits at white space and stops at the first word missing, so the rest stay empty. Words after
  // the third are not read.
  for (auto& word : w)
    if (!(words >> word)) break;
  // Two words are a first and a last name: "A B" leaves B in the middle, and the swap moves it to
  // the last. "A B C" keeps B as the middle name; a single word gives a first name and an empty
  // last name.
  if (!w[1].empty() && w[2].empty()) std::swap(w[1], w[2]);
  person_ = design_->create(stepkit::entity::person);
  person_->set(stepkit::attr::id, "");
  person_->set(stepkit::attr::first_name, w[0]);
  person_->set(stepkit::attr::last_name, w[2]);
  if (!w[1].empty()) person_->newAgg(stepkit::attr::middle_names).push(w[1]);
  organization_ = design_->create(stepkit::entity::organization);
  organization_->set(stepkit::attr::name, options_->Organization);
  organization_->set(stepkit::attr::description, options_->Organization);
  personAndOrganization_ = design_->create(stepkit::entity::person_and_organization);
  personAndOrganization_->set(stepkit::attr::the_person, person_);
  personAndOrganization_->set(stepkit::attr::the_organization, organization_);
}

// Differs from CreateProduct in its text limits, its own product and definition contexts, and the
// shared management data. It makes no representation context and converts no user attributes or
// child counts.
Entity GUX2STEP::CreateProductAP203(GxHandle component, std::int32_t componentType, std::string& name,
                                    ov_TzProductData& data) {
  if (!design_) return nullptr;
  const bool convert = options_->XConvertSystemProperty;
  ProductTexts t = ReadProductTexts(component, convert, ov::kMaxText, ov::kMaxText);
  if (!t.partName.empty()) name = t.partName;
  if (!productContextAP203_) {
    productContextAP203_ = design_->create(stepkit::entity::product_context);
    productContextAP203_->set(stepkit::attr::name, "");
    productContextAP203_->set(stepkit::attr::frame_of_reference, applicationContext_);
    productContextAP203_->set(stepkit::attr::discipline_type, "mechanical");
  }
  FillProduct(design_, productContextAP203_, data, t, name);
  FillCategories(*this, design_, data, componentType);
  // This and the next call must come before the approval block, which refers to dateAndTime_ and
  // personAndOrganization_. For later products both return at once.
  GetCurrentDateAndTime();
  CreateAP203Management();
  FillFormation(design_, data, t);
  // securityLevel_ stands for the whole block. Nothing in it depends on the component, so the
  // classification and approval made with the first product serve the design; a new entity of this
  // kind belongs inside the block, or it is made again for each product.
  if (!securityLevel_) {
    securityLevel_ = design_->create(stepkit::entity::security_classification_level);
    securityLevel_->set(stepkit::attr::name, "unclassified");
    securityClassification_ = design_->create(stepkit::entity::security_classification);
    securityClassification_->set(stepkit::attr::name, "");
    securityClassification_->set(stepkit::attr::purpose, "");
    securityClassification_->set(stepkit::attr::security_level, securityLevel_);
    approvalStatus_ = design_->create(stepkit::entity::approval_status);
    approvalStatus_->set(stepkit::attr::name, "approved");
    approval_ = design_->create(stepkit::entity::approval);
    approval_->set(stepkit::attr::status, approvalStatus_);
    approval_->set(stepkit::attr::level, "approved for release");
    approvalRole_ = design_->create(stepkit::entity::approval_role);
    approvalRole_->set(stepkit::attr::role, "approver");
    approvalPersonOrganization_ = design_->create(stepkit::entity::approval_person_organization);
    approvalPersonOrganization_->set(stepkit::attr::person_organization, personAndOrganization_);
    approvalPersonOrganization_->set(stepkit::attr::authorized_approval, approval_);
    approvalPersonOrganization_->set(stepkit::attr::role, approvalRole_);
    approvalDateTime_ = design_->create(stepkit::entity::approval_date_time);
    approvalDateTime_->set(stepkit::attr::date_time, dateAndTime_);
    approvalDateTime_->set(stepkit::attr::dated_approval, approval_);
  }
  return FillDefinition(design_, data, t, convert, GetAP203ProductDefinitionContext());
}
