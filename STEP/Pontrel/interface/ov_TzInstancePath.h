// An element seen through a chain of assembly occurrences.
#pragma once

#include <vector>

namespace stepkit { class Instance; }

struct ov_TzInstancePath {
  stepkit::Instance* element = nullptr;     // e.g. the shape_aspect of an element inside its part
  std::vector<stepkit::Instance*> path;     // occurrences from the top assembly down to the part

  ov_TzInstancePath() = default;
  ov_TzInstancePath(stepkit::Instance* e, std::vector<stepkit::Instance*> p) : element(e), path(std::move(p)) {}
  ov_TzInstancePath(const ov_TzInstancePath&) = default;
  ov_TzInstancePath& operator=(const ov_TzInstancePath&) = default;
  virtual ~ov_TzInstancePath() = default;

  // Element first, then a shorter path first, then the path handles pairwise.
  bool operator<(const ov_TzInstancePath& other) const {
    if (element != other.element) return element < other.element;
    if (path.size() != other.path.size()) return path.size() < other.path.size();
    for (std::size_t i = 0; i < path.size(); ++i)
      if (path[i] != other.path[i]) return path[i] < other.path[i];
    return false;
  }
};
