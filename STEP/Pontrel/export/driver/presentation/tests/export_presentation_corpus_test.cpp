// Presentation through a round trip of real files: each coloured or layered corpus file that
// Open CASCADE reads is imported, written to a neutral file and exported under AP214 and
// AP242; Open CASCADE's XDE reader then counts colours, colour assignments, layers and hidden
// labels in the original and in the output. They must agree, except where a file is listed
// below with a reason that is not the export's, and then the reason is checked on the two files
// (where XDE's reading is the reason, on the original rewritten as the import reads it).
// One test per file, every file of the corpus (the sanitizer suite leaves this reader comparison
// out). Skips without corpus or Open CASCADE.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <stepkit/stepkit.h>

#include "export_test_util.h"
#include "presentation_test_util.h"
#include "test_support/corpus.h"
#include "test_support/occt_read.h"

#include <TDF_LabelSequence.hxx>

#include "test_support/occt_xde.h"

namespace {

struct Counts {
  bool read = false;
  int colours = 0;      // distinct colours in the document's table
  int assignments = 0;  // shape labels (parts, components, sub-shapes) with a colour
  int layers = 0;
  int hidden = 0;       // shape labels shown hidden
};

std::string Printed(const Counts& c) {
  char text[160];
  std::snprintf(text, sizeof text, "colours %d, assignments %d, layers %d, hidden %d", c.colours, c.assignments,
                c.layers, c.hidden);
  return text;
}

Counts XdeCounts(const std::string& path) {
  Counts c;
  test_support::XdeDocument doc(path, test_support::XdeRead::Styles);
  if (!doc.ok()) return c;
  c.read = true;
  TDF_LabelSequence colours, layers, shapes;
  doc.Colours()->GetColors(colours);
  doc.Layers()->GetLayerLabels(layers);
  c.colours = colours.Length();
  c.layers = layers.Length();
  doc.Shapes()->GetShapes(shapes);
  auto count = [&](const TDF_Label& label) {
    if (doc.Colours()->IsSet(label, XCAFDoc_ColorGen) || doc.Colours()->IsSet(label, XCAFDoc_ColorSurf) ||
        doc.Colours()->IsSet(label, XCAFDoc_ColorCurv))
      ++c.assignments;
    if (!doc.Colours()->IsVisible(label)) ++c.hidden;
  };
  for (Standard_Integer i = 1; i <= shapes.Length(); ++i) {
    count(shapes.Value(i));
    TDF_LabelSequence subs, components;
    XCAFDoc_ShapeTool::GetSubShapes(shapes.Value(i), subs);
    for (Standard_Integer s = 1; s <= subs.Length(); ++s) count(subs.Value(s));
    XCAFDoc_ShapeTool::GetComponents(shapes.Value(i), components);
    for (Standard_Integer s = 1; s <= components.Length(); ++s) count(components.Value(s));
  }
  return c;
}

// ---- differences with a known cause, each checked on the files ----------------------------------
std::unique_ptr<stepkit::Design> ReadDesign(const std::string& path) {
  stepkit::NullMessages msgs;
  auto design = stepkit::read(path, {}, msgs);
  if (design) design->buildBackRefs();
  return design;
}

std::vector<stepkit::Instance*> AssignedItems(stepkit::Instance* layer) {
  const stepkit::Aggregate* items = layer->agg(stepkit::attr::assigned_items);
  return items ? items->refs() : std::vector<stepkit::Instance*>{};
}

// The design has layers, and they list styled items only.
bool LayersHoldOnlyStyledItems(const stepkit::Design& d) {
  bool styledOnly = !d.instancesOf(stepkit::entity::presentation_layer_assignment).empty();
  for (stepkit::Instance* layer : d.instancesOf(stepkit::entity::presentation_layer_assignment))
    for (stepkit::Instance* item : AssignedItems(layer))
      styledOnly = styledOnly && item && item->isa(stepkit::entity::styled_item);
  return styledOnly;
}

// The original's layer lists the solid's styled item, never the solid; the output lists the
// solid itself.
bool LayerHoldsTheStyledItem(const Counts& original, const Counts& written, const stepkit::Design& in,
                             const stepkit::Design& out) {
  const bool styledOnly = LayersHoldOnlyStyledItems(in);
  bool solidOnLayer = false;
  for (stepkit::Instance* layer : out.instancesOf(stepkit::entity::presentation_layer_assignment))
    for (stepkit::Instance* item : AssignedItems(layer))
      solidOnLayer = solidOnLayer || (item && item->isa(stepkit::entity::solid_model));
  return styledOnly && solidOnLayer && original.layers == 0 && written.layers == 1 &&
         original.colours == written.colours && original.assignments == written.assignments &&
         original.hidden == written.hidden;
}

// The original's shapes are tessellated only, which XDE 7.6 does not read: it finds none of
// their colours. Under AP203 and AP214 the output carries them as faceted B-reps, which it reads
// with their styles.
bool TessellatedShapesOnly(const Counts& original, const Counts& written, const stepkit::Design& in,
                           const stepkit::Design& out) {
  const bool tessellatedOnly = !in.instancesOf(stepkit::entity::tessellated_item).empty() &&
                               in.instancesOf(stepkit::entity::manifold_solid_brep).empty() &&
                               in.instancesOf(stepkit::entity::shell_based_surface_model).empty();
  const bool facetedOut = !out.instancesOf(stepkit::entity::faceted_brep).empty() ||
                          !out.instancesOf(stepkit::entity::tessellated_item).empty();
  return tessellatedOnly && facetedOut && original.assignments == 0 && original.colours == 0 &&
         written.layers == original.layers && written.hidden == original.hidden;
}

// The original rewritten so that its layers list what their styled items style: how the import
// reads them. XDE then finds the layers of the output, which shows that the difference is its
// reading of styled items on a layer.
bool LayersListTheStyledItems(stepkit::Design& d) {
  bool rewritten = false;
  for (stepkit::Instance* layer : d.instancesOf(stepkit::entity::presentation_layer_assignment)) {
    std::vector<stepkit::Instance*> items = AssignedItems(layer);
    for (stepkit::Instance*& item : items)
      if (item && item->isa(stepkit::entity::styled_item) && item->ref(stepkit::attr::item)) {
        item = item->ref(stepkit::attr::item);
        rewritten = true;
      }
    stepkit::Aggregate& list = layer->newAgg(stepkit::attr::assigned_items);
    for (stepkit::Instance* item : items) list.push(item);
  }
  return rewritten;
}

// The original styles faces by over-riding styled items listed only in a draughting model
// that is a shape representation too, which XDE does not take for a presentation: of the
// styled items it holds, XDE then finds the plain ones alone. The import takes each over-ride
// for the face's own style, which the output lists in its presentation, where XDE reads it;
// the over-rides of invisible styled items (the faces of hidden surface models) are listed
// invisible too, so XDE finds each of those faces hidden, as the original declares them.
std::vector<stepkit::Instance*> FaceOverRides(const stepkit::Design& d) {
  std::vector<stepkit::Instance*> found;
  for (stepkit::Instance* item : d.instancesOf(stepkit::entity::over_riding_styled_item))
    if (!item->isa(stepkit::entity::context_dependent_over_riding_styled_item) && item->ref(stepkit::attr::item) &&
        item->ref(stepkit::attr::item)->isa(stepkit::entity::face))
      found.push_back(item);
  return found;
}
bool FacesStyledByOverRides(const Counts& original, const Counts& written, const stepkit::Design& in,
                            const stepkit::Design& out) {
  const std::vector<stepkit::Instance*> overRides = FaceOverRides(in);
  bool unreadByXde = !overRides.empty();
  for (stepkit::Instance* item : overRides)
    for (stepkit::Instance* listing : in.referrers(item, stepkit::entity::representation))
      unreadByXde =
          unreadByXde && !listing->isa(stepkit::entity::mechanical_design_geometric_presentation_representation) &&
          listing->isa(stepkit::entity::draughting_model) && listing->isa(stepkit::entity::shape_representation);
  std::set<stepkit::Instance*> invisible;
  for (stepkit::Instance* i : in.instancesOf(stepkit::entity::invisibility))
    for (stepkit::Instance* item : i->agg(stepkit::attr::invisible_items)->refs()) invisible.insert(item);
  int hiddenFaces = 0;
  for (stepkit::Instance* item : overRides)
    hiddenFaces += invisible.count(item->ref(stepkit::attr::over_ridden_style)) ? 1 : 0;
  return unreadByXde && FaceOverRides(out).empty() && written.assignments > original.assignments &&
         written.colours == original.colours && written.layers == original.layers &&
         written.hidden == original.hidden + hiddenFaces;
}

// The original rewritten so that its faces' over-riding styled items are plain ones, as the
// import reads them: XDE then finds the output's colour assignments in it.
bool OverRidesAsPlainStyles(stepkit::Design& d) {
  bool rewritten = false;
  for (stepkit::Instance* item : d.instancesOf(stepkit::entity::over_riding_styled_item)) {
    stepkit::Instance* face = item->ref(stepkit::attr::item);
    if (item->isa(stepkit::entity::context_dependent_over_riding_styled_item) || !face ||
        !face->isa(stepkit::entity::face))
      continue;
    stepkit::Instance* plain = d.create(stepkit::entity::styled_item);
    plain->set(stepkit::attr::name, "");
    stepkit::Aggregate& styles = plain->newAgg(stepkit::attr::styles);
    for (stepkit::Instance* style : item->agg(stepkit::attr::styles)->refs()) styles.push(style);
    plain->set(stepkit::attr::item, face);
    for (stepkit::Instance* presentation : d.referrers(item, stepkit::entity::representation)) {
      std::vector<stepkit::Instance*> items = presentation->agg(stepkit::attr::items)->refs();
      std::replace(items.begin(), items.end(), item, plain);
      stepkit::Aggregate& list = presentation->newAgg(stepkit::attr::items);
      for (stepkit::Instance* listed : items) list.push(listed);
    }
    d.remove(item);
    rewritten = true;
  }
  return rewritten;
}

struct KnownDifference {
  const char* file;
  const char* reason;
  bool (*holds)(const Counts& original, const Counts& written, const stepkit::Design& in,
                const stepkit::Design& out);
  // Rewrites the original as the import reads it; XDE must then find the output's count in it.
  bool (*asRead)(stepkit::Design& original) = nullptr;
  int Counts::*compared = &Counts::layers;
};
const KnownDifference kKnown[] = {
    {"bug33638", "tessellated shapes only, which XDE 7.6 does not read; the output's faceted B-reps it reads, "
                 "with their colours",
     TessellatedShapesOnly},
    {"nist_ftc_08", "tessellated shapes only, which XDE 7.6 does not read; the output's faceted B-reps it reads, "
                    "with their colours",
     TessellatedShapesOnly},
    {"trj2_io1-ug-203", "the original's layer holds the solid's styled item, which XDE does not follow to the "
                        "solid; the import does, and the output puts the solid itself on the layer",
     LayerHoldsTheStyledItem, LayersListTheStyledItems},
    {"featuretype", "the original's two unnamed layers hold styled items, which XDE does not follow; the import "
                    "does, and the output puts the solid on one unnamed layer",
     LayerHoldsTheStyledItem, LayersListTheStyledItems},
    {"SHO_BMD-300-330-360", "its unnamed layers hold styled items, which XDE does not follow; the import does, and "
                            "the output puts the solids on one layer",
     LayerHoldsTheStyledItem, LayersListTheStyledItems},
    {"nist_ftc_10", "its faces are styled by over-riding styled items listed in a draughting model that is a "
                    "shape representation too, which XDE does not read; the import does, and the output "
                    "styles the faces by plain styled items, which XDE reads, those of hidden surface "
                    "models hidden",
     FacesStyledByOverRides, OverRidesAsPlainStyles, &Counts::assignments},
};

const KnownDifference* Known(const std::string& file) {
  for (const KnownDifference& k : kKnown)
    if (file.find(k.file) != std::string::npos) return &k;
  return nullptr;
}

// The coloured or layered files of the corpus, each its own test; "" when there is no corpus.
std::vector<std::string> PresentationFiles() {
  std::vector<std::string> files;
  for (const test_support::CorpusEntry& e : test_support::CorpusManifest(test_support::CorpusDir()))
    if (e.Has("colours") || e.Has("layers")) files.push_back(e.name);
  if (files.empty()) files.push_back("");
  return files;
}

class ExportPresentationCorpus : public testing::TestWithParam<std::string> {};

TEST_P(ExportPresentationCorpus, XdeCountsSurviveTheRoundTrip) {
  PONTREL_SKIP_WITHOUT_CORPUS();
  PONTREL_SKIP_ABSENT_CORPUS_CASE(GetParam());
  const std::string name = GetParam(), path = test_support::CorpusDir() + "/" + name;
  etest::ScratchDir dir;
  const Counts original = XdeCounts(path);
  if (!original.read) GTEST_SKIP() << "Open CASCADE does not read the original";
  const std::string vzt = dir.file("model.vzt");
  // the import's own tests cover its failures
  if (ptest::ImportFresh(path) != 0) GTEST_SKIP() << "the import refuses the file";
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  for (int protocol : {3, 5}) {
    SCOPED_TRACE(protocol == 3 ? "AP214" : "AP242");
    ov_TzVztToStepOpt options;
    options.Protocol = protocol;
    const std::string out = dir.file("out" + std::to_string(protocol) + ".stp");
    etest::ExportRun run = etest::RunExport(vzt, out, options);
    ASSERT_EQ(run.write, 0) << run.report;
    const Counts written = XdeCounts(out);
    ASSERT_TRUE(written.read);
    if (const KnownDifference* known = Known(name); known && Printed(written) != Printed(original)) {
      auto in = ReadDesign(path);
      auto output = ReadDesign(out);
      ASSERT_TRUE(in && output);
      EXPECT_TRUE(known->holds(original, written, *in, *output))
          << Printed(original) << " -> " << Printed(written) << " is not explained by: " << known->reason;
      if (known->asRead && protocol == 3) {  // the original is the same for both
        auto asRead = ReadDesign(path);
        ASSERT_TRUE(asRead && known->asRead(*asRead));
        const std::string rewritten = dir.file("as_read.stp");
        stepkit::NullMessages msgs;
        ASSERT_TRUE(stepkit::write(*asRead, rewritten, {}, msgs));
        EXPECT_EQ(XdeCounts(rewritten).*known->compared, written.*known->compared)
            << "XDE does not read the original as the import does";
      }
      continue;
    }
    EXPECT_EQ(Printed(written), Printed(original));
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ExportPresentationCorpus, testing::ValuesIn(PresentationFiles()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return test_support::CorpusTestName(info.param, "absent");
                         });

}  // namespace
