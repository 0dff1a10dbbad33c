// Part images: what a private model holds for one part, encoded on the thread that made it and
// made again by the shared model in the order of the parts. Records and body sections are the
// neutral file's own; the layout around them is in docs/vzt-format.md ("Part images").
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "file/vzt_codec.h"
#include "file/vzt_file.h"
#include "file/vzt_sections.h"
#include "gux_image.h"
#include "lumo.h"
#include "store/store.h"

namespace gux::vzt {
namespace {

constexpr std::uint32_t kImageMagic = 0x474d4950;  // "PIMG"
constexpr std::uint16_t kImageVersion = 1;

int refuse(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return 1;
}

GxObject* bodyAbove(const GxObject* o) {
  o = o->owner;
  for (int guard = 0; o && guard < 64; ++guard, o = o->owner)
    if (o->kind == GxBody::kKind) return const_cast<GxObject*>(o);
  return nullptr;
}

template <class T> struct IsRefField : std::false_type {};
template <> struct IsRefField<GxObject*> : std::true_type {};
template <> struct IsRefField<GxRefs> : std::true_type {};
template <class K> struct IsRefField<GxRef<K>> : std::true_type {};
template <class K> struct IsRefField<GxList<K>> : std::true_type {};

struct CollectFields {
  std::vector<void*>& at;
  template <class T> void operator()(const char*, T& v) { at.push_back(&v); }
};
template <bool withRefs> struct MoveFields {
  std::vector<void*>& at;
  std::size_t i = 0;
  template <class T> void operator()(const char*, T& v) {
    T& src = *static_cast<T*>(at[i++]);
    if constexpr (withRefs || !IsRefField<T>::value) v = std::move(src);
  }
};

// Moves the stored fields of from into to; withRefs false leaves to's references as they are.
template <bool withRefs, class K> void moveStored(K& to, K& from) {
  std::vector<void*> at;
  CollectFields collect{at};
  gxVisitFields(from, collect);
  MoveFields<withRefs> move{at};
  gxVisitFields(to, move);
}

// Whether a model-level object holds nothing but what a fresh one holds, once the list the
// caller expects is emptied in the copy given.
template <class K> bool holdsAsFresh(K& rest) {
  std::vector<const GxObject*> outside;
  const LocalIndex none{nullptr, nullptr, 0, 0, nullptr, &outside};
  auto encoded = [&](K& o) {
    std::vector<std::uint8_t> bytes;
    Out out(bytes);
    const std::vector<std::uint32_t> index;
    Encoder<CompactPut> e{out, index, nullptr, true, {}, {}, &none};
    gxVisitFields(o, e);
    e.refs(o.attrs.list());
    return bytes;
  };
  K fresh;
  return encoded(rest) == encoded(fresh) && outside.empty();
}

struct Section {
  std::uint32_t body;  // its number in the image
  std::size_t first = 0, span = 0;  // from its first member to its last in the object list
  std::uint32_t live = 0;
  std::vector<std::uint8_t> bytes;
};

// Taking the image of the one part a private model holds. What is carried: every live object
// but the model-level ones, the component and the contents of the bodies that get a section.
class ImageTaker {
 public:
  ImageTaker(GxModel* m, GxComponent* comp, std::string* why) : m(m), comp(comp), why(why), all(allObjects()) {}

  int take(std::vector<std::uint8_t>& out) {
    if (int r = checkModelLevel()) return r;
    if (int r = findSections()) return r;
    // Every body is first taken to get a section, which the references met on the way confirm;
    // only when one does not are they all looked at.
    for (const bool everyReference : {false, true}) {
      analyse = everyReference;
      spoilt = false;  // a body taken to get a section cannot have one
      if (analyse) {
        findWhole();
        startOver();
      }
      numberCarried();
      if (int r = checkReferences()) return r;
      if (spoilt) continue;
      if (int r = listBodies()) return r;
      if (int r = encodeSections()) return r;
      if (!spoilt) break;
    }
    return write(out);
  }

 private:
  GxModel* const m;
  GxComponent* const comp;
  std::string* const why;
  const std::vector<GxObject*>& all;
  GxV3Model* v3 = nullptr;
  GxV2Root* v2 = nullptr;
  std::vector<GxObject*> above;  // the body whose member each object is
  std::unordered_map<const GxObject*, Section> sections;
  std::vector<const GxObject*> sectionOrder;
  std::unordered_set<const GxObject*> whole;  // bodies that keep their contents among the records
  std::vector<std::uint32_t> number;  // each object's number in the image, 0 when not carried
  std::vector<std::uint8_t> sectionOf;  // a member of a body that gets a section
  std::vector<GxObject*> carried;
  std::vector<std::uint32_t> listed;
  std::uint32_t current = 0;
  std::vector<Section*> kept;
  bool analyse = false;  // every reference looked at
  bool spoilt = false;
  std::string bad;

  bool modelLevel(const GxObject* o) const { return o == v3 || o == v2 || o == comp; }
  bool inModel(const GxObject* t) const { return t && t->serial < all.size() && all[t->serial] == t; }
  GxObject* memberOf(const GxObject* t) const { return inModel(t) ? above[t->serial] : nullptr; }
  std::uint32_t carriedNumber(const GxObject* t) const { return inModel(t) ? number[t->serial] : 0; }

  // The model holds the component alone, its model-level objects as fresh ones but for their
  // lists of it and its bodies.
  int checkModelLevel() {
    for (GxObject* p : m->parts) {
      if (!exists(p)) continue;
      if (p->kind == GxV3Model::kKind && !v3) v3 = static_cast<GxV3Model*>(p);
      else if (p->kind == GxV2Root::kKind && !v2) v2 = static_cast<GxV2Root*>(p);
      else return refuse(why, std::string("the part made a model-level ") + kindName(p->kind));
    }
    if (!m->attrs.empty()) return refuse(why, "the part gave the model attributes");
    if (!v3 || v3->components.size() != 1 || v3->components[0] != comp)
      return refuse(why, "the private model holds another component");
    {
      GxV3Model rest = *v3;
      rest.components.clear();
      if (!holdsAsFresh(rest)) return refuse(why, "the part changed the model's component-level values");
    }
    if (v2) {
      GxV2Root rest = *v2;
      rest.bodies.clear();
      rest.current = nullptr;
      if (!holdsAsFresh(rest)) return refuse(why, "the part changed the model's body-level values");
    }
    return 0;
  }

  // Each body's members, from the first to the last in the object list.
  int findSections() {
    above.assign(all.size(), nullptr);
    for (std::size_t i = 0; i < all.size(); ++i) {
      GxObject* o = all[i];
      if (o->serial != i || o->kind == 0 || (o->flags & (GX_LAZY | GX_PENDING)))
        return refuse(why, "the private model gave a body back");
      if (modelLevel(o)) continue;
      if (GxObject* body = bodyAbove(o)) {
        above[i] = body;
        auto [it, fresh] = sections.try_emplace(body);
        Section& sec = it->second;
        if (fresh) {
          sec.first = i;
          sectionOrder.push_back(body);
        }
        // Other objects may lie between a body's members (made while the body was built, or by
        // its healing after them): the section takes the members in their order.
        sec.span = i - sec.first + 1;
      }
    }
    number.assign(all.size(), 0);
    sectionOf.assign(all.size(), 0);
    return 0;
  }

  // As the file writer decides: a body keeps its contents whole among the records, no section,
  // when they refer outside it or anything else refers into them (an error logged against a
  // face); a reference across a boundary spoils the sections on both sides.
  void spoilFrom(const GxObject* from, const GxObject* fromBody) {
    auto to = [&](const GxObject* t) {
      if (!t || t == m || (t->flags & GX_DEAD)) return;
      const GxObject* b = memberOf(t);
      if (fromBody && t != fromBody && b != fromBody) whole.insert(fromBody);
      if (b && b != fromBody) whole.insert(b);
    };
    for (const GxObject* t : {from->owner, from->scope}) to(t);
    for (const GxObject* t : from->attrs) to(t);
    RefFields<decltype(to)> walk{to};
    withKind(*const_cast<GxObject*>(from), [&](auto& k) { gxVisitFields(k, walk); });
  }

  void findWhole() {
    spoilFrom(m, nullptr);
    spoilFrom(comp, nullptr);
    for (std::size_t i = 0; i < all.size(); ++i) {
      GxObject* o = all[i];
      if (modelLevel(o) || (o->flags & GX_DEAD)) continue;
      // A body's own fields and attributes go with its section.
      spoilFrom(o, above[i] ? above[i] : (sections.count(o) ? o : nullptr));
    }
  }

  void startOver() {
    std::fill(number.begin(), number.end(), 0);
    std::fill(sectionOf.begin(), sectionOf.end(), 0);
    carried.clear();
    listed.clear();
    current = 0;
    kept.clear();
  }

  // Members of a body with a section go in it; every other live object is carried as a record.
  void numberCarried() {
    for (std::size_t i = 0; i < all.size(); ++i) {
      GxObject* o = all[i];
      if (modelLevel(o)) continue;
      if (above[i] && !whole.count(above[i])) {
        sectionOf[i] = 1;
        continue;
      }
      if (o->flags & GX_DEAD) continue;
      number[i] = static_cast<std::uint32_t>(3 + carried.size());
      carried.push_back(o);
    }
  }

  // A reference the image cannot make again refuses it: to a model-level object, to anything
  // not in the private model, to a member of a body with a section from outside it.
  void check(const GxObject* from, const GxObject* t) {
    if (!t || t == m || t == comp || !bad.empty()) return;
    if (inModel(t)) {
      if (number[t->serial]) return;
      if ((t->flags & GX_DEAD) && !bodyAbove(t)) return;  // written as none, as the file writer does
      if (!analyse && memberOf(t) && !(t->flags & GX_DEAD)) {
        spoilt = true;
        return;
      }
    }
    bad = std::string("a ") + kindName(from->kind) + " refers to a " + kindName(t->kind) + " the image does not carry";
  }

  // A body with contents keeps its attributes and fields in its section, checked as encoded.
  void checkObject(GxObject& o, bool header) {
    auto to = [&](GxObject* t) { check(&o, t); };
    if (header) {
      to(o.owner);
      to(o.scope);
    }
    if (o.kind == GxBody::kKind && sections.count(&o) && !whole.count(&o)) return;
    for (GxObject* a : o.attrs) to(a);
    RefFields<decltype(to)> walk{to};
    withKind(o, [&](auto& k) { gxVisitFields(k, walk); });
  }

  void checkLog(const GxRefs& log) {
    for (const GxObject* e : log)
      if (e && !carriedNumber(e) && !(e->flags & GX_DEAD)) check(m, e);
  }

  int checkReferences() {
    bad.clear();
    checkObject(*comp, false);
    for (GxObject* o : carried) checkObject(*o, true);
    checkLog(m->errorLog);
    checkLog(m->propertyLoss);
    return bad.empty() ? 0 : refuse(why, bad);
  }

  // The model's body list and current body by their numbers; every body carried is in it.
  int listBodies() {
    if (v2) {
      for (GxBody* b : v2->bodies) {
        const std::uint32_t k = carriedNumber(b);
        if (!k || b->kind != GxBody::kKind) return refuse(why, "the model's body list holds a body not carried");
        listed.push_back(k);
      }
      if (v2->current) current = carriedNumber(v2->current);
    }
    for (GxObject* o : carried)
      if (o->kind == GxBody::kKind && std::find(listed.begin(), listed.end(), number[o->serial]) == listed.end())
        return refuse(why, "a body is missing from the model's body list");
    return 0;
  }

  // Each body's contents as the section a body given back keeps.
  int encodeSections() {
    for (const GxObject* body : sectionOrder) {
      Section& sec = sections[body];
      // The contents of a deleted body, or of one kept whole.
      if ((body->flags & GX_DEAD) || !carriedNumber(body) || whole.count(body)) continue;
      sec.body = carriedNumber(body);
      std::vector<const GxObject*> outside;
      // Only this body's members: those of another body met between them are not.
      std::vector<std::uint8_t> among(sec.span, 0);
      for (std::size_t k = 0; k < sec.span; ++k)
        among[k] = sectionOf[sec.first + k] && bodyAbove(all[sec.first + k]) == body;
      if (!encodeContents(const_cast<GxObject*>(body), all.data() + sec.first, sec.span, sec.bytes, outside,
                          &sec.live, among.data()))
        return refuse(why, "the contents of a body do not encode");
      for (const GxObject* t : outside)
        if (t->kind != 0 && !(t->flags & GX_DEAD)) {
          if (analyse) return refuse(why, "the contents of a body refer outside it");
          spoilt = true;
        }
      if (spoilt) break;
      if (sec.live == 0) return refuse(why, "a body holds deleted contents only");
      kept.push_back(&sec);
    }
    return 0;
  }

  // The tables: the kinds carried, the body list, the sections' sizes.
  void writeTables(Out& o) const {
    // Where the model's body list was made among what is carried: a model without one yet
    // makes it there, as it would have converting the part itself.
    std::size_t listMadeAt = 0;
    if (v2) {
      for (GxObject* c : carried)
        if (c->serial < v2->serial) ++listMadeAt;
      ++listMadeAt;
    }
    o.u32(kImageMagic);
    o.u16(kImageVersion);
    o.var(carried.size());
    for (GxObject* c : carried) o.u16(c->kind);
    o.var(listMadeAt);
    o.var(listed.size());
    for (std::uint32_t k : listed) o.var(k);
    o.var(current);
    o.var(kept.size());
    for (const Section* sec : kept) {
      o.var(sec->body);
      o.var(sec->live);
      o.var(sec->bytes.size());
    }
  }

  int write(std::vector<std::uint8_t>& out) {
    Out o(out);
    writeTables(o);
    std::unordered_set<std::uint32_t> withSection;
    for (const Section* sec : kept) withSection.insert(sec->body);
    std::vector<const GxObject*> outside;
    const LocalIndex local{comp, all.data(), 0, all.size(), number.data(), &outside};
    const std::vector<std::uint32_t> index;
    std::string err;
    Encoder<CompactPut> e{o, index, &err, true, {}, {}, &local};
    gxVisitFields(*comp, e);
    e.refs(comp->attrs.list());
    GxModel values = *m;
    ClearRefs clear;
    gxVisitFields(values, clear);
    gxVisitFields(values, e);
    e.refs(m->errorLog);
    e.refs(m->propertyLoss);
    double tol[2] = {0, 0}, angle = 0;
    nfGetTol(tol, &angle);
    o.f64(tol[0]);
    o.f64(tol[1]);
    o.f64(angle);
    for (GxObject* c : carried) {
      // A body given back keeps its attributes and fields in its section.
      const bool apart = withSection.count(number[c->serial]) != 0;
      e.header(*c, !apart);
      if (!apart) withKind(*c, [&](auto& k) { gxVisitFields(k, e); });
    }
    if (!e.ok) return out.clear(), refuse(why, err);
    for (const Section* sec : kept) o.raw(sec->bytes.data(), sec->bytes.size());
    o.u32(crc32c(0, out.data(), out.size()));
    return 0;
  }
};

int takePartImage(GxHandle component, std::vector<std::uint8_t>& out, std::string* why) {
  out.clear();
  if (!inPrivateModel()) return refuse(why, "the thread has no private model");
  settleReleases();
  GxModel* m = model();
  auto* comp = cast<GxComponent>(component);
  if (!comp) return refuse(why, "the part's component is not in the private model");
  return ImageTaker(m, comp, why).take(out);
}

int adoptPartImage(GxHandle component, const std::uint8_t* data, std::size_t size, std::string* why) {
  auto* comp = cast<GxComponent>(component);
  if (!comp) return refuse(why, "the part's component is not in the model");
  if (!data || size < 10) return refuse(why, "the part image is cut short");
  std::uint32_t crc;
  std::memcpy(&crc, data + size - 4, 4);
  if (crc32c(0, data, size - 4) != crc) return refuse(why, "the part image is damaged (its checksum does not match)");
  In in{data, data + size - 4};
  std::uint32_t magic = 0;
  std::uint16_t version = 0;
  if (!in.get(magic) || magic != kImageMagic || !in.get(version) || version != kImageVersion)
    return refuse(why, "not a part image of this library");
  auto damaged = [&](const std::string& what) { return refuse(why, "the part image is damaged: " + what); };
  std::uint32_t n = 0;
  if (!CompactGet::count(in, n) || !in.need(std::size_t(n) * 2)) return damaged("truncated object table");
  std::vector<std::uint16_t> kinds(n);
  if (n) std::memcpy(kinds.data(), in.p, std::size_t(n) * 2);
  in.p += std::size_t(n) * 2;
  for (std::uint16_t k : kinds)
    if (!contentBytes(k) || k == GxV2Root::kKind || k == GxV3Model::kKind)
      return damaged("an object of kind " + std::to_string(k) + " where none can be");
  auto isBody = [&](std::uint32_t k) { return k >= 3 && k - 3 < n && kinds[k - 3] == GxBody::kKind; };
  std::uint32_t listMadeAt = 0, listedCount = 0, current = 0, sectionCount = 0;
  if (!CompactGet::count(in, listMadeAt) || listMadeAt > std::size_t(n) + 1) return damaged("a wrong body list");
  if (!CompactGet::count(in, listedCount) || !in.need(listedCount)) return damaged("truncated body list");
  std::vector<std::uint32_t> listed(listedCount);
  std::unordered_set<std::uint32_t> seen;
  for (std::uint32_t& k : listed)
    if (!CompactGet::ref(in, k) || !isBody(k) || !seen.insert(k).second) return damaged("a wrong body list");
  if (!CompactGet::ref(in, current) || (current && !isBody(current))) return damaged("a wrong current body");
  if (!CompactGet::count(in, sectionCount) || !in.need(std::size_t(sectionCount) * 3))
    return damaged("truncated section table");
  struct Kept {
    std::uint32_t body, count;
    std::uint64_t bytes;
  };
  std::vector<Kept> kept(sectionCount);
  std::vector<std::uint8_t> apart(std::size_t(n) + 3, 0);
  std::uint64_t sectionBytes = 0;
  for (Kept& k : kept) {
    if (!CompactGet::ref(in, k.body) || !CompactGet::count(in, k.count) || !in.var(k.bytes) || !isBody(k.body) ||
        apart[k.body] || k.count == 0 || k.bytes > in.left())
      return damaged("a wrong section table");
    apart[k.body] = 1;
    sectionBytes += k.bytes;
  }
  if (sectionBytes > in.left()) return damaged("sections past its end");

  if ((listedCount || current) && !listMadeAt) return damaged("bodies listed without a body list");
  GxModel* m = model();
  GxV2Root* v2 = nullptr;
  for (GxObject* p : m->parts)
    if (p->kind == GxV2Root::kKind && exists(p)) v2 = static_cast<GxV2Root*>(p);

  std::vector<GxObject*> objs(std::size_t(n) + 3, nullptr);
  objs[1] = m;
  objs[2] = comp;
  GxObject* const* made = objs.data() + 3;
  std::size_t count = 0;
  auto undo = [&](const std::string& what) {
    dropApart(made, count);
    return damaged(what);
  };
  for (; count < n; ++count) {
    GxObject* o = makeApart(kinds[count]);
    if (!o) return undo("an object that cannot be made");
    o->serial = static_cast<std::uint32_t>(count);
    objs[count + 3] = o;
  }
  std::string err;
  Decoder<CompactGet> d{&in, objs, &err, true, nullptr, nullptr, 0, {}, {}};
  GxComponent compValues;
  GxModel modelValues;
  gxVisitFields(compValues, d);
  std::vector<GxObject*> compAttrs;
  if (d.ok && !d.readRefs(compAttrs, 0, "attributes")) return undo(err);
  gxVisitFields(modelValues, d);
  std::vector<GxObject*> errorLog, propertyLoss;
  if (d.ok && (!d.readRefs(errorLog, GxErrorEntry::kKind, "error log") ||
               !d.readRefs(propertyLoss, GxPropertyLoss::kKind, "property losses")))
    return undo(err);
  double tol[3] = {0, 0, 0};
  if (!d.ok || !in.get(tol[0]) || !in.get(tol[1]) || !in.get(tol[2])) return undo(d.ok ? "truncated values" : err);
  for (std::uint32_t i = 0; i < n; ++i) {
    GxObject* o = objs[i + 3];
    if (!d.header(o)) return undo(d.ok ? "truncated object record" : err);
    if (apart[i + 3] && !o->attrs.empty()) return undo("a body given back with attributes outside its section");
    if (!apart[i + 3] && (!withKind(*o, [&](auto& k) { gxVisitFields(k, d); }) || !d.ok))
      return undo(std::string(kindName(o->kind)) + ": " + err);
  }
  if (in.left() != sectionBytes) return undo("unexpected bytes after the last object");
  auto at = [&](const GxObject* o) -> std::size_t {
    return o && o->serial < n && made[o->serial] == o ? o->serial + 1 : 0;
  };
  if (!ownerChainsEnd(made, n, at)) return undo("objects own each other in a cycle");
  for (std::uint32_t k : listed)
    if (objs[k]->owner != m) return undo("a body not owned by the model");

  // The ids first: nothing is entered when one is taken.
  if (indexLoaded(made, n) != 0) return undo("two objects of one kind share an id");
  const std::size_t before = listMadeAt && !v2 ? listMadeAt - 1 : n;
  appendApart(made, before);
  if (!v2 && listMadeAt) v2 = modelPart<GxV2Root>();
  appendApart(made + before, n - before);
  moveStored<true>(*comp, compValues);
  for (GxObject* a : compAttrs) comp->attrs.push_back(a);
  moveStored<false>(*m, modelValues);
  m->errorLog.insert(m->errorLog.end(), errorLog.begin(), errorLog.end());
  m->propertyLoss.insert(m->propertyLoss.end(), propertyLoss.begin(), propertyLoss.end());
  for (std::uint32_t k : listed) v2->bodies.push_back(static_cast<GxBody*>(objs[k]));
  if (current) v2->current = static_cast<GxBody*>(objs[current]);
  for (const Kept& k : kept) {
    keepGivenBack(objs[k.body], std::vector<std::uint8_t>(in.p, in.p + k.bytes), k.count);
    in.p += k.bytes;
  }
  nfSetTol(tol, tol[2]);
  return 0;
}

}  // namespace
}  // namespace gux::vzt

namespace {
// The kernel's tolerances of the thread as it entered its private model.
thread_local double enteredKernelTol[3] = {0, 0, 0};
}  // namespace

int ax_EnterPrivateModel() {
  double tol[3] = {0, 0, 0};
  nfGetTol(tol, &tol[2]);
  if (!gux::enterPrivateModel()) return 1;
  std::memcpy(enteredKernelTol, tol, sizeof tol);
  return 0;
}

struct GxModelValues {
  GxModel values;
};

GxModelValues* ax_CopyModelValues() {
  try {
    auto* kept = new GxModelValues;
    static_cast<GxModel&>(kept->values) = *gux::model();
    static_cast<GxObject&>(kept->values) = GxObject{};
    kept->values.kind = GxModel::kKind;
    gux::ClearRefs clear;
    gxVisitFields(kept->values, clear);
    return kept;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void ax_FreeModelValues(GxModelValues* values) { delete values; }

int ax_EnterPrivateModelFrom(const GxModelValues* values) {
  if (!values) return 1;
  double tol[3] = {0, 0, 0};
  nfGetTol(tol, &tol[2]);
  if (!gux::enterPrivateModel(&values->values)) return 1;
  std::memcpy(enteredKernelTol, tol, sizeof tol);
  return 0;
}

int ax_ModelValuesAre(const GxModelValues* values) {
  if (!values) return 0;
  GxModelValues* now = ax_CopyModelValues();
  if (!now) return 0;
  auto encoded = [](GxModel& m) {
    std::vector<std::uint8_t> bytes;
    gux::vzt::Out out(bytes);
    const std::vector<std::uint32_t> index;
    gux::vzt::Encoder<gux::vzt::CompactPut> e{out, index, nullptr, true, {}, {}, nullptr};
    gxVisitFields(m, e);
    return bytes;
  };
  const bool same = encoded(now->values) == encoded(const_cast<GxModel&>(values->values));
  ax_FreeModelValues(now);
  return same ? 1 : 0;
}

int ax_LeavePrivateModel() {
  if (!gux::inPrivateModel()) return 1;
  gux::leavePrivateModel();
  nfSetTol(enteredKernelTol, enteredKernelTol[2]);
  return 0;
}

int ax_TakePartImage(GxHandle component, std::vector<std::uint8_t>* image, std::string* why) {
  if (!image) return 1;
  try {
    return gux::vzt::takePartImage(component, *image, why);
  } catch (const std::bad_alloc&) {
    image->clear();
    if (why) *why = "out of memory";
    return 1;
  }
}

int ax_AdoptPartImage(GxHandle component, const std::uint8_t* image, std::size_t size, std::string* why) {
  gux::noteWrite(__func__);
  return gux::vzt::adoptPartImage(component, image, size, why);
}
