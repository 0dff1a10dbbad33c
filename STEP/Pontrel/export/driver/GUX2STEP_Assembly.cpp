// Assembly structure: an assembly becomes a product with its own shape representation, and
// each child instance a next_assembly_usage_occurrence with a placed link between the
// assembly's shape representation and the child's representations. An instance on a layer is
// placed through a mapped item instead, which the layer assignment can name.
#include <algorithm>
#include <cmath>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SPoint.h"
#include "G2SStyle.h"
#include "G2SGeometricVP.h"
#include "GUX2STEP.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"

using Entity = GUX2STEP::Entity;

// A child instance of an assembly, its child converted, waiting for the assembly's product.
struct GUX2STEP::PendingInstance {
  // The child's product data is copied in when the child has been converted, so the link code
  // reads it from here and not from the store.
  ov_TzProductData Data;
  GxHandle Instance = nullptr;
  // Empty when the name query writes nothing. It serves as the usage's name, as its fallback id,
  // and in the warnings.
  std::string Name;
};

namespace {

// Determinant of the rotation part of a 4x4 matrix stored row by row. Indices 3, 7 and 11 hold the
// translation and stay out of it. A negative result means the transformation mirrors: with the
// diagonal -1, 1, 1 it gives -1 * (1 * 1 - 0) = -1.
double Determinant3(const double* m) {
  return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
         m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// Appends to a representation's item list and makes the list first where it is unset. A null
// representation or item is ignored, so callers may pass the result of a style call without
// testing it.
void PushItem(Entity representation, Entity item) {
  if (!representation || !item) return;
  const stepkit::Value* items = representation->get(stepkit::attr::items);
  if (!items || items->isUnset()) {
    representation->newAgg(stepkit::attr::items).push(item);
  } else if (stepkit::Aggregate* agg = const_cast<stepkit::Value*>(items)->asAggregate()) {
    agg->push(item);
  }
}

// The placement of an instance's transformation. An axis of the matrix that has no direction
// (a singular or degenerate transformation) is taken from the other two; where that fails too,
// the orientation is dropped and the location kept, with a warning: a transformation item is
// never left unset.
Entity InstancePlacement(G2SPoint& point, const double* location, const double* xAxis, const double* yAxis,
                         const double* zAxis, const std::string& name) {
  auto cross = [](const double* a, const double* b, double* r) {
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
  };
  auto length = [](const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
  // The length of z cross x is |z| * |x| * sin(angle), so it falls to zero when either axis has no
  // length or the two are parallel.
  double zx[3];
  cross(zAxis, xAxis, zx);
  // The threshold grows with the axes, so scaled matrices are judged by angle: with both axes 1000
  // long it is 1e-6 * 1e6 = 1, again a sine of 1e-6. The y axis isn't tested, because a placement
  // takes only z and x and derives y from them.
  if (length(zx) > 1e-6 * std::max(1.0, length(zAxis) * length(xAxis)))
    if (Entity placement = point.CreateAxis2Placement3D(location, zAxis, xAxis)) return placement;
  // The rebuild starts from x and y. With z zero, x = (1,0,0) and y = (0,1,0), the products give z
  // = (0,0,1) and x = (1,0,0), and the check product z cross x has length 1, so the placement is
  // made from them.
  double z[3], x[3], zx2[3];
  cross(xAxis, yAxis, z);
  cross(yAxis, z, x);
  cross(z, x, zx2);
  // A check product of no length means that no usable pair of axes came out. The null placement
  // then leads to the fallback below.
  Entity placement = length(zx2) > 1e-12 ? point.CreateAxis2Placement3D(location, z, x) : nullptr;
  const char* how = "its orientation was rebuilt from the axes that have a direction";
  if (!placement) {
    // The world's z and x axes stand in for the orientation, so only the translation of the
    // instance survives.
    static const double kZ[3] = {0.0, 0.0, 1.0}, kX[3] = {1.0, 0.0, 0.0};
    placement = point.CreateAxis2Placement3D(location, kZ, kX);
    how = "it was written with its location only";
  }
  ShowMessageLineF(STEP_MSG_WARNING, 0, "Instance '%s': the transformation's axes are degenerate; %s.", name.c_str(),
                   how);
  return placement;
}

}  // namespace

// Makes the representation that the children are placed in and records it, with its origin, both
// in the caller's data and in the model store. Returns null and leaves the data untouched when the
// component is null, is not an assembly or there is no design.
Entity GUX2STEP::CreateAssemblyShapeRepresentation(GxHandle component, const std::string& name,
                                                   ov_TzProductData& data) {
  int type = 0;
  if (!component || !design_ || v3_GetComponentType(component, &type) != 0 || type != V3_COMPONENT_ASSEMBLY)
    return nullptr;
  Entity origin = point_->GetDefaultAxis2Placement3D();
  Entity representation = design_->create(stepkit::entity::shape_representation);
  representation->set(stepkit::attr::name, name);
  representation->set(stepkit::attr::context_of_items, GetRepresentationContext(component));
  // The origin is the first item of the list; placements of child instances are appended after it.
  representation->newAgg(stepkit::attr::items).push(origin);
  data.shapeRepresentation = representation;
  data.originPlacement = origin;
  // This first store entry lacks the definition shape, which the caller sets afterwards before it
  // stores the data again.
  modelStore_.SetProductData(component, data);
  return representation;
}

namespace {

// What an assembly's failure line adds up, each missing piece its own tens digit over the code
// of the last failed child lookup.
enum AssemblyFailure : long {
  // The values double from 10, so each sum stands for one set of missing pieces. With a lookup
  // code of 0, a total of 30 means no product definition and no product, and 150 means all four.
  kAssemblyNoProductDefinition = 10,
  kAssemblyNoProduct = 20,
  kAssemblyNoShapeRepresentation = 40,
  kAssemblyNotStored = 80,
};

}  // namespace

// The children's instances to place, each converted first; a part split off from the assembly
// (its own shape) is not placed but lends the assembly its product data.
void GUX2STEP::CollectAssemblyChildren(GxHandle component, std::vector<PendingInstance>& pending,
                                       GxHandle& splitPart, long& lastLookup) {
  // Converting a child assembly comes back to this method through ConvertAssembly, so the
  // structure is written depth first: the products below an assembly exist before its own is made.
  std::vector<GxHandle> children = STEPUtil::GetAssemblyChildInstances(component);
  for (GxHandle instance : children) {
    if (!instance) continue;
    // Zeroed so that the name reads as an empty string when the query writes nothing.
    char instanceName[ov::kTextField] = {};
    int length = 0;
    v3_GetOccInstName(instance, ov::kMaxText, &length, instanceName);
    GxHandle instanceElement = v3_CastOccInstToElement(instance);
    GxHandle occurrence = nullptr;
    long rc = v3_GetOccInstChildOccurrence(instance, &occurrence);
    // Overwritten by both lookups of each instance, so after the loop it holds the code of the
    // last lookup made, which the caller adds to its failure sum.
    lastLookup = rc;
    if (rc != 0 || ForcedFailureHook("Instance")) {
      // A failed lookup costs this instance only; the loop goes on with its siblings. A forced
      // failure is logged with whatever code the call returned, which may be 0.
      LogElementConversionError(model_, instanceElement, "an instance", instanceName, rc);
      continue;
    }
    GxHandle child = nullptr;
    rc = v3_GetOccurrenceOriginalComponent(occurrence, &child);
    lastLookup = rc;
    if (rc != 0 || ForcedFailureHook("Instance")) {
      LogElementConversionError(model_, instanceElement, "an instance", instanceName, rc);
      continue;
    }
    int type = 0;
    v3_GetComponentType(child, &type);
    // A fresh record for each instance, so nothing of one child's data can reach the next.
    ov_TzProductData childData;
    if (type == V3_COMPONENT_PART)
      ConvertPart(child, childData, options_->ExternalReference != 0);
    else if (type == V3_COMPONENT_ASSEMBLY)
      ConvertAssembly(child, childData);
    else
      continue;
    // The split test comes after the conversion on purpose: CreateAssemblyProduct looks up this
    // part's product data in the store, which has to be filled by then. Should several children be
    // split parts, the last one is kept.
    int split = 0;
    if (v3_IsComponentSplitFromAssembly(child, &split, 0) == 0 && split) {
      splitPart = child;
      continue;
    }
    pending.push_back({childData, instance, instanceName});
  }
}

// The assembly's product, and its own shape unless a split-off part gives it one; its product
// definition.
Entity GUX2STEP::CreateAssemblyProduct(GxHandle component, const std::string& name, GxHandle splitPart,
                                       ov_TzProductData& data) {
  // The split part's record is copied before the product is made, so the assembly starts with that
  // part's shape representation and origin and needs no representation of its own.
  if (splitPart)
    if (const ov_TzProductData* stored = modelStore_.FindProductData(splitPart)) data = *stored;

  std::string productName = name;
  Entity productDefinition = options_->Protocol == 1
                                 ? CreateProductAP203(component, V3_COMPONENT_ASSEMBLY, productName, data)
                                 : CreateProduct(component, V3_COMPONENT_ASSEMBLY, productName, data);

  if (splitPart) {
    // Stored under the assembly's own handle as well, so a later lookup by the assembly finds the
    // shared shape with the assembly's product.
    modelStore_.SetProductData(component, data);
  } else {
    Entity shape = CreateProductDefinitionShape();
    // Fills in the representation and the origin placement in the data, which the instance links
    // need later.
    Entity representation = CreateAssemblyShapeRepresentation(component, productName, data);
    if (shape) {
      shape->set(stepkit::attr::name, "");
      shape->set(stepkit::attr::description, productName + " Shape");
      // The shape belongs to the assembly's product definition, so this must run after the product
      // was created.
      shape->set(stepkit::attr::definition, data.productDefinition);
    }
    if (shape && representation) {
      // Ties the product's shape to the representation that holds its geometry. Without this
      // entity the representation would belong to no product.
      Entity sdr = design_->create(stepkit::entity::shape_definition_representation);
      sdr->set(stepkit::attr::definition, shape);
      sdr->set(stepkit::attr::used_representation, representation);
    }
    data.definitionShape = shape;
    data.shapeRepresentation = representation;
    // The second store replaces the entry made with the representation, now with the definition
    // shape in it.
    modelStore_.SetProductData(component, data);
  }
  return productDefinition;
}

// The link between the assembly's shape and one representation of the child, placed by the
// instance's transformation.
void GUX2STEP::LinkInstanceRepresentation(const PendingInstance& p, const double* m, Entity childRepresentation,
                                          Entity assemblyRepresentation, Entity instanceShape, Entity presentation,
                                          Entity mappedStyle) {
  // The axes are the columns of the matrix and the location is its fourth column. An instance
  // moved by 10 along x has m[3] = 10 and gives the location (10, 0, 0).
  const double location[3] = {m[3], m[7], m[11]};
  const double xAxis[3] = {m[0], m[4], m[8]};
  const double yAxis[3] = {m[1], m[5], m[9]};
  const double zAxis[3] = {m[2], m[6], m[10]};
  const bool mirrored = Determinant3(m) < 0.0;
  // The relationship must be of both types at once: one carries the transformation, the other
  // relates shape representations. When it isn't, the link is given up before anything else is
  // created for it.
  Entity relationship = modelStore_.GetInstanceRepresentationRelationship(p.Instance, childRepresentation);
  if (!relationship || !relationship->isa(stepkit::entity::representation_relationship_with_transformation) ||
      !relationship->isa(stepkit::entity::shape_representation_relationship))
    return;
  relationship->set(stepkit::attr::name, "");
  relationship->set(stepkit::attr::description, "");
  // The assembly is rep_1 and the child rep_2. The order of the transformation's two items further
  // down depends on this.
  relationship->set(stepkit::attr::rep_1, assemblyRepresentation);
  relationship->set(stepkit::attr::rep_2, childRepresentation);

  // Says that this placed relationship belongs to this one usage of the child, which keeps several
  // instances of the same part apart.
  Entity cdsr = design_->create(stepkit::entity::context_dependent_shape_representation);
  cdsr->set(stepkit::attr::representation_relation, relationship);
  cdsr->set(stepkit::attr::represented_product_relation, instanceShape);
  if (mappedStyle) {
    G2SStyle style(options_, &modelStore_);
    Entity overRide = style.CreateInstanceOverridingStyle(p.Instance, relationship, mappedStyle);
    PushItem(presentation, overRide);
    // The style by context is written for the child's main representation only; further
    // representations get just the overriding style.
    if (childRepresentation == p.Data.shapeRepresentation)
      PushItem(presentation, style.CreateInstanceStyleByContext(
                                 p.Instance, overRide, instanceShape, childRepresentation,
                                 p.Data.originPlacement ? p.Data.originPlacement
                                                        : point_->GetDefaultAxis2Placement3D()));
  }

  if (mirrored) {
    // The test for the main representation also keeps the warning to one per instance, as this
    // method runs once for each representation of the child.
    int layer = -1;
    if (options_->ConvertLayer != 0 && childRepresentation == p.Data.shapeRepresentation &&
        v3_GetOccInstLayer(p.Instance, &layer) == 0 && layer >= 0)
      ShowMessageLineF(STEP_MSG_WARNING, 0,
                       "Instance '%s': its layer %d is not written; a mirroring instance is placed by a "
                       "transformation operator, which no layer can name.",
                       p.Name.c_str(), layer);
    // An axis placement is always right-handed; a mirroring instance keeps its
    // handedness through a transformation operator with the matrix's own axes.
    Entity op = design_->create(stepkit::entity::cartesian_transformation_operator_3d);
    // The operator inherits a name from two supertypes, so each one is set by its qualified name;
    // a plain "name" would not tell which is meant.
    op->set("representation_item.name", "");
    op->set("functionally_defined_transformation.name", "");
    op->set(stepkit::attr::description, "");
    op->set(stepkit::attr::axis1, point_->CreateDirection(xAxis));
    op->set(stepkit::attr::axis2, point_->CreateDirection(yAxis));
    op->set(stepkit::attr::axis3, point_->CreateDirection(zAxis));
    op->set(stepkit::attr::local_origin, point_->GetCartesianPoint(location));
    op->set(stepkit::attr::scale, 1.0);
    relationship->set(stepkit::attr::transformation_operator, op);
    // Leaves before the placement and the layered form, so a mirroring instance gets neither.
    return;
  }
  // Attached to the relationship at once, while its two items are filled in below according to
  // which form the instance takes.
  Entity transformation = design_->create(stepkit::entity::item_defined_transformation);
  transformation->set(stepkit::attr::name, "");
  transformation->set(stepkit::attr::description, "");
  relationship->set(stepkit::attr::transformation_operator, transformation);
  // Made before the form is chosen, since both use it: as the target of the mapped item or as an
  // item of the transformation.
  Entity placement = InstancePlacement(*point_, location, xAxis, yAxis, zAxis, p.Name);
  // A child whose body registered no origin is placed by the identity, which its
  // representation's origin is.
  Entity origin = p.Data.originPlacement ? p.Data.originPlacement : point_->GetDefaultAxis2Placement3D();
  if (Entity own = CreateLayeredInstanceShape(p, childRepresentation, assemblyRepresentation, instanceShape,
                                              placement, origin)) {
    // The relationship places the occurrence's own shape unmoved; its mapped item places the
    // child. Readers that follow only the relationship (Open CASCADE's XDE) read the same
    // structure as from the plain form.
    Entity identity = point_->GetDefaultAxis2Placement3D();
    // Replaces the child's representation set above. The context-dependent representation refers
    // to the relationship itself and so follows the change without an update.
    relationship->set(stepkit::attr::rep_2, own);
    transformation->set(stepkit::attr::transform_item_1, identity);
    transformation->set(stepkit::attr::transform_item_2, identity);
    return;
  }
  // Only the plain form lists the placement in the assembly's representation, because there the
  // transformation refers to it as an item of that representation. In the layered form it is the
  // mapping target.
  PushItem(assemblyRepresentation, placement);
  // The option swaps the two items and leaves rep_1 and rep_2 alone. Without it the first item
  // lies in the assembly and the second in the child, matching the order of the representations.
  if (options_->WriteFirstMatrixAsUnitMatrix) {
    transformation->set(stepkit::attr::transform_item_1, origin);
    transformation->set(stepkit::attr::transform_item_2, placement);
  } else {
    transformation->set(stepkit::attr::transform_item_1, placement);
    transformation->set(stepkit::attr::transform_item_2, origin);
  }
}

// Gives the occurrence a shape representation of its own, holding one mapped item that can sit on
// a layer. Each null return comes before the first entity is created, so the caller can go on with
// the plain form and nothing is left over in the design.
Entity GUX2STEP::CreateLayeredInstanceShape(const PendingInstance& p, Entity childRepresentation,
                                            Entity assemblyRepresentation, Entity instanceShape, Entity target,
                                            Entity origin) {
  // Only the child's main representation takes this form. Further representations of the same
  // instance keep their plain links, so the instance is mapped and put on its layer once.
  if (options_->ConvertLayer == 0 || childRepresentation != p.Data.shapeRepresentation || !instanceShape ||
      !assemblyRepresentation || !target || !origin)
    return nullptr;
  G2SStyle style(options_, &modelStore_);
  int layer = -1;
  // A negative number counts as no layer, while layer 0 is a layer like the others.
  if (!style.IsStyleWritable() || v3_GetOccInstLayer(p.Instance, &layer) != 0 || layer < 0) return nullptr;
  // Readers place what the mapped item maps and nothing related to it: the item must map the
  // representation that holds the whole part.
  Entity mappedShape = p.Data.mappableRepresentation;
  // RelateBodyRepresentations sets this only when a single representation holds the part's shapes.
  // A part with a solid and a surface model in two related representations has none, so its
  // instance is placed the plain way.
  if (!mappedShape) {
    ShowMessageLineF(STEP_MSG_WARNING, 0,
                     "Instance '%s': its layer %d is not written; its part's shapes lie in several "
                     "representations, which no one mapped item places.",
                     p.Name.c_str(), layer);
    return nullptr;
  }
  std::string text;
  char* raw = nullptr;
  // Kept apart from the text itself, so a layer with an empty text is passed on differently from
  // one with no text, which goes as null.
  const bool hasText = v3_GetOccInstLayerText(p.Instance, &raw) == 0 && raw;
  if (hasText) text = raw;
  // Freed after the copy, and whenever the pointer was set, even if the query reported a failure.
  if (raw) ax_free(&raw);

  Entity map = design_->create(stepkit::entity::representation_map);
  // The mapping carries the child's origin onto the target placement, and so moves the whole
  // mapped representation to where the instance stands.
  map->set(stepkit::attr::mapping_origin, origin);
  map->set(stepkit::attr::mapped_representation, mappedShape);
  Entity mapped = design_->create(stepkit::entity::mapped_item);
  mapped->set(stepkit::attr::name, p.Name);
  mapped->set(stepkit::attr::mapping_source, map);
  mapped->set(stepkit::attr::mapping_target, target);
  Entity own = design_->create(stepkit::entity::shape_representation);
  own->set(stepkit::attr::name, p.Name);
  // Takes the assembly's context, so the occurrence's shape shares the coordinate space and units
  // of the representation it is related to.
  own->set(stepkit::attr::context_of_items, assemblyRepresentation->ref(stepkit::attr::context_of_items));
  stepkit::Aggregate& items = own->newAgg(stepkit::attr::items);
  // The caller's identity transformation names the default placement, so it is listed here as an
  // item.
  items.push(point_->GetDefaultAxis2Placement3D());
  items.push(mapped);
  // Attaches the new representation to the occurrence's shape, not to the child's product, which
  // other instances may use.
  Entity sdr = design_->create(stepkit::entity::shape_definition_representation);
  sdr->set(stepkit::attr::definition, instanceShape);
  sdr->set(stepkit::attr::used_representation, own);
  // The layer gets the mapped item and not the child's geometry, so other instances of the same
  // part stay off it.
  style.AddItemToLayer(layer, hasText ? &text : nullptr, mapped);
  return own;
}

// One child instance: its usage occurrence, its shape, the placed links to the child's
// representations and its validation or mass properties.
void GUX2STEP::ConvertAssemblyInstance(const PendingInstance& p, const ov_TzProductData& data,
                                       Entity assemblyRepresentation, Entity presentation, Entity mappedStyle,
                                       Entity propertyContext) {
  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const long rc = v3_GetOccInstTransform(p.Instance, m);
  GxHandle instanceElement = v3_CastOccInstToElement(p.Instance);
  // Without a transformation the instance is dropped before its usage occurrence is made; the
  // child's product, converted earlier, stays in the file.
  if (rc != 0 || ForcedFailureHook("Transform")) {
    LogElementConversionError(model_, instanceElement, "instance transformation", p.Name.c_str(), rc);
    return;
  }

  Entity nauo = modelStore_.GetNextAssemblyUsageOccurrence(p.Instance);
  if (!nauo) return;
  // The id the instance's usage had where it was read; an instance made here is identified by its name.
  std::string id = p.Name;
  char* usageId = nullptr;
  // The id replaces the name only when the query succeeds and returns a string. The string is
  // copied first and then freed, also after a failed query.
  if (v3_GetOccInstUsageId(p.Instance, &usageId) == 0 && usageId) id = usageId;
  if (usageId) ax_free(&usageId);
  nauo->set(stepkit::attr::id, id);
  nauo->set(stepkit::attr::name, p.Name);
  nauo->set(stepkit::attr::description, "");
  // Relating is the parent assembly, related is the child.
  nauo->set(stepkit::attr::relating_product_definition, data.productDefinition);
  nauo->set(stepkit::attr::related_product_definition, p.Data.productDefinition);

  Entity instanceShape = CreateProductDefinitionShape();
  if (instanceShape) {
    instanceShape->set(stepkit::attr::name, p.Name);
    instanceShape->set(stepkit::attr::description, "Instance Shape");
    // The shape describes this usage and not a product definition, so properties and placements
    // attached to it hold for the one instance.
    instanceShape->set(stepkit::attr::definition, nauo);
  }

  // A part with exact shapes and an alternative tessellation has two entries here, its main
  // representation and the tessellated one. Each gets a link of its own with the same matrix.
  std::vector<Entity> childRepresentations;
  if (p.Data.shapeRepresentation) childRepresentations.push_back(p.Data.shapeRepresentation);
  for (Entity r : p.Data.relatedRepresentations)
    if (r) childRepresentations.push_back(r);

  for (Entity childRepresentation : childRepresentations)
    LinkInstanceRepresentation(p, m, childRepresentation, assemblyRepresentation, instanceShape, presentation,
                               mappedStyle);

  // Bit 1 of the option asks for validation properties, so a value of 3 does too. If the bit is
  // off or the schema has no place for them, the mass properties are written instead.
  if ((options_->ConvertValidationProperty & 1) && accessor_.IsConvertValidationProperty())
    ConvertInstanceValidationProperty(p.Instance, p.Name, instanceShape, propertyContext);
  else
    ConvertInstanceMassProperty(p.Instance, p.Name, instanceShape, propertyContext);
}

// Converts the children first, then makes the assembly's product and shape, then places the
// collected instances. The order is binding: a usage occurrence needs the product definitions of
// both sides, and a link needs both representations.
void GUX2STEP::ConvertAssembly(GxHandle component, ov_TzProductData& data) {
  std::string name;
  if (!BeginComponent(component, data, name)) return;
  GxHandle element = v3_CastComponentToElement(component);

  // A forced failure is only logged here; the conversion goes on.
  if (ForcedFailureHook("AsmInstances") || ForcedFailureHook("Instance"))
    LogElementConversionError(model_, element, "assembly instances", name.c_str(), 0);

  std::vector<PendingInstance> pending;
  GxHandle splitPart = nullptr;
  long lastLookup = 0;
  CollectAssemblyChildren(component, pending, splitPart, lastLookup);

  // the children's parts have set their own geometry unit; placements are in millimetres
  unit_.SetSourceUnit(1.0);
  {
    int count = 0;
    GxHandle* trees = nullptr;
    // Frees the tree list at the end of the block on each way out. Only the first tree is looked
    // at, for the unit of its owner.
    AxFreeGuard<GxHandle> guard(&trees);
    if (v3_GetComponentAllOccTree(component, &count, &trees) == 0 && count > 0 && trees && trees[0])
      unit_.SetUnitKind(unit_.GetLengthUnitKind(v3_CastOccTreeToElementOwner(trees[0])));
    // Set even when no tree was found, so that styles don't keep the length factor left by the
    // last child part.
    modelStore_.StyleLengthFactor = unit_.GetLengthFactor();
  }

  Entity productDefinition = CreateAssemblyProduct(component, name, splitPart, data);

  // Adds up one number for the log. A missing product in an assembly that was not stored gives 20
  // + 80 = 100, plus the lookup code.
  long failure = 0;
  if (!productDefinition) failure += kAssemblyNoProductDefinition;
  if (!data.product) failure += kAssemblyNoProduct;
  if (!data.shapeRepresentation) failure += kAssemblyNoShapeRepresentation;
  if (!modelStore_.FindProductData(component)) failure += kAssemblyNotStored;
  failure += lastLookup;
  if (failure != 0 || ForcedFailureHook("Assembly")) {
    // Logging doesn't end the conversion: the instances are still written with whatever data there
    // is. The stored record is read back only when nothing failed.
    LogElementConversionError(model_, element, "an assembly", name.c_str(), failure);
  } else if (const ov_TzProductData* stored = modelStore_.FindProductData(component)) {
    data = *stored;
  }

  Entity assemblyRepresentation = data.shapeRepresentation;
  Entity presentation = nullptr;
  // The representation is needed as well as the option, because the presentation takes its context
  // from it.
  if (accessor_.IsNotAP203FirstEdition() && options_->ConvertInstanceStyle && assemblyRepresentation) {
    presentation = design_->create(stepkit::entity::mechanical_design_geometric_presentation_representation);
    presentation->set(stepkit::attr::name, "");
    presentation->set(stepkit::attr::context_of_items, assemblyRepresentation->ref(stepkit::attr::context_of_items));
    // Creates the list empty, so the check after the loop can tell whether any style was added.
    presentation->newAgg(stepkit::attr::items);
  }
  // The style the instances' colours and visibility over-ride.
  Entity mappedStyle = presentation ? G2SStyle(options_, &modelStore_)
                                          .CreateMappedItemStyledItem(assemblyRepresentation, data.originPlacement,
                                                                      presentation)
                                    : nullptr;

  // Made once and shared by the properties of all the instances.
  Entity propertyContext = CreateRepresentationContext(component, 0.01);

  for (const PendingInstance& p : pending)
    ConvertAssemblyInstance(p, data, assemblyRepresentation, presentation, mappedStyle, propertyContext);
  if (presentation) {
    const stepkit::Aggregate* items = presentation->agg(stepkit::attr::items);
    // Runs after the last instance, since each of them may still add a style. A presentation left
    // without items is taken out of the design.
    if (!items || items->empty()) design_->remove(presentation);
  }

  // The context is handed on only if it carries the geometry, uncertainty and unit parts together;
  // otherwise the assembly data writer gets null.
  Entity context = assemblyRepresentation ? assemblyRepresentation->ref(stepkit::attr::context_of_items) : nullptr;
  if (context && !(context->isa(stepkit::entity::geometric_representation_context) &&
                   context->isa(stepkit::entity::global_uncertainty_assigned_context) &&
                   context->isa(stepkit::entity::global_unit_assigned_context)))
    context = nullptr;
  ConvertAssemblyData(component, data.definitionShape, assemblyRepresentation, context);
}
