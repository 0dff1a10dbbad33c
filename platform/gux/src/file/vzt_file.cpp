#include "file/vzt_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "file/vzt_wire.h"

namespace gux {
namespace {

const std::uint8_t kMagicVzt[8] = {0x89, 'V', 'Z', 'T', '\r', '\n', 0x1a, '\n'};
const std::uint8_t kMagicQelt[8] = {0x89, 'Q', 'L', 'T', '\r', '\n', 0x1a, '\n'};

// ---- encoding ------------------------------------------------------------------------------
class Out {
 public:
  explicit Out(std::vector<std::uint8_t>& b) : b_(b) {}
  void raw(const void* p, std::size_t n) {
    const auto* c = static_cast<const std::uint8_t*>(p);
    b_.insert(b_.end(), c, c + n);
  }
  // The file is little-endian; so is every platform we build for, so values go as they are.
  void u8(std::uint8_t v) { b_.push_back(v); }
  void u16(std::uint16_t v) { raw(&v, 2); }
  void u32(std::uint32_t v) { raw(&v, 4); }
  void i32(std::int32_t v) { raw(&v, 4); }
  void i64(std::int64_t v) { raw(&v, 8); }
  void f64(double v) { raw(&v, 8); }
  void str(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    raw(s.data(), s.size());
  }
  std::vector<std::uint8_t>& buf() { return b_; }

 private:
  std::vector<std::uint8_t>& b_;
};

struct Encoder {
  Out& out;
  const std::vector<std::uint32_t>& index;  // by serial; 0 = not written
  std::string* err;
  bool ok = true;
  std::vector<std::uint8_t> scratch;

  std::uint32_t ref(const GxObject* o) const {
    if (!o || !alive(o)) return 0;
    if (o == model()) return 1;
    const auto& all = allObjects();
    if (o->serial < all.size() && all[o->serial] == o) return index[o->serial];
    return 0;
  }
  void refs(const std::vector<GxObject*>& v) {
    std::vector<std::uint32_t> ix;
    ix.reserve(v.size());
    for (GxObject* o : v)
      if (std::uint32_t i = ref(o)) ix.push_back(i);  // deleted or left-out objects dropped
    out.u32(static_cast<std::uint32_t>(ix.size()));
    out.raw(ix.data(), ix.size() * 4);
  }

  void operator()(const char*, std::int32_t& v) { out.i32(v); }
  void operator()(const char*, std::int64_t& v) { out.i64(v); }
  void operator()(const char*, double& v) { out.f64(v); }
  void operator()(const char*, std::string& v) { out.str(v); }
  void operator()(const char*, GxObject*& v) { out.u32(ref(v)); }
  template <class K> void operator()(const char*, GxRef<K>& v) { out.u32(ref(v.p)); }
  void operator()(const char*, GxRefs& v) { refs(v); }
  template <class K> void operator()(const char*, GxList<K>& v) {
    refs(std::vector<GxObject*>(v.begin(), v.end()));
  }
  template <class T, std::size_t N> void operator()(const char*, std::array<T, N>& v) {
    out.raw(v.data(), N * sizeof(T));
  }
  template <class T> void operator()(const char*, std::vector<T>& v) {
    out.u32(static_cast<std::uint32_t>(v.size()));
    out.raw(v.data(), v.size() * sizeof(T));
  }
  void operator()(const char*, GxTextList& v) {
    out.u32(static_cast<std::uint32_t>(v.size()));
    for (auto& s : v) out.str(s);
  }
  void operator()(const char* name, GxCurveBox& v) {
    scratch.clear();
    if (v.get() && curveToBytes(v.get(), scratch) != 0) fail(name, "curve");
    blob();
  }
  void operator()(const char* name, GxSurfaceBox& v) {
    scratch.clear();
    if (v.get() && surfaceToBytes(v.get(), scratch) != 0) fail(name, "surface");
    blob();
  }
  void blob() {
    out.u32(static_cast<std::uint32_t>(scratch.size()));
    out.raw(scratch.data(), scratch.size());
  }
  void fail(const char* name, const char* what) {
    if (ok && err) *err = std::string("cannot serialise the NURBS ") + what + " of field " + name;
    ok = false;
  }
};

template <class K> void writeSchemaKind(Out& out) {
  auto fields = wire::fieldsOf<K>();
  out.u16(K::kKind);
  out.str(K::kName);
  out.u16(static_cast<std::uint16_t>(fields.size()));
  for (auto& f : fields) {
    out.str(f.name);
    out.u8(f.code);
    out.u32(f.len);
  }
}

void encodeHeader(Out& enc, const GxObject& o, Encoder& e) {
  enc.u16(o.flags & GX_FILE_FLAGS);
  enc.i64(o.id);
  enc.u32(e.ref(o.owner));
  enc.u32(e.ref(o.scope));
  e.refs(o.attrs);
}

// ---- decoding ------------------------------------------------------------------------------
struct In {
  const std::uint8_t* p;
  const std::uint8_t* end;
  std::size_t left() const { return static_cast<std::size_t>(end - p); }
  bool need(std::size_t n) const { return n <= left(); }
  template <class T> bool get(T& v) {
    if (!need(sizeof(T))) return false;
    std::memcpy(&v, p, sizeof(T));
    p += sizeof(T);
    return true;
  }
  bool str(std::string& s) {
    std::uint32_t n;
    if (!get(n) || !need(n)) return false;
    s.assign(reinterpret_cast<const char*>(p), n);
    p += n;
    return true;
  }
  bool skip(std::size_t n) {
    if (!need(n)) return false;
    p += n;
    return true;
  }
};

bool skipValue(In& in, std::uint8_t code, std::uint32_t len) {
  std::uint32_t n = 0;
  switch (code) {
    case wire::I32: case wire::REF: return in.skip(4);
    case wire::I64: case wire::F64: return in.skip(8);
    case wire::F64ARR: return in.skip(std::size_t(len) * 8);
    case wire::I32ARR: return in.skip(std::size_t(len) * 4);
    case wire::BYTEARR: return in.skip(len);
    case wire::TEXT: case wire::BLOB: case wire::CURVE: case wire::SURFACE:
      return in.get(n) && in.skip(n);
    case wire::REFS: case wire::I32VEC: return in.get(n) && in.skip(std::size_t(n) * 4);
    case wire::I64VEC: case wire::F64VEC: return in.get(n) && in.skip(std::size_t(n) * 8);
    case wire::TEXTVEC:
      if (!in.get(n) || !in.need(std::size_t(n) * 4)) return false;
      for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t k;
        if (!in.get(k) || !in.skip(k)) return false;
      }
      return true;
    default: return false;
  }
}

struct KindPlan {
  std::vector<wire::FieldDesc> fileFields;
  bool exact = false;
  std::vector<int> map;  // current field -> file field, -1 when the file lacks it
};

struct Decoder {
  In* in;
  const std::vector<GxObject*>& objs;   // by file index; [0] null
  std::string* err;
  bool ok = true;
  // Slow path: each current field is read at the offset of its file field.
  const std::vector<int>* map = nullptr;
  const std::vector<const std::uint8_t*>* offsets = nullptr;
  const std::uint8_t* recordEnd = nullptr;
  std::size_t fieldNo = 0;

  void fail(const std::string& what) {
    if (ok && err) *err = what;
    ok = false;
  }
  // Positions the input for the next field; false when the file does not carry it.
  bool next() {
    if (!map) return true;
    int j = (*map)[fieldNo++];
    if (j < 0) return false;
    in->p = (*offsets)[j];
    return true;
  }
  bool refAt(std::uint32_t i, GxObject*& o) {
    if (i >= objs.size()) {
      fail("reference to object " + std::to_string(i) + " outside the object table");
      return false;
    }
    o = objs[i];
    return true;
  }
  template <class T> void scalar(T& v) {
    if (ok && next() && !in->get(v)) fail("truncated field");
  }
  void operator()(const char*, std::int32_t& v) { scalar(v); }
  void operator()(const char*, std::int64_t& v) { scalar(v); }
  void operator()(const char*, double& v) { scalar(v); }
  void operator()(const char*, std::string& v) {
    if (ok && next() && !in->str(v)) fail("truncated text");
  }
  void operator()(const char*, GxObject*& v) {
    std::uint32_t i;
    if (!ok || !next()) return;
    if (!in->get(i)) return fail("truncated reference");
    refAt(i, v);
  }
  template <class K> void operator()(const char* name, GxRef<K>& v) {
    GxObject* o = nullptr;
    (*this)(name, o);
    if (!ok) return;
    if (o && o->kind != K::kKind)
      return fail(std::string("field ") + name + " refers to a " + kindName(o->kind) +
                  " where a " + K::kName + " is required");
    v.p = static_cast<K*>(o);
  }
  bool readRefs(std::vector<GxObject*>& v) {
    std::uint32_t n;
    if (!in->get(n) || !in->need(std::size_t(n) * 4)) {
      fail("truncated reference list");
      return false;
    }
    v.resize(n);
    for (std::uint32_t k = 0; k < n; ++k) {
      std::uint32_t i = 0;
      in->get(i);
      if (!refAt(i, v[k])) return false;
      if (!v[k]) return fail("null entry in a reference list"), false;
    }
    return true;
  }
  void operator()(const char*, GxRefs& v) {
    if (ok && next()) readRefs(v);
  }
  template <class K> void operator()(const char* name, GxList<K>& v) {
    std::vector<GxObject*> tmp;
    if (!ok || !next() || !readRefs(tmp)) return;
    v.clear();
    for (GxObject* o : tmp) {
      if (o->kind != K::kKind)
        return fail(std::string("list ") + name + " holds a " + kindName(o->kind) +
                    " where " + K::kName + " objects are required");
      v.push_back(static_cast<K*>(o));
    }
  }
  template <class T, std::size_t N> void operator()(const char*, std::array<T, N>& v) {
    if (!ok || !next()) return;
    if (!in->need(N * sizeof(T))) return fail("truncated array");
    std::memcpy(v.data(), in->p, N * sizeof(T));
    in->p += N * sizeof(T);
  }
  template <class T> void operator()(const char*, std::vector<T>& v) {
    std::uint32_t n;
    if (!ok || !next()) return;
    if (!in->get(n) || !in->need(std::size_t(n) * sizeof(T))) return fail("truncated list");
    v.resize(n);
    if (n) std::memcpy(v.data(), in->p, std::size_t(n) * sizeof(T));
    in->p += std::size_t(n) * sizeof(T);
  }
  void operator()(const char*, GxTextList& v) {
    std::uint32_t n;
    if (!ok || !next()) return;
    if (!in->get(n) || !in->need(std::size_t(n) * 4)) return fail("truncated text list");
    v.resize(n);
    for (auto& s : v)
      if (!in->str(s)) return fail("truncated text list");
  }
  bool image(const std::uint8_t*& d, std::uint32_t& n) {
    if (!in->get(n) || !in->need(n)) return fail("truncated NURBS image"), false;
    d = in->p;
    in->p += n;
    return true;
  }
  void operator()(const char* name, GxCurveBox& v) {
    const std::uint8_t* d;
    std::uint32_t n;
    if (!ok || !next() || !image(d, n) || n == 0) return;
    LmCurve* c = nullptr;
    if (curveFromBytes(d, n, &c) != 0 || !c)
      return fail(std::string("unreadable NURBS curve in field ") + name);
    v.reset(c);
  }
  void operator()(const char* name, GxSurfaceBox& v) {
    const std::uint8_t* d;
    std::uint32_t n;
    if (!ok || !next() || !image(d, n) || n == 0) return;
    LmSurface* s = nullptr;
    if (surfaceFromBytes(d, n, &s) != 0 || !s)
      return fail(std::string("unreadable NURBS surface in field ") + name);
    v.reset(s);
  }
};

template <class K> bool decodeFields(K& o, In& in, const KindPlan& plan, Decoder& d) {
  if (plan.exact) {
    d.map = nullptr;
    gxVisitFields(o, d);
    return d.ok;
  }
  std::vector<const std::uint8_t*> offs(plan.fileFields.size());
  for (std::size_t j = 0; j < plan.fileFields.size(); ++j) {
    offs[j] = in.p;
    if (!skipValue(in, plan.fileFields[j].code, plan.fileFields[j].len)) {
      d.fail(std::string("truncated record of a ") + K::kName);
      return false;
    }
  }
  const std::uint8_t* end = in.p;
  d.map = &plan.map;
  d.offsets = &offs;
  d.fieldNo = 0;
  gxVisitFields(o, d);
  d.map = nullptr;
  in.p = end;
  return d.ok;
}

int failWith(std::string* err, const std::string& msg) {
  if (err) *err = msg;
  clearModel();
  return 1;
}

}  // namespace

// ---- public --------------------------------------------------------------------------------
int encodeModel(const VztHeader& header, std::vector<std::uint8_t>& out, std::string* err) {
  if (header.version < kVztOldestVersion || header.version > kVztVersion) {
    if (err) *err = "cannot write file version " + std::to_string(header.version);
    return 1;
  }
  const auto& all = allObjects();
  std::vector<std::uint32_t> index(all.size(), 0);
  std::vector<GxObject*> order;
  order.reserve(all.size());
  for (GxObject* o : all)
    if (alive(o) && kindSince(o->kind) <= header.version) {
      index[o->serial] = static_cast<std::uint32_t>(order.size() + 2);
      order.push_back(o);
    }

  out.assign(kVztHeaderSize, 0);
  Out enc(out);
  // Schema: every kind the version knows, with its stored fields.
  std::uint32_t nKinds = 0;
  forEachKind([&](auto* tag) {
    if (std::remove_pointer_t<decltype(tag)>::kSince <= header.version) ++nKinds;
  });
  enc.u32(nKinds);
  forEachKind([&](auto* tag) {
    using K = std::remove_pointer_t<decltype(tag)>;
    if (K::kSince <= header.version) writeSchemaKind<K>(enc);
  });
  // Object table: the model first, then every written object.
  enc.u32(static_cast<std::uint32_t>(order.size() + 1));
  enc.u16(GxModel::kKind);
  for (GxObject* o : order) enc.u16(o->kind);
  // Records.
  Encoder e{enc, index, err, true, {}};
  encodeHeader(enc, *model(), e);
  gxVisitFields(*model(), e);
  for (GxObject* o : order) {
    encodeHeader(enc, *o, e);
    withKind(*o, [&](auto& k) { gxVisitFields(k, e); });
    if (!e.ok) return 1;
  }
  if (!e.ok) return 1;

  std::uint8_t* h = out.data();
  std::memcpy(h, header.qelt ? kMagicQelt : kMagicVzt, 8);
  std::memcpy(h + 8, &header.version, 2);
  std::memcpy(h + 10, &header.revision, 2);
  std::uint32_t flags = 0;
  std::memcpy(h + 12, &flags, 4);
  std::memcpy(h + 16, &header.productId, 4);
  std::memcpy(h + 20, &header.orgCadId, 4);
  std::memcpy(h + 24, &header.executionType, 4);
  std::memcpy(h + 28, header.productVer, 16);
  std::uint64_t payload = out.size() - kVztHeaderSize;
  std::uint32_t crc = static_cast<std::uint32_t>(
      crc32_z(0, out.data() + kVztHeaderSize, static_cast<z_size_t>(payload)));
  std::memcpy(h + 44, &crc, 4);
  std::memcpy(h + 48, &payload, 8);
  return 0;
}

static int parseHeader(const std::uint8_t* data, std::size_t size, VztHeader& h,
                       std::uint64_t& payload, std::uint32_t& crc, std::string* err) {
  auto fail = [&](const std::string& m) {
    if (err) *err = m;
    return 1;
  };
  if (size < 8 || (std::memcmp(data, kMagicVzt, 8) != 0 && std::memcmp(data, kMagicQelt, 8) != 0))
    return fail("not a neutral file (unknown signature)");
  if (size < kVztHeaderSize) return fail("truncated file header");
  h.qelt = std::memcmp(data, kMagicQelt, 8) == 0;
  std::memcpy(&h.version, data + 8, 2);
  std::memcpy(&h.revision, data + 10, 2);
  std::uint32_t flags;
  std::memcpy(&flags, data + 12, 4);
  std::memcpy(&h.productId, data + 16, 4);
  std::memcpy(&h.orgCadId, data + 20, 4);
  std::memcpy(&h.executionType, data + 24, 4);
  std::memcpy(h.productVer, data + 28, 16);
  std::memcpy(&crc, data + 44, 4);
  std::memcpy(&payload, data + 48, 8);
  if (h.version < kVztOldestVersion || h.version > kVztVersion)
    return fail("unsupported file version " + std::to_string(h.version) + " (this library reads " +
                std::to_string(kVztOldestVersion) + " to " + std::to_string(kVztVersion) + ")");
  if (flags != 0) return fail("unsupported file flags");
  return 0;
}

int decodeModel(const std::uint8_t* data, std::size_t size, std::string* err,
                bool verifyChecksum, VztHeader* headerOut) {
  clearModel();
  VztHeader h;
  std::uint64_t payload;
  std::uint32_t crc;
  if (!data) return failWith(err, "no data");
  if (parseHeader(data, size, h, payload, crc, err)) {
    clearModel();
    return 1;
  }
  if (payload != size - kVztHeaderSize)
    return failWith(err, payload > size - kVztHeaderSize ? "truncated file"
                                                         : "trailing bytes after the model");
  const std::uint8_t* body = data + kVztHeaderSize;
  if (verifyChecksum &&
      crc32_z(0, body, static_cast<z_size_t>(payload)) != static_cast<uLong>(crc))
    return failWith(err, "checksum mismatch: the file is damaged");

  In in{body, body + payload};
  // Schema.
  std::uint32_t nKinds;
  if (!in.get(nKinds) || !in.need(std::size_t(nKinds) * 8)) return failWith(err, "truncated schema");
  std::unordered_map<std::uint16_t, KindPlan> plans;
  for (std::uint32_t k = 0; k < nKinds; ++k) {
    std::uint16_t code, nFields;
    std::string name;
    if (!in.get(code) || !in.str(name) || !in.get(nFields) || !in.need(std::size_t(nFields) * 9))
      return failWith(err, "truncated schema");
    KindPlan plan;
    plan.fileFields.resize(nFields);
    for (auto& f : plan.fileFields) {
      if (!in.str(f.name) || !in.get(f.code) || !in.get(f.len)) return failWith(err, "truncated schema");
      if (f.code == 0 || f.code > wire::LAST)
        return failWith(err, "unknown value type in the schema of " + name);
    }
    if (!knownKind(code))
      return failWith(err, "object kind " + std::to_string(code) + " (" + name +
                               ") is unknown to this library");
    if (!plans.emplace(code, std::move(plan)).second)
      return failWith(err, "kind " + std::to_string(code) + " described twice");
  }
  // Match the file's fields with ours by name and type.
  forEachKind([&](auto* tag) {
    using K = std::remove_pointer_t<decltype(tag)>;
    auto it = plans.find(K::kKind);
    if (it == plans.end()) return;
    KindPlan& plan = it->second;
    auto mine = wire::fieldsOf<K>();
    plan.map.assign(mine.size(), -1);
    plan.exact = mine.size() == plan.fileFields.size();
    for (std::size_t i = 0; i < mine.size(); ++i) {
      for (std::size_t j = 0; j < plan.fileFields.size(); ++j) {
        const auto& f = plan.fileFields[j];
        if (f.name == mine[i].name && f.code == mine[i].code && f.len == mine[i].len) {
          plan.map[i] = static_cast<int>(j);
          break;
        }
      }
      if (plan.map[i] != static_cast<int>(i)) plan.exact = false;
    }
  });

  // Object table.
  std::uint32_t count;
  if (!in.get(count) || count == 0) return failWith(err, "missing object table");
  // Each object takes at least 2 bytes of table and 22 bytes of record.
  if (!in.need(std::size_t(count) * 24)) return failWith(err, "object count larger than the file");
  std::vector<std::uint16_t> kinds(count);
  std::memcpy(kinds.data(), in.p, std::size_t(count) * 2);
  in.p += std::size_t(count) * 2;
  if (kinds[0] != GxModel::kKind) return failWith(err, "the first object is not the model");
  std::vector<GxObject*> objs(std::size_t(count) + 1, nullptr);
  objs[1] = model();
  for (std::uint32_t i = 1; i < count; ++i) {
    std::uint16_t k = kinds[i];
    if (k == GxModel::kKind) return failWith(err, "a second model in the object table");
    if (!plans.count(k))
      return failWith(err, "object " + std::to_string(i + 1) + " has kind " + std::to_string(k) +
                               " that the schema does not describe");
    objs[i + 1] = createKind(k, nullptr);
    if (!objs[i + 1]) return failWith(err, "cannot create object of kind " + std::to_string(k));
  }

  std::vector<const KindPlan*> planOf(65536, nullptr);
  for (auto& [code, plan] : plans) planOf[code] = &plan;

  // Records.
  Decoder d{&in, objs, err, true, nullptr, nullptr, nullptr, 0};
  for (std::uint32_t i = 0; i < count; ++i) {
    GxObject* o = objs[i + 1];
    std::uint16_t flags;
    std::uint32_t owner, scope;
    if (!in.get(flags) || !in.get(o->id) || !in.get(owner) || !in.get(scope))
      return failWith(err, "truncated object record " + std::to_string(i + 1));
    if (!d.refAt(owner, o->owner) || !d.refAt(scope, o->scope) || !d.readRefs(o->attrs)) {
      std::string m = err ? *err : std::string();
      return failWith(err, m);
    }
    o->flags = flags & GX_FILE_FLAGS;
    const KindPlan& plan = *planOf[o->kind];
    bool good = withKind(*o, [&](auto& k) { decodeFields(k, in, plan, d); }) && d.ok;
    if (!good) {
      std::string m = err ? *err : std::string();
      return failWith(err, "object " + std::to_string(i + 1) + " (" + kindName(o->kind) + "): " + m);
    }
  }
  if (in.left() != 0) return failWith(err, "unexpected bytes after the last object");
  model()->owner = nullptr;
  model()->scope = nullptr;

  // Owner chains must end: accessors climb them.
  std::vector<std::uint8_t> state(std::size_t(count) + 2, 0);  // 0 new, 1 on path, 2 done
  auto fileIx = [&](const GxObject* o) -> std::size_t {
    return o == model() ? 1 : o->serial + 2;
  };
  std::vector<GxObject*> path;
  for (std::uint32_t i = 1; i <= count; ++i) {
    path.clear();
    GxObject* o = objs[i];
    while (o && state[fileIx(o)] == 0) {
      state[fileIx(o)] = 1;
      path.push_back(o);
      o = o->owner;
    }
    if (o && state[fileIx(o)] == 1) return failWith(err, "objects own each other in a cycle");
    for (GxObject* p : path) state[fileIx(p)] = 2;
  }
  if (rebuildIdIndex() != 0) return failWith(err, "two objects of one kind share an id in one scope");
  if (headerOut) *headerOut = h;
  return 0;
}

int writeModelFile(const std::string& path, const VztHeader& header, std::string* err) {
  std::vector<std::uint8_t> bytes;
  if (encodeModel(header, bytes, err)) return 1;
  std::string tmp = path + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    if (err) *err = "cannot create a file next to " + path + ": " + std::strerror(errno);
    return 2;
  }
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  bool good = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      good = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (good && fsync(fd) != 0) good = false;
  if (::close(fd) != 0) good = false;
  if (good && std::rename(tmp.c_str(), path.c_str()) != 0) good = false;
  if (!good) {
    int e = errno;
    std::remove(tmp.c_str());
    if (err) *err = "cannot write " + path + ": " + std::strerror(e);
    return 3;
  }
  return 0;
}

// The buffer is left uninitialised: zero-filling a large file's worth of memory before
// reading over it cost as much as the read itself.
static int readAll(const std::string& path, std::unique_ptr<std::uint8_t[]>& data, std::size_t& got,
                   std::size_t limit, std::string* err) {
  got = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = "cannot open " + path + ": " + std::strerror(errno);
    return 1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (err) *err = path + " is not a regular file";
    return 1;
  }
  std::size_t want = static_cast<std::size_t>(st.st_size);
  if (limit && want > limit) want = limit;
  data.reset(new (std::nothrow) std::uint8_t[want ? want : 1]);
  if (!data) {
    ::close(fd);
    if (err) *err = path + " is too large to read into memory";
    return 1;
  }
  while (got < want) {
    ssize_t n = ::read(fd, data.get() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return 0;
}

int readModelFile(const std::string& path, std::string* err, VztHeader* header) {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  if (readAll(path, data, size, 0, err)) {
    clearModel();
    return 1;
  }
  return decodeModel(data.get(), size, err, true, header);
}

int peekModelFile(const std::string& path, VztHeader* header, std::string* err) {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  if (!header || readAll(path, data, size, kVztHeaderSize, err)) return 1;
  std::uint64_t payload;
  std::uint32_t crc;
  return parseHeader(data.get(), size, *header, payload, crc, err);
}

}  // namespace gux
