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

// Kinds whose AP242 entity is a tolerance with datum reference: they cannot be written
// without one.
bool KindNeedsDatum(int type) { return type == 7 || type == 8 || type == 9 || (type >= 11 && type <= 14); }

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
    // first: the value exists in every AP242 edition; else from the second edition on.
    const auto add = [&](const char* value, bool everyEdition = false, bool onlyEd4 = false) {
      const bool written = onlyEd4 ? ed4 : (everyEdition || ed2);
      if (written)
        values.push_back(value);
      else if (dropped)
        dropped->push_back(value);
    };
    // The conditional modifier is a set of bits (0x1 maximum, 0x2 least material, 0x4
    // reciprocity); both material requirements at once exclude each other and give neither.
    const bool maximum = conditional_ & 0x1, least = conditional_ & 0x2;
    if (maximum != least) add(maximum ? "maximum_material_requirement" : "least_material_requirement", true);
    if (conditional_ & 0x4) add("reciprocity_requirement", true);
    if (modifier_ & 0x01) add("free_state", true);
    if (modifier_ & 0x04) add("tangent_plane", true);
    if (modifier_ & 0x08) add("statistical_tolerance", true);
    if ((modifier_ & 0x20) || suffix_.find("CZ") != std::string::npos) add("common_zone", true);
    if (modifier_ & 0x40) add("circle_a");
    if (modifier_ & 0x200) add("offset_zone", false, true);
    if (modifier_ & 0x400) add("variable_angle", false, true);
    if (modifier_ & 0x100) add("separate_zones", false, true);
    static const std::pair<int, const char*> association[] = {{0x1, "associated_minmax_feature"},
                                                              {0x2, "associated_least_square_feature"},
                                                              {0x4, "associated_minimum_inscribed_feature"},
                                                              {0x8, "associated_maximum_inscribed_feature"}};
    for (const auto& [bit, value] : association)
      if (association_ & bit) add(value);
    static const std::pair<int, const char*> reference[] = {
        {0x80, "reference_maximum_inscribed_feature"},
        {0x40, "reference_minimum_circumscribed_feature"},
        {0x20, "reference_least_square_feature_with_internal_material_constraint"},
        {0x10, "reference_least_square_feature_with_external_material_constraint"},
        {0x08, "reference_least_square_feature_without_constraint"},
        {0x04, "reference_minimax_feature_with_internal_material_constraint"},
        {0x02, "reference_minimax_feature_with_external_material_constraint"},
        {0x01, "reference_minimax_feature_without_constraint"}};
    for (const auto& [bit, value] : reference)
      if (referenceAssociation_ & bit) add(value);
    static const std::pair<int, const char*> parameter[] = {
        {0x8, "standard_deviation"}, {0x2, "valley_depth"}, {0x1, "peak_height"}, {0x4, "total_range_deviations"}};
    for (const auto& [bit, value] : parameter)
      if (referenceAssociationParameter_ & bit) add(value);
    if (continuous_ & 0x1) add("united_feature");
    if (continuous_ & 0x2) add("continuous_features", false, true);
    if (diameter_ & 0x1) add("pitch_diameter", true);
    if (diameter_ & 0x2) add("major_diameter", true);
    if (diameter_ & 0x4) add("minor_diameter", true);
    if (section_ & 0x1) add("any_cross_section", true);
    if (lowerText_.find("SEP REQT") != std::string::npos) add("separate_requirement", true);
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
  if (measure && item) measure->set("name", "");
  return measure && measure->isa("length_measure_with_unit") ? measure : nullptr;
}

Entity G2SGDTRow::CreateDatumReference(const char* type, const DatumReference& reference, Entity shape,
                                       G2SModelStore& store, int depth) const {
  stepkit::Design& design = *store.GetDesign();
  Entity element = design.create(type);
  G2SShapeAspectCreator().SetIdentification(element, store, nullptr);
  element->set("name", "");
  element->set("description", "");
  element->set("of_shape", shape);
  element->set("product_definitional", stepkit::Logical::False);
  // A common datum lists two datums or more; one alone is that datum.
  const DatumReference* base = &reference;
  while (base->Children.size() == 1) base = &base->Children.front();
  if (base->Children.empty() || depth > 16) {
    element->set("base", G2SPmiDatumConverter::FindOrCreateDatum(base->Label, shape, store));
  } else {
    stepkit::Value list = design.aggregate();
    for (const DatumReference& child : base->Children)
      list.asAggregate()->push(CreateDatumReference("datum_reference_element", child, shape, store, depth + 1));
    element->set("base", design.typed("common_datum_list", list));
  }
  if (!reference.Codes.empty()) {
    stepkit::Aggregate& modifiers = element->newAgg("modifiers");
    for (int code : reference.Codes)
      if (code >= 0 && code < static_cast<int>(std::size(kDatumModifierNames)))
        modifiers.pushTyped("simple_datum_reference_modifier", stepkit::Value::enumeration(kDatumModifierNames[code]));
  }
  return element;
}

Entity G2SGDTRow::CreateDatumSystem(Entity shape, G2SModelStore& store) const {
  if (!shape) return nullptr;
  stepkit::Design& design = *store.GetDesign();
  if (!store.DatumSystemCache) store.DatumSystemCache = std::make_shared<G2SDatumSystemCache>();
  Entity system = design.create("datum_system");
  G2SShapeAspectCreator().SetIdentification(system, store, nullptr);
  system->set("description", "");
  system->set("of_shape", shape);
  system->set("product_definitional", stepkit::Logical::False);
  stepkit::Aggregate& constituents = system->newAgg("constituents");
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
  system->set("name", "Datum System ." + std::to_string(++store.DatumSystemCache->Count));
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
  Entity zone = design.create("tolerance_zone");
  G2SShapeAspectCreator().SetIdentification(zone, store, nullptr);
  zone->set("name", "");
  zone->set("description", "");
  zone->set("of_shape", shape);
  zone->set("product_definitional", stepkit::Logical::False);
  zone->newAgg("defining_tolerance").push(tolerance);
  Entity form = design.create("tolerance_zone_form");
  form->set("name", spherical ? "spherical" : round ? "cylindrical or circular" : "");
  zone->set("form", form);
  if (!projected_) return;
  Entity length = CreateLengthMeasure(store, projectedText_, projectedLength_, projectedDecimals_, false);
  if (!length) return;
  Entity end = G2SShapeAspectCreator().CreateShapeAspect(store);
  end->set("name", "");
  end->set("description", "");
  end->set("of_shape", shape);
  end->set("product_definitional", stepkit::Logical::False);
  Entity definition = design.create("projected_zone_definition");
  definition->set("zone", zone);
  definition->newAgg("boundaries");
  definition->set("projection_end", end);
  definition->set("projected_length", length);
}

int G2SGDTRow::LoadGeometricTolerance(Entity shape, Entity tolerancedAspect, G2SModelStore* store, Entity* out) {
  if (out) *out = nullptr;
  if (!shape || !store || !store->GetDesign()) return 10;
  try {
    stepkit::Design& design = *store->GetDesign();
    if (type_ < 1 || type_ > 15) return 20;
    if (KindNeedsDatum(type_) && frame_.empty()) {
      ShowMessageLineF(STEP_MSG_WARNING, 0, "%s: a %s tolerance without datum reference is not written.",
                       featureName_.c_str(), KindText(type_));
      return 40;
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
    if (const char* kind = KindEntity(type_)) leaves.push_back(kind);
    const bool withDatum = !frame_.empty();
    if (withDatum && !KindNeedsDatum(type_)) leaves.push_back("geometric_tolerance_with_datum_reference");
    if (withMaximum)
      leaves.push_back("geometric_tolerance_with_maximum_tolerance");
    else if (!modifiers.empty())
      leaves.push_back("geometric_tolerance_with_modifiers");
    if (hasUnitSize_)
      leaves.push_back(basis_.AreaType != kAreaNone ? "geometric_tolerance_with_defined_area_unit"
                                                    : "geometric_tolerance_with_defined_unit");
    if (hasUnequal_) leaves.push_back("unequally_disposed_geometric_tolerance");
    if (leaves.empty()) {
      ShowMessageLineF(STEP_MSG_WARNING, 0, "%s: a general tolerance without datum, modifier or unit basis has no "
                       "AP242 form and is not written.", featureName_.c_str());
      return 20;
    }

    // Decimals not given: the format is that of the value printed with six decimals.
    char printed[64];
    std::snprintf(printed, sizeof printed, "%f", value_ < 0 ? -value_ : value_);
    Entity magnitude = CreateLengthMeasure(*store, printed, value_, decimals_, false);
    if (!magnitude) return 30;

    Entity tolerance = leaves.size() == 1 ? design.create(leaves.front()) : design.createComplex(leaves);
    if (!tolerance) return 999;
    tolerance->set("name", featureName_);
    tolerance->set("description", "");
    tolerance->set("magnitude", magnitude);
    if (zoneType_ == 2) {
      tolerance->set("toleranced_shape_aspect", shape);
    } else {
      // The target is mandatory: a tolerance given no aspect gets one of its own.
      if (!tolerancedAspect) {
        tolerancedAspect = G2SShapeAspectCreator().CreateShapeAspect(*store);
        tolerancedAspect->set("name", "");
        tolerancedAspect->set("description", "");
        tolerancedAspect->set("of_shape", shape);
        tolerancedAspect->set("product_definitional", stepkit::Logical::False);
      }
      tolerance->set("toleranced_shape_aspect", tolerancedAspect);
    }
    if (!modifiers.empty()) {
      stepkit::Aggregate& set = tolerance->newAgg("modifiers");
      for (const char* value : modifiers) set.push(stepkit::Value::enumeration(value));
    }
    if (withMaximum)
      if (Entity maximum = CreateLengthMeasure(*store, maximumText_, maximumValue_, maximumDecimals_, false))
        tolerance->set("maximum_upper_tolerance", maximum);
    if (hasUnequal_)
      if (Entity displacement = CreateLengthMeasure(*store, unequalText_, unequalValue_, unequalDecimals_, false))
        tolerance->set("displacement", displacement);

    if (withDatum) {
      if (!store->DatumSystemCache) store->DatumSystemCache = std::make_shared<G2SDatumSystemCache>();
      auto& systems = store->DatumSystemCache->Systems[shape];
      const std::uint64_t hash = HashFrame(frame_);
      Entity system = nullptr;
      for (auto [it, end] = systems.equal_range(hash); it != end && !system; ++it)
        if (it->second.first == frame_) system = it->second.second;
      if (!system) {
        system = CreateDatumSystem(shape, *store);
        if (!system) return 50;
        systems.emplace(hash, std::make_pair(frame_, system));
      }
      tolerance->newAgg("datum_system").push(system);
    }

    CreateToleranceZone(tolerance, shape, *store);

    if (hasUnitSize_) {
      Entity size = CreateLengthMeasure(*store, basis_.SizeText, basis_.Size, decimals_, true);
      if (!size) return 70;
      tolerance->set("unit_size", size);
      if (const char* area = AreaTypeName(basis_.AreaType)) {
        tolerance->setEnum("area_type", area);
        if (basis_.HasSecond) {
          Entity second = CreateLengthMeasure(*store, basis_.SecondText, basis_.Second, decimals_, true);
          if (!second) return 90;
          tolerance->set("second_unit_size", second);
        }
      }
    }

    tolerance_ = tolerance;
    if (out) *out = tolerance;
    return 0;
  } catch (...) {
    ReportException("G2SGDTRow::LoadGeometricTolerance");
    return 999;
  }
}
