// Placement of assembly instances: context-dependent shape representations with a
// transformation, and mapped items of the child's shape in the occurrence's own shape or in
// the parent's shape.
#include <string>
#include <vector>

#include "NotConverted.h"
#include "PontrelSettings.h"
#include "S2GStepQuery.h"
#include "S2GStyle.h"
#include "STEP2GUX.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "qox.h"
#include "stepkit/names.h"

using S2GQuery::FirstUser;
using S2GQuery::Identity;
using S2GQuery::RefOf;
using S2GQuery::UsedIn;

namespace {

// The product definition a shape_definition_representation describes, or null.
stepkit::Instance* DescribedProductDefinition(const stepkit::Instance* sdr) {
  // The usual chain is short: the representation's definition is a product_definition_shape and
  // that one's definition is the product definition, found on the second look. The limit of four
  // looks ends a chain of property definitions that leads back to itself. A chain that meets
  // another kind of entity gives null, and the caller then passes over that relationship.
  stepkit::Instance* definition = sdr ? sdr->ref(stepkit::attr::definition) : nullptr;
  // property_definition -> characterized definition -> product definition
  for (int depth = 0; definition && depth < 4; ++depth) {
    if (definition->isa(stepkit::entity::product_definition)) return definition;
    if (!definition->isa(stepkit::entity::property_definition)) return nullptr;
    definition = definition->ref(stepkit::attr::definition);
  }
  return nullptr;
}

// Placement of a representation map's source in its target: target times the inverse of
// origin, so that the origin frame lands on the target frame.
void MappedItemMatrix(const stepkit::Instance* target, const stepkit::Instance* origin, double* matrix) {
  double t[16], o[16], inverse[16];
  STEPUtil::GetPlacementMatrix(target, t);
  STEPUtil::GetPlacementMatrix(origin, o);
  // An origin frame that cannot be inverted counts as the identity, so the result is the target
  // frame alone.
  if (qoxMtxInv(1e-12, 4, o, inverse) != 0) Identity(inverse);
  // The inverse acts first and the target second. With equal axes, an origin at x = 2 and a target
  // at x = 10, the inverse moves by -2 and the target by 10: the matrix moves by 8, and the point
  // at x = 2 lands at x = 10.
  qoxMtxPrd(4, 4, 4, t, inverse, matrix);
}

using PlacementFacts = STEP2GUX::PlacementFacts;

// Gives the warning below a number to print even where the operator lacks the item; 0 stands for
// none.
unsigned long long ItemId(const stepkit::Instance* operation, std::string_view attribute) {
  const stepkit::Instance* item = operation ? operation->ref(attribute) : nullptr;
  return item ? static_cast<unsigned long long>(item->id()) : 0ULL;
}

// The item set of a representation is built on the first question about it and kept in facts, so
// later questions cost one lookup instead of a walk over a long item list. A representation
// without items keeps an empty set and is not read again. Null arguments answer false before
// anything is entered in the cache.
bool HoldsItem(PlacementFacts& facts, const stepkit::Instance* representation, const stepkit::Instance* item) {
  if (!representation || !item) return false;
  auto [at, added] = facts.itemsOf.try_emplace(const_cast<stepkit::Instance*>(representation));
  if (added)
    if (const stepkit::Aggregate* items = representation->agg(stepkit::attr::items))
      for (stepkit::Instance* held : items->refs()) at->second.insert(held);
  return at->second.count(const_cast<stepkit::Instance*>(item)) != 0;
}

// Remembers the answer for a product definition, a null answer included, since the instances of
// one parent ask about that same parent again and again.
stepkit::Instance* ShapeDefinitionRepresentationOf(PlacementFacts& facts, stepkit::Instance* definition) {
  auto [at, added] = facts.sdrOf.try_emplace(definition, nullptr);
  if (added) at->second = S2GQuery::ShapeDefinitionRepresentationOf(definition);
  return at->second;
}

// The way back from the function above: from a representation to the
// shape_definition_representation that uses it. Null is remembered here too, so a representation
// that defines no product is searched for once.
stepkit::Instance* ShapeDefinitionRepresentationUsing(PlacementFacts& facts, stepkit::Instance* representation) {
  auto [at, added] = facts.sdrUsing.try_emplace(representation, nullptr);
  if (added)
    at->second =
        FirstUser(representation, stepkit::entity::shape_definition_representation, stepkit::attr::used_representation);
  return at->second;
}

// Whether an invisibility names the representation.
bool IsHidden(PlacementFacts& facts, const stepkit::Instance* representation) {
  // The search result is tested for its type once more, so a referrer of another kind leaves the
  // representation visible. The entry starts as false and is settled in the same call.
  auto [at, added] = facts.hidden.try_emplace(const_cast<stepkit::Instance*>(representation), false);
  if (added) {
    const stepkit::Instance* hidden = STEPUtil::FindReferencingEntity(representation, stepkit::entity::invisibility);
    at->second = hidden && hidden->isa(stepkit::entity::invisibility);
  }
  return at->second;
}

// Whether an item-defined operator's items lie against the representations its relationship
// names: transform_item_1 only in rep_2, or transform_item_2 only in rep_1, and no item where
// the relationship puts it. The order of the representations still decides the placement (the
// operator carries rep_1 onto rep_2): read by where the items lie, whole assemblies of such
// files fall apart, each part at the inverse of its placement.
bool ItemsContradictRepresentations(PlacementFacts& facts, const stepkit::Instance* operation,
                                    const stepkit::Instance* rep1, const stepkit::Instance* rep2) {
  // Operators of other kinds are not asked for these two items, so they can never contradict the
  // relationship.
  if (!operation || !operation->isa(stepkit::entity::item_defined_transformation)) return false;
  const stepkit::Instance* first = operation->ref(stepkit::attr::transform_item_1);
  const stepkit::Instance* second = operation->ref(stepkit::attr::transform_item_2);
  // An item held by both representations, or by neither, tells nothing about the order and counts
  // for neither side.
  auto onlyIn = [&facts](const stepkit::Instance* rep, const stepkit::Instance* other, const stepkit::Instance* item) {
    return HoldsItem(facts, rep, item) && !HoldsItem(facts, other, item);
  };
  // Each item adds at most one to one of the two counts. Item 1 only in rep_2 and item 2 in
  // neither gives 0 to 1, a contradiction; one item for and one against gives 1 to 1, which is
  // not.
  const int agree = onlyIn(rep1, rep2, first) + onlyIn(rep2, rep1, second);
  const int against = onlyIn(rep2, rep1, first) + onlyIn(rep1, rep2, second);
  return against > agree;
}

// Whether the representation is the product's shape: its shape representation, or one that
// representation relates to itself without a transformation (a writer that keeps the solids
// apart maps the representation that holds them).
bool IsShapeOf(const stepkit::Instance* representation, const stepkit::Instance* productShape) {
  // Looks one relationship away and in one direction: the product's shape has to be rep_1 and the
  // representation rep_2. Chains of relationships are not followed, and one with a transformation
  // is refused because its offset would be lost.
  if (!representation || !productShape) return false;
  if (representation == productShape) return true;
  for (stepkit::Instance* relation : representation->design().usedIn(
           representation, stepkit::entity::shape_representation_relationship, stepkit::attr::rep_2))
    if (relation->ref(stepkit::attr::rep_1) == productShape &&
        !relation->isa(stepkit::entity::representation_relationship_with_transformation))
      return true;
  return false;
}

}  // namespace

// Tries three roads in turn: a relationship with a transformation, a mapped item in the
// occurrence's own shape, and a mapped item in the parent's shape. The matrix starts as the
// identity, which stays if none applies. Its translation is in the file's length unit, for
// SetUpInstance to scale. Mapped items are used up as they are found, so asking twice about one
// usage can give a different item the second time.
void STEP2GUX::GetInstanceTransform(Entity usage, double* matrix, int32_t* display, Entity* mappedItem) {
  if (!usage || !matrix) return;
  qoxMtxIni(4, 4, matrix);
  matrix[0] = matrix[5] = matrix[10] = matrix[15] = 1.0;
  stepkit::Design& design = usage->design();

  // representation relationship with a transformation
  for (Entity referrer : design.referrers(usage)) {
    for (Entity cdsr : UsedIn(referrer, stepkit::entity::context_dependent_shape_representation,
                              stepkit::attr::represented_product_relation)) {
      Entity relation = cdsr->ref(stepkit::attr::representation_relation);
      if (!relation) continue;
      Entity rep1 = RefOf(relation, stepkit::attr::rep_1, stepkit::entity::representation);
      Entity rep2 = RefOf(relation, stepkit::attr::rep_2, stepkit::entity::representation);
      if (!rep1 || !rep2) continue;
      // Visibility is read before the tests below, so a relationship that turns out to place
      // nothing can still hide the instance. The caller's value is left alone when nothing hides
      // it.
      if (Options->ConvertVisibility && display && IsHidden(Placement, rep2)) *display = 0;
      Entity sdr = ShapeDefinitionRepresentationUsing(Placement, rep1);
      if (!sdr || !sdr->isa(stepkit::entity::shape_definition_representation)) continue;
      Entity described = DescribedProductDefinition(sdr);
      if (!described) continue;
      if (!relation->isa(stepkit::entity::representation_relationship_with_transformation)) continue;
      Entity operation = relation->ref(stepkit::attr::transformation_operator);
      STEPUtil::GetTransform(operation, matrix);
      // The operator carries rep_1 onto rep_2, so the matrix is right as it stands when rep_1 is
      // the child's shape. When rep_1 is the parent's, it runs from parent to child and is
      // inverted: a move of 5 along x becomes -5. A product definition that is both parent and
      // child is not inverted.
      const bool parentFirst = described == usage->ref(stepkit::attr::relating_product_definition) &&
                               described != usage->ref(stepkit::attr::related_product_definition);
      if (parentFirst) {
        double inverse[16];
        // A matrix without an inverse is kept as read.
        if (qoxMtxInv(1e-12, 4, matrix, inverse) == 0) qoxMtxCpy(4, 4, inverse, matrix);
      }
      if (ItemsContradictRepresentations(Placement, operation, rep1, rep2))
        ShowMessageLineF(
            STEP_MSG_WARNING, 0,
            "representation_relationship_with_transformation #%llu: its transform_item_1 #%llu lies "
            "in rep_2 #%llu and its transform_item_2 #%llu in rep_1 #%llu, against the order the "
            "relationship names them in; the instance is placed by that order (rep_1 carried onto "
            "rep_2)",
            static_cast<unsigned long long>(relation->id()), ItemId(operation, stepkit::attr::transform_item_1),
            static_cast<unsigned long long>(rep2->id()), ItemId(operation, stepkit::attr::transform_item_2),
            static_cast<unsigned long long>(rep1->id()));
      // The relationship may place the occurrence's own shape rather than the child's: then a
      // mapped item of the child's shape in it places the child there.
      Entity placed = parentFirst ? rep2 : rep1;
      double inner[16];
      // A placed representation that is the child's own shape needs no second step.
      if (placed != S2GQuery::ShapeRepresentationOf(
                        RefOf(usage, stepkit::attr::related_product_definition, stepkit::entity::product_definition)))
        if (Entity own = OccurrenceMappedItem(usage, inner, placed)) {
          double outer[16];
          qoxMtxCpy(4, 4, matrix, outer);
          // The inner matrix acts first, carrying the child into the occurrence's shape, and the
          // outer one carries that shape into the parent: moves of 2 and 10 along x give 12. The
          // copy in outer keeps the product from being written over its own input.
          qoxMtxPrd(4, 4, 4, outer, inner, matrix);
          if (mappedItem) *mappedItem = own;
        }
      // The first relationship with a transformation that passes the tests decides; later ones are
      // not read.
      return;
    }
  }

  // No representation is named here, so a mapped item in whichever shape belongs to the occurrence
  // will do. A null answer leaves the identity in the matrix for the last road.
  if (Entity own = OccurrenceMappedItem(usage, matrix)) {
    if (mappedItem) *mappedItem = own;
    return;
  }

  // mapped item of the child's shape in the parent's shape
  Entity parent = RefOf(usage, stepkit::attr::relating_product_definition, stepkit::entity::product_definition);
  Entity child = RefOf(usage, stepkit::attr::related_product_definition, stepkit::entity::product_definition);
  if (!parent || !child) return;
  Entity childSdr = S2GQuery::ShapeDefinitionRepresentationOf(child);
  if (!childSdr) return;
  Entity childRep = RefOf(childSdr, stepkit::attr::used_representation, stepkit::entity::shape_representation);
  if (!childRep) return;
  Entity parentSdr = ShapeDefinitionRepresentationOf(Placement, parent);
  if (!parentSdr) return;
  for (Entity map : UsedIn(childRep, stepkit::entity::representation_map, stepkit::attr::mapped_representation)) {
    Entity parentRep = parentSdr->ref(stepkit::attr::used_representation);
    Entity chosen = nullptr;
    if (parentRep) {
      for (Entity item : UsedIn(map, stepkit::entity::mapped_item, stepkit::attr::mapping_source)) {
        // One child used twice in a parent has two mapped items there and nothing that says which
        // usage owns which. The first usage takes the first item, and this test leaves the second
        // item for the second usage.
        if (UsedMappedItems.count(item)) continue;
        Entity owner = FirstUser(item, stepkit::entity::shape_representation, stepkit::attr::items);
        if (!owner || owner->id() != parentRep->id()) continue;
        chosen = item;
        break;
      }
    }
    if (!chosen) continue;
    UsedMappedItems.insert(chosen);
    if (mappedItem) *mappedItem = chosen;
    Entity target = chosen->ref(stepkit::attr::mapping_target);
    Entity origin = map->ref(stepkit::attr::mapping_origin);
    if (!target || !origin) continue;
    // Frames of another kind leave the identity in the matrix, while the item still counts as the
    // one that places the instance.
    if (target->isa(stepkit::entity::axis2_placement_3d) && origin->isa(stepkit::entity::axis2_placement_3d))
      MappedItemMatrix(target, origin, matrix);
    return;
  }
}

// Writes the matrix and marks the item as used only when it returns an item; on null both are
// untouched, which GetInstanceTransform relies on to try its next road. onlyIn narrows the
// occurrence's own representations to one and adds none to them.
STEP2GUX::Entity STEP2GUX::OccurrenceMappedItem(Entity usage, double* matrix, Entity onlyIn) {
  Entity parent = RefOf(usage, stepkit::attr::relating_product_definition, stepkit::entity::product_definition);
  Entity childRep = S2GQuery::ShapeRepresentationOf(
      RefOf(usage, stepkit::attr::related_product_definition, stepkit::entity::product_definition));
  if (!childRep) return nullptr;
  Entity parentRep = RefOf(ShapeDefinitionRepresentationOf(Placement, parent), stepkit::attr::used_representation,
                           stepkit::entity::shape_representation);
  // the occurrence's own shape: what its product definition shape is represented by, and
  // the representations its context-dependent shape relates without a transformation
  std::vector<Entity> own;
  for (Entity shape : UsedIn(usage, stepkit::entity::product_definition_shape, stepkit::attr::definition)) {
    for (Entity sdr : UsedIn(shape, stepkit::entity::shape_definition_representation, stepkit::attr::definition))
      if (Entity rep = RefOf(sdr, stepkit::attr::used_representation, stepkit::entity::representation))
        own.push_back(rep);
    for (Entity cdsr : UsedIn(shape, stepkit::entity::context_dependent_shape_representation,
                              stepkit::attr::represented_product_relation)) {
      Entity relation = cdsr->ref(stepkit::attr::representation_relation);
      // Relationships with a transformation belong to the first road of GetInstanceTransform. Of
      // the others both sides are collected, because the occurrence's shape may be either one; the
      // parent's and the child's shapes are dropped in the loop below.
      if (!relation || relation->isa(stepkit::entity::representation_relationship_with_transformation)) continue;
      for (const char* side : {"rep_1", "rep_2"})
        if (Entity rep = RefOf(relation, side, stepkit::entity::representation)) own.push_back(rep);
    }
  }
  for (Entity rep : own) {
    // the parent's shape places all its instances; that road comes later
    if (rep == parentRep || rep == childRep || (onlyIn && rep != onlyIn)) continue;
    const stepkit::Aggregate* items = rep->agg(stepkit::attr::items);
    if (!items) continue;
    for (Entity item : items->refs()) {
      if (!item || !item->isa(stepkit::entity::mapped_item) || UsedMappedItems.count(item)) continue;
      Entity map = item->ref(stepkit::attr::mapping_source);
      if (!map || !IsShapeOf(map->ref(stepkit::attr::mapped_representation), childRep)) continue;
      Entity target = item->ref(stepkit::attr::mapping_target);
      Entity origin = map->ref(stepkit::attr::mapping_origin);
      if (!target || !origin || !target->isa(stepkit::entity::axis2_placement_3d) ||
          !origin->isa(stepkit::entity::axis2_placement_3d))
        continue;
      // Marked as used only after its frames have passed, so an item rejected above stays free for
      // the search in the parent's shape.
      UsedMappedItems.insert(item);
      MappedItemMatrix(target, origin, matrix);
      return item;
    }
  }
  return nullptr;
}

// Follows the usage to its product_definition_shape, from there to the context-dependent
// representation and on to the relationship, with null as soon as a step is missing. A
// relationship without a transformation is returned too, since the instance's style and its entry
// in Store hang on it.
STEP2GUX::Entity STEP2GUX::GetUsageRepresentationRelationship(Entity usage) {
  if (!usage) return nullptr;
  Entity pds = STEPUtil::FindReferencingEntity(usage, stepkit::entity::product_definition_shape);
  if (!pds || !pds->isa(stepkit::entity::product_definition_shape)) return nullptr;
  Entity cdsr = FirstUser(pds, stepkit::entity::context_dependent_shape_representation,
                          stepkit::attr::represented_product_relation);
  if (!cdsr || !cdsr->isa(stepkit::entity::context_dependent_shape_representation)) return nullptr;
  return RefOf(cdsr, stepkit::attr::representation_relation, stepkit::entity::representation_relationship);
}

GxHandle STEP2GUX::LoadMappedItem(Entity mappedItem, GxHandle parentComponent) {
  if (!mappedItem) return nullptr;
  const std::string name = S2GQuery::Text(mappedItem, stepkit::attr::name);
  double matrix[16];
  Identity(matrix);
  Entity source = mappedItem->ref(stepkit::attr::mapping_source);
  Entity target = mappedItem->ref(stepkit::attr::mapping_target);
  // A target frame without a usable origin frame is taken alone, as if the origin were the
  // identity. A target of another kind leaves the identity.
  if (target && target->isa(stepkit::entity::axis2_placement_3d)) {
    Entity origin = source ? source->ref(stepkit::attr::mapping_origin) : nullptr;
    if (origin && origin->isa(stepkit::entity::axis2_placement_3d))
      MappedItemMatrix(target, origin, matrix);
    else
      STEPUtil::GetPlacementMatrix(target, matrix);
  }
  const MappedSource placed = MappedItemSource(mappedItem);
  if (!placed.representation) return nullptr;
  if (!placed.product)
    return PlaceMappedRepresentation(mappedItem, placed.representation, name, matrix, parentComponent);
  // the instance made takes the item's layer; a product read no further takes nothing
  PlacingMappedItem = mappedItem;
  // Without a usage, ReadInstanceData takes the name and matrix given here and picks up
  // PlacingMappedItem. The matrix is still in the file's length unit.
  GxHandle part =
      LoadProductDefinition(placed.product, nullptr, name.c_str(), matrix, GetComponentRootOccurrence(parentComponent));
  // LoadProductDefinition can return before ReadInstanceData has cleared this, and the next
  // product read would then take this item's layer.
  PlacingMappedItem = nullptr;
  return part;
}

// Has three outcomes: a representation and its product, a representation alone when no product is
// defined by it, or neither. LoadMappedItem places a product, a mapped representation or nothing
// accordingly.
STEP2GUX::MappedSource STEP2GUX::MappedItemSource(Entity mappedItem) {
  MappedSource placed;
  Entity source = mappedItem ? mappedItem->ref(stepkit::attr::mapping_source) : nullptr;
  Entity representation = RefOf(source, stepkit::attr::mapped_representation, stepkit::entity::shape_representation);
  if (!representation) return placed;
  Entity sdr =
      FirstUser(representation, stepkit::entity::shape_definition_representation, stepkit::attr::used_representation);
  if (!sdr || !sdr->isa(stepkit::entity::shape_definition_representation)) {
    placed.representation = representation;
    return placed;
  }
  // the product whose shape this is, found from the shape's side: a search over every product
  // for each mapped item makes an assembly placed by mapped items quadratic
  Entity pds = RefOf(sdr, stepkit::attr::definition, stepkit::entity::product_definition_shape);
  Entity owner = RefOf(pds, stepkit::attr::definition, stepkit::entity::product_definition);
  // The owner has to lead back to this same shape definition. If its shape is defined by another
  // one, the result stays empty and the item places nothing.
  if (!owner || S2GQuery::ShapeDefinitionRepresentationOf(owner) != sdr) return placed;
  placed.representation = representation;
  placed.product = owner;
  return placed;
}

// The layer is noted as kept only after the kernel has accepted its number, because
// ReportMappedItemLayers takes an entry here as proof that the instance carries it.
void STEP2GUX::SetInstanceLayer(GxHandle instance, Entity mappedItem) {
  int32_t number = -1;
  std::string text;
  Entity assignment = nullptr;
  if (!instance || !GetStpItemLayer(mappedItem, &number, &text, &assignment)) return;
  if (v3_SetOccInstLayer(instance, number) != 0) return;
  if (!text.empty()) v3_SetOccInstLayerText(instance, text.c_str());
  KeptMappedItemLayers[mappedItem] = assignment;
}

// Has to run after the instances are placed, as it compares the file's layers with those
// SetInstanceLayer kept. It stops at the first layer that was lost, so one call reports one
// example.
void STEP2GUX::ReportMappedItemLayers(stepkit::Design& design) {
  if (!PontrelSettings::ConvertLayer()) return;
  for (Entity layer : design.instancesOf(stepkit::entity::presentation_layer_assignment)) {
    const stepkit::Aggregate* items = layer->agg(stepkit::attr::assigned_items);
    if (!items) continue;
    for (Entity item : items->refs()) {
      // A layer may list the mapped item itself or a styled_item around it; both lead to the same
      // key.
      Entity mapped = item && item->isa(stepkit::entity::styled_item) ? item->ref(stepkit::attr::item) : item;
      if (!mapped || !mapped->isa(stepkit::entity::mapped_item)) continue;
      auto kept = KeptMappedItemLayers.find(mapped);
      // For an item listed in layers A and B whose instance kept A, the entry for A passes here
      // and B is reported.
      if (kept != KeptMappedItemLayers.end() && kept->second == layer) continue;
      const std::string text = "Layer \"" + std::string(layer->str(stepkit::attr::name).value_or("")) +
                               "\" of mapped_item #" + std::to_string(mapped->id()) + " not kept: " +
                               (kept == KeptMappedItemLayers.end()
                                    ? "the mapped item places no assembly instance"
                                    : "the instance it places keeps one layer, \"" +
                                          std::string(kept->second->str(stepkit::attr::name).value_or("")) + "\"");
      ReportLeftOut("Layers of mapped items", text.c_str());
      return;
    }
  }
}
