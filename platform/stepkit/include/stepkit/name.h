// The type of the dictionary's name constants (stepkit/names.h, generated): an entity type or
// attribute name the schemas hold, fixed when the program is compiled. It converts to the
// std::string_view every stepkit call takes a name as, so a constant costs what a literal does;
// being a type of its own, a misspelt name does not compile and an attribute is not taken where
// an entity type is asked for (or the other way round) by the calls that tell them apart.
#pragma once

#include <cstddef>
#include <string_view>

namespace stepkit {

template <class Kind>
class DictName {
 public:
  template <std::size_t N>
  consteval explicit DictName(const char (&text)[N]) : text_(text, N - 1) {}
  constexpr operator std::string_view() const { return text_; }
  constexpr std::string_view view() const { return text_; }
  // NUL-terminated, for calls that take a C string.
  constexpr const char* c_str() const { return text_.data(); }

 private:
  std::string_view text_;
};

struct EntityNameKind;
struct AttrNameKind;
using EntityName = DictName<EntityNameKind>;  // stepkit::entity::NAME
using AttrName = DictName<AttrNameKind>;      // stepkit::attr::NAME

}  // namespace stepkit
