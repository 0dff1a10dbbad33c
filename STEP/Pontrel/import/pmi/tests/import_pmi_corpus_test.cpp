// The NIST PMI test models import with their annotations: every graphic annotation becomes an
// annotation (none dropped, the unknown ones text-only), and as many datums and graphic-only
// annotations as Open CASCADE's XDE reader finds, a tolerance row for every presented tolerance
// (at least as many as XDE finds); where both read the same number of dimensions, their nominal
// lengths agree. Open CASCADE's semantic PMI without presentation comes through import and
// export again. Skips without the corpus.
#include <filesystem>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "gux_ann.h"
#include "import_test_support.h"
#include "stepkit/stepkit.h"
#include "test_support/corpus.h"
#include "test_support/export_run.h"
#include "test_support/files.h"

#include <STEPCAFControl_Reader.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDimTolObjects_DimensionObject.hxx>
#include <XCAFDoc_Dimension.hxx>
#include <XCAFDimTolObjects_DatumObject.hxx>
#include <XCAFDoc_Datum.hxx>
#include <XCAFDoc_GeomTolerance.hxx>
#include <XCAFDimTolObjects_GeomToleranceObject.hxx>
#include <XCAFDoc_DimTolTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include "test_support/occt_xde.h"

using namespace importtest;

namespace {

struct Census {
  std::map<int, int> byType;           // annotation type -> count, over every component
  std::set<std::string> datumLabels;
  int related = 0;                     // annotations related to geometry
  int toleranceRows = 0;               // rows of the tolerance annotations: one per tolerance
  std::multiset<long> lengthValues;    // nominal values of the linear dimensions, micrometres
  int Total() const {
    int n = 0;
    for (const auto& [type, count] : byType) n += count;
    return n;
  }
};

// The annotations of every component.
std::vector<GxHandle> AllAnnotations() {
  std::vector<GxHandle> out;
  for (GxHandle component : Components()) {
    GxHandle root = nullptr;
    if (v3_GetOccTreeRootOccurrence(TreeOf(component), &root) != 0) continue;
    int count = 0;
    GxHandle* items = nullptr;
    AxFreeGuard<GxHandle> guard(&items);
    if (v3_GetOccurrenceAllAttributeOfTypeInMainOwner(root, 30001, &count, &items) == 0 && items)
      out.insert(out.end(), items, items + count);
  }
  return out;
}

Census CountAnnotations() {
  Census census;
  const std::vector<GxHandle> items = AllAnnotations();
  for (std::size_t i = 0; i < items.size(); ++i) {
    int type = 0, set = 0;
    v3_GetAnnType(items[i], &type, &set);
    ++census.byType[type];
    int relatedCount = 0;
    GxHandle* relatedList = nullptr;
    AxFreeGuard<GxHandle> relatedGuard(&relatedList);
    if (v3_GetAnnAllRelElem3(items[i], &relatedCount, &relatedList, &set) == 0 && set && relatedCount > 0)
      ++census.related;
    char* label = nullptr;
    int length = 0;
    AxFreeGuard<char> labelGuard(&label);
    if (type == V3_ANN_DATUM && v3_GetDatumLabelString(items[i], &label, &length, &set) == 0 && set && label)
      census.datumLabels.insert(label);
    GxHandle value = nullptr;
    int dimensionType = 0;
    double nominal = 0;
    int toleranceRep = 0;
    // XDE keeps no nominal value beside limits: those are left out on both sides
    if (type == V3_ANN_DIMENSION && v3_GetDimensionType(items[i], &dimensionType, &set) == 0 && dimensionType != 5 &&
        v3_GetDimensionStructuredValue(items[i], &value, &set) == 0 && set && value &&
        !(v3_GetStructuredValueToleranceRep(value, &toleranceRep, &set) == 0 && set && toleranceRep == 4) &&
        v3_GetStructuredValueValue(value, &nominal, &set) == 0 && set && nominal != 0.0)
      census.lengthValues.insert(std::lround(nominal * 1000));
    int rows = 0;
    if (type == V3_ANN_GDT && v3_GetGdtNumRows(items[i], &rows, &set) == 0 && set) census.toleranceRows += rows;
  }
  return census;
}

// Identifications of the datums defined by a datum feature (those of datum targets come with
// the datum target's semantics).
std::set<std::string> FeatureDatums(const std::string& path) {
  stepkit::NullMessages messages;
  std::set<std::string> out;
  auto design = stepkit::read(path, {}, messages);
  if (!design) return out;
  design->buildBackRefs();
  for (stepkit::Instance* datum : design->instancesOf(stepkit::entity::datum))
    for (stepkit::Instance* relation :
         design->usedIn(datum, stepkit::entity::shape_aspect_relationship, stepkit::attr::related_shape_aspect)) {
      stepkit::Instance* feature = relation->ref(stepkit::attr::relating_shape_aspect);
      if (feature && feature->isa(stepkit::entity::datum_feature))
        out.insert(std::string(datum->str(stepkit::attr::identification).value_or("")));
    }
  return out;
}

// Geometric tolerances of the file that a presentation shows: those it is linked to and the
// rows chained to them in composite frames.
int PresentedTolerancesInFile(const std::string& path) {
  stepkit::NullMessages messages;
  auto design = stepkit::read(path, {}, messages);
  if (!design) return -1;
  design->buildBackRefs();
  std::set<stepkit::Instance*> presented;
  for (stepkit::Instance* tolerance : design->instancesOf(stepkit::entity::geometric_tolerance))
    for (stepkit::Instance* link :
         design->usedIn(tolerance, stepkit::entity::draughting_model_item_association, stepkit::attr::definition))
      if (link->str(stepkit::attr::name).value_or("") == "PMI representation to presentation link")
        presented.insert(tolerance);
  std::vector<stepkit::Instance*> work(presented.begin(), presented.end());
  while (!work.empty()) {
    stepkit::Instance* tolerance = work.back();
    work.pop_back();
    for (const char* side : {"relating_geometric_tolerance", "related_geometric_tolerance"})
      for (stepkit::Instance* relation :
           design->usedIn(tolerance, stepkit::entity::geometric_tolerance_relationship, side)) {
        if (relation->str(stepkit::attr::name).value_or("") != "composite") continue;
        for (const char* other : {"relating_geometric_tolerance", "related_geometric_tolerance"})
          if (stepkit::Instance* t = relation->ref(other); t && presented.insert(t).second) work.push_back(t);
      }
  }
  return static_cast<int>(presented.size());
}

// Graphic annotations of the file: callouts and occurrences an annotation plane holds, less the
// placeholders and the callouts that hold only placeholders.
int GraphicAnnotationsInFile(const std::string& path) {
  stepkit::NullMessages messages;
  auto design = stepkit::read(path, {}, messages);
  if (!design) return -1;
  int count = 0;
  for (stepkit::Instance* plane : design->instancesOf(stepkit::entity::annotation_plane)) {
    const stepkit::Aggregate* elements = plane->agg(stepkit::attr::elements);
    if (!elements) continue;
    for (stepkit::Instance* element : elements->refs()) {
      if (!element || element->isa(stepkit::entity::annotation_placeholder_occurrence)) continue;
      if (element->isa(stepkit::entity::draughting_callout)) {
        bool content = false;
        if (const stepkit::Aggregate* contents = element->agg(stepkit::attr::contents))
          for (stepkit::Instance* c : contents->refs())
            content = content || (c && !c->isa(stepkit::entity::annotation_placeholder_occurrence));
        if (!content) continue;
      }
      ++count;
    }
  }
  return count;
}

struct XdeCensus {
  std::set<std::string> datums;  // by name: XDE makes a datum per use in a tolerance
  int graphicOnly = 0;  // annotations XDE keeps as labels without semantics
  int dimensions = 0;
  int tolerances = 0;
  std::multiset<double> lengthValues;  // in the unit of each dimension's measure, millimetres or inches
};

bool ReadXde(const std::string& path, XdeCensus* out) {
  Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
  Handle(TDocStd_Document) doc;
  app->NewDocument("MDTV-XCAF", doc);
  STEPCAFControl_Reader reader;
  reader.SetGDTMode(true);
  reader.SetNameMode(true);
  bool ok = reader.ReadFile(path.c_str()) == IFSelect_RetDone && reader.Transfer(doc);
  if (ok) {
    Handle(XCAFDoc_DimTolTool) tool = XCAFDoc_DocumentTool::DimTolTool(doc->Main());
    TDF_LabelSequence dims, tols, datums;
    tool->GetDimensionLabels(dims);
    tool->GetGeomToleranceLabels(tols);
    tool->GetDatumLabels(datums);
    for (int i = 1; i <= datums.Length(); ++i) {
      Handle(XCAFDoc_Datum) attribute;
      if (!datums.Value(i).FindAttribute(XCAFDoc_Datum::GetID(), attribute)) continue;
      Handle(XCAFDimTolObjects_DatumObject) object = attribute->GetObject();
      if (!object.IsNull() && !object->GetName().IsNull()) out->datums.insert(object->GetName()->ToCString());
    }
    out->tolerances = tols.Length();
    for (int i = 1; i <= dims.Length(); ++i) {
      Handle(XCAFDoc_Dimension) attribute;
      if (!dims.Value(i).FindAttribute(XCAFDoc_Dimension::GetID(), attribute)) continue;
      Handle(XCAFDimTolObjects_DimensionObject) object = attribute->GetObject();
      if (!object.IsNull() && object->GetType() == XCAFDimTolObjects_DimensionType_CommonLabel)
        ++out->graphicOnly;
      else
        ++out->dimensions;
      if (!object.IsNull() && object->GetType() != XCAFDimTolObjects_DimensionType_CommonLabel &&
          object->GetType() != XCAFDimTolObjects_DimensionType_Location_Angular &&
          object->GetType() != XCAFDimTolObjects_DimensionType_Size_Angular && !object->IsDimWithRange() &&
          object->GetValue() != 0.0) {
        out->lengthValues.insert(object->GetValue());
      }
    }
  }
  app->Close(doc);
  return ok;
}

class ImportPmiCorpusTest : public ImportTest {};

TEST_F(ImportPmiCorpusTest, NistModelsKeepEveryAnnotation) {
  const std::filesystem::path dir = std::filesystem::path(test_support::CorpusDir()) / "nist";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string path = entry.path().string();
    SetUp();
    options.XConvertPMI = true;
    testing::internal::CaptureStdout();
    const long rc = Import(path);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << path;
    ++files;
    Census census = CountAnnotations();
    const int graphic = GraphicAnnotationsInFile(path);
    // every graphic annotation of the file is there, converted or kept as text
    EXPECT_GE(census.Total(), graphic) << path;
    const int datums = census.byType[V3_ANN_DATUM];
    // every presented tolerance is a row of a tolerance annotation, each once
    EXPECT_EQ(census.toleranceRows, PresentedTolerancesInFile(path)) << path;
    XdeCensus xde;
    ASSERT_TRUE(ReadXde(path, &xde)) << path;
    std::printf("%s: ours %d, %d related (datums %d, notes %d, graphic %d, text-only %d), file %d; XDE datums %d, graphic-only %d, "
                "dimensions %d, tolerances %d\n",
                entry.path().filename().c_str(), census.Total(), census.related, datums, census.byType[V3_ANN_NOTE],
                census.byType[V3_ANN_GRAPHIC_PMI], census.byType[V3_ANN_NOT_SUPPORTED], graphic, int(xde.datums.size()),
                xde.graphicOnly, xde.dimensions, xde.tolerances);
    // every datum of a datum feature that XDE names has its datum annotation
    const std::set<std::string> featureDatums = FeatureDatums(path);
    for (const std::string& name : xde.datums) {
      if (!featureDatums.count(name)) continue;
      EXPECT_TRUE(census.datumLabels.count(name)) << path << ": datum " << name;
    }
    EXPECT_GE(census.Total() - datums, xde.graphicOnly) << path;
    // XDE leaves out tolerances it cannot place on a shape; it never finds one the import misses
    EXPECT_GE(census.toleranceRows, xde.tolerances) << path;
    // where both read the same dimensions, their nominal lengths agree
    if (census.byType[V3_ANN_DIMENSION] == xde.dimensions) {
      // XDE leaves a value in the unit its measure is written in; the import gives millimetres
      std::multiset<long> millimetres, inches;
      for (double v : xde.lengthValues) {
        millimetres.insert(std::lround(v * 1000));
        inches.insert(std::lround(v * 25.4 * 1000));
      }
      EXPECT_TRUE(census.lengthValues == millimetres || census.lengthValues == inches) << path;
    }
    // annotations name the faces they apply to (exact or tessellated); only those on geometry
    // the import does not convert yet stay unrelated
    EXPECT_GT(census.related, census.Total() * 3 / 4) << path;
  }
  EXPECT_GT(files, 0);
}

// Open CASCADE writes semantic PMI without any presentation: datum A, a diameter 20 +0.1/0, a
// flatness and a parallelism to A. The import keeps the datum and the dimension with their
// values and units; the export writes them again as semantic PMI, and Open CASCADE reads back
// the diameter with its tolerance.
TEST_F(ImportPmiCorpusTest, SemanticPmiOfOpenCascadeSurvivesImportAndExport) {
  const std::string source = test_support::CorpusDir() + "/occt_written/pmi-ap242.stp";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
  options.XConvertPMI = true;
  testing::internal::CaptureStdout();
  ASSERT_EQ(Import(source), 0);
  testing::internal::GetCapturedStdout();

  GxHandle datum = nullptr, diameter = nullptr;
  for (GxHandle annotation : AllAnnotations()) {
    int type = 0, set = 0;
    v3_GetAnnType(annotation, &type, &set);
    if (type == V3_ANN_DATUM) datum = annotation;
    if (type == V3_ANN_DIMENSION) diameter = annotation;
  }
  ASSERT_NE(datum, nullptr);
  ASSERT_NE(diameter, nullptr);
  char* label = nullptr;
  int length = 0, set = 0;
  AxFreeGuard<char> labelGuard(&label);
  ASSERT_EQ(v3_GetDatumLabelString(datum, &label, &length, &set), 0);
  EXPECT_STREQ(label, "A");
  int dimensionType = 0, toleranceRep = 0, unitSystem = 0;
  v3_GetDimensionType(diameter, &dimensionType, &set);
  EXPECT_EQ(dimensionType, 10);
  GxHandle value = nullptr;
  ASSERT_EQ(v3_GetDimensionStructuredValue(diameter, &value, &set), 0);
  double nominal = 0, upper = -1, lower = -1;
  v3_GetStructuredValueValue(value, &nominal, &set);
  v3_GetStructuredValueToleranceRep(value, &toleranceRep, &set);
  v3_GetStructuredValueToleranceUpper(value, &upper, &set);
  v3_GetStructuredValueToleranceLower(value, &lower, &set);
  v3_GetStructuredValueUnitSystem(value, &unitSystem, &set);
  EXPECT_DOUBLE_EQ(nominal, 20.0);
  EXPECT_EQ(toleranceRep, 2);
  EXPECT_DOUBLE_EQ(upper, 0.1);
  EXPECT_DOUBLE_EQ(lower, 0.0);
  EXPECT_EQ(unitSystem, 2) << "millimetres";

  test_support::ScratchDir dir("pontrel_pmi_semantic");
  const std::string vzt = dir.file("pmi.qelt"), output = dir.file("pmi.stp");
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  ov_TzVztToStepOpt exportOptions;
  ov_TzVztToStepOpt::SetText(exportOptions.FileFormat, "step");
  exportOptions.Protocol = ov_TzVztToStepOpt::ProtocolFromNumber(242);
  exportOptions.XConvertPMI = 1;
  test_support::ExportRun run = test_support::RunExport(vzt, output, exportOptions);
  ASSERT_EQ(run.read, 0) << run.report;
  ASSERT_EQ(run.write, 0) << run.report;

  // semantic PMI again, without presentation, as the source had it
  auto written = test_support::ReadBack(output);
  ASSERT_TRUE(written);
  written->buildBackRefs();
  EXPECT_EQ(written->instancesOf(stepkit::entity::datum_feature).size(), 1u);
  EXPECT_EQ(written->instancesOf(stepkit::entity::dimensional_size).size(), 1u);
  EXPECT_EQ(written->instancesOf(stepkit::entity::plus_minus_tolerance).size(), 1u);
  EXPECT_TRUE(written->instancesOf(stepkit::entity::draughting_callout).empty());
  // datum A on its face (Open CASCADE reads datums through the tolerances that refer to them)
  const auto writtenDatums = written->instancesOf(stepkit::entity::datum);
  ASSERT_EQ(writtenDatums.size(), 1u);
  EXPECT_EQ(writtenDatums[0]->str(stepkit::attr::identification).value_or(""), "A");
  const auto features = written->instancesOf(stepkit::entity::datum_feature);
  ASSERT_EQ(features.size(), 1u);
  bool related = false;
  for (stepkit::Instance* relation : written->usedIn(writtenDatums[0], stepkit::entity::shape_aspect_relationship,
                                                     stepkit::attr::related_shape_aspect))
    related = related || relation->ref(stepkit::attr::relating_shape_aspect) == features[0];
  EXPECT_TRUE(related);
  bool onFace = false;
  for (stepkit::Instance* usage :
       written->usedIn(features[0], stepkit::entity::geometric_item_specific_usage, stepkit::attr::definition)) {
    stepkit::Instance* item = usage->ref(stepkit::attr::identified_item);
    onFace = onFace || (item && item->isa(stepkit::entity::advanced_face));
  }
  EXPECT_TRUE(onFace);
  // the flatness and the parallelism to datum A
  EXPECT_EQ(written->instancesOf(stepkit::entity::geometric_tolerance).size(), 2u);
  EXPECT_EQ(written->instancesOf(stepkit::entity::flatness_tolerance).size(), 1u);
  EXPECT_EQ(written->instancesOf(stepkit::entity::parallelism_tolerance).size(), 1u);
  // the aspects written are those the semantics use
  for (stepkit::Instance* aspect : written->instancesOf(stepkit::entity::shape_aspect)) {
    if (aspect->typeName() != "shape_aspect") continue;
    EXPECT_FALSE(
        written->usedIn(aspect, stepkit::entity::dimensional_size, stepkit::attr::applies_to).empty() &&
        written->usedIn(aspect, stepkit::entity::geometric_tolerance, stepkit::attr::toleranced_shape_aspect).empty())
        << "an aspect nothing uses";
  }

  test_support::XdeDocument xde(output, test_support::XdeRead::Shapes);
  ASSERT_TRUE(xde.ok());
  TDF_LabelSequence dims;
  xde.DimTols()->GetDimensionLabels(dims);
  ASSERT_EQ(dims.Length(), 1);
  Handle(XCAFDoc_Dimension) attribute;
  ASSERT_TRUE(dims.Value(1).FindAttribute(XCAFDoc_Dimension::GetID(), attribute));
  Handle(XCAFDimTolObjects_DimensionObject) object = attribute->GetObject();
  ASSERT_FALSE(object.IsNull());
  EXPECT_EQ(object->GetType(), XCAFDimTolObjects_DimensionType_Size_Diameter);
  EXPECT_NEAR(object->GetValue(), 20.0, 1e-9);
  EXPECT_NEAR(object->GetUpperTolValue(), 0.1, 1e-9);
  EXPECT_NEAR(object->GetLowerTolValue(), 0.0, 1e-9);
  // flatness 0.05 and parallelism 0.1 to datum A, as the source has them
  TDF_LabelSequence tolerances;
  xde.DimTols()->GetGeomToleranceLabels(tolerances);
  ASSERT_EQ(tolerances.Length(), 2);
  std::map<XCAFDimTolObjects_GeomToleranceType, double> values;
  for (Standard_Integer i = 1; i <= tolerances.Length(); ++i) {
    Handle(XCAFDoc_GeomTolerance) tolerance;
    ASSERT_TRUE(tolerances.Value(i).FindAttribute(XCAFDoc_GeomTolerance::GetID(), tolerance));
    Handle(XCAFDimTolObjects_GeomToleranceObject) g = tolerance->GetObject();
    values[g->GetType()] = g->GetValue();
    TDF_LabelSequence datums;
    xde.DimTols()->GetDatumOfTolerLabels(tolerances.Value(i), datums);
    if (g->GetType() == XCAFDimTolObjects_GeomToleranceType_Parallelism) {
      ASSERT_EQ(datums.Length(), 1);
      Handle(XCAFDoc_Datum) datum;
      ASSERT_TRUE(datums.Value(1).FindAttribute(XCAFDoc_Datum::GetID(), datum));
      EXPECT_STREQ(datum->GetObject()->GetName()->ToCString(), "A");
    }
  }
  EXPECT_NEAR(values[XCAFDimTolObjects_GeomToleranceType_Flatness], 0.05, 1e-12);
  EXPECT_NEAR(values[XCAFDimTolObjects_GeomToleranceType_Parallelism], 0.1, 1e-12);
}

}  // namespace
