// Identity of PMI on export: user-defined attributes of annotations as properties of their
// semantic entities, persistent identifiers of those entities and of the faces they annotate,
// and anchors naming them. A box part carries a datum, a note and a dimension, each with
// attributes; the file is checked against its schema, read by Open CASCADE and read back by our
// import.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <stepkit/schema.h>
#include <stepkit/stepkit.h>

#include "G2SPersistentId.h"
#include "S2GImportState.h"
#include "STEPUtil.h"
#include "STEP2GUX.h"
#include "export_test_util.h"
#include "pmi_fixture.h"
#include "test_support/occt_read.h"
#include "test_support/user_attributes.h"

namespace {

using pmitest::AnnotationSpec;
using test_support::Uda;

const std::vector<Uda> kUdas = {
    {0, "Inspector", "QA", "text"},
    {1, "Level", "3", "number"},
    {0, "Depth", "5mm", "Length"},
};

// The annotation's attributes, set on it as an import leaves them.
void AddUdas(GxHandle annotation) {
  for (const Uda& u : kUdas)
    ASSERT_EQ(ax_CreateElementUserAttribute(annotation, u.type, u.name.c_str(), u.value.c_str(), u.word.c_str(), 0),
              0);
}

// A datum "Datum A" on face 0, a second datum of the same feature name on face 1, a note whose
// originating system named it "N-7", and a diameter dimension "Hole" on face 2; every one
// with the attributes, and the part with the permanent id "PID".
std::vector<AnnotationSpec> Specs() {
  AnnotationSpec datum;
  datum.relatedFace = 0;
  datum.fill = [](GxHandle a, GxHandle owner) {
    AddUdas(a);
    GxHandle component = nullptr;
    ASSERT_EQ(v3_GetCompRepOwnerComponent(owner, &component), 0);
    ASSERT_EQ(v3_CreateComponentUserAttribute(component, 0, "OrvPermanentId", "PID", "text", 0), 0);
  };
  AnnotationSpec second;
  second.label = "B";
  second.relatedFace = 1;
  second.fill = [](GxHandle a, GxHandle) { AddUdas(a); };
  AnnotationSpec note;
  note.kind = V3_ANN_NOTE;
  note.feature = "Note 1";
  note.label = "CHAMFER ALL EDGES";
  note.relatedFace = -1;
  note.fill = [](GxHandle a, GxHandle) {
    AddUdas(a);
    ASSERT_EQ(v3_SetElementTextProperty(v3_CastAttributeToElement(a), "$OrgCadElemId", "N-7"), 0);
  };
  AnnotationSpec hole;
  hole.kind = V3_ANN_DIMENSION;
  hole.feature = "Hole";
  hole.relatedFace = 2;
  hole.fill = [](GxHandle a, GxHandle owner) {
    AddUdas(a);
    ASSERT_EQ(v3_SetDimensionType(a, 10), 0);
    GxHandle value = pmitest::Make(V3_ANN_STRUCT_VALUE, owner);
    v3_SetStructuredValueValue(value, 20.0);
    v3_SetStructuredValueDecimal(value, 2);
    v3_SetStructuredValueSymbolType(value, 14);
    ASSERT_EQ(v3_SetDimensionStructuredValue(a, value), 0);
  };
  return {datum, second, note, hole};
}

std::string Text(const stepkit::Instance* i, const char* attribute) {
  return std::string(i->str(attribute).value_or(""));
}

// The entities each v5_uuid_attribute names, by type name, with its identifier.
std::multimap<std::string, std::string> Identified(const stepkit::Design& d) {
  std::multimap<std::string, std::string> out;
  for (stepkit::Instance* attribute : d.instancesOf(stepkit::entity::v5_uuid_attribute)) {
    const stepkit::Value* item = attribute->get(stepkit::attr::identified_item);
    const stepkit::Aggregate* set = item ? item->untyped().asAggregate() : nullptr;
    EXPECT_TRUE(set);
    if (!set) continue;
    for (stepkit::Instance* target : set->refs())
      if (target) out.emplace(std::string(target->typeName()), Text(attribute, "identifier"));
  }
  return out;
}

// The names of the user-defined attribute properties, by the type of what they describe.
std::multimap<std::string, std::string> Attributes(const stepkit::Design& d) {
  std::multimap<std::string, std::string> out;
  for (stepkit::Instance* p : d.instancesOf(stepkit::entity::property_definition)) {
    if (Text(p, "description") != "user defined attribute") continue;
    stepkit::Instance* definition = p->ref(stepkit::attr::definition);
    out.emplace(definition ? std::string(definition->typeName()) : "", Text(p, "name"));
  }
  return out;
}

class ExportPmiIdentity : public ::testing::Test {
 protected:
  ExportPmiIdentity() { ax_clrall(); }
  ~ExportPmiIdentity() override { ax_clrall(); }

  // The fixture exported under the protocol with the options, read back and schema-checked.
  std::unique_ptr<stepkit::Design> Export(ov_TzVztToStepOpt options, int protocol, const std::string& name) {
    const std::string vzt = dir.file(name + ".qelt");
    pmitest::WriteModel(Specs(), vzt);
    options.Protocol = protocol;
    options.XConvertPMI = 1;
    out = dir.file(name + std::to_string(protocol) + ".stp");
    std::string report;
    auto design = pmitest::ExportChecked(vzt, out, options, &report);
    EXPECT_EQ(report.find("not converted"), std::string::npos) << report;
    return design;
  }

  etest::ScratchDir dir;
  std::string out;
};

// From AP242 edition 2 on, each semantic entity that can carry properties (the datum features,
// the dimension) gets one property per attribute of its annotation; the note's semantic text
// takes none, and edition 1 writes none. Our import puts them back on the annotations, and
// Open CASCADE reads the file.
TEST_F(ExportPmiIdentity, UserAttributesFromEdition2AndBackOnTheAnnotations) {
  ov_TzVztToStepOpt options;
  options.XConvertUserProperty = true;
  options.ConvertUDAMeasureAttribute = true;
  const std::multiset<std::string> names = {"Depth", "Inspector", "Level"};
  for (int protocol : {4, 5, 7}) {
    SCOPED_TRACE(protocol);
    auto d = Export(options, protocol, "uda");
    ASSERT_TRUE(d);
    const auto written = Attributes(*d);
    std::multiset<std::string> features, sizes;
    for (const auto& [type, name] : written) {
      if (type == "datum_feature") features.insert(name);
      if (type == "dimensional_size") sizes.insert(name);
      EXPECT_NE(type, "property_definition") << name;  // nothing on the note's semantic text
    }
    if (protocol == 4) {
      EXPECT_TRUE(written.empty());
      continue;
    }
    EXPECT_EQ(features, (std::multiset<std::string>{"Depth", "Depth", "Inspector", "Inspector", "Level", "Level"}));
    EXPECT_EQ(sizes, names);
  }

  // Open CASCADE's schema does not know every definition AP242 allows a property (a dimension's
  // among them), nor the presentation of PMI: it reports them, and reads the shape.
  EXPECT_TRUE(test_support::ReadShape(out).loaded);

  // The edition 4 file read back: the datums' and the dimension's attributes, as they were made.
  ax_clrall();
  ov_TzStepToVztOpt in;
  in.SetDefaults();
  in.XConvertUserProperty = true;
  in.XConvertPMI = true;
  {
    etest::ReportCapture quiet;
    testing::internal::CaptureStdout();
    const long read = STEP2GUX(in).ReadStep(out);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(read, 0);
  }
  int count = 0;
  GxHandle* components = nullptr;
  ASSERT_EQ(v3_CollectAllComponentInModel(test_support::Model3(), &count, &components), 0);
  std::map<std::string, std::vector<Uda>> byFeature;
  for (int i = 0; i < count; ++i) {
    GxHandle representation = STEPUtil::GetComponentUsedRepresentation(components[i]);
    GxHandle* occurrences = nullptr;
    int occurrenceCount = 0;
    if (!representation ||
        v3_GetCompRepAllUsingOccurrence(representation, &occurrenceCount, &occurrences) != 0 || occurrenceCount < 1)
      continue;
    GxHandle* annotations = nullptr;
    int annotationCount = 0;
    if (v3_GetOccurrenceAllAttributeOfTypeInMainOwner(occurrences[0], 30001, &annotationCount, &annotations) == 0)
      for (int k = 0; k < annotationCount; ++k) {
        char* feature = nullptr;
        int length = 0, set = 0;
        v3_GetAnnFeatureName(annotations[k], &feature, &length, &set);
        std::vector<Uda> udas = test_support::UdasOf(annotations[k]);
        std::sort(udas.begin(), udas.end(), [](const Uda& a, const Uda& b) { return a.name < b.name; });
        byFeature[std::string(feature ? feature : "") + "/" + std::to_string(byFeature.size())] = udas;
        ax_free(&feature);
      }
    ax_free(&annotations);
    ax_free(&occurrences);
  }
  ax_free(&components);
  std::vector<Uda> expected = kUdas;
  std::sort(expected.begin(), expected.end(), [](const Uda& a, const Uda& b) { return a.name < b.name; });
  int withAttributes = 0;
  for (const auto& [feature, udas] : byFeature) {
    SCOPED_TRACE(feature);
    if (feature.rfind("Note 1", 0) == 0) {
      EXPECT_TRUE(udas.empty());
      continue;
    }
    ASSERT_EQ(udas.size(), expected.size());
    for (std::size_t i = 0; i < udas.size(); ++i) {
      EXPECT_EQ(udas[i].name, expected[i].name);
      EXPECT_EQ(udas[i].type, expected[i].type);
    }
    ++withAttributes;
  }
  EXPECT_EQ(withAttributes, 3);
}

// Persistent identifiers are written only under AP242 edition 4: the semantic entities are
// named by the part's permanent id and the annotation's originating-system id or feature name
// (a repeated name made unique), the annotated faces by their own identification; the datum
// features carry no plain id_attribute, and a second export gives the same identifiers.
TEST_F(ExportPmiIdentity, PersistentIdentifiersUnderEdition4AndStable) {
  ov_TzVztToStepOpt options;
  options.ConvertPersistentID = true;
  auto earlier = Export(options, 6, "ids");
  ASSERT_TRUE(earlier);
  EXPECT_TRUE(earlier->instancesOf(stepkit::entity::v5_uuid_attribute).empty());

  auto first = Export(options, 7, "ids");
  ASSERT_TRUE(first);
  const auto identified = Identified(*first);
  auto uuidsOf = [&](const char* type) {
    std::multiset<std::string> found;
    auto [from, to] = identified.equal_range(type);
    for (auto it = from; it != to; ++it) found.insert(it->second);
    return found;
  };
  EXPECT_EQ(uuidsOf("datum_feature"),
            (std::multiset<std::string>{MakeUuidString("PID Datum A"), MakeUuidString("PID Datum A #2")}));
  EXPECT_EQ(uuidsOf("property_definition"), (std::multiset<std::string>{MakeUuidString("PID N-7")}));
  EXPECT_EQ(uuidsOf("dimensional_size"), (std::multiset<std::string>{MakeUuidString("PID Hole")}));
  // The three annotated faces, not the others (faces are otherwise identified only when asked).
  EXPECT_EQ(uuidsOf("advanced_face").size(), 3u);
  std::set<std::string> distinct;
  for (const auto& [type, uuid] : identified) EXPECT_TRUE(distinct.insert(uuid).second) << type << " " << uuid;

  first->buildBackRefs();
  for (stepkit::Instance* feature : first->instancesOf(stepkit::entity::datum_feature))
    EXPECT_TRUE(first->referrers(feature, stepkit::entity::id_attribute).empty());

  auto second = Export(options, 7, "ids_again");
  ASSERT_TRUE(second);
  EXPECT_EQ(Identified(*second), identified);
}

// With anchors asked for, each semantic entity written (the datum features, the dimension) is
// named in the anchor section by the UUID of its feature name, a repeated name made unique; the
// note's text, which is no semantic entity of its own, is not. The design is then written whole
// (the anchors precede the data) and the file says it uses the anchor section's syntax.
TEST_F(ExportPmiIdentity, AnchorsNameTheSemanticEntities) {
  ov_TzVztToStepOpt options;
  options.WriteUuidInAnchorSection = true;
  for (int protocol : {5, 7}) {
    SCOPED_TRACE(protocol);
    auto d = Export(options, protocol, "anchors");
    ASSERT_TRUE(d);
    std::map<std::string, std::string> anchors;
    for (const auto& [name, target] : d->anchors())
      anchors[name] = target ? std::string(target->typeName()) : "";
    const std::map<std::string, std::string> expected = {
        {MakeUuidString("Datum A"), "datum_feature"},
        {MakeUuidString("Datum A #2"), "datum_feature"},
        {MakeUuidString("Hole"), "dimensional_size"},
    };
    EXPECT_EQ(anchors, expected);
    EXPECT_EQ(d->header().implementationLevel, "3;1");
  }
  // Open CASCADE's reader does not know the anchor section: it reports its syntax, skips it and
  // reads the shape.
  EXPECT_TRUE(test_support::ReadShape(out).loaded);
}

// An assembly's note on a face of its second instance: the part's face, written in the part's
// representation, gets its identifier as the note is converted (faces are otherwise identified
// only when asked); with the parts in files of their own, the assembly file holds no identifier
// of an entity of another file.
TEST_F(ExportPmiIdentity, AssemblyAnnotationIdentifiesThePartFace) {
  for (int external : {0, 1}) {
    SCOPED_TRACE(external);
    pmitest::BuildAssemblyWithNotes({"Note 1"});
    const std::string vzt = dir.file("assembly" + std::to_string(external) + ".qelt");
    ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);

    ov_TzVztToStepOpt options;
    options.Protocol = 7;
    options.XConvertPMI = 1;
    options.ConvertPersistentID = true;
    options.ExternalReference = external;
    out = dir.file("assembly" + std::to_string(external) + ".stp");
    auto d = pmitest::ExportChecked(vzt, out, options);
    ASSERT_TRUE(d);
    const auto identified = Identified(*d);
    EXPECT_EQ(identified.count("property_definition"), 1u);  // the note's text
    EXPECT_EQ(identified.count("advanced_face"), external ? 0u : 1u);
  }
}

}  // namespace
