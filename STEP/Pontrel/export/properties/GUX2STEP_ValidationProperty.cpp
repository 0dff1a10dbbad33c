// Geometric validation properties of volumes, parts, assemblies and assembly instances, with
// the density and material name that go with them. The component model is asked first; when
// that fails the values are computed again from the body model, which reaches the same
// geometry by another road.
#include <stepkit/stepkit.h>

#include "G2SAssemblyVPConverter.h"
#include "G2SComponentMaterialProperty.h"
#include "G2SGeometricVP.h"
#include "G2SGeometricVPConverter.h"
#include "GUX2STEP.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "ValidationPropertyException.h"
#include "gux.h"

using Entity = GUX2STEP::Entity;

namespace {

bool AsksGeometricVP(const ov_TzVztToStepOpt* options) { return (options->ConvertValidationProperty & 1) != 0; }

// Whether an attempt is one the body model retries when it fails: such an attempt stops at its
// first failure.
enum class Attempt : bool { Last, Retried };

G2SGeometricVPConverter MakeConverter(GUX2STEP& driver, double factor, Entity context, Attempt attempt = Attempt::Last) {
  const ov_TzVztToStepOpt* o = driver.GetOptions();
  return G2SGeometricVPConverter(&driver.GetUnit(), factor, &driver.GetModelStore(), context,
                                 o->AP214RepresentationItemFormat,
                                 attempt == Attempt::Last || o->AvoidErrorForFailedValidationProperty);
}

// The last attempt at an owner's values: what it cannot give is left out with a warning, and
// the export goes on.
template <class Run>
void LastAttempt(Run attempt) {
  try {
    attempt();
  } catch (const ValidationPropertyException& e) {
    ShowMessageLine(STEP_MSG_WARNING, 0,
                    (std::string("Geometric validation property left out: ") + e.what()).c_str());
  }
}

// Runs the component-model attempt (whose converter is made as Attempt::Retried); when it
// fails, says so and runs the body-model attempt.
template <class Vzt3, class Vzt2>
void WithRetry(const ov_TzVztToStepOpt* options, Vzt3 vzt3, Vzt2 vzt2) {
  if (options->ConvertGVPUsingVZT2) {
    LastAttempt(vzt2);
    return;
  }
  try {
    vzt3();
  } catch (const ValidationPropertyException&) {
    ShowMessageLine(STEP_MSG_WARNING, 0, "Failed GVP conversion. Retry to convert using VZT2.");
    LastAttempt(vzt2);
  }
}

}  // namespace

void GUX2STEP::ConvertVolumeValidationProperty(GxHandle volume, const std::string& name, Entity item, Entity shape,
                                               Entity context) {
  if (!volume || !item || !shape || !context) return;
  if (AsksGeometricVP(options_)) {
    // A volume's values are in the coordinates of its body.
    G2SGeometricVPConverter converter = MakeConverter(*this, unit_.GetGeometryFactor(), context);
    converter.Convert(G2SGeometricVP(Run().measures, G2SVPOwner::Volume, volume), name, shape, modelStore_, item);
  }
  if (options_->ConvertDensity) {
    double density = -1.0;
    if (ax_GetVolumeDensity(volume, &density) == 0 && density >= 0.0) ConvertDensity(name, shape, context, density);
  }
}

namespace {
// A part's or assembly's values (component model first, body model on failure), then its
// density and material name.
template <class Vzt2>
void ConvertComponentValidationProperty(GUX2STEP& driver, G2SVPOwner kind, GxHandle component, const std::string& name, Entity shape,
                                        Entity context, Vzt2 vzt2) {
  if (!component || !shape || !context) return;
  const ov_TzVztToStepOpt* o = driver.GetOptions();
  if (AsksGeometricVP(o)) {
    WithRetry(
        o,
        [&] {
          MakeConverter(driver, driver.GetUnit().GetLengthFactor(), context, Attempt::Retried)
              .Convert(G2SGeometricVP(driver.Run().measures, kind, component), name, shape, driver.GetModelStore());
        },
        vzt2);
  }
  double density = -1.0;
  GxHandle rep = STEPUtil::GetComponentUsedRepresentation(component);
  if (!o->ConvertDensity || !rep || v3_GetCompRepDensity(rep, &density) != 0) density = -1.0;
  ConvertComponentDensityAndMaterial(driver, component, density, name, shape, context);
}
}  // namespace

void GUX2STEP::ConvertPartValidationProperty(GxHandle component, const std::string& name, Entity shape,
                                             Entity context) {
  ConvertComponentValidationProperty(
      *this, G2SVPOwner::Component, component, name, shape, context,
      [&] { ConvertPartValidationPropertyVzt2(component, name, shape, context); });
}

void GUX2STEP::ConvertAssemblyValidationProperty(GxHandle component, const std::string& name, Entity shape,
                                                 Entity context) {
  ConvertComponentValidationProperty(
      *this, G2SVPOwner::AssemblyComponent, component, name, shape, context,
      [&] { ConvertAssemblyValidationPropertyVzt2(component, name, shape, context); });
}

void GUX2STEP::ConvertPartValidationPropertyVzt2(GxHandle component, const std::string& name, Entity shape,
                                                 Entity context) {
  EnsureVzt2Assemblies();
  // As the only attempt, a part without a B-rep body has nothing to measure, as it has through
  // the component model; as the retry of a failed attempt it is the failure.
  const bool only = options_->ConvertGVPUsingVZT2;
  GxHandle brep = v3_CastCompRepToBrep(STEPUtil::GetComponentUsedRepresentation(component));
  if (!brep) {
    if (only) return;
    throw ValidationPropertyException("Null Brep");
  }
  GxHandle body = nullptr;
  if (v3_GetBrepVzt2Body(brep, &body) != 0 || !body) {
    if (only) return;
    throw ValidationPropertyException("Null Body");
  }
  MakeConverter(*this, unit_.GetLengthFactor(), context).Convert(G2SGeometricVP(Run().measures, G2SVPOwner::Body, body), name, shape, modelStore_);
}

void GUX2STEP::ConvertAssemblyValidationPropertyVzt2(GxHandle component, const std::string& name, Entity shape,
                                                     Entity context) {
  EnsureVzt2Assemblies();
  GxHandle tree = nullptr;
  if (v3_GetOccurrenceOccTree(STEPUtil::GetComponentRootOccurrence(component), &tree) != 0 || !tree) return;
  GxHandle assembly = v3_GetAttributeVzt2Owner(v3_CastOccTreeToElementOwner(tree));
  if (!assembly) return;
  MakeConverter(*this, unit_.GetLengthFactor(), context)
      .Convert(G2SGeometricVP(Run().measures, G2SVPOwner::Assembly, assembly), name, shape, modelStore_);
}

void GUX2STEP::ConvertInstanceValidationProperty(GxHandle instance, const std::string& name, Entity shape,
                                                 Entity context) {
  if (!instance || !shape || !context || !AsksGeometricVP(options_)) return;
  WithRetry(
      options_,
      [&] {
        MakeConverter(*this, unit_.GetLengthFactor(), context, Attempt::Retried)
            .Convert(G2SGeometricVP(Run().measures, G2SVPOwner::OccInst, instance), name, shape, modelStore_);
      },
      [&] { ConvertInstanceValidationPropertyVzt2(instance, name, shape, context); });
}

void GUX2STEP::ConvertInstanceValidationPropertyVzt2(GxHandle instance, const std::string& name, Entity shape,
                                                     Entity context) {
  EnsureVzt2Assemblies();
  GxHandle instance2 = v3_GetOccInstVzt2AsmInst(instance);
  if (!instance2) return;
  MakeConverter(*this, unit_.GetLengthFactor(), context)
      .Convert(G2SGeometricVP(Run().measures, G2SVPOwner::Instance, instance2), name, shape, modelStore_);
}

void GUX2STEP::EnsureVzt2Assemblies() {
  if (run_.vzt2AssembliesMade) return;
  run_.vzt2AssembliesMade = true;
  v3_CnvOccTreeToV2AssemblyAll(model_);
}

// ---- assembly validation properties --------------------------------------------------------------

void GUX2STEP::ConvertAssemblyNumberOfChildren(GxHandle component, Entity productDefinition, Entity context) {
  if (!component || !productDefinition) return;
  G2SAssemblyVPConverter(&modelStore_, context, options_->AP214RepresentationItemFormat, true, &unit_)
      .ConvertNumberOfChildren(component, productDefinition);
}

void GUX2STEP::ConvertAssemblyNotionalSolidsCentroid(GxHandle component, Entity shape, Entity context) {
  if (!component || !shape) return;
  G2SAssemblyVPConverter(&modelStore_, context, options_->AP214RepresentationItemFormat, true, &unit_)
      .ConvertNotionalSolidsCentroid(component, shape);
}
