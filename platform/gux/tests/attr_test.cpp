// Attributes: user attributes, notes, name properties, element properties, stored volume
// values, feature groups, datum axes and attribute walks, through a neutral-file round trip.
#include <cmath>
#include <cstring>

#include "v2_box.h"

namespace {

std::string take(char* t) {
  std::string s = t ? t : "";
  ax_free(&t);
  return s;
}

// A body with one volume, one isolated vertex and one isolated edge: no geometry library needed.
struct Small {
  GxHandle body, volume, vertex;
};

Small makeSmall() {
  Small s{};
  s.body = gux::v2::newBody();
  EXPECT_EQ(0, ax_SetCurrentBody(s.body));
  EXPECT_EQ(0, ax_addvol2(s.body, 1, 4, 1, 1, 1, -1.0, -1.0, "Part", &s.volume));
  double p[3] = {1, 2, 3};
  EXPECT_EQ(0, ax_addvtx(10, -1, 1, 1, 1, -1, p, &s.vertex));
  return s;
}

class AttrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ax_clrall();
    s = makeSmall();
  }
  void TearDown() override { ax_clrall(); }
  Small s;
};

TEST_F(AttrTest, UserAttributesKeepTypeAndMeasureKind) {
  struct Uda {
    int type;
    const char* name;
    const char* value;
    const char* word;
  };
  const Uda udas[] = {{0, "Color", "red", "text"},
                      {1, "Count", "42", "number"},
                      {2, "Ratio", "0.1", "number"},
                      {3, "Flag", "1", "bool"},
                      {0, "Thickness", "2.000000m", "Length"}};
  for (const Uda& u : udas)
    ASSERT_EQ(0, ax_CreateElementUserAttribute(s.volume, u.type, u.name, u.value, u.word, 0));
  EXPECT_NE(0, ax_CreateElementUserAttribute(s.volume, 0, nullptr, "v", "text", 0));
  EXPECT_NE(0, ax_CreateElementUserAttribute(s.volume, 0, "n", "v", nullptr, 0));
  EXPECT_NE(0, ax_CreateElementUserAttribute(nullptr, 0, "n", "v", "text", 0));

  roundTrip();
  GxHandle body = firstBody(), vol = nullptr;
  ASSERT_EQ(0, ax_GetBodyFirstVolume(body, &vol));
  int n = 0;
  Freed<GxHandle> attrs;
  ASSERT_EQ(0, ax_GetElementUserAttribute(vol, &n, &attrs));
  ASSERT_EQ(5, n);
  for (int i = 0; i < n; ++i) {
    int type = -1;
    char *name = nullptr, *value = nullptr, *kind = nullptr;
    ASSERT_EQ(0, ax_GetUserAttributeData2(attrs[i], &type, &name, &value, &kind));
    EXPECT_EQ(udas[i].type, type);
    EXPECT_EQ(udas[i].name, take(name));
    EXPECT_EQ(udas[i].value, take(value));
    EXPECT_EQ(udas[i].word, take(kind));
    int attrType = 0;
    EXPECT_EQ(0, ax_GetAttrType(attrs[i], &attrType));
    EXPECT_EQ(GX_ATTR_USER_ATTRIBUTE, attrType);
  }
  // The attributes of a volume are not notes, and an element without any gives none.
  Freed<GxHandle> notes;
  ASSERT_EQ(0, ax_GetElementNote(vol, &n, &notes));
  EXPECT_EQ(0, n);
  int type = -1;
  char *a = nullptr, *b = nullptr, *c = nullptr;
  EXPECT_NE(0, ax_GetUserAttributeData2(vol, &type, &a, &b, &c));
  EXPECT_EQ(-1, type);
}

TEST_F(AttrTest, NotesHoldKeyedValues) {
  GxHandle note = nullptr;
  ASSERT_EQ(0, ax_CreateNote2(-1, s.body, 1, &s.vertex, &note));
  ASSERT_EQ(0, ax_AddNoteProperty(note, "IGES_KEY", "1234"));
  ASSERT_EQ(0, ax_AddNoteProperty(note, "ID", "vertex_point"));
  ASSERT_EQ(0, ax_AddNoteProperty(note, "ID", "cartesian_point"));  // a key is kept once
  EXPECT_NE(0, ax_AddNoteProperty(note, "", "x"));
  GxHandle second = nullptr;
  ASSERT_EQ(0, ax_CreateNote(1, &s.vertex, &second));
  ASSERT_EQ(0, ax_AddNoteProperty(second, "ID", std::string(600, 'n').c_str()));

  roundTrip();
  GxHandle body = firstBody(), v = nullptr;
  ASSERT_EQ(0, ax_SearchElementByIdInBody(body, GX_ET_VERTEX, 10, &v));
  int n = 0;
  Freed<GxHandle> notes;
  ASSERT_EQ(0, ax_GetElementNote(v, &n, &notes));
  ASSERT_EQ(2, n);
  char buf[512];
  int found = -1;
  ASSERT_EQ(0, ax_GetNoteProperty(notes[0], "IGES_KEY", &found, buf));
  EXPECT_EQ(1, found);
  EXPECT_STREQ("1234", buf);
  ASSERT_EQ(0, ax_GetNoteProperty(notes[0], "ID", &found, buf));
  EXPECT_STREQ("cartesian_point", buf);
  ASSERT_EQ(0, ax_GetNoteProperty(notes[0], "NAME", &found, buf));
  EXPECT_EQ(0, found);
  ASSERT_EQ(0, ax_GetNoteProperty(notes[1], "ID", &found, buf));
  EXPECT_EQ(511u, std::strlen(buf));  // cut to the caller's buffer
}

TEST_F(AttrTest, NamePropertiesAndIdentification) {
  char buf[256];
  int len = -1, set = -1;
  ASSERT_EQ(0, ax_GetVertexNameProperty(s.vertex, 256, &len, buf, &set));
  EXPECT_EQ(0, set);
  EXPECT_EQ(0, len);
  ASSERT_EQ(0, ax_SetVertexNameProperty(s.vertex, "Pt1"));
  EXPECT_NE(0, ax_GetIdentification(s.vertex, buf));  // none stored
  ASSERT_EQ(0, v3_SetElementTextProperty(s.vertex, "$Identification", "ORG-7"));
  ASSERT_EQ(0, v3_SetElementIntegerProperty(s.volume, "$Id", 17));
  ASSERT_EQ(0, v3_SetElementIntegerProperty(s.volume, "$Id", 18));  // replaces
  EXPECT_NE(0, ax_SetEdgeNameProperty(s.vertex, "wrong kind"));

  roundTrip();
  GxHandle body = firstBody(), v = nullptr, vol = nullptr;
  ASSERT_EQ(0, ax_SearchElementByIdInBody(body, GX_ET_VERTEX, 10, &v));
  ASSERT_EQ(0, ax_GetBodyFirstVolume(body, &vol));
  ASSERT_EQ(0, ax_GetVertexNameProperty(v, 3, &len, buf, &set));
  EXPECT_EQ(1, set);
  EXPECT_STREQ("Pt", buf);  // truncated to the buffer
  ASSERT_EQ(0, ax_GetIdentification(v, buf));
  EXPECT_STREQ("ORG-7", buf);
  int id = 0;
  ASSERT_EQ(0, v3_GetElementIntegerProperty(vol, "$Id", &id));
  EXPECT_EQ(18, id);
  char* text = nullptr;
  ASSERT_EQ(0, v3_GetElementPropertyAsText(vol, "$Id", &text));
  EXPECT_EQ("18", take(text));
  EXPECT_NE(0, v3_GetElementTextProperty(vol, "$Id", &text));  // an integer, not a text
  EXPECT_NE(0, v3_GetElementIntegerProperty(vol, "$Missing", &id));
}

TEST_F(AttrTest, StoredVolumeValues) {
  double d = -1;
  int ok = -1;
  double c[3] = {9, 9, 9};
  EXPECT_NE(0, ax_GetVolumeDensity(s.volume, &d));
  EXPECT_NE(0, ax_GetVolumeVolume(s.volume, &d));
  EXPECT_EQ(0, ax_GetVolumeGravityPoint(s.volume, &ok, c));
  EXPECT_EQ(0, ok);
  EXPECT_EQ(9, c[0]);
  char* mat = nullptr;
  EXPECT_NE(0, ax_GetVolumeMaterial(s.volume, &mat));
  EXPECT_NE(0, ax_SetVolumeDensity(s.volume, -2.0));
  EXPECT_NE(0, ax_SetVolumeVolume(s.volume, std::nan("")));
  ASSERT_EQ(0, ax_SetVolumeDensity(s.volume, 7.85e-6));
  ASSERT_EQ(0, ax_SetVolumeVolume(s.volume, 1000.0));
  ASSERT_EQ(0, ax_SetVolumeSurfaceArea(s.volume, 600.0));
  const double g[3] = {5, 5, 5};
  ASSERT_EQ(0, ax_SetVolumeGravityPoint(s.volume, g));
  static_cast<GxVolume*>(s.volume)->material = "Steel";  // only other producers' files carry it

  roundTrip();
  GxHandle vol = nullptr;
  ASSERT_EQ(0, ax_GetBodyFirstVolume(firstBody(), &vol));
  EXPECT_EQ(0, ax_GetVolumeDensity(vol, &d));
  EXPECT_DOUBLE_EQ(7.85e-6, d);
  EXPECT_EQ(0, ax_GetVolumeVolume(vol, &d));
  EXPECT_DOUBLE_EQ(1000.0, d);
  EXPECT_EQ(0, ax_GetVolumeSurfaceArea(vol, &d));
  EXPECT_DOUBLE_EQ(600.0, d);
  EXPECT_EQ(0, ax_GetVolumeGravityPoint(vol, &ok, c));
  EXPECT_EQ(1, ok);
  EXPECT_EQ(5, c[1]);
  ASSERT_EQ(0, ax_GetVolumeMaterial(vol, &mat));
  EXPECT_EQ("Steel", take(mat));
  // The part-level values need a part representation: other kinds are refused.
  EXPECT_NE(0, v3_SetCompRepVolume(vol, 1.0));
  EXPECT_NE(0, v3_GetOccTreeDensity(vol, &d));
}

TEST_F(AttrTest, FeatureGroupsNestAndName) {
  GxHandle leaf = nullptr, top = nullptr, other = nullptr;
  ASSERT_EQ(0, ax_CreateFeatureGroup(-1, s.body, 15, 1, &s.vertex, "Points", &leaf));
  ASSERT_EQ(0, ax_CreateFeatureGroup(-1, s.body, 2, 1, &leaf, "CATIA Geometric Set", &top));
  ASSERT_EQ(0, ax_CreateFeatureGroup(-1, s.body, 2, 0, nullptr, "", &other));
  // A group may gather elements of another body (several parts in one assignment).
  GxHandle stranger = gux::v2::newBody(), cross = nullptr;
  ASSERT_EQ(0, ax_CreateFeatureGroup(-1, stranger, 0, 1, &s.vertex, "Assigned", &cross));
  GxHandle dead = nullptr;
  double p[3] = {0, 0, 0};
  ASSERT_EQ(0, ax_addvtx(-1, -1, 1, 1, 1, -1, p, &dead));
  gux::destroy(dead);
  EXPECT_NE(0, ax_CreateFeatureGroup(-1, s.body, 2, 1, &dead, "x", &other));
  GxHandle nothing = nullptr;
  EXPECT_NE(0, ax_CreateFeatureGroup(-1, s.body, 2, 1, &nothing, "x", &other));
  int n = 0;
  Freed<GxHandle> groups;
  ASSERT_EQ(0, ax_GetAllElement(s.vertex, 1, &n, nullptr));
  EXPECT_EQ(2, n);

  roundTrip();
  GxHandle body = firstBody();
  ASSERT_EQ(0, ax_GetAllTopFeatureGroup(body, &n, &groups));
  ASSERT_EQ(2, n);
  int type = 0;
  ASSERT_EQ(0, ax_GetFeatureGroupType(groups[0], &type));
  EXPECT_EQ(2, type);
  char* name = nullptr;
  ASSERT_EQ(0, ax_GetFeatureGroupName(groups[0], &name));
  EXPECT_EQ("CATIA Geometric Set", take(name));
  EXPECT_NE(0, ax_GetFeatureGroupUserDefinedTypeName(groups[0], &name));
  Freed<unsigned char> kinds;
  Freed<GxHandle> children;
  ASSERT_EQ(0, ax_GetFeatureGroupChildren(groups[0], &n, &kinds, &children));
  ASSERT_EQ(1, n);
  EXPECT_EQ(GX_ET_ATTRIBUTE, kinds[0]);
  Freed<unsigned char> kinds2;
  Freed<GxHandle> children2;
  ASSERT_EQ(0, ax_GetFeatureGroupChildren(children[0], &n, &kinds2, &children2));
  ASSERT_EQ(1, n);
  EXPECT_EQ(GX_ET_VERTEX, kinds2[0]);
  unsigned char ownerType = 255;
  GxHandle owner = nullptr;
  ASSERT_EQ(0, ax_GetAttrOwner(groups[0], &ownerType, &owner));
  EXPECT_EQ(GX_ET_BODY, ownerType);
  long id1 = 0, id2 = 0;
  EXPECT_EQ(0, ax_getidx(groups[0], &id1));
  EXPECT_EQ(0, ax_getidx(groups[1], &id2));
  EXPECT_NE(id1, id2);
}

TEST_F(AttrTest, AxesAndAttributeWalks) {
  double o[3] = {1, 2, 3}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  GxHandle axis = nullptr, line = nullptr;
  GxColorRecord green{};
  green.kind = 1;
  green.c[1] = 1.0;
  ASSERT_EQ(0, v3_CreateAxis(s.body, 0, -1, 0, 1, 2, &green, 3, "CSYS-1", o, x, y, z, &axis));
  ASSERT_EQ(0, ax_CreateInfiniteLine(-1, s.body, "L", o, z, &line));
  double bad[3] = {std::nan(""), 0, 0};
  GxHandle none = nullptr;
  EXPECT_NE(0, v3_CreateAxis(s.body, 0, -1, 1, 1, 1, nullptr, 1, "bad", bad, x, y, z, &none));

  roundTrip();
  GxHandle body = firstBody();
  int n = 0;
  Freed<GxHandle> axes;
  ASSERT_EQ(0, v3_GetElementAllRelatedAttributeOfType(body, GX_ATTR_AXIS, &n, &axes));
  ASSERT_EQ(1, n);
  char name[256];
  ASSERT_EQ(0, ax_GetAxisName(axes[0], name));
  EXPECT_STREQ("CSYS-1", name);
  double v[3];
  ASSERT_EQ(0, ax_GetAxisOrigin(axes[0], v));
  EXPECT_EQ(3, v[2]);
  ASSERT_EQ(0, ax_GetAxisVector(axes[0], 2, v));
  EXPECT_EQ(1, v[2]);
  EXPECT_NE(0, ax_GetAxisVector(axes[0], 5, v));
  int vis = -1;
  ASSERT_EQ(0, ax_GetAxisAttribute(axes[0], 2, &vis));
  EXPECT_EQ(0, vis);
  double rgb[3];
  int set = 0;
  ASSERT_EQ(0, ax_GetAxisMaterialColorRgb(axes[0], rgb, &set));
  EXPECT_EQ(1, set);
  EXPECT_EQ(1.0, rgb[1]);

  // The walk over the owner's attributes is circular and ends back at its start.
  GxHandle first = axes[0], cur = first;
  int steps = 0;
  do {
    GxHandle next = nullptr;
    ASSERT_EQ(0, v3_GetAttributeNextInOwner(cur, &next));
    cur = next;
    ++steps;
  } while (cur != first && steps < 10);
  EXPECT_EQ(2, steps);
  EXPECT_EQ(axes[0], v3_CastAttributeToElement(axes[0]));
  EXPECT_EQ(nullptr, v3_CastElementToAttribute(body));
  GxHandle same = nullptr;
  EXPECT_EQ(0, v3_GetAttributeVzt3Attribute(axes[0], &same));
  EXPECT_EQ(axes[0], same);
  int type = 0;
  EXPECT_NE(0, ax_GetAttrType(body, &type));
}

}  // namespace
