#pragma once
// What the load of a section and its decoding ahead on a worker share: the table of kinds,
// the records, and the body's fields moved or put back.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "file/vzt_codec.h"

namespace gux::vzt {

inline int failWhy(std::string* err, const std::string& why) {
  if (err) *err = why;
  return 1;
}

// The object table at the start of a section: the kinds of its count members, each one a
// body's contents may hold.
// Kinds by code, as readKinds asks of each object: a look-up in the plans cost more than the
// rest of the table's reading.
using KindSet = std::bitset<65536>;
inline KindSet contentKinds(const std::unordered_map<std::uint16_t, KindPlan>& plans) {
  KindSet kinds;
  for (const auto& [k, plan] : plans)
    // Annotations belong to representations and trees, never to a body's contents.
    if (k != GxModel::kKind && k != GxBody::kKind && k < GxAnnotation::kKind) kinds.set(k);
  return kinds;
}
// The kinds of the count members from the section's table of kinds, each one known.
inline bool readKinds(const KindSet& known, In& in, std::uint32_t count, std::vector<std::uint16_t>& kinds,
                      std::string* err) {
  kinds.resize(count);
  if (!in.need(std::size_t(count) * 2)) return failWhy(err, "truncated object table"), false;
  if (count) std::memcpy(kinds.data(), in.p, std::size_t(count) * 2);
  in.p += std::size_t(count) * 2;
  for (std::uint16_t k : kinds)
    if (!known[k]) return failWhy(err, "object of kind " + std::to_string(k) + " where none can be"), false;
  return true;
}
// Reads the body's stored fields into fields, and the members (objs from 3 on, made for the
// object table) from in, which stands past the table; false with the reason in why. Touches
// nothing of the store but what it is given: runs on other threads too.
inline bool readContents(const std::unordered_map<std::uint16_t, KindPlan>& plans, In& in,
                         const std::vector<GxObject*>& objs, std::uint32_t count, GxBody& fields, std::string* err, std::string* why) {
  GxObject* const* members = objs.data() + 3;
  Decoder<CompactGet> d{&in, objs, err, true, nullptr, nullptr, 0, {}, {}};
  if (!d.readRefs(d.attrs, 0, "attributes")) return *why = *err, false;
  if (!decodeFields(fields, in, plans.at(GxBody::kKind), d)) return *why = "body: " + *err, false;
  fields.attrs = d.attrs;
  for (std::uint32_t i = 0; i < count; ++i) {
    GxObject* o = members[i];
    if (!d.header(o)) return *why = d.ok ? "truncated object record" : *err, false;
    const KindPlan& plan = plans.at(o->kind);
    if (!withKind(*o, [&](auto& k) { decodeFields(k, in, plan, d); }) || !d.ok)
      return *why = std::string(kindName(o->kind)) + ": " + *err, false;
  }
  if (in.left() != 0) return *why = "unexpected bytes after the last object", false;
  return true;
}

// Moves each field of the object at from into the same field of the object at base.
struct Take {
  char* from;
  char* base;
  template <class T> T& source(T& f) { return *reinterpret_cast<T*>(from + (reinterpret_cast<char*>(&f) - base)); }
  template <class T> void operator()(const char*, T& f) { f = std::move(source(f)); }
  void operator()(const char*, GxCurveBox& f) {
    f.reset(source(f).p);
    source(f).p = nullptr;
  }
  void operator()(const char*, GxSurfaceBox& f) {
    f.reset(source(f).p);
    source(f).p = nullptr;
  }
};

// Puts each field back to its value in a fresh object.
struct Reset {
  const char* from;
  char* base;
  template <class T> void operator()(const char*, T& f) {
    f = *reinterpret_cast<const T*>(from + (reinterpret_cast<char*>(&f) - base));
  }
};

}  // namespace gux::vzt
