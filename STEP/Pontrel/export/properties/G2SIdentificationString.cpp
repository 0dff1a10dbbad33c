#include "G2SIdentificationString.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "AxFreeGuard.h"
#include "STEPUtil.h"
#include "gux.h"
#include "G2SModelStore.h"
#include "G2SPersistentId.h"
#include "gux_ann.h"
#include "gux_attr.h"
#include "ov_TzVztToStepOpt.h"

namespace {

// The non-null attribute handles a kernel list call gives for the element, in its order.
std::vector<GxHandle> ListAttributes(int (*list)(GxHandle, int*, GxHandle**), GxHandle element) {
  std::vector<GxHandle> handles = HandleList(element, list);
  std::erase(handles, nullptr);
  return handles;
}

}  // namespace

std::vector<GxHandle> G2SUdaGetterFromVzt2::GetUserAttributes() const {
  return ListAttributes(ax_GetElementUserAttribute, element_);
}

G2SUdaGetterFromVzt3 G2SUdaGetterFromVzt3::OfComponent(GxHandle component) {
  return G2SUdaGetterFromVzt3(component ? v3_CastComponentToElement(component) : nullptr);
}

std::vector<GxHandle> G2SUdaGetterFromVzt3::GetUserAttributes() const {
  return ListAttributes(v3_GetElementUserAttribute, element_);
}

std::string G2SPersistentIdGetter::GetPermanentId() const {
  if (!attributes_) return {};
  for (GxHandle attribute : attributes_->GetUserAttributes()) {
    int type = -1;
    char* name = nullptr;
    char* value = nullptr;
    char* kind = nullptr;
    AxFreeGuard<char> nameGuard(&name), valueGuard(&value), kindGuard(&kind);
    ax_GetUserAttributeData2(attribute, &type, &name, &value, &kind);
    // Case matters: a differently spelled attribute is the user's own.
    if (STEPUtil::IsSameString(name, "OrvPermanentId")) return value ? std::string(value) : std::string();
  }
  return {};
}

std::string JoinIdentification(const std::string& prefix, const std::string& text) {
  return prefix.empty() ? text : prefix + " " + text;
}

std::string GetOwnerComponentNameWithKind(GxHandle element) {
  GxHandle body = nullptr, representation = nullptr, component = nullptr;
  if (!element || ax_GetElementBody(element, &body) != 0 || !body) return {};
  if (v3_GetBodyVzt3CompRep(body, &representation) != 0 || !representation) return {};
  if (v3_GetCompRepOwnerComponent(representation, &component) != 0 || !component) return {};
  return GetComponentNameWithKind(component);
}

namespace {

// The component's name with " Part" or " Assembly"; partsFromAssemblies: a part split from an
// assembly file counts as an assembly.
std::string NameWithKind(GxHandle component, bool partsFromAssemblies) {
  if (!component) return {};
  int type = 0;
  v3_GetComponentType(component, &type);
  char buffer[260] = {};
  int length = 0;
  if (v3_GetComponentName(component, static_cast<int>(sizeof buffer), &length, buffer) != 0 || length <= 0) return {};
  std::string name(buffer, strnlen(buffer, sizeof buffer));
  if (type == V3_COMPONENT_PART) {
    int split = 0;
    const bool assembly =
        partsFromAssemblies && v3_IsComponentSplitFromAssembly(component, &split, 0) == 0 && split;
    return name + (assembly ? " Assembly" : " Part");
  }
  if (type == V3_COMPONENT_ASSEMBLY) return name + " Assembly";
  return name;
}

}  // namespace

std::string GetComponentNameWithKind(GxHandle component) { return NameWithKind(component, true); }

GxHandle GetAnnotationOwnerComponent(GxHandle annotation) {
  GxHandle owner = nullptr, component = nullptr;
  if (!annotation || v3_GetAnnotationOwner(annotation, &owner) != 0 || !owner) return nullptr;
  if (GxHandle representation = v3_CastElementOwnerToCompRep(owner))
    return v3_GetCompRepOwnerComponent(representation, &component) == 0 ? component : nullptr;
  if (GxHandle tree = v3_CastElementOwnerToOccTree(owner))
    return v3_GetOccTreeComponent(tree, &component) == 0 ? component : nullptr;
  return nullptr;
}

std::string GetAnnotationOwnerComponentName(GxHandle annotation) {
  return NameWithKind(GetAnnotationOwnerComponent(annotation), false);
}

G2SSemanticPmiIdentificationGetter::G2SSemanticPmiIdentificationGetter(GxHandle annotation,
                                                                       const ov_TzVztToStepOpt* options)
    : annotation_(annotation),
      ownerAttributes_(G2SUdaGetterFromVzt3::OfComponent(GetAnnotationOwnerComponent(annotation))),
      permanentId_(&ownerAttributes_),
      options_(options) {}

std::string G2SSemanticPmiIdentificationGetter::GetString() const {
  std::string prefix = permanentId_.GetPermanentId();
  if (options_ && options_->UseOwnerComponentNameForUuid && prefix.empty())
    prefix = GetAnnotationOwnerComponentName(annotation_);
  GxHandle attribute = nullptr;
  if (!annotation_ || v3_GetAttributeVzt3Attribute(annotation_, &attribute) != 0 || !attribute) return prefix;
  {
    char* text = nullptr;
    AxFreeGuard<char> guard(&text);
    if (v3_GetElementTextProperty(v3_CastAttributeToElement(attribute), "$OrgCadElemId", &text) == 0 && text)
      return JoinIdentification(prefix, text);
  }
  char* name = nullptr;
  AxFreeGuard<char> guard(&name);
  int length = 0, set = 0;
  if (v3_GetAnnFeatureName(annotation_, &name, &length, &set) != 0 || !set || !name) return prefix;
  return JoinIdentification(prefix, std::string(name, static_cast<std::size_t>(std::max(length, 0))));
}

std::string G2SGeometryIdentificationGetter::GetString() const {
  std::string prefix = permanentId_.GetPermanentId();
  GxHandle element = face_ ? face_ : edge_;
  if (!element) return prefix;
  if (options_ && options_->UseOwnerComponentNameForUuid && prefix.empty())
    prefix = GetOwnerComponentNameWithKind(element);

  char buffer[256] = {};
  if (ax_GetIdentification(element, buffer) == 0)
    return JoinIdentification(prefix, std::string(buffer, strnlen(buffer, sizeof buffer)));

  GxHandle element3 = nullptr;
  if (v3_GetElementFromBrepElement(element, 1, &element3) == 0 && element3) {
    char* text = nullptr;
    AxFreeGuard<char> textGuard(&text);
    if (v3_GetElementTextProperty(element3, "$OrgCadElemId", &text) == 0 && text)
      return JoinIdentification(prefix, text);
  }
  long index = 0;
  if (ax_getidx(element, &index) == 0 && index > 0) return JoinIdentification(prefix, std::to_string(index));
  return prefix;
}

std::string G2SDatumEntityIdentificationGetter::GetString() const {
  std::string prefix = permanentId_.GetPermanentId();
  if (!element_) return prefix;
  if (options_ && options_->UseOwnerComponentNameForUuid && prefix.empty())
    prefix = GetOwnerComponentNameWithKind(element_);
  char buffer[256] = {};
  int length = 0, set = 0;
  if (ax_GetEdgeNameProperty(element_, static_cast<int>(sizeof buffer), &length, buffer, &set) == 0 && set &&
      length > 0)
    return JoinIdentification(prefix, std::string(buffer, strnlen(buffer, sizeof buffer)));
  char identification[256] = {};
  if (ax_GetIdentification(element_, identification) == 0)
    return JoinIdentification(prefix, std::string(identification, strnlen(identification, sizeof identification)));
  long index = 0;
  if (ax_getidx(element_, &index) == 0 && index > 0) return JoinIdentification(prefix, std::to_string(index));
  return prefix;
}

std::string G2SNamedIdentificationGetter::GetString() const {
  std::string prefix = permanentId_.GetPermanentId();
  return text_.empty() ? prefix : JoinIdentification(prefix, text_);
}

std::string G2SProductIdentificationGetter::GetString() const {
  std::string permanent = permanentId_.GetPermanentId();
  return permanent.empty() ? GetComponentNameWithKind(component_) : permanent;
}

bool WriteTopologyPersistentId(G2SModelStore& store, GxHandle element, bool face, const ov_TzVztToStepOpt* options) {
  if (!element) return false;
  const G2SModelStore::ElementRow& row = face ? store.Faces : store.EdgeCurves;
  const auto found = row.find(element);
  if (found == row.end() || !found->second || store.IdentifiedEntities.count(found->second)) return false;
  GxHandle body = nullptr;
  if (ax_GetElementBody(element, &body) != 0 || !body) return false;
  const G2SUdaGetterFromVzt2 attributes(body);
  const G2SGeometryIdentificationGetter getter(face ? element : nullptr, face ? nullptr : element, &attributes,
                                               options);
  const bool written = WriteUniquePersistentId(store, getter, {found->second});
  store.AddIdentifiedEntity(found->second);
  return written;
}
