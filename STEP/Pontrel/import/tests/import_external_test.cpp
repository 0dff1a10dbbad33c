// External STEP files: an assembly whose parts are held in other files reads each file once,
// beside the referring file or where its relative name leads, from the zipped twin when only
// that exists; a missing file, a file that refers back and a name with a root are handled with a
// clear message and bounded work. End to end on the corpus's external-reference assembly.
#include <minizip/zip.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "import_test_support.h"
#include "test_support/corpus.h"

using namespace importtest;
namespace fs = std::filesystem;

namespace {

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// An assembly whose products are each held in the file named, one instance each, every one
// shifted 10 mm further along x.
std::string Assembly(const std::string& name, const std::vector<std::string>& references) {
  std::string data =
      "#1=APPLICATION_CONTEXT('automotive_design');\n#2=PRODUCT_CONTEXT('',#1,'mechanical');\n"
      "#3=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');\n"
      "#4=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#5=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
      "#6=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#4,#5))REPRESENTATION_CONTEXT('',''));\n"
      "#7=CARTESIAN_POINT('',(0.,0.,0.));\n#8=DIRECTION('',(0.,0.,1.));\n#9=DIRECTION('',(1.,0.,0.));\n"
      "#10=AXIS2_PLACEMENT_3D('',#7,#8,#9);\n"
      "#20=PRODUCT('" + name + "','" + name + "','',(#2));\n#21=PRODUCT_DEFINITION_FORMATION('','',#20);\n"
      "#22=PRODUCT_DEFINITION('design','',#21,#3);\n#23=PRODUCT_DEFINITION_SHAPE('','',#22);\n";
  std::string placements = "#10";
  int id = 100;
  for (size_t i = 0; i < references.size(); ++i) {
    const int base = id;
    const std::string n = std::to_string(i);
    auto ref = [&](int offset) { return "#" + std::to_string(base + offset); };
    data += ref(0) + "=CARTESIAN_POINT('',(" + std::to_string(10.0 * (i + 1)) + ",0.,0.));\n";
    data += ref(1) + "=AXIS2_PLACEMENT_3D(''," + ref(0) + ",#8,#9);\n";
    data += ref(2) + "=PRODUCT('P" + n + "','Part " + n + "','',(#2));\n";
    data += ref(3) + "=PRODUCT_DEFINITION_FORMATION('',''," + ref(2) + ");\n";
    data += ref(4) + "=PRODUCT_DEFINITION('design',''," + ref(3) + ",#3);\n";
    data += ref(5) + "=PRODUCT_DEFINITION_SHAPE('',''," + ref(4) + ");\n";
    data += ref(6) + "=SHAPE_REPRESENTATION('P" + n + "',(#10),#6);\n";
    data += ref(7) + "=SHAPE_DEFINITION_REPRESENTATION(" + ref(5) + "," + ref(6) + ");\n";
    data += ref(8) + "=DOCUMENT_TYPE('geometry');\n";
    data += ref(9) + "=DOCUMENT_FILE('" + ref(9) + "',' ',' '," + ref(8) + ",' ',' ');\n";
    data += ref(10) + "=APPLIED_DOCUMENT_REFERENCE(" + ref(9) + ",' ',(" + ref(4) + "));\n";
    data += ref(11) + "=IDENTIFICATION_ROLE('document_source',' ');\n";
    data += ref(12) + "=EXTERNAL_SOURCE('" + references[i] + "');\n";
    data += ref(13) + "=APPLIED_EXTERNAL_IDENTIFICATION_ASSIGNMENT(''," + ref(11) + "," + ref(12) + ",(" + ref(9) +
            "));\n";
    data += ref(14) + "=NEXT_ASSEMBLY_USAGE_OCCURRENCE('" + n + "','i" + n + "','',#22," + ref(4) + ",$);\n";
    data += ref(15) + "=PRODUCT_DEFINITION_SHAPE('',''," + ref(14) + ");\n";
    data += ref(16) + "=ITEM_DEFINED_TRANSFORMATION('',''," + "#10," + ref(1) + ");\n";
    data += ref(17) + "=(REPRESENTATION_RELATIONSHIP(''," + "''," + ref(6) + ",#24)" +
            "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" + ref(16) + ")SHAPE_REPRESENTATION_RELATIONSHIP());\n";
    data += ref(18) + "=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(" + ref(17) + "," + ref(15) + ");\n";
    placements += "," + ref(1);
    id += 20;
  }
  data += "#24=SHAPE_REPRESENTATION('" + name + "',(" + placements + "),#6);\n";
  data += "#25=SHAPE_DEFINITION_REPRESENTATION(#23,#24);\n";
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('" + name +
         "','',(''),(''),'','','');\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n" +
         data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

class ImportExternalTest : public ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    dir = fs::temp_directory_path() / ("import_external_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    box = FixtureText("box_metre.stp");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Components with a body that holds faces.
  size_t FilledParts() {
    size_t filled = 0;
    for (GxHandle component : Components()) {
      GxHandle body = STEPUtil::GetComponentBody(component);
      int faces = 0;
      if (body && ax_GetBodyFaceNum(body, &faces) == 0 && faces > 0) ++filled;
    }
    return filled;
  }

  std::string Run(const fs::path& file, long* result) {
    testing::internal::CaptureStdout();
    *result = Import(file.string());
    return testing::internal::GetCapturedStdout();
  }

  fs::path dir;
  std::string box;
};

// The same part file named by two products and from a subfolder: each file read once, the
// second reference given the same part.
TEST_F(ImportExternalTest, EachFileIsReadOnceWhereverItIsNamedFrom) {
  WriteText(dir / "part.stp", box);
  std::string other = box;
  const std::string product = "PRODUCT('Box','Box'";
  ASSERT_NE(other.find(product), std::string::npos);
  other.replace(other.find(product), product.size(), "PRODUCT('Other','Other'");
  WriteText(dir / "sub" / "other.stp", other);
  WriteText(dir / "asm.stp", Assembly("ASM", {"part.stp", "part.stp", "sub/other.stp", "sub\\other.stp"}));
  long result = -1;
  std::string out = Run(dir / "asm.stp", &result);
  ASSERT_EQ(result, 0) << out;
  EXPECT_EQ(out.find("not converted"), std::string::npos) << out;
  // the assembly and the two files' parts
  EXPECT_EQ(Components().size(), 3u);
  EXPECT_EQ(FilledParts(), 2u);
  GxHandle assembly = ComponentNamed("ASM");
  ASSERT_NE(assembly, nullptr);
  std::vector<Child> children = ChildrenOf(assembly);
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(children[0].component, children[1].component);
  EXPECT_EQ(children[2].component, children[3].component);
  EXPECT_NE(children[0].component, children[2].component);
  EXPECT_NEAR(children[3].transform[3], 40.0, 1e-9);
  // only the top file's structure is a top of the model
  EXPECT_EQ(TopTrees().size(), 1u);
}

// A part file that exists only zipped is read from its twin.
TEST_F(ImportExternalTest, ZippedTwinIsReadWhenThePlainFileIsMissing) {
  const std::string zipPath = (dir / "part.stpZ").string();
  zipFile zip = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  zip_fileinfo info{};
  ASSERT_EQ(zipOpenNewFileInZip(zip, "part.stp", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
  ASSERT_EQ(zipWriteInFileInZip(zip, box.data(), static_cast<unsigned>(box.size())), ZIP_OK);
  zipCloseFileInZip(zip);
  zipClose(zip, nullptr);
  WriteText(dir / "asm.stp", Assembly("ASM", {"part.stp"}));
  long result = -1;
  std::string out = Run(dir / "asm.stp", &result);
  ASSERT_EQ(result, 0) << out;
  EXPECT_EQ(FilledParts(), 1u) << out;
}

// Files that refer back, are missing, or name a place outside: a clear message each, the
// conversion goes on, and nothing outside the referring file's folder is read.
TEST_F(ImportExternalTest, CyclesMissingFilesAndRootedNamesAreHandled) {
  // a rooted name: only its file name, beside the referring file, is looked for
  const fs::path outside = fs::temp_directory_path() / ("import_external_outside_" + std::to_string(::getpid()));
  fs::create_directories(outside);
  WriteText(outside / "elsewhere.stp", box);

  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<std::string>>> assemblies;  // file, its references
    bool withPart;
    std::string message;
    size_t filled;
  } cases[] = {
      {"a file naming itself", {{"a.stp", {"a.stp", "part.stp"}}}, true, "refers back to a file being read", 1},
      {"two files naming each other",
       {{"a.stp", {"b.stp"}}, {"b.stp", {"A.STP/../a.stp", "part.stp"}}},
       true,
       "refers back to a file being read",
       1},
      {"a missing file", {{"a.stp", {"missing.stp", "part.stp"}}}, true,
       "Externally referenced STEP file \"missing.stp\" not found", 1},
      {"a rooted name", {{"a.stp", {(outside / "elsewhere.stp").string()}}}, false,
       "Externally referenced STEP file \"" + (outside / "elsewhere.stp").string() + "\" not found", 0},
      {"a drive name", {{"a.stp", {"C:\\data\\part.stp"}}}, true, "", 1},
  };
  for (const Case& c : cases) {
    SetUp();
    for (const auto& [file, references] : c.assemblies) WriteText(dir / file, Assembly(file, references));
    if (c.withPart) WriteText(dir / "part.stp", box);
    long result = -1;
    std::string out = Run(dir / c.assemblies.front().first, &result);
    EXPECT_EQ(result, 0) << c.what << "\n" << out;
    if (!c.message.empty()) {
      EXPECT_NE(out.find(c.message), std::string::npos) << c.what << "\n" << out;
    }
    EXPECT_EQ(FilledParts(), c.filled) << c.what << "\n" << out;
  }
  fs::remove_all(outside);
}

// A chain of files each naming the next, deeper than the nesting bound: read down to the bound,
// then refused with a message; no stack runs out.
TEST_F(ImportExternalTest, DeepChainsAreCutAtTheBound) {
  const int files = 40;
  for (int i = 0; i < files; ++i)
    WriteText(dir / ("f" + std::to_string(i) + ".stp"),
              Assembly("F" + std::to_string(i), {"f" + std::to_string(i + 1) + ".stp"}));
  WriteText(dir / ("f" + std::to_string(files) + ".stp"), box);
  long result = -1;
  std::string out = Run(dir / "f0.stp", &result);
  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find("is nested more than"), std::string::npos) << out.substr(0, 2000);
  EXPECT_EQ(FilledParts(), 0u);
}

// The corpus's external-reference assembly: every part filled, and as many components and
// instances as the assembly has with its files.
TEST_F(ImportExternalTest, CorpusAssemblyReadsItsPartFiles) {
  const std::string path = test_support::CorpusDir() + "/xref_xr1_tc/trj4_xr1-tc-214.stp";
  if (!fs::exists(path)) GTEST_SKIP() << "no corpus";
  long result = -1;
  std::string out = Run(path, &result);
  ASSERT_EQ(result, 0) << out;
  EXPECT_EQ(out.find("not found"), std::string::npos) << out;
  size_t parts = 0, assemblies = 0, instances = 0;
  for (GxHandle component : Components()) {
    const size_t children = ChildrenOf(component).size();
    instances += children;
    if (children > 0)
      ++assemblies;
    else
      ++parts;
  }
  EXPECT_EQ(parts, 5u);
  EXPECT_EQ(assemblies, 4u);
  EXPECT_EQ(instances, 13u);
  EXPECT_EQ(FilledParts(), 5u);
}

}  // namespace
