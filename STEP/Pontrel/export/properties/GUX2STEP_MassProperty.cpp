// Mass properties: where geometric validation properties are not written, the volume, surface
// area and centroid the neutral model holds for a volume, part, assembly instance or assembly,
// one property per quantity, with density and material name (not for instances). Only the
// quantities that could be read are written: a value standing in for one that could not be
// read would be taken for a real one.
#include <cmath>

#include <stepkit/stepkit.h>
#include <stepkit/units.h>

#include "G2SComponentMaterialProperty.h"
#include "G2SGeometricVPConverter.h"
#include "GUX2STEP.h"
#include "gux.h"

using Entity = GUX2STEP::Entity;

namespace {

// The values read, in millimetres.
struct MassValues {
  bool hasVolume = false, hasArea = false, hasCentroid = false;
  double volume = 0.0, area = 0.0, centroid[3] = {0.0, 0.0, 0.0};
  bool Any() const { return hasVolume || hasArea || hasCentroid; }
};

template <class Subject>
MassValues ReadMassValues(Subject subject, int (*volume)(Subject, double*), int (*area)(Subject, double*),
                          int (*centroid)(Subject, double*)) {
  MassValues m;
  m.hasVolume = volume(subject, &m.volume) == 0 && m.volume >= 0.0;
  m.hasArea = area(subject, &m.area) == 0 && m.area >= 0.0;
  m.hasCentroid = centroid(subject, m.centroid) == 0;
  return m;
}

// A volume's three values come from one measure of its faces.
MassValues ReadVolumeMassValues(GxHandle volume) {
  MassValues m;
  int has = 0;
  if (ax_GetVolumeMeasures(volume, &has, &m.volume, &m.area, m.centroid) != 0) return m;
  m.hasVolume = (has & AX_VOLUME_HAS_VOLUME) && m.volume >= 0.0;
  m.hasArea = (has & AX_VOLUME_HAS_AREA) && m.area >= 0.0;
  m.hasCentroid = (has & AX_VOLUME_HAS_CENTROID) != 0;
  return m;
}

// One property "geometric validation property" over a representation of one item.
void WriteMassProperty(stepkit::Design* design, const char* quantity, const std::string& name, Entity definition,
                       Entity context, Entity item) {
  Entity representation = design->create(stepkit::entity::representation);
  representation->set(stepkit::attr::name, quantity);
  representation->newAgg(stepkit::attr::items).push(item);
  representation->set(stepkit::attr::context_of_items, context);
  Entity property = design->create(stepkit::entity::property_definition);
  property->set(stepkit::attr::name, "geometric validation property");
  property->set(stepkit::attr::description, std::string(quantity) + " of " + name);
  property->set(stepkit::attr::definition, definition);
  Entity link = design->create(stepkit::entity::property_definition_representation);
  link->set(stepkit::attr::definition, property);
  link->set(stepkit::attr::used_representation, representation);
}

}  // namespace

void ConvertComponentDensityAndMaterial(GUX2STEP& driver, GxHandle component, double density, const std::string& name,
                                        Entity shape, Entity context) {
  const ov_TzVztToStepOpt* o = driver.GetOptions();
  Entity definition = shape->ref(stepkit::attr::definition);
  if (o->ConvertDensity && density >= 0.0) driver.ConvertDensity(name, definition, context, density);
  // The material of a part as a whole has no other form in the file: under "convert material"
  // it is written as the material name property too, which readers take the material from.
  if ((o->ConvertMaterialAsProperty || o->XConvertMaterial) && component) {
    char buffer[256] = {};
    int length = 0;
    if (v3_GetComponentMaterial(component, 256, &length, buffer) == 0 && buffer[0])
      driver.ConvertMaterialAsProperty(name, definition, context, buffer);
  } else if (component) {
    driver.ReportMaterialLeftOut(nullptr, component);
  }
}

void GUX2STEP::WriteVolumeMassProperty(const std::string& name, Entity definition, Entity context, double volume) {
  if (!options_->ConvertMassProperty || !definition || !context || !design_) return;
  Entity item = design_->create(stepkit::entity::measure_representation_item);
  item->set(stepkit::attr::name, "volume measure");
  item->setTyped(stepkit::attr::value_component, "volume_measure", volume * std::pow(unit_.GetLengthFactor(), 3));
  item->set(stepkit::attr::unit_component, stepkit::units::makeUnit(*design_, unit_.GetVolumeUnitCode()));
  WriteMassProperty(design_, "volume", name, definition, context, item);
}

void GUX2STEP::WriteSurfaceAreaMassProperty(const std::string& name, Entity definition, Entity context, double area) {
  if (!options_->ConvertMassProperty || !definition || !context || !design_) return;
  Entity item = design_->create(stepkit::entity::measure_representation_item);
  item->set(stepkit::attr::name, "surface area measure");
  item->setTyped(stepkit::attr::value_component, "area_measure", area * std::pow(unit_.GetLengthFactor(), 2));
  item->set(stepkit::attr::unit_component, stepkit::units::makeUnit(*design_, unit_.GetAreaUnitCode()));
  WriteMassProperty(design_, "surface area", name, definition, context, item);
}

void GUX2STEP::WriteCentroidMassProperty(const std::string& name, Entity definition, Entity context,
                                         const double* point) {
  if (!options_->ConvertMassProperty || !definition || !context || !point || !design_) return;
  const double f = unit_.GetLengthFactor();
  Entity item = design_->create(stepkit::entity::cartesian_point);
  item->set(stepkit::attr::name, "centre point");
  item->newAgg(stepkit::attr::coordinates).push(point[0] * f).push(point[1] * f).push(point[2] * f);
  WriteMassProperty(design_, "centroid", name, definition, context, item);
}

namespace {
// The quantities read, each written on the definition.
void WriteMassValues(GUX2STEP& driver, const MassValues& m, const std::string& name, Entity definition,
                     Entity context) {
  if (m.hasVolume) driver.WriteVolumeMassProperty(name, definition, context, m.volume);
  if (m.hasArea) driver.WriteSurfaceAreaMassProperty(name, definition, context, m.area);
  if (m.hasCentroid) driver.WriteCentroidMassProperty(name, definition, context, m.centroid);
}
}  // namespace

void GUX2STEP::ConvertVolumeMassProperty(GxHandle volume, const std::string& name, Entity item, Entity shape,
                                         Entity context) {
  if (!volume || !item || !shape || !context || !design_ || !accessor_.IsNotAP203FirstEdition()) return;
  MassValues m;
  if (options_->ConvertMassProperty) {
    m = ReadVolumeMassValues(volume);
    // A volume's values are in the coordinates of its body.
    const double s = unit_.GetSourceUnit();
    m.volume *= s * s * s;
    m.area *= s * s;
    for (double& c : m.centroid) c *= s;
  }
  double density = -1.0;
  const bool hasDensity =
      options_->ConvertDensity && ax_GetVolumeDensity(volume, &density) == 0 && density >= 0.0;
  if (!m.Any() && !hasDensity) return;

  Entity aspect = CreateSolidPropertyAspect(modelStore_, "solid data associated with " + name, shape, item, context);
  WriteMassValues(*this, m, name, aspect, context);
  if (hasDensity) ConvertDensity(name, aspect, context, density);
}

namespace {
// Mass values, density and material of a part representation or an assembly's tree.
template <class Subject>
void ConvertComponentMassProperty(GUX2STEP& driver, Subject subject, GxHandle component, const std::string& name,
                                  Entity shape, Entity context, int (*volume)(Subject, double*),
                                  int (*area)(Subject, double*), int (*centroid)(Subject, double*),
                                  int (*density)(Subject, double*)) {
  const ov_TzVztToStepOpt* o = driver.GetOptions();
  if (o->ConvertMassProperty) WriteMassValues(driver, ReadMassValues(subject, volume, area, centroid), name, shape,
                                              context);
  double value = -1.0;
  if (!o->ConvertDensity || density(subject, &value) != 0) value = -1.0;
  ConvertComponentDensityAndMaterial(driver, component, value, name, shape, context);
}
}  // namespace

void GUX2STEP::ConvertPartMassProperty(GxHandle partRepresentation, const std::string& name, Entity shape,
                                       Entity context) {
  if (!partRepresentation || !shape || !context || !design_ || !accessor_.IsNotAP203FirstEdition()) return;
  GxHandle component = nullptr;
  v3_GetCompRepOwnerComponent(partRepresentation, &component);
  ConvertComponentMassProperty<GxHandle>(*this, partRepresentation, component, name, shape, context,
                                         v3_GetCompRepVolume, v3_GetCompRepSurfaceArea, v3_GetCompRepGravityPoint,
                                         v3_GetCompRepDensity);
}

void GUX2STEP::ConvertAssemblyMassProperty(GxHandle occurrenceTree, const std::string& name, Entity shape,
                                           Entity context) {
  if (!occurrenceTree || !shape || !context || !design_ || !accessor_.IsNotAP203FirstEdition()) return;
  GxHandle component = nullptr;
  v3_GetOccTreeComponent(occurrenceTree, &component);
  ConvertComponentMassProperty<GxHandle>(*this, occurrenceTree, component, name, shape, context,
                                         v3_GetOccTreeVolume, v3_GetOccTreeSurfaceArea, v3_GetOccTreeGravityPoint,
                                         v3_GetOccTreeDensity);
}

void GUX2STEP::ConvertInstanceMassProperty(GxHandle instance, const std::string& name, Entity shape, Entity context) {
  if (!options_->ConvertMassProperty || !instance || !shape || !context || !design_ ||
      !accessor_.IsNotAP203FirstEdition())
    return;
  WriteMassValues(*this,
                  ReadMassValues<GxHandle>(instance, v3_GetOccInstVolume, v3_GetOccInstSurfaceArea,
                                           v3_GetOccInstGravityPoint),
                  name, shape, context);
}
