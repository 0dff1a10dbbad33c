// The user attributes of a neutral-model element as plain records, for comparing what a
// conversion left on it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "gux.h"

namespace test_support {

struct Uda {
  int type;
  std::string name, value, word;
  bool operator==(const Uda&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Uda& u) {
  return os << "{" << u.type << ", " << u.name << ", " << u.value << ", " << u.word << "}";
}

// In the kernel's order; empty when the element has none or cannot be read.
inline std::vector<Uda> UdasOf(GxHandle element) {
  int count = 0;
  GxHandle* list = nullptr;
  std::vector<Uda> out;
  if (v3_GetElementUserAttribute(element, &count, &list) != 0 || !list) return out;
  for (int i = 0; i < count; ++i) {
    int type = -1;
    char *name = nullptr, *value = nullptr, *word = nullptr;
    if (ax_GetUserAttributeData2(list[i], &type, &name, &value, &word) == 0)
      out.push_back({type, name ? name : "", value ? value : "", word ? word : ""});
    ax_free(&name);
    ax_free(&value);
    ax_free(&word);
  }
  ax_free(&list);
  return out;
}

}  // namespace test_support
