#pragma once
// Helpers shared by the component model, the polygon functions, the cameras and the builder.
#include <cstring>
#include <string>
#include <vector>

#include "store/store.h"

namespace gux::v3 {

enum RepType : std::int32_t { kGenericRep = 0, kBrepRep = 1, kPolygonRep = 2 };

GxV3Model* root();
// The model handle a caller passes (the one model), else null.
bool isModel(GxHandle model);

// Text of a caller buffer accessor: (buffer size, out length or null, buffer).
inline int getText(const std::string& text, int size, int* length, char* buffer) {
  if (length) *length = 0;
  if (copyText(text, buffer, size) != 0) return 1;
  if (length) *length = static_cast<int>(std::strlen(buffer));
  return 0;
}
inline int setText(std::string& field, const char* text) {
  if (!text) return 1;
  field = text;
  return 0;
}

// Live entries of a list, as plain objects for handing out.
template <class T> std::vector<GxObject*> liveObjectsOf(const std::vector<T*>& list) {
  std::vector<GxObject*> out;
  for (T* o : list)
    if (alive(o)) out.push_back(o);
  return out;
}
inline int handOutObjects(const std::vector<GxObject*>& v, int* count, GxHandle** out) {
  return handOut<GxObject*>(v, count, out);
}

// Representation of that type, or null.
GxCompRep* repOfType(GxHandle h, std::int32_t type);

// Deletes a representation and everything it holds; unlinks it from its component, its
// equality group and the occurrences that use it.
void deleteRep(GxCompRep* rep);
// Every change of an occurrence's representation goes through here (deletion finds its users).
void setRep(GxOccurrence* occ, GxCompRep* rep);

// Deletes a tree with its occurrences and every instance elsewhere that places it.
void deleteTree(GxOccTree* tree);
// Deletes an instance with the structure below it and every mirror of it in other trees.
void deleteInstance(GxOccInst* inst);
// Live attributes of the type attached to owner, in attachment order.
std::vector<GxObject*> attrsOfType(const GxObject* owner, int type);

// Representation used by an occurrence (its own, else its source's).
GxCompRep* usedRep(const GxOccurrence* occ);
// Main B-rep and main polygon representation of a representation's equality group.
void mainReps(GxCompRep* rep, GxCompRep** brep, GxCompRep** polygon);

// Live elements an alias names, paths looked up (which loads their bodies).
std::vector<GxObject*> aliasElements(const GxAlias* alias);

// Colour records are copied whole; null clears.
inline void setRecord(GxColour& r, const void* src) { r.assign(src); }

}  // namespace gux::v3
