// Writing one tolerance row as one AP242 geometric tolerance: a complex instance of
// geometric_tolerance carrying its kind subtype and the subtypes its properties need (datum
// reference, modifiers, maximum tolerance, defined unit or area unit, unequally disposed
// zone), with its datum system (one per product shape and frame, shared between tolerances),
// its tolerance zone and projected zone.
#include <cstdio>
#include <map>
#include <unordered_map>
#include <utility>

#include <stepkit/stepkit.h>

#include "G2SModelStore.h"
#include "G2SPersistentId.h"
#include "G2SOptionAccessor.h"
#include "G2SPmiDatumConverter.h"
#include "G2SPmiToleranceRow.h"
#include "G2SShapeAspectCreator.h"
#include "NotConverted.h"
#include "STEPErrorReporter.h"
#include "STEPUtilUnits.h"
#include "StringUtil.h"
#include "ov_TzVztToStepOpt.h"
#include "PmiResult.h"

using Entity = G2SGDTRow::Entity;

// The datum systems of one design: per product shape, the frames written, by their hash. Two
// rows with equal frames on one shape share one datum system. Datum systems are numbered per
// design, so the same model gives the same file however many designs a process writes.
struct G2SDatumSystemCache {
  std::map<Entity, std::unordered_multimap<std::uint64_t, std::pair<G2SGDTRow::Frame, Entity>>> Systems;
  int Count = 0;
};

namespace {

// A datum system lists at most three compartments (primary, secondary, tertiary).
constexpr std::size_t kMaxCompartments = 3;
constexpr int kLengthDimension = 1;

std::uint64_t HashReference(const G2SGDTRow::DatumReference& reference) {
  std::string text = reference.Label;
  for (int code : reference.Codes) text += " " + std::to_string(code);
  return Fnv1a(text);
}

void ReportException(const char* where) { ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", where); }

}  // namespace

std::uint64_t G2SGDTRow::HashFrame(const Frame& frame) {
  std::string frameText;
  for (const Compartment& compartment : frame) {
    std::string text;
    for (const DatumReference& reference : compartment) text += std::to_string(HashReference(reference));
    frameText += std::to_string(Fnv1a(text));
  }
  return Fnv1a(frameText);
}

std::vector<const char*> G2SGDTRow::GetGdtModifiers(std::vector<const char*>* dropped) const {
  std::vector<const char*> values;
  try {
    const bool ed2 = accessor_ && accessor_->IsAP242Ed2OrLater();
    const bool ed4 = accessor_ && accessor_->IsAP242Ed4OrLater();
    using namespace PmiVocabulary;
    unsigned words[kModifierWordCount] = {};
    words[kModifierWord] = static_cast<unsigned>(modifier_);
    words[kConditionalWord] = static_cast<unsigned>(conditional_);
    words[kAssociationWord] = static_cast<unsigned>(association_);
    words[kRefAssociationWord] = static_cast<unsigned>(referenceAssociation_);
    words[kRefAssociationParameterWord] = static_cast<unsigned>(referenceAssociationParameter_);
    words[kContinuousWord] = static_cast<unsigned>(continuous_);
    words[kDiameterWord] = static_cast<unsigned>(diameter_);
    words[kSectionWord] = static_cast<unsigned>(section_);
    // Both material requirements at once exclude each other and give neither.
    const unsigned material = kMaximumMaterialBit | kLeastMaterialBit;
    if ((words[kConditionalWord] & material) == material) words[kConditionalWord] &= ~material;
    if (suffix_.find("CZ") != std::string::npos) words[kModifierWord] |= kCommonZoneBit;
    for (const ToleranceModifier& modifier : ToleranceModifiers()) {
      if (!(words[modifier.word] & modifier.bit)) continue;
      const bool written = modifier.since == Edition::kFirst || (modifier.since == Edition::kSecond ? ed2 : ed4);
      if (written)
        values.push_back(modifier.name);
      else if (dropped)
        dropped->push_back(modifier.name);
    }
    if (lowerText_.find("SEP REQT") != std::string::npos) values.push_back(kSeparateRequirement);
  } catch (...) {
    ReportException("G2SGDTRow::GetGdtModifiers");
    values.clear();
  }
  return values;
}

Entity G2SGDTRow::Qualifier(G2SModelStore& store, const std::string& text, double value, int decimals) const {
  if ((options_ && options_->ConvertValuePrecisionInLegacyMode) || decimals == -1)
    return text.empty() ? nullptr : store.GetValueFormatQualifierFromText(text);
  return store.GetValueFormatQualifierFromValue(value, decimals, unitSystem_, true, true, false);
}

Entity G2SGDTRow::CreateLengthMeasure(G2SModelStore& store, const std::string& text, double value, int decimals,
                                      bool item) const {
  stepkit::Design& design = *store.GetDesign();
  Entity qualifier = Qualifier(store, text, value, decimals);
  Entity measure = item ? STEPUtil::CreateMeasureItemWithFormat(design, value, kLengthDimension, unitSystem_, qualifier)
                        : STEPUtil::CreateMeasureWithFormat(design, value, kLengthDimension, unitSystem_, qualifier);
  if (measure && item) measure->set(stepkit::attr::name, "");
  return measure && measure->isa(stepkit::entity::length_measure_with_unit) ? measure : nullptr;
}

Entity G2SGDTRow::CreateDatumReference(const char* type, const DatumReference& reference, Entity shape,
                                       G2SModelStore& store, int depth) const {
  stepkit::Design& design = *store.GetDesign();
  Entity element = G2SShapeAspectCreator().MakeShapeAspect(store, type, shape, false);
  // A common datum lists two datums or more; one alone is that datum.
  const DatumReference* base = &reference;
  while (base->Children.size() == 1) base = &base->Children.front();
  if (base->Children.empty() || depth > 16) {
    element->set(stepkit::attr::base, G2SPmiDatumConverter::FindOrCreateDatum(base->Label, shape, store));
  } else {
    stepkit::Value list = design.aggregate();
    for (const DatumReference& child : base->Children)
      list.asAggregate()->push(CreateDatumReference("datum_reference_element", child, shape, store, depth + 1));
    element->set(stepkit::attr::base, design.typed("common_datum_list", list));
  }
  if (!reference.Codes.empty()) {
    stepkit::Aggregate& modifiers = element->newAgg(stepkit::attr::modifiers);
    for (int code : reference.Codes)
      if (const char* name = PmiVocabulary::DatumReferenceModifierName(code))
        modifiers.pushTyped("simple_datum_reference_modifier", stepkit::Value::enumeration(name));
  }
  return element;
}

Entity G2SGDTRow::CreateDatumSystem(Entity shape, G2SModelStore& store) const {
  if (!shape) return nullptr;
  stepkit::Design& design = *store.GetDesign();
  if (!store.DatumSystemCache) store.DatumSystemCache = std::make_shared<G2SDatumSystemCache>();
  Entity system = G2SShapeAspectCreator().MakeShapeAspect(store, stepkit::entity::datum_system, shape, false);
  stepkit::Aggregate& constituents = system->newAgg(stepkit::attr::constituents);
  std::size_t written = 0;
  for (const Compartment& compartment : frame_) {
    if (compartment.empty()) {
      // A list member cannot be null in a STEP file, and a compartment cannot be without
      // datum: the empty cell's place is lost, which the run is told when it asked for it.
      if (options_ && options_->ConvertGDTEmptyDataCell)
        ShowMessageLineF(STEP_MSG_WARNING, 0, "%s: Failed to convert PMI property [%s].", featureName_.c_str(),
                         "empty data cell");
      continue;
    }
    if (++written > kMaxCompartments) {
      ShowMessageLineF(STEP_MSG_WARNING, 0, "%s: Failed to convert PMI property [%s].", featureName_.c_str(),
                       "datum reference beyond the tertiary datum");
      break;
    }
    constituents.push(CreateDatumReference("datum_reference_compartment", compartment.front(), shape, store, 0));
  }
  system->set(stepkit::attr::name, "Datum System ." + std::to_string(++store.DatumSystemCache->Count));
  if (options_ && options_->WriteUuidInAnchorSection) {
    // A streamed file has written its anchor section with its header, before any PMI.
    if (design.streaming()) {
      ReportNotConverted("Anchors of PMI datum systems");
    } else {
      const G2SFreeStringIdentificationGetter hash(std::to_string(HashFrame(frame_)));
      G2SPersistentIdConverter(&hash).AddAnchor(system);
    }
  }
  return system;
}

void G2SGDTRow::CreateToleranceZone(Entity tolerance, Entity shape, G2SModelStore& store) const {
  const bool spherical = prefix_.find("#{spherical-diameter}") != std::string::npos ||
                         prefix_.find("S#{diameter}") != std::string::npos;
  const bool round = spherical || prefix_.find("#{diameter}") != std::string::npos;
  // A projected zone hangs off the zone, whatever its form.
  if (!round && !projected_) return;
  stepkit::Design& design = *store.GetDesign();
  Entity zone = G2SShapeAspectCreator().MakeShapeAspect(store, stepkit::entity::tolerance_zone, shape, false);
  zone->newAgg(stepkit::attr::defining_tolerance).push(tolerance);
  Entity form = design.create(stepkit::entity::tolerance_zone_form);
  form->set(stepkit::attr::name, PmiVocabulary::ZoneFormName(spherical ? PmiVocabulary::kSymbolSphericalDiameter
                                                             : round   ? PmiVocabulary::kSymbolDiameter
                                                                       : PmiVocabulary::kNoSymbol));
  zone->set(stepkit::attr::form, form);
  if (!projected_) return;
  Entity length = CreateLengthMeasure(store, projectedText_, projectedLength_, projectedDecimals_, false);
  if (!length) return;
  Entity end = G2SShapeAspectCreator().MakeShapeAspect(store, stepkit::entity::shape_aspect, shape, false);
  Entity definition = design.create(stepkit::entity::projected_zone_definition);
  definition->set(stepkit::attr::zone, zone);
  definition->newAgg(stepkit::attr::boundaries);
  definition->set(stepkit::attr::projection_end, end);
  definition->set(stepkit::attr::projected_length, length);
}

int G2SGDTRow::LoadGeometricTolerance(Entity shape, Entity tolerancedAspect, G2SModelStore* store, Entity* out) {
  if (out) *out = nullptr;
  if (!shape || !store || !store->GetDesign()) return PMI_NO_INPUT;
  try {
    stepkit::Design& design = *store->GetDesign();
    if (type_ < 1 || type_ > 15) return PMI_STAGE_2;
    if (PmiVocabulary::ToleranceKindNeedsDatum(type_) && frame_.empty()) {
      ShowMessageLineF(STEP_MSG_WARNING, 0, "%s: a %s tolerance without datum reference is not written.",
                       featureName_.c_str(), PmiVocabulary::ToleranceKindText(type_));
      return PMI_STAGE_4;
    }
    std::vector<const char*> dropped;
    const std::vector<const char*> modifiers = GetGdtModifiers(&dropped);
    for (const char* value : dropped)
      ShowMessageLineF(STEP_MSG_WARNING, 0, "%s: Failed to convert PMI property [%s].", featureName_.c_str(), value);

    // A maximum tolerance lives on a tolerance with modifiers, whose set may not be empty.
    const bool withMaximum = hasMaximum_ && !modifiers.empty();
    if (hasMaximum_ && !withMaximum)
      ShowMessageLineF(STEP_MSG_WARNING, 0, "%s: Failed to convert PMI property [%s].", featureName_.c_str(),
                       "maximum tolerance without modifier");

    // The partial types of the complex instance. A general tolerance has no kind of its own:
    // AP242 admits at most one kind, so it carries none.
    std::vector<std::string_view> leaves;
    if (const char* kind = PmiVocabulary::ToleranceKindEntity(type_)) leaves.push_back(kind);
    const bool withDatum = !frame_.empty();
    if (withDatum && !PmiVocabulary::ToleranceKindNeedsDatum(type_))
      leaves.push_back("geometric_tolerance_with_datum_reference");
    if (withMaximum)
      leaves.push_back("geometric_tolerance_with_maximum_tolerance");
    else if (!modifiers.empty())
      leaves.push_back("geometric_tolerance_with_modifiers");
    if (hasUnitSize_)
      leaves.push_back(basis_.AreaType != PmiVocabulary::kAreaNone ? "geometric_tolerance_with_defined_area_unit"
                                                                   : "geometric_tolerance_with_defined_unit");
    if (hasUnequal_) leaves.push_back("unequally_disposed_geometric_tolerance");
    if (leaves.empty()) {
      ShowMessageLineF(STEP_MSG_WARNING, 0, "%s: a general tolerance without datum, modifier or unit basis has no "
                       "AP242 form and is not written.", featureName_.c_str());
      return PMI_STAGE_2;
    }

    // Decimals not given: the format is that of the value printed with six decimals.
    char printed[64];
    std::snprintf(printed, sizeof printed, "%f", value_ < 0 ? -value_ : value_);
    Entity magnitude = CreateLengthMeasure(*store, printed, value_, decimals_, false);
    if (!magnitude) return PMI_STAGE_3;

    Entity tolerance = leaves.size() == 1 ? design.create(leaves.front()) : design.createComplex(leaves);
    if (!tolerance) return PMI_EXCEPTION;
    tolerance->set(stepkit::attr::name, featureName_);
    tolerance->set(stepkit::attr::description, "");
    tolerance->set(stepkit::attr::magnitude, magnitude);
    if (zoneType_ == 2) {
      tolerance->set(stepkit::attr::toleranced_shape_aspect, shape);
    } else {
      // The target is mandatory: a tolerance given no aspect gets one of its own.
      if (!tolerancedAspect)
        tolerancedAspect = G2SShapeAspectCreator().MakeShapeAspect(*store, stepkit::entity::shape_aspect, shape, false);
      tolerance->set(stepkit::attr::toleranced_shape_aspect, tolerancedAspect);
    }
    if (!modifiers.empty()) {
      stepkit::Aggregate& set = tolerance->newAgg(stepkit::attr::modifiers);
      for (const char* value : modifiers) set.push(stepkit::Value::enumeration(value));
    }
    if (withMaximum)
      if (Entity maximum = CreateLengthMeasure(*store, maximumText_, maximumValue_, maximumDecimals_, false))
        tolerance->set(stepkit::attr::maximum_upper_tolerance, maximum);
    if (hasUnequal_)
      if (Entity displacement = CreateLengthMeasure(*store, unequalText_, unequalValue_, unequalDecimals_, false))
        tolerance->set(stepkit::attr::displacement, displacement);

    if (withDatum) {
      if (!store->DatumSystemCache) store->DatumSystemCache = std::make_shared<G2SDatumSystemCache>();
      auto& systems = store->DatumSystemCache->Systems[shape];
      const std::uint64_t hash = HashFrame(frame_);
      Entity system = nullptr;
      for (auto [it, end] = systems.equal_range(hash); it != end && !system; ++it)
        if (it->second.first == frame_) system = it->second.second;
      if (!system) {
        system = CreateDatumSystem(shape, *store);
        if (!system) return PMI_STAGE_5;
        systems.emplace(hash, std::make_pair(frame_, system));
      }
      tolerance->newAgg(stepkit::attr::datum_system).push(system);
    }

    CreateToleranceZone(tolerance, shape, *store);

    if (hasUnitSize_) {
      Entity size = CreateLengthMeasure(*store, basis_.SizeText, basis_.Size, decimals_, true);
      if (!size) return PMI_STAGE_7;
      tolerance->set(stepkit::attr::unit_size, size);
      if (const char* area = PmiVocabulary::ZoneAreaEnumerator(basis_.AreaType)) {
        tolerance->setEnum(stepkit::attr::area_type, area);
        if (basis_.HasSecond) {
          Entity second = CreateLengthMeasure(*store, basis_.SecondText, basis_.Second, decimals_, true);
          if (!second) return PMI_STAGE_9;
          tolerance->set(stepkit::attr::second_unit_size, second);
        }
      }
    }

    tolerance_ = tolerance;
    if (out) *out = tolerance;
    return PMI_OK;
  } catch (...) {
    ReportException("G2SGDTRow::LoadGeometricTolerance");
    return PMI_EXCEPTION;
  }
}
