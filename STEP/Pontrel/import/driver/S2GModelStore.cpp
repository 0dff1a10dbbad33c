#include "S2GModelStore.h"

#include <cstring>

#include "PontrelSettings.h"
#include "stepkit/stepkit.h"

bool S2GInFileOrder::operator()(const stepkit::Instance* a, const stepkit::Instance* b) const {
  if (a->id() != b->id()) return a->id() < b->id();
  if (&a->design() == &b->design()) return false;
  return a->design().name() < b->design().name() || (a->design().name() == b->design().name() && a < b);
}

void S2GModelStore::Init() {
  std::memset(static_cast<void*>(Styles), 0, sizeof(Styles));
  Styles[0].LineFont = 7;
  for (S2GDisplayStyle& style : Styles) style.Reset();
}

S2GModelStore::~S2GModelStore() = default;

std::vector<GxHandle> S2GModelStore::GetLinkedElements(Entity entity) const {
  std::vector<GxHandle> found;
  auto range = LinkedElements.equal_range(entity);
  for (auto it = range.first; it != range.second; ++it) found.push_back(it->second);
  return found;
}

bool S2GModelStore::AddLinkedElement(Entity entity, GxHandle element) {
  if (!entity || !element) return false;
  // multimap::insert keeps equal keys in insertion order
  LinkedElements.insert({entity, element});
  return true;
}

bool S2GModelStore::SetInstanceByAssemblyUsage(Entity usage, GxHandle instance) {
  if (!usage || !instance) return false;
  InstanceByAssemblyUsage[usage] = instance;
  return true;
}

bool S2GModelStore::SetInstanceByShapeRelation(Entity relationship, GxHandle instance) {
  if (!relationship || !instance) return false;
  InstanceByShapeRelation[relationship] = instance;
  return true;
}
