#include "S2GPmiGdtConverter.h"

#include <algorithm>
#include <exception>
#include <set>

#include "S2GModelStore.h"
#include "S2GStepQuery.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux_ann.h"
#include "stepkit/stepkit.h"
#include "PmiResult.h"

namespace {
using Entity = stepkit::Instance*;

// Relationships that join the rows of one frame. Others ("precedence", "simultaneity") relate
// separate frames, which stay annotations of their own.
bool JoinsRows(Entity relationship) {
  return STEPUtil::IsSameStringNoCase(S2GQuery::Text(relationship, stepkit::attr::name).c_str(), "composite");
}

// The row on the other side of the first composite relationship that holds the tolerance on
// this side.
Entity RowBeside(Entity tolerance, std::string_view side, std::string_view otherSide) {
  for (Entity relation : S2GQuery::UsedIn(tolerance, stepkit::entity::geometric_tolerance_relationship, side))
    if (Entity other = relation->ref(otherSide); other && JoinsRows(relation)) return other;
  return nullptr;
}

// A frame has at most a few rows; a file whose chain is longer (or loops) ends here.
constexpr std::size_t kMaxRows = V3_ANN_MAX_ROWS;

// The datum annotation already made from a datum feature, or null.
GxHandle LinkedDatumAnnotation(S2GModelStore* store, Entity feature) {
  if (!store) return nullptr;
  for (GxHandle element : store->GetLinkedElements(feature)) {
    int type = 0, set = 0;
    if (v3_GetAnnType(element, &type, &set) == 0 && set && type == V3_ANN_DATUM) return element;
  }
  return nullptr;
}

}  // namespace

bool S2GPmiGDTConverter::IsSemanticEntity(Entity definition) {
  return definition && definition->isa(stepkit::entity::geometric_tolerance);
}

S2GPmiGDTConverter::Entity S2GPmiGDTConverter::GetRelatedTolerance(Entity tolerance) {
  return RowBeside(tolerance, stepkit::attr::relating_geometric_tolerance, stepkit::attr::related_geometric_tolerance);
}

S2GPmiGDTConverter::Entity S2GPmiGDTConverter::GetRelatingTolerance(Entity tolerance) {
  return RowBeside(tolerance, stepkit::attr::related_geometric_tolerance, stepkit::attr::relating_geometric_tolerance);
}

std::vector<std::pair<int, int>> S2GPmiGDTConverter::GetRowSpans(const std::vector<int>& types) {
  std::vector<std::pair<int, int>> spans;
  for (std::size_t first = 0; first < types.size();) {
    std::size_t end = first + 1;
    while (end < types.size() && types[end] == types[first]) ++end;
    if (end - first > 1) spans.emplace_back(static_cast<int>(first), static_cast<int>(end - first));
    first = end;
  }
  return spans;
}

long S2GPmiGDTConverter::GetStpSemantic(const ov_TzAnnotationData& data) {
  try {
    Entity item = GetSemanticItem(data);
    if (!item) return PMI_NO_INPUT;
    return ReadFrame(item);
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiGDTConverter::GetStpSemantic");
    return PMI_EXCEPTION;
  }
}

long S2GPmiGDTConverter::ReadFrame(Entity tolerance) {
  try {
    if (!tolerance || !tolerance->isa(stepkit::entity::geometric_tolerance)) return PMI_STAGE_2;
    // a presentation may be linked to a lower row: the frame starts at its top
    std::set<Entity> seen = {tolerance};
    for (Entity upper = GetRelatingTolerance(tolerance); upper && seen.insert(upper).second && seen.size() < kMaxRows;
         upper = GetRelatingTolerance(upper))
      tolerance = upper;

    Rows.clear();
    Tolerance = tolerance;
    S2GGDTRow top(Store, Options, tolerance);
    if (long rc = top.GetStpGdtSemantic(); rc != 0) {
      ShowMessageLineF(STEP_MSG_ERROR, 0, "%s() = %d in %s()", "zTopGDTRow.GetStpGdtSemantic", static_cast<int>(rc),
                       "S2GPmiGDTConverter::GetStpSemantic");
      return PMI_STAGE_3;
    }
    Rows.push_back(std::move(top));
    seen = {tolerance};
    for (Entity next = GetRelatedTolerance(tolerance); next && seen.insert(next).second && Rows.size() < kMaxRows;
         next = GetRelatedTolerance(next)) {
      S2GGDTRow row(Store, Options, next);
      if (long rc = row.GetStpGdtSemantic(); rc != 0) {
        ShowMessageLineF(STEP_MSG_ERROR, 0, "%s() = %d in %s()", "zGDTRow.GetStpGdtSemantic", static_cast<int>(rc),
                         "S2GPmiGDTConverter::GetStpSemantic");
        return PMI_STAGE_4;
      }
      Rows.push_back(std::move(row));
    }
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiGDTConverter::GetStpSemantic");
    return PMI_EXCEPTION;
  }
}

long S2GPmiGDTConverter::CreateAXRefDatumRefDatumsAndDatums(const S2GRefDatum& record, GxHandle refDatum,
                                                            GxHandle* owner, GxHandle annotation, int depth) {
  try {
    if (!refDatum) return PMI_NO_INPUT;
    if (record.Material) v3_SetRefDatumConditionalModifier(refDatum, record.Material);
    if (record.Modifier) v3_SetRefDatumModifier(refDatum, static_cast<int>(record.Modifier));
    if (record.Diameter) v3_SetRefDatumDiameterModifier(refDatum, static_cast<int>(record.Diameter));
    if (record.Section) v3_SetRefDatumSectionModifier(refDatum, static_cast<int>(record.Section));
    if (record.Situation) v3_SetRefDatumSituationModifier(refDatum, static_cast<int>(record.Situation));
    if (record.DatumModifier) v3_SetRefDatumDatumModifier(refDatum, static_cast<int>(record.DatumModifier));
    if (record.Freedom) v3_SetRefDatumFreedomDegree(refDatum, static_cast<int>(record.Freedom));

    if (record.Datum) {
      GxHandle datum = nullptr;
      if (Entity feature = GetDatumFeatureOfDatum(record.Datum)) {
        datum = LinkedDatumAnnotation(Store, feature);
        if (!datum) datum = ConvertRelatingDatum(owner, feature);
      }
      // the datum annotation gives the label; without one the label is kept on its own
      if (datum)
        CheckPmiProperty(v3_SetRefDatumDatum(refDatum, datum), annotation, "Reference Datum");
      else
        CheckPmiProperty(
            v3_SetRefDatumLabel(refDatum, S2GQuery::Text(record.Datum, stepkit::attr::identification).c_str()),
            annotation, "Reference Datum Label");
      return PMI_OK;
    }
    if (record.Children.empty()) return PMI_OK;
    // a common datum (A-B): one sub reference per datum, in the list's order
    std::vector<GxHandle> children;
    for (const S2GRefDatum& child : record.Children) {
      GxHandle sub = nullptr;
      if (v3_CreateAnnotation3(V3_ANN_REF_DATUM, owner ? *owner : nullptr, &sub) != 0 || !sub) {
        LogPmiPropertyLoss(annotation, "Reference Datum");
        continue;
      }
      if (depth < S2GGDTRow::kMaxCommonDatumDepth)
        CreateAXRefDatumRefDatumsAndDatums(child, sub, owner, annotation, depth + 1);
      children.push_back(sub);
    }
    CheckPmiProperty(v3_SetRefDatumRefDatums(refDatum, children.data(), static_cast<int>(children.size())), annotation,
                     "Reference Datums");
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiGDTConverter::CreateAXRefDatumRefDatumsAndDatums");
    return PMI_EXCEPTION;
  }
}

long S2GPmiGDTConverter::SetGuxSemantic(GxHandle* owner, GxHandle* annotation) {
  try {
    if (!owner || !*owner || !annotation || !*annotation) return PMI_NO_INPUT;
    int flag = 0;
    if (v3_IsAnnGdt(*annotation, &flag) != 0 || !flag) return PMI_STAGE_2;
    GxHandle a = *annotation;
    bool separate = false;
    std::vector<int> types;
    for (std::size_t index = 0; index < Rows.size(); ++index) {
      const S2GGDTRow& row = Rows[index];
      const int i = static_cast<int>(index);
      types.push_back(row.GdtType);
      CheckPmiProperty(v3_SetGdtType(a, row.GdtType, i), a, "GDT Type");
      if (row.HasValue) CheckPmiProperty(v3_SetGdtValue(a, row.Value, i), a, "Value");
      CheckPmiProperty(v3_SetGdtDecimal(a, row.Decimal, i), a, "Decimal");
      if (row.ZonePrefix == PmiVocabulary::kSymbolDiameter)
        CheckPmiProperty(v3_SetGdtPrefix(a, "#{diameter}", i), a, "Prefix");
      if (row.ZonePrefix == PmiVocabulary::kSymbolSphericalDiameter)
        CheckPmiProperty(v3_SetGdtPrefix(a, "#{spherical-diameter}", i), a, "Prefix");
      if (row.Projected) {
        CheckPmiProperty(v3_SetGdtProjectedValue(a, row.ProjectedValue, i), a, "Projected Value");
        CheckPmiProperty(v3_SetGdtProjectedValueAsString(a, row.ProjectedValueText.c_str(), i), a,
                         "Projected Value as String");
        CheckPmiProperty(v3_SetGdtProjectedDecimal(a, row.ProjectedDecimal, i), a, "Projected Value Decimal");
      }
      using namespace PmiVocabulary;
      auto word = [&](ModifierWord w) { return static_cast<int>(row.Words[w]); };
      if (word(kModifierWord)) CheckPmiProperty(v3_SetGdtModifier(a, word(kModifierWord), i), a, "Modifier");
      if (word(kConditionalWord))
        CheckPmiProperty(v3_SetGdtConditionalModifier(a, word(kConditionalWord), i), a, "Conditional Modifier");
      if (word(kAssociationWord))
        CheckPmiProperty(v3_SetGdtAssociationModifier(a, word(kAssociationWord), i), a, "Association Modifier");
      if (word(kRefAssociationWord))
        CheckPmiProperty(v3_SetGdtReferenceAssociationModifier(a, word(kRefAssociationWord), i), a,
                         "Reference Association Modifier");
      if (word(kRefAssociationParameterWord))
        CheckPmiProperty(v3_SetGdtReferenceAssociationParameterModifier(a, word(kRefAssociationParameterWord), i), a,
                         "Reference Association Parameter Modifier");
      separate = separate || row.SeparateRequirement;
      if (row.Words[kModifierWord] & kMaximumBit) {
        CheckPmiProperty(v3_SetGdtMaximumValue(a, row.MaximumValue, i), a, "Maximum Value");
        CheckPmiProperty(v3_SetGdtMaximumValueAsString(a, row.MaximumValueText.c_str(), i), a,
                         "Maximum Value as String");
        CheckPmiProperty(v3_SetGdtMaximumDecimal(a, row.MaximumDecimal, i), a, "Maximum Value Decimal");
      }
      if (row.RestrictedZone) {
        GxHandle zone = nullptr;
        CheckPmiProperty(v3_CreateAnnotation3(V3_ANN_RESTRICTED_ZONE, *owner, &zone), a, "Restricted Zone");
        if (zone) {
          CheckPmiProperty(v3_SetRestrictedZoneType(zone, row.AreaType), a, "Restricted Zone Type");
          auto value = [&](double size, int (*set)(GxHandle, GxHandle), const char* what, const char* valueWhat) {
            GxHandle v = nullptr;
            CheckPmiProperty(v3_CreateAnnotation3(V3_ANN_VALUE, *owner, &v), a, what);
            if (!v) return;
            CheckPmiProperty(v3_SetValueValue(v, size), a, valueWhat);
            CheckPmiProperty(set(zone, v), a, what);
          };
          value(row.UnitSize, v3_SetRestrictedZoneValue1, "Restricted Zone Value 1", "Value Value 1");
          if (row.HasSecondUnitSize)
            value(row.SecondUnitSize, v3_SetRestrictedZoneValue2, "Restricted Zone Value 2", "Value Value 2");
          CheckPmiProperty(v3_SetGdtRestrictedZone(a, zone, i), a, "Restricted Zone");
        }
      }
      if (row.Disposition == 1 || row.Disposition == 2) {
        CheckPmiProperty(v3_SetGdtDispositionModifier(a, row.Disposition, i), a, "Disposition Modifier");
        CheckPmiProperty(v3_SetGdtUnequallyDisposedZoneValue(a, row.UnequalValue, i), a, "Unequally Disposed Value");
        CheckPmiProperty(v3_SetGdtUnequallyDisposedZoneValueAsString(a, row.UnequalValueText.c_str(), i), a,
                         "Unequally Disposed Value as String");
        CheckPmiProperty(v3_SetGdtUnequallyDisposedZoneDecimal(a, row.UnequalDecimal, i), a,
                         "Unequally Disposed Value Decimal");
      }
      if (word(kContinuousWord))
        CheckPmiProperty(v3_SetGdtContinuousModifier(a, word(kContinuousWord), i), a, "Continuous Modifier");
      if (word(kDiameterWord))
        CheckPmiProperty(v3_SetGdtDiameterModifier(a, word(kDiameterWord), i), a, "Diameter Modifier");
      if (word(kSectionWord))
        CheckPmiProperty(v3_SetGdtSectionModifier(a, word(kSectionWord), i), a, "Section Modifier");

      // one data cell per compartment, an empty one where the compartment is missing, so later
      // datums keep their places
      std::vector<GxHandle> cells;
      for (const std::vector<S2GRefDatum>& compartment : row.DatumReferences) {
        GxHandle cell = nullptr;
        CheckPmiProperty(v3_CreateAnnotation3(V3_ANN_DATA_CELL, *owner, &cell), a, "Data Cell");
        if (!cell) continue;
        if (compartment.size() == 1) {
          GxHandle reference = nullptr;
          CheckPmiProperty(v3_CreateAnnotation3(V3_ANN_REF_DATUM, *owner, &reference), a, "Reference Datum");
          if (reference) {
            CreateAXRefDatumRefDatumsAndDatums(compartment.front(), reference, owner, a);
            v3_SetDataCellRefDatum(cell, reference);
          }
        }
        cells.push_back(cell);
      }
      if (!cells.empty())
        CheckPmiProperty(v3_SetGdtDataCell(a, cells.data(), static_cast<int>(cells.size()), i), a, "Data Cell");
      if (index == 0 && row.UnitSystem != 0)
        CheckPmiProperty(v3_SetGdtUnitSystem(a, row.UnitSystem), a, "Unit System");
    }
    for (const auto& [first, length] : GetRowSpans(types))
      CheckPmiProperty(v3_SetGdtRowSpan(a, length, 0, first), a, "Row Span");
    if (separate) CheckPmiProperty(v3_SetGdtLowerString(a, "SEP REQT"), a, "Lower String");
    CheckPmiProperty(v3_SetAnnOriginType(a, 13), a, "Origin Type");
    ConvertUserAttributes(Tolerance, a);
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiGDTConverter::SetGuxSemantic");
    return PMI_EXCEPTION;
  }
}

long S2GPmiGDTConverter::ConvertRelation(const std::vector<Entity>& shapeAspects, GxHandle* annotation) {
  try {
    if (!annotation || !*annotation) return PMI_NO_INPUT;
    if (!shapeAspects.empty()) {
      if (S2GPmiConverterBase::ConvertRelation(shapeAspects, annotation) != 0)
        LogPmiPropertyLoss(*annotation, "Relation");
      return PMI_OK;
    }
    // without associated aspects each row's toleranced aspect says what is toleranced
    std::vector<Entity> aspects;
    for (const S2GGDTRow& row : Rows) {
      Entity target = row.Tolerance ? row.Tolerance->ref(stepkit::attr::toleranced_shape_aspect) : nullptr;
      if (target && target->isa(stepkit::entity::shape_aspect) &&
          std::find(aspects.begin(), aspects.end(), target) == aspects.end())
        aspects.push_back(target);
    }
    if (!aspects.empty() && S2GPmiConverterBase::ConvertRelation(aspects, annotation) != 0)
      LogPmiPropertyLoss(*annotation, "Relation");
    return PMI_OK;
  } catch (const std::exception&) {
    ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", "S2GPmiGDTConverter::ConvertRelation");
    return PMI_EXCEPTION;
  }
}

void S2GPmiGDTConverter::RegisterLinks(const ov_TzAnnotationData& data, GxHandle* annotation) {
  S2GPmiConverterBase::RegisterLinks(data, annotation);
  if (!annotation || !*annotation || !Store) return;
  for (const S2GGDTRow& row : Rows)
    if (row.Tolerance && row.Tolerance != Tolerance) Store->AddLinkedElement(row.Tolerance, *annotation);
}
