// Lookup store of one import: which model object was made from which STEP entity, the
// annotations met on the way and the style set of the item being converted. Keys only looked up
// are compared by address; the store owns none of the entities or model objects.
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "S2GDisplayStyle.h"
#include "gux_types.h"

namespace stepkit {
class Instance;
}

struct S2GRunContext;

// STEP entities in the order of their file: by number, then by the name of the file (a file and
// one it names may share a number). A set or map of entities whose order decides what is made
// first takes this order, never their addresses: where an instance lies in memory depends on
// which of the read's threads made it.
struct S2GInFileOrder {
  bool operator()(const stepkit::Instance* a, const stepkit::Instance* b) const;
};

class S2GModelStore {
 public:
  using Entity = stepkit::Instance*;

  explicit S2GModelStore(S2GRunContext& run) : Run(run) { Init(); }
  virtual ~S2GModelStore();

  // Every element linked to the entity, in insertion order.
  std::vector<GxHandle> GetLinkedElements(Entity entity) const;
  // False (nothing stored) for a null entity or element; a repeated pair is stored again.
  bool AddLinkedElement(Entity entity, GxHandle element);
  // Insert or overwrite; false for a null key or value.
  bool SetInstanceByAssemblyUsage(Entity usage, GxHandle instance);
  bool SetInstanceByShapeRelation(Entity relationship, GxHandle instance);

  // The run the store belongs to.
  S2GRunContext& Run;

  std::string PreprocessorVersion;
  std::string OriginatingSystem;
  std::map<Entity, GxHandle> ComponentByShapeRepresentation;
  std::map<Entity, GxHandle> InstanceByAssemblyUsage;
  std::map<Entity, GxHandle> InstanceByShapeRelation;
  // One entry per B-rep entity of a large file: hashed.
  std::unordered_map<Entity, GxHandle> EntityElementMap;
  std::map<Entity, GxHandle> IsolatedCurveVertexByPoint;
  std::unordered_map<Entity, GxHandle> VertexByPoint;
  // Both are walked to convert what they hold: in file order.
  std::multimap<Entity, GxHandle, S2GInFileOrder> LinkedElements;
  std::set<Entity, S2GInFileOrder> AssociatedAnnotations;
  S2GDisplayStyle Styles[S2G_STYLE_SET_SIZE];

 private:
  void Init();
};

// The store's maps from entities to elements of the model, held apart while a conversion runs
// with maps of its own (a nested file's products, a part converted in a model of its own):
// Swap exchanges them with the store's, twice puts them back.
class S2GElementMapsApart {
 public:
  void Swap(S2GModelStore& store) {
    std::swap(componentByShapeRepresentation_, store.ComponentByShapeRepresentation);
    std::swap(instanceByAssemblyUsage_, store.InstanceByAssemblyUsage);
    std::swap(instanceByShapeRelation_, store.InstanceByShapeRelation);
    std::swap(entityElementMap_, store.EntityElementMap);
    std::swap(isolatedCurveVertexByPoint_, store.IsolatedCurveVertexByPoint);
    std::swap(vertexByPoint_, store.VertexByPoint);
    std::swap(linkedElements_, store.LinkedElements);
  }

 private:
  decltype(S2GModelStore::ComponentByShapeRepresentation) componentByShapeRepresentation_;
  decltype(S2GModelStore::InstanceByAssemblyUsage) instanceByAssemblyUsage_;
  decltype(S2GModelStore::InstanceByShapeRelation) instanceByShapeRelation_;
  decltype(S2GModelStore::EntityElementMap) entityElementMap_;
  decltype(S2GModelStore::IsolatedCurveVertexByPoint) isolatedCurveVertexByPoint_;
  decltype(S2GModelStore::VertexByPoint) vertexByPoint_;
  decltype(S2GModelStore::LinkedElements) linkedElements_;
};
