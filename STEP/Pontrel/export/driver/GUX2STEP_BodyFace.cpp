// Faces, their bounds and loops, edges and vertices, and the face surfaces. Edges, vertices
// and surfaces are written once per design and shared through the model store.
#include <cstdio>
#include <cstring>
#include <memory>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SCurve.h"
#include "G2SPoint.h"
#include "G2SStyle.h"
#include "G2SSurface.h"
#include "GUX2STEP.h"
#include "STEPErrorReporter.h"
#include "gux.h"

using Entity = GUX2STEP::Entity;

namespace {

// The longest name in bytes, without the terminator: name buffers are declared one larger. The
// "%.512s" in CopyName repeats the number, so the two must change together.
constexpr std::size_t kNameSize = 512;

// The buffer must hold kNameSize + 1 bytes, 513 here. A longer text is cut to 512 bytes, the
// precision also stops reading there, and a null text gives an empty name.
void CopyName(char* buffer, const char* text) {
  std::snprintf(buffer, kNameSize + 1, "%.512s", text ? text : "");
}

// The face's name from its notes, or "" when none gives one.
void NameFromNotes(GxHandle element, bool attachKey, char* buffer) {
  int count = 0;
  GxHandle* notes = nullptr;
  AxFreeGuard<GxHandle> guard(&notes);
  if (ax_GetElementNote(element, &count, &notes) != 0 || !notes) return;
  // Notes are tried in order and the first usable value wins; the caller's buffer stays untouched
  // when none fits. With attachKey, a note's IGES_KEY comes before its ID; without it, only the ID
  // of a note that has no IGES_KEY counts.
  for (int i = 0; i < count; ++i) {
    int found = 0;
    char value[kNameSize + 1] = {};
    ax_GetNoteProperty(notes[i], "IGES_KEY", &found, value);
    if (!attachKey) {
      // An IGES key never names a face here, and it hides the note's other keys.
      if (found == 1) continue;
      // Cleared so that text left by the first query cannot pass for the ID.
      value[0] = '\0';
      ax_GetNoteProperty(notes[i], "ID", &found, value);
    } else if (found != 1) {
      value[0] = '\0';
      ax_GetNoteProperty(notes[i], "ID", &found, value);
    }
    // A key that is present but empty does not end the search; the next note is tried.
    if (found == 1 && value[0]) {
      CopyName(buffer, value);
      return;
    }
  }
}

// The vertex of a loop that is one degenerate edge from a vertex back to it: a pole the face
// runs through, kept from a vertex loop. Null for any other loop.
GxHandle LoopPole(GxHandle first) {
  GxHandle next = nullptr, edge = nullptr, start = nullptr, end = nullptr;
  int degenerate = 0;
  // The ring must close on its first edge use. A loop of two or more edges is left to the normal
  // edge walk, even if one of them is degenerate.
  if (ax_GetUvcNextInLoop(first, &next) != 0 || next != first) return nullptr;
  if (ax_GetUvcEdge(first, &edge) != 0 || ax_GetCurveDegenerate(edge, &degenerate) != 0 || degenerate == 0)
    return nullptr;
  // Both ends must be the same vertex, and not null, since the caller hands it to ConvertVertex,
  // which would make a loose point at the origin from a null one.
  if (ax_GetEdgeStartVertex(edge, &start) != 0 || ax_GetEdgeEndVertex(edge, &end) != 0 || !start || start != end)
    return nullptr;
  return start;
}

}  // namespace

// Writes one advanced_face, or gives null when the surface or all bounds fail. The surface element
// goes back through surfaceElement and may be set even when the face fails later. A direction of
// -1 means the face is used reversed; other values count as forward. Only a finished face enters
// modelStore_.Faces and the face count.
Entity GUX2STEP::ConvertFace(GxHandle face, int direction, const char* inheritedName, GxHandle* surfaceElement) {
  if (!face || !surfaceElement || !design_) return nullptr;
  GxHandle tsur = nullptr;
  *surfaceElement = nullptr;
  if (ax_GetFaceTSur(face, &tsur) == 0) ax_GetTSurSurface(tsur, surfaceElement);
  // If either query above failed, the element is still null and ConvertSurfaceElement answers
  // null, so one check covers the missing element and the failed conversion. The name is empty
  // because the surface may be shared by several faces.
  Entity surface = ConvertSurfaceElement(*surfaceElement, "");
  if (!surface || ForcedFailureHook("Surface")) {
    LogBrepElementConversionError(nullptr, face, "a surface", "", 0);
    return nullptr;
  }

  char name[kNameSize + 1] = {};
  long id = 0;
  // The name is picked in order: a note's key, then the inherited name if the option asks for it,
  // then the identifier. With no notes and no inherited name, a face with identifier 4711 is named
  // "4711".
  if (ax_getidx(face, &id) == 0) {
    NameFromNotes(face, options_->AttachKey, name);
    if (!name[0]) {
      if (options_->UseVolumeNameAsFaceName && inheritedName)
        CopyName(name, inheritedName);
      else
        std::snprintf(name, sizeof name, "%ld", id);
    }
  }
  // This option replaces the name chosen above, even by nothing: a face without a name of its own
  // is then written with an empty one.
  if (options_->ConvertFaceName) {
    name[0] = '\0';
    char own[256] = {};
    int length = 0, set = 0;
    if (ax_GetFaceName(face, 256, &length, own, &set) == 0 && length > 0 && set != 0) {
      CopyName(name, own);
      ShowMessageLineF(STEP_MSG_INFO, 5, "Face Name (ID:%d) : %s", static_cast<int>(id), own);
    }
  }

  // This value goes into the bounds before the tests below may turn it over. Those tests only make
  // up for the normal of the written surface, which changes same_sense but not the way the loops
  // run.
  bool sense = direction != -1;
  std::unique_ptr<std::vector<Entity>> bounds(ConvertFaceBounds(face, sense, surface));
  // A face without any bound is no valid face.
  if (!bounds || bounds->empty()) return nullptr;

  // The face's normal follows its surface's parametric normal; where the written surface has
  // its natural normal the other way round, the sense turns over.
  const bool analytic =
      surface->isa(stepkit::entity::conical_surface) || surface->isa(stepkit::entity::spherical_surface) ||
      surface->isa(stepkit::entity::toroidal_surface) || surface->isa(stepkit::entity::cylindrical_surface) ||
      surface->isa(stepkit::entity::surface_of_revolution) ||
      surface->isa(stepkit::entity::surface_of_linear_extrusion);
  LmSurface* lumo = nullptr;
  if (analytic && ax_GetSurfGeometryPtr(*surfaceElement, &lumo) == 0 && lumo) {
    if (surface->isa(stepkit::entity::surface_of_linear_extrusion)) {
      // The -1 start value matches no case, so an unanswered query leaves the sense as it was.
      int r = -1;
      ac_GetNbfRotationParam(lumo, &r);
      if (r == 0) sense = direction == -1;
    } else {
      // On a degenerate torus the select_outer flag tells which part is meant, and choosing the
      // inner one swaps the normal case that turns the sense over. Other surfaces count as outer.
      bool outer = true;
      if (surface->isa(stepkit::entity::degenerate_toroidal_surface))
        outer = surface->boolean(stepkit::attr::select_outer).value_or(true);
      int n = -1;
      ac_GetNbfNormalDirection(lumo, &n);
      // The sense is set from direction, not toggled: direction 1 with n = 0 and outer true gives
      // false, and direction -1 gives true.
      if ((n == 0 && outer) || (n == 1 && !outer)) sense = direction == -1;
      if (surface->isa(stepkit::entity::surface_of_revolution)) {
        int r = -1;
        ac_GetNbfRotationParam(lumo, &r);
        // This second turn acts on the result of the first, so on a surface of revolution with n =
        // 0 and r = 1 the two cancel and the sense follows direction again.
        if (r == 1) sense = !sense;
      }
    }
  }

  Entity result = design_->create(stepkit::entity::advanced_face);
  static const stepkit::AttrKey kName(stepkit::entity::advanced_face, stepkit::attr::name),
      kFaceGeometry(stepkit::entity::advanced_face, stepkit::attr::face_geometry),
      kSameSense(stepkit::entity::advanced_face, stepkit::attr::same_sense),
      kBounds(stepkit::entity::advanced_face, stepkit::attr::bounds);
  result->set(kName, name);
  stepkit::Aggregate& agg = result->newAgg(kBounds);
  for (Entity bound : *bounds) agg.push(bound);
  result->set(kFaceGeometry, surface);
  result->set(kSameSense, sense);

  G2SStyle(options_, &modelStore_).ConvertFaceStyle(face, result);
  modelStore_.Faces[face] = result;
  ++conversionStore_->FaceCount;
  progress_.Increment();
  return result;
}

// The caller owns the returned vector. Null means the loops could not be read. An empty vector
// means that no loop could be written, which ConvertFace also treats as a failed face. One bad
// loop is reported and skipped without dropping the others.
std::vector<Entity>* GUX2STEP::ConvertFaceBounds(GxHandle face, bool orientation, Entity surface) {
  if (!face || !design_) return nullptr;
  int count = 0;
  GxHandle* loops = nullptr;
  AxFreeGuard<GxHandle> guard(&loops);
  const int rc = ax_GetFaceAllLoop(face, &count, &loops);
  if (rc != 0 || ForcedFailureHook("FaceLoops")) {
    LogBrepElementConversionError(nullptr, face, "face loops", "", rc);
    return nullptr;
  }
  auto* bounds = new std::vector<Entity>();
  bounds->reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count && loops; ++i) {
    Entity loop = ConvertLoop(loops[i], surface);
    if (!loop || ForcedFailureHook("Loop")) {
      LogBrepElementConversionError(nullptr, loops[i], "a loop", "", 0);
      continue;
    }
    // A key per type: one key over both would look its slot up again at every change of type.
    static const stepkit::AttrKey kOuter[] = {{"face_outer_bound", "name"}, {"face_outer_bound", "bound"},
                                              {"face_outer_bound", "orientation"}};
    static const stepkit::AttrKey kInner[] = {{"face_bound", "name"}, {"face_bound", "bound"},
                                              {"face_bound", "orientation"}};
    // The kind goes by the position in the face's loop list, not by how many bounds were written:
    // loop 0 becomes the face_outer_bound, and if it fails the later ones remain face_bound.
    const stepkit::AttrKey* keys = i == 0 ? kOuter : kInner;
    Entity bound = design_->create(i == 0 ? stepkit::entity::face_outer_bound : stepkit::entity::face_bound);
    bound->set(keys[0], "");
    bound->set(keys[1], loop);
    bound->set(keys[2], orientation);
    bounds->push_back(bound);
  }
  return bounds;
}

// Gives a vertex_loop for a pole and an edge_loop otherwise. The surface is passed down only so
// that the edges can get their parameter-space curves on it.
Entity GUX2STEP::ConvertLoop(GxHandle loop, Entity surface) {
  GxHandle first = nullptr;
  if (!loop || !design_ || ax_GetLoopFirstUvc(loop, &first) != 0 || !first) return nullptr;
  if (GxHandle vertex = LoopPole(first)) {
    Entity result = design_->create(stepkit::entity::vertex_loop);
    result->set(stepkit::attr::name, "");
    result->set(stepkit::attr::loop_vertex, ConvertVertex(vertex));
    return result;
  }
  std::vector<Entity> edges;
  GxHandle use = first;
  // The walk is circular; a broken ring must not loop for ever.
  for (std::size_t guard = 0; use && guard < 100000000; ++guard) {
    // An edge that fails was already reported by ConvertLoopEdge and is left out, while the walk
    // goes on from its use to the next one.
    if (Entity edge = ConvertLoopEdge(use, surface)) edges.push_back(edge);
    GxHandle next = nullptr;
    // Coming back to the first use is the normal end. The test stands before the step, so that the
    // first edge is not written twice.
    if (ax_GetUvcNextInLoop(use, &next) != 0 || !next || next == first) break;
    use = next;
  }
  // A loop without edges is no valid bound.
  if (edges.empty()) return nullptr;
  Entity result = design_->create(stepkit::entity::edge_loop);
  static const stepkit::AttrKey kName(stepkit::entity::edge_loop, stepkit::attr::name),
      kEdgeList(stepkit::entity::edge_loop, stepkit::attr::edge_list);
  result->set(kName, "");
  stepkit::Aggregate& list = result->newAgg(kEdgeList);
  for (Entity edge : edges) list.push(edge);
  return result;
}

// Wraps the shared edge_curve in an oriented_edge of its own for this use. Two faces meeting at an
// edge thus refer to one curve, each with its own direction.
Entity GUX2STEP::ConvertLoopEdge(GxHandle use, Entity surface) {
  if (!use || !design_) return nullptr;
  int direction = 0;
  ax_GetUvcDirectionFlag(use, &direction);
  GxHandle edge = nullptr;
  ax_GetUvcEdge(use, &edge);
  Entity curve = ConvertEdge(edge, use, surface);
  if (!curve || ForcedFailureHook("Edge")) {
    LogBrepElementConversionError(nullptr, edge, "an edge", "", 0);
    return nullptr;
  }
  Entity oriented = design_->create(stepkit::entity::oriented_edge);
  static const stepkit::AttrKey kName(stepkit::entity::oriented_edge, stepkit::attr::name),
      kEdgeElement(stepkit::entity::oriented_edge, stepkit::attr::edge_element),
      kOrientation(stepkit::entity::oriented_edge, stepkit::attr::orientation);
  oriented->set(kName, "");
  oriented->set(kEdgeElement, curve);
  // The edge_curve itself is written with same_sense true, so the direction of this use is held
  // here alone.
  oriented->set(kOrientation, direction != -1);
  return oriented;
}

namespace {

// The pcurve of an edge use on the face's surface, or null without a parameter-space curve.
// The model's parameter-space curves live in the parameters of its NURBS surface: those are
// the parameters of a written B-spline surface or plane, but not of the other analytic
// surfaces (angles in the plane-angle unit, other origins), where a pcurve would misplace
// the edge. There only the 3D curve is written.
Entity MakePcurve(stepkit::Design* design, G2SCurve* writer, Entity context, GxHandle use, Entity surface,
                  bool unspecifiedForm) {
  // The flag is also passed to the 2D curve writer, which is told apart in this way whether the
  // basis is a plane or a B-spline surface.
  const bool plane = surface->isa(stepkit::entity::plane);
  if (!plane && !surface->isa(stepkit::entity::b_spline_surface)) return nullptr;
  int set = 0;
  LmCurve* uv = nullptr;
  if (ax_GetUvc2DCurveGeometryPtr(use, &set, &uv) != 0 || !set || !uv) return nullptr;
  Entity curve2d = writer->CreateBSplineCurve2D(uv, unspecifiedForm, plane);
  if (!curve2d) return nullptr;
  // A pcurve does not refer to its 2D curve directly: the curve is an item of a
  // definitional_representation, whose context is the two-dimensional parameter space.
  Entity definitional = design->create(stepkit::entity::definitional_representation);
  definitional->set(stepkit::attr::name, "");
  definitional->newAgg(stepkit::attr::items).push(curve2d);
  definitional->set(stepkit::attr::context_of_items, context);
  Entity pcurve = design->create(stepkit::entity::pcurve);
  pcurve->set(stepkit::attr::name, "");
  pcurve->set(stepkit::attr::basis_surface, surface);
  pcurve->set(stepkit::attr::reference_to_curve, definitional);
  return pcurve;
}

// Repeats the surface test of MakePcurve on purpose. The callers' parameterContext() argument is
// evaluated before MakePcurve runs, so without this check, and HasUvCurve, a 2D context could be
// created that no pcurve uses.
bool PcurveFits(Entity surface) {
  return surface && (surface->isa(stepkit::entity::plane) || surface->isa(stepkit::entity::b_spline_surface));
}

bool HasUvCurve(GxHandle use) {
  int set = 0;
  LmCurve* uv = nullptr;
  return use && ax_GetUvc2DCurveGeometryPtr(use, &set, &uv) == 0 && set && uv;
}

}  // namespace

// Converts an edge once and keeps it in modelStore_.EdgeCurves. With UV data on, the first use may
// wrap the 3D curve in a surface_curve, and a later use on another face adds its pcurve to that
// same entity.
Entity GUX2STEP::ConvertEdge(GxHandle edge, GxHandle use, Entity surface) {
  if (!edge || !design_) return nullptr;
  const bool uvData = options_->WriteUVDataToStepFile;
  // The 2D context is made at the first pcurve that needs it and then shared by the whole
  // conversion through parameterContext2D_.
  auto parameterContext = [this]() {
    if (!parameterContext2D_) {
      parameterContext2D_ = design_->createComplex(
          {stepkit::entity::geometric_representation_context, stepkit::entity::parametric_representation_context});
      parameterContext2D_->set(stepkit::attr::context_identifier, "2D SPACE");
      parameterContext2D_->set(stepkit::attr::context_type, "");
      parameterContext2D_->set(stepkit::attr::coordinate_space_dimension, 2);
    }
    return parameterContext2D_;
  };

  auto shared = modelStore_.EdgeCurves.find(edge);
  if (shared != modelStore_.EdgeCurves.end() && shared->second) {
    Entity curve = shared->second;
    // A later pcurve is added only if the first use produced a surface_curve. An edge first
    // written with a bare 3D curve stays that way, since its geometry is not replaced here.
    if (uvData && PcurveFits(surface) && HasUvCurve(use))
      if (Entity geometry = curve->ref(stepkit::attr::edge_geometry);
          geometry && geometry->isa(stepkit::entity::surface_curve))
        if (Entity pcurve = MakePcurve(design_, curve_.get(), parameterContext(), use, surface,
                                       options_->NoAnalyticCurve))
          if (const stepkit::Value* associated = geometry->get(stepkit::attr::associated_geometry))
            if (stepkit::Aggregate* agg = const_cast<stepkit::Value*>(associated)->asAggregate()) agg->push(pcurve);
    return curve;
  }

  char name[kNameSize + 1] = {};
  long id = 0;
  ax_getidx(edge, &id);
  std::snprintf(name, sizeof name, "%ld", id);
  // A non-empty IGES_KEY replaces the identifier as the edge's name, and the first note that has
  // one ends the search.
  if (options_->AttachKey) {
    int count = 0;
    GxHandle* notes = nullptr;
    AxFreeGuard<GxHandle> guard(&notes);
    if (ax_GetElementNote(edge, &count, &notes) == 0 && notes)
      for (int i = 0; i < count; ++i) {
        int found = 0;
        char value[kNameSize + 1] = {};
        if (ax_GetNoteProperty(notes[i], "IGES_KEY", &found, value) == 0 && found == 1 && value[0]) {
          CopyName(name, value);
          break;
        }
      }
  }

  GxHandle startVertex = nullptr, endVertex = nullptr;
  ax_GetEdgeStartVertex(edge, &startVertex);
  ax_GetEdgeEndVertex(edge, &endVertex);
  Entity start = ConvertVertex(startVertex);
  Entity end = ConvertVertex(endVertex);

  LmCurve* lumo = nullptr;
  ax_GetEdgeGeometryPtr(edge, &lumo);
  Entity curve3d = lumo ? curve_->ConvertCurve(lumo, options_->AnalyticCurve, options_->NoAnalyticCurve, "") : nullptr;
  // An edge without its curve cannot be written; the loop reports it and leaves it out.
  if (!curve3d) return nullptr;
  if (ForcedFailureHook("EdgeCurve")) LogBrepElementConversionError(nullptr, edge, "an edge", "", 0);

  Entity geometry = curve3d;
  if (uvData && curve3d && PcurveFits(surface) && HasUvCurve(use)) {
    if (Entity pcurve =
            MakePcurve(design_, curve_.get(), parameterContext(), use, surface, options_->NoAnalyticCurve)) {
      Entity surfaceCurve = design_->create(stepkit::entity::surface_curve);
      surfaceCurve->set(stepkit::attr::name, "");
      surfaceCurve->set(stepkit::attr::curve_3d, curve3d);
      surfaceCurve->newAgg(stepkit::attr::associated_geometry).push(pcurve);
      // In STEP, pcurve_s1 means the first associated pcurve, so the one from the use that created
      // the surface_curve has to stay first in the list.
      surfaceCurve->setEnum(stepkit::attr::master_representation, "pcurve_s1");
      geometry = surfaceCurve;
    }
  }

  Entity result = design_->create(stepkit::entity::edge_curve);
  static const stepkit::AttrKey kName(stepkit::entity::edge_curve, stepkit::attr::name),
      kEdgeStart(stepkit::entity::edge_curve, stepkit::attr::edge_start),
      kEdgeEnd(stepkit::entity::edge_curve, stepkit::attr::edge_end),
      kEdgeGeometry(stepkit::entity::edge_curve, stepkit::attr::edge_geometry),
      kSameSense(stepkit::entity::edge_curve, stepkit::attr::same_sense);
  result->set(kName, name);
  result->set(kEdgeStart, start);
  result->set(kEdgeEnd, end);
  if (geometry) result->set(kEdgeGeometry, geometry);
  result->set(kSameSense, true);

  GxHandle curveElement = nullptr;
  if (ax_GetEdgeCurve(edge, &curveElement) == 0)
    G2SStyle(options_, &modelStore_).ConvertCurveStyle(curveElement, result, true);
  modelStore_.EdgeCurves[edge] = result;
  ++conversionStore_->CurveCount;
  progress_.Increment();
  return result;
}

// A known vertex is written once and shared through modelStore_.VertexPoints, so that edges
// meeting there refer to the same vertex_point. A null vertex gets a new point named "-1" at the
// origin on each call, and is not stored.
Entity GUX2STEP::ConvertVertex(GxHandle vertex) {
  if (!design_) return nullptr;
  const double origin[3] = {0.0, 0.0, 0.0};
  if (!vertex) {
    Entity loose = design_->create(stepkit::entity::vertex_point);
    loose->set(stepkit::attr::name, "-1");
    if (Entity point = point_->GetCartesianPoint(origin)) loose->set(stepkit::attr::vertex_geometry, point);
    return loose;
  }
  auto found = modelStore_.VertexPoints.find(vertex);
  if (found != modelStore_.VertexPoints.end() && found->second) return found->second;

  double xyz[3] = {0.0, 0.0, 0.0};
  const bool read = ax_GetVertexGeometry(vertex, xyz) == 0;
  Entity point = point_->GetCartesianPoint(xyz);
  // A failure here is only reported: the vertex_point is still created and stored, so the edge
  // keeps an entity at this end and later uses do not report it again.
  if (!read || !point || ForcedFailureHook("Vertex")) LogBrepElementConversionError(nullptr, vertex, "a vertex", "", 0);

  long id = -1;
  ax_getidx(vertex, &id);
  char name[32];
  std::snprintf(name, sizeof name, "%ld", id);
  Entity result = design_->create(stepkit::entity::vertex_point);
  static const stepkit::AttrKey kName(stepkit::entity::vertex_point, stepkit::attr::name),
      kVertexGeometry(stepkit::entity::vertex_point, stepkit::attr::vertex_geometry);
  result->set(kName, name);
  if (point) result->set(kVertexGeometry, point);
  modelStore_.VertexPoints[vertex] = result;
  return result;
}

// The name counts only at the first conversion: a surface already stored is returned under the
// name it was written with.
Entity GUX2STEP::ConvertSurfaceElement(GxHandle surfaceElement, const char* name) {
  if (!surfaceElement) return nullptr;
  auto found = modelStore_.Surfaces.find(surfaceElement);
  if (found != modelStore_.Surfaces.end() && found->second) return found->second;
  LmSurface* lumo = nullptr;
  if (ax_GetSurfGeometryPtr(surfaceElement, &lumo) != 0 || !lumo) return nullptr;
  Entity surface = surface_->ConvertSurface(lumo, options_->AnalyticSurface, options_->NoAnalyticSurface,
                                            options_->NoAnalyticCurve, name ? name : "", options_->DebugLevel);
  // Failures are not stored, so the next face on the same surface tries the conversion again.
  if (surface) modelStore_.Surfaces[surfaceElement] = surface;
  return surface;
}
