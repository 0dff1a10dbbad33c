// Reading of one geometric tolerance (one row of a tolerance frame). Numbers are kept in
// millimetres; texts are made from the value as the file stores it, in the file's unit, so a
// tolerance in inches shows as written while its number is right in millimetres.
#include "S2GPmiToleranceRow.h"

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

#include "S2GModelStore.h"
#include "S2GPmiMeasure.h"
#include "S2GRunContext.h"
#include "S2GStepQuery.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "stepkit/stepkit.h"

namespace {

// What a row read without a store (and so without a run) formats with: no source system.
const S2GRunContext kNoRun{};
using Entity = stepkit::Instance*;

// Tolerance classes and their type codes; coaxiality and concentricity share one.
constexpr std::pair<const char*, int> kTypes[] = {
    {"straightness_tolerance", 1},     {"flatness_tolerance", 2},        {"roundness_tolerance", 3},
    {"cylindricity_tolerance", 4},     {"line_profile_tolerance", 5},    {"surface_profile_tolerance", 6},
    {"angularity_tolerance", 7},       {"perpendicularity_tolerance", 8}, {"parallelism_tolerance", 9},
    {"position_tolerance", 10},        {"concentricity_tolerance", 11},  {"coaxiality_tolerance", 11},
    {"symmetry_tolerance", 12},        {"circular_runout_tolerance", 13}, {"total_runout_tolerance", 14},
};

struct Bit {
  S2GGDTRow::Word word;
  unsigned bit;
};

const std::map<std::string_view, Bit>& ModifierTable() {
  using W = S2GGDTRow::Word;
  static const std::map<std::string_view, Bit> table = {
      {"free_state", {W::kModifier, 0x1}},
      {"tangent_plane", {W::kModifier, 0x4}},
      {"statistical_tolerance", {W::kModifier, 0x8}},
      {"common_zone", {W::kModifier, 0x20}},
      {"circle_a", {W::kModifier, 0x40}},
      {"separate_zones", {W::kModifier, 0x100}},
      {"offset_zone", {W::kModifier, 0x200}},
      {"variable_angle", {W::kModifier, 0x400}},
      {"maximum_material_requirement", {W::kConditional, 0x1}},
      {"least_material_requirement", {W::kConditional, 0x2}},
      {"reciprocity_requirement", {W::kConditional, 0x4}},
      {"associated_minmax_feature", {W::kAssociation, 0x1}},
      {"associated_least_square_feature", {W::kAssociation, 0x2}},
      {"associated_minimum_inscribed_feature", {W::kAssociation, 0x4}},
      {"associated_maximum_inscribed_feature", {W::kAssociation, 0x8}},
      {"reference_minimax_feature_without_constraint", {W::kRefAssociation, 0x1}},
      {"reference_minimax_feature_with_external_material_constraint", {W::kRefAssociation, 0x2}},
      {"reference_minimax_feature_with_internal_material_constraint", {W::kRefAssociation, 0x4}},
      {"reference_least_square_feature_without_constraint", {W::kRefAssociation, 0x8}},
      {"reference_least_square_feature_with_external_material_constraint", {W::kRefAssociation, 0x10}},
      {"reference_least_square_feature_with_internal_material_constraint", {W::kRefAssociation, 0x20}},
      {"reference_minimum_circumscribed_feature", {W::kRefAssociation, 0x40}},
      {"reference_maximum_inscribed_feature", {W::kRefAssociation, 0x80}},
      {"peak_height", {W::kRefAssociationParameter, 0x1}},
      {"valley_depth", {W::kRefAssociationParameter, 0x2}},
      {"total_range_deviations", {W::kRefAssociationParameter, 0x4}},
      {"standard_deviation", {W::kRefAssociationParameter, 0x8}},
      {"united_feature", {W::kContinuous, 0x1}},
      {"continuous_features", {W::kContinuous, 0x2}},
      {"pitch_diameter", {W::kDiameter, 0x1}},
      {"major_diameter", {W::kDiameter, 0x2}},
      {"minor_diameter", {W::kDiameter, 0x4}},
      {"any_cross_section", {W::kSection, 0x1}},
  };
  return table;
}

// Fields of a datum reference record set by a simple datum reference modifier.
enum class RefField { kMaterial, kModifier, kDiameter, kSection, kSituation, kDatumModifier, kFreedom };

const std::map<std::string_view, std::pair<RefField, unsigned>>& RefDatumTable() {
  using F = RefField;
  static const std::map<std::string_view, std::pair<RefField, unsigned>> table = {
      {"maximum_material_requirement", {F::kMaterial, 1}},
      {"least_material_requirement", {F::kMaterial, 2}},
      {"free_state", {F::kModifier, 0x1}},
      {"orientation", {F::kModifier, 0x800}},
      {"pitch_diameter", {F::kDiameter, 0x1}},
      {"major_diameter", {F::kDiameter, 0x2}},
      {"minor_diameter", {F::kDiameter, 0x4}},
      {"any_cross_section", {F::kSection, 0x1}},
      {"any_longitudinal_section", {F::kSection, 0x2}},
      {"point", {F::kSituation, 0x1}},
      {"line", {F::kSituation, 0x2}},
      {"plane", {F::kSituation, 0x4}},
      {"contacting_feature", {F::kDatumModifier, 0x1}},
      {"distance_variable", {F::kDatumModifier, 0x2}},
      {"translation", {F::kDatumModifier, 0x10}},
      {"degree_of_freedom_constraint_x", {F::kFreedom, 0x1}},
      {"degree_of_freedom_constraint_y", {F::kFreedom, 0x2}},
      {"degree_of_freedom_constraint_z", {F::kFreedom, 0x4}},
      {"degree_of_freedom_constraint_u", {F::kFreedom, 0x8}},
      {"degree_of_freedom_constraint_v", {F::kFreedom, 0x10}},
      {"degree_of_freedom_constraint_w", {F::kFreedom, 0x20}},
  };
  return table;
}

// Material condition of the older form (a limit condition): the same bits as the requirements.
int LimitConditionBits(std::optional<std::string_view> condition) {
  if (!condition) return 0;
  if (*condition == "maximum_material_condition") return 1;
  if (*condition == "least_material_condition") return 2;
  return 0;
}

// Enumerators of a set, typed select members included.
std::vector<std::string_view> EnumMembers(const stepkit::Aggregate* set) {
  std::vector<std::string_view> out;
  if (!set) return out;
  for (const stepkit::Value& member : *set) {
    const stepkit::Value& value = member.untyped();
    if (value.kind() == stepkit::Value::Kind::Enum) out.push_back(value.asEnum());
  }
  return out;
}

int AreaTypeCode(std::optional<std::string_view> area) {
  if (!area) return 0;
  static const std::map<std::string_view, int> codes = {
      {"spherical", 7}, {"cylindrical", 9}, {"rectangular", 4}, {"square", 5}, {"circular", 6}};
  auto it = codes.find(*area);
  return it == codes.end() ? 0 : it->second;
}

// Number, text and decimals of a measure shown in a frame. A format gives its own digits; a
// value without one shows the decimals it needs, never fewer than two.
struct Shown {
  double value = 0;
  std::string text;
  int decimals = 2;
};

bool ReadShown(const S2GRunContext& run, Entity measure, int roundingRule, bool textWithoutFormat, Shown& out) {
  S2GPmi::Measure m;
  if (!S2GPmi::ReadMeasure(measure, m)) return false;
  out.value = m.value;
  const bool formatted = m.decimalDigits != STEPUtil::kUnsetDigits;
  out.decimals = formatted ? m.decimalDigits : S2GPmi::DecimalsToShow(m.stored);
  if (formatted || textWithoutFormat)
    out.text = S2GPmi::FormatMeasure(run, m.stored, m.integerDigits, out.decimals, m.zeroFlag, roundingRule);
  return true;
}

}  // namespace

int S2GGDTRow::RoundingRule() const { return options_ ? options_->PMIRoundingRule : 0; }

int S2GGDTRow::GetGdtType(Entity tolerance) {
  if (!tolerance) return 0;
  int type = 0;
  for (const auto& [name, code] : kTypes) {
    if (!tolerance->isa(name)) continue;
    if (type != 0 && type != code) return 0;
    type = code;
  }
  return type;
}

bool S2GGDTRow::GetModifierBit(std::string_view enumerator, Word* word, unsigned* bit) {
  const auto& table = ModifierTable();
  auto it = table.find(enumerator);
  if (it == table.end()) return false;
  if (word) *word = it->second.word;
  if (bit) *bit = it->second.bit;
  return true;
}

long S2GGDTRow::GetStpGdtSemantic() {
  try {
    if (!Tolerance) return 10;
    const int rounding = RoundingRule();
    GdtType = GetGdtType(Tolerance);

    // the magnitude may be left out (a frame that only names its datums): the rest still reads
    if (Entity magnitude = Tolerance->ref("magnitude")) {
      Shown shown;
      if (!ReadShown(store_ ? store_->Run : kNoRun, magnitude, rounding, false, shown)) return 30;
      HasValue = true;
      Value = shown.value;
      Decimal = shown.decimals;
      UnitSystem = STEPUtil::GetMeasureLengthUnit(magnitude);
    }

    std::vector<Entity> zones;
    STEPUtil::CollectReferencingEntitiesByAttribute(Tolerance, "tolerance_zone", "defining_tolerance", zones);
    if (!zones.empty()) {
      if (long rc = GetToleranceZone(zones.front()); rc != 0) {
        ShowMessageLineF(STEP_MSG_ERROR, 0, "%s() = %d in %s()", "GetToleranceZone", static_cast<int>(rc),
                         "S2GGDTRow::GetStpGdtSemantic");
        return 40;
      }
    }

    if (Tolerance->isa("geometric_tolerance_with_maximum_tolerance"))
      if (Entity maximum = Tolerance->ref("maximum_upper_tolerance")) {
        Shown shown;
        if (!ReadShown(store_ ? store_->Run : kNoRun, maximum, rounding, true, shown)) return 50;
        Words[kModifier] |= kMaximumBit;
        MaximumValue = shown.value;
        MaximumValueText = shown.text;
        MaximumDecimal = shown.decimals;
      }

    if (Tolerance->isa("unequally_disposed_geometric_tolerance"))
      if (Entity displacement = Tolerance->ref("displacement")) {
        Shown shown;
        if (!ReadShown(store_ ? store_->Run : kNoRun, displacement, rounding, true, shown)) return 60;
        Disposition = 1;
        UnequalValue = shown.value;
        UnequalValueText = shown.text;
        UnequalDecimal = shown.decimals;
      }

    if (Tolerance->isa("geometric_tolerance_with_modifiers"))
      for (std::string_view enumerator : EnumMembers(Tolerance->agg("modifiers"))) {
        Word word = kModifier;
        unsigned bit = 0;
        if (GetModifierBit(enumerator, &word, &bit))
          Words[word] |= bit;
        else if (enumerator == "separate_requirement")
          SeparateRequirement = true;
      }
    // the older form gives the material condition alone
    if (Tolerance->isa("modified_geometric_tolerance"))
      Words[kConditional] |= static_cast<unsigned>(LimitConditionBits(Tolerance->enumName("modifier")));
    if (Projected) Words[kModifier] |= kProjectedBit;

    if (Tolerance->isa("geometric_tolerance_with_defined_unit"))
      if (Entity unit = Tolerance->ref("unit_size")) {
        S2GPmi::Measure m;
        if (!S2GPmi::ReadMeasure(unit, m)) return 70;
        RestrictedZone = true;
        UnitSize = m.value;
        if (Tolerance->isa("geometric_tolerance_with_defined_area_unit")) {
          if (Entity second = Tolerance->ref("second_unit_size")) {
            S2GPmi::Measure m2;
            if (!S2GPmi::ReadMeasure(second, m2)) return 80;
            HasSecondUnitSize = true;
            SecondUnitSize = m2.value;
          }
          AreaType = AreaTypeCode(Tolerance->enumName("area_type"));
        }
      }

    if (Tolerance->isa("geometric_tolerance_with_datum_reference")) {
      const stepkit::Aggregate* systems = Tolerance->agg("datum_system");
      std::vector<Entity> members = systems ? systems->refs() : std::vector<Entity>();
      if (!members.empty() && members.front() && members.front()->isa("datum_system")) {
        if (const stepkit::Aggregate* constituents = members.front()->agg("constituents"))
          for (const stepkit::Value& member : *constituents) {
            std::vector<S2GRefDatum>& compartment = DatumReferences.emplace_back();
            S2GRefDatum record;
            record.Reference = member.asRef();
            if (record.Reference && GetStpDatumReference(record) == 0) compartment.push_back(std::move(record));
          }
      } else {
        // the older form: datum references ordered by their precedence, one per compartment
        std::vector<Entity> references;
        for (Entity member : members)
          if (member && member->isa("datum_reference")) references.push_back(member);
        std::stable_sort(references.begin(), references.end(), [](Entity a, Entity b) {
          return a->integer("precedence").value_or(0) < b->integer("precedence").value_or(0);
        });
        for (Entity reference : references) {
          S2GRefDatum record;
          record.Reference = reference;
          Entity datum = reference->ref("referenced_datum");
          if (datum && datum->str("identification")) record.Datum = datum;
          if (reference->isa("referenced_modified_datum"))
            record.Material = LimitConditionBits(reference->enumName("modifier"));
          DatumReferences.push_back({std::move(record)});
        }
      }
    }

    if (Entity target = Tolerance->ref("toleranced_shape_aspect")) {
      if (target->isa("all_around_shape_aspect"))
        ZoneScope = 1;
      else if (target->isa("product_definition_shape"))
        ZoneScope = 2;
    }
    return 0;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GGDTRow::GetStpGdtSemantic");
    return 999;
  }
}

long S2GGDTRow::GetToleranceZone(Entity zone) {
  try {
    if (!zone) return 10;
    if (Entity form = zone->ref("form")) {
      const std::string name = S2GQuery::Text(form, "name");
      if (name == "cylindrical or circular")
        ZonePrefix = 14;
      else if (name == "spherical")
        ZonePrefix = 38;
    }
    for (Entity definition : S2GQuery::UsedIn(zone, "projected_zone_definition", "zone")) {
      Entity length = definition->ref("projected_length");
      if (length) {
        Shown shown;
        if (!ReadShown(store_ ? store_->Run : kNoRun, length, RoundingRule(), true, shown)) continue;
        Projected = true;
        ProjectedValue = shown.value;
        ProjectedValueText = shown.text;
        ProjectedDecimal = shown.decimals;
      }
      if (options_ && options_->SetColorToProjectionEndFace)
        if (Entity end = definition->ref("projection_end")) SetColorToProjectionEndFace(end);
    }
    return 0;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GGDTRow::GetToleranceZone");
    return 999;
  }
}

long S2GGDTRow::SetColorToProjectionEndFace(Entity projectionEnd) {
  try {
    if (!projectionEnd) return 10;
    std::vector<Entity> members;
    if (projectionEnd->isa("composite_group_shape_aspect")) {
      for (Entity relation : S2GQuery::UsedIn(projectionEnd, "shape_aspect_relationship", "relating_shape_aspect"))
        if (Entity related = relation->ref("related_shape_aspect")) members.push_back(related);
    } else if (projectionEnd->isa("shape_aspect")) {
      members.push_back(projectionEnd);
    }
    GxColorRecord red{};
    red.kind = 1;
    red.c[0] = 1.0;
    for (Entity member : members)
      for (Entity usage : S2GQuery::UsedIn(member, "geometric_item_specific_usage", "definition")) {
        Entity item = usage->ref("identified_item");
        if (!item || !item->isa("advanced_face") || !store_) continue;
        auto found = store_->EntityElementMap.find(item);
        if (found == store_->EntityElementMap.end() || !found->second) continue;
        unsigned char type = 0;
        if (ax_GetElementType(found->second, &type) == 0 && type == GX_ET_FACE)
          ax_SetFaceMaterialColor(found->second, &red);
      }
    return 0;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GGDTRow::SetColorToProjectionEndFace");
    return 999;
  }
}

void S2GGDTRow::GetRefDatumModifiers(Entity reference, S2GRefDatum& record) {
  if (!reference) return;
  const stepkit::Aggregate* modifiers = reference->agg("modifiers");
  if (!modifiers) return;
  const auto& table = RefDatumTable();
  for (const stepkit::Value& member : *modifiers) {
    // a modifier with a value is a typed entity, not an enumerator: passed over
    const stepkit::Value& value = member.untyped();
    if (value.kind() != stepkit::Value::Kind::Enum) continue;
    auto it = table.find(value.asEnum());
    if (it == table.end()) continue;
    const auto [field, bit] = it->second;
    switch (field) {
      case RefField::kMaterial: record.Material = static_cast<int>(bit); break;
      case RefField::kModifier: record.Modifier |= bit; break;
      case RefField::kDiameter: record.Diameter |= bit; break;
      case RefField::kSection: record.Section |= bit; break;
      case RefField::kSituation: record.Situation |= bit; break;
      case RefField::kDatumModifier: record.DatumModifier |= bit; break;
      case RefField::kFreedom: record.Freedom |= bit; break;
    }
  }
}

long S2GGDTRow::GetStpDatumReference(S2GRefDatum& record) {
  std::unordered_set<Entity> met;
  return GetStpDatumReference(record, 0, met);
}

long S2GGDTRow::GetStpDatumReference(S2GRefDatum& record, int depth, std::unordered_set<Entity>& met) {
  Entity reference = record.Reference;
  if (!reference || !(reference->isa("datum_reference_compartment") || reference->isa("datum_reference_element")))
    return 10;
  if (!met.insert(reference).second) return 20;
  GetRefDatumModifiers(reference, record);
  const stepkit::Value* base = reference->get("base");
  if (!base) return 0;
  if (Entity datum = base->untyped().asRef()) {
    if (datum->isa("datum") && datum->str("identification")) record.Datum = datum;
  } else if (const stepkit::Aggregate* list = base->untyped().asAggregate(); list && depth < kMaxCommonDatumDepth) {
    // a common datum list nests only as deep as a frame can show; a file that loops stops here
    for (Entity element : list->refs()) {
      S2GRefDatum child;
      child.Reference = element;
      if (GetStpDatumReference(child, depth + 1, met) == 0) record.Children.push_back(std::move(child));
    }
  }
  return 0;
}
