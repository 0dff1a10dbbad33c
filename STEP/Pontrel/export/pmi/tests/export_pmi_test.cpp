// PMI export: fixture models with annotations of each kind, exported under the AP242
// editions (and AP214, which has no PMI), read back by our reader with the schema check and,
// where it is installed, by Open CASCADE's XDE reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <stepkit/schema.h>
#include <stepkit/stepkit.h>

#include "export_test_util.h"
#include "pmi_fixture.h"

#ifdef PONTREL_TEST_WITH_OCCT
#include <TDF_LabelSequence.hxx>
#include <XCAFDoc_Datum.hxx>
#include <XCAFDoc_DimTolTool.hxx>
#include <XCAFDoc_Dimension.hxx>
#include <XCAFDimTolObjects_DatumObject.hxx>
#include <XCAFDimTolObjects_DimensionObject.hxx>
#include <TCollection_HAsciiString.hxx>

#include "test_support/occt_xde.h"
#endif

namespace {

using pmitest::AnnotationSpec;
using Instances = std::vector<stepkit::Instance*>;

stepkit::SchemaId SchemaOf(int protocol) {
  switch (protocol) {
    case 3: return stepkit::SchemaId::AP214e3;
    case 4: return stepkit::SchemaId::AP242e1;
    case 5: return stepkit::SchemaId::AP242e2;
    case 6: return stepkit::SchemaId::AP242e3;
    default: return stepkit::SchemaId::AP242e4;
  }
}

class ExportPmi : public ::testing::Test {
 protected:
  ExportPmi() { ax_clrall(); }
  ~ExportPmi() override { ax_clrall(); }

  // The model exported under the protocol; the design read back, schema-checked.
  std::unique_ptr<stepkit::Design> Export(const std::vector<AnnotationSpec>& specs, int protocol,
                                          const std::string& name, ov_TzVztToStepOpt* given = nullptr,
                                          std::string* report = nullptr) {
    const std::string vzt = dir.file(name + ".qelt");
    pmitest::WriteModel(specs, vzt);
    ov_TzVztToStepOpt options = given ? *given : ov_TzVztToStepOpt();
    options.Protocol = protocol;
    if (!given) options.XConvertPMI = 1;
    out = dir.file(name + std::to_string(protocol) + ".stp");
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    EXPECT_EQ(run.read, 0) << run.report;
    EXPECT_EQ(run.write, 0) << run.report;
    if (report) *report = run.report;
    if (getenv("PMI_KEEP")) std::filesystem::copy_file(out, std::string("/tmp/epmi_") + name + std::to_string(protocol) + ".stp", std::filesystem::copy_options::overwrite_existing);
    auto design = etest::ReadBack(out);
    EXPECT_TRUE(design);
    if (design) {
      stepkit::CollectMessages msgs;
      EXPECT_EQ(stepkit::check(*design, SchemaOf(protocol), msgs), 0u) << msgs.joined();
    }
    return design;
  }

  etest::ScratchDir dir;
  std::string out;
};

#ifdef PONTREL_TEST_WITH_OCCT
// What Open CASCADE's XDE reader finds: the datum names, the annotations whose presentation it
// read and how many of those come with their plane.
struct XdePmi {
  std::vector<std::string> datums;
  size_t graphics = 0;
  size_t planes = 0;
};

XdePmi ReadXdePmi(const std::string& path) {
  XdePmi found;
  Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
  Handle(TDocStd_Document) doc;
  app->NewDocument("MDTV-XCAF", doc);
  STEPCAFControl_Reader reader;
  reader.SetGDTMode(true);
  reader.SetNameMode(true);
  const bool ok = reader.ReadFile(path.c_str()) == IFSelect_RetDone && reader.Transfer(doc);
  EXPECT_TRUE(ok);
  Handle(XCAFDoc_DimTolTool) tool = XCAFDoc_DocumentTool::DimTolTool(doc->Main());
  struct Closer {
    Handle(XCAFApp_Application) app;
    Handle(TDocStd_Document) doc;
    ~Closer() { app->Close(doc); }
  } closer{app, doc};
  if (!ok) return found;
  TDF_LabelSequence labels;
  tool->GetDatumLabels(labels);
  for (TDF_LabelSequence::Iterator it(labels); it.More(); it.Next()) {
    Handle(XCAFDoc_Datum) datum;
    if (!it.Value().FindAttribute(XCAFDoc_Datum::GetID(), datum)) continue;
    Handle(XCAFDimTolObjects_DatumObject) object = datum->GetObject();
    if (!object.IsNull() && !object->GetName().IsNull()) found.datums.push_back(object->GetName()->ToCString());
  }
  std::sort(found.datums.begin(), found.datums.end());
  labels.Clear();
  tool->GetDimensionLabels(labels);
  for (TDF_LabelSequence::Iterator it(labels); it.More(); it.Next()) {
    Handle(XCAFDoc_Dimension) dimension;
    if (!it.Value().FindAttribute(XCAFDoc_Dimension::GetID(), dimension)) continue;
    Handle(XCAFDimTolObjects_DimensionObject) object = dimension->GetObject();
    if (object.IsNull() || object->GetPresentation().IsNull()) continue;
    ++found.graphics;
    if (object->HasPlane()) ++found.planes;
  }
  return found;
}
#endif

std::string Text(stepkit::Instance* i, const char* attr) { return std::string(i->str(attr).value_or("")); }

// The datum of the thin slice, under every AP242 edition: the datum graph, its presentation on
// its plane, and what Open CASCADE finds.
TEST_F(ExportPmi, DatumWithPolylinePresentationUnderEveryEdition) {
  AnnotationSpec datum;
  datum.leader = true;
  for (int protocol : {4, 5, 6, 7}) {
    SCOPED_TRACE(protocol);
    auto d = Export({datum}, protocol, "datum");
    ASSERT_TRUE(d);
    Instances features = d->instancesOf("datum_feature");
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(Text(features[0], "name"), "Datum A");
    Instances datums = d->instancesOf("datum");
    ASSERT_EQ(datums.size(), 1u);
    EXPECT_EQ(Text(datums[0], "identification"), "A");
    // Attached to a face: the usage names the datum feature.
    Instances usages = d->instancesOf("geometric_item_specific_usage");
    ASSERT_EQ(usages.size(), 1u);
    EXPECT_EQ(usages[0]->ref("definition"), features[0]);
    EXPECT_TRUE(usages[0]->ref("identified_item")->isa("advanced_face"));

    Instances occurrences = d->instancesOf("tessellated_annotation_occurrence");
    ASSERT_EQ(occurrences.size(), 1u);
    stepkit::Instance* set = occurrences[0]->ref("item");
    ASSERT_TRUE(set && set->isa("tessellated_geometric_set"));
    EXPECT_EQ(Text(set, "name"), "datum");
    Instances curves = d->instancesOf("tessellated_curve_set");
    ASSERT_EQ(curves.size(), 1u);
    // The polyline in model space, on the top face.
    stepkit::Instance* coords = curves[0]->ref("coordinates");
    ASSERT_TRUE(coords);
    EXPECT_EQ(coords->integer("npoints").value_or(0), 5);
    const stepkit::Aggregate* first = coords->agg("position_coords")->at(0).asAggregate();
    EXPECT_EQ(first->reals(), (std::vector<double>{1.0, 1.0, 30.0}));

    Instances planes = d->instancesOf("annotation_plane");
    ASSERT_EQ(planes.size(), 1u);
    stepkit::Instance* model = d->instancesOf("draughting_model").at(0);
    const auto items = model->agg("items")->refs();
    EXPECT_NE(std::find(items.begin(), items.end(), planes[0]), items.end());
    EXPECT_EQ(d->instancesOf("mapped_item").size(), 1u);

    // Placeholders from edition 2, leader lines from edition 3.
    const size_t placeholders = d->instancesOf("annotation_placeholder_occurrence").size();
    EXPECT_EQ(placeholders, protocol >= 5 ? 1u : 0u);
    EXPECT_EQ(d->instancesOf("annotation_placeholder_occurrence_with_leader_line").size(), protocol >= 6 ? 1u : 0u);
    EXPECT_EQ(d->instancesOf("draughting_model_item_association_with_placeholder").size(), protocol >= 5 ? 1u : 0u);
    const Instances links = d->instancesOf("draughting_model_item_association");
    EXPECT_EQ(links.size(), 2u);  // the presentation's definition and the link to the semantics

#ifdef PONTREL_TEST_WITH_OCCT
    // Open CASCADE reads a datum only with a tolerance that refers to it; what it reads of the
    // datum's presentation comes with its plane.
    const XdePmi found = ReadXdePmi(out);
    EXPECT_EQ(found.planes, found.graphics);
#endif
  }
}

}  // namespace

