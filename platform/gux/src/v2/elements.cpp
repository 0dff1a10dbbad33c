// Infinite lines, datum axes and feature groups of the body model.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "attr/attr_internal.h"
#include "v2/v2_internal.h"

using namespace gux::v2;

namespace {
// Creates infinite lines, datum axes and feature groups and reads their data back. A creating call
// checks its arguments first, then makes the object, attaches it to its owner, gives it an id in
// that owner's scope, fills its fields and only then hands out the handle. A refused argument
// therefore leaves no half-made object behind. The reading calls cast the handle to the kind they
// expect and return 1 when the cast fails or an output pointer is null. Zero means success
// throughout.
void copy3(GxVec3& dst, const double* src) { dst = {src[0], src[1], src[2]}; }
void out3(double* dst, const GxVec3& src) {
  for (int i = 0; i < 3; ++i) dst[i] = src[i];
}
bool finite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
}  // namespace

// ---- infinite lines ------------------------------------------------------------------------

namespace {
// Attributes take ids in their owner's scope like elements do; -1 or a taken id gives the
// next free one.
void giveAttrId(GxObject* scope, GxObject* o, long id) {
  // Zero and all negative ids count as no request, not just -1: an id of 0 skips this call and
  // takes the next free number.
  if (id > 0 && gux::registerId(scope, o, id) == 0) return;
  gux::registerId(scope, o, -1);
}
}  // namespace

int ax_CreateInfiniteLine(long id, GxHandle body, const char* name, const double* point, const double* direction,
                          GxHandle* line) {
  // The write is noted before the arguments are checked, so a call that is then refused has been
  // noted as well.
  gux::noteWrite(__func__);
  auto* b = gux::cast<GxBody>(body);
  if (!b || !point || !direction || !line || !finite3(point) || !finite3(direction)) return 1;
  // A zero vector gives the line no direction. Any other finite vector is stored as given, without
  // scaling to unit length.
  if (std::hypot(direction[0], direction[1], direction[2]) == 0.0) return 2;
  auto* l = gux::create<GxInfiniteLine>();
  if (!l) return 3;
  gux::attr::attach(b, l);
  giveAttrId(b, l, id);
  if (name) l->name = name;
  copy3(l->point, point);
  copy3(l->direction, direction);
  *line = l;
  return 0;
}

int ax_GetInfiniteLineData(GxHandle line, char** name, double* point, double* direction) {
  auto* l = gux::cast<GxInfiniteLine>(line);
  if (!l || !name || !point || !direction) return 1;
  *name = gux::handOutText(l->name);
  out3(point, l->point);
  out3(direction, l->direction);
  return 0;
}

// ---- datum axes ----------------------------------------------------------------------------

int v3_CreateAxis(GxHandle owner, int, long id, int visible, int, int lineFont, const void* colorRecord, int widthClass,
                  const char* name, const double* origin, const double* x, const double* y, const double* z,
                  GxHandle* axis) {
  gux::noteWrite(__func__);
  GxObject* o = gux::live(owner);
  if (!o || !origin || !x || !y || !z || !axis) return 1;
  // Only finiteness is checked here. The three vectors may have any length and need not be
  // perpendicular, so code that reads an axis must not assume a unit frame.
  if (!finite3(origin) || !finite3(x) || !finite3(y) || !finite3(z)) return 2;
  auto* a = gux::create<GxAxis>();
  if (!a) return 3;
  gux::attr::attach(o, a);
  giveAttrId(o, a, id);
  if (name) a->name = name;
  copy3(a->origin, origin);
  copy3(a->x, x);
  copy3(a->y, y);
  copy3(a->z, z);
  // Folded to 0 or 1, so a visible argument of 5 reads back as 1.
  a->visible = visible ? 1 : 0;
  a->lineFont = lineFont;
  a->width = widthClass;
  setRecord(a->color, colorRecord);
  *axis = a;
  return 0;
}

int ax_GetAxisName(GxHandle axis, char* buffer256) {
  auto* a = gux::cast<GxAxis>(axis);
  if (!a || !buffer256) return 1;
  return gux::copyText(a->name, buffer256, 256);
}

int ax_GetAxisOrigin(GxHandle axis, double* origin) {
  auto* a = gux::cast<GxAxis>(axis);
  if (!a || !origin) return 1;
  out3(origin, a->origin);
  return 0;
}

int ax_GetAxisVector(GxHandle axis, int kind, double* vector) {
  auto* a = gux::cast<GxAxis>(axis);
  if (!a || !vector) return 1;
  // Kinds 0, 1 and 2 pick x, y and z. Any other kind gives 2 and leaves the output untouched.
  switch (kind) {
    case 0: out3(vector, a->x); return 0;
    case 1: out3(vector, a->y); return 0;
    case 2: out3(vector, a->z); return 0;
    default: return 2;
  }
}

// ---- feature groups ------------------------------------------------------------------------

int ax_CreateFeatureGroup(long id, GxHandle body, int type, int count, const GxHandle* elements, const char* name,
                          GxHandle* group) {
  gux::noteWrite(__func__);
  auto* b = gux::cast<GxBody>(body);
  // A count of 0 with a null array is a valid, empty group; only a positive count needs the array.
  if (!b || !group || count < 0 || (count > 0 && !elements)) return 1;
  // The members are collected here before the group exists, so a bad third handle returns 2 and
  // the body gains no partly filled group.
  GxRefs children;
  for (int i = 0; i < count; ++i) {
    GxObject* e = gux::live(elements[i]);
    // Members are elements (of any body: a group may gather items of several parts).
    if (!e || elementType(e) < 0) return 2;
    children.push_back(e);
  }
  auto* g = gux::create<GxFeatureGroup>();
  if (!g) return 3;
  gux::attr::attach(b, g);
  giveAttrId(b, g, id);
  g->type = type;
  if (name) g->name = name;
  g->children = std::move(children);
  *group = g;
  return 0;
}

int ax_GetFeatureGroupType(GxHandle group, int* type) {
  auto* g = gux::cast<GxFeatureGroup>(group);
  if (!g || !type) return 1;
  *type = g->type;
  return 0;
}

int ax_GetFeatureGroupName(GxHandle group, char** name) {
  auto* g = gux::cast<GxFeatureGroup>(group);
  if (!g || !name) return 1;
  *name = gux::handOutText(g->name);
  return 0;
}

int ax_GetFeatureGroupUserDefinedTypeName(GxHandle group, char** name) {
  auto* g = gux::cast<GxFeatureGroup>(group);
  if (!g || !name) return 1;
  // An empty type name counts as not set, whereas ax_GetFeatureGroupName hands out an empty name
  // as it is.
  if (g->userTypeName.empty()) return 2;
  *name = gux::handOutText(g->userTypeName);
  return 0;
}

int ax_GetFeatureGroupChildren(GxHandle group, int* count, unsigned char** kinds, GxHandle** children) {
  auto* g = gux::cast<GxFeatureGroup>(group);
  if (!g || !count || !kinds || !children) return 1;
  // The two lists grow together, so kinds[i] is always the element type of children[i] and one
  // count serves both.
  std::vector<unsigned char> k;
  std::vector<GxHandle> h;
  for (GxObject* c : g->children) {
    int t = elementType(c);
    if (t < 0) continue;  // deleted since
    k.push_back(static_cast<unsigned char>(t));
    h.push_back(c);
  }
  *count = 0;
  *kinds = nullptr;
  *children = nullptr;
  // With no live member left the call succeeds with a count of 0 and two null arrays.
  if (h.empty()) return 0;
  int n = 0;
  // The length goes into a throwaway n, because the second hand-out reports the same number to the
  // caller.
  if (gux::handOut(k, &n, kinds) != 0) return 2;
  if (gux::handOut(h, count, children) != 0) {
    // The first array is already allocated when the second fails. It has to be freed here, since a
    // caller that gets code 2 has no reason to release anything.
    void* p = *kinds;
    std::free(p);
    *kinds = nullptr;
    return 2;
  }
  return 0;
}
