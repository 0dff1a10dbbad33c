// Persistent identifiers of a part's B-rep topology. Faces (or edges) of one body that share an
// identification string are one identity: each such group becomes one shape aspect over their
// STEP items and one UUID shared by all of them; every other face or edge gets a UUID of its own.
// A datum axis is named by its body's permanent id and its own name, identification or id.
#include <cstring>
#include <unordered_set>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SIdentificationString.h"
#include "G2SPersistentId.h"
#include "G2SShapeAspectCreator.h"
#include "GUX2STEP.h"
#include "STEPErrorReporter.h"
#include "gux.h"

using Entity = GUX2STEP::Entity;

namespace {

// The faces or edges of a body in the kernel's order; empty when they cannot be listed.
std::vector<GxHandle> BodyElements(GxHandle body, bool faces) {
  int count = 0;
  GxHandle* elements = nullptr;
  AxFreeGuard<GxHandle> guard(&elements);
  const int rc = faces ? ax_GetAllFaceInBody(body, &count, &elements) : ax_GetAllEdgeInBody(body, &count, &elements);
  if (rc != 0 || count <= 0 || !elements) return {};
  return std::vector<GxHandle>(elements, elements + count);
}

}  // namespace

void GUX2STEP::CollectIdentificationGroups(GxHandle body) {
  // Only the persistent identifiers use the groups; else only the count said at debug level 3
  // would, and reading every face's and edge's identification for nothing is a part's cost.
  if (!accessor_.IsConvertPersistentId() && !MessageLineShown(STEP_MSG_INFO, 3)) return;
  CollectIdentificationGroups(body, true);
  CollectIdentificationGroups(body, false);
}

void GUX2STEP::CollectIdentificationGroups(GxHandle body, bool faces) {
  if (!body) return;
  auto& stored = faces ? modelStore_.FaceGroups : modelStore_.EdgeGroups;
  auto [slot, added] = stored.try_emplace(body);
  if (added) {
    G2SModelStore::IdentificationGroups byText;
    for (GxHandle element : BodyElements(body, faces)) {
      if (!element) continue;
      char buffer[256] = {};
      if (ax_GetIdentification(element, buffer) != 0) continue;
      if (!faces) {
        // Only edges that some feature group holds are grouped; the others keep an identifier
        // of their own. (Asked after the identification: most edges have none, and this asks
        // every body's feature groups.)
        int holders = 0;
        if (ax_GetAllElement(element, 1, &holders, nullptr) == 0 && holders == 0) continue;
      }
      byText[std::string(buffer, strnlen(buffer, sizeof buffer))].push_back(element);
    }
    for (auto& [text, members] : byText)
      if (members.size() >= 2) slot->second.emplace(text, std::move(members));
  }
  char name[256] = {};
  ax_GetBodyName(body, name);
  ShowMessageLineF(STEP_MSG_INFO, 3, faces ? "Number of face groups : %d (Part Name : %s)"
                                           : "Number of edge groups : %d (Part Name : %s)",
                   static_cast<int>(slot->second.size()), name);
}

void GUX2STEP::ConvertFacePersistentIds(GxHandle body) { ConvertPersistentIds(body, true); }
void GUX2STEP::ConvertEdgePersistentIds(GxHandle body) { ConvertPersistentIds(body, false); }

void GUX2STEP::ConvertPersistentIds(GxHandle body, bool faces) {
  if (!body) return;
  const std::vector<GxHandle> elements = BodyElements(body, faces);
  if (elements.empty()) return;
  // A body whose groups were never collected has none.
  const auto& stored = faces ? modelStore_.FaceGroups : modelStore_.EdgeGroups;
  const auto found = stored.find(body);
  const G2SModelStore::IdentificationGroups none;
  const G2SModelStore::IdentificationGroups& groups = found != stored.end() ? found->second : none;
  std::unordered_set<GxHandle> grouped;
  for (const auto& [text, members] : groups) grouped.insert(members.begin(), members.end());
  for (GxHandle element : elements)
    if (!grouped.count(element)) ConvertElementPersistentId(element, faces);
  for (const auto& [text, members] : groups) ConvertGroupPersistentId(members, faces);
}

void GUX2STEP::ConvertElementPersistentId(GxHandle element, bool face) {
  WriteTopologyPersistentId(modelStore_, element, face, options_);
}

void GUX2STEP::ConvertGroupPersistentId(const std::vector<GxHandle>& group, bool faces) {
  G2SShapeAspectCreator creator;
  auto [aspect, usage] = creator.ConvertShapeAspectElement(group, lastShape_, modelStore_);
  if (!aspect) return;
  GxHandle first = group.front();
  GxHandle body = nullptr;
  if (!first || ax_GetElementBody(first, &body) != 0 || !body) return;
  G2SUdaGetterFromVzt2 attributes(body);
  G2SGeometryIdentificationGetter getter(faces ? first : nullptr, faces ? nullptr : first, &attributes, options_);
  const G2SModelStore::ElementRow& row = faces ? modelStore_.Faces : modelStore_.EdgeCurves;
  std::vector<Entity> entities;
  for (GxHandle member : group) {
    if (faces) modelStore_.FaceShapeAspects[member] = aspect;
    const auto found = row.find(member);
    if (found == row.end() || !found->second) continue;
    entities.push_back(found->second);
    modelStore_.AddIdentifiedEntity(found->second);
  }
  WritePersistentId(getter, entities);
}

void GUX2STEP::ConvertDatumEntityPersistentId(GxHandle element) {
  if (!element) return;
  const auto found = modelStore_.IsolatedEdgeCurves.find(element);
  if (found == modelStore_.IsolatedEdgeCurves.end() || !found->second) return;
  GxHandle body = nullptr;
  if (ax_GetElementBody(element, &body) != 0 || !body) return;
  G2SUdaGetterFromVzt2 attributes(body);
  WritePersistentId(G2SDatumEntityIdentificationGetter(element, &attributes, options_), {found->second});
}

bool GUX2STEP::WritePersistentId(const G2SIModelIdentificationStringGetter& getter,
                                 const std::vector<Entity>& entities) {
  return WriteUniquePersistentId(modelStore_, getter, entities);
}
