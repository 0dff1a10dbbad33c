#include "G2SGeometricVPConverter.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <stepkit/stepkit.h>
#include <stepkit/units.h>

#include "AxFreeGuard.h"
#include "G2SModelStore.h"
#include "G2SShapeAspectCreator.h"
#include "G2SUnit.h"
#include "gux.h"

using Entity = G2SGeometricVPConverter::Entity;

namespace {

enum class Item { Measure, Point, Count };
// The quantities in the order they are asked for.
struct Quantity {
  const char* label;
  Item item;
  int power;              // of the length factor: 1 length or point, 2 area, 3 volume
  const char* itemName;   // null: the surface-area name of the owner
  const char* measureType;
};
const Quantity kQuantities[] = {
    {"volume", Item::Measure, 3, "volume measure", "volume_measure"},
    {"surface area", Item::Measure, 2, nullptr, "area_measure"},
    {"centroid", Item::Point, 1, "centre point", nullptr},
    {"independent surface area", Item::Measure, 2, "independent surface area measure", "area_measure"},
    {"independent surface centroid", Item::Point, 1, "surface centre point", nullptr},
    {"independent curve length", Item::Measure, 1, "curve length measure", "length_measure"},
    {"independent curve centroid", Item::Point, 1, "curve centre point", nullptr},
    {"number of independent points", Item::Count, 0, "number of independent points", nullptr},
    {"independent points centroid", Item::Point, 1, "independent points centre point", nullptr},
};

static_assert(std::size(kQuantities) == kG2SVPQuantityCount);

// Originating CAD system id of the bodies below a version-2 assembly: 117 when every body
// has it, else 100; false when a body's id cannot be read.
void CollectVzt2AssemblyBodies(GxHandle assembly, std::vector<GxHandle>& bodies, int depth) {
  int count = 0;
  GxHandle* children = nullptr;
  AxFreeGuard<GxHandle> guard(&children);
  if (depth > 256 || ax_GetAssemblyChildInstance(assembly, &count, &children) != 0 || !children) return;
  for (int i = 0; i < count; ++i) {
    GxHandle element = nullptr;
    unsigned char type = 255;
    if (!children[i] || ax_GetInstanceData(children[i], &element, 0, nullptr) != 0 || !element ||
        ax_GetElementType(element, &type) != 0)
      continue;
    if (type == GX_ET_BODY) bodies.push_back(element);
    if (type == GX_ET_ASSEMBLY) CollectVzt2AssemblyBodies(element, bodies, depth + 1);
  }
}

bool FirstCompRepCadId(GxHandle component, int& id) {
  int count = 0;
  GxHandle* reps = nullptr;
  AxFreeGuard<GxHandle> guard(&reps);
  if (v3_GetComponentAllCompRep(component, &count, &reps) != 0 || count < 1 || !reps || !reps[0]) return true;
  return v3_GetCompRepOrgCadId(reps[0], &id) == 0;
}

// The originating CAD id of the owner; false when it cannot be read.
bool OwnerCadId(GxHandle owner, int& id) {
  id = 100;
  GxHandle e2 = nullptr;
  if (owner && v3_GetElementVzt2Element(owner, &e2) == 0 && e2) {
    unsigned char type = 255;
    if (ax_GetElementType(e2, &type) != 0) return false;
    if (type == GX_ET_BODY) return ax_GetBodyOrgCadId(e2, &id) == 0;
    if (type == GX_ET_ASSEMBLY) {
      GxHandle component = nullptr;
      int count = 0;
      GxHandle* reps = nullptr;
      AxFreeGuard<GxHandle> guard(&reps);
      if (v3_GetAssemblyVzt3Component(e2, &component) == 0 && component &&
          v3_GetComponentAllCompRep(component, &count, &reps) == 0 && count >= 1 && reps && reps[0])
        return v3_GetCompRepOrgCadId(reps[0], &id) == 0;
      std::vector<GxHandle> bodies;
      CollectVzt2AssemblyBodies(e2, bodies, 0);
      bool all117 = !bodies.empty();
      for (GxHandle body : bodies) {
        int bodyId = 100;
        if (ax_GetBodyOrgCadId(body, &bodyId) != 0) return false;
        all117 = all117 && bodyId == 117;
      }
      id = all117 ? 117 : 100;
      return true;
    }
    GxHandle body = nullptr;
    if (ax_GetElementBody(e2, &body) != 0) return false;
    return ax_GetBodyOrgCadId(body, &id) == 0;
  }
  GxHandle component = owner ? v3_CastElementToComponent(owner) : nullptr;
  if (!component) return false;
  return FirstCompRepCadId(component, id);
}

}  // namespace

const char* GetSurfaceAreaItemName(GxHandle owner) {
  int id = 100;
  if (OwnerCadId(owner, id) && (id == 117 || id == 195)) return "wetted area measure";
  return "surface area measure";
}

std::string MakeValidationPropertyFailureMessage(const std::string& label, const std::string& ownerName) {
  return "Failed to convert Geometric Validation Property of '" + label + "'. (Owner name : " + ownerName + ")";
}

G2SGeometricVPConverter::G2SGeometricVPConverter(const G2SUnit* unit, double valueFactor, G2SModelStore* store,
                                                 Entity context, bool ap214ItemFormat, bool avoidError)
    : unit_(unit),
      factor_(valueFactor),
      store_(store),
      properties_(store, context, ap214ItemFormat),
      errors_(avoidError),
      solidContext_(context) {}

Entity G2SGeometricVPConverter::CreatePropertyDefinition(const std::string& ownerName, Entity& representation) {
  Entity property = nullptr;
  representation = nullptr;
  properties_.CreatePropertyRepresentation(property, representation);
  if (!property || !representation) return nullptr;
  property->set(stepkit::attr::name, "geometric validation property");
  property->set(stepkit::attr::description, "volume of " + ownerName);
  return property;
}

Entity G2SGeometricVPConverter::ConvertValues(const G2SGeometricVP& source, const std::string& ownerName) {
  stepkit::Design* design = store_ ? store_->GetDesign() : nullptr;
  if (!solidContext_ || !design) return nullptr;
  constexpr int kCount = static_cast<int>(std::size(kQuantities));
  G2SVPAnswer answers[kCount];
  int present = 0, only = 0;
  for (int i = 0; i < kCount; ++i) {
    const bool ok = source.Get(static_cast<G2SVPQuantity>(i), answers[i]);
    // A value that is not a number is no value: it would make the file unreadable.
    const G2SVPAnswer& a = answers[i];
    const bool finite = !a.has || (std::isfinite(a.value) && std::isfinite(a.point[0]) &&
                                   std::isfinite(a.point[1]) && std::isfinite(a.point[2]));
    if (!ok || !finite) {
      errors_.HandleError(source.GetOwnerElement(),
                          MakeValidationPropertyFailureMessage(kQuantities[i].label, ownerName));
      answers[i].has = false;
    }
    if (answers[i].has) {
      ++present;
      only = i;
    }
  }
  if (present == 0) return nullptr;
  Entity representation = nullptr;
  Entity property = CreatePropertyDefinition(ownerName, representation);
  if (!property) return nullptr;
  if (present == 1) representation->set(stepkit::attr::name, kQuantities[only].label);
  stepkit::Aggregate& items = representation->newAgg(stepkit::attr::items);
  const double f = factor_;
  // The independent points', curves' and surfaces' values first and the solids' last: readers
  // that take one area and one point from the set (Open CASCADE takes the last of each) then
  // take the solids' values, not those of a point set, wire or sheet placed elsewhere.
  constexpr int kWriteOrder[] = {7, 8, 3, 4, 5, 6, 0, 1, 2};
  static_assert(std::size(kWriteOrder) == kCount);
  for (int i : kWriteOrder) {
    if (!answers[i].has) continue;
    const Quantity& q = kQuantities[i];
    if (q.item == Item::Count) {
      // A count is not scaled; one past what the item holds is no count.
      if (answers[i].value >= 0.0 && answers[i].value <= 2147483647.0)
        items.push(properties_.MakeIntegerItem(q.itemName, static_cast<std::int32_t>(answers[i].value)));
      continue;
    }
    if (q.item == Item::Point) {
      Entity point = design->create(stepkit::entity::cartesian_point);
      point->set(stepkit::attr::name, q.itemName);
      point->newAgg(stepkit::attr::coordinates)
          .push(answers[i].point[0] * f)
          .push(answers[i].point[1] * f)
          .push(answers[i].point[2] * f);
      items.push(point);
      continue;
    }
    const bool inch = unit_ && unit_->GetUnitKind() == G2SUnit::kInch;
    const int code = q.power == 3 ? (unit_ ? unit_->GetVolumeUnitCode() : 16)
                     : q.power == 2 ? (unit_ ? unit_->GetAreaUnitCode() : 11)
                                    : (inch ? G2SUnit::kInch : G2SUnit::kMillimetre);
    Entity unit = stepkit::units::makeUnit(*design, code);
    // Only a named or derived unit can stand in the unit select; without one the item is left out.
    if (!unit || !(unit->isa(stepkit::entity::named_unit) || unit->isa(stepkit::entity::derived_unit))) continue;
    Entity measure = design->create(stepkit::entity::measure_representation_item);
    measure->set(stepkit::attr::name, q.itemName ? q.itemName : GetSurfaceAreaItemName(source.GetOwnerElement()));
    measure->setTyped(stepkit::attr::value_component, q.measureType, answers[i].value * std::pow(f, q.power));
    measure->set(stepkit::attr::unit_component, unit);
    items.push(measure);
  }
  return property;
}

void G2SGeometricVPConverter::Convert(const G2SGeometricVP& source, const std::string& ownerName, Entity shape,
                                      G2SModelStore& store, Entity solidItem) {
  stepkit::Design* design = store.GetDesign();
  if (!shape || !solidContext_ || !design) return;
  Entity property = ConvertValues(source, ownerName);
  if (!property) return;
  if (!solidItem) {
    property->set(stepkit::attr::definition, shape);
    return;
  }
  property->set(stepkit::attr::definition,
                CreateSolidPropertyAspect(store, ownerName, shape, solidItem, solidContext_));
}

Entity CreateSolidPropertyAspect(G2SModelStore& store, const std::string& description, Entity shape,
                                 Entity solidItem, Entity context) {
  stepkit::Design* design = store.GetDesign();
  Entity aspect =
      G2SShapeAspectCreator().MakeShapeAspect(store, stepkit::entity::shape_aspect, shape, false, description);
  Entity solidProperty = design->create(stepkit::entity::property_definition);
  solidProperty->set(stepkit::attr::name, "");
  solidProperty->set(stepkit::attr::description, "shape for solid data with which properties are associated");
  solidProperty->set(stepkit::attr::definition, aspect);
  Entity representation = design->create(stepkit::entity::shape_representation);
  representation->set(stepkit::attr::name, "");
  representation->newAgg(stepkit::attr::items).push(solidItem);
  representation->set(stepkit::attr::context_of_items, context);
  Entity sdr = design->create(stepkit::entity::shape_definition_representation);
  sdr->set(stepkit::attr::definition, solidProperty);
  sdr->set(stepkit::attr::used_representation, representation);
  return aspect;
}
