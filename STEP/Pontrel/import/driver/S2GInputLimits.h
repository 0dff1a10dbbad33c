// Bounds on what one STEP file may make the import do: how deep its product structure and its
// geometry definitions nest, and how many occurrences its assemblies expand to. A file past a
// bound is refused with a message naming the bound, and the run fails as a failed read does:
// the conversion walks these structures recursively, and an expanded assembly costs memory in
// proportion to its occurrences.
#pragma once

#include <cstdint>
#include <string>

namespace stepkit {
class Design;
class Instance;
}  // namespace stepkit

namespace S2G {

struct InputLimits {
  // Nesting of products in products (assemblies and mapped items): each level is a few frames of
  // the conversion's stack, and the model mirrors structures only so deep.
  uint32_t maxProductDepth = 500;
  // Nesting of curves, surfaces and points defined through one another.
  uint32_t maxGeometryDepth = 200;
  // Occurrences every assembly tree of the model may hold together (a tree holds its whole
  // expanded structure): what the run's occurrence budget has left (S2GExpansionBudget.h).
  uint64_t maxOccurrences = UINT64_MAX;
};

// What one run's guards on its input know: whether the input was refused, and how deep the
// conversion is in products and in geometry. Each run has its own (S2GRunContext::input).
class InputGuard {
 public:
  // Refuses the input: says why (once per run) and makes the read fail.
  void Refuse(const std::string& why);
  bool Refused() const { return refused_; }
  // Starts a read afresh: nothing refused, nothing nested.
  void Clear();
  void SetGeometryLimit(uint32_t limit) { geometryLimit_ = limit; }
  // Products being converted now, in the file in hand and in the files that referred to it.
  uint32_t ProductDepth() const { return productDepth_; }
  // The deepest product level counted since the last call; the count starts again from `from`.
  uint32_t TakeDeepestProduct(uint32_t from);

 private:
  friend class ProductNesting;
  friend class GeometryNesting;
  bool refused_ = false;
  uint32_t geometryLimit_ = InputLimits{}.maxGeometryDepth;
  uint32_t geometryDepth_ = 0;
  uint32_t productDepth_ = 0;
  uint32_t deepestProduct_ = 0;
};

// Walks the product structure of the design without recursion: its depth and the occurrences
// its assemblies expand to. False, with the input refused, when either is past its limit. The
// structure of a referenced file hangs below `depthAbove` levels of the files that refer to
// it: the depth limit bounds the two together, as it bounds one file.
bool CheckProductStructure(InputGuard& guard, const stepkit::Design& design, const InputLimits& limits,
                           uint32_t depthAbove = 0);

// Counts one product being converted while alive, in the file in hand and in the files that
// referred to it: the depth at which a referenced file's structure begins.
class ProductNesting {
 public:
  explicit ProductNesting(InputGuard& guard);
  ~ProductNesting();
  ProductNesting(const ProductNesting&) = delete;
  ProductNesting& operator=(const ProductNesting&) = delete;

 private:
  InputGuard& guard_;
};

// Counts one level of geometry nesting while alive; a level past the limit refuses the input
// (the loader in hand then gives up on the entity).
class GeometryNesting {
 public:
  GeometryNesting(InputGuard& guard, const stepkit::Instance* entity);
  ~GeometryNesting();
  GeometryNesting(const GeometryNesting&) = delete;
  GeometryNesting& operator=(const GeometryNesting&) = delete;
  bool TooDeep() const { return tooDeep_; }

 private:
  InputGuard& guard_;
  bool tooDeep_ = false;
};

}  // namespace S2G
