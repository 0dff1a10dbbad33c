// Faces, loops, edges and vertices. Edges and vertices are shared by instance number: the
// model hands back what it already holds under the entity's number.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "AxFreeGuard.h"
#include "S2GCurve.h"
#include "S2GEntityBox.h"
#include "S2GPoint.h"
#include "S2GStepQuery.h"
#include "S2GStyle.h"
#include "S2GSurface.h"
#include "S2GUserAttribute.h"
#include "STEP2GUX.h"
#include "STEP2GUX_Topology.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "gux_heal.h"
#include "stepkit/stepkit.h"

namespace {

using stepkit::Instance;

bool Finite3(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

std::string Decoded(const char* text) { return STEPUtil::DecodeStepText(text); }

// Whether a face's bounds are all vertex loops: the face is then its whole surface less those
// points, as a ball made of one spherical face is.
bool BoundedByVertexLoopsOnly(const stepkit::Aggregate* bounds) {
  if (bounds == nullptr || bounds->size() == 0) return false;
  for (Instance* bound : bounds->refs()) {
    Instance* loop = bound ? bound->ref(stepkit::attr::bound) : nullptr;
    if (loop == nullptr || !loop->isa(stepkit::entity::vertex_loop)) return false;
  }
  return true;
}

// Gives a face without loops the outer loop of its surface's whole parameter rectangle: the
// seam twice and the poles as degenerate edges, as the model builds for a full face.
bool BoundByWholeSurface(GxHandle face) {
  GxHandle tsur = nullptr;
  int loopCount = 0;
  GxHandle* held = nullptr;
  AxFreeGuard<GxHandle> heldGuard(&held);
  if (ax_GetFaceTSur(face, &tsur) != 0 || tsur == nullptr) return false;
  if (ax_GetFaceAllLoop(face, &loopCount, &held) == 0 && loopCount > 0) return true;
  double tol[3] = {0, 0, 0};
  ax_GetTol(tol);
  GxHandle whole = nullptr;
  if (ax_CreateFullBoundaryFace(tol, tsur, &whole) != 0 || whole == nullptr) return false;
  bool bound = false;
  int count = 0;
  GxHandle* loops = nullptr;
  AxFreeGuard<GxHandle> guard(&loops);
  GxHandle loop = nullptr, first = nullptr;
  if (ax_GetFaceAllLoop(whole, &count, &loops) == 0 && count > 0 && loops != nullptr &&
      ax_GetLoopFirstUvc(loops[0], &first) == 0 && first != nullptr && ax_addlop2(face, -1, &loop) == 0 &&
      loop != nullptr) {
    ax_SetLoopType(loop, 0);
    GxHandle use = first;
    // the rectangle has four borders; the walk is circular
    for (int step = 0; use != nullptr && step < 8; ++step) {
      GxHandle edge = nullptr, mine = nullptr;
      int direction = 1;
      if (ax_GetUvcEdge(use, &edge) == 0 && edge != nullptr && ax_GetUvcDirectionFlag(use, &direction) == 0 &&
          ax_adduv2(tsur, edge, 0, direction, -1, 0, 0, 0, nullptr, nullptr, &mine) == 0 && mine != nullptr &&
          ax_atlpuv2(loop, mine) == 0)
        bound = true;
      GxHandle next = nullptr;
      if (ax_GetUvcNextInLoop(use, &next) != 0 || next == nullptr || next == first) break;
      use = next;
    }
  }
  // only the borrowed face and its loop go: its edges are the face's now
  ax_delfac(0, whole);
  return bound;
}

// Where an element's colour came from: its own styled item (own: of the given source), else
// the set of what holds it when that gave one.
int ColourSource(bool own, const S2GDisplayStyle& style, int ownSource) {
  if (own) return ownSource;
  return style.Colour.Kind != 0 ? GX_COLOUR_SOURCE_INHERITED : GX_COLOUR_SOURCE_UNKNOWN;
}

}  // namespace

int AttachEntityKeyNote(uint64_t id, const char* kindText, GxHandle element) {
  if (element == nullptr || static_cast<int64_t>(id) < 0) return -1;
  GxHandle owner = nullptr;
  if (ax_GetElementBody(element, &owner) != 0 || owner == nullptr) owner = ax_GetModel();
  GxHandle note = nullptr;
  int rc = ax_CreateNote2(-1, owner, 1, &element, &note);
  if (rc != 0) return rc;
  char key[32];
  std::snprintf(key, sizeof key, "%ld", static_cast<long>(id));
  rc = ax_AddNoteProperty(note, "IGES_KEY", key);
  if (rc == 0 && kindText != nullptr && *kindText) rc = ax_AddNoteProperty(note, "ID", kindText);
  return rc;
}

GxHandle STEP2GUX::LoadFace(Entity face, bool orientation, GxHandle shell, int32_t layer, const char* layerText,
                            int32_t visible, Entity layerOwner, bool layerHides) {
  if (face == nullptr || shell == nullptr) return nullptr;
  if (face->isa(stepkit::entity::face_surface)) {
    if (GxHandle use = AddFaceUseOfLoadedFace(face, orientation, shell)) return use;
    S2GDisplayStyle st = GetStpItemStyle(run_.layerTexts, face, S2G_STYLE_SURFACE, layer, layerText, false);
    const bool ownColour = st.ColorId >= 0;
    ApplyStyleFallback(st, Store.Styles[S2G_STYLE_SURFACE]);
    const int32_t vis = visible == 0 ? 0 : st.Visible;
    GxHandle surface = LoadFaceSurface(face, st.Layer, st.LayerText);
    if (surface == nullptr) return nullptr;
    GxHandle tsur = nullptr;
    if (ax_GetSurfTSur(surface, &tsur) != 0 || tsur == nullptr) return nullptr;
    double tol[3] = {0, 0, 0};
    ax_GetTol(tol);
    ax_stdsrf(tol, tsur);
    GxHandle made = nullptr;
    int rc = ax_addfac3(shell, tsur, static_cast<long>(face->id()), orientation ? 1 : -1, st.Layer, vis, 1,
                        st.LineFont, &st.Colour, &made);
    if (rc != 0 && made == nullptr) return nullptr;
    // The export gives a colour back where the file put it: on the face, or on its solid only.
    ax_SetFaceColorSource(made, ColourSource(ownColour, st, GX_COLOUR_SOURCE_OWN));
    ax_SetFaceLayer(made, st.Layer);
    if (st.LayerText != nullptr && *st.LayerText) ax_SetFaceLayerText(made, Decoded(st.LayerText).c_str());
    const bool shellsLayer = layerOwner != nullptr && !HasOwnLayer(face);
    AddExtraLayers(shellsLayer ? layerOwner : face, made);
    // hidden by its solid as well: then it is not its layer that hides it
    ax_SetElementLayerHidden(made, (st.LayerHidden && vis == 0 && visible != 0) || (shellsLayer && layerHides) ? 1 : 0);
    if (S2GColourRecord boundary; GetStpBoundaryColour(face, &boundary)) ax_SetElementBoundaryColor(made, &boundary);
    const std::string name = S2GQuery::Text(face, stepkit::attr::name);
    if (Options->UseAdvancedFaceName && !name.empty() && name != " ") {
      GxHandle note = nullptr;
      if (ax_CreateNote(1, &made, &note) == 0) ax_AddNoteProperty(note, "ID", Decoded(name.c_str()).c_str());
    }
    if (Options->ConvertFaceName && !name.empty()) {
      ax_SetFaceName(made, Decoded(name.c_str()).c_str());
      char line[ov::kMaxText];
      // long names are cut to the line buffer
      std::snprintf(line, sizeof line, "Face Name (ID:%d) : %s", static_cast<int>(face->id()), name.c_str());
      ShowMessageLine(STEP_MSG_INFO, 5, line);
    }
    if (Options->XConvertUserProperty) {
      S2GElementUdaSetter target(made);
      S2GUdaConverter converter(&target);
      for (Entity usage :
           S2GQuery::UsedIn(face, stepkit::entity::geometric_item_specific_usage, stepkit::attr::identified_item)) {
        Entity aspect = usage->ref(stepkit::attr::definition);
        if (aspect != nullptr && aspect->isa(stepkit::entity::shape_aspect)) converter.ConvertUda(aspect, true);
      }
    }
    ++run_.facesDone;
    if (Options->AttachKey) AttachEntityKeyNote(face->id(), "face_surface", made);
    const stepkit::Aggregate* bounds = face->agg(stepkit::attr::bounds);
    if (bounds != nullptr) LoadFaceBounds(bounds, face, &made, st.Layer, vis, st.LayerText);
    if (made != nullptr && BoundedByVertexLoopsOnly(bounds) && !BoundByWholeSurface(made)) {
      ax_delfac(1, made);
      made = nullptr;
    }
    if (made != nullptr) FaceByEntity[face] = made;
    ProgressTick(run_);
    return made;
  }
  if (face->isa(stepkit::entity::oriented_face)) {
    bool o = face->boolean(stepkit::attr::orientation).value_or(true);
    if (!orientation) o = !o;
    GxHandle made =
        LoadFace(face->ref(stepkit::attr::face_element), o, shell, layer, layerText, visible, layerOwner, layerHides);
    ProgressTick(run_);
    return made;
  }
  ReportMessage("STEP2GUX::LoadFace", 1001, "Unknown");
  ProgressTick(run_);
  return nullptr;
}

// A face entity met again (the same face in a second shell, or twice in one) becomes a
// second use of the face already made, so the model keeps one face with its edges shared.
// The second use runs opposite to the first when both would run the same way.
GxHandle STEP2GUX::AddFaceUseOfLoadedFace(Entity face, bool orientation, GxHandle shell) {
  auto it = FaceByEntity.find(face);
  if (it == FaceByEntity.end()) return nullptr;
  GxHandle made = it->second;
  GxHandle held = nullptr, faceBody = nullptr, shellBody = nullptr;
  long index = -1;
  // only a face still in the model, and in the shell's body, can be used again
  if (ax_getidx(made, &index) != 0 || ax_ckfcid(index, &held) != 0 || held != made) return nullptr;
  if (ax_GetElementBody(made, &faceBody) != 0 || ax_GetElementBody(shell, &shellBody) != 0 ||
      faceBody != shellBody)
    return nullptr;
  const int requested = orientation ? 1 : -1;
  int direction = requested;
  GxHandle first = nullptr;
  int firstDirection = 0;
  if (ax_GetFaceFirstTFace(made, &first) == 0 && first != nullptr &&
      ax_GetTFaceDirection(first, &firstDirection) == 0 && firstDirection == requested)
    direction = -requested;
  GxHandle use = nullptr;
  if (ax_addtfc(made, shell, direction, &use) != 0 || use == nullptr) return nullptr;
  ProgressTick(run_);
  return made;
}

GxHandle STEP2GUX::LoadFaceSurface(Entity faceSurface, int32_t layer, const char* layerText) {
  if (faceSurface == nullptr) return nullptr;
  double box[6];
  SetReportSuppression(true);
  S2G::GetFaceBoundingBox(run_, faceSurface, box, Options, &EdgeBoxes);
  SetReportSuppression(false);
  const bool boxOk = box[0] <= box[3] && box[1] <= box[4] && box[2] <= box[5] && Finite3(box) && Finite3(box + 3);
  Entity geometry = faceSurface->ref(stepkit::attr::face_geometry);
  const bool sense = faceSurface->boolean(stepkit::attr::same_sense).value_or(true);
  S2GSurface converted(run_, geometry, sense, boxOk ? box : nullptr, boxOk ? box + 3 : nullptr,
                       Options->NurbsPromotionSurfaceType, boxOk, faceSurface);
  GxHandle surface = nullptr;
  if (converted.surface != nullptr) {
    if (ax_cresrf(layer, 0, 1, -1, 1, converted.surface, &surface) == 0 && surface != nullptr) {
      ax_SetSurfLayer(surface, layer);
      if (layerText != nullptr && *layerText) ax_SetSurfLayerText(surface, Decoded(layerText).c_str());
      GxHandle tsur = nullptr;
      if (ax_cretsr(static_cast<long>(faceSurface->id()), surface, &tsur) == 0 && tsur != nullptr &&
          Options->AttachKey)
        AttachEntityKeyNote(geometry->id(), "surface", tsur);
    }
  } else if (geometry != nullptr) {
    char detail[32];
    std::snprintf(detail, sizeof detail, "%lu", static_cast<unsigned long>(geometry->id()));
    ReportMessage("STEP2GUX::LoadFaceSurface", 3001, detail);
  }
  const bool hook = surface != nullptr && ForcedFailureHook("Surface");
  if (surface == nullptr || hook) {
    GxHandle body = nullptr;
    ax_GetCurrentBody(&body);
    ReportEntityFailure(run_, body, FAILURE_SURFACE, faceSurface, "ax_cresrf");
  }
  return surface;
}

void STEP2GUX::LoadFaceBounds(const stepkit::Aggregate* bounds, Entity faceSurface, GxHandle* facePtr, int32_t layer,
                              int32_t visible, const char* layerText) {
  if (bounds == nullptr || facePtr == nullptr || *facePtr == nullptr) return;
  Entity surface = faceSurface ? faceSurface->ref(stepkit::attr::face_geometry) : nullptr;
  // A B-spline surface against its face is kept with u and v exchanged (that turns its
  // normal), so the parameter curves read for it exchange theirs too.
  const bool exchangedUV = surface != nullptr && surface->isa(stepkit::entity::b_spline_surface) &&
                           !faceSurface->boolean(stepkit::attr::same_sense).value_or(true);
  GxHandle face = *facePtr;
  const size_t n = bounds->size();
  GxHandle tsur = nullptr;
  ax_GetFaceTSur(face, &tsur);
  int outerCount = 0;
  const bool pmiMap = OptionAccessor.IsConvertPmiOrGeometricalSet();
  for (size_t bi = 0; bi < n; ++bi) {
    Entity bound = bounds->at(bi).asRef();
    Entity loopEntity = bound ? bound->ref(stepkit::attr::bound) : nullptr;
    if (loopEntity == nullptr || loopEntity->isa(stepkit::entity::vertex_loop)) continue;
    if (loopEntity->isa(stepkit::entity::poly_loop) && Options->ConvertPolyLoop != 1) continue;
    if (!loopEntity->isa(stepkit::entity::edge_loop) && !loopEntity->isa(stepkit::entity::poly_loop)) continue;
    GxHandle loop = nullptr;
    if (ax_addlop2(face, static_cast<long>(loopEntity->id()), &loop) != 0 || loop == nullptr ||
        ForcedFailureHook("Loop")) {
      ReportEntityFailure(run_, face, FAILURE_LOOP, loopEntity, "ax_addlop2");
      continue;
    }
    SetBoundLoopType(face, loop, bound, bi, n, outerCount);
    const bool loopSense = bound->boolean(stepkit::attr::orientation).value_or(true);

    if (loopEntity->isa(stepkit::entity::poly_loop)) {
      LoadPolyLoopBound(loopEntity, loopSense, face, tsur, loop, layer, visible, layerText);
      continue;
    }

    // edge loop
    bool hasEdge = false, broken = false;
    LoadEdgeLoopBound(loopEntity, loopSense, face, tsur, loop, surface, exchangedUV, pmiMap, layer, visible, layerText,
                      &hasEdge, &broken);
    if (!hasEdge) {
      ax_dellop(0, loop);
      continue;
    }
    if (broken) {
      ax_delfac(1, face);
      *facePtr = nullptr;
      return;
    }
  }
  if (!BoundedByVertexLoopsOnly(bounds)) LoadVertexLoopBounds(bounds, face, tsur, layer, visible, layerText);
}

// Vertex loops beside edge loops on a closed surface: a pole the face runs through. Without
// them the face's other loops each bound a cap of their own, so each is kept as a loop of one
// degenerate edge at its vertex, after the edge loops, which the export writes back as the
// vertex loop it was. A vertex loop on an open surface marks no region and is left out.
void STEP2GUX::LoadVertexLoopBounds(const stepkit::Aggregate* bounds, GxHandle face, GxHandle tsur, int32_t layer,
                                    int32_t visible, const char* layerText) {
  int closed = 0;
  if (tsur == nullptr || ax_CheckFaceBaseSurfIsClosed(face, &closed) != 0 || closed == 0) return;
  for (size_t bi = 0; bi < bounds->size(); ++bi) {
    Entity bound = bounds->at(bi).asRef();
    Entity loopEntity = bound ? bound->ref(stepkit::attr::bound) : nullptr;
    if (loopEntity == nullptr || !loopEntity->isa(stepkit::entity::vertex_loop)) continue;
    Entity vertexEntity = loopEntity->ref(stepkit::attr::loop_vertex);
    if (vertexEntity == nullptr || !vertexEntity->isa(stepkit::entity::vertex_point)) continue;
    // the point first: a pole that cannot be made leaves no vertex behind to be written alone
    double xyz[3] = {0, 0, 0};
    if (LoadPointCoordinates(run_, vertexEntity->ref(stepkit::attr::vertex_geometry), xyz) != 0 || !Finite3(xyz))
      continue;
    // a straight line refuses zero length: the pole's curve is given by its two equal poles
    const double poles[8] = {xyz[0], xyz[1], xyz[2], 1.0, xyz[0], xyz[1], xyz[2], 1.0};
    const double knots[4] = {0.0, 0.0, 1.0, 1.0};
    LmCurve* point = nullptr;
    if (nwStNURB(2, 2, poles, knots, &point) != 0 || point == nullptr) continue;
    GxHandle vertex = LoadVertexPoint(vertexEntity, layer, visible, layerText);
    if (vertex == nullptr) {
      nwFreNbs(point);
      continue;
    }
    GxHandle curve = nullptr, edge = nullptr, use = nullptr, loop = nullptr;
    // Edges are found again by the instance numbers of their entities: the pole's edge takes
    // the vertex loop's number, which no edge entity has. A number left to the model would be
    // the next free one, which a later edge of the file can carry and would then be given
    // this edge in place of its own. The same vertex loop met again (in a second face) gives
    // the pole made for it.
    const long poleNumber = static_cast<long>(loopEntity->id());
    GxHandle start = nullptr, end = nullptr;
    if (ax_ckegid(poleNumber, &edge, layer, visible) == 0 && edge != nullptr &&
        ax_GetEdgeStartVertex(edge, &start) == 0 && start == vertex && ax_GetEdgeEndVertex(edge, &end) == 0 &&
        end == vertex) {
      nwFreNbs(point);
    } else {
      edge = nullptr;
      const S2GDisplayStyle& cs = Store.Styles[S2G_STYLE_CURVE];
      ax_crecrv2(layer, 1, 1, &cs.Colour, cs.LineFont, cs.WidthClass, 1, point, &curve);
      nwFreNbs(point);
      if (curve == nullptr || ax_creedg(poleNumber, curve, &edge) != 0 || edge == nullptr) continue;
      ax_SetEdgeLayer(edge, layer);
      ax_AttachVertexToEdge(edge, vertex, vertex);
    }
    if (ax_addlop2(face, static_cast<long>(loopEntity->id()), &loop) != 0 || loop == nullptr) {
      ReportEntityFailure(run_, face, FAILURE_LOOP, loopEntity, "ax_addlop2");
      continue;
    }
    ax_SetLoopType(loop, 1);
    if (ax_adduv2(tsur, edge, 0, 1, -1, 0, 0, 0, nullptr, nullptr, &use) != 0 || use == nullptr) {
      ReportEntityFailure(run_, face, FAILURE_PCURVE, loopEntity, "ax_adduv2");
      ax_dellop(0, loop);
      continue;
    }
    ax_atlpuv2(loop, use);
  }
}

// The loop's type among the face's bounds: with one bound, its outer loop; under the loop
// check, left to it; else the first declared outer bound, moved to the front, is the outer
// loop and the bounds after it are holes.
void STEP2GUX::SetBoundLoopType(GxHandle face, GxHandle loop, Entity bound, size_t bi, size_t n, int& outerCount) {
  int type;
  if (n == 1) {
    type = 0;
  } else if (LoopTypeCheck) {
    type = -1;
  } else if (bound->isa(stepkit::entity::face_outer_bound)) {
    ++outerCount;
    type = outerCount == 1 ? 0 : -1;
    if (outerCount == 1 && bi != 0) {
      long reserved = -1;
      ax_RemoveFromList(loop, 4, &reserved);
      ax_PushFront(loop, face, 4);
      GxHandle next = nullptr;
      GxHandle cur = loop;
      while (ax_GetLoopNextInFace(cur, &next) == 0 && next != nullptr && next != loop) {
        ax_SetLoopType(next, 1);
        cur = next;
      }
    }
  } else {
    type = outerCount == 1 ? 1 : -1;
  }
  ax_SetLoopType(loop, type);
}

// A poly loop's segments as edges, each made once and shared by the loops that run along it.
void STEP2GUX::LoadPolyLoopBound(Entity loopEntity, bool loopSense, GxHandle face, GxHandle tsur, GxHandle loop,
                                 int32_t layer, int32_t visible, const char* layerText) {
  const stepkit::Aggregate* pts = loopEntity->agg(stepkit::attr::polygon);
  const size_t m = pts ? pts->size() : 0;
  for (size_t s = 0; m > 1 && s < m; ++s) {
    const size_t ia = loopSense ? s : (m - 1 - s);
    const size_t ib = loopSense ? (ia + 1) % m : (ia + m - 1) % m;
    Entity A = pts->at(loopSense ? ia : ib).asRef();
    Entity B = pts->at(loopSense ? ib : ia).asRef();
    if (A == nullptr || B == nullptr) continue;
    const std::pair<int32_t, int32_t> key{static_cast<int32_t>(A->id()), static_cast<int32_t>(B->id())};
    const std::pair<int32_t, int32_t> swapped{key.second, key.first};
    GxHandle edge = nullptr;
    int dir = loopSense ? 1 : -1;
    if (auto it = run_.polyLoopEdgeCache.find(key); it != run_.polyLoopEdgeCache.end()) {
      edge = it->second;
    } else if (auto it2 = run_.polyLoopEdgeCache.find(swapped); it2 != run_.polyLoopEdgeCache.end()) {
      edge = it2->second;
      dir = -dir;
    } else {
      LmCurve* nurbs = nullptr;
      int flag = MakePolyLoopSegment(run_, A, B, &nurbs);
      if (A == B && nurbs != nullptr) flag = 1;
      GxHandle va = LoadCartesianPointVertex(A, layer, visible, layerText);
      GxHandle vb = LoadCartesianPointVertex(B, layer, visible, layerText);
      const S2GDisplayStyle& cs = Store.Styles[S2G_STYLE_CURVE];
      GxHandle curve = nullptr;
      if (nurbs != nullptr) {
        ax_crecrv2(layer, 1, 1, &cs.Colour, cs.LineFont, cs.WidthClass, flag, nurbs, &curve);
        nwFreNbs(nurbs);
      }
      if (curve != nullptr) {
        ax_SetCurveLayer(curve, layer);
        if (cs.LayerText && *cs.LayerText) ax_SetCurveLayerText(curve, Decoded(cs.LayerText).c_str());
        if (ax_creedg(-1, curve, &edge) == 0 && edge != nullptr) {
          ax_SetEdgeLayer(edge, layer);
          if (cs.LayerText && *cs.LayerText) ax_SetEdgeLayerText(edge, Decoded(cs.LayerText).c_str());
          ax_AttachVertexToEdge(edge, va, vb);
          run_.polyLoopEdgeCache.emplace(key, edge);
          if (Options->AttachKey) AttachEntityKeyNote(loopEntity->id(), "poly_loop", edge);
        } else {
          edge = nullptr;
        }
      }
    }
    if (tsur != nullptr && edge != nullptr) {
      GxHandle use = nullptr;
      if (ax_adduv2(tsur, edge, 0, dir, -1, 0, 0, 0, nullptr, nullptr, &use) != 0 || ForcedFailureHook("UVCurve"))
        ReportEntityFailure(run_, face, FAILURE_PCURVE, A, "ax_adduv2");
      else
        ax_atlpuv2(loop, use);
    }
    ProgressTick(run_);
  }
}

// An edge loop's edges with their uses on the face's surface. hasEdge: an edge was loaded;
// broken: an edge could not be, and the face must go.
void STEP2GUX::LoadEdgeLoopBound(Entity loopEntity, bool loopSense, GxHandle face, GxHandle tsur, GxHandle loop,
                                 Entity surface, bool exchangedUV, bool pmiMap, int32_t layer, int32_t visible,
                                 const char* layerText, bool* hasEdge, bool* broken) {
  const stepkit::Aggregate* edges = loopEntity->agg(stepkit::attr::edge_list);
  const size_t ne = edges ? edges->size() : 0;
  Entity previousEnd = nullptr;
  bool havePrevious = false;
  for (size_t k = 0; k < ne; ++k) {
    Entity oe = edges->at(loopSense ? k : ne - 1 - k).asRef();
    if (oe == nullptr) continue;
    Entity element = oe->ref(stepkit::attr::edge_element);
    if (element == nullptr || ForcedFailureHook("no_edge")) {
      ReportEntityFailure(run_, face, FAILURE_EDGE, oe, "edge Not Found");
      continue;
    }
    Entity S = element->ref(stepkit::attr::edge_start);
    Entity E = element->ref(stepkit::attr::edge_end);
    if (S != nullptr && S->isa(stepkit::entity::vertex_point) && S != E)
      Store.VertexByPoint[S] = LoadVertexPoint(S, layer, visible, layerText);
    if (E != nullptr && E->isa(stepkit::entity::vertex_point) && S != E)
      Store.VertexByPoint[E] = LoadVertexPoint(E, layer, visible, layerText);
    const bool oeSense = oe->boolean(stepkit::attr::orientation).value_or(true);
    int d = oeSense == loopSense ? 1 : -1;
    bool turned = false;
    if (havePrevious) {
      if (d == 1 && previousEnd == E && previousEnd != S) d = -1, turned = true;
      else if (d == -1 && previousEnd == S && previousEnd != E) d = 1, turned = true;
    }
    // An edge used against the chain of its loop: its vertices are taken in the chain's order
    // and its orientation as the sense the loop runs its curve in. On an open curve that is
    // the same piece either way; on a closed one it is the other arc between the two vertices,
    // the one the loop runs along (read the other way, a tab of a face became a notch).
    const bool otherArc = turned && !EdgeLoaded(element) && OnClosedCurve(element);
    GxHandle edge = nullptr;
    try {
      edge = LoadEdge(element, layer, visible, layerText, otherArc);
      if (otherArc && edge != nullptr) {
        long faceNumber = -1;
        ax_getidx(face, &faceNumber);
        ShowMessageLineF(STEP_MSG_WARNING, 0,
                         "Edge #%llu runs against the loop of face #%ld: taken the other way round its closed "
                         "curve, as the loop runs.",
                         static_cast<unsigned long long>(element->id()), faceNumber);
      }
    } catch (...) {
      edge = nullptr;
    }
    if (edge == nullptr || ForcedFailureHook("Edge")) {
      ReportEntityFailure(run_, face, FAILURE_EDGE, element, "LoadEdge");
      *broken = true;
      continue;
    }
    if (pmiMap) Store.EntityElementMap[element] = edge;
    previousEnd = d == -1 ? S : E;
    havePrevious = true;
    *hasEdge = true;
    if (tsur != nullptr) {
      int order = 0, count = 0;
      double* knots = nullptr;
      double* cps = nullptr;
      bool uv = false;
      if (Options->UseStepFileUVData) {
        if (GetUVParameter(run_, element, surface, oeSense, &order, &count, &knots, &cps) != 0 ||
            knots == nullptr) {
          order = count = 0;
          delete[] knots;
          delete[] cps;
          knots = cps = nullptr;
        } else {
          uv = true;
          if (exchangedUV)
            for (int i = 0; i < count; ++i) std::swap(cps[4 * i], cps[4 * i + 1]);
        }
      }
      GxHandle use = nullptr;
      int rc = ax_adduv2(tsur, edge, 0, d, -1, uv ? 4 : 0, order, count, knots, cps, &use);
      delete[] knots;
      delete[] cps;
      if (rc != 0 || ForcedFailureHook("UVCurve")) {
        ReportEntityFailure(run_, face, FAILURE_PCURVE, oe, "ax_adduv2");
      } else {
        ++run_.loopsDone;
        ax_atlpuv2(loop, use);
      }
    }
  }
}

bool STEP2GUX::EdgeLoaded(Entity edge) const {
  GxHandle held = nullptr;
  return ax_ckegid(static_cast<long>(edge->id()), &held, -1, 1) == 0 && held != nullptr;
}

bool STEP2GUX::OnClosedCurve(Entity edge) {
  Entity geometry = edge->isa(stepkit::entity::edge_curve) ? edge->ref(stepkit::attr::edge_geometry) : nullptr;
  return geometry != nullptr && (geometry->isa(stepkit::entity::circle) || geometry->isa(stepkit::entity::ellipse));
}

GxHandle STEP2GUX::LoadEdge(Entity edge, int32_t layer, int32_t visible, const char* layerText, bool otherSense) {
  if (edge == nullptr) return nullptr;
  GxHandle held = nullptr;
  if (ax_ckegid(static_cast<long>(edge->id()), &held, layer, visible) == 0 && held != nullptr) return held;
  if (edge->isa(stepkit::entity::oriented_edge))
    return LoadEdge(edge->ref(stepkit::attr::edge_element), layer, visible, layerText, otherSense);
  Entity S = edge->ref(stepkit::attr::edge_start);
  Entity E = edge->ref(stepkit::attr::edge_end);
  if (S != nullptr && !S->isa(stepkit::entity::vertex_point)) S = nullptr;
  if (E != nullptr && !E->isa(stepkit::entity::vertex_point)) E = nullptr;
  double ps[3] = {0, 0, 0}, pe[3] = {0, 0, 0};
  bool points =
      S != nullptr && E != nullptr && LoadPointCoordinates(run_, S->ref(stepkit::attr::vertex_geometry), ps) == 0 &&
      LoadPointCoordinates(run_, E->ref(stepkit::attr::vertex_geometry), pe) == 0 && Finite3(ps) && Finite3(pe);
  if (!points) {
    char detail[81];
    std::snprintf(detail, sizeof detail, "#%ld Edge", static_cast<long>(edge->id()));
    ReportMessage("LoadEdge", 4002, detail);
    if (run_.fixLoopTopologyAuto && run_.fixLoopTopologyLevel < 1) run_.fixLoopTopologyLevel = 1;
  }
  if (!edge->isa(stepkit::entity::edge_curve)) {
    ProgressTick(run_);
    return nullptr;
  }
  Entity geometry = edge->ref(stepkit::attr::edge_geometry);
  const bool same = edge->boolean(stepkit::attr::same_sense).value_or(true) != otherSense;
  // The curve converted when the face's box was measured, else converted now; the box's was
  // converted in the edge's own sense.
  std::unique_ptr<LmCurve, S2G::CurveFree> measured(S2G::TakeMeasuredEdgeCurve(EdgeBoxes, edge, points));
  if (otherSense) measured.reset();
  std::optional<S2GCurve> converted;
  if (measured == nullptr) converted.emplace(run_, geometry, same, points ? ps : nullptr, points ? pe : nullptr, Options);
  LmCurve* edgeCurve = measured ? measured.get() : converted->curve;
  if (edgeCurve == nullptr) return nullptr;
  int degenerate = 0;
  if (geometry == nullptr) {
    char detail[32];
    std::snprintf(detail, sizeof detail, "#%ld", static_cast<long>(edge->id()));
    ReportMessage("STEP2GUX::LoadEdge", 4001, detail);
    double tol[3];
    STEPUtil::GetDefaultTolerances(run_.units, tol);
    const double dist = points ? std::sqrt((ps[0] - pe[0]) * (ps[0] - pe[0]) + (ps[1] - pe[1]) * (ps[1] - pe[1]) +
                                           (ps[2] - pe[2]) * (ps[2] - pe[2]))
                               : 0.0;
    if (dist <= tol[0]) degenerate = 1;
  }
  int curveType = -1;
  ac_GetNbcType(edgeCurve, &curveType);
  if (S != nullptr && S == E && curveType == 1) degenerate = 1;
  GxHandle vs = LoadVertexPoint(S, layer, visible, layerText);
  GxHandle ve = LoadVertexPoint(E, layer, visible, layerText);
  if (vs == nullptr || ve == nullptr || ForcedFailureHook("Vertex")) {
    GxHandle body = nullptr;
    ax_GetCurrentBody(&body);
    ReportEntityFailure(run_, body, FAILURE_VERTEX, edge, "LoadVertexPoint");
  }
  S2GDisplayStyle st = GetStpItemStyle(run_.layerTexts, edge, S2G_STYLE_CURVE, layer, layerText, false);
  int ownSource = GX_COLOUR_SOURCE_OWN;
  if (st.ColorId < 0) {
    st = GetStpItemStyle(run_.layerTexts, geometry, S2G_STYLE_CURVE, st.Layer, st.LayerText, false);
    ownSource = GX_COLOUR_SOURCE_GEOMETRY;
  }
  const bool ownColour = st.ColorId >= 0;
  ApplyStyleFallback(st, Store.Styles[S2G_STYLE_CURVE]);
  if (visible == 0) st.Visible = 0;
  GxHandle curve = nullptr, made = nullptr;
  ax_crecrv2(st.Layer, st.Visible, 1, &st.Colour, st.LineFont, st.WidthClass, degenerate, edgeCurve, &curve);
  if (curve != nullptr) {
    ax_SetCurveColorSource(curve, ColourSource(ownColour, st, ownSource));
    ax_SetCurveLayer(curve, st.Layer);
    if (st.LayerText && *st.LayerText) ax_SetCurveLayerText(curve, Decoded(st.LayerText).c_str());
    if (ax_creedg(static_cast<long>(edge->id()), curve, &made) == 0 && made != nullptr) {
      ++run_.edgesDone;
      ax_SetEdgeLayer(made, st.Layer);
      if (st.LayerText && *st.LayerText) ax_SetEdgeLayerText(made, Decoded(st.LayerText).c_str());
      ax_AttachVertexToEdge(made, vs, ve);
      if (Options->AttachKey) AttachEntityKeyNote(edge->id(), "edge_curve", made);
    } else {
      made = nullptr;
    }
  }
  ProgressTick(run_);
  return made;
}

GxHandle STEP2GUX::LoadVertexPoint(Entity vertexPoint, int32_t layer, int32_t visible, const char* layerText) {
  if (vertexPoint == nullptr) return nullptr;
  GxHandle held = nullptr;
  if (ax_ckvxid(static_cast<long>(vertexPoint->id()), &held, layer, visible) == 0 && held != nullptr) return held;
  double xyz[3] = {0, 0, 0};
  // A vertex at made-up coordinates would be shared by every edge that meets it.
  if (LoadPointCoordinates(run_, vertexPoint->ref(stepkit::attr::vertex_geometry), xyz) != 0 || !Finite3(xyz)) {
    GxHandle body = nullptr;
    ax_GetCurrentBody(&body);
    ReportEntityFailure(run_, body, FAILURE_VERTEX, vertexPoint, "LoadVertexPoint");
    ProgressTick(run_);
    return nullptr;
  }
  GxHandle vertex = AddPointVertex(vertexPoint, "vertex_point", xyz, layer, visible, layerText);
  if (vertex != nullptr) ++run_.verticesDone;
  ProgressTick(run_);
  return vertex;
}

GxHandle STEP2GUX::LoadCartesianPointVertex(Entity point, int32_t layer, int32_t visible, const char* layerText) {
  if (point == nullptr) return nullptr;
  GxHandle held = nullptr;
  if (ax_ckvxid(static_cast<long>(point->id()), &held, layer, visible) == 0 && held != nullptr) return held;
  double xyz[3] = {0, 0, 0};
  GetCartesianPointCoordinates(point, xyz, -1.0);
  if (!point->isa(stepkit::entity::cartesian_point) || !Finite3(xyz)) return nullptr;
  return AddPointVertex(point, "cartesian_point", xyz, layer, visible, layerText);
}

GxHandle STEP2GUX::AddPointVertex(Entity source, const char* kind, const double* xyz, int32_t layer,
                                  int32_t visible, const char* layerText) {
  GxHandle vertex = nullptr;
  ax_addvtx(static_cast<long>(source->id()), layer, visible, 1, 1, -1, xyz, &vertex);
  if (vertex == nullptr) return nullptr;
  if (layerText && *layerText) ax_SetVertexLayerText(vertex, Decoded(layerText).c_str());
  if (Options->AttachKey) AttachEntityKeyNote(source->id(), kind, vertex);
  return vertex;
}

void STEP2GUX::LoadPoint(GxHandle body, Entity point, bool registerElement) {
  if (point == nullptr) return;
  double xyz[3] = {0, 0, 0};
  if (LoadPointCoordinates(run_, point, xyz) != 0 || !Finite3(xyz)) {
    ReportMessage("LoadPoint", 1001, "point type");
    return;
  }
  S2GDisplayStyle st = GetStpItemStyle(run_.layerTexts, point, S2G_STYLE_POINT, -1, nullptr, false);
  ApplyStyleFallback(st, Store.Styles[S2G_STYLE_POINT]);
  GxHandle vertex = nullptr;
  if (ax_addvtx(static_cast<long>(point->id()), st.Layer, st.Visible, 1, 1, st.ColorId, xyz, &vertex) != 0 ||
      vertex == nullptr) {
    ReportEntityFailure(run_, body, FAILURE_VERTEX, point, "ax_addvtx");
    vertex = nullptr;
  } else {
    ++run_.verticesDone;
    const std::string name = S2GQuery::Text(point, stepkit::attr::name);
    if (Options->ConvertIsolatedPointName && !name.empty()) ax_SetVertexNameProperty(vertex, name.c_str());
    if (st.LayerText && *st.LayerText) ax_SetVertexLayerText(vertex, Decoded(st.LayerText).c_str());
    ax_SetElementLayerHidden(vertex, st.LayerHidden);
    const int32_t marker = GetKernelMarkerType(st.LineFont);
    GxHandle p = nullptr;
    if (marker != 0 && ax_GetVertexPoint(vertex, &p) == 0) {
      ax_SetPointDispAttr(p, 3, marker);
      if (st.Colour.Kind != 0) ax_SetPointMaterialColor(p, &st.Colour);
    }
  }
  if (Options->AttachKey) AttachEntityKeyNote(point->id(), "point", vertex);
  if (registerElement && OptionAccessor.IsConvertPmiOrGeometricalSet()) Store.EntityElementMap[point] = vertex;
}

void STEP2GUX::LoadEdgeBasedWireframeModel(Entity model, GxHandle body) {
  if (model == nullptr || body == nullptr) return;
  ReadItemStyleSet(run_.layerTexts, model, Store.Styles, -1, nullptr);
  if (Store.Styles[S2G_STYLE_CURVE].ColorId < 0) Store.Styles[S2G_STYLE_CURVE] = Store.Styles[S2G_STYLE_SURFACE_BOUNDARY];
  const stepkit::Aggregate* sets = model->agg(stepkit::attr::ebwm_boundary);
  if (sets == nullptr) return;
  for (const stepkit::Value& v : *sets) {
    Entity set = v.asRef();
    if (set == nullptr || ForcedFailureHook("WireFrame")) {
      ReportEntityFailure(run_, body, FAILURE_EDGE, model, "an Edge set Not Found");
      continue;
    }
    const stepkit::Aggregate* edges = set->agg(stepkit::attr::ces_edges);
    if (edges == nullptr) continue;
    for (Entity e : edges->refs()) {
      GxHandle edge = LoadEdge(e, -1, 1, nullptr);
      if (edge == nullptr || ForcedFailureHook("WireEdge")) {
        ReportEntityFailure(run_, body, FAILURE_EDGE, e, "LoadEdge");
        continue;
      }
      if (OptionAccessor.IsConvertPmiOrGeometricalSet()) Store.EntityElementMap[e] = edge;
    }
  }
}

void STEP2GUX::LoadFaceList(const stepkit::Aggregate* faces, bool orientation, GxHandle shell) {
  if (faces == nullptr) return;
  for (Entity f : faces->refs()) {
    GxHandle made = LoadFace(f, orientation, shell, Options->DefaultLayerNumber, nullptr, 1);
    if (made != nullptr && OptionAccessor.IsConvertPmiOrGeometricalSet()) Store.EntityElementMap[f] = made;
  }
}

int MakePolyLoopSegment(const S2GRunContext& run, const stepkit::Instance* a, const stepkit::Instance* b,
                        LmCurve** nurbs) {
  if (a == nullptr || b == nullptr || nurbs == nullptr) return 1;
  double pa[3] = {0, 0, 0}, pb[3] = {0, 0, 0};
  GetCartesianPointCoordinates(a, pa, -1.0);
  GetCartesianPointCoordinates(b, pb, -1.0);
  double tol[3];
  STEPUtil::GetDefaultTolerances(run.units, tol);
  const int rc = nwCvLnNb(tol, 0, pa, pb, nurbs);
  const double d = std::sqrt((pa[0] - pb[0]) * (pa[0] - pb[0]) + (pa[1] - pb[1]) * (pa[1] - pb[1]) +
                             (pa[2] - pb[2]) * (pa[2] - pb[2]));
  return (rc == 0 && *nurbs != nullptr && d > tol[0]) ? 0 : 1;
}
