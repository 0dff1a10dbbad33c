#include "S2GGeometricVP.h"

#include <string>
#include <string_view>
#include <vector>

#include "AxFreeGuard.h"
#include "S2GPropertyValue.h"
#include "S2GStepQuery.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "stepkit/stepkit.h"

using stepkit::Instance;

namespace {

// Both spellings occur in files; a file may write one property under each, so values are
// taken once per quantity (see Convert).
bool IsValidationPropertyName(std::string_view name) {
  return name == "geometric validation property" || name == "geometric_validation_property";
}

enum class Quantity { None, Volume, Area, Centroid, SurfaceCentroid, PointCount, PointCentre };

// By the item's own name first, then by the name of its representation.
Quantity Classify(std::string_view itemName, std::string_view representationName) {
  if (itemName == "volume measure") return Quantity::Volume;
  if (itemName == "surface area measure" || itemName == "wetted area measure" ||
      itemName == "independent surface area measure")
    return Quantity::Area;
  if (itemName == "centre point") return Quantity::Centroid;
  if (itemName == "surface centre point") return Quantity::SurfaceCentroid;
  if (itemName == "number of independent points") return Quantity::PointCount;
  if (itemName == "independent points centre point") return Quantity::PointCentre;
  if (representationName == "volume") return Quantity::Volume;
  if (representationName == "surface area" || representationName == "area") return Quantity::Area;
  if (representationName == "centroid") return Quantity::Centroid;
  return Quantity::None;
}

std::vector<Instance*> ValidationProperties(const Instance* entity) {
  std::vector<Instance*> found, out;
  if (entity == nullptr) return out;
  STEPUtil::CollectReferencingEntitiesByAttribute(entity, stepkit::entity::property_definition,
                                                  stepkit::attr::definition, found);
  for (Instance* p : found)
    if (IsValidationPropertyName(S2GQuery::Text(p, stepkit::attr::name))) out.push_back(p);
  return out;
}

}  // namespace

GxHandle FirstOfComponent(GxHandle component, int (*getAll)(GxHandle, int*, GxHandle**)) {
  const std::vector<GxHandle> items = HandleList(component, getAll);
  return items.empty() ? nullptr : items.front();
}

// ---- targets -----------------------------------------------------------------------------------

GxHandle S2GComponentGeometricVPSetter::GetTarget() {
  return component_ ? v3_CastComponentToElement(component_) : nullptr;
}
bool S2GComponentGeometricVPSetter::SetVolume(double v) {
  GxHandle owner = FirstOfComponent(component_, list_);
  return owner && volume_(owner, v) == 0;
}
bool S2GComponentGeometricVPSetter::SetSurfaceArea(double a) {
  GxHandle owner = FirstOfComponent(component_, list_);
  return owner && area_(owner, a) == 0;
}
bool S2GComponentGeometricVPSetter::SetCentroid(const double* p) {
  GxHandle owner = FirstOfComponent(component_, list_);
  return owner && centroid_(owner, p) == 0;
}

bool S2GPartGeometricVPSetter::SetIndependentPoints(int count) {
  GxHandle rep = Owner();
  return rep && v3_SetCompRepIndependentPoints(rep, count) == 0;
}
bool S2GPartGeometricVPSetter::SetIndependentCentre(const double* point) {
  GxHandle rep = Owner();
  return rep && v3_SetCompRepIndependentCentre(rep, point) == 0;
}

S2GAssemblyGeometricVPSetter::S2GAssemblyGeometricVPSetter(GxHandle component)
    : S2GComponentGeometricVPSetter(component, v3_GetComponentAllOccTree, v3_SetOccTreeVolume,
                                    v3_SetOccTreeSurfaceArea, v3_SetOccTreeGravityPoint) {}

S2GPartGeometricVPSetter::S2GPartGeometricVPSetter(GxHandle component)
    : S2GComponentGeometricVPSetter(component, v3_GetComponentAllCompRep, v3_SetCompRepVolume,
                                    v3_SetCompRepSurfaceArea, v3_SetCompRepGravityPoint) {}

S2GInstanceGeometricVPSetter::S2GInstanceGeometricVPSetter(GxHandle instance)
    : S2GElementGeometricVPSetter(instance, v3_CastOccInstToElement, v3_SetOccInstVolume, v3_SetOccInstSurfaceArea,
                                  v3_SetOccInstGravityPoint, false) {}

S2GVolumeGeometricVPSetter::S2GVolumeGeometricVPSetter(GxHandle volume)
    : S2GElementGeometricVPSetter(volume, [](GxHandle v) { return v3_GetElementFromBrepElement(v, 1); },
                                  ax_SetVolumeVolume, ax_SetVolumeSurfaceArea, ax_SetVolumeGravityPoint, true) {}

// ---- converter ---------------------------------------------------------------------------------

bool S2GGeometricVPConverter::HasValidationProperties(const Instance* entity) {
  return !ValidationProperties(entity).empty();
}

bool S2GGeometricVPConverter::HandleError(GxHandle owner, const char* message) const {
  if (avoidError_) {
    ShowMessageLine(STEP_MSG_WARNING, 0, message);
    return true;
  }
  GxHandle model3 = nullptr;
  v3_GetModel(ax_GetModel(), &model3);
  LogError(model3, 17, 0, owner ? &owner : nullptr, message);
  return false;
}

bool S2GGeometricVPConverter::Convert(const Instance* entity, S2GIGeometricVPSettable& target, double fallbackLength) {
  if (entity == nullptr) return true;
  struct Found {
    bool found = false;
    double value[3] = {0.0, 0.0, 0.0};
  };
  Found volume, area, centroid, surfaceCentroid, pointCount, pointCentre;
  GxHandle owner = target.GetTarget();
  for (const Instance* property : ValidationProperties(entity)) {
    const Instance* representation = GetPropertyRepresentation(property);
    const stepkit::Aggregate* items = representation ? representation->agg(stepkit::attr::items) : nullptr;
    if (items == nullptr) continue;
    const std::string representationName = S2GQuery::Text(representation, stepkit::attr::name);
    for (const Instance* item : items->refs()) {
      if (item == nullptr) continue;
      const std::string itemName = S2GQuery::Text(item, stepkit::attr::name);
      const Quantity quantity = Classify(itemName, representationName);
      if (quantity == Quantity::None) continue;
      const bool ofPoints = quantity == Quantity::PointCount || quantity == Quantity::PointCentre;
      // Only parts keep their independent points: stated elsewhere they would be dropped without
      // a word, so each is named in a warning instead.
      if (ofPoints && !target.KeepsIndependentPoints()) {
        ShowMessageLine(STEP_MSG_WARNING, 0,
                        ("Geometric validation property '" + itemName +
                         "' not kept: the neutral model keeps independent points of parts only.")
                            .c_str());
        continue;
      }
      Found& slot = quantity == Quantity::Volume       ? volume
                    : quantity == Quantity::Area       ? area
                    : quantity == Quantity::Centroid   ? centroid
                    : quantity == Quantity::PointCount ? pointCount
                    : quantity == Quantity::PointCentre ? pointCentre
                                                        : surfaceCentroid;
      // One value per quantity: a second statement of the same value (the other spelling,
      // a repeated property) must not add up to a doubled volume or a shifted centroid.
      if (slot.found) continue;
      const bool point = quantity == Quantity::Centroid || quantity == Quantity::SurfaceCentroid ||
                         quantity == Quantity::PointCentre;
      bool read = false;
      if (point) {
        read = ReadPointItem(item, slot.value, GetRepresentationLengthFactor(representation, fallbackLength));
      } else if (quantity == Quantity::PointCount) {
        int32_t count = 0;
        read = ReadCountItem(item, &count);
        slot.value[0] = count;
      } else {
        read = ReadMeasureAsNumber(item, slot.value);
      }
      if (!read) {
        const std::string message = "Cannot read Geometric Validation Property of '" + itemName + "'.";
        if (!HandleError(owner, message.c_str())) return false;
        continue;  // a value that was not read is not stored as 0
      }
      slot.found = true;
    }
  }
  auto store = [&](const Found& f, bool ok, const char* what) {
    if (!f.found || ok) return true;
    const std::string message = std::string("Failed to convert Geometric Validation Property of '") + what + "'.";
    return HandleError(owner, message.c_str());
  };
  bool ok = store(volume, !volume.found || target.SetVolume(volume.value[0]), "volume") &&
            store(area, !area.found || target.SetSurfaceArea(area.value[0]), "surface area") &&
            store(pointCount, !pointCount.found || target.SetIndependentPoints(static_cast<int>(pointCount.value[0])),
                  "number of independent points") &&
            store(pointCentre, !pointCentre.found || target.SetIndependentCentre(pointCentre.value),
                  "independent points centre point");
  if (!ok) return false;
  if (centroid.found) return store(centroid, target.SetCentroid(centroid.value), "centroid");
  if (surfaceCentroid.found) return store(surfaceCentroid, target.SetSurfaceCentroid(surfaceCentroid.value), "centroid");
  return true;
}
