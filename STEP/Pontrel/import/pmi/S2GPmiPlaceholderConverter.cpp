/*
 * Carries the text position and leaders of an annotation placeholder over to a neutral-model
 * annotation. Convert looks up the placeholder of a callout, places the text from its geometric
 * set, then collects leader records and builds leaders from them, or witness lines if the
 * annotation is a dimension. Points are scaled by the run's length factor and projected into the
 * reference plane before they are stored in a record, so the building steps work purely in plane
 * coordinates. A failed leader property goes through CheckPmiProperty and does not stop the
 * remaining ones.
 */
#include "S2GPmiPlaceholderConverter.h"

#include <cmath>
#include <string_view>

#include "S2GImportState.h"
#include "S2GModelStore.h"
#include "S2GPmiConverterBase.h"
#include "S2GPmiRelation.h"
#include "S2GPoint.h"
#include "S2GStepQuery.h"
#include "gux.h"
#include "gux_ann.h"
#include "stepkit/stepkit.h"
#include "PmiResult.h"

namespace {

using Entity = stepkit::Instance*;

// Terminator key (position of the point symbol among circle, dot, internal pair forward and
// reverse arrowheads, none, positive arrowhead, triangle; -1 unset) -> terminator symbol type.
int TerminatorKey(const stepkit::Instance* point) {
  // The order is significant: the index is the key that TerminatorType looks up, and SetEnds
  // compares with 4, the position of "none". A new symbol must not shift the existing ones.
  static constexpr std::string_view kSymbols[] = {"circle", "dot", "internal_pair_forward_arrowhead",
                                                  "internal_pair_reverse_arrowhead", "none", "positive_arrowhead",
                                                  "triangle"};
  std::optional<std::string_view> symbol = point->enumName(stepkit::attr::symbol_applied);
  if (!symbol) return -1;
  for (int i = 0; i < 7; ++i)
    if (*symbol == kSymbols[i]) return i;
  return -1;
}

// Returns false, leaving the type untouched, for "none" (4) and for keys out of range. An unset
// key is valid and yields type 0.
bool TerminatorType(int key, int* type) {
  // Shifted by one to make room for key -1: key 0 (circle) reads entry 1 and gives 7, key 6
  // (triangle) reads entry 7 and gives 12.
  static constexpr int kTypes[] = {0, 7, 0, 4, 4, 0, 4, 12};  // keys -1 .. 6
  if (key < -1 || key > 6 || key == 4) return false;
  *type = kTypes[key + 1];
  return true;
}

// The length factor is applied before the projection, so the plane has to be given in the scaled
// unit. With a factor of 25.4 a raw coordinate of 2 enters the projection as 50.8.
void ModelToPlane(const S2GRunContext& run, const S2GPmiRefPlane& plane, const double* raw, double* uvw) {
  const double factor = run.units.lengthFactor;
  const double p[3] = {raw[0] * factor, raw[1] * factor, raw[2] * factor};
  plane.ToPlaneCoordinates(p, uvw);
}

// Rejects null and everything that is not a cartesian_point. No length factor is applied here;
// callers pass the result through ModelToPlane.
bool PointOf(S2GRunContext& run, const stepkit::Instance* point, double* xyz) {
  if (!point || !point->isa(stepkit::entity::cartesian_point)) return false;
  return LoadPointCoordinates(run, point, xyz) == 0;
}

using LeaderSetter = int (*)(GxHandle, const GxHandle*, int);
// Dimensions are missing here because SetLeaders gives them witness lines instead. Null tells the
// caller that the type takes no leaders.
LeaderSetter LeaderSetterOf(int type) {
  switch (type) {
    case V3_ANN_NOTE: return v3_SetNoteLeader;
    case V3_ANN_DATUM: return v3_SetDatumLeader;
    case V3_ANN_DATUM_TARGET: return v3_SetDatumTargetLeader;
    case V3_ANN_ROUGHNESS: return v3_SetRoughnessLeader;
    case V3_ANN_GDT: return v3_SetGdtLeader;
    case V3_ANN_LOCATOR: return v3_SetLocatorLeader;
    case V3_ANN_LINE_WELD: return v3_SetLineWeldLeader;
    default: return nullptr;
  }
}

}  // namespace

// Tries three places in turn: the callout's own contents, a placeholder link on the callout, and a
// placeholder link on the semantic entity the callout presents. The first hit wins, and null means
// there is none.
S2GPmiPlaceholderConverter::Entity S2GPmiPlaceholderConverter::FindPlaceholder(Entity callout) {
  if (!callout) return nullptr;
  if (const stepkit::Aggregate* contents = callout->agg(stepkit::attr::contents))
    for (Entity element : contents->refs())
      if (element && element->isa(stepkit::entity::annotation_placeholder_occurrence)) return element;
  // Written apart, the placeholder sits in a callout of its own that the placeholder form of
  // the presentation link names beside the semantic entity this callout presents.
  constexpr std::string_view kLinkName = "PMI representation to presentation link";
  // An unset name counts as empty and so does not match.
  const auto named = [&](Entity link) { return link->str(stepkit::attr::name).value_or("") == kLinkName; };
  // The link name is not checked on this direct route; it is enough that the association names a
  // placeholder.
  for (Entity link : S2GQuery::UsedIn(callout, stepkit::entity::draughting_model_item_association_with_placeholder,
                                      stepkit::attr::identified_item))
    if (Entity placeholder = link->ref(stepkit::attr::annotation_placeholder)) return placeholder;
  // The detour goes from the callout through its association to the semantic entity, and from
  // there through a second association to the placeholder. Both associations must carry the link
  // name.
  for (Entity link :
       S2GQuery::UsedIn(callout, stepkit::entity::draughting_model_item_association, stepkit::attr::identified_item)) {
    Entity semantic = link->ref(stepkit::attr::definition);
    if (!semantic || !named(link)) continue;
    for (Entity other : S2GQuery::UsedIn(semantic, stepkit::entity::draughting_model_item_association_with_placeholder,
                                         stepkit::attr::definition))
      if (Entity placeholder = other->ref(stepkit::attr::annotation_placeholder); placeholder && named(other))
        return placeholder;
  }
  return nullptr;
}

// Text and leaders are independent: a placeholder without an item skips the text but still goes on
// to the leaders. The result is PMI_OK even when no placeholder was found.
int S2GPmiPlaceholderConverter::Convert(Entity callout, const S2GPmiRefPlane& plane, int leaderZoneType,
                                        GxHandle owner, GxHandle annotation) {
  if (!owner || !annotation) return PMI_NO_INPUT;
  Entity placeholder = FindPlaceholder(callout);
  if (placeholder && placeholder->ref(stepkit::attr::item)) PlaceText(placeholder, plane, owner, annotation);
  // without a callout or placeholder, the zone a tolerance applies to still needs its leader
  ConvertLeaders(placeholder, plane, leaderZoneType, owner, annotation);
  return PMI_OK;
}

// Sets the font size, then the orientation, then the origin. The size comes first because it needs
// no placement, so it is kept even when one of the later checks returns early.
void S2GPmiPlaceholderConverter::PlaceText(Entity placeholder, const S2GPmiRefPlane& plane, GxHandle owner,
                                           GxHandle annotation) {
  const double factor = Store->Run.units.lengthFactor;
  const double size = placeholder->real(stepkit::attr::line_spacing).value_or(0.0) * factor;
  // A missing line spacing reads as 0 and falls below this limit, which leaves the annotation's
  // text size as it is.
  if (size >= 1e-6) {
    GxHandle property = nullptr;
    int set = 0;
    // An existing text property is reused so that its other settings survive. Otherwise one is
    // created and attached; if attaching fails the handle is dropped, since a size set on it would
    // not reach the annotation.
    if (v3_GetAnnTextProp(annotation, &property, &set) != 0 || !set) property = nullptr;
    if (!property && (v3_CreateAnnotation3(V3_ANN_TEXT_PROP, owner, &property) != 0 || !property ||
                      v3_SetAnnTextProp(annotation, property) != 0))
      property = nullptr;
    if (property) v3_SetTextPropFontSize(property, size);
  }
  Entity set = placeholder->ref(stepkit::attr::item);
  if (!set || !set->isa(stepkit::entity::geometric_set)) return;
  // The first placement and the first box of the set count. The placement is required, the box
  // optional.
  Entity placement = nullptr, box = nullptr;
  if (const stepkit::Aggregate* elements = set->agg(stepkit::attr::elements))
    for (Entity element : elements->refs()) {
      if (!element) continue;
      if (!placement && element->isa(stepkit::entity::axis2_placement_3d)) placement = element;
      if (!box && element->isa(stepkit::entity::planar_box)) box = element;
    }
  if (!placement) return;
  GxHandle target = annotation;
  int type = 0, typeSet = 0;
  // A dimension's text belongs to its structured value, so orientation and origin go to that
  // handle. A dimension without such a value gets neither.
  if (v3_GetAnnType(annotation, &type, &typeSet) == 0 && typeSet && type == V3_ANN_DIMENSION) {
    target = nullptr;
    int valueSet = 0;
    if (v3_GetDimensionStructuredValue(annotation, &target, &valueSet) != 0 || !valueSet) target = nullptr;
  }
  if (!target) return;
  if (Entity direction = placement->ref(stepkit::attr::ref_direction)) {
    const stepkit::Aggregate* ratios = direction->agg(stepkit::attr::direction_ratios);
    std::vector<double> r = ratios ? ratios->reals() : std::vector<double>();
    if (r.size() == 3) {
      // signed angle from U about the plane's normal
      const double* u = plane.U;
      const double* n = plane.N;
      const double cross[3] = {u[1] * r[2] - u[2] * r[1], u[2] * r[0] - u[0] * r[2], u[0] * r[1] - u[1] * r[0]};
      // With U = (1,0,0), N = (0,0,1) and a direction of (0,1,0) the cross product is (0,0,1), so
      // sine is 1, cosine 0 and the angle a quarter turn. The direction need not be normalised, as
      // its length scales both terms alike.
      const double sine = cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2];
      const double cosine = u[0] * r[0] + u[1] * r[1] + u[2] * r[2];
      // Both terms vanish for a zero direction or one along the normal. No angle is defined then
      // and the orientation stays unset.
      if (sine != 0.0 || cosine != 0.0) v3_SetAnnOrientation(target, std::atan2(sine, cosine));
    }
  }
  // Without a box the height is 0 and the origin is not shifted.
  const double height = box ? box->real(stepkit::attr::size_in_y).value_or(0.0) * factor : 0.0;
  double xyz[3];
  Entity location = placement->ref(stepkit::attr::location);
  if (location && location->isa(stepkit::entity::point) && LoadPointCoordinates(Store->Run, location, xyz) == 0) {
    double uvw[3];
    ModelToPlane(Store->Run, plane, xyz, uvw);
    // Moves the origin down by half the box height along the plane's second axis: a height of 10
    // turns 30 into 25.
    uvw[1] -= height / 2.0;
    v3_SetAnnXYZ(target, uvw);
  }
}

// Reads leaders from one of two forms: explicit leader lines, or a plain placeholder whose
// geometric set holds bare points. SetLeaders is called even with no records, because a zone alone
// may still need a leader.
void S2GPmiPlaceholderConverter::ConvertLeaders(Entity placeholder, const S2GPmiRefPlane& plane, int leaderZoneType,
                                                GxHandle owner, GxHandle annotation) {
  std::vector<S2GPmiLeaderData> records;
  if (placeholder && placeholder->isa(stepkit::entity::annotation_placeholder_occurrence_with_leader_line)) {
    if (const stepkit::Aggregate* lines = placeholder->agg(stepkit::attr::leader_line))
      for (Entity line : lines->refs()) {
        // the extension lines of a leader are no leaders of their own
        if (!line || !(line->isa(stepkit::entity::annotation_to_model_leader_line) ||
                       line->isa(stepkit::entity::annotation_to_annotation_leader_line)))
          continue;
        S2GPmiLeaderData record;
        if (ReadLeaderLine(line, plane, &record)) records.push_back(std::move(record));
      }
  } else if (placeholder) {
    Entity set = placeholder->ref(stepkit::attr::item);
    if (set && set->isa(stepkit::entity::geometric_set))
      if (const stepkit::Aggregate* elements = set->agg(stepkit::attr::elements))
        for (Entity element : elements->refs()) {
          double xyz[3];
          // The axis placement is the text position that PlaceText uses, not a leader. Elements
          // other than cartesian points are skipped as well.
          if (!element || element->isa(stepkit::entity::axis2_placement_3d) || !PointOf(Store->Run, element, xyz))
            continue;
          S2GPmiLeaderData record;
          double uvw[3];
          ModelToPlane(Store->Run, plane, xyz, uvw);
          // A bare point becomes a leader point, whereas ReadLeaderLine turns the first point of a
          // line into the anchor. Each such point makes a leader of its own.
          record.Points.assign(uvw, uvw + 3);
          records.push_back(std::move(record));
        }
  }
  SetLeaders(records, leaderZoneType, owner, annotation);
}

// Collects the points, end symbols and touched surfaces of one leader line. It returns false just
// for null arguments; a line without readable points still yields a record.
bool S2GPmiPlaceholderConverter::ReadLeaderLine(Entity leaderLine, const S2GPmiRefPlane& plane,
                                                S2GPmiLeaderData* record) {
  if (!leaderLine || !record) return false;
  std::vector<Entity> surfaces;
  std::vector<int> symbols;
  if (const stepkit::Aggregate* elements = leaderLine->agg(stepkit::attr::geometric_elements)) {
    const std::size_t count = elements->size();
    for (std::size_t i = 0; i < count; ++i) {
      Entity point = elements->at(i).asRef();
      double xyz[3];
      // an element that names no point adds none
      if (!PointOf(Store->Run, point, xyz)) continue;
      double uvw[3];
      ModelToPlane(Store->Run, plane, xyz, uvw);
      record->Points.insert(record->Points.end(), uvw, uvw + 3);
      const int key = TerminatorKey(point);
      // The ends are told by the element's position in the list, not by the number of points read.
      // If the first element is unreadable, the next one does not take over as tail.
      if (i == 0) record->TailSymbol = key;
      // A line with a single element has a tail and no head, hence the test for at least two.
      if (i + 1 == count && count >= 2) record->HeadSymbol = key;
      if (point->isa(stepkit::entity::apll_point_with_surface))
        if (Entity surface = point->ref(stepkit::attr::associated_surface)) surfaces.push_back(surface);
    }
  }
  // Points is a flat list of three coordinates per point. The first point moves into Anchor: nine
  // numbers become an anchor and six remaining ones, and a single point leaves the list empty.
  if (record->Points.size() >= 3) {
    for (int i = 0; i < 3; ++i) record->Anchor[i] = record->Points[i];
    record->HasAnchor = true;
    record->Points.erase(record->Points.begin(), record->Points.begin() + 3);
  }
  for (Entity surface : surfaces) {
    if (!Store) break;
    auto found = Store->EntityElementMap.find(surface);
    // A surface with no converted counterpart adds no related element; the leader itself is kept.
    if (found == Store->EntityElementMap.end() || !found->second) continue;
    if (GxHandle element = ToRelatedElement({found->second, nullptr})) record->RelationElements.push_back(element);
  }
  return true;
}

// Decides by annotation type how the records are used. Without records nothing is created unless a
// zone type is set.
void S2GPmiPlaceholderConverter::SetLeaders(const std::vector<S2GPmiLeaderData>& records, int leaderZoneType,
                                            GxHandle owner, GxHandle annotation) {
  if (!owner || !annotation) return;
  if (records.empty()) {
    // A zone type other than 0 still needs a leader to carry it, so one without points is made and
    // attached through the tolerance setter.
    if (leaderZoneType == 0) return;
    GxHandle leader = nullptr;
    CheckPmiProperty(v3_CreateAnnotation3(V3_ANN_LEADER, owner, &leader), annotation, "Leader Curve");
    if (!leader) return;
    CheckPmiProperty(v3_SetLeaderZoneType(leader, leaderZoneType), annotation, "Leader Zone");
    CheckPmiProperty(v3_SetGdtLeader(annotation, &leader, 1), annotation, "Leader");
    return;
  }
  int type = 0, set = 0;
  if (v3_GetAnnType(annotation, &type, &set) != 0 || !set) return;
  if (type == V3_ANN_DIMENSION) {
    // A dimension has two sides: the first record becomes the right witness line and the second
    // the left one. Further records are ignored.
    for (int i = 0; i < 2 && i < static_cast<int>(records.size()); ++i)
      if (GxHandle witness = CreateWitness(i, records[i], owner, annotation))
        CheckPmiProperty(i == 0 ? v3_SetDimensionWitnessR(annotation, witness) : v3_SetDimensionWitnessL(annotation, witness),
                         annotation, "Witness Relation");
    return;
  }
  LeaderSetter setter = LeaderSetterOf(type);
  if (!setter) return;
  std::vector<GxHandle> leaders;
  for (const S2GPmiLeaderData& record : records)
    if (GxHandle leader = CreateLeader(record, leaderZoneType, owner, annotation)) leaders.push_back(leader);
  // All leaders are handed over in one call, so they must be gathered first. Those that could not
  // be created are left out.
  CheckPmiProperty(setter(annotation, leaders.data(), static_cast<int>(leaders.size())), annotation, "Leader");
}

GxHandle S2GPmiPlaceholderConverter::CreateLeader(const S2GPmiLeaderData& record, int leaderZoneType, GxHandle owner,
                                                  GxHandle annotation) {
  if (!owner || !annotation) return nullptr;
  GxHandle leader = nullptr;
  CheckPmiProperty(v3_CreateAnnotation3(V3_ANN_LEADER, owner, &leader), annotation, "Leader Curve");
  if (!leader) return nullptr;
  if (record.HasAnchor)
    CheckPmiProperty(v3_SetLeaderAnchorPosition(leader, record.Anchor), annotation, "Anchor Position");
  // The count passed is the number of coordinates, not of points: two points are passed as 6.
  if (!record.Points.empty())
    CheckPmiProperty(v3_SetLeaderPoints(leader, record.Points.data(), static_cast<int>(record.Points.size())),
                     annotation, "Leader Points");
  if (leaderZoneType != 0) CheckPmiProperty(v3_SetLeaderZoneType(leader, leaderZoneType), annotation, "Leader Zone");
  SetEnds(record, leader, {v3_SetLeaderTermSymbolTail, v3_SetLeaderTermSymbolHead, "Leader Term Symbol Tail",
                           "Leader Term Symbol Head", "Leader Relation Element"},
          owner, annotation);
  return leader;
}

// The index is merely checked for 0 or 1 and does not shape the line; SetLeaders chooses the side
// when attaching it.
GxHandle S2GPmiPlaceholderConverter::CreateWitness(int index, const S2GPmiLeaderData& record, GxHandle owner,
                                                   GxHandle annotation) {
  if (!owner || !annotation || index < 0 || index > 1) return nullptr;
  std::vector<double> points;
  // The anchor is put back in front of the points here, undoing the split made by ReadLeaderLine,
  // so that the witness line starts at its first point.
  if (record.HasAnchor) points.assign(record.Anchor, record.Anchor + 3);
  points.insert(points.end(), record.Points.begin(), record.Points.end());
  GxHandle witness = nullptr;
  CheckPmiProperty(v3_CreateAnnotation3(V3_ANN_WITNESS, owner, &witness), annotation, "Witness");
  if (!witness) return nullptr;
  if (!points.empty())
    CheckPmiProperty(v3_SetWitnessPoints(witness, points.data(), static_cast<int>(points.size())), annotation,
                     "Leader Points");
  SetEnds(record, witness, {v3_SetWitnessTermSymbolTail, v3_SetWitnessTermSymbolHead, "Witness Term Symbol Tail",
                             "Witness Term Symbol Head", "Witness Relation Element"},
          owner, annotation);
  return witness;
}

// Shared by leaders and witness lines, which differ in their setters and report words; both come
// in through ends.
void S2GPmiPlaceholderConverter::SetEnds(const S2GPmiLeaderData& record, GxHandle line, const LineEnds& ends,
                                         GxHandle owner, GxHandle annotation) {
  // Key 4 is "none", so no symbol is created for that end. An unset key of -1 passes and produces
  // a symbol of type 0.
  if (record.TailSymbol != 4)
    if (GxHandle symbol = CreateTermSymbol(record.TailSymbol, owner, annotation))
      CheckPmiProperty(ends.setTail(line, symbol), annotation, ends.tailWord);
  if (record.HeadSymbol != 4)
    if (GxHandle symbol = CreateTermSymbol(record.HeadSymbol, owner, annotation))
      CheckPmiProperty(ends.setHead(line, symbol), annotation, ends.headWord);
  if (!record.RelationElements.empty())
    CheckPmiProperty(v3_SetAnnRelElem3(line, record.RelationElements.data(),
                                       static_cast<int>(record.RelationElements.size())),
                     annotation, ends.relationWord);
}

// The key is checked before anything is created, so an invalid one leaves no stray annotation
// under the owner.
GxHandle S2GPmiPlaceholderConverter::CreateTermSymbol(int key, GxHandle owner, GxHandle annotation) {
  int type = 0;
  if (!owner || !annotation || !TerminatorType(key, &type)) return nullptr;
  GxHandle symbol = nullptr;
  CheckPmiProperty(v3_CreateAnnotation3(V3_ANN_TERM_SYMBOL, owner, &symbol), annotation, "Term Symbol");
  if (!symbol) return nullptr;
  CheckPmiProperty(v3_SetTermSymbolType(symbol, type), annotation, "Term Symbol Type");
  return symbol;
}
