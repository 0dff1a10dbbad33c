// Presentation through a round trip of real files: each coloured or layered corpus file that
// Open CASCADE reads is imported, written to a neutral file and exported under AP214 and
// AP242; Open CASCADE's XDE reader then counts colours, colour assignments, layers and hidden
// labels in the original and in the output. They must agree, except where a file is listed
// below with a reason that is not the export's, and then the reason is checked on the two files.
// One test per file, every file of the corpus (the sanitizer suite leaves this reader comparison
// out). Skips without corpus or Open CASCADE.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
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
  const stepkit::Aggregate* items = layer->agg("assigned_items");
  return items ? items->refs() : std::vector<stepkit::Instance*>{};
}

// The design has layers, and they list styled items only.
bool LayersHoldOnlyStyledItems(const stepkit::Design& d) {
  bool styledOnly = !d.instancesOf("presentation_layer_assignment").empty();
  for (stepkit::Instance* layer : d.instancesOf("presentation_layer_assignment"))
    for (stepkit::Instance* item : AssignedItems(layer)) styledOnly = styledOnly && item && item->isa("styled_item");
  return styledOnly;
}

// The original's layer lists the solid's styled item, never the solid; the output lists the
// solid itself.
bool LayerHoldsTheStyledItem(const Counts& original, const Counts& written, const stepkit::Design& in,
                             const stepkit::Design& out) {
  const bool styledOnly = LayersHoldOnlyStyledItems(in);
  bool solidOnLayer = false;
  for (stepkit::Instance* layer : out.instancesOf("presentation_layer_assignment"))
    for (stepkit::Instance* item : AssignedItems(layer)) solidOnLayer = solidOnLayer || (item && item->isa("solid_model"));
  return styledOnly && solidOnLayer && original.layers == 0 && written.layers == 1 &&
         original.colours == written.colours && original.assignments == written.assignments &&
         original.hidden == written.hidden;
}

// The number a layer's name gives: its leading digits (after blanks and a sign), 0 without.
long LayerNumberOfName(std::string_view name) {
  size_t i = name.find_first_not_of(" \t");
  if (i == std::string_view::npos) return 0;
  const bool negative = name[i] == '-';
  if (name[i] == '-' || name[i] == '+') ++i;
  long n = 0;
  for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && n < 1000000000L; ++i)
    n = n * 10 + (name[i] - '0');
  return negative ? -n : n;
}

// The original puts the same shells on several layers whose names give one number (no digits
// give 0); an element of the neutral model is on one layer, numbered from its name's digits, so
// they come back as one.
bool LayersShareItemsAndOneNumber(const Counts& original, const Counts& written, const stepkit::Design& in,
                                  const stepkit::Design&) {
  std::map<stepkit::Instance*, int> layersOf;
  std::set<long> numbers;
  for (stepkit::Instance* layer : in.instancesOf("presentation_layer_assignment")) {
    numbers.insert(LayerNumberOfName(layer->str("name").value_or("")));
    for (stepkit::Instance* item : AssignedItems(layer)) ++layersOf[item];
  }
  int shared = 0;
  for (const auto& [item, count] : layersOf) shared += count > 1;
  return shared > 0 && numbers.size() == 1 && written.layers == 1 && original.layers > 1;
}

// The original's shapes are tessellated only, which XDE 7.6 does not read: it finds none of
// their colours. Under AP203 and AP214 the output carries them as faceted B-reps, which it reads
// with their styles.
bool TessellatedShapesOnly(const Counts& original, const Counts& written, const stepkit::Design& in,
                           const stepkit::Design& out) {
  const bool tessellatedOnly = !in.instancesOf("tessellated_item").empty() &&
                               in.instancesOf("manifold_solid_brep").empty() &&
                               in.instancesOf("shell_based_surface_model").empty();
  const bool facetedOut = !out.instancesOf("faceted_brep").empty() || !out.instancesOf("tessellated_item").empty();
  return tessellatedOnly && facetedOut && original.assignments == 0 && original.colours == 0 &&
         written.layers == original.layers && written.hidden == original.hidden;
}

// ---- faults of ours not yet mended: the output's counts are pinned, so that a change either way
// shows, and the stated cause is checked on the two files --------------------------------------
int StyledOf(const stepkit::Design& d, std::initializer_list<const char*> types) {
  int n = 0;
  for (stepkit::Instance* styled : d.instancesOf("styled_item")) {
    stepkit::Instance* item = styled->ref("item");
    for (const char* type : types) n += item && item->isa(type);
  }
  return n;
}

// The original hides elements through invisible layers named "-1": the neutral model's number of
// no layer, so the elements come back hidden one by one on no layer.
bool HidesALayer(const stepkit::Design& d) {
  for (stepkit::Instance* invisibility : d.instancesOf("invisibility"))
    if (const stepkit::Aggregate* items = invisibility->agg("invisible_items"))
      for (stepkit::Instance* item : items->refs())
        if (item && item->isa("presentation_layer_assignment")) return true;
  return false;
}
bool InvisibleLayerWithoutANumber(const Counts& original, const Counts& written, const stepkit::Design& in,
                                  const stepkit::Design& out) {
  bool negative = !in.instancesOf("presentation_layer_assignment").empty();
  for (stepkit::Instance* layer : in.instancesOf("presentation_layer_assignment"))
    negative = negative && LayerNumberOfName(layer->str("name").value_or("")) < 0;
  return negative && HidesALayer(in) && !HidesALayer(out) && written.layers == 0 && written.hidden > original.hidden;
}

// Two parts of the original list the very same solids in their shape representations; each part
// of the neutral model has a body of its own, so the output writes those solids, and styles their
// faces, once per part.
bool SolidsSharedByTwoParts(const Counts&, const Counts&, const stepkit::Design& in, const stepkit::Design& out) {
  std::map<stepkit::Instance*, int> representationsOf;
  for (stepkit::Instance* rep : in.instancesOf("shape_representation"))
    if (const stepkit::Aggregate* items = rep->agg("items"))
      for (stepkit::Instance* item : items->refs())
        if (item && item->isa("manifold_solid_brep")) ++representationsOf[item];
  bool shared = false;
  for (const auto& [solid, count] : representationsOf) shared = shared || count > 1;
  return shared && out.instancesOf("manifold_solid_brep").size() > in.instancesOf("manifold_solid_brep").size() &&
         StyledOf(out, {"advanced_face"}) > StyledOf(in, {"advanced_face"});
}

struct KnownDifference {
  const char* file;
  const char* reason;
  bool (*holds)(const Counts& original, const Counts& written, const stepkit::Design& in,
                const stepkit::Design& out);
  // Only for a fault of ours: the counts XDE reads from the output, under AP214 and AP242.
  const char* pinned[2] = {nullptr, nullptr};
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
     LayerHoldsTheStyledItem},
    {"featuretype", "the original's two unnamed layers hold styled items, which XDE does not follow; the import "
                    "does, and the output puts the solid on one unnamed layer",
     LayerHoldsTheStyledItem},
    {"bm2_pe_t4-A", "three layers without a number in their names hold the same shells; an element of the "
                    "neutral model is on one layer",
     LayersShareItemsAndOneNumber},
    // faults of ours
    {"POS_ANN-MB5-00_SMA", "two layers whose names give one number (0) hold the same shells; an element of "
                           "the neutral model is on one layer",
     LayersShareItemsAndOneNumber},
    // faults of ours
    {"nist_ftc_10", "ours: the invisible layers are named \"-1\", the number that means no layer in the neutral "
                    "model: their elements come back hidden on no layer",
     InvisibleLayerWithoutANumber,
     {"colours 3, assignments 42, layers 0, hidden 41", "colours 3, assignments 42, layers 0, hidden 41"}},
    {"SHO_BMD-300-330-360", "its unnamed layers hold styled items, which XDE does not follow; the import does, and "
                            "the output puts the solids on one layer",
     LayerHoldsTheStyledItem},
    {"SHO_NINA-B3x2", "ours: two parts share the same solids, which come back as a body of each part, "
                      "their faces styled twice",
     SolidsSharedByTwoParts,
     {"colours 13, assignments 494, layers 0, hidden 0", "colours 13, assignments 494, layers 0, hidden 0"}},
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
    if ((e.Has("colours") || e.Has("layers")) && !e.Has("external_ref")) files.push_back(e.name);
  if (files.empty()) files.push_back("");
  return files;
}

class ExportPresentationCorpus : public testing::TestWithParam<std::string> {};

TEST_P(ExportPresentationCorpus, XdeCountsSurviveTheRoundTrip) {
  PONTREL_SKIP_WITHOUT_CORPUS();
  if (GetParam().empty()) GTEST_SKIP() << "no coloured corpus file";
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
      if (const char* pinned = known->pinned[protocol == 3 ? 0 : 1]) {
        std::printf("known fault, %s: %s\n", name.c_str(), known->reason);
        EXPECT_EQ(Printed(written), pinned) << "the output changed: update or remove the row";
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
