// CAx-IF statistics of an imported model: the model and system columns read from the file
// name, the PMI counted per kind, the saved view chosen by name, the two lines, and what the
// exporter does when there is nothing to print or the log refuses the lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "QSTStatistics.h"
#include "gux.h"
#include "gux_ann.h"
#include "gux_builder.h"
#include "gux_camera.h"
#include "gux_env.h"
#include "interface_test_util.h"

namespace {

const char* const kDefaultHeader =
    "model,system_n,system_t,scope,dimensions,datums,datum_targets,tolerances,compos_tols,labels,"
    "pmi_semantic_txt,pmi_semantic_valprop,saved_view,view_annot,view_placeholders,view_pos,elem_visibility,"
    "pmi_savedview_valprop,pmi_graphic_pres,pmi_present_valprop,pmi_linked_pres_rep,date,issues";

struct NameCase {
  const char* path;
  const char* model;
  const char* systemN;
  bool supported;  // system_n begins with 'e': support columns filled in
};

TEST(QSTOptionCreator, ModelAndSystemFromTheFileName) {
  const NameCase cases[] = {
      {"C:\\data\\abc123-e5-01.stp", "abc123", "e5", true},
      {"/tmp/jpmi-a12-x3-y4.stp", "jpmi_a12", "x3", false},
      {"model1-sysabc.stp", "model1", "sysabc", false},
      {"abcdefgh.stp", "abcdef", "h", false},
      {"dir/.stp", "", "", false},
      {"", "", "", false},
      {"c:\\x\\abcdef-e1.stp/other", "abcdef", "e1", true},  // the last '\' decides, not the later '/'
      {"JPMI-a12-x3.stp", "JPMI-a", "2", false},               // the jpmi form is case-sensitive
      {"short.stp", "short", "", false},                        // no system part
      {"jpmi-a12.stp", "jpmi_a12", "", false},                  // missing token: empty
      {"D:model9-e2x", "model9", "e2x", true},                  // no extension, drive letter
      {"dir.v2/name", "name", "", false},                       // the dot belongs to a folder
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.path);
    QSTOption o;
    o.model = "stale";
    QSTOptionCreator().Create(o, c.path);
    EXPECT_EQ(o.model, c.model);
    EXPECT_EQ(o.systemN, c.systemN);
    EXPECT_EQ(o.systemT, c.supported ? "stp" : "ea");
    EXPECT_EQ(o.pmiSemanticTxt, c.supported ? "full supp." : "all");
    EXPECT_EQ(o.pmiSemanticValprop, c.supported ? "full supp." : "na");
    EXPECT_EQ(o.pmiLinkedPresRep, c.supported ? "full supp." : "all");
    EXPECT_EQ(o.pmiSavedviewValprop, c.supported ? "ltd. supp." : "na");
    EXPECT_EQ(o.pmiPresPlaceholder, c.supported ? "ltd. supp." : "na");
    EXPECT_EQ(o.viewPos, "## To be validated using Zorquin ##");
    EXPECT_EQ(o.switches, QSTOption().switches);
  }
}

TEST(QSTCAxIFSPLines, HeaderAndValueFollowTheSwitches) {
  QSTOption o;
  o.model = "m";
  o.systemN = "s";
  QSTCAxIFSPCalculator calc(&o);
  EXPECT_EQ(calc.CreateHeaderLine(), kDefaultHeader);
  QSTPmiCounts sums;
  sums.dimensions = 12;
  sums.tolerances = 6;
  EXPECT_EQ(calc.CreateValueLine(sums, {}),
            "m,s,ea,Representation + Tessellated Presentation,12,0,0,6,0,0,all,na,none,0,0,"
            "## To be validated using Zorquin ##,all,na,all,na,all,,");

  // One switch drops both view columns; the placeholder column is off by default.
  o.switches[QSTOption::kViewAnnot] = 0;
  o.switches[QSTOption::kPmiPresPlaceholder] = 1;
  o.switches[QSTOption::kModel] = 0;
  std::string header = calc.CreateHeaderLine();
  EXPECT_EQ(header.find("view_annot"), std::string::npos);
  EXPECT_EQ(header.find("view_placeholders"), std::string::npos);
  EXPECT_NE(header.find("pmi_linked_pres_rep,pmi_pres_placeholder,date"), std::string::npos);
  EXPECT_EQ(header.rfind("system_n,", 0), 0u);
  std::string values = calc.CreateValueLine(sums, {"MBD_A", 4});
  EXPECT_EQ(values.rfind("s,ea,", 0), 0u);
  EXPECT_NE(values.find(",MBD_A,## To be"), std::string::npos);
  EXPECT_NE(values.find(",all,na,,"), std::string::npos);
}

TEST(QSTCAxIFSPLines, SavedViewOrder) {
  EXPECT_TRUE(SavedViewLess({"MBD_B", 0}, {"Aaa", 0}));
  EXPECT_FALSE(SavedViewLess({"Aaa", 0}, {"MBD_B", 0}));
  EXPECT_TRUE(SavedViewLess({"MBD_A", 0}, {"MBD_B", 0}));
  EXPECT_TRUE(SavedViewLess({"Top", 0}, {"View2", 0}));
  EXPECT_TRUE(SavedViewLess({"MB", 0}, {"MBc", 0}));  // shorter than the prefix: plain order
}

// A box part with PMI on its B-rep and cameras on it.
class QSTModel : public ::testing::Test {
 protected:
  QSTModel() {
    ax_clrall();
    gxbCreateBoxPart("Block", nullptr, nullptr, &part);
  }
  ~QSTModel() override { ax_clrall(); }

  GxHandle Annotation(int type) {
    GxHandle h = nullptr;
    EXPECT_EQ(v3_CreateAnnotation3(type, part.brep, &h), 0);
    return h;
  }
  GxHandle Camera(const char* name, int shownPmi) {
    GxHandle camera = nullptr;
    EXPECT_EQ(gxbAddCamera(part.brep, name, &camera), 0);
    for (int i = 0; i < shownPmi; ++i)
      EXPECT_EQ(ax_SetCameraPmiVisibility(camera, Annotation(V3_ANN_ROUGHNESS), V3_VIEW_SHOWN), 0);
    return camera;
  }

  GxbPart part;
  QSTOption option;
};

TEST_F(QSTModel, CountsEachKindByItsRule) {
  GxHandle labelled = Annotation(V3_ANN_NOTE);
  ASSERT_EQ(v3_SetNoteLabelText(labelled, Annotation(V3_ANN_TEXT)), 0);
  Annotation(V3_ANN_NOTE);  // no label: not counted

  ASSERT_EQ(v3_SetDatumLabelString(Annotation(V3_ANN_DATUM), "A"), 0);
  GxHandle datumB = Annotation(V3_ANN_DATUM);
  ASSERT_EQ(v3_SetDatumLabelString(datumB, "B"), 0);
  Annotation(V3_ANN_DATUM);  // no label

  ASSERT_EQ(v3_SetDatumTargetDatum(Annotation(V3_ANN_DATUM_TARGET), datumB), 0);
  Annotation(V3_ANN_DATUM_TARGET);  // no datum

  GxHandle composite = Annotation(V3_ANN_GDT);
  ASSERT_EQ(v3_SetGdtType(composite, 1, 2), 0);  // rows 0-2
  GxHandle single = Annotation(V3_ANN_GDT);
  ASSERT_EQ(v3_SetGdtType(single, 1, 0), 0);
  Annotation(V3_ANN_GDT);  // no row

  GxHandle dimension = Annotation(V3_ANN_DIMENSION);
  ASSERT_EQ(v3_SetAnnRelElem(dimension, &part.faces[0], 1), 0);
  ASSERT_EQ(v3_SetDimensionForm(dimension, 2), 0);
  // drawn by a callout read without semantics: not a semantic dimension
  GxHandle drawn = Annotation(V3_ANN_DIMENSION);
  ASSERT_EQ(v3_SetAnnRelElem(drawn, &part.faces[0], 1), 0);
  ASSERT_EQ(v3_SetDimensionForm(Annotation(V3_ANN_DIMENSION), 1), 0);  // no related element
  Annotation(V3_ANN_ROUGHNESS);

  QSTPmiCounts c = QSTCAxIFSPCalculator(&option).CountComponentPmi(part.component);
  EXPECT_EQ(c.labels, 1);
  EXPECT_EQ(c.datums, 2);
  EXPECT_EQ(c.datumTargets, 1);
  EXPECT_EQ(c.tolerances, 4);
  EXPECT_EQ(c.composTols, 2);
  EXPECT_EQ(c.dimensions, 1);
  EXPECT_EQ(QSTCAxIFSPCalculator(&option).CountComponentPmi(nullptr).dimensions, 0);
}

TEST_F(QSTModel, ChosenSavedView) {
  QSTCAxIFSPCalculator calc(&option);
  EXPECT_TRUE(calc.GetSavedView(part.component).name.empty());

  Camera("View2", 1);
  Camera("MBD_B", 0);
  Camera("MBD_A", 3);
  Camera("MBD_A", 5);  // the same name later in the walk: the first one counts
  Camera("", 2);       // no name: not a candidate
  QSTSavedView view = calc.GetSavedView(part.component);
  EXPECT_EQ(view.name, "MBD_A");
  EXPECT_EQ(view.pmiCount, 3);
}

TEST_F(QSTModel, ExportPrintsTitleHeaderAndValues) {
  Camera("Top", 2);
  Camera("View2", 0);
  ASSERT_EQ(v3_SetDatumLabelString(Annotation(V3_ANN_DATUM), "A"), 0);
  QSTOptionCreator().Create(option, "/in/abc123-e5-01.stp");

  itest::ReportCapture log;
  EXPECT_EQ(QSTExporter().Export(option), 0);
  EXPECT_EQ(log.text(), std::string("INFO   : Export GUX Statistics for CAx-IF SP.\n") + kDefaultHeader +
                            "\nabc123,e5,stp,Representation + Tessellated Presentation,0,1,0,0,0,0,full supp.,full supp.,"
                            "Top,2,2,## To be validated using Zorquin ##,full supp.,ltd. supp.,full supp.,full supp.,"
                            "full supp.,,\n");

  // Without the header line the value line follows the title directly.
  option.switches[QSTOption::kHeaderLine] = 0;
  std::string text = QSTCAxIFSPCalculator(&option).Calculate();
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.rfind("abc123,e5,", 0), 0u);
}

TEST_F(QSTModel, NothingToPrintOrNowhereToPrintIsAFailure) {
  itest::ScratchDir dir;
  std::string path = dir.file("log.txt");
  itest::WriteFile(path, "");
  // A log the lines cannot reach: the statistics are not reported as written.
  std::FILE* readOnly = std::fopen(path.c_str(), "r");
  ASSERT_NE(readOnly, nullptr);
  std::FILE* previous = PontrelSettings::ReportLog();
  PontrelSettings::SetReportLog(readOnly);
  EXPECT_EQ(QSTExporter().Export(option), 10);
  PontrelSettings::SetReportLog(previous);
  std::fclose(readOnly);

  ax_clrall();  // an empty model: nothing printed
  itest::ReportCapture log;
  EXPECT_EQ(QSTExporter().Export(option), 10);
  EXPECT_EQ(log.text(), "");
}

}  // namespace
