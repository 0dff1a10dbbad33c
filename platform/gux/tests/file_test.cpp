// Neutral file format: exact round trips of every kind, versions, and rejection of bad files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <type_traits>

#include "file/vzt_file.h"
#include "gux.h"
#include "gux_env.h"
#include "store/store.h"

namespace {

// Fills every stored field of an object with values derived from a seed; references point
// at fresh objects of the required kind so that every kind of the table is exercised.
struct Filler {
  std::mt19937_64& rng;
  int depth = 0;
  double d() {
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, 8);
    return std::isnan(v) ? -0.0 : v;  // any bit pattern but NaN must survive; -0.0 too
  }
  std::string s() {
    std::string t = "t\xC3\xA9" + std::to_string(rng() % 1000);
    t.push_back('\0');  // embedded zero bytes are kept
    return t;
  }
  GxObject* other() { return gux::create<GxErrorEntry>(); }
  void operator()(const char*, std::int32_t& v) { v = static_cast<std::int32_t>(rng()); }
  void operator()(const char*, std::int64_t& v) { v = static_cast<std::int64_t>(rng()); }
  void operator()(const char*, double& v) { v = d(); }
  void operator()(const char*, std::string& v) { v = s(); }
  void operator()(const char*, GxObject*& v) { v = other(); }
  template <class K> void operator()(const char*, GxRef<K>& v) {
    if constexpr (std::is_same_v<K, GxModel>) v.p = gux::model();
    else v.p = depth < 2 ? make<K>() : nullptr;
  }
  void operator()(const char*, GxRefs& v) { v = {other(), other()}; }
  template <class K> void operator()(const char*, GxList<K>& v) {
    v.clear();
    if constexpr (!std::is_same_v<K, GxModel>)
      if (depth < 2) v.push_back(make<K>());
  }
  template <class T, std::size_t N> void operator()(const char*, std::array<T, N>& v) {
    for (auto& x : v) {
      if constexpr (std::is_same_v<T, double>) x = d();
      else x = static_cast<T>(rng());
    }
  }
  template <std::size_t N> void operator()(const char*, GxRecord<N>& v) {
    // A short head and zeros behind it, the way colour records look; the file trims the zeros.
    std::uint8_t b[N] = {};
    std::size_t n = rng() % 4 == 0 ? 0 : 1 + rng() % N;
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(rng());
    v.assign(b);
  }
  template <class T> void operator()(const char*, std::vector<T>& v) {
    v.resize(3);
    for (auto& x : v) {
      if constexpr (std::is_same_v<T, double>) x = d();
      else x = static_cast<T>(rng());
    }
  }
  void operator()(const char*, GxTextList& v) { v = {s(), "", s()}; }
  void operator()(const char*, GxCurveBox&) {}    // NURBS images are the geometry library's
  void operator()(const char*, GxSurfaceBox&) {}
  template <class K> K* make() {
    K* k = gux::create<K>();
    Filler f{rng, depth + 1};
    gxVisitFields(*k, f);
    return k;
  }
};

// Byte image of every field of every live object, in a form where equal means bit-equal.
struct Dumper {
  std::string out;
  std::string refName(const GxObject* o) {
    if (!o || !gux::alive(o)) return "null";  // deleted objects are written as null
    if (o == gux::model()) return "model";
    // Position among live objects: serials differ after a reload, this does not.
    int n = 0;
    for (GxObject* x : gux::allObjects()) {
      if (x == o) return std::to_string(n);
      if (gux::alive(x)) ++n;
    }
    return "?";
  }
  void raw(const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
  void operator()(const char* f, std::int32_t& v) { out += f; raw(&v, 4); }
  void operator()(const char* f, std::int64_t& v) { out += f; raw(&v, 8); }
  void operator()(const char* f, double& v) { out += f; raw(&v, 8); }
  void operator()(const char* f, std::string& v) { out += f; out += std::to_string(v.size()) + v; }
  void operator()(const char* f, GxObject*& v) { out += f; out += refName(v) + ";"; }
  template <class K> void operator()(const char* f, GxRef<K>& v) { out += f; out += refName(v.p) + ";"; }
  template <class T> void list(const char* f, const std::vector<T*>& v) {
    out += f;
    for (auto* o : v) out += refName(o) + ",";
  }
  void operator()(const char* f, GxRefs& v) { list(f, v); }
  template <class K> void operator()(const char* f, GxList<K>& v) { list(f, v); }
  template <class T, std::size_t N> void operator()(const char* f, std::array<T, N>& v) {
    out += f;
    raw(v.data(), N * sizeof(T));
  }
  template <std::size_t N> void operator()(const char* f, GxRecord<N>& v) {
    out += f;
    raw(v.data(), N);
  }
  template <class T> void operator()(const char* f, std::vector<T>& v) {
    out += f + std::to_string(v.size());
    raw(v.data(), v.size() * sizeof(T));
  }
  void operator()(const char* f, GxTextList& v) {
    out += f;
    for (auto& s : v) out += std::to_string(s.size()) + s;
  }
  void operator()(const char* f, GxCurveBox& v) { out += f; out += v.get() ? "c" : "-"; }
  void operator()(const char* f, GxSurfaceBox& v) { out += f; out += v.get() ? "s" : "-"; }
  void header(GxObject& o) {
    out += std::to_string(o.kind) + "/" + std::to_string(o.flags & GX_FILE_FLAGS) + "/" +
           std::to_string(o.id) + "/" + refName(o.owner) + "/" + refName(o.scope) + "/";
    list("attrs", o.attrs.list());
  }
};

std::string dumpModel() {
  Dumper d;
  d.header(*gux::model());
  gxVisitFields(*gux::model(), d);
  for (GxObject* o : gux::allObjects()) {
    if (!gux::alive(o)) continue;
    d.header(*o);
    gux::withKind(*o, [&](auto& k) { gxVisitFields(k, d); });
  }
  return d.out;
}

bool modelIsEmpty() {
  GxModel fresh;
  Dumper a, b;
  gxVisitFields(*gux::model(), a);
  gxVisitFields(fresh, b);
  return gux::allObjects().empty() && a.out == b.out;
}

std::string tempPath(const char* name) {
  return ::testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { ax_clrall(); }
  void TearDown() override { ax_clrall(); }

  // A model with every core field set, ids, owners, attributes and a deleted object.
  void buildCoreModel() {
    GxModel* m = gux::model();
    m->orgUnit = 25.4;
    m->unit = 0.1 + 0.2;             // not representable exactly: must come back identical
    m->tol = {1e-300, -0.0, 4.9e-324, 90.0, 1e300, 0.5, 0.25, 0.125};
    m->tolCoincOrg = 1e-7;
    m->sourceSystem = 198;
    m->targetSystem = 104;
    m->orgCadId = 117;
    m->dstCadId = 109;
    m->executionType = 3;
    m->productVer = {11, 0, 0, 5};
    m->orgFileVer = {242, 4, 0, 0};
    m->orgSwitches = {0, 1, -1, 318};
    m->healTargetCadId = 104;
    auto* scope = gux::create<GxErrorEntry>(m);
    auto* e1 = gux::create<GxErrorEntry>(scope);
    e1->category = 8;
    e1->subCode = -3;
    e1->element = scope;
    e1->text = std::string("line\nwith \"quotes\" & \xE6\x97\xA5\0x", 25);
    auto* dead = gux::create<GxErrorEntry>(scope);
    auto* loss = gux::create<GxPropertyLoss>(e1);
    loss->annotation = dead;         // refers to an object deleted below: becomes null
    loss->property = "Color";
    loss->message = "";
    gux::registerId(scope, e1, 7);
    gux::registerId(scope, loss, 7);
    e1->flags |= 0x0100;             // family bit: stored
    e1->attrs = {loss};
    m->errorLog = {e1, dead};
    m->propertyLoss = {loss};
    gux::destroy(dead);
    gux::unlink(m->errorLog, dead);
  }
};

TEST_F(FileTest, CoreModelRoundTripsBitForBit) {
  buildCoreModel();
  std::string before = dumpModel();
  std::string path = tempPath("core.vzt");
  std::string err;
  ASSERT_EQ(gux::writeModelFile(path, gux::VztHeader{}, &err), 0) << err;
  ax_clrall();
  ASSERT_EQ(gux::readModelFile(path, &err), 0) << err;
  std::string after = dumpModel();
  EXPECT_EQ(before.size(), after.size());
  EXPECT_TRUE(before == after);
  auto* loss = gux::cast<GxPropertyLoss>(gux::model()->propertyLoss.at(0));
  ASSERT_NE(loss, nullptr);
  EXPECT_EQ(loss->annotation, nullptr);
  // The id index is rebuilt: lookups and the next free id work on the loaded model.
  GxObject* scope = loss->owner->owner;
  EXPECT_EQ(gux::findById(scope, GxPropertyLoss::kKind, 7), loss);
  EXPECT_EQ(gux::maxId(scope), 7);
  std::remove(path.c_str());
}

TEST_F(FileTest, EveryKindOfTheTableRoundTripsInEveryLayout) {
  std::mt19937_64 rng(42);
  Filler f{rng};
  gux::forEachKind([&](auto* tag) {
    using K = std::remove_pointer_t<decltype(tag)>;
    // Annotation kinds are not in the older versions, and random values are not annotation
    // data a reader accepts: their own test covers them (ann_test.cpp).
    if constexpr (std::is_same_v<K, GxModel>) {
      gxVisitFields(*gux::model(), f);
    } else if constexpr (K::kSince < gux::kVztAnnotationVersion) {
      gux::model()->parts.push_back(f.make<K>());
    }
  });
  // Stored validation values are checked on read like annotation data: random ones are made
  // values a setter would store.
  for (GxObject* o : gux::allObjects())
    gux::withKind(*o, [](auto& k) {
      if constexpr (requires { k.hasVolume; k.volume; k.hasArea; k.area; k.hasCentroid; k.centroid; }) {
        k.hasVolume = 1, k.volume = 12.5;
        k.hasArea = 0, k.area = 0.25;
        k.hasCentroid = 1, k.centroid = {1.5, -2.0, 1e300};
        if constexpr (requires { k.hasDensity; k.density; }) k.hasDensity = 1, k.density = 7.85e-3;
      }
      if constexpr (requires { k.independentPoints; k.hasIndependentCentre; k.independentCentre; })
        k.independentPoints = 8, k.hasIndependentCentre = 1, k.independentCentre = {-4.5, 0.0, 1e300};
    });
  // Integers at the ends of their ranges, where a variable-length form is easiest to get wrong.
  auto* e = gux::create<GxErrorEntry>(gux::model());
  e->category = INT32_MIN;
  e->subCode = INT32_MAX;
  e->id = INT64_MIN;
  auto* g = gux::create<GxErrorEntry>(gux::model());
  g->id = INT64_MAX;
  g->category = -1;
  gux::model()->orgSwitches = {INT32_MIN, -1, 0, 1, 63, 64, -64, -65, INT32_MAX};
  gux::model()->errorLog = {e, g};
  const std::string before = dumpModel();
  std::size_t fixedSize = 0, compactSize = 0;
  // Version 11 keeps the fixed-width records of the older files; 12 on the compact ones.
  for (std::uint16_t version : {std::uint16_t(11), std::uint16_t(12), std::uint16_t(13), gux::kVztVersion}) {
    gux::VztHeader h;
    h.version = version;
    std::vector<std::uint8_t> bytes;
    std::string err;
    ASSERT_EQ(gux::encodeModel(h, bytes, &err), 0) << err;
    ASSERT_EQ(gux::decodeModel(bytes.data(), bytes.size(), &err), 0) << version << ": " << err;
    EXPECT_TRUE(before == dumpModel()) << version;
    // Writing the loaded model again gives the same bytes.
    std::vector<std::uint8_t> again;
    ASSERT_EQ(gux::encodeModel(h, again, &err), 0) << err;
    EXPECT_TRUE(bytes == again) << version;
    (version == 11 ? fixedSize : compactSize) = bytes.size();
  }
  EXPECT_LT(compactSize, fixedSize);
}

TEST(Crc32c, MatchesTheStandardCheckValueAndABitwiseReference) {
  const char* check = "123456789";
  EXPECT_EQ(gux::crc32c(0, reinterpret_cast<const std::uint8_t*>(check), 9), 0xE3069283u);
  auto reference = [](std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    crc = ~crc;
    while (n--) {
      crc ^= *p++;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
    }
    return ~crc;
  };
  std::mt19937 rng(3);
  std::vector<std::uint8_t> data(300);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  // Every length and alignment around the 8-byte steps, and a continued checksum.
  for (std::size_t at = 0; at < 9; ++at)
    for (std::size_t n = 0; n + at <= 40; ++n)
      EXPECT_EQ(gux::crc32c(0, data.data() + at, n), reference(0, data.data() + at, n)) << at << "+" << n;
  std::uint32_t part = gux::crc32c(0, data.data(), 101);
  EXPECT_EQ(gux::crc32c(part, data.data() + 101, 199), reference(0, data.data(), 300));
  // Two runs' checksums combined: the checksum of both, wherever the cut (an empty run too).
  for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(8), std::size_t(101),
                          std::size_t(299), std::size_t(300)})
    EXPECT_EQ(gux::crc32cCombine(gux::crc32c(0, data.data(), cut), gux::crc32c(0, data.data() + cut, 300 - cut),
                                 300 - cut),
              reference(0, data.data(), 300))
        << cut;
  // Long runs are summed in three parts side by side: lengths about where that starts, each
  // third's rounding, a continued checksum and an odd start.
  std::vector<std::uint8_t> big((std::size_t(1) << 20) + 40);
  for (auto& b : big) b = static_cast<std::uint8_t>(rng());
  const std::size_t from = std::size_t(64) << 10;
  for (std::size_t n : {from - 1, from, from + 1, from + 7, from + 8, from + 23, big.size() - 1})
    for (std::size_t at : {std::size_t(0), std::size_t(1)}) {
      const std::size_t len = std::min(n, big.size() - at);
      EXPECT_EQ(gux::crc32c(0, big.data() + at, len), reference(0, big.data() + at, len)) << at << "+" << len;
      EXPECT_EQ(gux::crc32c(0x12345678u, big.data() + at, len), reference(0x12345678u, big.data() + at, len))
          << "continued, " << at << "+" << len;
    }
}

// A write refused part way (here a file size limit) says why, whether the pieces were written by
// the calling thread or by the writer's helper on another: errno is each thread's own.
TEST_F(FileTest, RefusedWriteSaysWhyOnAnyThreadCount) {
  for (int i = 0; i < 400; ++i) {
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  }
  rlimit was{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ax_SetModelThreads(threads);
    rlimit small = was;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string err;
    const int rc = gux::writeModelFile(tempPath("limited.vzt"), gux::VztHeader{}, &err);
    setrlimit(RLIMIT_FSIZE, &was);
    EXPECT_NE(rc, 0);
    EXPECT_NE(err.find(std::strerror(EFBIG)), std::string::npos) << err;
  }
  std::signal(SIGXFSZ, ignored);
  ax_SetModelThreads(0);
}

TEST_F(FileTest, HeaderCarriesVersionIdentityAndExtensionKind) {
  buildCoreModel();
  std::string path = tempPath("head.qelt");
  gux::VztHeader h;
  h.qelt = true;
  h.version = gux::kVztOldestVersion;
  h.revision = 3;
  h.productId = 198104;
  h.orgCadId = 117;
  h.executionType = 2;
  std::string err;
  ASSERT_EQ(gux::writeModelFile(path, h, &err), 0) << err;
  gux::VztHeader p;
  ASSERT_EQ(gux::peekModelFile(path, &p, &err), 0) << err;
  EXPECT_TRUE(p.qelt);
  EXPECT_EQ(p.version, gux::kVztOldestVersion);
  EXPECT_EQ(p.revision, 3);
  EXPECT_EQ(p.productId, 198104);
  EXPECT_EQ(p.orgCadId, 117);
  EXPECT_EQ(p.executionType, 2);
  ASSERT_EQ(gux::readModelFile(path, &err, &p), 0) << err;
  EXPECT_EQ(gux::model()->orgCadId, 117);
  for (int bad : {gux::kVztOldestVersion - 1, gux::kVztVersion + 1}) {
    h.version = static_cast<std::uint16_t>(bad);
    std::vector<std::uint8_t> out;
    EXPECT_NE(gux::encodeModel(h, out, &err), 0) << bad;
  }
  std::remove(path.c_str());
}

TEST_F(FileTest, FileWrittenInPiecesEqualsTheImageInMemory) {
  // Large enough for several pieces, in both record layouts; the bodies' sections, whose
  // sizes are counted across pieces, alone take more than one piece. On more than one thread
  // a helper sums and writes the pieces while the next is encoded.
  for (int i = 0; i < 25000; ++i) {
    auto* e = gux::create<GxErrorEntry>(gux::model());
    e->category = i;
    e->text = "entry number " + std::to_string(i) + " of a long log";
  }
  for (int i = 0; i < 300; ++i) {
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  }
  for (int threads : {1, 4}) {
    ax_SetModelThreads(threads);
    for (std::uint16_t version : {std::uint16_t(11), gux::kVztVersion}) {
      SCOPED_TRACE("version " + std::to_string(version) + " on " + std::to_string(threads) + " threads");
      gux::VztHeader h;
      h.version = version;
      h.productId = 104198;
      std::vector<std::uint8_t> image;
      std::string err;
      ASSERT_EQ(gux::encodeModel(h, image, &err), 0) << err;
      ASSERT_GT(image.size(), 1u << 20);
      std::string path = tempPath("pieces.vzt");
      ASSERT_EQ(gux::writeModelFile(path, h, &err), 0) << err;
      std::ifstream in(path, std::ios::binary);
      std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
      EXPECT_TRUE(file == image);
      std::remove(path.c_str());
    }
  }
  ax_SetModelThreads(0);
}

// A file large enough for its checksum to be worked out beside the decoding, on more than one
// thread and in runs, is refused as damaged alike, whether the damage also breaks the records
// or not, in any run.
TEST_F(FileTest, DamagedLargeFileReadsAsDamagedOnAnyThreadCount) {
  for (int i = 0; i < 800; ++i) {
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  }
  gux::VztHeader h;
  std::vector<std::uint8_t> good;
  std::string err;
  ASSERT_EQ(gux::encodeModel(h, good, &err), 0) << err;
  ASSERT_GT(good.size(), 3u << 20);  // three runs of 1 MB or more on four threads
  struct Case {
    const char* what;
    std::size_t at;  // the byte flipped; 0: none
  };
  const Case cases[] = {
      {"intact", 0},
      {"schema", gux::kVztHeaderSize + 1},  // the records cannot be read either
      {"first run", good.size() / 4},
      {"middle", good.size() / 2},
      {"last run", good.size() * 5 / 6},
      {"last byte", good.size() - 1},
  };
  for (int threads : {1, 4}) {
    ax_SetModelThreads(threads);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(threads) + " threads");
      auto b = good;
      if (c.at) b[c.at] ^= 0x20;
      err.clear();
      const int rc = gux::decodeModel(b.data(), b.size(), &err);
      if (!c.at) {
        EXPECT_EQ(rc, 0) << err;
        EXPECT_FALSE(modelIsEmpty());
      } else {
        EXPECT_NE(rc, 0);
        EXPECT_NE(err.find("checksum"), std::string::npos) << err;
        EXPECT_TRUE(modelIsEmpty());
      }
      ax_clrall();
    }
  }
  ax_SetModelThreads(0);
}

// A file's objects, made on as many threads as the run has when they take several huge pages, are
// the one thread's: each of its kind, numbered in the table's order and lying where the one
// thread puts it, the model written again the same file.
TEST_F(FileTest, ObjectsMadeOnAnyThreadCountLieAsOnOneThread) {
  for (int i = 0; i < 40000; ++i) {
    auto* e = gux::create<GxErrorEntry>(gux::model());
    e->category = i;
    if (i % 3 == 0) gux::create<GxPropertyLoss>(e)->property = "p" + std::to_string(i);
  }
  for (int i = 0; i < 50; ++i) {
    GxbPart part;
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  }
  gux::VztHeader h;
  std::vector<std::uint8_t> file;
  std::string err;
  ASSERT_EQ(gux::encodeModel(h, file, &err), 0) << err;
  struct Read {
    std::vector<std::pair<std::uint16_t, std::ptrdiff_t>> layout;  // kind, bytes from the first
    std::vector<std::uint8_t> again;
  };
  auto read = [&](int threads) {
    ax_SetModelThreads(threads);
    ax_clrall();
    Read r;
    std::string why;
    EXPECT_EQ(gux::decodeModel(file.data(), file.size(), &why), 0) << why;
    const auto& all = gux::allObjects();
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(all[i]->serial, i);
      r.layout.emplace_back(all[i]->kind, reinterpret_cast<const char*>(all[i]) - reinterpret_cast<const char*>(all[0]));
    }
    EXPECT_EQ(gux::encodeModel(h, r.again, &why), 0) << why;
    return r;
  };
  const Read one = read(1);
  EXPECT_GT(one.layout.back().second, std::ptrdiff_t(4) << 20);  // pieces for several threads
  EXPECT_TRUE(one.again == file);
  for (int threads : {2, 8}) {
    SCOPED_TRACE(threads);
    const Read many = read(threads);
    EXPECT_TRUE(many.layout == one.layout);
    EXPECT_TRUE(many.again == file);
  }
  ax_SetModelThreads(0);
}

TEST_F(FileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  std::string dir = tempPath("dir");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::string path = dir + "/out.vzt";
  { std::ofstream(path) << "previous"; }
  std::string err;
  // The target is a directory name: the rename fails after the temporary was written.
  std::string asDir = dir + "/sub";
  ASSERT_EQ(mkdir(asDir.c_str(), 0755), 0);
  { std::ofstream(asDir + "/x") << "x"; }
  EXPECT_NE(gux::writeModelFile(asDir, gux::VztHeader{}, &err), 0);
  EXPECT_FALSE(err.empty());
  EXPECT_NE(gux::writeModelFile(dir + "/missing/out.vzt", gux::VztHeader{}, &err), 0);
  std::ifstream in(path);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "previous");
  int entries = 0;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
  closedir(d);
  EXPECT_EQ(entries, 2);  // out.vzt and sub: no temporary left behind
  std::remove((asDir + "/x").c_str());
  rmdir(asDir.c_str());
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// ---- bad input -----------------------------------------------------------------------------
// Every version the reader accepts: 10 and 11 have fixed-width records, 12 and 13 compact ones.
class BadFileTest : public FileTest, public ::testing::WithParamInterface<std::uint16_t> {
 protected:
  std::vector<std::uint8_t> good;
  bool compact() const { return GetParam() >= gux::kVztCompactVersion; }
  void SetUp() override {
    FileTest::SetUp();
    buildCoreModel();
    std::string err;
    gux::VztHeader h;
    h.version = GetParam();
    ASSERT_EQ(gux::encodeModel(h, good, &err), 0) << err;
    ax_clrall();
  }
  // Decodes with the payload size fixed up and no checksum, to reach the structure checks.
  int decodeRaw(std::vector<std::uint8_t> b, std::string* err) {
    if (b.size() >= gux::kVztHeaderSize) {
      std::uint64_t n = b.size() - gux::kVztHeaderSize;
      std::memcpy(b.data() + 48, &n, 8);
    }
    return gux::decodeModel(b.data(), b.size(), err, false);
  }
  void expectRejected(int rc, const std::string& err, const std::string& what) {
    EXPECT_NE(rc, 0) << what;
    EXPECT_FALSE(err.empty()) << what;
    EXPECT_TRUE(modelIsEmpty()) << what;
  }
  std::uint32_t u32(std::size_t at) const { std::uint32_t v; std::memcpy(&v, good.data() + at, 4); return v; }
  std::uint16_t u16(std::size_t at) const { std::uint16_t v; std::memcpy(&v, good.data() + at, 2); return v; }
  // The schema's entries, walked the way the format document describes: each kind's code and
  // where its entry begins and ends.
  struct SchemaEntry {
    std::uint16_t code;
    std::size_t from, to;
  };
  std::vector<SchemaEntry> schemaEntries() const {
    std::vector<SchemaEntry> entries;
    std::size_t p = gux::kVztHeaderSize + 4;
    for (std::uint32_t k = 0; k < u32(gux::kVztHeaderSize); ++k) {
      const std::size_t from = p;
      const std::uint16_t code = u16(p);
      p += 2;
      p += 4 + u32(p);
      const std::uint16_t fields = u16(p);
      p += 2;
      for (int f = 0; f < fields; ++f) p += 4 + u32(p) + 1 + 4;
      entries.push_back({code, from, p});
    }
    return entries;
  }
  // After the schema.
  std::size_t objectTableAt() const {
    const auto entries = schemaEntries();
    return entries.empty() ? gux::kVztHeaderSize + 4 : entries.back().to;
  }
};

TEST_P(BadFileTest, TruncationAtEveryByteIsRejected) {
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::string err;
    int rc = gux::decodeModel(good.data(), n, &err);
    expectRejected(rc, err, "plain cut at " + std::to_string(n));
    if (n > gux::kVztHeaderSize) {
      err.clear();
      rc = decodeRaw(std::vector<std::uint8_t>(good.begin(), good.begin() + n), &err);
      expectRejected(rc, err, "resealed cut at " + std::to_string(n));
    }
  }
}

TEST_P(BadFileTest, HeaderFaultsAreRejectedWithTheirReason) {
  struct Case { const char* what; std::size_t at; std::vector<std::uint8_t> bytes; const char* reason; };
  const Case cases[] = {
      {"magic", 1, {'X'}, "signature"},
      {"version too old", 8, {9, 0}, "version"},
      {"version too new", 8, {gux::kVztVersion + 1, 0}, "version"},
      {"flags", 12, {1}, "flags"},
      {"payload size", 48, {1}, "trailing"},
      {"checksum", 44, {0xde, 0xad}, "checksum"},
  };
  for (const Case& c : cases) {
    auto b = good;
    std::memcpy(b.data() + c.at, c.bytes.data(), c.bytes.size());
    std::string err;
    int rc = gux::decodeModel(b.data(), b.size(), &err);
    expectRejected(rc, err, c.what);
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
  }
  std::string err;
  expectRejected(gux::decodeModel(nullptr, 0, &err), err, "null");
  const char text[] = "ISO-10303-21;\nHEADER;\n";
  err.clear();
  expectRejected(gux::decodeModel(reinterpret_cast<const std::uint8_t*>(text), sizeof text, &err),
                 err, "a STEP file");
}

TEST_P(BadFileTest, CorruptCountsAndHandlesAreRejected) {
  std::size_t table = objectTableAt();
  std::uint32_t count;
  std::memcpy(&count, good.data() + table, 4);
  std::size_t records = table + 4 + 2 * std::size_t(count);
  struct Case { const char* what; std::size_t at; std::vector<std::uint8_t> bytes; };
  std::vector<Case> cases = {
      {"huge object count", table, {0xff, 0xff, 0xff, 0x7f}},
      {"zero object count", table, {0, 0, 0, 0}},
      {"first object not the model", table + 4, {2, 0}},
      {"second model", table + 6, {1, 0}},
      {"kind unknown", table + 6, {0xee, 0xee}},

      {"huge schema", gux::kVztHeaderSize, {0xff, 0xff, 0xff, 0xff}},
      {"schema value type", gux::kVztHeaderSize + 4 + 2 + 4 + 7 + 2 + 4 + 5, {0x7f}},
  };
  if (!compact()) {
    cases.push_back({"owner out of table", records + 2 + 8, {0xff, 0xff, 0, 0}});
    cases.push_back({"attribute list huge", records + 2 + 8 + 8, {0xff, 0xff, 0xff, 0xff}});
  } else {
    // The model's record: flags 0 and id 0 take a byte each, then owner, scope, attributes.
    cases.push_back({"owner out of table", records + 2, {0xff, 0xff, 0xff, 0x0f}});
    cases.push_back({"attribute list huge", records + 4, {0xff, 0xff, 0xff, 0xff, 0x0f}});
    cases.push_back({"flags beyond 16 bits", records, {0xff, 0xff, 0x07}});
    cases.push_back({"integer longer than 64 bits", records + 1, std::vector<std::uint8_t>(11, 0xff)});
    cases.push_back({"count beyond 32 bits", records + 4, {0xff, 0xff, 0xff, 0xff, 0x7f}});
  }
  for (const Case& c : cases) {
    auto b = good;
    ASSERT_LT(c.at + c.bytes.size(), b.size()) << c.what;
    std::memcpy(b.data() + c.at, c.bytes.data(), c.bytes.size());
    std::string err;
    expectRejected(decodeRaw(b, &err), err, c.what);
  }
}

// A kind the object table names but the schema leaves out: its records cannot be read, be it the
// model's (whose record is read like any other's) or another object's.
TEST_P(BadFileTest, AKindTheSchemaLeavesOutIsRejected) {
  const std::size_t table = objectTableAt();
  const auto entries = schemaEntries();
  for (const auto& [what, object] : {std::pair<const char*, std::size_t>{"the model's kind", 0}, {"the second object's kind", 1}}) {
    const std::uint16_t kind = u16(table + 4 + 2 * object);
    // The schema's entry for that kind, cut out, and the schema's count one less.
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const SchemaEntry& e) { return e.code == kind; });
    ASSERT_NE(entry, entries.end()) << what;
    auto b = good;
    b.erase(b.begin() + std::ptrdiff_t(entry->from), b.begin() + std::ptrdiff_t(entry->to));
    const std::uint32_t kinds = u32(gux::kVztHeaderSize) - 1;
    std::memcpy(b.data() + gux::kVztHeaderSize, &kinds, 4);
    std::string err;
    expectRejected(decodeRaw(b, &err), err, what);
    EXPECT_NE(err.find("that the schema does not describe"), std::string::npos) << what << ": " << err;
  }
}

TEST_P(BadFileTest, OwnerCyclesAndDuplicateIdsAreRejected) {
  ax_clrall();
  auto* a = gux::create<GxErrorEntry>();
  auto* b = gux::create<GxErrorEntry>(a);
  a->owner = b;
  std::vector<std::uint8_t> bytes;
  std::string err;
  ASSERT_EQ(gux::encodeModel(gux::VztHeader{}, bytes, &err), 0);
  expectRejected(gux::decodeModel(bytes.data(), bytes.size(), &err), err, "cycle");

  ax_clrall();
  auto* scope = gux::create<GxErrorEntry>();
  auto* x = gux::create<GxErrorEntry>();
  auto* y = gux::create<GxErrorEntry>();
  gux::registerId(scope, x, 5);
  y->scope = scope;  // forged: bypasses the index, as a hand-made file would
  y->id = 5;
  ASSERT_EQ(gux::encodeModel(gux::VztHeader{}, bytes, &err), 0);
  err.clear();
  expectRejected(gux::decodeModel(bytes.data(), bytes.size(), &err), err, "duplicate id");
}

TEST_P(BadFileTest, RandomDamageNeverCrashesAndFailureLeavesAnEmptyModel) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    auto b = good;
    int flips = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < flips; ++i)
      b[gux::kVztHeaderSize + rng() % (b.size() - gux::kVztHeaderSize)] ^=
          static_cast<std::uint8_t>(1u << (rng() % 8));
    std::string err;
    if (decodeRaw(b, &err) != 0) {
      EXPECT_TRUE(modelIsEmpty()) << round;
      EXPECT_FALSE(err.empty()) << round;
    }
    ax_clrall();
  }
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> b(good.begin(), good.begin() + gux::kVztHeaderSize);
    b.resize(gux::kVztHeaderSize + rng() % 400);
    for (std::size_t i = gux::kVztHeaderSize; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(rng());
    std::string err;
    expectRejected(decodeRaw(b, &err), err, "random payload " + std::to_string(round));
  }
}

TEST_P(BadFileTest, FuzzRegressionInputsAreRejectedCleanly) {
  std::string dir = std::string(TEST_DATA_DIR) + "/fuzz";
  DIR* d = opendir(dir.c_str());
  if (!d) GTEST_SKIP() << "no regression inputs";
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    std::string err;
    if (gux::decodeModel(b.data(), b.size(), &err, false) != 0) {
      EXPECT_TRUE(modelIsEmpty()) << e->d_name;
    }
    ax_clrall();
  }
  closedir(d);
}

INSTANTIATE_TEST_SUITE_P(Versions, BadFileTest, ::testing::Values(std::uint16_t(10), std::uint16_t(11), std::uint16_t(12), gux::kVztVersion),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

}  // namespace
