// Geometry outside solids and shells: the curves and surfaces the dispatch, the geometric sets
// and the selected-entities road queue, infinite lines, coordinate systems shown as reference
// axes, and datum planes. Each becomes an element of the current body (axes: of the owner given)
// with the presentation of its STEP style, or of the style set when it has no colour.
#include <cstdio>
#include <string>

#include "S2GCurve.h"
#include "S2GPoint.h"
#include "S2GStepQuery.h"
#include "S2GStyle.h"
#include "S2GSurface.h"
#include "STEP2GUX.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "stepkit/stepkit.h"

namespace {

using stepkit::Instance;

std::string Decoded(const std::string& text) { return STEPUtil::DecodeStepText(text.c_str()); }

// Style layer texts may be null as well as empty, so both are ruled out here before the text is
// decoded or set on an element.
bool HasText(const char* text) { return text != nullptr && *text != '\0'; }

// The entity a trimmed curve's trim select holds first (a point), or null (a parameter).
Instance* FirstTrimEntity(const Instance* curve, std::string_view attr) {
  // The select may list a parameter beside the point, in either order, so values that hold no
  // entity reference are passed over. A curve trimmed by parameters alone gives null, and its
  // vertices are then not remembered by point.
  const stepkit::Aggregate* trim = curve->agg(attr);
  if (!trim) return nullptr;
  for (const stepkit::Value& v : *trim)
    if (Instance* e = v.untyped().asRef()) return e;
  return nullptr;
}

// A reference surface keeps its STEP name: the neutral model's trimmed surfaces have no name field.
void KeepReferenceName(GxHandle trimmed, const std::string& name) {
  // An unnamed surface gets no property at all rather than an empty one.
  if (!name.empty()) v3_SetElementTextProperty(trimmed, STEPUtil::kReferenceNameKey, Decoded(name).c_str());
}

// Next free element number after the highest the body uses.
long HighestNumber(int (*query)(GxHandle, long*), GxHandle body) {
  // Returns the highest number itself, so callers must increment before use. If the body's highest
  // is 7, the first new element is 8; a failed query or a negative answer counts as 0, and
  // numbering starts at 1.
  long highest = 0;
  if (query(body, &highest) != 0 || highest < 0) highest = 0;
  return highest;
}

}  // namespace

// Turns the queued curves into edges with their own vertices. For each entry the style of its set
// is read first, then the curve's own style with the set's as fallback, and the converted curve
// goes through buildEdge once, or once per piece when a segment is invalid.
void STEP2GUX::LoadIsolatedCurves(GxHandle body) {
  if (IsolatedCurves.empty() || !body) return;
  long edgeNumber = HighestNumber(ax_mxegid2, body);
  double tolerances[3];
  STEPUtil::GetDefaultTolerances(run_.units, tolerances);
  const bool registering = OptionAccessor.IsConvertPmiOrGeometricalSet();
  for (size_t i = 0; i < IsolatedCurves.size(); ++i) {
    // Counted before the null and conversion checks, so the count follows queue entries here, not
    // edges made.
    ++run_.edgesDone;
    // The style list runs parallel to the curve list by index; an entry beyond its end is read
    // with a null set. This must come before the curve's own style is looked up, because that
    // lookup takes Store.Styles as its fallback.
    ReadItemStyleSet(run_.layerTexts, i < IsolatedCurveStyleItems.size() ? IsolatedCurveStyleItems[i] : nullptr, Store.Styles, -1,
                     nullptr);
    Entity curve = IsolatedCurves[i];
    if (!curve) continue;
    // The trimming points are kept so that the edge's end vertices can later be found from the
    // STEP points that define them.
    Entity trimStart = nullptr, trimEnd = nullptr;
    if (curve->isa(stepkit::entity::trimmed_curve)) {
      trimStart = FirstTrimEntity(curve, stepkit::attr::trim_1);
      trimEnd = FirstTrimEntity(curve, stepkit::attr::trim_2);
    }
    S2GCurve converted(run_, curve, true, nullptr, nullptr, Options);
    if (!converted.curve) continue;
    const S2GDisplayStyle style = GetStpItemStyleInSet(run_.layerTexts, curve, S2G_STYLE_CURVE, Store.Styles[S2G_STYLE_CURVE]);
    const std::string name = S2GQuery::Text(curve, stepkit::attr::name);
    // A curve counts as a datum axis either because it was collected in DatumAxisCurves or by its
    // name; 10 is the full length of the text compared. With the option off neither test matters.
    const bool datumAxis = Options->ConvertDatumAxis &&
                           (DatumAxisCurves.count(curve) != 0 || STEPUtil::IsSameStringN(name.c_str(), "Datum Axis", 10));
    // the supplemental geometric set the curve came in, whose name and grouping the edge keeps
    const auto inSet = SupplementalCurveSets.find(curve);
    const Entity referenceSet = inSet == SupplementalCurveSets.end() ? nullptr : inSet->second;

    // Builds one model curve, its edge and the end vertices from one NURBS curve. It shares
    // edgeNumber by reference, so pieces of one curve and later curves continue the same
    // numbering. The single flag is true only when the edge stands for the whole STEP curve.
    auto buildEdge = [&](const LmCurve* nurbs, const char* keyWord, bool single) {
      GxHandle modelCurve = nullptr;
      ax_crecrv2(style.Layer, style.Visible, 1, &style.Colour, style.LineFont, style.WidthClass, 0, nurbs, &modelCurve);
      if (!modelCurve) {
        // no edge over a curve that is not there
        ReportEntityFailure(run_, body, FAILURE_EDGE, curve, "ax_crecrv");
        return;
      }
      ax_SetCurveLayer(modelCurve, style.Layer);
      ax_SetElementLayerHidden(modelCurve, style.LayerHidden);
      if (HasText(style.LayerText)) ax_SetCurveLayerText(modelCurve, Decoded(style.LayerText).c_str());
      AddExtraLayers(curve, modelCurve);
      GxHandle edge = nullptr;
      // The number is used up even when the call fails, so a gap can appear but a number is not
      // tried twice.
      if (ax_creedg(++edgeNumber, modelCurve, &edge) == 0 && edge) {
        // Pieces of a split composite stay unnamed, since the name belongs to the whole curve.
        if (single && Options->ConvertIsolatedCurveName && !name.empty())
          ax_SetEdgeNameProperty(edge, Decoded(name).c_str());
        ax_SetEdgeLayer(edge, style.Layer);
        if (HasText(style.LayerText)) ax_SetEdgeLayerText(edge, Decoded(style.LayerText).c_str());
        if (datumAxis) ax_SetEdgeReferenceStatus(edge, 1);
        // The set's name and entity id are both stored on the edge: the id keeps apart sets that
        // share a name.
        if (datumAxis && referenceSet) {
          v3_SetElementTextProperty(edge, STEPUtil::kReferenceSetNameKey,
                                    Decoded(S2GQuery::Text(referenceSet, stepkit::attr::name)).c_str());
          v3_SetElementIntegerProperty(edge, STEPUtil::kReferenceSetNumberKey, static_cast<int>(referenceSet->id()));
        }
        // The edge has no vertices until this call succeeds, so layers and the point map are
        // handled only inside this branch.
        if (ax_CreateVertexForEdge(tolerances, edge) == 0) {
          GxHandle start = nullptr, end = nullptr;
          ax_GetEdgeStartVertex(edge, &start);
          ax_GetEdgeEndVertex(edge, &end);
          for (GxHandle vertex : {start, end}) {
            if (!vertex) continue;
            ax_SetVertexLayer(vertex, style.Layer);
            if (HasText(style.LayerText)) ax_SetVertexLayerText(vertex, Decoded(style.LayerText).c_str());
          }
          // Only a whole curve is entered: the ends of a single piece need not be the trimming
          // points. When two curves are trimmed at the same point entity, the later vertex
          // replaces the earlier one in the map.
          if (single && trimStart && start) Store.IsolatedCurveVertexByPoint[trimStart] = start;
          if (single && trimEnd && end) Store.IsolatedCurveVertexByPoint[trimEnd] = end;
        }
      } else {
        // A failed call may have left something in the handle; clearing it keeps the edge out of
        // the element map below.
        edge = nullptr;
      }
      if (Options->AttachKey) AttachEntityKeyNote(curve->id(), keyWord, edge);
      // The key is the STEP curve, not the piece, so for a split composite each edge made replaces
      // the one before and the last one stays in the map.
      if (registering && edge) Store.EntityElementMap[curve] = edge;
    };

    // A composite with an invalid segment is built piece by piece, so three usable pieces give
    // three edges. Without such a segment the joined curve gives one edge, even if pieces exist.
    if (converted.pieces && converted.pieceCount > 0 && converted.hasInvalidSegment) {
      for (int32_t k = 0; k < converted.pieceCount; ++k)
        if (converted.pieces[k]) buildEdge(converted.pieces[k], "composite_curve", false);
    } else {
      buildEdge(converted.curve, "curve", true);
    }
    ProgressTick(run_);
  }
}

// The loops of a surface bounded by curves: one per boundary, the outer first unless it is
// implicit, each of edges over the boundary's pieces.
void STEP2GUX::LoadSurfaceBoundaryLoops(const S2GSurface& converted, const S2GDisplayStyle& style,
                                        const std::string& layerText, bool implicitOuter, GxHandle face,
                                        GxHandle trimmed, GxHandle body, long& edgeNumber, long& vertexNumber) {
  // Makes a vertex at the given coordinates with the surface's layer and colour, and returns null
  // on failure. The counter belongs to the caller and runs on over all boundaries and surfaces.
  auto newVertex = [&](const double* xyz) {
    GxHandle vertex = nullptr;
    if (ax_addvtx(++vertexNumber, style.Layer, 1, 1, 1, style.ColorId, xyz, &vertex) != 0 || !vertex) return GxHandle{};
    if (!layerText.empty()) ax_SetVertexLayerText(vertex, layerText.c_str());
    GxHandle point = nullptr;
    if (style.Colour.Kind != 0 && ax_GetVertexPoint(vertex, &point) == 0 && point)
      ax_SetPointMaterialColor(point, &style.Colour);
    return vertex;
  };

  for (int32_t b = 0; b < converted.boundaryCount; ++b) {
    const S2GCurve* boundary = converted.GetBoundary(b);
    if (!boundary || !boundary->curve) continue;
    // The message with the entity id, or 0 when there is no entity, is given in either case; the
    // option only decides whether the boundary is then left out or built from its pieces.
    if (boundary->pieces && boundary->pieceCount > 0 && boundary->hasInvalidSegment) {
      char number[32];
      std::snprintf(number, sizeof number, "%lu",
                    static_cast<unsigned long>(boundary->entity ? boundary->entity->id() : 0));
      ReportMessage("LoadIsolatedSurfaces", 2004, number);
      if (Options->SkipInvalidCompositeCurve) continue;
    }
    GxHandle loop = nullptr;
    if (ax_addlop2(face, -1, &loop) != 0 || !loop) continue;
    // Type 0 marks the outer loop, 1 an inner one. Three boundaries with an explicit outer give 0,
    // 1, 1; with an implicit outer they give 1, 1, 1, because the outer boundary already came with
    // the face.
    ax_SetLoopType(loop, !implicitOuter && b == 0 ? 0 : 1);
    // a boundary given as one curve is its own single piece
    const int32_t pieces = boundary->pieces && boundary->pieceCount > 0 ? boundary->pieceCount : 1;
    GxHandle first = nullptr, previousEnd = nullptr;
    for (int32_t k = 0; k < pieces; ++k) {
      // A boundary without a piece list uses its whole curve, and index -1 then asks for the end
      // points of that whole curve instead of those of a piece.
      const LmCurve* piece = pieces == 1 && !boundary->pieces ? boundary->curve : boundary->GetPiece(k);
      if (!piece) continue;
      const int index = boundary->pieces ? k : -1;
      double xyz[3];
      // Neighbouring edges share a vertex by taking over the previous end. For three pieces, piece
      // 0 makes A and B, piece 1 starts at B and makes C, and piece 2 runs from C back to A: three
      // vertices for three edges.
      GxHandle start = previousEnd;
      if (!start && boundary->GetStartPoint(xyz, index) == 0) start = newVertex(xyz);
      if (!first) first = start;
      GxHandle end = nullptr;
      // A boundary of one piece is closed in itself, so the edge starts and ends at the same
      // vertex.
      if (pieces == 1) {
        end = start;
      } else if (k == pieces - 1) {
        end = first;
      } else if (boundary->GetEndPoint(xyz, index) == 0) {
        end = newVertex(xyz);
      }
      // Set before the curve is created, so that a piece whose curve or edge fails does not break
      // the chain for the next one. If no end vertex could be made, this is null and the next
      // piece makes its own start.
      previousEnd = end;
      GxHandle modelCurve = nullptr;
      ax_crecrv2(style.Layer, 1, 1, &style.Colour, style.LineFont, style.WidthClass, 0, piece, &modelCurve);
      if (!modelCurve) {
        ReportEntityFailure(run_, body, FAILURE_EDGE, boundary->entity, "ax_crecrv");
        continue;
      }
      ax_SetCurveLayer(modelCurve, style.Layer);
      if (!layerText.empty()) ax_SetCurveLayerText(modelCurve, layerText.c_str());
      GxHandle edge = nullptr;
      if (ax_creedg(++edgeNumber, modelCurve, &edge) != 0 || !edge) continue;
      ax_SetEdgeLayer(edge, style.Layer);
      if (!layerText.empty()) ax_SetEdgeLayerText(edge, layerText.c_str());
      ++run_.edgesDone;
      ax_AttachVertexToEdge(edge, start, end);
      if (Options->AttachKey && boundary->entity) AttachEntityKeyNote(boundary->entity->id(), "boundary_curve", edge);
      GxHandle use = nullptr;
      // The edge is tied to the loop through a use on the trimmed surface; the use must exist
      // before it can be added to the loop.
      if (ax_adduv2(trimmed, edge, 0, 1, -1, 0, 0, 0, nullptr, nullptr, &use) == 0 && use) ax_atlpuv2(loop, use);
    }
    ++run_.loopsDone;
    ProgressTick(run_);
  }
}

// One loose surface: its trimmed surface, and for a surface bounded by curves its face.
void STEP2GUX::LoadIsolatedSurface(size_t i, GxHandle body, double* box, bool boxValid, double* tolerances,
                                   long& edgeNumber, long& vertexNumber) {
  const bool registering = OptionAccessor.IsConvertPmiOrGeometricalSet();
  ReadItemStyleSet(run_.layerTexts, i < IsolatedSurfaceStyleItems.size() ? IsolatedSurfaceStyleItems[i] : nullptr, Store.Styles, -1,
                   nullptr);
  Entity surface = IsolatedSurfaces[i];
  if (!surface) return;
  // The box is passed as two corners, its first three and last three values, and only when it
  // could be computed; otherwise the converter gets null corners and the false flag.
  S2GSurface converted(run_, surface, true, boxValid ? box : nullptr, boxValid ? box + 3 : nullptr,
                       Options->NurbsPromotionSurfaceType, boxValid, nullptr);
  if (!converted.surface) return;
  const S2GDisplayStyle style = GetStpItemStyleInSet(run_.layerTexts, surface, S2G_STYLE_SURFACE, Store.Styles[S2G_STYLE_SURFACE]);
  // Decoded once here, because the surface, the face and the vertices and edges of its loops all
  // take the same text.
  const std::string layerText = HasText(style.LayerText) ? Decoded(style.LayerText) : std::string();
  GxHandle modelSurface = nullptr, trimmed = nullptr;
  if (ax_cresrf(style.Layer, style.Visible, 1, style.ColorId, style.LineFont, converted.surface, &modelSurface) == 0 &&
      modelSurface) {
    ax_SetSurfLayer(modelSurface, style.Layer);
    ax_SetElementLayerHidden(modelSurface, style.LayerHidden);
    if (!layerText.empty()) ax_SetSurfLayerText(modelSurface, layerText.c_str());
    AddExtraLayers(surface, modelSurface);
    ax_SetSurfMaterialColor(modelSurface, &style.Colour);
    // The STEP entity id serves as the element number, unlike edges and vertices, which are
    // numbered from counters.
    if (ax_cretsr(static_cast<long>(surface->id()), modelSurface, &trimmed) != 0) trimmed = nullptr;
    const std::string name = S2GQuery::Text(surface, stepkit::attr::name);
    // Membership in the supplemental surfaces is tested before the names, so such a surface gets
    // status 1 and keeps its name whatever it is called. Otherwise the name decides: "Datum Plane"
    // gives 1 and "Default Plane" gives 2.
    if (trimmed && SupplementalSurfaces.count(surface) != 0) {
      ax_SetTSurReferenceStatus(trimmed, 1);
      KeepReferenceName(trimmed, name);
    } else if (trimmed && STEPUtil::IsSameStringN(name.c_str(), "Datum Plane", 11))
      ax_SetTSurReferenceStatus(trimmed, 1);
    else if (trimmed && STEPUtil::IsSameStringN(name.c_str(), "Default Plane", 13))
      ax_SetTSurReferenceStatus(trimmed, 2);
  }
  if (Options->AttachKey && trimmed) AttachEntityKeyNote(surface->id(), "surface", trimmed);
  // One check covers both steps: the handle is also null when the underlying surface could not be
  // created.
  if (!trimmed) {
    ReportEntityFailure(run_, body, FAILURE_SURFACE, surface, "ax_cretsr");
    return;
  }
  // A first entry for the surface. If a face is made later it replaces this one; if the face
  // fails, the trimmed surface remains the registered element.
  if (registering) Store.EntityElementMap[surface] = trimmed;
  // Other surfaces are complete at this point and report their progress here; bounded ones report
  // it loop by loop.
  if (!surface->isa(stepkit::entity::curve_bounded_surface)) {
    ProgressTick(run_);
    return;
  }

  // a surface bounded by curves becomes a face with one loop per boundary
  const bool implicitOuter = surface->boolean(stepkit::attr::implicit_outer).value_or(false);
  GxHandle face = nullptr;
  // With an implicit outer boundary the kernel makes a face bounded by the full extent of the
  // trimmed surface, and the listed boundaries are added as inner loops. Otherwise the face starts
  // without that boundary and the first listed one supplies it.
  if (implicitOuter) {
    if (ax_CreateFullBoundaryFace(tolerances, trimmed, &face) != 0) face = nullptr;
  } else if (ax_addfac3(nullptr, trimmed, static_cast<long>(surface->id()), 1, style.Layer, style.Visible, 1,
                        style.LineFont, &style.Colour, &face) != 0) {
    face = nullptr;
  }
  if (!face) {
    ReportEntityFailure(run_, body, FAILURE_FACE, surface, "ax_addfac2");
    return;
  }
  ax_SetFaceLayer(face, style.Layer);
  if (!layerText.empty()) ax_SetFaceLayerText(face, layerText.c_str());
  const std::string name = S2GQuery::Text(surface, stepkit::attr::name);
  // A name of one blank is treated like an empty one and gives no note.
  if (Options->UseAdvancedFaceName && !name.empty() && name != " ") {
    GxHandle note = nullptr;
    if (ax_CreateNote(1, &face, &note) == 0) ax_AddNoteProperty(note, "ID", Decoded(name).c_str());
  }
  if (registering) Store.EntityElementMap[surface] = face;
  if (Options->AttachKey) AttachEntityKeyNote(surface->id(), "curve_bounded_surface", face);
  LoadSurfaceBoundaryLoops(converted, style, layerText, implicitOuter, face, trimmed, body, edgeNumber, vertexNumber);
}

// Does the work common to the whole queue once: the model box, the highest numbers and the
// tolerances. The box is taken before the loop and so does not grow with the surfaces added in it,
// while the two counters are passed by reference and run on from surface to surface.
void STEP2GUX::LoadIsolatedSurfaces(GxHandle body) {
  if (IsolatedSurfaces.empty() || !body) return;
  double box[6] = {0, 0, 0, 0, 0, 0};
  const bool boxValid = ax_CalcRoughMinMaxBoxInModel(ax_GetModel(), box) == 0;
  long edgeNumber = HighestNumber(ax_mxegid2, body);
  long vertexNumber = HighestNumber(ax_mxvxid2, body);
  double tolerances[3];
  STEPUtil::GetDefaultTolerances(run_.units, tolerances);
  for (size_t i = 0; i < IsolatedSurfaces.size(); ++i)
    LoadIsolatedSurface(i, body, box, boxValid, tolerances, edgeNumber, vertexNumber);
}

void STEP2GUX::LoadInfiniteLines(GxHandle body) {
  if (InfiniteLines.empty() || !body) return;
  for (Entity line : InfiniteLines) {
    if (!line) continue;
    // Zeroed first, so the values are defined even if a lookup below writes nothing.
    double point[3] = {0, 0, 0}, direction[3] = {0, 0, 0};
    GetCartesianPointCoordinates(line->ref(stepkit::attr::pnt), point, -1.0);
    GetVectorDirection(line->ref(stepkit::attr::dir), direction);
    GxHandle made = nullptr;
    const std::string name = Decoded(S2GQuery::Text(line, stepkit::attr::name));
    if (ax_CreateInfiniteLine(-1, body, name.c_str(), point, direction, &made) != 0 || !made) {
      ReportEntityFailure(run_, body, FAILURE_EDGE, line, "ax_CreateInfiniteLine");
      continue;
    }
    // Unlike the queued curves, a line has no set recorded beside it, so no set style is read and
    // none is passed as fallback.
    const S2GDisplayStyle style = GetStpItemStyle(run_.layerTexts, line, S2G_STYLE_CURVE, -1, nullptr, false);
    ax_SetInfiniteLineMaterialColor(made, &style.Colour);
    // The second argument selects the attribute: 1 for visibility, 3 for line font, 4 for width
    // class.
    ax_SetInfiniteLineDispAttr(made, 1, style.Visible);
    ax_SetInfiniteLineDispAttr(made, 3, style.LineFont);
    ax_SetInfiniteLineDispAttr(made, 4, style.WidthClass);
    ax_SetInfiniteLineLayer(made, style.Layer);
    if (Options->AttachKey) AttachEntityKeyNote(line->id(), "line", made);
    if (OptionAccessor.IsConvertPmiOrGeometricalSet()) Store.EntityElementMap[line] = made;
    ProgressTick(run_);
  }
}

// Does nothing unless the datum coordinate system option is on. The owner need not be the current
// body, which is why it is passed in.
void STEP2GUX::LoadCoordinateSystem(Entity placement, GxHandle elementOwner) {
  if (!placement || !elementOwner || !Options->ConvertDatumCoordinateSystem) return;
  double origin[3], x[3], y[3], z[3];
  STEPUtil::GetAxis2Placement3D(placement, origin, x, y, z);
  S2GDisplayStyle style = GetStpItemStyleOr(run_.layerTexts, placement, S2G_STYLE_CURVE, Store.Styles[S2G_STYLE_CURVE]);
  // The style is a local copy, so changing its colour record here does not touch the set style in
  // Store that later items fall back on.
  if (style.ColorId < 0) {
    // neither the axis nor the set has a colour: the kernel's "no colour" record
    style.Colour.Kind = 2;
    style.Colour.Red = 1.0;
  }
  const std::string name = Decoded(S2GQuery::Text(placement, stepkit::attr::name));
  GxHandle axis = nullptr;
  if (v3_CreateAxis(elementOwner, 0, -1, style.Visible, 1, style.LineFont, &style.Colour, style.WidthClass,
                    name.c_str(), origin, x, y, z, &axis) != 0)
    axis = nullptr;
  if (axis) {
    ax_SetAxisLayer(axis, style.Layer);
    if (HasText(style.LayerText)) ax_SetAxisLayerText(axis, Decoded(style.LayerText).c_str());
  }
  if (Options->AttachKey && axis) AttachEntityKeyNote(placement->id(), "coordinate system", axis);
  if (axis && OptionAccessor.IsConvertPmiOrGeometricalSet()) Store.EntityElementMap[placement] = axis;
}

// Looks only at the direct items of the representation; placements nested in other items are not
// searched for.
void STEP2GUX::LoadRepresentationCoordinateSystems(Entity representation, GxHandle elementOwner) {
  if (!representation || !elementOwner) return;
  const stepkit::Aggregate* items = representation->agg(stepkit::attr::items);
  if (!items) return;
  for (Entity item : items->refs())
    if (item && item->isa(stepkit::entity::axis2_placement_3d)) LoadCoordinateSystem(item, elementOwner);
}

// Tries a rectangle cut to the box first, then an infinite plane, and turns whichever succeeds
// into a NURBS surface for the model. With bounded false or a null box the rectangle is not tried.
void STEP2GUX::LoadDatumPlane(Entity plane, bool bounded, const double* box) {
  if (!plane) return;
  double origin[3], x[3], y[3], z[3];
  STEPUtil::GetAxis2Placement3D(plane->ref(stepkit::attr::position), origin, x, y, z);
  LmGeom* analytic = nullptr;
  LmSurface* nurbs = nullptr;
  if (bounded && box) {
    // The extents are measured from the plane's origin along its own x and y axes, so the
    // rectangle follows the plane's orientation and not that of the box.
    double u1 = 0, u2 = 0, v1 = 0, v2 = 0;
    STEPUtil::GetBoxExtentAlongDirection(box, box + 3, origin, x, &u1, &u2);
    STEPUtil::GetBoxExtentAlongDirection(box, box + 3, origin, y, &v1, &v2);
    if (ac_CreatePlane(origin, x, y, z, u1, u2, v1, v2, &analytic) == 0 && analytic &&
        gm_CnvPlaneToNURB(0, analytic, &nurbs) != 0)
      nurbs = nullptr;
  }
  if (analytic) nfFreGeo(analytic);
  // Must be cleared after the free: when the rectangle succeeded the infinite plane is not
  // created, and the second free below would otherwise release the same geometry again.
  analytic = nullptr;
  // a box flat along the plane gives no rectangle: the plane stays infinite then
  if (!nurbs && ac_CreateInfinitePlane(origin, x, y, z, &analytic) == 0 && analytic &&
      gm_CnvInfPlaneToNURB(0, analytic, &nurbs) != 0)
    nurbs = nullptr;
  // The analytic plane is only a step towards the NURBS form, so it is released even when the
  // conversion failed.
  if (analytic) nfFreGeo(analytic);

  GxHandle trimmed = nullptr;
  if (nurbs) {
    const S2GDisplayStyle style = GetStpItemStyleOr(run_.layerTexts, plane, S2G_STYLE_SURFACE, Store.Styles[S2G_STYLE_SURFACE], true);
    GxHandle surface = nullptr;
    if (ax_cresrf(style.Layer, style.Visible, 1, style.ColorId, style.LineFont, nurbs, &surface) == 0 && surface) {
      ax_SetSurfLayer(surface, style.Layer);
      ax_SetElementLayerHidden(surface, style.LayerHidden);
      if (HasText(style.LayerText)) ax_SetSurfLayerText(surface, Decoded(style.LayerText).c_str());
      ax_SetSurfMaterialColor(surface, &style.Colour);
      if (ax_cretsr(static_cast<long>(plane->id()), surface, &trimmed) == 0 && trimmed) {
        ax_SetTSurReferenceStatus(trimmed, 1);
        KeepReferenceName(trimmed, S2GQuery::Text(plane, stepkit::attr::name));
      } else
        trimmed = nullptr;
    }
    // The NURBS surface belongs to this method and is released once here, whether or not the model
    // elements were made.
    nfFreNbf(nurbs);
  }
  // Reached with null from any failed step: no NURBS form, no model surface or no trimmed surface.
  // The current body is fetched only for the report, since this method is not given one.
  if (!trimmed) {
    GxHandle body = nullptr;
    ax_GetCurrentBody(&body);
    ReportEntityFailure(run_, body, FAILURE_SURFACE, plane, "ax_cretsr");
    return;
  }
  if (Options->AttachKey) AttachEntityKeyNote(plane->id(), "datum plane", trimmed);
  // readers of the map walk its elements: only made ones go in
  if (OptionAccessor.IsConvertPmiOrGeometricalSet()) Store.EntityElementMap[plane] = trimmed;
}
