// Identification strings of faces and edges, read from a box part built in the neutral model.
#include <string>

#include <gtest/gtest.h>

#include "G2SIdentificationString.h"
#include "gux.h"
#include "gux_ann.h"
#include "gux_attr.h"
#include "ov_TzVztToStepOpt.h"

namespace {

GxHandle Model3() {
  GxHandle m = nullptr;
  v3_GetModel(ax_GetModel(), &m);
  return m;
}

class IdentificationString : public testing::Test {
 protected:
  void SetUp() override {
    ax_clrall();
    ASSERT_EQ(gxbCreateBoxPart("Block", nullptr, nullptr, &part), 0);
    ASSERT_EQ(v3_AttachModelOccTree(Model3(), part.tree), 0);
    int count = 0;
    GxHandle* faces = nullptr;
    ASSERT_EQ(ax_GetAllFaceInBody(part.body, &count, &faces), 0);
    ASSERT_GT(count, 0);
    face = faces[0];
    ax_free(&faces);
    GxHandle* edges = nullptr;
    ASSERT_EQ(ax_GetAllEdgeInBody(part.body, &count, &edges), 0);
    ASSERT_GT(count, 0);
    edge = edges[0];
    ax_free(&edges);
    ASSERT_EQ(ax_getidx(face, &faceIndex), 0);
  }
  void TearDown() override { ax_clrall(); }

  std::string FaceText(bool ownerName = false) {
    ov_TzVztToStepOpt options;
    options.UseOwnerComponentNameForUuid = ownerName;
    G2SUdaGetterFromVzt2 attributes(part.body);
    return G2SGeometryIdentificationGetter(face, nullptr, &attributes, &options).GetString();
  }
  void Attribute(const char* name, const char* value) {
    ASSERT_EQ(ax_CreateElementUserAttribute(part.body, 0, name, value, "text", 0), 0);
  }

  GxbPart part;
  GxHandle face = nullptr;
  GxHandle edge = nullptr;
  long faceIndex = 0;
};

// Without any text of its own a face is named by its element id; "$OrgCadElemId" comes before
// that, the originating system's identification before both.
TEST_F(IdentificationString, OwnTextFallsBackFromIdentificationToOrgIdToIndex) {
  EXPECT_EQ(FaceText(), std::to_string(faceIndex));
  GxHandle element3 = nullptr;
  ASSERT_EQ(v3_GetElementFromBrepElement(face, 1, &element3), 0);
  ASSERT_TRUE(element3);
  ASSERT_EQ(v3_SetElementTextProperty(element3, "$OrgCadElemId", "ORG-9"), 0);
  EXPECT_EQ(FaceText(), "ORG-9");
  ASSERT_EQ(v3_SetElementTextProperty(face, "$Identification", "FACE-1"), 0);
  EXPECT_EQ(FaceText(), "FACE-1");
}

// The body's permanent id prefixes the text: the first attribute spelled exactly
// "OrvPermanentId" counts; another spelling is a user attribute like any other.
TEST_F(IdentificationString, PermanentIdIsTheFirstExactlyNamedAttribute) {
  ASSERT_EQ(v3_SetElementTextProperty(face, "$Identification", "I"), 0);
  Attribute("orvpermanentid", "lower");
  EXPECT_EQ(FaceText(), "I");
  Attribute("OrvPermanentId", "V");
  Attribute("OrvPermanentId", "second");
  EXPECT_EQ(FaceText(), "V I");
  EXPECT_EQ(FaceText(true), "V I");  // the permanent id wins over the owner's name
}

TEST_F(IdentificationString, OwnerComponentNameAndKindWhenAsked) {
  ASSERT_EQ(v3_SetElementTextProperty(face, "$Identification", "I"), 0);
  EXPECT_EQ(FaceText(true), "Block Part I");
  EXPECT_EQ(GetOwnerComponentNameWithKind(edge), "Block Part");
  EXPECT_EQ(GetOwnerComponentNameWithKind(nullptr), "");
}

TEST_F(IdentificationString, NoElementGivesThePrefixAloneAndNoBodyNoPrefix) {
  Attribute("OrvPermanentId", "V");
  G2SUdaGetterFromVzt2 attributes(part.body);
  EXPECT_EQ(G2SGeometryIdentificationGetter(nullptr, nullptr, &attributes, nullptr).GetString(), "V");
  G2SUdaGetterFromVzt2 none(nullptr);
  EXPECT_TRUE(none.GetUserAttributes().empty());
  long edgeIndex = 0;
  ASSERT_EQ(ax_getidx(edge, &edgeIndex), 0);
  EXPECT_EQ(G2SGeometryIdentificationGetter(nullptr, edge, &none, nullptr).GetString(), std::to_string(edgeIndex));
}

}  // namespace

namespace {

// A datum axis is named by its body's permanent id (or, when asked, its part's name and kind)
// and its own name, else its identification, else its element id; never by "$OrgCadElemId".
TEST_F(IdentificationString, DatumAxisNameComesBeforeIdentificationAndIndex) {
  long edgeIndex = 0;
  ASSERT_EQ(ax_getidx(edge, &edgeIndex), 0);
  auto text = [&](bool ownerName) {
    ov_TzVztToStepOpt options;
    options.UseOwnerComponentNameForUuid = ownerName;
    G2SUdaGetterFromVzt2 attributes(part.body);
    return G2SDatumEntityIdentificationGetter(edge, &attributes, &options).GetString();
  };
  GxHandle element3 = nullptr;
  ASSERT_EQ(v3_GetElementFromBrepElement(edge, 1, &element3), 0);
  ASSERT_EQ(v3_SetElementTextProperty(element3, "$OrgCadElemId", "ORG-1"), 0);
  EXPECT_EQ(text(false), std::to_string(edgeIndex));
  EXPECT_EQ(text(true), "Block Part " + std::to_string(edgeIndex));
  ASSERT_EQ(v3_SetElementTextProperty(edge, "$Identification", "E-9"), 0);
  EXPECT_EQ(text(false), "E-9");
  ASSERT_EQ(ax_SetEdgeNameProperty(edge, "Axis A"), 0);
  EXPECT_EQ(text(false), "Axis A");
  Attribute("OrvPermanentId", "PID");
  EXPECT_EQ(text(true), "PID Axis A");
  EXPECT_EQ(G2SDatumEntityIdentificationGetter(nullptr, nullptr, nullptr).GetString(), "");
}

// A product is its component's permanent id, else its name and kind; a solid or an attribute's
// property is the permanent id joined to its own name.
TEST_F(IdentificationString, ProductVolumeAndAttributeTexts) {
  const G2SUdaGetterFromVzt3 attributes = G2SUdaGetterFromVzt3::OfComponent(part.component);
  const G2SPersistentIdGetter permanent(&attributes);
  EXPECT_EQ(G2SProductIdentificationGetter(permanent, part.component).GetString(), "Block Part");
  EXPECT_EQ(G2SVolumeIdentificationGetter("Block", permanent).GetString(), "Block");
  EXPECT_EQ(G2SUDAIdentificationGetter("", permanent).GetString(), "");
  ASSERT_EQ(v3_CreateComponentUserAttribute(part.component, 0, "OrvPermanentId", "PID", "text", 0), 0);
  EXPECT_EQ(G2SProductIdentificationGetter(permanent, part.component).GetString(), "PID");
  EXPECT_EQ(G2SVolumeIdentificationGetter("Block", permanent).GetString(), "PID Block");
  EXPECT_EQ(G2SUDAIdentificationGetter("Material", permanent).GetString(), "PID Material");
  EXPECT_EQ(G2SUDAIdentificationGetter("", permanent).GetString(), "PID");
  EXPECT_EQ(GetComponentNameWithKind(nullptr), "");
}

// A semantic annotation is named by its part's permanent id (or, when asked, the part's name
// with " Part", even for a part split from an assembly file), then its originating-system id,
// else its feature name.
TEST_F(IdentificationString, SemanticAnnotationTexts) {
  GxHandle annotation = nullptr;
  ASSERT_EQ(v3_CreateAnnotation3(V3_ANN_DATUM, part.brep, &annotation), 0);
  ASSERT_EQ(GetAnnotationOwnerComponent(annotation), part.component);
  auto text = [&](bool ownerName) {
    ov_TzVztToStepOpt options;
    options.UseOwnerComponentNameForUuid = ownerName;
    return G2SSemanticPmiIdentificationGetter(annotation, &options).GetString();
  };
  EXPECT_EQ(text(false), "");
  EXPECT_EQ(text(true), "Block Part");
  ASSERT_EQ(v3_SetAnnFeatureName(annotation, "Datum A"), 0);
  EXPECT_EQ(text(false), "Datum A");
  ASSERT_EQ(v3_MarkComponentSplitFromAssembly(part.component), 0);
  EXPECT_EQ(text(true), "Block Part Datum A");
  EXPECT_EQ(GetComponentNameWithKind(part.component), "Block Assembly");
  ASSERT_EQ(v3_SetElementTextProperty(v3_CastAttributeToElement(annotation), "$OrgCadElemId", "ORG-3"), 0);
  EXPECT_EQ(text(false), "ORG-3");
  ASSERT_EQ(v3_CreateComponentUserAttribute(part.component, 0, "OrvPermanentId", "PID", "text", 0), 0);
  EXPECT_EQ(text(true), "PID ORG-3");
  EXPECT_EQ(G2SSemanticPmiIdentificationGetter(nullptr, nullptr).GetString(), "");
  EXPECT_EQ(GetAnnotationOwnerComponent(nullptr), nullptr);
}

}  // namespace
