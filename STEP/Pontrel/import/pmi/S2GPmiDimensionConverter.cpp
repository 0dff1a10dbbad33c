// Semantic dimensions: the entity a dimension's presentation is linked to, its value
// representation (nominal value, limits, notes, modifiers), its plus-minus tolerance or fit, and
// the dimension annotation with its structured value made from them.
#include "S2GPmiDimensionConverter.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "PmiVocabulary.h"
#include "S2GModelStore.h"
#include "S2GPmiMeasure.h"
#include "S2GStepQuery.h"
#include "S2GUserAttribute.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "STEPUtilValueFormat.h"
#include "gux.h"
#include "gux_ann.h"
#include "stepkit/stepkit.h"
#include "PmiResult.h"

namespace {
using Entity = stepkit::Instance*;

using S2GPmi::FormatMeasure;
using S2GPmi::Measure;
using S2GPmi::ReadMeasure;
constexpr const char* kDegreeToken = "#{degree}";

bool IsAngleUnitKind(int kind) { return stepkit::units::isPlaneAngleUnit(kind); }
bool IsLengthUnitKind(int kind) { return stepkit::units::isLengthUnit(kind); }

// The measure's own text: its stored value in its own format, marked when in degrees.
std::string TextOf(const S2GRunContext& run, const Measure& m, int roundingRule) {
  std::string text = FormatMeasure(run, m.stored, m.integerDigits, m.decimalDigits, m.zeroFlag, roundingRule);
  if (m.degree) text += kDegreeToken;
  return text;
}

bool IsMeasureItemOfKind(Entity item, bool length) {
  if (!item || !item->isa(stepkit::entity::measure_representation_item)) return false;
  if (item->isa(length ? stepkit::entity::length_measure_with_unit : stepkit::entity::plane_angle_measure_with_unit))
    return true;
  const int kind = STEPUtil::GetUnitKind(item->ref(stepkit::attr::unit_component));
  return length ? IsLengthUnitKind(kind) : IsAngleUnitKind(kind);
}

// The first measure item of that name, a length before a plane angle.
Entity FindMeasureItem(const std::vector<Entity>& items, std::string_view name) {
  for (bool length : {true, false})
    for (Entity item : items)
      if (IsMeasureItemOfKind(item, length)) {
        std::optional<std::string_view> itemName = item->str(stepkit::attr::name);
        if (itemName && *itemName == name) return item;
      }
  return nullptr;
}

std::vector<Entity> ItemsOf(Entity representation) {
  const stepkit::Aggregate* items = representation ? representation->agg(stepkit::attr::items) : nullptr;
  return items ? items->refs() : std::vector<Entity>();
}

// The first referrer that has the entity it needs set; the others are passed over.
Entity FirstUserWith(Entity entity, std::string_view type, std::string_view attribute, std::string_view needed) {
  for (Entity user : S2GQuery::UsedIn(entity, type, attribute))
    if (user->ref(needed)) return user;
  return nullptr;
}

}  // namespace

// ---- kind ----------------------------------------------------------------------------------

bool S2GPmiDimensionConverter::IsSemanticEntity(Entity definition) {
  return definition &&
         (definition->isa(stepkit::entity::dimensional_size) || definition->isa(stepkit::entity::dimensional_location));
}

void S2GPmiDimensionConverter::SetKind(Entity entity, bool size) {
  const std::string& name = CharacteristicName;
  if (size) {
    if (entity->isa(stepkit::entity::angular_size)) {
      DimensionType = PmiVocabulary::kDimensionAngular;
    } else if (const PmiVocabulary::DimensionSizeKind* kind = PmiVocabulary::DimensionSizeKindOf(name)) {
      DimensionType = kind->type;
      if (kind->symbol != PmiVocabulary::kNoSymbol)
        SymbolType = name.find(PmiVocabulary::kSphericalPrefix) != std::string::npos ? kind->spherical : kind->symbol;
    }
  } else if (entity->isa(stepkit::entity::angular_location)) {
    DimensionType = PmiVocabulary::kDimensionAngular;
  } else if (PmiVocabulary::DimensionType type = PmiVocabulary::DimensionLocationTypeOf(name)) {
    DimensionType = type;
  }
}

long S2GPmiDimensionConverter::GetStpSemantic(const ov_TzAnnotationData& data) {
  try {
    Entity item = GetSemanticItem(data);
    if (!item) return PMI_NO_INPUT;
    const bool size = item->isa(stepkit::entity::dimensional_size);
    if (!size && !item->isa(stepkit::entity::dimensional_location)) return PMI_STAGE_2;
    (size ? SizeEntity : LocationEntity) = item;
    CharacteristicName = S2GQuery::Text(item, stepkit::attr::name);
    if (PmiVocabulary::IsDetailedDimensionName(CharacteristicName, size)) DetailedName = CharacteristicName;
    Directed = !size && item->isa(stepkit::entity::directed_dimensional_location);
    SetKind(item, size);
    if (long r = GetDimensionValue(item); r != 0) {
      ShowMessageLineF(STEP_MSG_ERROR, 0, "%s() = %d in %s()", "GetDimensionValue", static_cast<int>(r),
                       "S2GPmiDimensionConverter::GetStpSemantic");
      return PMI_STAGE_3;
    }
    if (long r = GetDimensionToleranceValue(item); r != 0) {
      ShowMessageLineF(STEP_MSG_ERROR, 0, "%s() = %d in %s()", "GetDimensionToleranceValue", static_cast<int>(r),
                       "S2GPmiDimensionConverter::GetStpSemantic");
      return PMI_STAGE_4;
    }
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiDimensionConverter::GetStpSemantic");
    return PMI_EXCEPTION;
  }
}

void S2GPmiDimensionConverter::ReportPathNotKept(GxHandle annotation) const {
  Entity dimension = SizeEntity ? SizeEntity : LocationEntity;
  if (!dimension || !(dimension->isa(stepkit::entity::dimensional_location_with_path) ||
                      dimension->isa(stepkit::entity::dimensional_size_with_path)))
    return;
  Entity path = dimension->ref(stepkit::attr::path);
  // the model keeps a dimension's sides, not the path measured along
  const std::string text = "Dimension '" + CharacteristicName + "' (#" + std::to_string(dimension->id()) +
                           "): its path (shape aspect '" + S2GQuery::Text(path, stepkit::attr::name) + "'" +
                           (path ? " #" + std::to_string(path->id()) : std::string()) + ") is not kept";
  v3_LogPmiPropertyLoss(annotation, "Path", text.c_str());
  ShowMessageLine(STEP_MSG_WARNING, 0, text.c_str());
}

// ---- values --------------------------------------------------------------------------------

int S2GPmiDimensionConverter::GetModifierCode(std::string_view text) {
  return PmiVocabulary::DimensionModifierOf(text);
}

long S2GPmiDimensionConverter::GetDimensionValue(Entity characteristic) {
  try {
    if (!characteristic) return PMI_NO_INPUT;
    if (!characteristic->isa(stepkit::entity::dimensional_size) &&
        !characteristic->isa(stepkit::entity::dimensional_location))
      return PMI_STAGE_2;
    Entity owner = FirstUserWith(characteristic, stepkit::entity::dimensional_characteristic_representation,
                                 stepkit::attr::dimension, stepkit::attr::representation);
    Entity representation = owner ? owner->ref(stepkit::attr::representation) : nullptr;
    const std::vector<Entity> items = ItemsOf(representation);
    if (items.empty()) return PMI_OK;
    const int rounding = Options ? Options->PMIRoundingRule : 0;

    const std::string representationName = S2GQuery::Text(representation, stepkit::attr::name);
    if (representationName == "independency") {
      StandardType = 2;
      DimensionSuffix = "#{i-circled}";
    } else if (representationName == "envelope requirement") {
      StandardType = 1;
      DimensionSuffix = "#{e-circled}";
    }

    Entity nominal = FindMeasureItem(items, "");
    if (!nominal) nominal = FindMeasureItem(items, "nominal value");
    if (nominal) {
      Measure m;
      if (!ReadMeasure(nominal, m)) return PMI_STAGE_5;
      Value = m.value;
      ValueZeroFlag = m.zeroFlag;
      if (m.decimalDigits != STEPUtil::kUnsetDigits) ValueDecimals = m.decimalDigits;
      ValueText = TextOf(Store->Run, m, rounding);
      UnitSystem = STEPUtil::GetMeasureLengthUnit(nominal);
      HasValue = true;
    }

    if (items.size() > 1) {
      Entity lower = FindMeasureItem(items, "lower limit");
      Entity upper = FindMeasureItem(items, "upper limit");
      if (lower || upper) ToleranceRepType = 4;
      if (lower && upper) {
        // the lower limit first, so the upper limit's decimals win
        auto readLimit = [&](Entity item, bool& zeroFlag, double& limit, std::string& text) {
          Measure m;
          if (!ReadMeasure(item, m)) return false;
          zeroFlag = m.zeroFlag;
          if (m.decimalDigits != STEPUtil::kUnsetDigits) ToleranceDecimals = m.decimalDigits;
          limit = m.value;
          text = TextOf(Store->Run, m, rounding);
          return true;
        };
        if (!readLimit(lower, LowerZeroFlag, LowerLimit, LowerLimitText)) return PMI_STAGE_7;
        if (!readLimit(upper, UpperZeroFlag, UpperLimit, UpperLimitText)) return PMI_STAGE_8;
        HasLimits = true;
      }
    }

    auto named = [](Entity item) { return item && S2GQuery::Text(item, stepkit::attr::name) == "dimensional note"; };
    for (Entity item : items) {
      if (!named(item) || !item->isa(stepkit::entity::descriptive_representation_item)) continue;
      const std::string description = S2GQuery::Text(item, stepkit::attr::description);
      if (description == "theoretical") Basic = true;
      if (description == "auxiliary") Reference = true;
      break;
    }
    for (Entity item : items) {
      if (!named(item) || !item->isa(stepkit::entity::compound_representation_item)) continue;
      const stepkit::Value* element = item->get(stepkit::attr::item_element);
      const stepkit::Aggregate* list = element ? element->untyped().asAggregate() : nullptr;
      if (list)
        for (Entity modifier : list->refs())
          if (modifier && modifier->isa(stepkit::entity::descriptive_representation_item))
            if (int code = GetModifierCode(S2GQuery::Text(modifier, stepkit::attr::description)))
              ModifierCodes.insert(code);
      break;
    }
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiDimensionConverter::GetDimensionValue");
    return PMI_EXCEPTION;
  }
}

long S2GPmiDimensionConverter::GetDimensionToleranceValue(Entity characteristic) {
  try {
    if (!characteristic) return PMI_NO_INPUT;
    if (!characteristic->isa(stepkit::entity::dimensional_size) &&
        !characteristic->isa(stepkit::entity::dimensional_location))
      return PMI_STAGE_2;
    Entity tolerance = FirstUserWith(characteristic, stepkit::entity::plus_minus_tolerance,
                                     stepkit::attr::toleranced_dimension, stepkit::attr::range);
    if (!tolerance) return PMI_OK;
    Entity range = tolerance->ref(stepkit::attr::range);
    if (!range) return PMI_STAGE_8;
    const int rounding = Options ? Options->PMIRoundingRule : 0;
    if (range->isa(stepkit::entity::tolerance_value)) {
      Entity upper = range->ref(stepkit::attr::upper_bound);
      Entity lower = range->ref(stepkit::attr::lower_bound);
      if (!upper) return PMI_STAGE_3;
      if (!lower) return PMI_STAGE_4;
      Measure high, low;
      if (!ReadMeasure(upper, high)) return PMI_STAGE_5;
      UpperZeroFlag = high.zeroFlag;
      ToleranceUpper = high.value;
      if (high.decimalDigits != STEPUtil::kUnsetDigits) ToleranceDecimals = high.decimalDigits;
      if (!ReadMeasure(lower, low)) return PMI_STAGE_6;
      LowerZeroFlag = low.zeroFlag;
      ToleranceLower = low.value;
      // the deviation shown with more decimals decides how many both show
      if (low.decimalDigits != STEPUtil::kUnsetDigits && low.decimalDigits > ToleranceDecimals)
        ToleranceDecimals = low.decimalDigits;
      if (std::fabs(ToleranceUpper + ToleranceLower) < 1e-12) {
        ToleranceRepType = 1;
        PlusMinusText = "#{plus-minus}" + FormatMeasure(Store->Run, high.stored, low.integerDigits, low.decimalDigits,
                                                        UpperZeroFlag || LowerZeroFlag, rounding);
        if (high.degree) PlusMinusText += kDegreeToken;
      } else {
        ToleranceRepType = 2;
        ToleranceLowerText = TextOf(Store->Run, low, rounding);
        ToleranceUpperText = TextOf(Store->Run, high, rounding);
        if (std::fabs(high.stored) > 1e-12) ToleranceUpperText.insert(0, "+");
      }
      return PMI_OK;
    }
    if (range->isa(stepkit::entity::limits_and_fits)) {
      std::optional<std::string_view> form = range->str(stepkit::attr::form_variance);
      std::optional<std::string_view> zone = range->str(stepkit::attr::zone_variance);
      if (!form || !zone) return PMI_STAGE_7;
      const std::string text = std::string(*form) + S2GQuery::Text(range, stepkit::attr::grade);
      if (*zone == "shaft") ShaftClassText = text;
      if (*zone == "hole") HoleClassText = text;
      return PMI_OK;
    }
    return PMI_STAGE_8;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiDimensionConverter::GetDimensionToleranceValue");
    return PMI_EXCEPTION;
  }
}

// ---- writing -------------------------------------------------------------------------------

long S2GPmiDimensionConverter::SetGuxSemantic(GxHandle* owner, GxHandle* annotation) {
  try {
    if (!owner || !*owner || !annotation || !*annotation) return PMI_NO_INPUT;
    int flag = 0;
    if (v3_IsAnnDimension(*annotation, &flag) != 0 || !flag) return PMI_STAGE_2;
    GxHandle a = *annotation;
    CheckPmiProperty(v3_SetDimensionType(a, DimensionType), a, "Dimension Type");
    CheckPmiProperty(v3_SetDimensionSubtype(a, 1), a, "Dimension Subtype");
    // a thickness names two faces like a distance does: the form keeps it a size
    if (SizeEntity || LocationEntity)
      CheckPmiProperty(v3_SetDimensionForm(a, SizeEntity ? 1 : 2), a, "Dimension Form");
    if (!DetailedName.empty()) CheckPmiProperty(v3_SetDimensionName(a, DetailedName.c_str()), a, "Dimension Name");
    if (Directed) CheckPmiProperty(v3_SetDimensionDirected(a, 1), a, "Directed");
    ReportPathNotKept(a);
    if (Basic) CheckPmiProperty(v3_SetDimensionBasicFlag(a, 1), a, "Basic Flag");
    if (Reference) CheckPmiProperty(v3_SetDimensionReferenceFlag(a, 1), a, "Reference Flag");
    if (StandardType != 0) CheckPmiProperty(v3_SetAnnStandardType(a, StandardType), a, "Standard Type");
    if (!DimensionSuffix.empty())
      CheckPmiProperty(v3_SetDimensionSuffix(a, DimensionSuffix.c_str()), a, "Dimension Suffix");

    GxHandle value = nullptr;
    if (v3_CreateAnnotation3(V3_ANN_STRUCT_VALUE, *owner, &value) != 0 || !value) {
      LogPmiPropertyLoss(a, "Structured value");
      value = nullptr;
    }
    if (value) {
      std::string prefix, suffix;
      for (int code : ModifierCodes) {
        if (code == PmiVocabulary::kSymbolControlledRadius) prefix += "#{circular-radius}";
        if (code == PmiVocabulary::kSymbolSquare) suffix += "#{square}";
        if (code == PmiVocabulary::kSymbolStatistical) suffix += "#{statistical-tolerance}";
        if (code == PmiVocabulary::kSymbolContinuousFeature) suffix += "#{continuous-feature}";
      }
      const double origin[3] = {0, 0, 0};
      CheckPmiProperty(v3_SetAnnXYZ(value, origin), a, "XYZ");
      if (!prefix.empty()) CheckPmiProperty(v3_SetStructuredValuePrefix(value, prefix.c_str()), a, "Structured Value Prefix");
      if (!suffix.empty()) CheckPmiProperty(v3_SetStructuredValueSuffix(value, suffix.c_str()), a, "Structured Value Suffix");
      if (SymbolType != 0) CheckPmiProperty(v3_SetStructuredValueSymbolType(value, SymbolType), a, "Symbol");
      if (HasValue) {
        CheckPmiProperty(v3_SetStructuredValueValue(value, Value), a, "Value");
        CheckPmiProperty(v3_SetStructuredValueValueAsString(value, ValueText.c_str()), a, "Value as String");
      }
      CheckPmiProperty(v3_SetStructuredValueDecimal(value, ValueDecimals), a, "Decimal");
      // a format without zeros ("NR2..") drops them on both sides of the point, as the texts show
      CheckPmiProperty(v3_SetStructuredValueValueLeadingZero(value, ValueZeroFlag ? 1 : 0), a, "Value Leading Zero");
      CheckPmiProperty(v3_SetStructuredValueValueTrailingZero(value, ValueZeroFlag ? 1 : 0), a, "Value Trailing Zero");
      const int type = ToleranceRepType;
      if (type != 0) CheckPmiProperty(v3_SetStructuredValueToleranceRep(value, type), a, "Tolerance Representation Type");
      if (type == 1 || type == 2) {
        CheckPmiProperty(v3_SetStructuredValueToleranceUpper(value, ToleranceUpper), a, "Tolerance Upper");
        CheckPmiProperty(v3_SetStructuredValueToleranceLower(value, ToleranceLower), a, "Tolerance Lower");
      }
      if (type == 1)
        CheckPmiProperty(v3_SetStructuredValueTolerancePlusMinusAsString(value, PlusMinusText.c_str()), a,
                         "Tolerance Plus Minus as String");
      if (type == 2) {
        CheckPmiProperty(v3_SetStructuredValueToleranceUpperAsString(value, ToleranceUpperText.c_str()), a,
                         "Tolerance Upper as String");
        CheckPmiProperty(v3_SetStructuredValueToleranceLowerAsString(value, ToleranceLowerText.c_str()), a,
                         "Tolerance Lower as String");
      }
      if (type == 4 && HasLimits) {
        CheckPmiProperty(v3_SetStructuredValueImmediateUpper(value, UpperLimit), a, "Immediate Upper");
        CheckPmiProperty(v3_SetStructuredValueImmediateLower(value, LowerLimit), a, "Immediate Lower");
        CheckPmiProperty(v3_SetStructuredValueImmediateUpperAsString(value, UpperLimitText.c_str()), a,
                         "Immediate Upper as String");
        CheckPmiProperty(v3_SetStructuredValueImmediateLowerAsString(value, LowerLimitText.c_str()), a,
                         "Immediate Lower as String");
      }
      if (type == 4 && !HasLimits) LogPmiPropertyLoss(a, "Immediate Tolerance");
      if (type != 0) {
        CheckPmiProperty(v3_SetStructuredValueToleranceDecimal(value, ToleranceDecimals), a, "Tolerance Decimal");
        const int zeros = UpperZeroFlag || LowerZeroFlag ? 1 : 0;
        CheckPmiProperty(v3_SetStructuredValueToleranceLeadingZero(value, zeros), a, "Tolerance Leading Zeros");
        CheckPmiProperty(v3_SetStructuredValueToleranceTrailingZero(value, zeros), a, "Tolerance Trailing Zeros");
      }
      if (!HoleClassText.empty())
        CheckPmiProperty(v3_SetStructuredValueHoleFitToleranceClassAsString(value, HoleClassText.c_str()), a,
                         "Hole Tolerance");
      else if (!ShaftClassText.empty())
        CheckPmiProperty(v3_SetStructuredValueShaftFitToleranceClassAsString(value, ShaftClassText.c_str()), a,
                         "Shaft Tolerance");
      if (UnitSystem != 0) CheckPmiProperty(v3_SetStructuredValueUnitSystem(value, UnitSystem), a, "Unit System");
      CheckPmiProperty(v3_SetDimensionStructuredValue(a, value), a, "Structured Value");
    }

    GxHandle text = nullptr;
    if (v3_CreateAnnotation3(V3_ANN_TEXT_PROP, *owner, &text) != 0 || !text)
      LogPmiPropertyLoss(a, "Text Property");
    else
      CheckPmiProperty(v3_SetAnnTextProp(a, text), a, "Text Property");
    CheckPmiProperty(v3_SetAnnOriginType(a, 13), a, "Origin Type");
    ConvertUserAttributes(GetSemanticEntity(), a);
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiDimensionConverter::SetGuxSemantic");
    return PMI_EXCEPTION;
  }
}

long S2GPmiDimensionConverter::ConvertRelation(const std::vector<Entity>& shapeAspects, GxHandle* annotation) {
  try {
    if (!annotation || !*annotation) return PMI_NO_INPUT;
    std::vector<Entity> aspects = shapeAspects;
    Entity relating = LocationEntity ? LocationEntity->ref(stepkit::attr::relating_shape_aspect) : nullptr;
    Entity related = LocationEntity ? LocationEntity->ref(stepkit::attr::related_shape_aspect) : nullptr;
    // without associated aspects the dimension's own aspects say what is measured
    if (aspects.empty()) {
      if (SizeEntity) {
        if (Entity applies = SizeEntity->ref(stepkit::attr::applies_to)) aspects.push_back(applies);
      } else if (LocationEntity) {
        if (relating) aspects.push_back(relating);
        if (related) aspects.push_back(related);
      }
    }
    // a location's relating side first: the elements it gives are that side (the origin of a
    // directed distance), the others the related side
    auto front = relating && related ? std::find(aspects.begin(), aspects.end(), relating) : aspects.end();
    if (front != aspects.end()) std::rotate(aspects.begin(), front, front + 1);
    int relatingElements = 0, total = 0;
    if (!aspects.empty() && RelateToShapeAspects(aspects, annotation, &relatingElements, &total) != 0)
      LogPmiPropertyLoss(*annotation, "Relation");
    if (front != aspects.end() && relatingElements > 0 && relatingElements < total)
      CheckPmiProperty(v3_SetDimensionRelatingCount(*annotation, relatingElements), *annotation, "Relating Side");
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiDimensionConverter::ConvertRelation");
    return PMI_EXCEPTION;
  }
}
