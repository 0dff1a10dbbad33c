// Attributes: user attributes, notes, name properties, element properties, material,
// density, stored validation values, and the attribute walks and views.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "attr/attr_internal.h"
#include "gux_attr.h"
#include "gux_env.h"
#include "gux_v3.h"
#include "v2/v2_internal.h"
#include "ops/ops_internal.h"

namespace gux::attr {

// Dead entries are skipped rather than removed, so owner->attrs can be longer than the result. An
// owner that is not alive gives an empty list, the same answer as an owner without attributes;
// callers that must tell the two apart check the handle first.
std::vector<GxObject*> attrsOfType(const GxObject* owner, int type) {
  std::vector<GxObject*> out;
  if (!gux::alive(owner)) return out;
  for (GxObject* a : owner->attrs)
    if (gux::alive(a) && (type == -1 || gux::v2::attrTypeOf(a) == type)) out.push_back(a);
  return out;
}

// The back pointer and the list entry are set together because ax_GetAttrOwner reads the first and
// the attribute walks read the second. Nothing checks for an earlier attachment: a second call
// would leave the attribute in the first owner's list as well.
void attach(GxObject* owner, GxObject* attribute) {
  attribute->owner = owner;
  owner->attrs.push_back(attribute);
}

}  // namespace gux::attr

using gux::attr::attach;
using gux::attr::attrsOfType;
using gux::v2::attrTypeOf;

namespace {

// gux::handOut wants a vector of handles, so the object pointers are copied into one; its result
// code is passed on unchanged.
int handOutObjs(const std::vector<GxObject*>& v, int* count, GxHandle** out) {
  std::vector<GxHandle> h(v.begin(), v.end());
  return gux::handOut(h, count, out);
}

// A negative attrTypeOf marks a live object that is not an attribute.
bool isAttribute(const GxObject* o) { return gux::alive(o) && attrTypeOf(o) >= 0; }

// The first match in attachment order wins. Integer and text properties share one set of keys, so
// callers look at isInteger afterwards, and they must have ruled out a null key before calling.
GxElemProperty* findProperty(const GxObject* o, const char* key) {
  for (GxObject* a : attrsOfType(o, GX_ATTR_ELEMENT_PROPERTY)) {
    auto* p = static_cast<GxElemProperty*>(a);
    if (p->key == key) return p;
  }
  return nullptr;
}

// Reusing the property found keeps one property per key on an object. A new one gets just its key
// here; the setter that called fills in isInteger and the value. Null means that creation failed.
GxElemProperty* propertyFor(GxObject* o, const char* key) {
  GxElemProperty* p = findProperty(o, key);
  if (p) return p;
  p = gux::create<GxElemProperty>();
  if (!p) return nullptr;
  attach(o, p);
  p->key = key;
  return p;
}

int createUserAttribute(GxObject* o, int valueType, const char* name, const char* value, const char* typeWord) {
  // Checking everything before creation means that a refused call leaves no half-filled attribute
  // behind. Value types 0 to 5 are accepted. Names are not compared with existing ones, so two
  // calls with the same name give two attributes.
  if (!o || !name || !value || !typeWord || valueType < 0 || valueType > 5) return 1;
  auto* u = gux::create<GxUserAttr>();
  if (!u) return 3;
  attach(o, u);
  u->valueType = valueType;
  u->name = name;
  u->value = value;
  u->typeWord = typeWord;
  return 0;
}

int nameProperty(const GxText& name, int bufferSize, int* length, char* buffer, int* set) {
  if (!length || !buffer || !set || bufferSize < 1) return 1;
  // The length is then measured on the buffer, not on the stored name, so it counts what the
  // caller really received. An empty name is reported as not set.
  gux::copyText(name, buffer, bufferSize);
  *length = static_cast<int>(std::strlen(buffer));
  *set = name.empty() ? 0 : 1;
  return 0;
}

bool finite3(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

}  // namespace

// ---- owner and type ------------------------------------------------------------------------

int ax_GetAttrOwner(GxHandle attribute, unsigned char* ownerType, GxHandle* owner) {
  if (!isAttribute(attribute) || !ownerType || !owner) return 1;
  GxObject* o = attribute->owner;
  // An attribute can outlive its owner; that case gets 2, apart from the 1 for bad arguments.
  if (!gux::alive(o)) return 2;
  // An owner without an element type yields a negative number, which an unsigned char cannot hold,
  // so it is reported as 255.
  int t = gux::v2::elementType(o);
  *ownerType = static_cast<unsigned char>(t < 0 ? 255 : t);
  *owner = o;
  return 0;
}

int ax_GetAttrType(GxHandle attribute, int* type) {
  if (!isAttribute(attribute) || !type) return 1;
  *type = attrTypeOf(attribute);
  return 0;
}

// ---- user attributes -----------------------------------------------------------------------

int ax_CreateElementUserAttribute(GxHandle element, int valueType, const char* name, const char* value,
                                  const char* typeWord, int) {
  // The write is noted before the arguments are checked, so a refused call is noted too. The
  // setters and creators below follow the same order.
  gux::noteWrite(__func__);
  GxObject* o = gux::live(element);
  // Attributes qualify as well as elements, so a user attribute can hang on another attribute.
  // Other live objects get 1.
  if (!o || (gux::v2::elementType(o) < 0 && !isAttribute(o))) return 1;
  return createUserAttribute(o, valueType, name, value, typeWord);
}

int v3_CreateComponentUserAttribute(GxHandle component, int valueType, const char* name, const char* value,
                                    const char* typeWord, int) {
  gux::noteWrite(__func__);
  GxObject* o = gux::live(component);
  // The kind is compared by its name, so the text here must match what kindName returns, or every
  // call ends with 1.
  if (!o || std::strcmp(gux::kindName(o->kind), "GxComponent") != 0) return 1;
  return createUserAttribute(o, valueType, name, value, typeWord);
}

int ax_GetElementUserAttribute(GxHandle element, int* count, GxHandle** attributes) {
  // The handle is checked first because attrsOfType answers a dead owner with an empty list, which
  // would look like an element without attributes.
  if (!gux::live(element)) return 1;
  return handOutObjs(attrsOfType(element, GX_ATTR_USER_ATTRIBUTE), count, attributes);
}

int v3_GetElementUserAttribute(GxHandle element, int* count, GxHandle** attributes) {
  return ax_GetElementUserAttribute(element, count, attributes);
}

int ax_GetUserAttributeData2(GxHandle attribute, int* valueType, char** name, char** value, char** measureKind) {
  auto* u = gux::cast<GxUserAttr>(attribute);
  if (!u || !valueType || !name || !value || !measureKind) return 1;
  *valueType = u->valueType;
  *name = gux::handOutText(u->name);
  *value = gux::handOutText(u->value);
  *measureKind = gux::handOutText(u->typeWord);
  return 0;
}

// ---- notes ---------------------------------------------------------------------------------

int ax_CreateNote2(long, GxHandle owner, int count, const GxHandle* elements, GxHandle* note) {
  gux::noteWrite(__func__);
  if (owner && !gux::live(owner)) return 1;
  if (count < 1 || !elements || !note) return 1;
  // All elements are resolved before the note is created, so one dead handle returns 2 with
  // nothing changed.
  std::vector<GxObject*> els;
  for (int i = 0; i < count; ++i) {
    GxObject* e = gux::live(elements[i]);
    if (!e) return 2;
    els.push_back(e);
  }
  auto* n = gux::create<GxNote>();
  if (!n) return 3;
  // The first element becomes the owner; the others just list the note. For elements A, B and C
  // the owner is A, yet ax_GetElementNote finds the note from all three. An element passed twice
  // lists it twice.
  attach(els.front(), n);
  for (std::size_t i = 1; i < els.size(); ++i) els[i]->attrs.push_back(n);
  n->elements.assign(els.begin(), els.end());
  *note = n;
  return 0;
}

int ax_CreateNote(int count, const GxHandle* elements, GxHandle* note) {
  gux::noteWrite(__func__);
  // ax_CreateNote2 notes the write again under its own name, so one call here is noted twice.
  return ax_CreateNote2(-1, nullptr, count, elements, note);
}

int ax_AddNoteProperty(GxHandle note, const char* key, const char* value) {
  gux::noteWrite(__func__);
  auto* n = gux::cast<GxNote>(note);
  if (!n || !key || !value || !*key) return 1;
  // An existing key has its value replaced, which keeps the keys of a note unique.
  for (std::size_t i = 0; i < n->keys.size(); ++i)
    if (n->keys[i] == key) {
      n->values[i] = value;
      return 0;
    }
  // keys and values are parallel lists: entry i of one belongs to entry i of the other, so both
  // must grow together.
  n->keys.push_back(key);
  n->values.push_back(value);
  return 0;
}

int ax_GetNoteProperty(GxHandle note, const char* key, int* found, char* buffer512) {
  auto* n = gux::cast<GxNote>(note);
  // No size is passed in, so the caller must provide room for 512 characters.
  if (!n || !key || !found || !buffer512) return 1;
  *found = 0;
  // Result and buffer are cleared before the search, so an absent key ends with code 0, found 0
  // and an empty text; it is not treated as an error.
  buffer512[0] = '\0';
  // Taking the shorter length keeps the index valid in both lists should they ever differ.
  std::size_t m = std::min(n->keys.size(), n->values.size());
  for (std::size_t i = 0; i < m; ++i)
    if (n->keys[i] == key) {
      *found = 1;
      return gux::copyText(n->values[i], buffer512, 512);
    }
  return 0;
}

int ax_GetElementNote(GxHandle element, int* count, GxHandle** notes) {
  if (!gux::live(element)) return 1;
  return handOutObjs(attrsOfType(element, GX_ATTR_NOTE), count, notes);
}

// ---- name properties and identification ----------------------------------------------------

int ax_GetEdgeNameProperty(GxHandle edge, int bufferSize, int* length, char* buffer, int* set) {
  auto* e = gux::cast<GxEdge>(edge);
  if (!e) return 1;
  return nameProperty(e->name, bufferSize, length, buffer, set);
}

int ax_SetEdgeNameProperty(GxHandle edge, const char* name) {
  gux::noteWrite(__func__);
  auto* e = gux::cast<GxEdge>(edge);
  if (!e || !name) return 1;
  // An empty name is accepted and has the effect of clearing: ax_GetEdgeNameProperty then reports
  // set as 0. Vertices behave the same way.
  e->name = name;
  return 0;
}

int ax_GetVertexNameProperty(GxHandle vertex, int bufferSize, int* length, char* buffer, int* set) {
  auto* v = gux::cast<GxVertex>(vertex);
  if (!v) return 1;
  return nameProperty(v->name, bufferSize, length, buffer, set);
}

int ax_SetVertexNameProperty(GxHandle vertex, const char* name) {
  gux::noteWrite(__func__);
  auto* v = gux::cast<GxVertex>(vertex);
  if (!v || !name) return 1;
  v->name = name;
  return 0;
}

// The identification text is the element's text property of this key.
static const char kIdentificationKey[] = "$Identification";

int ax_GetIdentification(GxHandle element, char* buffer256) {
  if (!gux::live(element) || !buffer256) return 1;
  GxElemProperty* p = findProperty(element, kIdentificationKey);
  // An integer property under this key counts as no identification. The text can be written with
  // v3_SetElementTextProperty using the same key.
  if (!p || p->isInteger) return 2;
  return gux::copyText(p->text, buffer256, 256);
}

// ---- element properties --------------------------------------------------------------------

int v3_GetElementIntegerProperty(GxHandle element, const char* key, int* value) {
  if (!gux::live(element) || !key || !value) return 1;
  GxElemProperty* p = findProperty(element, key);
  // A text property under this key is answered like a missing one, with 2; no conversion is tried.
  if (!p || !p->isInteger) return 2;
  *value = p->intValue;
  return 0;
}

int v3_SetElementIntegerProperty(GxHandle element, const char* key, int value) {
  gux::noteWrite(__func__);
  GxObject* o = gux::live(element);
  if (!o || !key || !*key) return 1;
  GxElemProperty* p = propertyFor(o, key);
  if (!p) return 3;
  // The same property object may have held a text before. Flag, number and text are all rewritten
  // so that it carries one value, and the text getter returns 2 from now on.
  p->isInteger = 1;
  p->intValue = value;
  p->text.clear();
  return 0;
}

int v3_GetElementTextProperty(GxHandle element, const char* key, char** text) {
  if (!gux::live(element) || !key || !text) return 1;
  GxElemProperty* p = findProperty(element, key);
  if (!p || p->isInteger) return 2;
  *text = gux::handOutText(p->text);
  return 0;
}

int v3_SetElementTextProperty(GxHandle element, const char* key, const char* text) {
  gux::noteWrite(__func__);
  GxObject* o = gux::live(element);
  if (!o || !key || !*key || !text) return 1;
  GxElemProperty* p = propertyFor(o, key);
  if (!p) return 3;
  // This is the mirror of the integer setter: a former integer turns into a text and its number is
  // reset. An empty text is stored too, so the property exists afterwards.
  p->isInteger = 0;
  p->intValue = 0;
  p->text = text;
  return 0;
}

int v3_GetElementPropertyAsText(GxHandle element, const char* key, char** text) {
  if (!gux::live(element) || !key || !text) return 1;
  GxElemProperty* p = findProperty(element, key);
  // Both value kinds are served here, so 2 means that the key is absent. An integer 42 comes back
  // as the text "42".
  if (!p) return 2;
  *text = gux::handOutText(p->isInteger ? std::to_string(p->intValue) : p->text);
  return 0;
}

// ---- volume material, density and stored values --------------------------------------------

int ax_GetVolumeMaterial(GxHandle volume, char** name) {
  auto* v = gux::cast<GxVolume>(volume);
  if (!v || !name) return 1;
  if (v->material.empty()) return 2;
  *name = gux::handOutText(v->material);
  return 0;
}

namespace {
// The pointer to member lets one function serve density, volume and area. A negative field means
// that nothing is stored and gives 2, while 0 is a real value. The getters below use that 2 as
// their signal to compute.
int getStored(GxHandle h, double GxVolume::*field, double* out) {
  auto* v = gux::cast<GxVolume>(h);
  if (!v || !out) return 1;
  if (v->*field < 0) return 2;
  *out = v->*field;
  return 0;
}
int setStored(GxHandle h, double GxVolume::*field, double value) {
  auto* v = gux::cast<GxVolume>(h);
  // Negative numbers are refused because they mark an unset field. As a result a stored value can
  // be replaced through this path but not taken back.
  if (!v || !std::isfinite(value) || value < 0) return 1;
  v->*field = value;
  return 0;
}
}  // namespace

// Density has no fallback, since it cannot be worked out from the faces; without a stored value
// the result is 2.
int ax_GetVolumeDensity(GxHandle v, double* d) { return getStored(v, &GxVolume::density, d); }
int ax_SetVolumeDensity(GxHandle v, double d) { gux::noteWrite(__func__); return setStored(v, &GxVolume::density, d); }
// Volume, area and centroid: the stored value when there is one, else computed from the faces.
int ax_GetVolumeVolume(GxHandle v, double* d) {
  // Codes 0 and 1 are final. Passing this test also proves that the handle is a volume and d is
  // not null, which the code below relies on.
  const int rc = getStored(v, &GxVolume::volume, d);
  if (rc != 2) return rc;
  gux::ops::VolumeMeasures m;
  // A measurement can succeed without giving a volume, so hasVolume is tested as well; the area
  // getter below needs success alone.
  if (!gux::ops::measureVolume(gux::cast<GxVolume>(v), &m) || !m.hasVolume) return 2;
  *d = m.volume;
  return 0;
}
int ax_SetVolumeVolume(GxHandle v, double d) { gux::noteWrite(__func__); return setStored(v, &GxVolume::volume, d); }
int ax_GetVolumeSurfaceArea(GxHandle v, double* d) {
  const int rc = getStored(v, &GxVolume::area, d);
  if (rc != 2) return rc;
  gux::ops::VolumeMeasures m;
  if (!gux::ops::measureVolume(gux::cast<GxVolume>(v), &m)) return 2;
  *d = m.area;
  return 0;
}
int ax_SetVolumeSurfaceArea(GxHandle v, double d) { gux::noteWrite(__func__); return setStored(v, &GxVolume::area, d); }

// ok 0 (with result 0) when there is neither a stored nor a computable centroid.
int ax_GetVolumeGravityPoint(GxHandle volume, int* ok, double* point) {
  auto* v = gux::cast<GxVolume>(volume);
  if (!v || !ok || !point) return 1;
  if (v->hasCentroid) {
    *ok = 1;
    for (int i = 0; i < 3; ++i) point[i] = v->centroid[i];
    return 0;
  }
  // A failed measurement is not an error here: ok becomes 0, point keeps its old content and the
  // call still returns 0.
  gux::ops::VolumeMeasures m;
  *ok = gux::ops::measureVolume(v, &m) ? 1 : 0;
  if (*ok)
    for (int i = 0; i < 3; ++i) point[i] = m.centroid[i];
  return 0;
}

namespace {
int volumeMeasures(GxHandle volume, int* has, double* value, double* area, double* centroid,
                   std::vector<std::pair<GxFace*, double>>* faces) {
  auto* v = gux::cast<GxVolume>(volume);
  if (!v || !has) return 1;
  *has = 0;
  // Each quantity is judged on its own, so stored and measured values can be mixed. With a stored
  // volume of 5 and a measured one of 4.8 the caller gets 5, while an area that is not stored
  // comes from the faces.
  const bool storedVolume = v->volume >= 0, storedArea = v->area >= 0, storedCentroid = v->hasCentroid != 0;
  gux::ops::VolumeMeasures m;
  const bool measured =
      !(storedVolume && storedArea && storedCentroid) && gux::ops::measureVolume(v, &m, faces);
  // The bit is set even if the caller passed null for the value, so has can be used to ask what is
  // available.
  if (storedVolume || (measured && m.hasVolume)) {
    *has |= AX_VOLUME_HAS_VOLUME;
    if (value) *value = storedVolume ? v->volume : m.volume;
  }
  if (storedArea || measured) {
    *has |= AX_VOLUME_HAS_AREA;
    if (area) *area = storedArea ? v->area : m.area;
  }
  if (storedCentroid || measured) {
    *has |= AX_VOLUME_HAS_CENTROID;
    if (centroid)
      for (int i = 0; i < 3; ++i) centroid[i] = storedCentroid ? v->centroid[i] : m.centroid[i];
  }
  return 0;
}
}  // namespace

int ax_GetVolumeMeasures(GxHandle volume, int* has, double* value, double* area, double* centroid) {
  return volumeMeasures(volume, has, value, area, centroid, nullptr);
}

int ax_GetVolumeMeasuresAndFaceAreas(GxHandle volume, int* has, double* value, double* area, double* centroid,
                                     int* count, GxHandle** faces, double** areas) {
  // The outputs are cleared before measuring, so a caller that gets an error sees a count of 0.
  if (!count || !faces || !areas) return 1;
  *count = 0;
  *faces = nullptr;
  *areas = nullptr;
  std::vector<std::pair<GxFace*, double>> measured;
  const int rc = volumeMeasures(volume, has, value, area, centroid, &measured);
  // The list is also empty when volume, area and centroid are all stored, because volumeMeasures
  // then skips measuring; the call returns 0 with a count of 0.
  if (rc != 0 || measured.empty()) return rc;
  std::vector<GxHandle> handles;
  std::vector<double> values;
  // The two arrays run in step: areas[i] is the area of faces[i].
  for (const auto& [face, faceArea] : measured) {
    handles.push_back(face);
    values.push_back(faceArea);
  }
  int n = 0, m = 0;
  // If either array cannot be handed out, both go to ax_free and the count stays 0, so the caller
  // does not end up owning half of the result.
  if (gux::handOut(handles, &n, faces) != 0 || gux::handOut(values, &m, areas) != 0) {
    ax_free(faces);
    ax_free(areas);
    return 2;
  }
  *count = n;
  return 0;
}

int ax_SetVolumeGravityPoint(GxHandle volume, const double* point) {
  gux::noteWrite(__func__);
  auto* v = gux::cast<GxVolume>(volume);
  if (!v || !point || !finite3(point)) return 1;
  v->centroid = {point[0], point[1], point[2]};
  // Coordinates may be negative, so a centroid needs this flag instead of a negative marker. Once
  // it is set, the getters prefer the stored point to the measured one.
  v->hasCentroid = 1;
  return 0;
}

// ---- attribute views and walks -------------------------------------------------------------

GxHandle v3_CastAttributeToElement(GxHandle attribute) { return isAttribute(attribute) ? attribute : nullptr; }
// An attribute is an ordinary object, so these views return the handle they were given and create
// nothing. Null means that it is not a live attribute.
GxHandle v3_CastElementToAttribute(GxHandle element) { return isAttribute(element) ? element : nullptr; }
GxHandle v3_GetVzt2Attribute(GxHandle attribute) { return isAttribute(attribute) ? attribute : nullptr; }
GxHandle v3_GetVzt3Attribute(GxHandle attribute) { return isAttribute(attribute) ? attribute : nullptr; }

int v3_GetAttributeVzt2Attribute(GxHandle attribute, GxHandle* attribute2) {
  if (!isAttribute(attribute) || !attribute2) return 1;
  *attribute2 = attribute;
  return 0;
}

int v3_GetAttributeVzt3Attribute(GxHandle attribute, GxHandle* attribute3) {
  if (!isAttribute(attribute) || !attribute3) return 1;
  *attribute3 = attribute;
  return 0;
}

int v3_GetAttributeNextInOwner(GxHandle attribute, GxHandle* next) {
  if (!isAttribute(attribute) || !next || !gux::alive(attribute->owner)) return 1;
  // The neighbour is looked up afresh among the owner's live attributes, so dead ones are stepped
  // over.
  auto list = attrsOfType(attribute->owner, -1);
  auto it = std::find(list.begin(), list.end(), attribute);
  if (it == list.end()) return 2;
  // The walk is a ring: after A, B, C comes A again, and a lone attribute is its own successor. A
  // caller's loop has to stop when its starting attribute returns.
  ++it;
  *next = it == list.end() ? list.front() : *it;
  return 0;
}

namespace {
bool isKindNamed(const GxObject* o, const char* name) {
  return gux::alive(o) && std::strcmp(gux::kindName(o->kind), name) == 0;
}
int firstAttribute(GxHandle owner, const char* kindName, GxHandle* attribute) {
  if (!isKindNamed(owner, kindName) || !attribute) return 1;
  // This gives the starting point for a walk with v3_GetAttributeNextInOwner, as both use the same
  // list of live attributes. An owner without one gives 2.
  auto list = attrsOfType(owner, -1);
  if (list.empty()) return 2;
  *attribute = list.front();
  return 0;
}
}  // namespace

int v3_GetCompRepFirstAttribute(GxHandle rep, GxHandle* attribute) { return firstAttribute(rep, "GxCompRep", attribute); }
int v3_GetOccTreeFirstAttribute(GxHandle tree, GxHandle* attribute) {
  return firstAttribute(tree, "GxOccTree", attribute);
}

// The attributes of a part hang on the main representation of its equality group: the main
// B-rep, else the main polygon representation.
int v3_GetCompRepAllAttributeOfTypeInMainOwner(GxHandle rep, int type, int* count, GxHandle** attributes) {
  if (!isKindNamed(rep, "GxCompRep")) return 1;
  // The representation itself remains the owner if the lookup fails or names no main one. The
  // attributes returned may therefore belong to another representation than the one passed in.
  GxHandle mainBrep = nullptr, mainPoly = nullptr, owner = rep;
  if (v3_GetCompRepMainCompRep(rep, &mainBrep, &mainPoly) == 0) {
    if (mainBrep) owner = mainBrep;
    else if (mainPoly) owner = mainPoly;
  }
  return handOutObjs(attrsOfType(owner, type), count, attributes);
}

int v3_GetElementAllRelatedAttributeOfType(GxHandle element, int type, int* count, GxHandle** attributes) {
  if (!gux::live(element)) return 1;
  // This covers what is attached directly to the element, in attachment order; a type of -1
  // returns every kind.
  return handOutObjs(attrsOfType(element, type), count, attributes);
}
