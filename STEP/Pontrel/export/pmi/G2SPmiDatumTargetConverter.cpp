/*
 * Reads a datum target annotation and writes it as a STEP datum target with its datum, placement,
 * sizes and geometry. GetGuxSemantic gathers label, index, sizes, unit and leader points into
 * members, and SetStpSemantic later turns them into entities. Between the two the related elements
 * must be known, since they decide the kind when the model gives none, supply sizes measured on
 * edges, and orient the placement. The kind then steers the rest: placed kinds get a placement of
 * their own, the others are tied directly to faces or edges.
 */
#include "G2SPmiDatumTargetConverter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SModelStore.h"
#include "G2SOptionAccessor.h"
#include "G2SPmiDatumConverter.h"
#include "G2SPmiRefPlane.h"
#include "G2SPoint.h"
#include "PmiVocabulary.h"
#include "G2SUnit.h"
#include "STEPErrorReporter.h"
#include "STEPUtilUnits.h"
#include "gux.h"
#include "gux_ann.h"
#include "gux_ops.h"
#include "lumo.h"
#include "ov_TzVztToStepOpt.h"
#include "PmiResult.h"

using Entity = G2SPmiDatumTargetConverter::Entity;

namespace {

using PmiVocabulary::kTargetCircle;
using PmiVocabulary::kTargetLine;  // a line or curve
using PmiVocabulary::kTargetPoint;
using PmiVocabulary::kTargetRectangle;

// A linear dimension type: sizes are lengths in the annotation's unit.
constexpr int kLengthMeasure = 1;

void ReportException(const char* where) { ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", where); }

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Removes the first occurrence of the token; false when there is none.
bool TakeToken(std::string& text, const std::string& token) {
  // Only the token is cut out, so the text on both sides of it closes up and can be read as a
  // number or kept as size text.
  const std::size_t at = text.find(token);
  if (at == std::string::npos) return false;
  text.erase(at, token.size());
  return true;
}

// The face of a related element that can give the target its orientation.
GxHandle FaceOf(GxHandle element, unsigned char code) {
  GxHandle face = nullptr;
  // A face is returned as it is, while a face use is traced to the face it uses, so callers handle
  // both alike. Other codes give null.
  if (code == GX_ET_FACE) return element;
  if (code == GX_ET_FACE_USE && ax_GetTFaceFace(element, &face) == 0) return face;
  return nullptr;
}

// The normal and reference direction of a planar face.
bool PlaneAxes(GxHandle face, double axis[3], double reference[3]) {
  LmSurface* surface = nullptr;
  int type = -1;
  const LmGeom* plane = nullptr;
  double origin[3], y[3], bounds[4];
  // The calls form a chain in which each needs the result of the one before, and the first failure
  // ends it. The outputs hold good only when true is returned.
  return face && ax_GetFaceSurfGeometryPtr(face, &surface) == 0 && surface && ac_GetNbfType(surface, &type) == 0 &&
         type == LM_PLANE && ac_GetNbfPlane(surface, &plane) == 0 && plane &&
         ac_GetPlaneAll(plane, origin, reference, y, axis, bounds) == 0;
}

}  // namespace

// Splits the text into runs of letters and of digits and takes the first as label and the second
// as index: "A1" gives A and 1, "B12" gives B and 12. Text that is empty, starts with a digit or
// has fewer than two runs is refused.
std::optional<std::pair<std::string, int>> G2SPmiDatumTargetConverter::ParseLabelAndIndex(const std::string& text) {
  if (text.empty() || IsDigit(text.front())) return std::nullopt;
  std::vector<std::string> runs;
  int last = 0;  // 1 letters, 2 digits
  for (char c : text) {
    const int kind = IsLetter(c) ? 1 : IsDigit(c) ? 2 : 0;
    // Other characters are skipped without ending the run, so "A-1" reads like "A1" and "A 1 2"
    // gives index 12.
    if (kind == 0) continue;
    if (kind != last) runs.emplace_back();
    runs.back() += c;
    last = kind;
  }
  if (runs.size() < 2) return std::nullopt;
  // The second run is digits: the first run is letters since the text starts with no digit.
  const std::string& digits = runs[1];
  // Nine digits at most keep the value below 999999999 + 1, which fits a 32-bit int; atoi has no
  // defined result for a number out of range.
  if (digits.size() > 9) return std::nullopt;
  return std::make_pair(runs[0], std::atoi(digits.c_str()));
}

// Fills gaps in the sizes from the upper text and keeps the text of each size for its number
// format. "#{diameter}10" gives type circle, first size 10 and first text "10", provided the model
// gave neither type nor first size.
void G2SPmiDatumTargetConverter::ApplyUpperText(const std::string& upper, Sizes& sizes) {
  if (upper.empty()) return;
  std::string text = upper;
  // A symbol gives the shape when the model gave none.
  const auto shape = [&sizes](int type) {
    if (sizes.type == 0) sizes.type = type;
  };
  // A size the model lacks is read from the number the text shows.
  const auto numberFromText = [&sizes, &text]() {
    if (sizes.hasFirst) return;
    // The number is read from the start of the text, so the symbol must be removed first. strtod
    // gives 0 when no number stands there, and the size then stays unset.
    const double value = std::strtod(text.c_str(), nullptr);
    if (value > 0.0) {
      sizes.first = value;
      sizes.hasFirst = true;
    }
  };
  if (TakeToken(text, "#{diameter}")) {
    numberFromText();
    shape(kTargetCircle);
  }
  // This token does not contain "#{diameter}", as the brace is followed by another word, so the
  // test above does not take it. Only the shape is derived from it, not the size.
  if (TakeToken(text, "#{spherical-diameter}")) shape(kTargetCircle);
  const bool square = TakeToken(text, "#{square}");
  if (square) {
    numberFromText();
    // A square has one size for both sides: "#{square}5" gives 5 by 5. The second size follows the
    // first even where the model supplied the first.
    sizes.hasSecond = sizes.hasFirst;
    sizes.second = sizes.first;
    shape(kTargetRectangle);
  }
  const std::string times = "#{times}";
  const std::size_t at = text.find(times);
  if (at != std::string::npos) {
    // Text on either side of the sign belongs to its own size, so "10#{times}20" leaves "10" and
    // "20". The strings serve SizeItem for the number format and do not change the sizes
    // themselves.
    sizes.firstText = text.substr(0, at);
    sizes.secondText = text.substr(at + times.size());
  } else {
    sizes.firstText = text;
    if (square) sizes.secondText = text;
  }
}

// Stores everything SetStpSemantic needs. Only a null annotation, one that is not a datum target,
// or a missing label ends it early; the other properties are optional, and a failed query leaves
// the member as it was.
int G2SPmiDatumTargetConverter::GetGuxSemantic(GxHandle annotation) {
  if (!annotation) return PMI_NO_INPUT;
  try {
    int flag = 0;
    if (v3_IsAnnDatumTarget(annotation, &flag) != 0 || !flag) return PMI_STAGE_2;
    // Label and index: the datum's label with the target's index, else the lower text "A1".
    bool labelled = false;
    GxHandle datum = nullptr;
    int set = 0, index = 0, indexSet = 0;
    if (v3_GetDatumTargetDatum(annotation, &datum, &set) == 0 && set && datum &&
        v3_GetDatumTargetIndex(annotation, &index, &indexSet) == 0 && indexSet) {
      // The index counts only together with the datum's label. If the label cannot be read, the
      // lower text replaces both below, so the two parts do not come from different sources.
      label_ = ReadAnnotationText(v3_GetDatumLabelString, datum, &labelled);
      index_ = index;
    }
    if (!labelled) {
      const auto parsed = ParseLabelAndIndex(ReadAnnotationText(v3_GetDatumTargetLowerString, annotation));
      if (!parsed) return PMI_STAGE_3;
      label_ = parsed->first;
      index_ = parsed->second;
    }

    int value = 0;
    if (v3_GetDatumTargetType(annotation, &value, &set) == 0 && set) sizes_.type = value;
    double size = 0.0;
    if (v3_GetDatumTargetValue1(annotation, &size, &set) == 0 && set) sizes_.first = size, sizes_.hasFirst = true;
    if (v3_GetDatumTargetValue2(annotation, &size, &set) == 0 && set) sizes_.second = size, sizes_.hasSecond = true;
    if (v3_GetDatumTargetDecimal(annotation, &value, &set) == 0 && set) decimals_ = value;
    // Has to follow the reading of type and sizes: the text fills in only what the model has not
    // set, and called earlier it would find every field empty.
    ApplyUpperText(ReadAnnotationText(v3_GetDatumTargetUpperString, annotation), sizes_);
    if (unit_) unitSystem_ = static_cast<int>(unit_->GetAnnotationUnitSystem(annotation));
    // PMI values in their own unit: the target's, where it keeps one.
    if (options_ && options_->ConvertPmiValueUnitSystem &&
        v3_GetDatumTargetUnitSystem(annotation, &value, &set) == 0 && set && value >= 1 && value <= 6)
      unitSystem_ = value;

    // The first leader points at the target: its last point places it.
    if (const std::vector<GxHandle> leaders = HandleList(annotation, v3_GetDatumTargetLeader);
        !leaders.empty() && leaders[0]) {
      int coordinates = 0;
      double* points = nullptr;
      AxFreeGuard<double> pointGuard(&points);
      // The points are copied because the guard releases the array at the end of this block. They
      // stay in the annotation's plane coordinates until CreateTargetPlacement converts them.
      if (v3_GetLeaderPoints(leaders[0], &coordinates, &points, &set) == 0 && set && points && coordinates > 0)
        leaderPoints_.assign(points, points + coordinates);
    }
    if (options_ && options_->ConvertCustomSemanticText) semanticTexts_ = GetCustomSemanticText(annotation);
    return PMI_OK;
  } catch (...) {
    ReportException("G2SPmiDatumTargetConverter::GetGuxSemantic");
    return PMI_EXCEPTION;
  }
}

// Chooses by rank and not by list order: with an edge listed before a face, the face still
// represents the target. If nothing fits, the vertex candidate is returned with no element set,
// which callers test.
G2SPmiDatumTargetConverter::Representative G2SPmiDatumTargetConverter::GetRepresentativeElement() const {
  // A face (or a finer element) names the target best, then an edge, then a vertex.
  Representative face, edge, vertex;
  for (const RelatedElement& related : relatedElements_) {
    // The starting code lies above the accepted range, so an element whose type was not set cannot
    // pass as a face.
    unsigned char code = 255;
    if (!related.second || ax_GetElementType(related.second, &code) != 0 || code > GX_ET_FACE_USE) continue;
    if (code >= GX_ET_SURFACE)
      face = {related.second, code};
    else if ((code == GX_ET_EDGE || code == GX_ET_EDGE_USE) && !edge.element)
      edge = {related.second, code};
    else if ((code == GX_ET_VERTEX || code == GX_ET_POINT) && !vertex.element)
      vertex = {related.second, code};
  }
  return face.element ? face : edge.element ? edge : vertex;
}

// Names the kind from geometry alone, for targets whose type does not settle it. An empty name
// results when there is no element or its code has no name here.
std::string G2SPmiDatumTargetConverter::GetTargetShapeName(const Representative& r) {
  if (!r.element) return {};
  if (r.code == GX_ET_FACE || r.code == GX_ET_FACE_USE) return "area";
  if (r.code == GX_ET_VERTEX) return "point";
  if (r.code != GX_ET_EDGE && r.code != GX_ET_EDGE_USE) return {};
  GxHandle curve = nullptr;
  int type = 0;
  // A curve that cannot be read counts as a line, the same default TargetKind uses for a line
  // target without an edge.
  if (ax_GetEdgeCurve(r.element, &curve) != 0 || !curve || ax_GetCurveType(curve, &type) != 0 || type == LM_LINE)
    return "line";
  return type == LM_CIRCLE ? "circular curve" : "curve";
}

// Measures the first size on the edge: the length of a line, the diameter of a circle. Other
// curves, and elements that are not edges, leave the sizes as they were. A measured value replaces
// a first size read earlier.
void G2SPmiDatumTargetConverter::GetTargetSizeFromEdge(const Representative& r) {
  if (!r.element || (r.code != GX_ET_EDGE && r.code != GX_ET_EDGE_USE)) return;
  LmCurve* nurbs = nullptr;
  int type = 0;
  if (ax_GetEdgeGeometryPtr(r.element, &nurbs) != 0 || !nurbs || ac_GetNbcType(nurbs, &type) != 0) return;
  if (type == LM_LINE) {
    // The length along the edge; the line's parameters measure it only when they are arc
    // lengths.
    double length = 0.0;
    // The negated comparison also turns away a NaN, which a plain test for zero or less would let
    // through.
    if (ax_clcvln(r.element, &length) != 0 || !(length > 0.0)) return;
    sizes_.first = length;
  } else if (type == LM_CIRCLE) {
    const LmGeom* circle = nullptr;
    double centre[3], u[3], v[3], radius = 0.0;
    if (ac_GetNbcCircle(nurbs, &circle) != 0 || !circle || ac_GetCircleParam(circle, centre, u, v, &radius) != 0)
      return;
    // The size is a diameter: a radius of 4 gives 8.
    sizes_.first = 2.0 * radius;
  } else {
    return;
  }
  sizes_.hasFirst = true;
}

// An explicit type from the model or the upper text decides first, and geometry only where that
// type leaves the question open. The name returned is the key for FindTargetKind, which gives the
// size names and tells whether the target is placed.
std::string G2SPmiDatumTargetConverter::TargetKind() const {
  switch (sizes_.type) {
    case kTargetPoint:
    case kTargetCircle:
    case kTargetRectangle: return PmiVocabulary::TargetKindName(sizes_.type);
    case kTargetLine: {
      // A line or curve: the edge it lies on tells which, a line by default.
      const Representative r = GetRepresentativeElement();
      return r.code == GX_ET_EDGE || r.code == GX_ET_EDGE_USE ? GetTargetShapeName(r) : "line";
    }
    default: return GetTargetShapeName(GetRepresentativeElement());
  }
}

// A kind missing from the table, the empty name included, counts as not placed and so is tied to
// its geometry.
bool G2SPmiDatumTargetConverter::IsPlacedKind(const std::string& kind) {
  const PmiVocabulary::TargetKind* row = PmiVocabulary::FindTargetKind(kind);
  return row && row->placed;
}

// Position and orientation come from different sources: the position from the leader or a vertex,
// the axes from the related faces. A target without a usable position is still written, at the
// origin and with a warning, so that it is not lost.
Entity G2SPmiDatumTargetConverter::CreateTargetPlacement(const Representative& r) {
  G2SPmiRefPlane::Vec location{0.0, 0.0, 0.0};
  // Coordinates come in threes. If the count does not divide, it is unclear where the last point
  // starts, so none of them is used.
  if (leaderPoints_.size() % 3 != 0) {
    ShowMessageLineF(STEP_MSG_WARNING, 1,
                     "Unexpected number of leader points (%d). Set a temporary point (0, 0, 0) for the placement of "
                     "the datum target \"%s\"",
                     static_cast<int>(leaderPoints_.size()), featureName_.c_str());
  } else if (!leaderPoints_.empty()) {
    // Index of the last point's first coordinate: six coordinates are two points, last is 3, and
    // the values at 3, 4 and 5 are taken.
    const std::size_t last = leaderPoints_.size() - 3;
    location = G2SPmiRefPlane(annotation_).LocalToGlobal(
        {leaderPoints_[last], leaderPoints_[last + 1], leaderPoints_[last + 2]});
  } else if (r.code != GX_ET_VERTEX || ax_GetVertexGeometry(r.element, location.data()) != 0) {
    // Without a leader a target on a vertex stands on it; any other has no place to stand.
    location = {0.0, 0.0, 0.0};
    ShowMessageLineF(STEP_MSG_WARNING, 1,
                     "No leader point. Set a temporary point (0, 0, 0) for the placement of the datum target \"%s\"",
                     featureName_.c_str());
  }

  // Axes of the global system, kept when no related element leads to a planar face.
  double axis[3] = {0, 0, 1}, reference[3] = {1, 0, 0};
  for (const RelatedElement& related : relatedElements_) {
    unsigned char code = 255;
    if (!related.second || ax_GetElementType(related.second, &code) != 0) continue;
    // A vertex has no direction of its own, so a face found for it gives the axes; for an edge
    // FaceOf returns null and the loop goes on.
    GxHandle face = code == GX_ET_VERTEX ? G2SModelStore::FindVertexFace(related.second) : FaceOf(related.second, code);
    // Read into temporaries, since PlaneAxes may have filled part of its outputs before it fails,
    // and the defaults must stay whole in that case.
    double a[3], x[3];
    if (face && PlaneAxes(face, a, x)) {
      std::copy(a, a + 3, axis);
      std::copy(x, x + 3, reference);
      break;
    }
  }
  return points_->CreateAxis2Placement3D(location.data(), axis, reference, "orientation");
}

// Makes a named length item in the target's unit system. The number format comes from the text
// when the legacy option is on or decimals_ is -1, and otherwise from value and decimals. Without
// text there is no qualifier, but the item is still made.
Entity G2SPmiDatumTargetConverter::SizeItem(double value, const std::string& text, const char* name) {
  stepkit::Design& design = *store_->GetDesign();
  Entity qualifier = nullptr;
  if ((options_ && options_->ConvertValuePrecisionInLegacyMode) || decimals_ == -1)
    qualifier = text.empty() ? nullptr : store_->GetValueFormatQualifierFromText(text);
  else
    qualifier = store_->GetValueFormatQualifierFromValue(value, decimals_, unitSystem_, true, true, false);
  Entity item = STEPUtil::CreateMeasureItemWithFormat(design, value, kLengthMeasure, unitSystem_, qualifier);
  if (item) item->set(stepkit::attr::name, name);
  return item;
}

// Runs in a fixed order: kind, sizes, target, datum, parameters, geometry. The kind comes first
// since it decides the entity type and which sizes have a name; the target must exist before the
// relationships and the property that point to it.
int G2SPmiDatumTargetConverter::SetStpSemantic(Entity callout, Entity shapeAspect, bool& created) {
  try {
    created = true;
    stepkit::Design& design = *store_->GetDesign();
    const Representative representative = GetRepresentativeElement();
    std::string kind = TargetKind();
    const PmiVocabulary::TargetKind* row = PmiVocabulary::FindTargetKind(kind);
    // An empty name marks a kind without sizes, or one not in the table, and no size is then
    // written even if one was read.
    const char* firstName = row && row->first ? row->first : "";
    // For these three types the sizes come from the model or the text; measuring an edge could
    // overwrite them.
    if (sizes_.type != kTargetPoint && sizes_.type != kTargetCircle && sizes_.type != kTargetRectangle)
      GetTargetSizeFromEdge(representative);
    const bool placed = IsPlacedKind(kind);

    // A placed target is a feature of its own, related to the geometry it is marked on; an
    // area or curve target is that geometry.
    target_ = NewShapeAspect(placed ? stepkit::entity::placed_datum_target_feature : stepkit::entity::datum_target,
                             kind.c_str());
    target_->set(stepkit::attr::name, featureName_);
    target_->set(stepkit::attr::target_id, std::to_string(index_));
    // Only a placed target needs this link to its feature. The feature is the relating side and
    // the target the related one; without a feature aspect the target is written without the link.
    if (placed && shapeAspect) {
      Entity feature = design.create(stepkit::entity::feature_for_datum_target_relationship);
      feature->set(stepkit::attr::name, "");
      feature->set(stepkit::attr::relating_shape_aspect, shapeAspect);
      feature->set(stepkit::attr::related_shape_aspect, target_);
    }
    Entity toDatum = design.create(stepkit::entity::shape_aspect_relationship);
    toDatum->set(stepkit::attr::name, "");
    toDatum->set(stepkit::attr::relating_shape_aspect, target_);
    // Uses the same lookup as the datum symbol, so targets A1 and A2 on one shape meet in one
    // datum A, whether or not its symbol has been converted yet.
    toDatum->set(stepkit::attr::related_shape_aspect, G2SPmiDatumConverter::FindOrCreateDatum(label_, shape_, *store_));

    Entity placement = placed ? CreateTargetPlacement(representative) : nullptr;
    Entity first = nullptr, second = nullptr;
    // Sizes are parameters of the kinds that have them.
    if (sizes_.hasFirst && *firstName) {
      // A failed size is reported as a loss and the target is still written.
      first = SizeItem(sizes_.first, sizes_.firstText, firstName);
      if (!first) ReportPropertyLoss("Datum Target Size");
      // A second size is written only beside a first one. row cannot be null here, because a
      // non-empty firstName was taken from it.
      if (first && row->second && sizes_.hasSecond) {
        second = SizeItem(sizes_.second, sizes_.secondText, row->second);
        if (!second) ReportPropertyLoss("Datum Target Width");
      }
    }
    // The property and its representation are made only when there is something to hold, so a
    // target without placement or size gets no empty representation.
    if (placement || first) {
      Entity property = design.create(stepkit::entity::property_definition);
      property->set(stepkit::attr::name, "");
      property->set(stepkit::attr::description, "");
      property->set(stepkit::attr::definition, target_);
      Entity parameters = design.create(stepkit::entity::shape_representation_with_parameters);
      parameters->set(stepkit::attr::name, "");
      stepkit::Aggregate& items = parameters->newAgg(stepkit::attr::items);
      // Placement first, then the sizes; entries that are null are left out.
      for (Entity item : {placement, first, second})
        if (item) items.push(item);
      parameters->set(stepkit::attr::context_of_items, context_);
      Entity link = design.create(stepkit::entity::shape_definition_representation);
      link->set(stepkit::attr::definition, property);
      link->set(stepkit::attr::used_representation, parameters);
    }
    if (!placed) {
      // The faces of an area, else the edges of a curve.
      std::vector<GxHandle> faces, edges;
      // Faces and edges are collected apart because only one group is written: as soon as one face
      // is found the edges are ignored. A face use counts as its face, and vertices are not used.
      for (const RelatedElement& related : relatedElements_) {
        unsigned char code = 255;
        if (!related.second || ax_GetElementType(related.second, &code) != 0) continue;
        if (GxHandle face = FaceOf(related.second, code))
          faces.push_back(face);
        else if (code == GX_ET_EDGE || code == GX_ET_EDGE_USE)
          edges.push_back(related.second);
      }
      // The definition is the target for a single item and for a set alike, so the item passed to
      // the callback is ignored.
      G2SPmiDatumConverter::WriteGeometryUsages(*store_, faces.empty() ? edges : faces, "",
                                                [this](Entity) { return target_; });
    }

    FinishSemanticEntity(callout, target_);
    return PMI_OK;
  } catch (...) {
    ReportException("G2SPmiDatumTargetConverter::SetStpSemantic");
    return PMI_EXCEPTION;
  }
}
