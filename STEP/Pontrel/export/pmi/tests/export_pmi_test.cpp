// PMI export: fixture models with annotations of each kind, exported under the AP242
// editions (and AP214, which has no PMI), read back by our reader with the schema check and,
// where it is installed, by Open CASCADE's XDE reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <stepkit/schema.h>
#include <stepkit/stepkit.h>

#include "export_test_util.h"
#include "G2SPmiDimensionConverter.h"
#include "AxFreeGuard.h"
#include "G2SPmiPlaceholderConverter.h"
#include "gux_poly.h"
#include "pmi_fixture.h"

#include <TDF_LabelSequence.hxx>
#include <XCAFDoc_Datum.hxx>
#include <XCAFDoc_DimTolTool.hxx>
#include <XCAFDoc_Dimension.hxx>
#include <XCAFDimTolObjects_DatumObject.hxx>
#include <XCAFDimTolObjects_DimensionObject.hxx>
#include <TCollection_HAsciiString.hxx>

#include "test_support/occt_xde.h"
#include <XCAFDimTolObjects_DimensionFormVariance.hxx>
#include <XCAFDimTolObjects_DimensionGrade.hxx>

namespace {

using pmitest::AnnotationSpec;
using Instances = std::vector<stepkit::Instance*>;

class ExportPmi : public ::testing::Test {
 protected:
  ExportPmi() { ax_clrall(); }
  ~ExportPmi() override { ax_clrall(); }

  // The model exported under the protocol; the design read back, schema-checked.
  std::unique_ptr<stepkit::Design> Export(const std::vector<AnnotationSpec>& specs, int protocol,
                                          const std::string& name, ov_TzVztToStepOpt* given = nullptr,
                                          std::string* report = nullptr) {
    pmitest::WriteModel(specs, dir.file(name + ".qelt"));
    return ExportCurrent(name, protocol, given, report);
  }

  // The current kernel model, written as the neutral file name.qelt, exported (all PMI unless
  // options are given) and read back, schema-checked.
  std::unique_ptr<stepkit::Design> ExportCurrent(const std::string& name, int protocol,
                                                 ov_TzVztToStepOpt* given = nullptr, std::string* report = nullptr) {
    const std::string vzt = dir.file(name + ".qelt");
    if (!std::filesystem::exists(vzt)) {
      EXPECT_EQ(ax_WriteVzt(vzt.c_str()), 0);
    }
    ov_TzVztToStepOpt options = given ? *given : ov_TzVztToStepOpt();
    options.Protocol = protocol;
    if (!given) options.XConvertPMI = 1;
    out = dir.file(name + std::to_string(protocol) + ".stp");
    return pmitest::ExportChecked(vzt, out, options, report);
  }

  etest::ScratchDir dir;
  std::string out;
};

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

std::string Text(stepkit::Instance* i, const char* attr) { return std::string(i->str(attr).value_or("")); }

// The "semantic text" properties of the design.
Instances SemanticTexts(const stepkit::Design& d) {
  Instances found;
  for (stepkit::Instance* p : d.instancesOf(stepkit::entity::property_definition))
    if (Text(p, "name") == "semantic text") found.push_back(p);
  return found;
}

// The datum of the thin slice, under every AP242 edition: the datum graph, its presentation on
// its plane, and what Open CASCADE finds.
TEST_F(ExportPmi, DatumWithPolylinePresentationUnderEveryEdition) {
  AnnotationSpec datum;
  datum.leader = true;
  for (int protocol : {4, 5, 6, 7}) {
    SCOPED_TRACE(protocol);
    auto d = Export({datum}, protocol, "datum");
    ASSERT_TRUE(d);
    Instances features = d->instancesOf(stepkit::entity::datum_feature);
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(Text(features[0], "name"), "Datum A");
    Instances datums = d->instancesOf(stepkit::entity::datum);
    ASSERT_EQ(datums.size(), 1u);
    EXPECT_EQ(Text(datums[0], "identification"), "A");
    // Attached to a face: the datum's usage names the datum feature (the face's own shape
    // aspect has a usage of its own).
    Instances usages;
    for (stepkit::Instance* u : d->instancesOf(stepkit::entity::geometric_item_specific_usage))
      if (Text(u, "description") == "DATUM") usages.push_back(u);
    ASSERT_EQ(usages.size(), 1u);
    EXPECT_EQ(usages[0]->ref(stepkit::attr::definition), features[0]);
    EXPECT_TRUE(usages[0]->ref(stepkit::attr::identified_item)->isa(stepkit::entity::advanced_face));

    Instances occurrences = d->instancesOf(stepkit::entity::tessellated_annotation_occurrence);
    ASSERT_EQ(occurrences.size(), 1u);
    stepkit::Instance* set = occurrences[0]->ref(stepkit::attr::item);
    ASSERT_TRUE(set && set->isa(stepkit::entity::tessellated_geometric_set));
    EXPECT_EQ(Text(set, "name"), "datum");
    Instances curves = d->instancesOf(stepkit::entity::tessellated_curve_set);
    ASSERT_EQ(curves.size(), 1u);
    // The polyline in model space, on the top face.
    stepkit::Instance* coords = curves[0]->ref(stepkit::attr::coordinates);
    ASSERT_TRUE(coords);
    EXPECT_EQ(coords->integer(stepkit::attr::npoints).value_or(0), 5);
    const stepkit::Aggregate* first = coords->agg(stepkit::attr::position_coords)->at(0).asAggregate();
    EXPECT_EQ(first->reals(), (std::vector<double>{1.0, 1.0, 30.0}));

    Instances planes = d->instancesOf(stepkit::entity::annotation_plane);
    ASSERT_EQ(planes.size(), 1u);
    stepkit::Instance* model = d->instancesOf(stepkit::entity::draughting_model).at(0);
    const auto items = model->agg(stepkit::attr::items)->refs();
    EXPECT_NE(std::find(items.begin(), items.end(), planes[0]), items.end());
    EXPECT_EQ(d->instancesOf(stepkit::entity::mapped_item).size(), 1u);

    // Placeholders from edition 2, leader lines from edition 3.
    const size_t placeholders = d->instancesOf(stepkit::entity::annotation_placeholder_occurrence).size();
    EXPECT_EQ(placeholders, protocol >= 5 ? 1u : 0u);
    EXPECT_EQ(d->instancesOf(stepkit::entity::annotation_placeholder_occurrence_with_leader_line).size(),
              protocol >= 6 ? 1u : 0u);
    EXPECT_EQ(d->instancesOf(stepkit::entity::draughting_model_item_association_with_placeholder).size(),
              protocol >= 5 ? 1u : 0u);
    // The presentation's definition and the link to the semantics, the link also in its plain
    // form (first, for readers that know no placeholder) once a placeholder is written.
    Instances plainLinks;
    for (stepkit::Instance* link : d->instancesOf(stepkit::entity::draughting_model_item_association))
      if (Text(link, "name") == "PMI representation to presentation link" &&
          !link->isa(stepkit::entity::draughting_model_item_association_with_placeholder))
        plainLinks.push_back(link);
    ASSERT_EQ(plainLinks.size(), 1u);
    EXPECT_EQ(plainLinks[0]->ref(stepkit::attr::definition), features[0]);
    EXPECT_EQ(d->instancesOf(stepkit::entity::draughting_model_item_association).size(), protocol >= 5 ? 3u : 2u);

    // Open CASCADE reads a datum only with a tolerance that refers to it; what it reads of the
    // datum's presentation comes with its plane.
    const XdePmi found = ReadXdePmi(out);
    EXPECT_EQ(found.planes, found.graphics);
  }
}

// One annotation of each kind this export converts besides the datum, under every AP242
// edition: each gets its presentation named by its kind, its plane and a shape aspect; Open
// CASCADE reads each presentation with its plane. AP214 has no PMI, and its header claims none.
TEST_F(ExportPmi, EveryKindUnderEveryEditionAndNoneUnderAP214) {
  struct Kind {
    int kind;
    const char* geometryType;
    const char* typeName;
  };
  const Kind kinds[] = {{V3_ANN_NOTE, "note", "NOTE"},
                        {V3_ANN_ROUGHNESS, "surface roughness", "ROUGHNESS"},
                        {V3_ANN_LOCATOR, "general note", "LOCATOR"},
                        {V3_ANN_SPOT_WELD, "weld symbol", "SPOT WELD"},
                        {V3_ANN_LINE_WELD, "weld symbol", "LINE WELD"},
                        {V3_ANN_TABLE, "general note", "TABLE"},
                        {V3_ANN_GRAPHIC_PMI, "general tolerance", "GRAPHIC DATA PMI"}};
  std::vector<AnnotationSpec> specs;
  std::multiset<std::string> expectedTypes, expectedAspects;
  for (const Kind& k : kinds) {
    AnnotationSpec s;
    s.kind = k.kind;
    s.feature = std::string(k.typeName) + " 1";
    s.label = "Text of " + s.feature;
    s.relatedFace = -1;
    specs.push_back(s);
    expectedTypes.insert(k.geometryType);
    expectedAspects.insert(k.typeName);
  }
  for (int protocol : {3, 4, 5, 6, 7}) {
    SCOPED_TRACE(protocol);
    auto d = Export(specs, protocol, "kinds");
    ASSERT_TRUE(d);
    const bool claimed = std::any_of(d->header().description.begin(), d->header().description.end(),
                                     [](const std::string& line) { return line.find("(PMI)") != std::string::npos; });
    if (protocol == 3) {
      EXPECT_TRUE(d->instancesOf(stepkit::entity::draughting_callout).empty());
      EXPECT_FALSE(claimed);
      continue;
    }
    EXPECT_TRUE(claimed);
    std::multiset<std::string> types, aspects;
    for (stepkit::Instance* o : d->instancesOf(stepkit::entity::tessellated_annotation_occurrence))
      types.insert(Text(o->ref(stepkit::attr::item), "name"));
    EXPECT_EQ(types, expectedTypes);
    // Without related geometry each annotation gets a shape aspect of its own, named by kind.
    for (stepkit::Instance* a : d->instancesOf(stepkit::entity::shape_aspect))
      if (a->isExactly(stepkit::entity::shape_aspect)) aspects.insert(Text(a, "description"));
    EXPECT_EQ(aspects, expectedAspects);
    EXPECT_EQ(d->instancesOf(stepkit::entity::annotation_plane).size(), specs.size());
    // The note's text is its semantic text; the other kinds carry none without custom texts.
    EXPECT_EQ(SemanticTexts(*d).size(), 1u);
    const XdePmi found = ReadXdePmi(out);
    EXPECT_EQ(found.graphics, specs.size());
    EXPECT_EQ(found.planes, specs.size());
  }
}

// The "semantic text" property: a note's URL, then its text; custom texts of the annotation
// after them (and alone on a kind without semantics of its own), skipping empty pairs.
TEST_F(ExportPmi, SemanticTextOfNotesAndCustomTexts) {
  AnnotationSpec note;
  note.kind = V3_ANN_NOTE;
  note.feature = "Note 1";
  note.label = "Break sharp edges";
  note.url = "https://example.com/spec";
  note.customTexts = {{"Process", "Deburr"}};
  AnnotationSpec roughness;
  roughness.kind = V3_ANN_ROUGHNESS;
  roughness.feature = "Roughness 1";
  roughness.customTexts = {{"Ra", "0.8"}, {"", ""}, {"", "milled"}};
  ov_TzVztToStepOpt options;
  options.XConvertPMI = 1;
  options.ConvertCustomSemanticText = true;
  auto d = Export({note, roughness}, 5, "texts", &options);
  ASSERT_TRUE(d);
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> entries;  // by owning callout
  for (stepkit::Instance* link : d->instancesOf(stepkit::entity::property_definition_representation)) {
    stepkit::Instance* property = link->ref(stepkit::attr::definition);
    if (Text(property, "name") != "semantic text") continue;
    std::string owner;
    for (stepkit::Instance* a :
         d->usedIn(property, stepkit::entity::draughting_model_item_association, stepkit::attr::definition))
      owner = Text(a->ref(stepkit::attr::identified_item), "name");
    for (stepkit::Instance* item : link->ref(stepkit::attr::used_representation)->agg(stepkit::attr::items)->refs())
      entries[owner].emplace_back(Text(item, "name"), Text(item, "description"));
  }
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(entries["Note 1"], (Entries{{"URL", "https://example.com/spec"},
                                        {"", "Break sharp edges"},
                                        {"Process", "Deburr"}}));
  EXPECT_EQ(entries["Roughness 1"], (Entries{{"Ra", "0.8"}, {"", "milled"}}));
}

// Options decide what is converted: a kind switched off writes nothing and claims nothing; a
// kind asked for as presentation only writes no semantics.
TEST_F(ExportPmi, OptionsSelectKindsAndSemantics) {
  AnnotationSpec note;
  note.kind = V3_ANN_NOTE;
  note.feature = "Note 1";
  AnnotationSpec datum;
  struct Case {
    const char* name;
    int note, gdt;
    size_t callouts, properties, features;
  };
  for (const Case& c : {Case{"all", 1, 1, 2, 1, 1}, Case{"presentation", 2, 2, 2, 0, 0},
                        Case{"gdt_only", 0, 1, 1, 0, 1}, Case{"none", 0, 0, 0, 0, 0}}) {
    SCOPED_TRACE(c.name);
    ov_TzVztToStepOpt options;
    options.XConvertNote = c.note;
    options.XConvertGDT = c.gdt;
    auto d = Export({note, datum}, 6, c.name, &options);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->instancesOf(stepkit::entity::draughting_callout).size(), c.callouts);
    EXPECT_EQ(SemanticTexts(*d).size(), c.properties);
    EXPECT_EQ(d->instancesOf(stepkit::entity::datum_feature).size(), c.features);
    // A model or a kind set with nothing to convert pays nothing: no draughting model.
    EXPECT_EQ(d->instancesOf(stepkit::entity::draughting_model).size(), c.callouts ? 1u : 0u);
  }
}

// Datums are shared by label within a part; a datum without a label is presentation only; an
// annotation without graphics is skipped unless graphics-less PMI is asked for.
TEST_F(ExportPmi, DatumSharingMissingLabelAndMissingGraphics) {
  AnnotationSpec first, second, unlabelled, bare;
  second.feature = "Datum A.2";
  second.relatedFace = 1;
  unlabelled.feature = "Datum ?";
  unlabelled.label.clear();
  bare.feature = "Bare";
  bare.kind = V3_ANN_NOTE;
  bare.graphics = false;
  std::string report;
  auto d = Export({first, second, unlabelled, bare}, 5, "datums", nullptr, &report);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->instancesOf(stepkit::entity::datum_feature).size(), 2u);
  ASSERT_EQ(d->instancesOf(stepkit::entity::datum).size(), 1u);
  EXPECT_EQ(d->instancesOf(stepkit::entity::draughting_callout).size(), 3u);
  EXPECT_NE(report.find("Annotation doesn't have graphic presentation. Skipped (Bare)."), std::string::npos) << report;
  EXPECT_NE(report.find("PMI(NOTE) convert error.(20)"), std::string::npos) << report;

  ov_TzVztToStepOpt options;
  options.XConvertPMI = 1;
  options.ConvertNoGraphicPMI = true;
  d = Export({bare}, 5, "bare", &options);
  ASSERT_TRUE(d);
  Instances callouts = d->instancesOf(stepkit::entity::draughting_callout);
  ASSERT_EQ(callouts.size(), 1u);
  // No presentation: the callout lists the placeholder only.
  EXPECT_TRUE(d->instancesOf(stepkit::entity::tessellated_annotation_occurrence).empty());
  for (stepkit::Instance* member : callouts[0]->agg(stepkit::attr::contents)->refs())
    EXPECT_TRUE(member->isa(stepkit::entity::annotation_placeholder_occurrence));
}

// An annotation without graphics is written when graphics-less PMI is asked for, and always
// when the import made it from semantic PMI without presentation (so that a file read and
// written again keeps it): as a callout showing its placeholder where one can (AP242 edition 2
// on, on a reference plane), otherwise as its semantic entities alone where the kind has them.
// The header claims PMI exactly when some is written.
TEST_F(ExportPmi, AnnotationsWithoutGraphicsKeepTheirSemantics) {
  struct Case {
    const char* name;
    int kind;
    bool fromSemanticPmi, noGraphicPmi, plane;
    int protocol, gdt;  // gdt: the option XConvertGDT, 2 graphics only
    std::size_t features, callouts;
  };
  const Case cases[] = {
      {"native", V3_ANN_DATUM, false, false, true, 7, 1, 0, 0},
      {"imported", V3_ANN_DATUM, true, false, false, 7, 1, 1, 0},
      {"importedFirstEdition", V3_ANN_DATUM, true, false, false, 4, 1, 1, 0},
      {"askedFirstEdition", V3_ANN_DATUM, false, true, true, 4, 1, 1, 0},
      {"askedOnPlane", V3_ANN_DATUM, false, true, true, 5, 1, 1, 1},
      {"askedWithoutPlane", V3_ANN_DATUM, false, true, false, 5, 1, 1, 0},
      {"importedGraphicsOnly", V3_ANN_DATUM, true, false, false, 7, 2, 0, 0},
      {"importedNote", V3_ANN_NOTE, true, false, false, 4, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnnotationSpec spec;
    spec.kind = c.kind;
    spec.graphics = false;
    spec.fill = [&c](GxHandle annotation, GxHandle) {
      if (c.fromSemanticPmi) v3_SetAnnOriginType(annotation, 13);
      if (!c.plane) v3_SetAnnRefPlane(annotation, nullptr);
    };
    ov_TzVztToStepOpt options;
    options.XConvertPMI = 1;
    options.XConvertGDT = c.gdt;
    options.ConvertNoGraphicPMI = c.noGraphicPmi;
    std::string report;
    auto d = Export({spec}, c.protocol, c.name, &options, &report);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->instancesOf(stepkit::entity::datum_feature).size(), c.features) << report;
    EXPECT_EQ(d->instancesOf(stepkit::entity::draughting_callout).size(), c.callouts) << report;
    EXPECT_EQ(d->instancesOf(stepkit::entity::annotation_plane).size(), c.callouts);
    const bool claimed = std::any_of(d->header().description.begin(), d->header().description.end(),
                                     [](const std::string& line) { return line.find("(PMI)") != std::string::npos; });
    EXPECT_EQ(claimed, c.features + c.callouts > 0);
    if (c.features + c.callouts == 0) {
      EXPECT_NE(report.find("Annotation doesn't have graphic presentation. Skipped"), std::string::npos) << report;
      continue;
    }
    // the datum on its face, whichever road wrote it
    Instances datums = d->instancesOf(stepkit::entity::datum);
    ASSERT_EQ(datums.size(), 1u);
    EXPECT_EQ(Text(datums[0], "identification"), "A");
    EXPECT_EQ(d->instancesOf(stepkit::entity::geometric_item_specific_usage).size(), c.callouts == 0 ? 1u : 2u)
        << "without a callout only the datum feature names the face";
  }
}

// Annotations relating each other, even in a cycle, are each converted once, the related one
// first, and related graphic PMI is tied to its callout in both directions.
TEST_F(ExportPmi, RelatedAnnotationsConvertOnceAndRelateTheirCallouts) {
  ax_clrall();
  GxbPart part;
  ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  AnnotationSpec a, b;
  a.kind = b.kind = V3_ANN_GRAPHIC_PMI;
  a.feature = "A";
  b.feature = "B";
  a.relatedFace = b.relatedFace = -1;
  GxHandle ha = pmitest::AddAnnotation(part, a), hb = pmitest::AddAnnotation(part, b);
  GxHandle toB[] = {v3_CastAttributeToElement(hb), part.faces[2]}, toA[] = {v3_CastAttributeToElement(ha)};
  ASSERT_EQ(v3_SetAnnRelElem3(ha, toB, 2), 0);
  ASSERT_EQ(v3_SetAnnRelElem3(hb, toA, 1), 0);
  ASSERT_EQ(v3_AttachModelOccTree(test_support::Model3(), part.tree), 0);
  auto d = ExportCurrent("cycle", 6);
  ASSERT_TRUE(d);
  Instances callouts = d->instancesOf(stepkit::entity::draughting_callout);
  ASSERT_EQ(callouts.size(), 2u);
  EXPECT_EQ(Text(callouts[0], "name"), "B");  // related to A, so before it
  Instances relationships = d->instancesOf(stepkit::entity::draughting_callout_relationship);
  EXPECT_EQ(relationships.size(), 2u);
  // A's face is its shape aspect; B, related to an annotation only, gets one of its own.
  std::map<std::string, stepkit::Instance*> aspects;
  for (stepkit::Instance* a : d->instancesOf(stepkit::entity::draughting_model_item_association))
    aspects[Text(a->ref(stepkit::attr::identified_item), "name")] = a->ref(stepkit::attr::definition);
  ASSERT_TRUE(aspects["A"] && aspects["B"]);
  EXPECT_EQ(Text(aspects["B"], "description"), "GRAPHIC DATA PMI");
  Instances usages;  // the usages that are not presentation associations
  for (stepkit::Instance* u :
       d->usedIn(aspects["A"], stepkit::entity::item_identified_representation_usage, stepkit::attr::definition))
    if (u->isExactly(stepkit::entity::geometric_item_specific_usage)) usages.push_back(u);
  ASSERT_EQ(usages.size(), 1u);
  EXPECT_TRUE(usages[0]->ref(stepkit::attr::identified_item)->isa(stepkit::entity::advanced_face));
}

// The placeholder: the text's placement turned by the orientation, the line spacing of the
// font, the leader's end as anchor, and from edition 3 the leader line ending on the face.
TEST_F(ExportPmi, PlaceholderPlacementSpacingAndLeader) {
  AnnotationSpec note;
  note.kind = V3_ANN_NOTE;
  note.feature = "Note 1";
  note.orientation = 1.5707963267948966;
  note.fontSize = 3.5;
  note.leader = true;
  for (int protocol : {5, 6}) {
    SCOPED_TRACE(protocol);
    auto d = Export({note}, protocol, "placeholder");
    ASSERT_TRUE(d);
    Instances placeholders = d->instancesOf(stepkit::entity::annotation_placeholder_occurrence);
    ASSERT_EQ(placeholders.size(), 1u);
    stepkit::Instance* p = placeholders[0];
    EXPECT_EQ(p->real(stepkit::attr::line_spacing).value_or(0), 3.5);
    EXPECT_EQ(p->enumName(stepkit::attr::role).value_or(""), "gps_data");
    const auto elements = p->ref(stepkit::attr::item)->agg(stepkit::attr::elements)->refs();
    ASSERT_EQ(elements.size(), 2u);  // the placement, then the leader's end
    stepkit::Instance* reference = elements[0]->ref(stepkit::attr::ref_direction);
    const std::vector<double> along = reference->agg(stepkit::attr::direction_ratios)->reals();
    EXPECT_NEAR(along[0], 0.0, 1e-9);
    EXPECT_NEAR(along[1], 1.0, 1e-9);
    EXPECT_EQ(elements[0]->ref(stepkit::attr::location)->agg(stepkit::attr::coordinates)->reals(),
              (std::vector<double>{2, 3, 30}));
    EXPECT_EQ(elements[1]->agg(stepkit::attr::coordinates)->reals(), (std::vector<double>{5, 5, 30}));
    Instances lines = d->instancesOf(stepkit::entity::annotation_to_model_leader_line);
    ASSERT_EQ(lines.size(), protocol >= 6 ? 1u : 0u);
    if (lines.empty()) continue;
    const auto points = lines[0]->agg(stepkit::attr::geometric_elements)->refs();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1]->enumName(stepkit::attr::symbol_applied).value_or(""), "positive_arrowhead");
    EXPECT_TRUE(points[1]->isa(stepkit::entity::apll_point_with_surface));
  }
}

// A leader that names nothing it ends on (as read from files whose leader points carry no
// surface) ends on the annotation's face: its only one, or of several the one at its end; it
// is left out only when the annotation names no face either.
TEST_F(ExportPmi, LeaderWithoutTargetEndsOnTheAnnotatedFace) {
  GxbPart box;
  ax_clrall();
  ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &box), 0);
  // the face whose middle is nearest the leader's end, (5, 5, 30)
  int top = -1;
  double best = 1e300;
  for (std::size_t i = 0; i < std::size(box.faces); ++i) {
    int count = 0;
    GxHandle* edges = nullptr;
    AxFreeGuard<GxHandle> guard(&edges);
    ASSERT_EQ(ax_GetFaceAllAroundEdge(box.faces[i], &count, &edges), 0);
    double sum[3] = {0, 0, 0};
    for (int e = 0; e < count; ++e) {
      GxHandle vertex = nullptr;
      double xyz[3];
      ASSERT_EQ(ax_GetEdgeStartVertex(edges[e], &vertex), 0);
      ASSERT_EQ(ax_GetVertexGeometry(vertex, xyz), 0);
      for (int k = 0; k < 3; ++k) sum[k] += xyz[k] / count;
    }
    const double d = std::hypot(sum[0] - 5, sum[1] - 5, sum[2] - 30);
    if (d < best) best = d, top = static_cast<int>(i);
  }
  ASSERT_GE(top, 0);
  const int other = top == 0 ? 1 : 0;
  struct LeaderCase {
    const char* name;
    std::vector<int> faces;
    std::size_t lines;
  };
  const LeaderCase cases[] = {
      {"one face", {top}, 1},
      {"two faces", {other, top}, 1},
      {"no face", {}, 0},
  };
  for (const LeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    AnnotationSpec note;
    note.kind = V3_ANN_NOTE;
    note.feature = "Note 1";
    note.leader = true;
    note.leaderRelated = false;
    note.relatedFace = -1;
    note.relatedFaces = c.faces;
    auto d = Export({note}, 6, "leader_target");
    ASSERT_TRUE(d);
    Instances lines = d->instancesOf(stepkit::entity::annotation_to_model_leader_line);
    ASSERT_EQ(lines.size(), c.lines);
    if (lines.empty()) continue;
    stepkit::Instance* end = lines[0]->agg(stepkit::attr::geometric_elements)->refs().back();
    ASSERT_TRUE(end->isa(stepkit::entity::apll_point_with_surface));
    stepkit::Instance* face = end->ref(stepkit::attr::associated_surface);
    ASSERT_TRUE(face && face->isa(stepkit::entity::advanced_face));
    // the face's own usage names it for the annotation; its plane passes through the end
    stepkit::Instance* plane = face->ref(stepkit::attr::face_geometry);
    ASSERT_TRUE(plane && plane->isa(stepkit::entity::plane));
    const std::vector<double> origin =
        plane->ref(stepkit::attr::position)->ref(stepkit::attr::location)->agg(stepkit::attr::coordinates)->reals();
    const std::vector<double> normal =
        plane->ref(stepkit::attr::position)->ref(stepkit::attr::axis)->agg(stepkit::attr::direction_ratios)->reals();
    const double offset = (5 - origin[0]) * normal[0] + (5 - origin[1]) * normal[1] + (30 - origin[2]) * normal[2];
    EXPECT_NEAR(offset, 0.0, 1e-9);
  }
}

// An annotation on a face of a polygon (tessellated) volume, as the import makes it from files
// of tessellated geometry, names the triangulated face written for it.
TEST_F(ExportPmi, AnnotationOnAPolygonFaceNamesItsTriangulatedFace) {
  ax_clrall();
  GxbPart part;
  ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  GxHandle polygons = nullptr, volume = nullptr;
  ASSERT_EQ(gxbAddPolygonBox(part, &polygons, &volume), 0);
  int count = 0;
  GxHandle* faces = nullptr;
  AxFreeGuard<GxHandle> guard(&faces);
  ASSERT_EQ(v3_GetPolygonVolumeAllFace(volume, &count, &faces), 0);
  ASSERT_GT(count, 0);
  AnnotationSpec note;
  note.kind = V3_ANN_NOTE;
  note.feature = "Note 1";
  note.relatedFace = -1;
  GxHandle a = pmitest::AddAnnotation(part, note);
  GxHandle element = v3_CastPolygonFaceToElement(faces[0]);
  ASSERT_EQ(v3_SetAnnRelElem3(a, &element, 1), 0);
  ASSERT_EQ(v3_AttachModelOccTree(test_support::Model3(), part.tree), 0);
  auto d = ExportCurrent("polygon_face", 7);
  ASSERT_TRUE(d);
  Instances usages = d->instancesOf(stepkit::entity::geometric_item_specific_usage);
  ASSERT_EQ(usages.size(), 1u);
  stepkit::Instance* item = usages[0]->ref(stepkit::attr::identified_item);
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->isa(stepkit::entity::triangulated_face)) << item->typeName();
  stepkit::Instance* representation = usages[0]->ref(stepkit::attr::used_representation);
  ASSERT_TRUE(representation);
  const auto items = representation->agg(stepkit::attr::items)->refs();
  bool holdsFace = false;
  for (stepkit::Instance* held : items)
    if (held == item) holdsFace = true;
    else if (held->isa(stepkit::entity::tessellated_solid) || held->isa(stepkit::entity::tessellated_shell))
      for (stepkit::Instance* f : held->agg(stepkit::attr::items)->refs()) holdsFace = holdsFace || f == item;
  EXPECT_TRUE(holdsFace) << representation->typeName();
}

// Graphic elements of another look than their annotation's share one over-riding styled item;
// filled polygons become one fan each with the plane's normal.
TEST_F(ExportPmi, ElementLooksAndFilledPolygons) {
  ax_clrall();
  GxbPart part;
  ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  AnnotationSpec spec;
  spec.kind = V3_ANN_ROUGHNESS;
  spec.feature = "Roughness 1";
  spec.graphics = false;
  GxHandle a = pmitest::AddAnnotation(part, spec);
  ASSERT_EQ(v3_SetAnnColor(a, 0, 0, 1, 1), 0);  // blue annotation
  GxHandle elements[3];
  for (GxHandle& e : elements) e = pmitest::Make(V3_ANN_GRAPHIC_ELEM, part.brep);
  const double line[] = {0, 0, 30, 5, 0, 30};
  for (GxHandle e : elements) ASSERT_EQ(v3_AddAnnRaw3DPolyline(e, line, 6), 0);
  ASSERT_EQ(v3_SetAnnColor(elements[1], 1, 0, 0, 1), 0);  // two red ones
  ASSERT_EQ(v3_SetAnnColor(elements[2], 1, 0, 0, 1), 0);
  GxHandle polygons = nullptr;
  ASSERT_EQ(v3_CreateDefaultPolygonSet(0, &polygons), 0);
  std::int64_t corners[4];
  const double square[4][3] = {{0, 0, 30}, {2, 0, 30}, {2, 2, 30}, {0, 2, 30}};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(v3_AddDefaultPolygonSetVertex(polygons, square[i], &corners[i]), 0);
  std::int64_t polygon = 0;
  ASSERT_EQ(v3_AddDefaultPolygonSetPolygon(polygons, 4, corners, nullptr, &polygon), 0);
  ASSERT_EQ(v3_SetAnnRawPolygonSet(elements[2], polygons), 0);
  for (GxHandle e : elements) ASSERT_EQ(v3_SetGraphicDataElem(a, &e, 1), 0);
  ASSERT_EQ(v3_AttachModelOccTree(test_support::Model3(), part.tree), 0);
  auto d = ExportCurrent("looks", 7);
  ASSERT_TRUE(d);

  Instances overriding = d->instancesOf(stepkit::entity::over_riding_styled_item);
  ASSERT_EQ(overriding.size(), 1u);
  stepkit::Instance* main = d->instancesOf(stepkit::entity::tessellated_annotation_occurrence).at(0);
  if (main == overriding[0]) main = d->instancesOf(stepkit::entity::tessellated_annotation_occurrence).at(1);
  EXPECT_EQ(overriding[0]->ref(stepkit::attr::over_ridden_style), main);
  EXPECT_EQ(main->ref(stepkit::attr::item)->agg(stepkit::attr::children)->size(),
            4u);  // three curve sets, one surface set
  EXPECT_EQ(overriding[0]->ref(stepkit::attr::item)->agg(stepkit::attr::children)->size(),
            3u);  // those of the two red elements
  Instances surfaces = d->instancesOf(stepkit::entity::complex_triangulated_surface_set);
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_EQ(surfaces[0]->agg(stepkit::attr::normals)->at(0).asAggregate()->reals(), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(surfaces[0]->agg(stepkit::attr::triangle_fans)->at(0).asAggregate()->integers(),
            (std::vector<int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(surfaces[0]->integer(stepkit::attr::pnmax).value_or(0), 4);
}

// An assembly's annotation on a face of one of its parts, seen through that part's occurrence:
// a component_path_shape_aspect located by the occurrence, shared by a second annotation on
// the same face and occurrence.
TEST_F(ExportPmi, AssemblyAnnotationsReachPartFacesThroughTheirOccurrence) {
  pmitest::BuildAssemblyWithNotes({"Note 1", "Note 2"});
  auto d = ExportCurrent("assembly", 6);
  ASSERT_TRUE(d);
  Instances paths = d->instancesOf(stepkit::entity::component_path_shape_aspect);
  ASSERT_EQ(paths.size(), 1u);
  stepkit::Instance* nauo = paths[0]->ref(stepkit::attr::location);
  ASSERT_TRUE(nauo && nauo->isa(stepkit::entity::next_assembly_usage_occurrence));
  EXPECT_EQ(d->instancesOf(stepkit::entity::next_assembly_usage_occurrence).size(), 2u);  // no extra, empty one
  EXPECT_TRUE(paths[0]->ref(stepkit::attr::component_shape_aspect));
  // Both notes point at the one path aspect; the draughting model is the assembly's.
  size_t onPath = 0;
  for (stepkit::Instance* a : d->instancesOf(stepkit::entity::draughting_model_item_association))
    if (a->ref(stepkit::attr::definition) == paths[0]) ++onPath;
  EXPECT_EQ(onPath, 2u);
}

// Two assembly levels down, the path is a multi_level_reference_designator listing the outer
// occurrence first (its product definitions are derived from them).
TEST_F(ExportPmi, TwoLevelsDownThePathIsAReferenceDesignator) {
  ax_clrall();
  GxbPart part;
  ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
  double shifted[16] = {1, 0, 0, 40, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GxbAssembly pair;
  ASSERT_EQ(gxbCreateAssemblyOfTwo("Pair", part, nullptr, shifted, &pair), 0);
  GxHandle top = nullptr, rep = nullptr, tree = nullptr, root = nullptr, placed = nullptr;
  ASSERT_EQ(v3_CreateComponent(test_support::Model3(), V3_COMPONENT_ASSEMBLY, &top), 0);
  v3_SetComponentName(top, "Top");
  v3_CreateComponentRepresentation(top, &rep);
  v3_CreateComponentOccTree(top, rep, &tree);
  v3_GetOccTreeRootOccurrence(tree, &root);
  ASSERT_EQ(v3_AddOccurrenceChildFromOccTree(root, pair.tree, &placed), 0);
  // The second block of the pair, as the top assembly holds it.
  GxHandle pairOccurrence = nullptr, first = nullptr, second = nullptr, blockOccurrence = nullptr;
  ASSERT_EQ(v3_GetOccInstChildOccurrence(placed, &pairOccurrence), 0);
  ASSERT_EQ(v3_GetOccurrenceFirstChildOccInst(pairOccurrence, &first), 0);
  ASSERT_EQ(v3_GetOccInstNextInParentOccurrence(first, &second), 0);
  ASSERT_EQ(v3_GetOccInstChildOccurrence(second, &blockOccurrence), 0);
  GxHandle alias = nullptr, reference = nullptr;
  ASSERT_EQ(v3_PrepareElementAliasFor(part.brep, part.faces[0], &alias), 0);
  ASSERT_EQ(v3_CreateElementReference(tree, blockOccurrence, alias, &reference), 0);
  AnnotationSpec note;
  note.kind = V3_ANN_NOTE;
  note.feature = "Note 1";
  note.relatedFace = -1;
  GxHandle a = pmitest::AddAnnotation(part, note, tree);
  ASSERT_EQ(v3_SetAnnRelElem3(a, &reference, 1), 0);
  ASSERT_EQ(v3_AttachModelOccTree(test_support::Model3(), tree), 0);
  auto d = ExportCurrent("two_levels", 7);
  ASSERT_TRUE(d);
  Instances paths = d->instancesOf(stepkit::entity::component_path_shape_aspect);
  ASSERT_EQ(paths.size(), 1u);
  stepkit::Instance* designator = paths[0]->ref(stepkit::attr::location);
  ASSERT_TRUE(designator && designator->isa(stepkit::entity::multi_level_reference_designator));
  const auto location = designator->agg(stepkit::attr::location)->refs();
  ASSERT_EQ(location.size(), 2u);
  // Outer first: the top assembly's occurrence of the pair, then the pair's of the block.
  EXPECT_EQ(location[0]->ref(stepkit::attr::related_product_definition),
            location[1]->ref(stepkit::attr::relating_product_definition));
  EXPECT_EQ(Text(location[0]
                     ->ref(stepkit::attr::relating_product_definition)
                     ->ref(stepkit::attr::formation)
                     ->ref(stepkit::attr::of_product),
                 "name"),
            "Top");
  EXPECT_EQ(Text(location[1]
                     ->ref(stepkit::attr::related_product_definition)
                     ->ref(stepkit::attr::formation)
                     ->ref(stepkit::attr::of_product),
                 "name"),
            "Block");
}

TEST(G2SPmiPlaceholderConverter, TerminatorSymbols) {
  const std::map<int, int> expected = {{0, 4},  {1, 5},  {4, 5},  {5, 0},  {8, 0},  {9, 4},  {11, 6}, {12, 6},
                                       {13, 5}, {17, 4}, {20, 5}, {22, 4}, {26, 5}, {27, 4}, {28, 4}, {-1, 4}};
  for (const auto& [type, symbol] : expected)
    EXPECT_EQ(G2SPmiPlaceholderConverter::SymbolOfTerminatorType(type, 4), symbol) << type;
}

// A dimension as a CAD system leaves it: type, value record (nominal value, tolerance of the
// given representation, limits or fit class) and related faces.
struct DimensionCase {
  const char* name;
  int type;
  int symbol;                // symbol type of the value record
  std::vector<int> faces;
  double value;
  int toleranceRep;          // 0 none, 1 symmetric, 2 deviation, 3 limits
  double upper, lower;       // deviations or limits
  const char* fit;           // hole fit class
  const char* entity;        // what the export writes
  const char* entityName;
};

const DimensionCase kDimensions[] = {
    {"Distance", 1, 0, {0, 1}, 30.0, 1, 0.1, -0.1, "", "dimensional_location", "linear distance"},
    {"Hole", 10, 14, {2}, 20.0, 2, 0.1, 0.0, "", "dimensional_size", "diameter"},
    {"Thickness", 1, 0, {3}, 10.0, 3, 10.2, 9.9, "", "dimensional_size", "thickness"},
    {"Bore", 10, 14, {4}, 12.0, 0, 0.0, 0.0, "H7", "dimensional_size", "diameter"},
};

AnnotationSpec DimensionSpec(const DimensionCase& c) {
  AnnotationSpec s;
  s.kind = V3_ANN_DIMENSION;
  s.feature = c.name;
  s.relatedFaces = c.faces;
  s.fill = [c](GxHandle a, GxHandle owner) {
    ASSERT_EQ(v3_SetDimensionType(a, c.type), 0);
    GxHandle value = pmitest::Make(V3_ANN_STRUCT_VALUE, owner);
    v3_SetStructuredValueValue(value, c.value);
    v3_SetStructuredValueDecimal(value, 2);
    if (c.symbol) v3_SetStructuredValueSymbolType(value, c.symbol);
    v3_SetStructuredValueToleranceRep(value, c.toleranceRep);
    v3_SetStructuredValueToleranceDecimal(value, 2);
    if (c.toleranceRep == 1 || c.toleranceRep == 2) {
      v3_SetStructuredValueToleranceUpper(value, c.upper);
      v3_SetStructuredValueToleranceLower(value, c.lower);
      if (c.toleranceRep == 1) v3_SetStructuredValueTolerancePlusMinusAsString(value, "0.10");
    } else if (c.toleranceRep == 3) {
      v3_SetStructuredValueImmediateUpper(value, c.upper);
      v3_SetStructuredValueImmediateLower(value, c.lower);
    }
    if (*c.fit) v3_SetStructuredValueHoleFitToleranceClassAsString(value, c.fit);
    ASSERT_EQ(v3_SetDimensionStructuredValue(a, value), 0);
  };
  return s;
}

double MeasureValue(stepkit::Instance* measure) {
  return measure ? measure->real(stepkit::attr::value_component).value_or(-999.0) : -999.0;
}

// Each dimension becomes its semantic dimension with the value representation and tolerance
// of the model, linked to its callout, and Open CASCADE's XDE reader finds it with the same
// type, value and tolerances.
TEST_F(ExportPmi, DimensionsWithValuesAndTolerances) {
  std::vector<AnnotationSpec> specs;
  for (const DimensionCase& c : kDimensions) specs.push_back(DimensionSpec(c));
  ov_TzVztToStepOpt options;
  options.XConvertPMI = 1;
  options.ConvertLimitsAndFits = true;
  std::string report;
  auto d = Export(specs, 7, "dimensions", &options, &report);
  ASSERT_TRUE(d);
  EXPECT_EQ(report.find("PMI dimensions not converted"), std::string::npos) << report;

  std::map<std::string, stepkit::Instance*> byCallout;  // callout name -> semantic dimension
  for (stepkit::Instance* link : d->instancesOf(stepkit::entity::draughting_model_item_association)) {
    if (Text(link, "name") != "PMI representation to presentation link") continue;
    byCallout[Text(link->ref(stepkit::attr::identified_item), "name")] = link->ref(stepkit::attr::definition);
  }
  std::map<stepkit::Instance*, stepkit::Instance*> representationOf, toleranceOf;
  for (stepkit::Instance* r : d->instancesOf(stepkit::entity::dimensional_characteristic_representation))
    representationOf[r->ref(stepkit::attr::dimension)] = r->ref(stepkit::attr::representation);
  for (stepkit::Instance* t : d->instancesOf(stepkit::entity::plus_minus_tolerance))
    toleranceOf[t->ref(stepkit::attr::toleranced_dimension)] = t;

  for (const DimensionCase& c : kDimensions) {
    SCOPED_TRACE(c.name);
    stepkit::Instance* dimension = byCallout[c.name];
    ASSERT_TRUE(dimension);
    EXPECT_TRUE(dimension->isExactly(c.entity));
    EXPECT_EQ(Text(dimension, "name"), c.entityName);
    stepkit::Instance* representation = representationOf[dimension];
    ASSERT_TRUE(representation && representation->isa(stepkit::entity::shape_dimension_representation));
    std::map<std::string, double> items;
    for (stepkit::Instance* item : representation->agg(stepkit::attr::items)->refs())
      items[Text(item, "name")] = MeasureValue(item);
    EXPECT_DOUBLE_EQ(items["nominal value"], c.value);
    stepkit::Instance* tolerance = toleranceOf[dimension];
    if (c.toleranceRep == 1 || c.toleranceRep == 2) {
      ASSERT_TRUE(tolerance);
      stepkit::Instance* range = tolerance->ref(stepkit::attr::range);
      ASSERT_TRUE(range && range->isa(stepkit::entity::tolerance_value));
      EXPECT_DOUBLE_EQ(MeasureValue(range->ref(stepkit::attr::upper_bound)), c.upper);
      EXPECT_DOUBLE_EQ(MeasureValue(range->ref(stepkit::attr::lower_bound)), c.lower);
    } else if (c.toleranceRep == 3) {
      EXPECT_FALSE(tolerance);
      EXPECT_DOUBLE_EQ(items["upper limit"], c.upper);
      EXPECT_DOUBLE_EQ(items["lower limit"], c.lower);
    } else {
      ASSERT_TRUE(tolerance);
      stepkit::Instance* fits = tolerance->ref(stepkit::attr::range);
      ASSERT_TRUE(fits && fits->isa(stepkit::entity::limits_and_fits));
      EXPECT_EQ(Text(fits, "form_variance"), "H");
      EXPECT_EQ(Text(fits, "grade"), "7");
      EXPECT_EQ(Text(fits, "zone_variance"), "hole");
    }
  }

  test_support::XdeDocument xde(out, test_support::XdeRead::Shapes);
  ASSERT_TRUE(xde.ok());
  TDF_LabelSequence labels;
  xde.DimTols()->GetDimensionLabels(labels);
  std::vector<Handle(XCAFDimTolObjects_DimensionObject)> found;
  for (TDF_LabelSequence::Iterator it(labels); it.More(); it.Next()) {
    Handle(XCAFDoc_Dimension) dimension;
    if (it.Value().FindAttribute(XCAFDoc_Dimension::GetID(), dimension) && !dimension->GetObject().IsNull())
      found.push_back(dimension->GetObject());
  }
  ASSERT_EQ(found.size(), std::size(kDimensions));
  const std::map<std::string, XCAFDimTolObjects_DimensionType> types = {
      {"Distance", XCAFDimTolObjects_DimensionType_Location_LinearDistance},
      {"Hole", XCAFDimTolObjects_DimensionType_Size_Diameter},
      {"Thickness", XCAFDimTolObjects_DimensionType_Size_Thickness},
      {"Bore", XCAFDimTolObjects_DimensionType_Size_Diameter}};
  for (const DimensionCase& c : kDimensions) {
    SCOPED_TRACE(c.name);
    // Each is found by its type and semantic name, and its nominal value or limits.
    Handle(XCAFDimTolObjects_DimensionObject) object;
    for (const auto& candidate : found) {
      if (candidate->GetType() != types.at(c.name) || candidate->GetSemanticName().IsNull() ||
          c.entityName != std::string(candidate->GetSemanticName()->ToCString()))
        continue;
      const bool same = c.toleranceRep == 3 ? std::abs(candidate->GetUpperBound() - c.upper) < 1e-9
                                            : std::abs(candidate->GetValue() - c.value) < 1e-9;
      if (same) object = candidate;
    }
    ASSERT_FALSE(object.IsNull());
    if (c.toleranceRep == 3) {
      ASSERT_TRUE(object->IsDimWithRange());
      EXPECT_NEAR(object->GetUpperBound(), c.upper, 1e-9);
      EXPECT_NEAR(object->GetLowerBound(), c.lower, 1e-9);
      continue;
    }
    EXPECT_NEAR(object->GetValue(), c.value, 1e-9);
    if (c.toleranceRep == 1 || c.toleranceRep == 2) {
      ASSERT_TRUE(object->IsDimWithPlusMinusTolerance());
      EXPECT_NEAR(object->GetUpperTolValue(), c.upper, 1e-9);
      // Open CASCADE keeps the lower deviation as the amount below the nominal value.
      EXPECT_NEAR(object->GetLowerTolValue(), -c.lower, 1e-9);
    } else {
      ASSERT_TRUE(object->IsDimWithClassOfTolerance());
      Standard_Boolean hole = false;
      XCAFDimTolObjects_DimensionFormVariance variance = XCAFDimTolObjects_DimensionFormVariance_None;
      XCAFDimTolObjects_DimensionGrade grade = XCAFDimTolObjects_DimensionGrade_IT01;
      ASSERT_TRUE(object->GetClassOfTolerance(hole, variance, grade));
      EXPECT_TRUE(hole);
      EXPECT_EQ(variance, XCAFDimTolObjects_DimensionFormVariance_H);
      EXPECT_EQ(grade, XCAFDimTolObjects_DimensionGrade_IT7);
    }
  }
}

// Dimensions the import made from semantic PMI without presentation are written again as
// semantic dimensions without callout: a location between its two faces, a size on its face.
// One whose related geometry is gone has nothing to stand on: it writes no dimension and the
// run says so.
TEST_F(ExportPmi, DimensionsFromSemanticPmiWithoutGraphics) {
  std::vector<AnnotationSpec> specs;
  for (const DimensionCase& c : {kDimensions[0], kDimensions[1]}) {
    AnnotationSpec s = DimensionSpec(c);
    s.graphics = false;
    s.fill = [fill = s.fill](GxHandle a, GxHandle owner) {
      fill(a, owner);
      v3_SetAnnOriginType(a, 13);
      v3_SetAnnRefPlane(a, nullptr);
    };
    specs.push_back(s);
  }
  AnnotationSpec lost = specs.back();
  lost.feature = "Lost";
  lost.relatedFaces.clear();
  lost.relatedFace = -1;
  specs.push_back(lost);
  ov_TzVztToStepOpt options;
  options.XConvertPMI = 1;
  std::string report;
  auto d = Export(specs, 7, "semantic_dimensions", &options, &report);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->instancesOf(stepkit::entity::draughting_callout).empty());
  EXPECT_EQ(d->instancesOf(stepkit::entity::dimensional_location).size(), 1u);
  EXPECT_EQ(d->instancesOf(stepkit::entity::dimensional_size).size(), 1u);
  EXPECT_EQ(d->instancesOf(stepkit::entity::plus_minus_tolerance).size(), 2u);
  EXPECT_NE(report.find("convert error.(30)"), std::string::npos) << report;
  test_support::XdeDocument xde(out, test_support::XdeRead::Shapes);
  ASSERT_TRUE(xde.ok());
  TDF_LabelSequence labels;
  xde.DimTols()->GetDimensionLabels(labels);
  EXPECT_EQ(labels.Length(), 2);
}

// A dimension a file gave as a location stays a linear-distance location when its related
// elements do not fall into two separate sides (one face, two faces that touch), with or
// without its presentation; a size form and an unknown form of one face stay sizes. The name
// the model keeps is written where it refines the type's, the sides the model keeps stay in
// their order, and a directed location is written so while its sides are known.
TEST_F(ExportPmi, LocationFormKeepsItsKindWhateverItsElements) {
  struct FormCase {
    const char* name;
    int form;
    std::vector<int> faces;
    bool graphics;
    const char* entity;
    const char* entityName;
    const char* kept = "";  // the name the model keeps
    int relating = 0;       // the related elements of the relating side
    bool directed = false;
  };
  const FormCase cases[] = {
      {"OneFace", 2, {0}, true, "dimensional_location", "linear distance"},
      {"OneFaceSemantic", 2, {0}, false, "dimensional_location", "linear distance"},
      {"Touching", 2, {0, 2, 3}, true, "dimensional_location", "linear distance"},
      {"SizeForm", 1, {0}, true, "dimensional_size", "thickness"},
      {"Unknown", 0, {0}, true, "dimensional_size", "thickness"},
      {"SidesNamed", 2, {0, 1}, true, "dimensional_location", "linear distance outer outer", "linear distance outer outer"},
      // a name of another kind is not the dimension's: the type's name is written
      {"NameOfASize", 2, {0, 1}, true, "dimensional_location", "linear distance", "toroidal minor radius"},
      {"NameOfASizeOnASize", 1, {0}, true, "dimensional_size", "thickness", "toroidal minor radius"},
      {"Directed", 2, {0, 1}, true, "directed_dimensional_location", "linear distance centre inner",
       "linear distance centre inner", 1, true},
      {"DirectedTheOtherWay", 2, {1, 0}, true, "directed_dimensional_location", "linear distance", "", 1, true},
      // without its sides a direction would be a guess: a plain location
      {"DirectedSidesUnknown", 2, {0, 1}, true, "dimensional_location", "linear distance", "", 0, true},
  };
  std::vector<AnnotationSpec> specs;
  for (const FormCase& c : cases) {
    AnnotationSpec s = DimensionSpec(kDimensions[0]);
    s.feature = c.name;
    s.relatedFaces = c.faces;
    s.graphics = c.graphics;
    s.fill = [fill = s.fill, c](GxHandle a, GxHandle owner) {
      fill(a, owner);
      if (c.form) v3_SetDimensionForm(a, c.form);
      if (*c.kept) v3_SetDimensionName(a, c.kept);
      if (c.relating) v3_SetDimensionRelatingCount(a, c.relating);
      if (c.directed) v3_SetDimensionDirected(a, 1);
      if (!c.graphics) {
        v3_SetAnnOriginType(a, 13);
        v3_SetAnnRefPlane(a, nullptr);
      }
    };
    specs.push_back(s);
  }
  ov_TzVztToStepOpt options;
  options.XConvertPMI = 1;
  std::string report;
  auto d = Export(specs, 7, "dimension_forms", &options, &report);
  ASSERT_TRUE(d);
  EXPECT_EQ(report.find("convert error"), std::string::npos) << report;
  // each dimension by the callout it is linked to; the one without graphics has none
  std::map<std::string, stepkit::Instance*> byName;
  for (stepkit::Instance* r : d->instancesOf(stepkit::entity::dimensional_characteristic_representation)) {
    stepkit::Instance* dimension = r->ref(stepkit::attr::dimension);
    std::string name = "OneFaceSemantic";
    for (stepkit::Instance* link : d->instancesOf(stepkit::entity::draughting_model_item_association))
      if (link->ref(stepkit::attr::definition) == dimension)
        name = Text(link->ref(stepkit::attr::identified_item), "name");
    byName[name] = dimension;
  }
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    stepkit::Instance* dimension = byName[c.name];
    ASSERT_TRUE(dimension);
    EXPECT_TRUE(dimension->isExactly(c.entity));
    EXPECT_EQ(Text(dimension, "name"), c.entityName);
    if (dimension->isa(stepkit::entity::dimensional_location)) {
      EXPECT_TRUE(dimension->ref(stepkit::attr::relating_shape_aspect));
      EXPECT_TRUE(dimension->ref(stepkit::attr::related_shape_aspect));
    }
  }
  // the sides kept in their order: one direction's origin is the other's end
  auto faceOf = [&d](stepkit::Instance* aspect) -> stepkit::Instance* {
    for (stepkit::Instance* usage : d->instancesOf(stepkit::entity::geometric_item_specific_usage))
      if (usage->ref(stepkit::attr::definition) == aspect) return usage->ref(stepkit::attr::identified_item);
    return nullptr;
  };
  stepkit::Instance* one = byName["Directed"];
  stepkit::Instance* other = byName["DirectedTheOtherWay"];
  ASSERT_TRUE(one && other);
  EXPECT_TRUE(faceOf(one->ref(stepkit::attr::relating_shape_aspect)));
  EXPECT_EQ(faceOf(one->ref(stepkit::attr::relating_shape_aspect)),
            faceOf(other->ref(stepkit::attr::related_shape_aspect)));
  EXPECT_EQ(faceOf(one->ref(stepkit::attr::related_shape_aspect)),
            faceOf(other->ref(stepkit::attr::relating_shape_aspect)));
}

// Every AP242 edition takes the dimensions with their tolerances, limits, fits and modifiers
// (the export checks each file against its schema).
TEST_F(ExportPmi, DimensionsUnderEveryEdition) {
  std::vector<AnnotationSpec> specs;
  for (const DimensionCase& c : kDimensions) specs.push_back(DimensionSpec(c));
  specs[0].fill = [fill = specs[0].fill](GxHandle a, GxHandle owner) {
    fill(a, owner);
    v3_SetDimensionBasicFlag(a, 1);
    v3_SetDimensionSuffix(a, "#{statistical-tolerance}");
  };
  ov_TzVztToStepOpt options;
  options.XConvertPMI = 1;
  options.ConvertLimitsAndFits = true;
  for (int protocol : {4, 5, 6, 7}) {
    SCOPED_TRACE(protocol);
    auto d = Export(specs, protocol, "dimension_editions", &options);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->instancesOf(stepkit::entity::dimensional_characteristic_representation).size(), specs.size());
    EXPECT_EQ(d->instancesOf(stepkit::entity::plus_minus_tolerance).size(), 3u);
    EXPECT_EQ(d->instancesOf(stepkit::entity::compound_representation_item).size(), 1u);
  }
}

// Modifiers of the dimension's texts and its reference flag become the notes of its value
// representation; a dimension without a value gets no value representation, yet is linked.
TEST_F(ExportPmi, DimensionModifiersAndDimensionWithoutValue) {
  AnnotationSpec modified = DimensionSpec(kDimensions[1]);
  const auto fill = modified.fill;
  modified.fill = [fill](GxHandle a, GxHandle owner) {
    fill(a, owner);
    v3_SetDimensionReferenceFlag(a, 1);
    v3_SetDimensionSuffix(a, "#{continuous-feature} #{square} #{i-circled}");
    GxHandle value = nullptr;
    int set = 0;
    ASSERT_EQ(v3_GetDimensionStructuredValue(a, &value, &set), 0);
    v3_SetStructuredValueSuffix(value, "#{e-circled}");
  };
  AnnotationSpec bare;
  bare.kind = V3_ANN_DIMENSION;
  bare.feature = "Bare";
  bare.relatedFace = 5;
  bare.fill = [](GxHandle a, GxHandle) { v3_SetDimensionType(a, 12); };
  auto d = Export({modified, bare}, 7, "dimension_modifiers");
  ASSERT_TRUE(d);
  Instances representations = d->instancesOf(stepkit::entity::shape_dimension_representation);
  ASSERT_EQ(representations.size(), 1u);
  EXPECT_EQ(Text(representations[0], "name"), "envelope requirement");
  std::vector<std::string> notes;
  for (stepkit::Instance* item : representations[0]->agg(stepkit::attr::items)->refs()) {
    if (item->isa(stepkit::entity::descriptive_representation_item)) notes.push_back(Text(item, "description"));
    if (item->isa(stepkit::entity::compound_representation_item))
      for (stepkit::Instance* member : item->get(stepkit::attr::item_element)->inner()->asAggregate()->refs())
        notes.push_back(Text(member, "description"));
  }
  EXPECT_EQ(notes, (std::vector<std::string>{"auxiliary", "square", "continuous feature"}));
  std::set<std::string> linked;
  for (stepkit::Instance* link : d->instancesOf(stepkit::entity::draughting_model_item_association))
    if (Text(link, "name") == "PMI representation to presentation link" &&
        link->ref(stepkit::attr::definition)->isa(stepkit::entity::dimensional_size))
      linked.insert(Text(link->ref(stepkit::attr::identified_item), "name"));
  EXPECT_EQ(linked, (std::set<std::string>{"Hole", "Bare"}));
}

// The size or location decision and the names, by type, symbol, prefix and related elements.
TEST(G2SPmiDimensionConverter, SizeOrLocationAndNames) {
  using Pair = G2SPmiConverterBase::RelatedElement;
  GxHandle f1 = reinterpret_cast<GxHandle>(0x10), f2 = reinterpret_cast<GxHandle>(0x20);
  const std::vector<Pair> two = {{nullptr, f1}, {nullptr, f2}};
  std::vector<Pair> first, second;
  EXPECT_TRUE(G2SPmiDimensionConverter::SplitLocationElements(1, "", {}, two, first, second));
  EXPECT_EQ(first, std::vector<Pair>{two[0]});
  EXPECT_EQ(second, std::vector<Pair>{two[1]});
  // Diameters are sizes whatever the number of elements.
  EXPECT_FALSE(G2SPmiDimensionConverter::SplitLocationElements(12, "", {}, two, first, second));
  EXPECT_FALSE(G2SPmiDimensionConverter::SplitLocationElements(1, "#{diameter}", {}, two, first, second));
  EXPECT_FALSE(G2SPmiDimensionConverter::SplitLocationElements(1, "", {38}, two, first, second));
  EXPECT_FALSE(G2SPmiDimensionConverter::SplitLocationElements(1, "", {}, {two[0]}, first, second));

  struct Name {
    int type;
    std::set<int> codes;
    const char* prefix;
    bool spherical;
    const char* size;
  };
  const Name names[] = {{1, {}, "", false, "thickness"},       {5, {}, "", false, ""},
                        {6, {}, "S", false, "radius"},         {7, {}, "", true, "spherical radius"},
                        {12, {}, "", false, "diameter"},       {1, {14}, "", true, "spherical diameter"},
                        {1, {39}, "", false, "spherical radius"}, {3, {}, "", false, "curve length"}};
  for (const Name& n : names)
    EXPECT_EQ(G2SPmiDimensionConverter::GetDimensionalSizeName(n.type, n.codes, n.prefix, n.spherical), n.size)
        << n.type << " " << n.prefix;
  EXPECT_EQ(G2SPmiDimensionConverter::GetDimensionalLocationName(22), "linear distance");
  EXPECT_EQ(G2SPmiDimensionConverter::GetDimensionalLocationName(17), "angle");
  EXPECT_EQ(G2SPmiDimensionConverter::GetDimensionalLocationName(4), "curved distance");

  std::set<int> codes;
  std::string name;
  ParseDimensionModifierText("#{i-circled} #{square} #{e-circled}", codes, name);
  EXPECT_EQ(codes, (std::set<int>{40}));
  EXPECT_EQ(name, "envelope requirement");
}

}  // namespace
