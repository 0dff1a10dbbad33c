// Designs read with values on demand hold only their instances; what they give must be what
// the same file read whole gives.
#include <zlib.h>

#include <fstream>

#include "test_util.h"

namespace fs = std::filesystem;
using namespace stepkit;

namespace {

ReadOptions onDemand() {
  ReadOptions o;
  o.valuesOnDemand = true;
  return o;
}

void writeFile(const fs::path& p, std::string_view text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(text.data(), std::streamsize(text.size()));
}

// Referrers of every instance, by number; on a design read on demand this touches no value.
std::vector<std::vector<uint64_t>> backRefs(const Design& d) {
  std::vector<std::vector<uint64_t>> r;
  for (Instance* i : d.all()) {
    std::vector<uint64_t> ids;
    for (Instance* from : d.referrers(i)) ids.push_back(from->id());
    r.push_back(std::move(ids));
  }
  return r;
}

// Reads f whole and on demand and compares everything a caller can see.
void expectSameBothWays(const fs::path& f) {
  CollectMessages wholeMsgs, lazyMsgs;
  auto whole = read(f, {}, wholeMsgs);
  auto lazy = read(f, onDemand(), lazyMsgs);
  ASSERT_EQ(bool(whole), bool(lazy));
  if (!whole) return;
  EXPECT_EQ(wholeMsgs.joined(), lazyMsgs.joined());
  EXPECT_EQ(whole->damaged(), lazy->damaged());
  // zipped and gzipped files are read whole
  std::ifstream in(f, std::ios::binary);
  unsigned char magic[2] = {};
  in.read(reinterpret_cast<char*>(magic), 2);
  const bool packed = (magic[0] == 'P' && magic[1] == 'K') || (magic[0] == 0x1F && magic[1] == 0x8B);
  EXPECT_EQ(lazy->valuesOnDemand(), !packed);
  if (!packed) {
    EXPECT_EQ(lazy->valuesHeld(), 0u);
  }
  EXPECT_EQ(whole->typeCounts(), lazy->typeCounts());
  EXPECT_EQ(backRefs(*whole), backRefs(*lazy));
  if (!packed) {
    EXPECT_EQ(lazy->valuesHeld(), 0u) << "back references read values";
  }
  EXPECT_TRUE(test::sameDesign(*whole, *lazy));
  CollectMessages w1, w2;
  EXPECT_EQ(writeString(*whole, {}, w1), writeString(*lazy, {}, w2));
  EXPECT_FALSE(lazy->damaged() && !whole->damaged());
}

struct Case {
  const char* name;
  const char* data;
};

const Case kCases[] = {
    {"plain",
     "#1=CARTESIAN_POINT('origin',(0.,0.,0.));\n#2=DIRECTION('z',(0.,0.,1.));\n"
     "#3=AXIS2_PLACEMENT_3D('',#1,#2,$);\n#4=PLANE('',#3);"},
    {"numbers out of order",
     "#30=AXIS2_PLACEMENT_3D('',#10,#20,$);\n#20=DIRECTION('z',(0.,0.,1.));\n#10=CARTESIAN_POINT('',(1.,2.,3.));\n"
     "#5=PLANE('',#30);"},
    {"a number used twice",
     "#1=CARTESIAN_POINT('first',(0.,0.,0.));\n#2=VERTEX_POINT('',#1);\n#1=CARTESIAN_POINT('again',(9.,9.,9.));\n"
     "#3=VERTEX_POINT('',#1);"},
    {"a missing target", "#1=VERTEX_POINT('',#77);\n#2=CARTESIAN_POINT('',(0.,0.,0.));\n#3=VERTEX_POINT('',#2);"},
    {"a bad instance between good ones",
     "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.;\n#3=VERTEX_POINT('',#1);"},
    {"complex, typed, nested and escaped values",
     "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
     "#2=MEASURE_REPRESENTATION_ITEM('it''s \\X2\\00E9\\X0\\',LENGTH_MEASURE(2.5),#1);\n"
     "#3=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#4,#4),(#4,#4)),.UNSPECIFIED.,.F.,.F.,.F.,(2),(2),(0.,1.),"
     "(0.,1.),.UNSPECIFIED.);\n#4=CARTESIAN_POINT('',(0.,0.,0.));\n#5=UNKNOWN_THING(#4,(#3,$),'x');"},
    {"an attribute list of unexpected length",
     "#1=(NAMED_UNIT(*)SI_UNIT(.METRE.)LENGTH_UNIT());\n#2=CARTESIAN_POINT('',(0.,0.,0.),#1);"},
};

}  // namespace

TEST(ValuesOnDemand, SameAsReadWhole) {
  const fs::path dir = test::tempDir();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path f = dir / "case.stp";
    writeFile(f, test::wrap(c.data));
    expectSameBothWays(f);
  }
  // Instances longer than the pieces the file is read again in, and instances across their
  // boundaries.
  std::string longList = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=POLYLINE('',(";
  for (int k = 0; k < 12000; ++k) longList += "#1,";
  longList += "#1));\n";
  for (int k = 3; k < 3000; ++k) longList += "#" + std::to_string(k) + "=VERTEX_POINT('v" + std::to_string(k) + "',#1);\n";
  const fs::path f = dir / "long.stp";
  writeFile(f, test::wrap(longList));
  expectSameBothWays(f);
  fs::remove_all(dir);
}

TEST(ValuesOnDemand, CorpusSameAsReadWhole) {
  auto files = test::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << test::corpusDir();
  for (const auto& f : files) {
    SCOPED_TRACE(f.string());
    expectSameBothWays(f);
  }
}

class ValuesOnDemandScopes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::tempDir();
    file_ = dir_ / "part.stp";
    writeFile(file_, test::wrap(kCases[0].data));
    d_ = read(file_, onDemand(), msgs_);
    ASSERT_TRUE(d_) << msgs_.joined();
    ASSERT_TRUE(d_->valuesOnDemand());
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string nameOf(uint64_t id) const { return std::string(d_->byId(id)->str("name").value_or("?")); }

  fs::path dir_, file_;
  CollectMessages msgs_;
  std::unique_ptr<Design> d_;
};

TEST_F(ValuesOnDemandScopes, ValuesUsedInAScopeGoBackAtItsEnd) {
  {
    Design::ValueScope scope(d_.get());
    EXPECT_EQ(nameOf(1), "origin");
    EXPECT_EQ(d_->byId(3)->ref("location"), d_->byId(1));
    EXPECT_EQ(d_->valuesHeld(), 2u);
  }
  EXPECT_EQ(d_->valuesHeld(), 0u);
  // parsed again, the same
  EXPECT_EQ(nameOf(1), "origin");
  EXPECT_EQ(d_->byId(1)->agg("coordinates")->reals(), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(d_->valuesHeld(), 1u) << "values used outside any scope stay";
}

TEST_F(ValuesOnDemandScopes, InnerScopesLeaveOuterValuesInPlace) {
  Design::ValueScope outer(d_.get());
  std::optional<std::string_view> outerName = d_->byId(1)->str("name");
  const Aggregate* outerCoords = d_->byId(1)->agg("coordinates");
  {
    Design::ValueScope inner(d_.get());
    EXPECT_EQ(nameOf(2), "z");
    EXPECT_EQ(*d_->byId(1)->str("name"), "origin");  // held already: not parsed again
    EXPECT_EQ(d_->valuesHeld(), 2u);
  }
  EXPECT_EQ(d_->valuesHeld(), 1u);
  // Still valid: the address sanitizer build reads these from poisoned memory otherwise.
  EXPECT_EQ(*outerName, "origin");
  EXPECT_EQ(outerCoords->reals(), (std::vector<double>{0, 0, 0}));
}

TEST_F(ValuesOnDemandScopes, AChangedDesignKeepsEveryValue) {
  {
    Design::ValueScope scope(d_.get());
    EXPECT_EQ(nameOf(4), "");
    ASSERT_TRUE(d_->byId(4)->set("name", "changed"));
  }
  EXPECT_EQ(nameOf(4), "changed");
  {
    Design::ValueScope scope(d_.get());
    EXPECT_EQ(nameOf(2), "z");
  }
  EXPECT_EQ(d_->valuesHeld(), 2u);
  CollectMessages w;
  EXPECT_NE(writeString(*d_, {}, w).find("PLANE('changed',#3)"), std::string::npos);
}

TEST_F(ValuesOnDemandScopes, AFileChangedUnderTheDesignMarksItDamaged) {
  const std::string original = test::wrap(kCases[0].data);
  std::string other = original;
  other.replace(other.find("#1=CARTESIAN_POINT"), 18, "#9=CARTESIAN_POINT");
  const struct {
    const char* name;
    std::string text;
  } changes[] = {{"other text", other}, {"cut short", original.substr(0, original.find("#3="))}, {"emptied", ""}};
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    CollectMessages msgs;
    auto d = read(file_, onDemand(), msgs);
    ASSERT_TRUE(d && !d->damaged()) << msgs.joined();
    writeFile(file_, change.text);
    const Instance* point = d->byId(1);
    const Instance* placement = d->byId(3);
    EXPECT_FALSE(point->str("name").has_value() && placement->ref("location"));
    EXPECT_TRUE(d->damaged());
    writeFile(file_, original);
  }
}

TEST(ValuesOnDemand, OnlyPlainFilesReadFromDiskAreReadSo) {
  const fs::path dir = test::tempDir();
  const std::string text = test::wrap(kCases[0].data);
  CollectMessages msgs;
  auto fromMemory = readBuffer(text, "t", onDemand(), msgs);
  ASSERT_TRUE(fromMemory);
  EXPECT_FALSE(fromMemory->valuesOnDemand());

  const fs::path packed = dir / "part.stp.gz";
  {
    gzFile gz = gzopen(packed.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, text.data(), unsigned(text.size()));
    gzclose(gz);
  }
  auto unpacked = read(packed, onDemand(), msgs);
  ASSERT_TRUE(unpacked) << msgs.joined();
  EXPECT_FALSE(unpacked->valuesOnDemand());
  EXPECT_EQ(*unpacked->byId(1)->str("name"), "origin");
  // a scope on a design read whole changes nothing
  {
    Design::ValueScope scope(unpacked.get());
    EXPECT_EQ(*unpacked->byId(2)->str("name"), "z");
  }
  EXPECT_EQ(unpacked->valuesHeld(), unpacked->size());
  fs::remove_all(dir);
}
