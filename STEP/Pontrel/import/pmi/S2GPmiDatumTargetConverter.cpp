#include "S2GPmiDatumTargetConverter.h"

#include <cctype>
#include <cmath>
#include <exception>

#include "PmiVocabulary.h"
#include "S2GImportState.h"
#include "S2GModelStore.h"
#include "S2GStepQuery.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "STEPUtilValueFormat.h"
#include "gux.h"
#include "gux_ann.h"
#include "stepkit/stepkit.h"
#include "PmiResult.h"

namespace {
using Entity = stepkit::Instance*;

Entity FindNamedMeasure(Entity representation, const char* name) {
  const stepkit::Aggregate* items = representation->agg(stepkit::attr::items);
  if (!items) return nullptr;
  for (Entity item : items->refs())
    if (item && item->isa(stepkit::entity::measure_with_unit) && S2GQuery::IsSet(item, stepkit::attr::name) &&
        S2GQuery::Text(item, stepkit::attr::name) == name)
      return item;
  return nullptr;
}

struct Size {
  std::string text;
  double value = 0;
  int decimals = 2;
};

// A size as the file shows it; false when its value cannot be read. A missing format shows two
// decimals.
bool ReadSize(const S2GRunContext& run, Entity measure, int roundingRule, Size& out) {
  double stored = STEPUtil::kUnsetDouble, base = STEPUtil::kUnsetDouble;
  int integers = STEPUtil::kUnsetDigits, decimals = STEPUtil::kUnsetDigits, zero = 1;
  if (!STEPUtil::GetMeasureValueAndFormat(measure, &stored, &base, &integers, &decimals, &zero) &&
      (stored == STEPUtil::kUnsetDouble || base == STEPUtil::kUnsetDouble))
    return false;
  // the integer part is never padded when no format asked for leading zeros
  if (integers == STEPUtil::kUnsetDigits) integers = 1;
  if (decimals == STEPUtil::kUnsetDigits) decimals = 2;
  out.text = STEPUtil::FormatDecimal(stored, integers, decimals, roundingRule, zero, run.sourceCadId);
  out.value = base;
  out.decimals = decimals;
  return true;
}

// The leading decimal digits of a target id; 0 when it does not start with one.
int LeadingNumber(const std::string& text) {
  long long value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    value = value * 10 + (c - '0');
    if (value > 1000000000) return 0;
  }
  return static_cast<int>(value);
}

void ReportException(const char* where) { ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", where); }

}  // namespace

int S2GPmiDatumTargetConverter::GetTargetType(const std::string& description) {
  const PmiVocabulary::TargetKind* kind = PmiVocabulary::FindTargetKind(description);
  return kind ? kind->type : PmiVocabulary::kTargetNone;
}

bool S2GPmiDatumTargetConverter::IsSemanticEntity(Entity definition) {
  return definition && definition->isa(stepkit::entity::datum_target);
}

bool S2GPmiDatumTargetConverter::GetTargetParameters(Entity target, std::vector<std::string>& texts,
                                                     std::vector<double>& values, std::vector<int>& decimals,
                                                     int& unitSystem) const {
  texts.clear();
  values.clear();
  decimals.clear();
  if (!target || !S2GQuery::IsSet(target, stepkit::attr::description)) return false;
  const PmiVocabulary::TargetKind* names =
      PmiVocabulary::FindTargetKind(S2GQuery::Text(target, stepkit::attr::description));
  if (!names || !names->first) return false;
  const int rounding = Options ? Options->PMIRoundingRule : 0;
  for (Entity property : S2GQuery::UsedIn(target, stepkit::entity::property_definition, stepkit::attr::definition)) {
    for (Entity link :
         S2GQuery::UsedIn(property, stepkit::entity::shape_definition_representation, stepkit::attr::definition)) {
      Entity representation = link->ref(stepkit::attr::used_representation);
      if (!representation) continue;
      Entity firstMeasure = FindNamedMeasure(representation, names->first);
      Size first;
      if (!firstMeasure || !ReadSize(Store->Run, firstMeasure, rounding, first)) continue;
      // a width that is there but does not read spoils this representation
      Entity secondMeasure = names->second ? FindNamedMeasure(representation, names->second) : nullptr;
      Size second;
      if (secondMeasure && !ReadSize(Store->Run, secondMeasure, rounding, second)) continue;
      for (const Size* size : {&first, secondMeasure ? &second : nullptr}) {
        if (!size) continue;
        texts.push_back(size->text);
        values.push_back(size->value);
        decimals.push_back(size->decimals);
      }
      unitSystem = STEPUtil::GetMeasureLengthUnit(firstMeasure);
      return true;
    }
  }
  return false;
}

long S2GPmiDatumTargetConverter::GetStpSemantic(const ov_TzAnnotationData& data) {
  try {
    Entity item = GetSemanticItem(data);
    if (!item) return PMI_NO_INPUT;
    if (!item->isa(stepkit::entity::datum_target) || !S2GQuery::IsSet(item, stepkit::attr::target_id))
      return PMI_STAGE_2;
    Entity datum = nullptr;
    for (Entity relation :
         S2GQuery::UsedIn(item, stepkit::entity::shape_aspect_relationship, stepkit::attr::relating_shape_aspect)) {
      Entity related = relation->ref(stepkit::attr::related_shape_aspect);
      if (related && related->isa(stepkit::entity::datum)) {
        datum = related;
        break;
      }
    }
    if (!datum) return PMI_STAGE_3;
    const std::string identification = S2GQuery::Text(datum, stepkit::attr::identification);
    if (identification.empty()) return PMI_STAGE_4;

    Target = item;
    Datum = datum;
    DatumFeature = GetDatumFeatureOfDatum(datum);
    const std::string id = S2GQuery::Text(item, stepkit::attr::target_id);
    Index = LeadingNumber(id);
    LowerText = identification + id;
    TargetType = GetTargetType(S2GQuery::Text(item, stepkit::attr::description));

    std::vector<std::string> texts;
    std::vector<double> values;
    std::vector<int> decimals;
    int unitSystem = 0;
    if (GetTargetParameters(item, texts, values, decimals, unitSystem)) {
      if (!texts.empty() && !values.empty()) {
        HasValue1 = true;
        Value1 = values[0];
        Value1Text = texts[0];
      }
      if (texts.size() == 2 && values.size() == 2) {
        HasValue2 = true;
        Value2 = values[1];
        Value2Text = texts[1];
      }
      if (!decimals.empty()) Decimal = decimals[0];
      UnitSystem = unitSystem;
    }
    if (TargetType == 3 && HasValue1) {
      UpperText = "#{diameter}" + Value1Text;
    } else if (TargetType == 4 && HasValue1) {
      UpperText = HasValue2 && std::fabs(Value1 - Value2) > 1e-12 ? Value1Text + "#{times}" + Value2Text
                                                                  : "#{square}" + Value1Text;
    }
    return PMI_OK;
  } catch (const std::exception&) {
    ReportException("S2GPmiDatumTargetConverter::GetStpSemantic");
    return PMI_EXCEPTION;
  }
}

long S2GPmiDatumTargetConverter::SetGuxSemantic(GxHandle* owner, GxHandle* annotation) {
  try {
    if (!owner || !*owner || !annotation || !*annotation) return PMI_NO_INPUT;
    if (!Target || !Datum) return PMI_STAGE_2;
    int flag = 0;
    if (v3_IsAnnDatumTarget(*annotation, &flag) != 0 || !flag) return PMI_STAGE_3;
    GxHandle a = *annotation;
    CheckPmiProperty(v3_SetDatumTargetIndex(a, Index), a, "Index");
    if (HasValue1) CheckPmiProperty(v3_SetDatumTargetValue1(a, Value1), a, "Value 1");
    if (HasValue2) CheckPmiProperty(v3_SetDatumTargetValue2(a, Value2), a, "Value 2");
    if (!LowerText.empty()) CheckPmiProperty(v3_SetDatumTargetLowerString(a, LowerText.c_str()), a, "Lower String");
    if (!UpperText.empty()) CheckPmiProperty(v3_SetDatumTargetUpperString(a, UpperText.c_str()), a, "Upper String");

    // The datum annotation: the one made from the datum's feature symbol (converted now when
    // the driver has not reached it yet), else one made for the datum alone, shared by all
    // its targets.
    GxHandle datumAnnotation = nullptr;
    const auto linked = [this](Entity entity) -> GxHandle {
      if (!entity || !Store) return nullptr;
      for (GxHandle h : Store->GetLinkedElements(entity)) {
        int type = 0, set = 0;
        if (h && v3_GetAnnType(h, &type, &set) == 0 && set && type == V3_ANN_DATUM) return h;
      }
      return nullptr;
    };
    if (DatumFeature) datumAnnotation = linked(DatumFeature);
    if (!datumAnnotation && DatumFeature) datumAnnotation = ConvertRelatingDatum(owner, DatumFeature);
    if (!datumAnnotation) datumAnnotation = linked(Datum);
    if (!datumAnnotation) {
      datumAnnotation = CreateDatumAnnotation(owner, Datum);
      if (datumAnnotation && Store) Store->AddLinkedElement(Datum, datumAnnotation);
    }
    if (datumAnnotation) CheckPmiProperty(v3_SetDatumTargetDatum(a, datumAnnotation), a, "Reference Datum");

    if (TargetType != 0) CheckPmiProperty(v3_SetDatumTargetType(a, TargetType), a, "Type");
    CheckPmiProperty(v3_SetDatumTargetDecimal(a, Decimal), a, "Decimal");
    if (UnitSystem != 0) CheckPmiProperty(v3_SetDatumTargetUnitSystem(a, UnitSystem), a, "Unit System");
    ConvertUserAttributes(Target, a);
    return PMI_OK;
  } catch (const std::exception&) {
    ReportException("S2GPmiDatumTargetConverter::SetGuxSemantic");
    return PMI_EXCEPTION;
  }
}

long S2GPmiDatumTargetConverter::ConvertRelation(const std::vector<Entity>& shapeAspects, GxHandle* annotation) {
  try {
    if (!annotation || !*annotation) return PMI_NO_INPUT;
    std::vector<Entity> aspects = shapeAspects;
    // without associated aspects the target and the features it is marked on say what is meant
    if (aspects.empty() && Target) {
      aspects.push_back(Target);
      for (Entity relation : S2GQuery::UsedIn(Target, stepkit::entity::feature_for_datum_target_relationship,
                                              stepkit::attr::related_shape_aspect))
        if (Entity feature = relation->ref(stepkit::attr::relating_shape_aspect)) aspects.push_back(feature);
    }
    if (!aspects.empty() && S2GPmiConverterBase::ConvertRelation(aspects, annotation) != 0)
      LogPmiPropertyLoss(*annotation, "Relation");
    return PMI_OK;
  } catch (const std::exception&) {
    ReportException("S2GPmiDatumTargetConverter::ConvertRelation");
    return PMI_EXCEPTION;
  }
}
