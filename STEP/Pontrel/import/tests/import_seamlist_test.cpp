// Seam policy lists read from files beside the program. This test program has a folder of
// its own, so its list files reach no other test; its steps share those files and so run
// in one test, in order.
#include <cstdio>
#include <fstream>

#include "import_test_support.h"
#include "stepkit/stepkit.h"

using namespace importtest;

namespace {

class ImportSeamListTest : public ImportTest {
 protected:
  void TearDown() override {
    std::remove(GetProgramDirFilePath("NoSeamImprintCAD.txt").c_str());
    std::remove(GetProgramDirFilePath("ForceSeamImprintCAD.txt").c_str());
  }
  static void Write(const char* name, const std::string& text) {
    std::ofstream(GetProgramDirFilePath(name)) << text;
  }
  int32_t SeamModeFor(const char* system) {
    stepkit::Design design("header");
    design.header().hasDescription = design.header().hasName = true;
    design.header().originatingSystem = system;
    STEP2GUX driver(options);
    driver.Run().currentDesign = &design;
    driver.AnalyseStepHeader();
    return driver.SeamMode;
  }
};

TEST_F(ImportSeamListTest, ListFilesReplaceTheBuiltInLists) {
  // without files: the built-in lists
  std::vector<std::string> noSeam, forceSeam;
  EXPECT_EQ(ReadNoSeamImprintCadList(noSeam), 15);
  EXPECT_EQ(ReadForceSeamImprintCadList(forceSeam), 30);
  EXPECT_EQ(noSeam.front(), "CATIA V4");
  EXPECT_EQ(forceSeam.back(), "Spatial InterOp 3D");
  EXPECT_EQ(SeamModeFor("CATIA V5"), 0);

  // files replace them line by line
  Write("NoSeamImprintCAD.txt", "MyCAD\r\nYourCAD\n");
  Write("ForceSeamImprintCAD.txt", "OtherCAD\n");
  noSeam.clear();
  EXPECT_EQ(ReadNoSeamImprintCadList(noSeam), 2);
  EXPECT_EQ(noSeam, (std::vector<std::string>{"MyCAD", "YourCAD"}));
  struct Case {
    const char* system;
    int32_t seamMode;
  } cases[] = {{"MyCAD 3", 0}, {"yourcad", 0}, {"OtherCAD 1", 2}, {"CATIA V5", 1}, {"SolidWorks 2020", 1}};
  for (const Case& c : cases) EXPECT_EQ(SeamModeFor(c.system), c.seamMode) << c.system;

  // an empty line matches every system; an empty file is an empty list
  Write("NoSeamImprintCAD.txt", "MyCAD\n\n");
  EXPECT_EQ(SeamModeFor("SolidWorks 2020"), 0);
  Write("NoSeamImprintCAD.txt", "");
  noSeam.clear();
  std::remove(GetProgramDirFilePath("ForceSeamImprintCAD.txt").c_str());
  EXPECT_EQ(ReadNoSeamImprintCadList(noSeam), 0);
  EXPECT_EQ(SeamModeFor("CATIA V5"), 1);         // no longer in the (now empty) no-seam list
  EXPECT_EQ(SeamModeFor("SolidWorks 2020"), 2);  // without its file the force list is built in
}

}  // namespace
