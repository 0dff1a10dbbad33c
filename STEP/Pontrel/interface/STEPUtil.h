// Functions shared by both translation directions: code pages and STEP text, the input
// pre-copy, placements and transforms, units and measures, entity queries, occurrence walks
// and bounding boxes. Free functions without process-wide state.
//
// Conventions: a point or vector is double[3]; a frame double[12] (x axis, y axis, z axis,
// origin); a matrix double[16], row-major 4x4, a placement's axes and origin as its columns;
// a box double[6], minimum x, y, z then maximum x, y, z. Output arguments may be null (that
// value is not computed); a null entity leaves the outputs as they are or at the stated
// defaults.
#pragma once

#include <cstddef>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "STEPUtilUnits.h"
#include "STEPUtilValueFormat.h"
#include "gux_types.h"

namespace stepkit {
struct ReadBudget;
}

namespace stepkit {
class Instance;
class Design;
class Aggregate;
}  // namespace stepkit

struct ov_TzStepToVztOpt;

namespace STEPUtil {

// ---- code pages (local code page = the process's ANSI code page) -----------------------------
// A null input gives "". A text that cannot be converted gives "".
std::string ConvertUtf8ToAnsi(const char* utf8);
std::string ConvertAnsiToUtf8(const char* ansi);
std::string ConvertWideToUtf8(const wchar_t* wide);
std::wstring ConvertUtf8ToWide(const char* utf8);

// ---- STEP text ---------------------------------------------------------------------------------
// Local-code-page text as STEP string content: ASCII kept, each run of other characters as
// one "\X2\...\X0\" group.
std::string EncodeStepText(const std::string& text);
// "\X2\" + four upper-case hex digits per UTF-16 unit + "\X0\"; "" for an empty text.
std::string EncodeX2String(const char* text);
// Text read from a STEP string into UTF-8 for the neutral model, by the character mode and
// the text encoding (PontrelSettings.h).
std::string DecodeStepText(const char* text);
// Replaces every byte that is not part of a well-formed UTF-8 sequence by '_'; true when
// anything was replaced.
bool ReplaceInvalidUtf8(char* text);

// The layer number a layer's name gives: its leading digits after blanks and a sign (-1 for
// "-1"); 0 without digits. Both roads number layers so.
std::int32_t LayerNumberOfName(std::string_view name);

// The translator's one case-insensitive comparison (ASCII letters, as names and keywords in
// STEP and the neutral model are).
bool EqualsNoCase(std::string_view a, std::string_view b);
// Null-safe comparisons: any null argument gives false.
bool IsSameString(const char* a, const char* b);
bool IsSameStringNoCase(const char* a, const char* b);
bool IsSameStringN(const char* a, const char* b, std::size_t count);
bool IsSameStringNNoCase(const char* a, const char* b, std::size_t count);
bool IsDifferentString(const char* a, const char* b);
bool IsDifferentStringNoCase(const char* a, const char* b);

// ---- STEP input pre-copy -------------------------------------------------------------------
// Copies a Part 21 file (inflating a zipped one first) with raw two-byte text rewritten as
// "\X2\" groups. 0 complete; 1 null path; 10 source not opened; 20 destination not created;
// 30 inflate failed; 40 inflated file not opened; 50 its first line unreadable; 60 first line
// without "ISO-10303-21"; 70 first line of the source unreadable; 100 a line is no valid
// multibyte text (message 20004 reported). A zipped member inflating past maxInflated bytes
// fails as damaged (30): a small archive must not fill the disk.
int CopyStepFile(const char* source, const char* destination, uint64_t maxInflated);
// The same, spending a read budget: what a zipped member inflates to is taken from it, and a
// member past what it has left marks the budget exceeded.
int CopyStepFile(const char* source, const char* destination, stepkit::ReadBudget& budget);
// Inflates a zlib stream. 0 done; 1 null path; 10 source not opened; 20 inflater not
// initialised or destination not created; 30 damaged or cut data; 40/50 short write;
// +100 when releasing the inflater failed.
int InflateFile(const char* source, const char* destination);

// ---- placements, directions, transforms ----------------------------------------------------
void GetDirection(const stepkit::Instance* direction, double* vector);
void GetVector(const stepkit::Instance* vector, double* out);
void GetAxis1Placement(const stepkit::Instance* placement, double* location, double* axis);
void GetPlacement(const stepkit::Instance* placement, double* origin, double* xAxis, double* yAxis, double* zAxis);
void GetAxis2Placement2D(const stepkit::Instance* placement, double* origin, double* xAxis, double* yAxis,
                         double* zAxis);
void GetAxis2Placement3D(const stepkit::Instance* placement, double* origin, double* xAxis, double* yAxis,
                         double* zAxis);
// A direction perpendicular to the axis (origin may be null).
void GetDefaultRefDirection(const double* origin, const double* axis, double* direction);
void ProjectPointOnLine(const double* point, const double* direction, const double* lineOrigin, double* foot,
                        double* parameter = nullptr);
void CopyPoint(double* target, const double* source);
void GetPlacementFrame(const stepkit::Instance* placement, double* frame);
void GetPlacementMatrix(const stepkit::Instance* placement, double* matrix);
void FrameToMatrix(const double* frame, double* matrix);
void MatrixToFrame(const double* matrix, double* frame);
// Product of the first placement's matrix and the second's: the second placement nested in
// the first.
void GetTransformOfPlacements(const stepkit::Instance* first, const stepkit::Instance* second, double* matrix);
void GetTransformFrameOfPlacements(const stepkit::Instance* first, const stepkit::Instance* second, double* frame);
// Matrix of an item_defined_transformation: carries transform_item_1 onto transform_item_2.
void GetTransform(const stepkit::Instance* transformation, double* matrix);
void GetTransformFrame(const stepkit::Instance* transformation, double* frame);
void GetCartesianTransformation(const stepkit::Instance* operator_, double* matrix);

// ---- units, measures, value formats: STEPUtilUnits.h, STEPUtilValueFormat.h ------------------

// ---- entity queries ---------------------------------------------------------------------------
// Names as the stepkit calls take them: best the dictionary's constants (stepkit/names.h).
std::size_t CollectReferencingEntities(const stepkit::Instance* entity, std::string_view type,
                                       std::vector<stepkit::Instance*>& found);
bool CollectReferencingEntitiesByAttribute(const stepkit::Instance* entity, std::string_view type,
                                           std::string_view attribute, std::vector<stepkit::Instance*>& found);
// The first referrer of that type through that attribute; null when there is none.
stepkit::Instance* FindReferencingEntityByAttribute(const stepkit::Instance* entity, std::string_view type,
                                                    std::string_view attribute);
stepkit::Instance* FindReferencingEntity(const stepkit::Instance* entity, std::string_view type);

// ---- occurrence walks -------------------------------------------------------------------------
GxHandle FindOccurrenceByInstancePath(GxHandle component, const std::vector<GxHandle>& path, GxHandle occurrence);
GxHandle GetComponentBody(GxHandle component);
// The first of the component's representations that `cast` accepts (v3_CastCompRepToBrep,
// v3_CastCompRepToPolygonRep): the cast result, and the representation itself in *rep (null
// when none is found).
GxHandle FindComponentRep(GxHandle component, GxHandle (*cast)(GxHandle), GxHandle* rep = nullptr);
std::vector<GxHandle> GetAssemblyChildInstances(GxHandle component);
GxHandle GetComponentRootOccurrence(GxHandle component);
GxHandle GetComponentUsedRepresentation(GxHandle component);
GxHandle GetOccInstComponent(GxHandle instance);
GxHandle GetElementOwnerComponent(GxHandle owner);

// ---- supplemental geometry ---------------------------------------------------------------------
// Element properties that keep what the neutral model has no field for: the name of a reference
// surface (edges have their name property), and the geometric set a reference edge came in
// (its name, and a number shared by the edges of one set within the body).
inline constexpr const char* kReferenceNameKey = "$ReferenceName";
inline constexpr const char* kReferenceSetNameKey = "$ReferenceSet";
inline constexpr const char* kReferenceSetNumberKey = "$ReferenceSetNumber";

// ---- bounding boxes ---------------------------------------------------------------------------
inline constexpr double kEmptyBoxMin = 3.4028234663852886e+38;
void GetBoxCorners(const double* box, double* corners /* 8 x 3 */);
void GetBoxExtent(const double* box, const double* origin, const double* direction, double* minimum,
                  double* maximum);
void GetBoxExtentAlongDirection(const double* minCorner, const double* maxCorner, const double* origin,
                                const double* direction, double* minimum, double* maximum);

}  // namespace STEPUtil
