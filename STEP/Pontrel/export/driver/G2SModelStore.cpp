#include "G2SModelStore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SPersistentId.h"
#include "STEPErrorReporter.h"
#include "gux.h"
#include "gux_poly.h"
#include "gux_ops.h"

using Entity = G2SModelStore::Entity;

namespace {
template <class Map>
Entity Find(const Map& map, GxHandle key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

std::int32_t DigitCount(double value) {
  double t = std::trunc(std::fabs(value));
  std::int64_t n = t >= 2147483647.0 ? 2147483647 : static_cast<std::int64_t>(t);
  std::int32_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}
}  // namespace

G2SModelStore::G2SModelStore(stepkit::Design* design) : design_(design) {}

G2SModelStore::~G2SModelStore() = default;

GxHandle G2SModelStore::FindVertexFace(GxHandle vertex) {
  GxHandle body = nullptr, first = nullptr;
  long firstId = 0;
  if (!vertex || ax_GetVertexBody(vertex, &body) != 0 || !body || ax_GetBodyFirstFace(body, &first) != 0 || !first ||
      ax_getidx(first, &firstId) != 0)
    return nullptr;
  GxHandle best = nullptr;
  double bestGap = 1e-6;
  GxHandle face = first;
  // The walk comes round to the first face; the bound stops it on a ring that does not.
  for (int step = 0; face && step < 10000000; ++step) {
    double gap = 0.0;
    if (ax_GetVertexSurfGap2(vertex, face, &gap) != 0) break;
    if (gap < bestGap) {
      bestGap = gap;
      best = face;
    }
    GxHandle next = nullptr;
    long id = 0;
    if (ax_GetFaceNextInBody(face, &next) != 0 || !next || ax_getidx(next, &id) != 0 || id == firstId) break;
    face = next;
  }
  return best;
}

Entity G2SModelStore::Gux2StpElementGeometricRepresentationItem(GxHandle element, Entity* representation) {
  if (representation) *representation = nullptr;
  if (!element) return nullptr;
  // A face of a polygon (tessellated) volume: its triangulated face, in its volume's
  // representation.
  if (v3_CastPolygonFaceToElement(element)) {
    Entity item = Find(PolygonFaces, element);
    if (representation) *representation = FindVolumeRepresentation(v3_GetPolygonFaceVolume(element));
    return item;
  }
  unsigned char type = 255;
  if (ax_GetElementType(element, &type) != 0) return nullptr;
  Entity item = nullptr;
  GxHandle polygonVolume = nullptr;
  switch (type) {
    case 0:
      item = Find(VertexPoints, element);
      if (!item) item = Find(IsolatedPoints, element);
      if (!item) item = Find(IsolatedEdgeTrimPoints, element);
      break;
    case 2:
      item = Find(EdgeCurves, element);
      if (!item) item = Find(IsolatedEdgeCurves, element);
      break;
    case 4:
      item = Find(Surfaces, element);
      if (!item) item = Find(DatumPlanes, element);
      break;
    case 6:
      item = Find(Faces, element);
      if (!item) {
        auto link = BrepFaceToPolygonFace.find(element);
        if (link != BrepFaceToPolygonFace.end()) {
          item = Find(PolygonFaces, link->second);
          if (item) v3_GetPolygonFaceVolume(link->second, &polygonVolume);
        }
      }
      break;
    case 9:
      item = Find(Volumes, element);
      break;
    case 14:
      item = Find(AnnotationCallouts, element);
      if (!item) item = Find(AxisPlacements, element);
      break;
    default:
      ShowMessageLine(STEP_MSG_ERROR, 1, "Gux2StpElementGeometricRepresentationItem: Not supported related element type");
      break;
  }
  if (representation) {
    Entity rep = nullptr;
    GxHandle volume = nullptr;
    if (ax_GetElementRelatedVolume(element, &volume) == 0 && volume) rep = FindVolumeRepresentation(volume);
    if (!rep) rep = FindVolumeRepresentation(element);
    // Edges and vertices belong to their body, not to a volume: the volume of a face they
    // bound holds them.
    if (!rep && (type == 0 || type == 2)) {
      GxHandle face = nullptr;
      int count = 0;
      GxHandle* faces = nullptr;
      AxFreeGuard<GxHandle> guard(&faces);
      if (type == 0)
        face = FindVertexFace(element);
      else if (ax_GetEdgesAllConnectedFaces(1, &element, 0, &count, &faces) == 0 && faces && count > 0)
        face = faces[0];
      if (face && ax_GetElementRelatedVolume(face, &volume) == 0 && volume) rep = FindVolumeRepresentation(volume);
    }
    if (!rep && polygonVolume) rep = FindVolumeRepresentation(polygonVolume);
    // Annotations: the representation of the component that owns them. The library has no
    // annotation-owner query yet, so this falls through to null.
    *representation = rep;
  }
  return item;
}

Entity G2SModelStore::FindVolumeRepresentation(GxHandle handle) const {
  return handle ? Find(VolumeRepresentations, handle) : nullptr;
}

bool G2SModelStore::SetVolumeItem(GxHandle handle, Entity representation) {
  if (!handle || !representation) return false;
  VolumeRepresentations[handle] = representation;
  return true;
}

bool G2SModelStore::SetIsolatedElementItem(GxHandle edge, Entity curve) {
  if (!edge || !curve) return false;
  IsolatedEdgeCurves[edge] = curve;
  return true;
}

bool G2SModelStore::SetProductData(GxHandle component, const ov_TzProductData& data) {
  if (!component) return false;
  ProductData[component] = data;
  return true;
}

const ov_TzProductData* G2SModelStore::FindProductData(GxHandle component) const {
  auto it = ProductData.find(component);
  return it == ProductData.end() ? nullptr : &it->second;
}

bool G2SModelStore::SetInstanceRepresentationRelationship(GxHandle instance, Entity representation,
                                                          Entity relationship) {
  if (!instance || !representation) return false;
  InstanceRepresentationRelationships[instance][representation] = relationship;
  return true;
}

bool G2SModelStore::AddIdentifiedEntity(Entity entity) { return IdentifiedEntities.insert(entity).second; }

void G2SModelStore::SetTopAssemblyContext(GxHandle model, GxHandle component, Entity context) {
  if (!model || !component) return;
  int type = 0;
  if (v3_GetComponentType(component, &type) != 0 || type != V3_COMPONENT_ASSEMBLY) return;
  int count = 0;
  GxHandle* trees = nullptr;
  AxFreeGuard<GxHandle> guard(&trees);
  if (v3_CollectModelTopComponentOccTree(model, &count, &trees) != 0) return;
  for (int i = 0; i < count; ++i) {
    GxHandle owner = nullptr;
    if (trees[i] && v3_GetOccTreeComponent(trees[i], &owner) == 0 && owner == component) {
      TopAssemblyContext = context;
      break;
    }
  }
}

Entity G2SModelStore::GetPmiDraughtingModel(GxHandle component, std::int32_t protocol) {
  Entity& slot = PmiDraughtingModels[component];
  if (slot || !design_) return slot;
  bool plain = (protocol >= 1 && protocol <= 4) || protocol == 8;
  Entity model = plain ? design_->create(stepkit::entity::draughting_model)
                       : design_->createComplex(
                             {stepkit::entity::draughting_model, stepkit::entity::tessellated_shape_representation});
  if (!model) return nullptr;
  model->set(stepkit::attr::name, "");
  model->newAgg(stepkit::attr::items);
  slot = model;
  return model;
}

Entity G2SModelStore::GetNextAssemblyUsageOccurrence(GxHandle instance) {
  if (!instance || !design_) return nullptr;
  auto it = NextAssemblyUsageOccurrences.find(instance);
  if (it != NextAssemblyUsageOccurrences.end()) return it->second;
  Entity nauo = design_->create(stepkit::entity::next_assembly_usage_occurrence);
  if (nauo) NextAssemblyUsageOccurrences[instance] = nauo;
  return nauo;
}

Entity G2SModelStore::GetInstanceRepresentationRelationship(GxHandle instance, Entity representation) {
  if (!instance || !representation || !design_) return nullptr;
  auto& inner = InstanceRepresentationRelationships[instance];
  auto it = inner.find(representation);
  if (it != inner.end() && it->second) return it->second;
  Entity rel = design_->createComplex({stepkit::entity::representation_relationship,
                                       stepkit::entity::representation_relationship_with_transformation,
                                       stepkit::entity::shape_representation_relationship});
  if (rel) inner[representation] = rel;
  return rel;
}

std::int32_t G2SModelStore::CountName(std::string text) { return ++NameCounts[std::move(text)]; }

std::string G2SModelStore::ClaimIdentification(const std::string& text) {
  if (text.empty()) return text;
  // The suffixes of one text are tried in order, each at most once: a text repeated in every
  // part of a large model must not try all the earlier ones again. Each round either claims a
  // UUID or finds one already claimed; there are fewer of those than rounds can reach, so the
  // loop ends.
  std::size_t& next = NextIdentificationSuffix[text];
  for (std::size_t n = std::max<std::size_t>(next, 1);; ++n) {
    std::string candidate = n == 1 ? text : text + " #" + std::to_string(n);
    if (WrittenUuids.insert(MakeUuidString(candidate)).second) {
      next = n + 1;
      return candidate;
    }
  }
}

Entity G2SModelStore::GetValueFormatQualifier(std::int32_t i, std::int32_t d, std::uint8_t z, std::uint8_t s) {
  Entity& slot = ValueFormatQualifiers[i][d][z][s];
  if (slot || !design_) return slot;
  Entity q = design_->create(stepkit::entity::value_format_type_qualifier);
  if (!q) return nullptr;
  std::string format = s ? "NR2S" : "NR2";
  format += z ? " " : "..";
  format += std::to_string(i) + "." + std::to_string(d);
  q->set(stepkit::attr::format_type, format);
  slot = q;
  return q;
}

Entity G2SModelStore::GetValueFormatQualifierFromText(const std::string& value) {
  if (value.empty()) return nullptr;
  std::string text = value;
  static const std::string kPlusMinus = "#{plus-minus}";
  static const std::string kDegree = "#{degree}";
  if (text[0] == '-' || text[0] == '+')
    text.erase(0, 1);
  else if (text.size() >= kPlusMinus.size() && text.find(kPlusMinus) != std::string::npos)
    text.erase(0, kPlusMinus.size());
  if (text.size() >= kDegree.size()) {
    std::size_t at = text.find(kDegree);
    if (at != std::string::npos) text.resize(at);
  }
  std::int32_t integer = 0;
  std::int32_t decimal = 0;
  std::size_t dot = text.find('.');
  if (dot == std::string::npos) {
    integer = static_cast<std::int32_t>(text.size());
  } else {
    integer = static_cast<std::int32_t>(dot);
    decimal = static_cast<std::int32_t>(text.size() - dot - 1);
  }
  return GetValueFormatQualifier(integer, decimal, 1, 0);
}

Entity G2SModelStore::GetValueFormatQualifierFromValue(double valueMm, std::int32_t decimalDigits,
                                                       std::int32_t unitKind, bool leadingZero, bool trailingZero,
                                                       bool sign) {
  double v = valueMm;
  switch (unitKind) {
    case 1: v *= 1000.0; break;
    case 3: v /= 10.0; break;
    case 4: v /= 1000.0; break;
    case 5: v /= 25.4; break;
    case 6: v /= 304.8; break;
    default: break;
  }
  return GetValueFormatQualifier(DigitCount(v), decimalDigits, (leadingZero || trailingZero) ? 1 : 0, sign ? 1 : 0);
}

Entity G2SModelStore::GetValueFormatQualifierFromValues(double first, double second, std::int32_t decimalDigits,
                                                        std::int32_t unitKind, bool leadingZero, bool trailingZero,
                                                        bool sign) {
  double taken = DigitCount(first) > DigitCount(second) ? first : second;
  return GetValueFormatQualifierFromValue(taken, decimalDigits, unitKind, leadingZero, trailingZero, sign);
}

Entity G2SModelStore::FindUnit(const UnitTextKey& key) const {
  auto it = Units.find(key);
  return it == Units.end() ? nullptr : it->second;
}

void G2SModelStore::AddUnit(const UnitTextKey& key, Entity unit) { Units[key] = unit; }

Entity G2SModelStore::GetComponentPathShapeAspect(const ov_TzInstancePath& path) const {
  auto it = ComponentPaths.find(path);
  return it == ComponentPaths.end() ? nullptr : it->second;
}

Entity G2SModelStore::GetDatum(const DatumKey& key) const {
  auto it = Datums.find(key);
  return it == Datums.end() ? nullptr : it->second;
}
