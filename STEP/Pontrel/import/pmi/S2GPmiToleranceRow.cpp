// Reading of one geometric tolerance (one row of a tolerance frame). Numbers are kept in
// millimetres; texts are made from the value as the file stores it, in the file's unit, so a
// tolerance in inches shows as written while its number is right in millimetres.
#include "S2GPmiToleranceRow.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "S2GModelStore.h"
#include "S2GPmiMeasure.h"
#include "S2GRunContext.h"
#include "S2GStepQuery.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "stepkit/stepkit.h"
#include "PmiResult.h"

namespace {

// What a row read without a store (and so without a run) formats with: no source system.
const S2GRunContext kNoRun{};
using Entity = stepkit::Instance*;

// Material condition of the older form (a limit condition): the same bits as the requirements.
int LimitConditionBits(std::optional<std::string_view> condition) {
  if (!condition) return 0;
  if (*condition == "maximum_material_condition") return PmiVocabulary::kMaximumMaterialBit;
  if (*condition == "least_material_condition") return PmiVocabulary::kLeastMaterialBit;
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
  for (const PmiVocabulary::ToleranceKind& kind : PmiVocabulary::ToleranceKinds()) {
    if (!tolerance->isa(kind.entity)) continue;
    if (type != 0 && type != kind.type) return 0;
    type = kind.type;
  }
  return type;
}

long S2GGDTRow::GetStpGdtSemantic() {
  try {
    if (!Tolerance) return PMI_NO_INPUT;
    const int rounding = RoundingRule();
    GdtType = GetGdtType(Tolerance);

    // the magnitude may be left out (a frame that only names its datums): the rest still reads
    if (Entity magnitude = Tolerance->ref(stepkit::attr::magnitude)) {
      Shown shown;
      if (!ReadShown(store_ ? store_->Run : kNoRun, magnitude, rounding, false, shown)) return PMI_STAGE_3;
      HasValue = true;
      Value = shown.value;
      Decimal = shown.decimals;
      UnitSystem = STEPUtil::GetMeasureLengthUnit(magnitude);
    }

    std::vector<Entity> zones;
    STEPUtil::CollectReferencingEntitiesByAttribute(Tolerance, stepkit::entity::tolerance_zone,
                                                    stepkit::attr::defining_tolerance, zones);
    if (!zones.empty()) {
      if (long rc = GetToleranceZone(zones.front()); rc != 0) {
        ShowMessageLineF(STEP_MSG_ERROR, 0, "%s() = %d in %s()", "GetToleranceZone", static_cast<int>(rc),
                         "S2GGDTRow::GetStpGdtSemantic");
        return PMI_STAGE_4;
      }
    }

    if (Tolerance->isa(stepkit::entity::geometric_tolerance_with_maximum_tolerance))
      if (Entity maximum = Tolerance->ref(stepkit::attr::maximum_upper_tolerance)) {
        Shown shown;
        if (!ReadShown(store_ ? store_->Run : kNoRun, maximum, rounding, true, shown)) return PMI_STAGE_5;
        Words[PmiVocabulary::kModifierWord] |= PmiVocabulary::kMaximumBit;
        MaximumValue = shown.value;
        MaximumValueText = shown.text;
        MaximumDecimal = shown.decimals;
      }

    if (Tolerance->isa(stepkit::entity::unequally_disposed_geometric_tolerance))
      if (Entity displacement = Tolerance->ref(stepkit::attr::displacement)) {
        Shown shown;
        if (!ReadShown(store_ ? store_->Run : kNoRun, displacement, rounding, true, shown)) return PMI_STAGE_6;
        Disposition = 1;
        UnequalValue = shown.value;
        UnequalValueText = shown.text;
        UnequalDecimal = shown.decimals;
      }

    if (Tolerance->isa(stepkit::entity::geometric_tolerance_with_modifiers))
      for (std::string_view enumerator : EnumMembers(Tolerance->agg(stepkit::attr::modifiers))) {
        if (const PmiVocabulary::ToleranceModifier* modifier = PmiVocabulary::FindToleranceModifier(enumerator))
          Words[modifier->word] |= modifier->bit;
        else if (enumerator == PmiVocabulary::kSeparateRequirement)
          SeparateRequirement = true;
      }
    // the older form gives the material condition alone
    if (Tolerance->isa(stepkit::entity::modified_geometric_tolerance))
      Words[PmiVocabulary::kConditionalWord] |=
          static_cast<unsigned>(LimitConditionBits(Tolerance->enumName(stepkit::attr::modifier)));
    if (Projected) Words[PmiVocabulary::kModifierWord] |= PmiVocabulary::kProjectedBit;

    if (Tolerance->isa(stepkit::entity::geometric_tolerance_with_defined_unit))
      if (Entity unit = Tolerance->ref(stepkit::attr::unit_size)) {
        S2GPmi::Measure m;
        if (!S2GPmi::ReadMeasure(unit, m)) return PMI_STAGE_7;
        RestrictedZone = true;
        UnitSize = m.value;
        if (Tolerance->isa(stepkit::entity::geometric_tolerance_with_defined_area_unit)) {
          if (Entity second = Tolerance->ref(stepkit::attr::second_unit_size)) {
            S2GPmi::Measure m2;
            if (!S2GPmi::ReadMeasure(second, m2)) return PMI_STAGE_8;
            HasSecondUnitSize = true;
            SecondUnitSize = m2.value;
          }
          if (std::optional<std::string_view> area = Tolerance->enumName(stepkit::attr::area_type))
            AreaType = PmiVocabulary::ZoneAreaOf(*area);
        }
      }

    if (Tolerance->isa(stepkit::entity::geometric_tolerance_with_datum_reference)) GetDatumReferenceFrame();

    if (Entity target = Tolerance->ref(stepkit::attr::toleranced_shape_aspect)) {
      if (target->isa(stepkit::entity::all_around_shape_aspect))
        ZoneScope = 1;
      else if (target->isa(stepkit::entity::product_definition_shape))
        ZoneScope = 2;
    }
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GGDTRow::GetStpGdtSemantic");
    return PMI_EXCEPTION;
  }
}

void S2GGDTRow::GetDatumReferenceFrame() {
  const stepkit::Aggregate* systems = Tolerance->agg(stepkit::attr::datum_system);
  std::vector<Entity> members = systems ? systems->refs() : std::vector<Entity>();
  if (!members.empty() && members.front() && members.front()->isa(stepkit::entity::datum_system)) {
    if (const stepkit::Aggregate* constituents = members.front()->agg(stepkit::attr::constituents))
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
      if (member && member->isa(stepkit::entity::datum_reference)) references.push_back(member);
    std::stable_sort(references.begin(), references.end(), [](Entity a, Entity b) {
      return a->integer(stepkit::attr::precedence).value_or(0) < b->integer(stepkit::attr::precedence).value_or(0);
    });
    for (Entity reference : references) {
      S2GRefDatum record;
      record.Reference = reference;
      Entity datum = reference->ref(stepkit::attr::referenced_datum);
      if (datum && datum->str(stepkit::attr::identification)) record.Datum = datum;
      if (reference->isa(stepkit::entity::referenced_modified_datum))
        record.Material = LimitConditionBits(reference->enumName(stepkit::attr::modifier));
      DatumReferences.push_back({std::move(record)});
    }
  }
}

long S2GGDTRow::GetToleranceZone(Entity zone) {
  try {
    if (!zone) return PMI_NO_INPUT;
    if (Entity form = zone->ref(stepkit::attr::form)) {
      if (PmiVocabulary::Symbol symbol = PmiVocabulary::ZoneFormSymbol(S2GQuery::Text(form, stepkit::attr::name)))
        ZonePrefix = symbol;
    }
    for (Entity definition : S2GQuery::UsedIn(zone, stepkit::entity::projected_zone_definition, stepkit::attr::zone)) {
      Entity length = definition->ref(stepkit::attr::projected_length);
      if (length) {
        Shown shown;
        if (!ReadShown(store_ ? store_->Run : kNoRun, length, RoundingRule(), true, shown)) continue;
        Projected = true;
        ProjectedValue = shown.value;
        ProjectedValueText = shown.text;
        ProjectedDecimal = shown.decimals;
      }
      if (options_ && options_->SetColorToProjectionEndFace)
        if (Entity end = definition->ref(stepkit::attr::projection_end)) SetColorToProjectionEndFace(end);
    }
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GGDTRow::GetToleranceZone");
    return PMI_EXCEPTION;
  }
}

long S2GGDTRow::SetColorToProjectionEndFace(Entity projectionEnd) {
  try {
    if (!projectionEnd) return PMI_NO_INPUT;
    std::vector<Entity> members;
    if (projectionEnd->isa(stepkit::entity::composite_group_shape_aspect)) {
      for (Entity relation : S2GQuery::UsedIn(projectionEnd, stepkit::entity::shape_aspect_relationship,
                                              stepkit::attr::relating_shape_aspect))
        if (Entity related = relation->ref(stepkit::attr::related_shape_aspect)) members.push_back(related);
    } else if (projectionEnd->isa(stepkit::entity::shape_aspect)) {
      members.push_back(projectionEnd);
    }
    GxColorRecord red{};
    red.kind = 1;
    red.c[0] = 1.0;
    for (Entity member : members)
      for (Entity usage :
           S2GQuery::UsedIn(member, stepkit::entity::geometric_item_specific_usage, stepkit::attr::definition)) {
        Entity item = usage->ref(stepkit::attr::identified_item);
        if (!item || !item->isa(stepkit::entity::advanced_face) || !store_) continue;
        auto found = store_->EntityElementMap.find(item);
        if (found == store_->EntityElementMap.end() || !found->second) continue;
        unsigned char type = 0;
        if (ax_GetElementType(found->second, &type) == 0 && type == GX_ET_FACE)
          ax_SetFaceMaterialColor(found->second, &red);
      }
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GGDTRow::SetColorToProjectionEndFace");
    return PMI_EXCEPTION;
  }
}

void S2GGDTRow::GetRefDatumModifiers(Entity reference, S2GRefDatum& record) {
  if (!reference) return;
  const stepkit::Aggregate* modifiers = reference->agg(stepkit::attr::modifiers);
  if (!modifiers) return;
  for (const stepkit::Value& member : *modifiers) {
    // a modifier with a value is a typed entity, not an enumerator: passed over
    const stepkit::Value& value = member.untyped();
    if (value.kind() != stepkit::Value::Kind::Enum) continue;
    const PmiVocabulary::DatumReferenceModifier* modifier = PmiVocabulary::FindDatumReferenceModifier(value.asEnum());
    if (!modifier) continue;
    const unsigned bit = modifier->bit;
    using F = PmiVocabulary::DatumField;
    switch (modifier->field) {
      case F::kNone: break;
      case F::kMaterial: record.Material = static_cast<int>(bit); break;
      case F::kModifier: record.Modifier |= bit; break;
      case F::kDiameter: record.Diameter |= bit; break;
      case F::kSection: record.Section |= bit; break;
      case F::kSituation: record.Situation |= bit; break;
      case F::kDatumModifier: record.DatumModifier |= bit; break;
      case F::kFreedom: record.Freedom |= bit; break;
    }
  }
}

long S2GGDTRow::GetStpDatumReference(S2GRefDatum& record) {
  std::unordered_set<Entity> met;
  return GetStpDatumReference(record, 0, met);
}

long S2GGDTRow::GetStpDatumReference(S2GRefDatum& record, int depth, std::unordered_set<Entity>& met) {
  Entity reference = record.Reference;
  if (!reference || !(reference->isa(stepkit::entity::datum_reference_compartment) ||
                      reference->isa(stepkit::entity::datum_reference_element)))
    return PMI_STAGE_1;
  if (!met.insert(reference).second) return PMI_STAGE_2;
  GetRefDatumModifiers(reference, record);
  const stepkit::Value* base = reference->get(stepkit::attr::base);
  if (!base) return PMI_OK;
  if (Entity datum = base->untyped().asRef()) {
    if (datum->isa(stepkit::entity::datum) && datum->str(stepkit::attr::identification)) record.Datum = datum;
  } else if (const stepkit::Aggregate* list = base->untyped().asAggregate(); list && depth < kMaxCommonDatumDepth) {
    // a common datum list nests only as deep as a frame can show; a file that loops stops here
    for (Entity element : list->refs()) {
      S2GRefDatum child;
      child.Reference = element;
      if (GetStpDatumReference(child, depth + 1, met) == 0) record.Children.push_back(std::move(child));
    }
  }
  return PMI_OK;
}
