#pragma once
// Healing of the body model after an import: seam edges on faces of closed surfaces, loop
// topology, directions and types, degenerate edges at poles, analytic forms of free-form
// surfaces, the full healing, and the checks that steer them. docs/model-operations.md
// ("Healing") says what each one repairs.
//
// Conventions as in gux_v2.h: 0 on success, a non-zero code on failure (bad arguments),
// results through out-parameters. Healing never makes a face worse: every face an operation
// changes is built and measured before and after (validity of the bounded face, its area to
// 1e-6 relative), and a change that would turn a valid face invalid, or change the area of a
// valid face, is undone; an invalid face may change its area only by becoming valid. (The two
// repairs whose purpose is to change what the measures see say how they are judged.) A face
// left as it was for that reason is not a failure. An empty model succeeds unchanged.
#include "gux_types.h"

// Every body of the model, in order, without loading the ones given back; givenBack (may be
// null) gets 1 for each of those, else 0. Arrays freed with ax_free.
int ax_GetAllBodyInModel(int* count, GxHandle** bodies, int** givenBack);

// ---------------------------------------------------------------------------------------------
// Checks

// closed = 1 when the face's surface closes on itself in u or in v (a cylinder, cone, sphere,
// torus or closed NURBS), else 0.
int ax_CheckFaceBaseSurfIsClosed(GxHandle face, int* closed);
// Largest distance between the face's edges and its surface, sampled along every edge (edge
// -1: all edges of the face; otherwise the edge of that position in the face's loops, counted
// from 0). tolerances and reserved are not used.
int ax_CheckEdgeSurfaceGapInFace(const double* tolerances, int edge, GxHandle face, int reserved, double* gap);

// ---------------------------------------------------------------------------------------------
// Seams

// A face on a surface closed in one direction whose boundary is two loops running around that
// direction (e.g. a cylinder bounded by two circles) gets a seam edge along the surface's own
// parameter start, joining the two loops into one outer loop that uses the seam edge once in
// each direction. Where a loop crosses the seam without a vertex there, its edge is split (the
// neighbouring face follows, as it uses the same edge).
// tolerances[0]: how far a loop may lie from the seam line where it crosses it; tolerances[1]:
// a vertex that near the crossing is used instead of splitting the edge; tolerances[2]: a second
// try for the crossing when the first finds none. count is the number of tolerances given (1 to
// 3; the missing ones repeat the first). mode is reserved (1); the trailing arguments are
// accepted and ignored. A face that needs no seam is left as it is (0); one that needs a seam
// but where none can be made (no crossing within the tolerances) gives 2.
int ax_CreateSeamOfFace4(GxHandle face, int mode, int count, double tolerance0, double tolerance1,
                         double tolerance2, double reserved1, double reserved2, int reserved3, int reserved4,
                         int reserved5);
// The same for every face of the model, with one tolerance. Bodies that were given back are
// loaded for it and given back again. mode is reserved (1).
int ax_CreateSeamAll3(double tolerance, int mode);
// The same for the faces whose two loops are both marked outer loops (tolerance: the model's
// point tolerance, at least 1e-3 mm).
int ax_CreateSeamForFaceWith2OuterLoop();
// The same for the faces of one body (twoOuterOnly: only faces whose two loops are both marked
// outer loops), with one tolerance.
int ax_CreateSeamInBody(GxHandle body, double tolerance, int twoOuterOnly);

// ---------------------------------------------------------------------------------------------
// Loops

// Loop topology of every face: level 1 puts the edge uses of each loop in chain order (each
// use starts where the one before ends); level 2 also moves every further closed chain of a
// loop into a loop of its own; level 3 also removes spikes (an edge used and at once used back
// in the same loop). level <= 0: nothing changes.
int ax_FixLoopTopologyAll(int level);
int ax_FixLoopTopologyInBody(GxHandle body, int level);

// ---------------------------------------------------------------------------------------------
// Surfaces

// Every surface without an analytic form whose NURBS is, within tolerance, a plane, cylinder,
// cone, sphere, torus, surface of revolution or linear extrusion gets that form, when its bit
// of typeMask allows the kind (1 plane, 2 sphere, 4 cylinder, 8 cone, 16 torus, 32 revolution,
// 64 extrusion). Surfaces their source declared free form stay as they are. reserved is not
// used.
int ax_CheckSurfacefTypeAll(double tolerance, int reserved, int typeMask);
int ax_CheckSurfaceTypeInBody(GxHandle body, double tolerance, int typeMask);
// Surfaces of the body's faces get clamped ends (end knots of full multiplicity), so that a
// closed surface starts and ends on its seam line; the surface and its parameters stay as they
// are. tolerances is not used.
int ax_NormalizeSurfInBody(const double* tolerances, GxHandle body);
// Edges of the trimmed surface's face that pass through a pole of its surface (a border of the
// parameter rectangle shrunk to one point, as at the tip of a cone or sphere) are split there,
// so that no edge runs across a pole. mode is reserved (1); arg1 and arg2 are not used.
int ax_BreakEdgePassPoleInTSur2(GxHandle tsur, int mode, void* arg1, void* arg2);

// Loop directions and types. Outer loops run counter-clockwise about the face's own normal
// (its surface's normal turned by the face's use in its shell), holes clockwise; a loop inside
// another (in the face's parameter plane) is a hole of it, a loop inside a hole an island.
// Faces on closed surfaces are left as they are (a loop may run around such a surface).

// A loop running the wrong way is turned round (its uses in reverse order, each used the
// other way). mode 2 also sets the types (0 outer, 1 hole) and puts an outer loop first.
// The trailing arguments are reserved.
int ax_FixLoopDirectionAll3(int mode, int reserved1, int reserved2);
int ax_FixLoopDirectionInBody(GxHandle body, int mode);
// Faces whose loop types are in doubt (undetermined types, or not exactly one outer loop)
// get their types from where the loops lie; a face with several outer loops becomes one face
// per outer loop, each with its holes, on the same surface, in the same shells, with the
// same presentation, every loop turned to run its face's way. Each of the faces must measure
// valid, else the face stays as it was. A face with one loop has it as its outer loop.
int ax_SeparateOuterLoops();
int ax_SeparateOuterLoopsInBody(GxHandle body);

// ---------------------------------------------------------------------------------------------
// Degenerate edges and seams of surfaces of revolution

// Where a loop's chain is broken at a pole of its face's surface (one use ends at a vertex at
// the pole, the next starts from another vertex at the same point, within tolerances[0] or,
// null, the model's point tolerance), a degenerate edge between the two closes it, as the
// model has at the poles of a whole surface. Other gaps stay.
int ax_crdgcv(const double* tolerances);
int ax_CreateDegenerateCurvesInBody(GxHandle body, const double* tolerances);
// A face on a closed surface of revolution whose seam edge does not lie on the surface's
// parameter start gets its surface turned about the axis until it does (the surface stays the
// same point for point; its parameters move). Only surfaces carrying one face turn. The face's
// area may change (across its parameter border it measured the wrong part of the surface): the
// turn is kept when the face measures valid after it. mode is reserved (210 and 1 are used).
int ax_AdjustSeamOfRevSrfAll(int mode);
int ax_AdjustSeamOfRevSrf2All(int mode);
int ax_AdjustSeamOfRevSrfInBody(GxHandle body, int mode);

// ---------------------------------------------------------------------------------------------
// Full healing

// Switches (ax_SetSwitch) that leave one repair out of the full healing when not 0.
enum {
  GX_SWITCH_HEAL_LOOP_TOPOLOGY = 401,
  GX_SWITCH_HEAL_LOOP_DIRECTIONS = 402,
  GX_SWITCH_HEAL_SURFACE_KINDS = 403,
  GX_SWITCH_HEAL_DEGENERATE_EDGES = 404,
  GX_SWITCH_HEAL_REVOLUTION_SEAMS = 405,
  GX_SWITCH_HEAL_SEAMS = 406,
  GX_SWITCH_HEAL_OUTER_LOOPS = 407,
};
// Every repair above on every body, in this order: loop topology (level 3), loop directions
// (mode 2), surface kinds (1e-4, every kind), degenerate edges (the model's tolerances), seams
// of surfaces of revolution, seams on every closed face (the model's point tolerance, at least
// 1e-3), outer loops. 0, or the switch number of the repair that failed.
int ax_chkswt();
