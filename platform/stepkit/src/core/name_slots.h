#pragma once
// Answers kept per thread for the names the converters ask for over and over, mostly as
// literals: a table of pairs of slots picked by where the text lies, so that a text still
// reading as the name found there is answered before it is lowered, locked or hashed again.
// Two names that fall on one slot and take turns (as the code around their texts moves, from
// one build to the next) would miss at every call: a pair keeps both, the one last found first.
#include <cstdint>
#include <string_view>
#include <utility>

namespace stepkit {

template <class Entry>
class NameSlots {
 public:
  // The entry of name's pair that holds(entry) says answers it, or null.
  template <class Holds>
  const Entry* find(std::string_view name, Holds holds) {
    Entry* pair = pairOf(name);
    if (holds(pair[0])) return &pair[0];
    if (!holds(pair[1])) return nullptr;
    std::swap(pair[0], pair[1]);
    return &pair[0];
  }
  // entry answers name from now on, before the one found there last.
  void put(std::string_view name, const Entry& entry) {
    Entry* pair = pairOf(name);
    pair[1] = pair[0];
    pair[0] = entry;
  }

 private:
  Entry* pairOf(std::string_view name) {
    return slots_[((reinterpret_cast<std::uintptr_t>(name.data()) >> 3) ^ name.size()) & 127];
  }
  Entry slots_[128][2] = {};
};

}  // namespace stepkit
