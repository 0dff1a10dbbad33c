#include "G2SPmiVPConverter.h"

#include <cmath>

#include <stepkit/stepkit.h>
#include <stepkit/units.h>

#include "AxFreeGuard.h"
#include "G2SGeometricVP.h"
#include "G2SModelStore.h"
#include "G2SOptionAccessor.h"
#include "G2SPmiConverterBase.h"
#include "G2SPmiDatumConverter.h"
#include "G2SPmiGdtConverter.h"
#include "G2SUnit.h"
#include "STEPUtilUnits.h"
#include "gux.h"
#include "gux_ann.h"

using Entity = G2SPmiVPConverter::Entity;

namespace {
constexpr char kPropertyName[] = "pmi validation property";

std::vector<GxHandle> RelatedElements(const G2SPmiConverterBase& converter) {
  std::vector<GxHandle> elements;
  for (const auto& related : converter.GetRelatedElements()) elements.push_back(related.second);
  return elements;
}

bool IsElementOfType(GxHandle element, unsigned char wanted) {
  unsigned char type = 255;
  return element && ax_GetElementType(element, &type) == 0 && type == wanted;
}

// Millimetres per coordinate unit of the body an element belongs to.
double ElementUnit(GxHandle element) {
  GxHandle body = nullptr;
  if (ax_GetElementBody(element, &body) != 0 || !body) return 1.0;
  return G2SBodyLengthUnit(body);
}
}  // namespace

G2SPmiVPConverter::G2SPmiVPConverter(G2SModelStore* store, const G2SOptionAccessor* accessor, const G2SUnit* unit,
                                     Entity context, const G2SMeasureMemo* measures)
    : store_(store),
      accessor_(accessor),
      unit_(unit),
      measures_(measures),
      properties_(store, context, accessor && accessor->GetOptions()->AP214RepresentationItemFormat) {}

// ---- counting ----------------------------------------------------------------------------------

void G2SPmiVPConverter::CountAnnotation(const G2SPmiConverterBase& converter) {
  ++annotations_;
  semanticTextNotes_ += converter.GetSemanticTextPropertyCount();
  if (!converter.IsSemanticEntityCreated()) return;
  ++semanticElements_;
  Entity semantic = converter.GetSemanticEntity();
  switch (converter.GetPmiKind()) {
    case 101:
      if (const auto* datum = dynamic_cast<const G2SPmiDatumConverter*>(&converter))
        if (!datum->GetLabel().empty()) datumLabels_.insert(datum->GetLabel());
      break;
    case 102: ++datumTargets_; break;
    case 104:
      // One written tolerance per frame row; one composite relationship per row below the
      // first of a composite frame.
      if (const auto* gdt = dynamic_cast<const G2SPmiGDTConverter*>(&converter)) {
        geometricTolerances_ += static_cast<int>(gdt->GetIdentifiedSemanticEntities().size());
        compositeTolerances_ += gdt->GetCompositeCount();
      }
      break;
    case 105:
      if (semantic && semantic->isa(stepkit::entity::dimensional_location))
        ++dimensionalLocations_;
      else if (semantic && semantic->isa(stepkit::entity::dimensional_size))
        ++dimensionalSizes_;
      break;
    default: break;
  }
}

// ---- measures ----------------------------------------------------------------------------------

std::optional<double> G2SPmiVPConverter::CalculateAffectedArea(const std::vector<GxHandle>& elements) {
  const ov_TzVztToStepOpt* options = accessor_->GetOptions();
  const double tolerances[2] = {options->TolMeshMMForCalcAffectedArea, options->TolMeshDegreeForCalcAffectedArea};
  std::optional<double> sum;
  for (GxHandle element : elements) {
    if (!IsElementOfType(element, GX_ET_FACE)) continue;
    auto [it, fresh] = faceAreas_.try_emplace(element);
    if (fresh) {
      double area = 0.0;
      const std::optional<double> integrated = measures_ ? measures_->FaceArea(element) : std::nullopt;
      if (integrated) area = *integrated;
      // A body keeps the length unit of its file.
      if (integrated || ax_CalculateFaceArea(tolerances, element, &area) == 0) {
        const double unit = ElementUnit(element);
        it->second = area * unit * unit;
      }
    }
    if (it->second) sum = sum.value_or(0.0) + *it->second;
  }
  return sum;
}

const std::set<GxHandle>& G2SPmiVPConverter::IsolatedEdges(GxHandle body) {
  auto [it, fresh] = isolatedEdges_.try_emplace(body);
  if (fresh) {
    int count = 0;
    GxHandle* edges = nullptr;
    AxFreeGuard<GxHandle> guard(&edges);
    if (ax_GetAllIsoEdge(body, &count, &edges) == 0 && edges)
      for (int i = 0; i < count; ++i) it->second.insert(edges[i]);
  }
  return it->second;
}

std::optional<double> G2SPmiVPConverter::CalculateAffectedCurveLength(const std::vector<GxHandle>& elements) {
  const bool withIsolated = accessor_->GetOptions()->CalcAffectedLengthOfIsoCurve;
  std::optional<double> sum;
  for (GxHandle element : elements) {
    if (!IsElementOfType(element, GX_ET_EDGE)) continue;
    GxHandle body = nullptr;
    if (!withIsolated && ax_GetElementBody(element, &body) == 0 && body && IsolatedEdges(body).count(element)) continue;
    GxHandle curve = nullptr;
    double length = 0.0;
    if (ax_GetEdgeCurve(element, &curve) != 0 || !curve || ax_clcvln(curve, &length) != 0) continue;
    sum = sum.value_or(0.0) + length * ElementUnit(element);
  }
  return sum;
}

std::int32_t G2SPmiVPConverter::UnitSystemOf(GxHandle annotation) const {
  const std::int32_t system = unit_->GetAnnotationUnitSystem(annotation);
  // An annotation that names no unit system of its own is measured in the file's unit.
  return system != KovAnUnitNone ? system : unit_->GetUnitKind();
}

namespace {
// A measure item of the value in millimetres (powered by the unit's dimension) in the unit of
// that code; null when the unit cannot be made.
Entity MakeMeasure(stepkit::Design& d, std::int32_t code, double valueMm, const char* name, const char* measureType) {
  Entity unit = stepkit::units::makeUnit(d, code);
  const double value = valueMm * STEPUtil::GetUnitFactorFromMillimetre(code);
  Entity item = unit ? stepkit::units::makeMeasureItem(d, value, unit, name) : nullptr;
  if (item) item->setTyped(stepkit::attr::value_component, measureType, value);
  return item;
}
}  // namespace

Entity G2SPmiVPConverter::MakeAffectedAreaItem(const std::vector<GxHandle>& elements, std::int32_t unitSystem) {
  const std::int32_t code = STEPUtil::GetStepAreaUnit(unitSystem);
  const std::optional<double> area = code ? CalculateAffectedArea(elements) : std::nullopt;
  return area ? MakeMeasure(*store_->GetDesign(), code, *area, "affected area", "area_measure") : nullptr;
}

Entity G2SPmiVPConverter::MakeAffectedCurveLengthItem(const std::vector<GxHandle>& elements,
                                                      std::int32_t unitSystem) {
  const std::int32_t code = STEPUtil::GetStepLengthUnit(unitSystem);
  const std::optional<double> length = code ? CalculateAffectedCurveLength(elements) : std::nullopt;
  return length ? MakeMeasure(*store_->GetDesign(), code, *length, "affected curve length", "positive_length_measure")
                : nullptr;
}

// ---- writing -----------------------------------------------------------------------------------

Entity G2SPmiVPConverter::WriteProperty(Entity definition, const std::vector<Entity>& items, Entity property) {
  if (!definition || items.empty() || !properties_.GetContext()) return nullptr;
  Entity representation = nullptr;
  properties_.CreatePropertyRepresentation(property, representation);
  if (!property || !representation) return nullptr;
  property->set(stepkit::attr::name, kPropertyName);
  property->set(stepkit::attr::description, "");
  property->set(stepkit::attr::definition, definition);
  stepkit::Aggregate& list = representation->newAgg(stepkit::attr::items);
  for (Entity item : items)
    if (item) list.push(item);
  return property;
}

void G2SPmiVPConverter::ConvertAnnotation(const G2SPmiConverterBase& converter, GxHandle annotation) {
  if (!properties_.GetContext() || !store_ || !store_->GetDesign()) return;
  const std::vector<GxHandle> elements = RelatedElements(converter);
  const std::int32_t system = UnitSystemOf(annotation);
  if (Entity within = converter.GetItemWithinRepresentation()) {
    std::vector<Entity> items;
    if (Entity area = MakeAffectedAreaItem(elements, system)) items.push_back(area);
    if (Entity length = MakeAffectedCurveLengthItem(elements, system)) items.push_back(length);
    WriteProperty(within, items);
  }
  if (converter.IsSemanticEntityCreated()) ConvertSemanticProperty(converter, elements, system);
}

void G2SPmiVPConverter::ConvertSemanticProperty(const G2SPmiConverterBase& converter,
                                                const std::vector<GxHandle>& elements, std::int32_t unitSystem) {
  Entity semantic = converter.GetSemanticEntity();
  if (!semantic) return;
  const bool ed2 = accessor_->IsAP242Ed2OrLater();
  // What the property characterizes: the semantic entity itself where the schema lets a
  // property name it (sizes and tolerances only from the second edition on); for a datum
  // feature, from the second edition on, the datum it defines.
  Entity target = nullptr;
  if (semantic->isa(stepkit::entity::dimensional_location)) {
    target = semantic;
  } else if (semantic->isa(stepkit::entity::dimensional_size)) {
    if (ed2) target = semantic;
  } else if (semantic->isa(stepkit::entity::datum_feature)) {
    target = semantic;
    if (ed2)
      if (const auto* datum = dynamic_cast<const G2SPmiDatumConverter*>(&converter))
        if (Entity defined = datum->GetDatum()) target = defined;
  } else if (semantic->isa(stepkit::entity::datum_target)) {
    target = semantic;
  } else if (semantic->isa(stepkit::entity::geometric_tolerance)) {
    if (ed2) target = semantic;
  }
  if (!target) return;
  std::vector<Entity> items{properties_.MakeIntegerItem("number of PMI presentation elements", 1)};
  if (Entity area = MakeAffectedAreaItem(elements, unitSystem)) items.push_back(area);
  if (Entity length = MakeAffectedCurveLengthItem(elements, unitSystem)) items.push_back(length);
  if (semantic->isa(stepkit::entity::geometric_tolerance)) ConvertDatumReferences(converter, items);
  WriteProperty(target, items);
}

namespace {
std::string DatumReferenceText(const G2SGDTRow::DatumReference& reference) {
  if (reference.Children.empty()) return reference.Label;
  std::string text;
  for (const G2SGDTRow::DatumReference& child : reference.Children) {
    if (!text.empty()) text += '-';
    text += DatumReferenceText(child);
  }
  return text;
}
}  // namespace

std::string G2SPmiVPConverter::DatumReferenceFrameText(const G2SGDTRow::Frame& frame) {
  if (frame.empty()) return "none";
  std::string text;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (i > 0) text += ',';
    // A compartment's further references are not part of the text.
    if (!frame[i].empty()) text += DatumReferenceText(frame[i].front());
  }
  return text;
}

void G2SPmiVPConverter::ConvertDatumReferences(const G2SPmiConverterBase& converter,
                                               std::vector<Entity>& firstRowItems) {
  const auto* gdt = dynamic_cast<const G2SPmiGDTConverter*>(&converter);
  if (!gdt) return;
  bool first = true;
  for (const G2SGDTRow& row : gdt->GetRows()) {
    // A row that wrote no tolerance has nothing to characterize; the rows after it still do.
    Entity tolerance = row.GetTolerance();
    if (!tolerance) continue;
    Entity item = properties_.MakeTextItem("datum references", DatumReferenceFrameText(row.GetDatumReferenceFrame()));
    if (first)
      firstRowItems.push_back(item);
    else
      WriteProperty(tolerance, {item});
    first = false;
  }
}

Entity G2SPmiVPConverter::Convert(Entity productDefinitionShape) {
  if (!productDefinitionShape || !properties_.GetContext() || !store_ || !store_->GetDesign()) return nullptr;
  const ov_TzVztToStepOpt* options = accessor_->GetOptions();
  std::vector<Entity> items;
  auto add = [&](const char* name, int value) { items.push_back(properties_.MakeIntegerItem(name, value)); };
  add("number of annotations", annotations_);
  add("number of views", views_);
  if (accessor_->IsConvertSemanticDimension()) {
    add("number of dimensional locations", dimensionalLocations_);
    add("number of dimensional sizes", dimensionalSizes_);
  }
  if (accessor_->IsConvertSemanticGdt()) {
    add("number of geometric tolerances", geometricTolerances_);
    add("number of composite tolerances", compositeTolerances_);
    add("number of datums", static_cast<int>(datumLabels_.size()));
    add("number of datum targets", datumTargets_);
  }
  const bool anySemantic = accessor_->IsConvertAnySemanticPmi();
  if (anySemantic) add("number of semantic pmi elements", semanticElements_);
  if (accessor_->IsConvertSemanticNote() || (anySemantic && options->ConvertCustomSemanticText) ||
      (accessor_->IsConvertSemanticSymbol() && options->ConvertSymbolText)) {
    // Semantic texts are written on their annotations: none on the part or on its geometry.
    add("number of semantic text notes", semanticTextNotes_);
    add("number of semantic text notes on part", 0);
    add("number of semantic text notes on geometry", 0);
    add("number of semantic text notes on PMI", semanticTextNotes_);
  }
  return WriteProperty(productDefinitionShape, items);
}

// ---- saved views -------------------------------------------------------------------------------

G2SPmiVPConverter::ViewAnnotationCounts G2SPmiVPConverter::CountViewAnnotations(
    const std::vector<GxHandle>& annotations) {
  ViewAnnotationCounts counts;
  for (GxHandle annotation : annotations) {
    int kind = 0, set = 0;
    if (!annotation || v3_GetAnnType(annotation, &kind, &set) != 0 || !set) continue;
    if (kind == 101 || kind == 102)
      ++counts.Datum;
    else if (kind == 104)
      ++counts.Tolerance;
    else if (kind == 105)
      ++counts.Dimension;
    else
      ++counts.Other;
  }
  return counts;
}

Entity G2SPmiVPConverter::ConvertSavedView(Entity draughtingModel, Entity camera, Entity viewObject,
                                           const std::vector<GxHandle>& annotations,
                                           const CameraPlacement* placement) {
  if (!draughtingModel || !properties_.GetContext() || !store_ || !store_->GetDesign()) return nullptr;
  // The property characterizes the view: its view entity, or the view's model where the model
  // is itself characterized (the first edition has no view entity).
  Entity definition = viewObject                                                            ? viewObject
                      : draughtingModel->isa(stepkit::entity::characterized_representation) ? draughtingModel
                                                                                            : nullptr;
  if (!definition) return nullptr;
  stepkit::Design& d = *store_->GetDesign();

  const ViewAnnotationCounts counts = CountViewAnnotations(annotations);
  std::vector<Entity> items{
      properties_.MakeIntegerItem("number of annotations", static_cast<std::int32_t>(annotations.size())),
      properties_.MakeIntegerItem("number of tolerance annotations", counts.Tolerance),
      properties_.MakeIntegerItem("number of dimension annotations", counts.Dimension),
      properties_.MakeIntegerItem("number of datum annotations", counts.Datum),
      properties_.MakeIntegerItem("number of other annotations", counts.Other),
  };
  // Half the window's diagonal over the distance of the view plane; a view without distance
  // has no scale.
  if (camera && camera->isa(stepkit::entity::camera_model_d3))
    if (Entity volume = camera->ref(stepkit::attr::perspective_of_volume))
      if (Entity window = volume->ref(stepkit::attr::view_window)) {
        const double distance = volume->real(stepkit::attr::view_plane_distance).value_or(0.0);
        const double x = window->real(stepkit::attr::size_in_x).value_or(0.0),
                     y = window->real(stepkit::attr::size_in_y).value_or(0.0);
        if (distance > 0.0) items.push_back(properties_.MakeRealItem("saved view scale", 0.5 * std::hypot(x, y) / distance));
      }

  Entity property = nullptr;
  if (placement) {
    // A cube of side 10 at the origin, and the same corners placed by the camera: a reader
    // that rebuilds the camera finds the second list from the first.
    static constexpr double kCorners[8][3] = {{0, 0, 0},  {10, 0, 0},  {10, 10, 0}, {0, 10, 0},
                                              {0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}};
    const CameraPlacement& a = *placement;
    const double f = unit_->GetLengthFactor();
    auto list = [&](const char* name, bool placed) {
      Entity coordinates = d.create(stepkit::entity::coordinates_list);
      coordinates->set(stepkit::attr::name, name);
      coordinates->set(stepkit::attr::npoints, 8);
      stepkit::Aggregate& points = coordinates->newAgg(stepkit::attr::position_coords);
      for (const auto& p : kCorners) {
        stepkit::Aggregate& point = points.newAgg();
        for (int i = 0; i < 3; ++i)
          point.push(placed ? p[0] * a[i] + p[1] * a[3 + i] + p[2] * a[6 + i] + f * a[9 + i] : p[i]);
      }
      return coordinates;
    };
    Entity world = list("saved view world coordinates", false);
    Entity placed = list("saved view camera coordinates", true);
    Entity tessellated = d.create(stepkit::entity::tessellated_shape_representation);
    tessellated->set(stepkit::attr::name, "");
    properties_.CreatePropertyRepresentation(property, tessellated);
    stepkit::Aggregate& lists = tessellated->newAgg(stepkit::attr::items);
    lists.push(world);
    lists.push(placed);
  }
  return WriteProperty(definition, items, property);
}
