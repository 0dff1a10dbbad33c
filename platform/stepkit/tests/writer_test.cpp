// Writing: exact Part 21 text, hooks, line width, containers and the XML form.
#include <fstream>
#include <zlib.h>

#include "test_util.h"

using namespace stepkit;
namespace fs = std::filesystem;

namespace {

// A small design with complex units, a typed select value, enums, logicals and every escape.
std::unique_ptr<Design> sample() {
  // The order of creation fixes the ids the tests rely on: unit #1, measure #2, product #3, curve
  // #4. ExactText fetches the product with byId(3) and spells out all four numbers, so a new
  // instance belongs at the end.
  auto d = std::make_unique<Design>("sample");
  Header& h = d->header();
  h.description = {"test"};
  h.timeStamp = "2024-01-01T00:00:00";
  h.schemas = {"AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }"};
  // Only two types are named, yet ExactText expects three partial records in alphabetical order,
  // with NAMED_UNIT(*) supplied between LENGTH_UNIT and SI_UNIT.
  Instance* mm = d->createComplex({"length_unit", "si_unit"});
  mm->setEnum("prefix", "milli");
  mm->setEnum("name", "metre");
  Instance* m = d->create("measure_with_unit");
  m->setTyped("value_component", "length_measure", 25.4);
  m->set("unit_component", mm);
  Instance* p = d->create("product");
  // Covers each kind of escape: the apostrophe is doubled, the two-byte UTF-8 letters become
  // \X2\00E9\X0\, the four-byte character becomes the surrogate pair D83DDE00, and the lone
  // backslash is doubled. The space after \x80 also ends that hex escape; without it the compiler
  // would take the following 'a' as another hex digit.
  p->set("id", "it's \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 a\\b");
  p->set("name", "n");
  // An unset value, an empty aggregate and an empty string must stay distinct: they are written as
  // $, () and ''.
  p->set("description", Value());
  p->newAgg("frame_of_reference");
  Instance* cc = d->create("composite_curve");
  cc->set("name", "");
  cc->newAgg("segments");
  cc->set("self_intersect", Logical::Unknown);
  return d;
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST(Writer, ExactText) {
  auto d = sample();
  CollectMessages msgs;
  WriteOptions o;
  // Zero turns line breaking off, so each instance can be compared as one line; #3 alone runs to
  // 88 characters.
  o.lineWidth = 0;
  d->byId(3)->set("name", "\\X2\\00E9\\X0\\");  // already encoded by the caller: kept
  std::string out = writeString(*d, o, msgs);
  const char* expected =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('test'),'2;1');\n"
      "FILE_NAME('sample','2024-01-01T00:00:00',(''),(''),'stepkit 1.0','','');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n"
      "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#2=MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#1);\n"
      "#3=PRODUCT('it''s \\X2\\00E9\\X0\\t\\X2\\00E9\\X0\\ \\X2\\D83DDE00\\X0\\ a\\\\b','\\X2\\00E9\\X0\\',$,());\n"
      "#4=COMPOSITE_CURVE('',(),.U.);\n"
      "ENDSEC;\nEND-ISO-10303-21;\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(writeString(*d, o, msgs), out);  // deterministic
}

TEST(Writer, EmptyDescriptionStillWritesOneString) {
  Design d("empty");
  d.header().schemas = {"AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }"};
  CollectMessages msgs;
  std::string out = writeString(d, WriteOptions{}, msgs);
  // Part 21 declares the description as a list of at least one string, so an empty vector has to
  // come out as ('') and not as ().
  EXPECT_NE(out.find("FILE_DESCRIPTION((''),'2;1');"), std::string::npos) << out;
}

TEST(Writer, LineWidthBreaksBetweenTokensOnly) {
  Design d("w");
  Instance* p = d.create("cartesian_point");
  // The ",(" inside the string looks like a place to break, so a writer that split on characters
  // instead of tokens would cut the name here.
  p->set("name", std::string(100, 'x') + ",(" + std::string(10, 'y'));
  Aggregate& a = p->newAgg("coordinates");
  for (int i = 0; i < 40; ++i) a.push(1.0 / 3.0);
  CollectMessages msgs;
  std::string out = writeString(d, {}, msgs);
  size_t start = out.find("#1=");
  size_t longest = 0;
  // Starts at #1= so that header lines do not count. The length e - b leaves out the newline; the
  // quoted name alone takes 114 characters, well over the 70 asked for.
  for (size_t b = start, e; (e = out.find('\n', b)) != std::string::npos; b = e + 1) longest = std::max(longest, e - b);
  EXPECT_GT(longest, 70u);  // the long string stays whole
  EXPECT_NE(out.find("'" + std::string(100, 'x') + ",(" + std::string(10, 'y') + "'"), std::string::npos);
  auto back = readBuffer(out, "w", {}, msgs);
  ASSERT_TRUE(back) << msgs.joined();
  EXPECT_TRUE(test::sameDesign(d, *back));
  // Walks the data lines up to the one starting with 'E', which is ENDSEC. Lines holding a quote
  // are exempt, since the string cannot be split; when no quote follows, find returns npos, which
  // is greater than e, so the line is checked.
  for (size_t b = out.find("#1="), e; (e = out.find('\n', b)) != std::string::npos && out[b] != 'E'; b = e + 1)
    if (out.compare(b, 4, "#1='") != 0 && out.find('\'', b) > e) {
      EXPECT_LE(e - b, 80u) << out.substr(b, e - b);
    }
}

TEST(Writer, HooksAndStopLeaveNothingBehind) {
  auto d = sample();
  auto dir = test::tempDir();
  CollectMessages msgs;
  WriteOptions o;
  std::vector<size_t> calls;
  o.fileSchemaHook = [&](const Design&, size_t i) {
    calls.push_back(i);
    return std::string("AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 1 1 4 }");
  };
  size_t progressCalls = 0;
  // Counts the call and returns 0, which lets the write go on. Four instances with a step of 2
  // give the two calls expected below.
  o.progress = [&](size_t) { return ++progressCalls, 0; };
  o.progressStep = 2;
  ASSERT_TRUE(write(*d, dir / "a.stp", o, msgs));
  EXPECT_EQ(calls, (std::vector<size_t>{0}));
  EXPECT_EQ(progressCalls, 2u);
  EXPECT_NE(slurp(dir / "a.stp").find("442 1 1 4"), std::string::npos);

  // A non-zero result stops the write. The step is still 2, so this happens partway through and
  // the target must not appear under its final name.
  o.progress = [](size_t n) { return n >= 2 ? 7 : 0; };
  EXPECT_FALSE(write(*d, dir / "b.stp", o, msgs));
  EXPECT_FALSE(fs::exists(dir / "b.stp"));
  for (const auto& e : fs::directory_iterator(dir))  // no temporary left beside it
    EXPECT_EQ(e.path().filename(), "a.stp");
  EXPECT_TRUE(msgs.contains("stopped"));
  // Missing parent directories make the write fail; they are not created.
  EXPECT_FALSE(write(*d, dir / "no" / "such" / "dir.stp", {}, msgs));
  fs::remove_all(dir);
}

TEST(Writer, EveryFormatReadsBack) {
  auto d = sample();
  auto dir = test::tempDir();
  // The magic is the start of each container: PK for zip, which both step-zip and rosebin use, and
  // 1f 8b for gzip.
  struct Case {
    const char* name;
    const char* file;
    const char* magic;
  } cases[] = {{"step", "a.stp", "ISO-10303-21"},   {"step-zip", "a.stpZ", "PK"},  {"rosebin", "a.rose", "PK"},
               {"p28-raw", "a.xml", "<?xml"},       {"p28", "a.p28", "\x1f\x8b"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    CollectMessages msgs;
    WriteOptions o;
    o.format = *formatFromName(c.name);
    ASSERT_TRUE(write(*d, dir / c.file, o, msgs)) << msgs.joined();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(slurp(dir / c.file).rfind(c.magic, 0), 0u);
    // The reader gets default options and is not told which format was written.
    auto back = read(dir / c.file, {}, msgs);
    ASSERT_TRUE(back) << msgs.joined();
    EXPECT_FALSE(back->damaged()) << msgs.joined();
    EXPECT_TRUE(test::sameDesign(*d, *back));
    EXPECT_EQ(back->header().schemas, d->header().schemas);
  }
  fs::remove_all(dir);
}

TEST(Writer, GzipInputAndZipMemberName) {
  auto d = sample();
  CollectMessages msgs;
  std::string text = writeString(*d, {}, msgs);
  // gzip by hand, as .stpZ files from other systems are.
  std::string gz(compressBound(uLong(text.size())) + 64, '\0');
  z_stream zs{};
  // Window bits 31 are 15 for the largest window plus 16 to ask zlib for a gzip wrapper instead of
  // its own.
  deflateInit2(&zs, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  zs.next_in = reinterpret_cast<Bytef*>(text.data());
  zs.avail_in = uInt(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(gz.data());
  zs.avail_out = uInt(gz.size());
  // One call can finish the stream because the buffer holds compressBound plus 64 spare bytes for
  // the larger gzip header and trailer.
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // Cuts the unused zero bytes, which would otherwise follow the stream as trailing data.
  gz.resize(zs.total_out);
  deflateEnd(&zs);
  auto back = readBuffer(gz, "g", {}, msgs);
  ASSERT_TRUE(back) << msgs.joined();
  EXPECT_TRUE(test::sameDesign(*d, *back));
  // A truncated compressed file is refused with a message.
  CollectMessages bad;
  EXPECT_FALSE(readBuffer(gz.substr(0, gz.size() / 2), "g", {}, bad));
  EXPECT_TRUE(bad.contains("truncated")) << bad.joined();

  auto dir = test::tempDir();
  WriteOptions o;
  o.format = Format::Part21Zip;
  ASSERT_TRUE(write(*d, dir / "assy.stpZ", o, msgs));
  std::string zip = slurp(dir / "assy.stpZ");
  // Zip stores member names uncompressed, so a plain search of the bytes finds the name.
  EXPECT_NE(zip.find("assy.stp"), std::string::npos);
  fs::remove_all(dir);
}

TEST(Writer, XmlRefusesEntityDeclarationsAndJunk) {
  // In turn: a DOCTYPE declaring an entity, a well-formed document with the wrong root, and one
  // that breaks off inside an element.
  const char* cases[] = {
      "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><iso_10303_28/>",
      "<?xml version=\"1.0\"?><other/>",
      "<?xml version=\"1.0\"?><iso_10303_28><data><product id=\"i1\"><id><s>x</s>",
  };
  for (const char* c : cases) {
    CollectMessages msgs;
    EXPECT_FALSE(readBuffer(c, "x", {}, msgs)) << c;
    EXPECT_GE(msgs.count(Severity::Error), 1u) << c;
  }
}
