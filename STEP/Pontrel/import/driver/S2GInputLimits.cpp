#include "S2GInputLimits.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "STEPErrorReporter.h"
#include "gux.h"
#include "stepkit/stepkit.h"

namespace S2G {

namespace {

using Instance = stepkit::Instance;

// The product definition a representation is the shape of, or null.
const Instance* ProductOfRepresentation(const stepkit::Design& design, const Instance* representation) {
  if (!representation) return nullptr;
  for (Instance* sdr : design.usedIn(representation, stepkit::entity::shape_definition_representation,
                                     stepkit::attr::used_representation)) {
    Instance* pds = sdr->ref(stepkit::attr::definition);
    Instance* pd =
        pds && pds->isa(stepkit::entity::product_definition_shape) ? pds->ref(stepkit::attr::definition) : nullptr;
    if (pd && pd->isa(stepkit::entity::product_definition)) return pd;
  }
  return nullptr;
}

}  // namespace

void InputGuard::Refuse(const std::string& why) {
  if (refused_) return;
  refused_ = true;
  GxHandle model = nullptr;
  v3_GetModel(ax_GetModel(), &model);
  LogError(model, 1, 0, nullptr, why.c_str());
}

void InputGuard::Clear() {
  refused_ = false;
  geometryDepth_ = 0;
  productDepth_ = 0;
  deepestProduct_ = 0;
}

uint32_t InputGuard::TakeDeepestProduct(uint32_t from) { return std::exchange(deepestProduct_, from); }

bool CheckProductStructure(InputGuard& guard, const stepkit::Design& design, const InputLimits& limits,
                           uint32_t depthAbove) {
  // what the referring files use up of the limit, and what is left to this file
  const uint32_t maxDepth = depthAbove < limits.maxProductDepth ? limits.maxProductDepth - depthAbove : 0;
  auto tooDeep = [&](const Instance* product) {
    guard.Refuse("The product structure nests deeper than " + std::to_string(limits.maxProductDepth) + " levels (#" +
                std::to_string(product->id()) +
                (depthAbove ? " of a referenced file, " + std::to_string(depthAbove) + " levels below the top"
                            : std::string()) +
                "); the file is not converted");
    return false;
  };
  // what the walk reads is given back at its end (files read with values on demand)
  stepkit::Design::ValueScope values(&design);
  // the nodes: product definitions, and the mapped representations no product defines, each
  // made once and placed by its mapped items like a product (an assembly when it maps others)
  std::vector<Instance*> products = design.instancesOf(stepkit::entity::product_definition);
  const std::vector<Instance*> maps = design.instancesOf(stepkit::entity::representation_map);
  std::unordered_map<const Instance*, uint32_t> node;
  node.reserve(products.size());
  for (uint32_t i = 0; i < products.size(); ++i) node.emplace(products[i], i);
  for (Instance* map : maps) {
    Instance* mapped = map->ref(stepkit::attr::mapped_representation);
    if (mapped && !ProductOfRepresentation(design, mapped) && node.emplace(mapped, uint32_t(products.size())).second)
      products.push_back(mapped);
  }
  // what places through a representation: its product, or the representation itself as a node
  auto nodeOf = [&](const Instance* representation) -> const Instance* {
    if (const Instance* product = ProductOfRepresentation(design, representation)) return product;
    return representation;
  };
  std::vector<std::vector<uint32_t>> children(products.size());
  auto link = [&](const Instance* parent, const Instance* child) {
    auto p = node.find(parent), c = node.find(child);
    if (p != node.end() && c != node.end()) children[p->second].push_back(c->second);
  };
  // products used by products, as the conversion follows them
  for (Instance* pd : products)
    for (Instance* use : design.usedIn(pd, stepkit::entity::product_definition_relationship,
                                       stepkit::attr::relating_product_definition)) {
      if (use->isa(stepkit::entity::make_from_usage_option)) continue;
      Instance* child = use->ref(stepkit::attr::related_product_definition);
      if (child && child->isa(stepkit::entity::product_definition)) link(pd, child);
    }
  // products and representations placed through mapped items of another's shape
  for (Instance* map : maps) {
    const Instance* mapped = map->ref(stepkit::attr::mapped_representation);
    if (!mapped) continue;
    const Instance* child = nodeOf(mapped);
    for (Instance* item : design.usedIn(map, stepkit::entity::mapped_item, stepkit::attr::mapping_source))
      for (Instance* owner : design.usedIn(item, stepkit::entity::shape_representation, stepkit::attr::items))
        link(nodeOf(owner), child);
  }

  // Depth-first without recursion; each product is done once, so the walk is linear in the
  // structure. A product met again on its own path closes a cycle, which the model refuses to
  // build: that use counts for nothing here.
  enum : uint8_t { kNew, kOpen, kDone };
  std::vector<uint8_t> state(products.size(), kNew);
  std::vector<uint32_t> depth(products.size(), 1);
  std::vector<uint64_t> expanded(products.size(), 1);
  const uint64_t cap = limits.maxOccurrences == UINT64_MAX ? UINT64_MAX : limits.maxOccurrences + 1;
  uint64_t total = 0;
  struct Frame {
    uint32_t product;
    size_t next;
  };
  std::vector<Frame> stack;
  for (uint32_t root = 0; root < products.size(); ++root) {
    if (state[root] != kNew) continue;
    stack.push_back({root, 0});
    state[root] = kOpen;
    while (!stack.empty()) {
      Frame& f = stack.back();
      const std::vector<uint32_t>& below = children[f.product];
      if (f.next < below.size()) {
        const uint32_t c = below[f.next++];
        if (state[c] == kNew) {
          state[c] = kOpen;
          stack.push_back({c, 0});
          if (stack.size() > maxDepth) return tooDeep(products[c]);
        }
        continue;
      }
      const uint32_t p = f.product;
      for (uint32_t c : below) {
        if (state[c] != kDone) continue;  // a use closing a cycle
        depth[p] = std::max(depth[p], depth[c] + 1);
        expanded[p] = std::min(cap, expanded[p] + expanded[c]);
      }
      state[p] = kDone;
      total = std::min(cap, total + expanded[p]);
      stack.pop_back();
      if (depth[p] > maxDepth) return tooDeep(products[p]);
      if (total > limits.maxOccurrences) {
        guard.Refuse("The assemblies expand to more than " + std::to_string(limits.maxOccurrences) +
                    " occurrences (at #" + std::to_string(products[p]->id()) +
                    "), the occurrence budget (MaxOccurrences or ORV_STEP2_MAX_OCCURRENCES raises it); the file "
                    "is not converted");
        return false;
      }
    }
  }
  return true;
}

ProductNesting::ProductNesting(InputGuard& guard) : guard_(guard) {
  guard_.deepestProduct_ = std::max(guard_.deepestProduct_, ++guard_.productDepth_);
}
ProductNesting::~ProductNesting() { --guard_.productDepth_; }

GeometryNesting::GeometryNesting(InputGuard& guard, const stepkit::Instance* entity) : guard_(guard) {
  if (++guard_.geometryDepth_ <= guard_.geometryLimit_) return;
  tooDeep_ = true;
  guard_.Refuse("Geometry nests deeper than " + std::to_string(guard_.geometryLimit_) + " levels (#" +
              std::to_string(entity ? entity->id() : 0) + "); the file is not converted");
}

GeometryNesting::~GeometryNesting() { --guard_.geometryDepth_; }

}  // namespace S2G
