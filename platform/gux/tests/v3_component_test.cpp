// Component model: components, representations, occurrence trees and instances, aliases,
// casts, bridges, deletion, and their survival through the neutral file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gux_camera.h"
#include "gux_poly.h"
#include "gux_v2.h"
#include "gux_v3.h"
#include "store/store.h"
#include "v3_fixture.h"

namespace {

using Getter = int (*)(GxHandle, int, int*, char*);
using Setter = int (*)(GxHandle, const char*);

// The model handle is asked for at each use, so tests that call roundTrip() go on with whatever
// model is current afterwards.
GxHandle model() { return ax_GetModel(); }

// Tests pass type 3 for parts and 2 for assemblies. With no name given the setter is not called at
// all, so the component's texts stay unset. A failure is only recorded by EXPECT, so the caller
// then goes on with whatever handle came back.
GxHandle newComponent(int type, const char* name = nullptr) {
  GxHandle c = nullptr;
  EXPECT_EQ(0, v3_CreateComponent(model(), type, &c));
  if (name) {
    EXPECT_EQ(0, v3_SetComponentName(c, name));
  }
  return c;
}

// rep may be null: the tree then gets a root occurrence that uses no representation, which is
// enough for tests that only need structure.
GxHandle newTree(GxHandle component, GxHandle rep) {
  GxHandle t = nullptr;
  EXPECT_EQ(0, v3_CreateComponentOccTree(component, rep, &t));
  return t;
}

GxHandle rootOf(GxHandle tree) {
  GxHandle o = nullptr;
  EXPECT_EQ(0, v3_GetOccTreeRootOccurrence(tree, &o));
  return o;
}

GxHandle childOf(GxHandle instance) {
  GxHandle o = nullptr;
  EXPECT_EQ(0, v3_GetOccInstChildOccurrence(instance, &o));
  return o;
}

// Places a whole tree below an occurrence and returns the one instance made directly under parent.
// Where parent itself is mirrored in other trees, further instances appear there too; reach those
// through children() and recognise them with configuredOf().
GxHandle place(GxHandle parent, GxHandle tree) {
  GxHandle i = nullptr;
  EXPECT_EQ(0, v3_AddOccurrenceChildFromOccTree(parent, tree, &i));
  return i;
}

// Siblings form a ring, so the walk ends when it comes back to the first instance; an only child
// ends it after one step. The cap of 100 keeps a ring that never returns to its start from hanging
// the test. A failing first call gives an empty list, so a childless occurrence and a refused
// handle look alike here.
std::vector<GxHandle> children(GxHandle occurrence) {
  std::vector<GxHandle> out;
  GxHandle first = nullptr;
  if (v3_GetOccurrenceFirstChildOccInst(occurrence, &first) != 0) return out;
  GxHandle cur = first;
  do {
    out.push_back(cur);
    GxHandle next = nullptr;
    if (v3_GetOccInstNextInParentOccurrence(cur, &next) != 0 || !next) break;
    cur = next;
  } while (cur != first && out.size() < 100);
  return out;
}

// An instance made by a placement gives itself. An instance that mirrors it in a tree further up
// gives the one it mirrors, which makes this the way to match uses across trees.
GxHandle configuredOf(GxHandle instance) {
  GxHandle c = nullptr;
  EXPECT_EQ(0, v3_GetOccInstOriginalConfiguredOccInst(instance, &c));
  return c;
}

std::vector<GxHandle> allComponents() {
  Owned<GxHandle> a;
  EXPECT_EQ(0, v3_CollectAllComponentInModel(model(), &a.n, &a.p));
  return a.vec();
}

// Tests use this after roundTrip() to find their components again by name, because handles taken
// before it are not carried over. The first match wins, so names have to be unique within a test;
// null means there is none.
GxHandle componentNamed(const std::string& name) {
  for (GxHandle c : allComponents())
    if (textOf(v3_GetComponentName, c) == name) return c;
  return nullptr;
}

GxHandle firstTree(GxHandle component) {
  Owned<GxHandle> t;
  EXPECT_EQ(0, v3_GetComponentAllOccTree(component, &t.n, &t.p));
  return t.n > 0 ? t[0] : nullptr;
}

// The occurrence of a component reached from occurrence by a path of configured instances,
// walking upwards, as the translator's occurrence search does.
GxHandle findByPath(GxHandle component, const std::vector<GxHandle>& path, GxHandle occurrence) {
  // Mirrors are searched before the occurrence itself, depth first, so a match in a tree further
  // up wins over one lower down. Starting from the occurrence in the part's own use is therefore
  // enough to reach each place where it reappears.
  Owned<GxHandle> derived;
  if (v3_GetOccurrenceAllDerivedOccurrence(occurrence, &derived.n, &derived.p) == 0)
    for (int i = 0; i < derived.n; ++i)
      if (GxHandle r = findByPath(component, path, derived[i])) return r;
  // The tree that holds the occurrence must belong to the component asked for. That is the
  // component whose tree is searched, not the one the occurrence stands for.
  GxHandle treeComponent = nullptr;
  if (v3_GetOccTreeComponent(v3_GetOccurrenceOccTree(occurrence), &treeComponent) != 0 || treeComponent != component)
    return nullptr;
  // The path runs from the innermost instance outwards: each step goes from an occurrence to its
  // parent instance and on to the occurrence holding that instance. Configured instances are
  // compared because a mirror has its own handle. The climb may stop below the root, and an empty
  // path matches on the component alone.
  GxHandle cur = occurrence;
  for (GxHandle step : path) {
    GxHandle inst = nullptr, configured = nullptr;
    if (v3_GetOccurrenceParentOccInst(cur, &inst) != 0) return nullptr;
    if (v3_GetOccInstOriginalConfiguredOccInst(inst, &configured) != 0 || configured != step) return nullptr;
    if (v3_GetOccInstParentOccurrence(inst, &cur) != 0) return nullptr;
  }
  return occurrence;
}

class V3ComponentTest : public ModelTest {};

// ---- components and texts --------------------------------------------------------------------
struct TextCase {
  // The text serves twice: as part of the value written and as the message when a row fails.
  const char* what;
  Getter get;
  Setter set;
};

// Each row pairs a getter with the setter of the same text, so a new text is covered by adding a
// row. The version and target file name are missing because the test writes them straight into the
// object.
const TextCase kTexts[] = {
    {"name", v3_GetComponentName, v3_SetComponentName},
    {"part number", v3_GetComponentPartNumber, v3_SetComponentPartNumber},
    {"part name", v3_GetComponentPartName, v3_SetComponentPartName},
    {"description", v3_GetComponentDescription, v3_SetComponentDescription},
    {"revision", v3_GetComponentPartRevision, v3_SetComponentPartRevision},
    {"comment", v3_GetComponentPartComment, v3_SetComponentPartComment},
    {"source", v3_GetComponentPartSource, v3_SetComponentPartSource},
    {"definition", v3_GetComponentPartDefinition, v3_SetComponentPartDefinition},
    {"material", v3_GetComponentMaterial, v3_SetComponentMaterial},
};

TEST_F(V3ComponentTest, ProductTextsSurviveTheFile) {
  GxHandle c = newComponent(3);
  // Each value carries its row's own label, so two texts swapped in the file would show up. The
  // ending \xC3\xA9 is one two-byte UTF-8 character, which checks that bytes outside ASCII come
  // through unchanged.
  for (const auto& t : kTexts) EXPECT_EQ(0, t.set(c, (std::string("v-") + t.what + " \xC3\xA9").c_str())) << t.what;
  // Texts the import never writes come from other producers' files.
  gux::cast<GxComponent>(c)->version = "B.2";
  gux::cast<GxComponent>(c)->targetFileName = "block.dummy_ext";
  ASSERT_EQ(0, v3_MarkComponentSplitFromAssembly(c));
  roundTrip();
  ASSERT_EQ(1u, allComponents().size());
  // The handle from before the round trip is replaced here; what follows must read the component
  // that came from the file.
  c = allComponents()[0];
  for (const auto& t : kTexts) EXPECT_EQ(std::string("v-") + t.what + " \xC3\xA9", textOf(t.get, c)) << t.what;
  EXPECT_EQ("B.2", textOf(v3_GetComponentPartVersion, c));
  char buf[260];
  ASSERT_EQ(0, v3_GetComponentTargetFileName(c, buf));
  EXPECT_STREQ("block.dummy_ext", buf);
  int type = 0, split = 0;
  EXPECT_EQ(0, v3_GetComponentType(c, &type));
  EXPECT_EQ(3, type);
  EXPECT_EQ(0, v3_IsComponentSplitFromAssembly(c, &split, 0));
  EXPECT_EQ(1, split);
}

TEST_F(V3ComponentTest, TextGettersCutToTheBufferAndUnsetTextsAreEmpty) {
  GxHandle c = newComponent(3);
  EXPECT_EQ("", textOf(v3_GetComponentPartNumber, c));
  ASSERT_EQ(0, v3_SetComponentName(c, std::string(300, 'n').c_str()));
  // The size counts the terminator: 300 characters in a buffer of 260 leave 259, and in a buffer
  // of 5 leave 4. Cutting is not an error.
  EXPECT_EQ(std::string(259, 'n'), textOf(v3_GetComponentName, c, 260));
  EXPECT_EQ("nnnn", textOf(v3_GetComponentName, c, 5));
  // A size of 1 is the smallest accepted. Only the terminator fits, so the 'x' must be overwritten
  // and the length must go from -1 to 0. Size 0 cannot hold even that and is refused.
  char one[1] = {'x'};
  int len = -1;
  EXPECT_EQ(0, v3_GetComponentName(c, 1, &len, one));
  EXPECT_EQ('\0', one[0]);
  EXPECT_EQ(0, len);
  EXPECT_NE(0, v3_GetComponentName(c, 0, &len, one));
  EXPECT_NE(0, v3_GetComponentName(c, 10, &len, nullptr));
  EXPECT_NE(0, v3_SetComponentName(c, nullptr));
}

TEST_F(V3ComponentTest, CreationRefusesBadArguments) {
  // The handle starts as a non-null dummy so that the check two lines down proves a refused
  // creation resets its output to null.
  GxHandle c = reinterpret_cast<GxHandle>(0x1);
  EXPECT_NE(0, v3_CreateComponent(model(), 1, &c));
  EXPECT_EQ(nullptr, c);
  EXPECT_NE(0, v3_CreateComponent(nullptr, 3, &c));
  EXPECT_NE(0, v3_CreateComponent(model(), 3, nullptr));
  GxHandle part = newComponent(3);
  GxHandle rep = nullptr;
  // The model is passed where a component is needed: a representation has to belong to a
  // component.
  EXPECT_NE(0, v3_CreateBrep(model(), &rep));
  EXPECT_NE(0, v3_CreateComponentOccTree(part, part, &rep));  // not a representation
  EXPECT_EQ(1u, allComponents().size());
  // No tree was made, so none is the first.
  GxHandle tree = nullptr;
  // The exact code matters here. 3 tells a valid component without trees apart from bad arguments,
  // for which the next lines only ask for some non-zero result.
  EXPECT_EQ(3, v3_GetComponentFirstOccTree(part, &tree));
  EXPECT_NE(0, v3_GetComponentFirstOccTree(nullptr, &tree));
  EXPECT_NE(0, v3_GetComponentFirstOccTree(part, nullptr));
  EXPECT_EQ(nullptr, tree);
}

// ---- representations -------------------------------------------------------------------------
TEST_F(V3ComponentTest, EqualityGroupGivesMainBrepAndPolygonRepresentation) {
  GxHandle part = newComponent(3, "P");
  GxHandle brep = nullptr, brep2 = nullptr, poly = nullptr, generic = nullptr;
  // The order of creation is what the checks after the round trip index by: reps[0] is brep,
  // reps[1] poly, reps[2] brep2 and reps[3] generic.
  ASSERT_EQ(0, v3_CreateBrep(part, &brep));
  ASSERT_EQ(0, v3_CreatePolygonRep(part, &poly));
  ASSERT_EQ(0, v3_CreateBrep(part, &brep2));
  ASSERT_EQ(0, v3_CreateComponentRepresentation(part, &generic));
  // Both B-reps are linked only to poly, so brep and brep2 are equal through it. The queries below
  // have to follow links across the group, not just read the direct ones.
  ASSERT_EQ(0, v3_AddCompRepEqualCompRep(poly, brep));
  ASSERT_EQ(0, v3_AddCompRepEqualCompRep(poly, brep2));
  EXPECT_EQ(0, v3_AddCompRepEqualCompRep(brep, poly));  // already equal: no second link
  EXPECT_NE(0, v3_AddCompRepEqualCompRep(brep, brep));

  GxHandle mainBrep = nullptr, mainPoly = nullptr;
  ASSERT_EQ(0, v3_GetCompRepMainCompRep(brep2, &mainBrep, &mainPoly));
  EXPECT_EQ(brep, mainBrep);  // no nominal one: the first of the group
  EXPECT_EQ(poly, mainPoly);
  // The nominal flag overrides creation order: the answer moves from brep to brep2, whichever
  // member of the group is asked.
  ASSERT_EQ(0, v3_SetCompRepNominalFlag(brep2, 1));
  ASSERT_EQ(0, v3_GetCompRepMainCompRep(poly, &mainBrep, &mainPoly));
  EXPECT_EQ(brep2, mainBrep);
  // A representation without links is a group of its own, and this one is neither a B-rep nor a
  // polygon representation. The call still succeeds and must overwrite both outputs, which hold
  // brep2 and poly from the call before.
  ASSERT_EQ(0, v3_GetCompRepMainCompRep(generic, &mainBrep, &mainPoly));
  EXPECT_EQ(nullptr, mainBrep);
  EXPECT_EQ(nullptr, mainPoly);

  ASSERT_EQ(0, v3_SetCompRepLengthUnit(brep, 25.4));
  ASSERT_EQ(0, v3_SetCompRepTolCoincOrg(brep, 0.02));
  double tol = 0.01;
  EXPECT_NE(0, v3_GetCompRepTolCoincOrg(poly, &tol));  // not recorded: the caller's default stays
  EXPECT_EQ(0.01, tol);
  int cadId = 100;
  EXPECT_NE(0, v3_GetCompRepOrgCadId(brep, &cadId));
  EXPECT_EQ(100, cadId);
  EXPECT_NE(0, v3_SetCompRepLengthUnit(brep, 0.0));

  roundTrip();
  part = allComponents()[0];
  Owned<GxHandle> reps;
  ASSERT_EQ(0, v3_GetComponentAllCompRep(part, &reps.n, &reps.p));
  ASSERT_EQ(4, reps.n);
  EXPECT_NE(nullptr, v3_CastCompRepToBrep(reps[0]));
  EXPECT_NE(nullptr, v3_CastCompRepToPolygonRep(reps[1]));
  EXPECT_NE(nullptr, v3_CastCompRepToBrep(reps[2]));
  EXPECT_EQ(nullptr, v3_CastCompRepToBrep(reps[3]));
  EXPECT_EQ(nullptr, v3_CastCompRepToPolygonRep(reps[3]));
  // brep2 was made third but is still the main one, so both the nominal flag and the links have
  // come back from the file.
  ASSERT_EQ(0, v3_GetCompRepMainCompRep(reps[0], &mainBrep, &mainPoly));
  EXPECT_EQ(reps[2], mainBrep);
  EXPECT_EQ(reps[1], mainPoly);
  Owned<GxHandle> equal;
  // The list leaves out the representation asked about. reps[2] was never linked to reps[0]
  // directly, so finding it shows that the list covers the whole group.
  ASSERT_EQ(0, v3_GetCompRepAllEqualCompRep(reps[0], &equal.n, &equal.p));
  EXPECT_EQ((std::vector<GxHandle>{reps[1], reps[2]}), equal.vec());
  double unit = 0, coinc = 0;
  EXPECT_EQ(0, v3_GetCompRepLengthUnit(reps[0], &unit));
  EXPECT_EQ(25.4, unit);
  EXPECT_EQ(0, v3_GetCompRepTolCoincOrg(reps[0], &coinc));
  EXPECT_EQ(0.02, coinc);
  GxHandle owner = nullptr;
  EXPECT_EQ(0, v3_GetCompRepOwnerComponent(reps[3], &owner));
  EXPECT_EQ(part, owner);
}

// A large group, chained and linked back on itself, still gives the first B-rep made, the
// nominal one once there is one, and the first polygon representation, from any member.
TEST_F(V3ComponentTest, LargeEqualityGroupGivesTheSameMainRepresentations) {
  GxHandle part = newComponent(3, "P");
  std::vector<GxHandle> reps;
  for (int i = 0; i < 40; ++i) {
    GxHandle rep = nullptr;
    // Indices 2, 5, 8 and so on up to 38 are polygon representations, the others B-reps. So
    // reps[0] is the first B-rep and reps[2] the first polygon representation.
    ASSERT_EQ(0, i % 3 == 2 ? v3_CreatePolygonRep(part, &rep) : v3_CreateBrep(part, &rep));
    if (!reps.empty()) {
      ASSERT_EQ(0, v3_AddCompRepEqualCompRep(reps.back(), rep));
    }
    if (i >= 5) {
      // Besides the chain, each member from the sixth on links back five places, for example 5 to
      // 0 and 6 to 1. The group is thus full of cycles, and a walk over it has to remember which
      // members it has visited.
      ASSERT_EQ(0, v3_AddCompRepEqualCompRep(rep, reps[i - 5]));
    }
    reps.push_back(rep);
  }
  // The pass without a nominal representation must come first, since the flag set in the second
  // pass stays set. 31 is a B-rep, as 31 % 3 is 1.
  for (int nominal : {-1, 31}) {
    if (nominal >= 0) {
      ASSERT_EQ(0, v3_SetCompRepNominalFlag(reps[nominal], 1));
    }
    // The walk starts from the first member, from the polygon representation at 17 and from the
    // last member at 39, to show that neither the start's position nor its kind changes the
    // answer.
    for (GxHandle from : {reps.front(), reps[17], reps.back()}) {
      GxHandle mainBrep = nullptr, mainPoly = nullptr;
      ASSERT_EQ(0, v3_GetCompRepMainCompRep(from, &mainBrep, &mainPoly));
      EXPECT_EQ(nominal < 0 ? reps[0] : reps[nominal], mainBrep);
      EXPECT_EQ(reps[2], mainPoly);
    }
  }
}

TEST_F(V3ComponentTest, BrepBridgesToItsBodyBothWays) {
  GxHandle part = newComponent(3);
  GxHandle brep = nullptr, poly = nullptr, body = nullptr, back = nullptr;
  ASSERT_EQ(0, v3_CreateBrep(part, &brep));
  ASSERT_EQ(0, v3_CreatePolygonRep(part, &poly));
  // Creating the B-rep has already made its body; nothing else in this test makes one. That is why
  // the model's first body must be this very one.
  ASSERT_EQ(0, v3_GetBrepVzt2Body(brep, &body));
  ASSERT_NE(nullptr, body);
  GxHandle first = nullptr;
  EXPECT_EQ(0, ax_GetModelFirstBody(model(), &first));
  EXPECT_EQ(body, first);
  EXPECT_EQ(0, v3_GetBodyVzt3CompRep(body, &back));
  EXPECT_EQ(brep, back);
  // A polygon representation has no B-rep body. The call fails and also resets body, which still
  // held a valid handle.
  EXPECT_NE(0, v3_GetBrepVzt2Body(poly, &body));
  EXPECT_EQ(nullptr, body);
  EXPECT_NE(0, v3_GetBodyVzt3CompRep(part, &back));
  EXPECT_EQ(v3_CastBrepToCompRep(brep), brep);
  roundTrip();
  // After reading, the test enters from the body side and goes back through the representation, so
  // both directions of the link must have been restored.
  ASSERT_EQ(0, ax_GetModelFirstBody(model(), &first));
  ASSERT_EQ(0, v3_GetBodyVzt3CompRep(first, &back));
  EXPECT_EQ(0, v3_GetCompRepVzt2Body(back, &body));
  EXPECT_EQ(first, body);
}

// ---- casts -----------------------------------------------------------------------------------
TEST_F(V3ComponentTest, CastsGiveTheSameObjectOrNull) {
  GxHandle part = newComponent(3);
  GxHandle brep = nullptr, poly = nullptr;
  ASSERT_EQ(0, v3_CreateBrep(part, &brep));
  ASSERT_EQ(0, v3_CreatePolygonRep(part, &poly));
  // From here one object of each kind is built, so that each cast has a handle it must accept and
  // several it must refuse.
  GxHandle tree = newTree(part, brep);
  GxHandle occ = rootOf(tree);
  GxHandle assembly = newComponent(2);
  GxHandle inst = place(rootOf(newTree(assembly, nullptr)), tree);
  GxHandle alias = nullptr, ref = nullptr;
  ASSERT_EQ(0, v3_PrepareElementAliasFor(brep, part, &alias));
  ASSERT_EQ(0, v3_CreateElementReference(tree, occ, alias, &ref));

  struct Case {
    const char* name;
    GxHandle (*cast)(GxHandle);
    GxHandle right;
  };
  const Case cases[] = {
      {"BrepToCompRep", v3_CastBrepToCompRep, brep},
      {"CompRepToBrep", v3_CastCompRepToBrep, brep},
      {"CompRepToPolygonRep", v3_CastCompRepToPolygonRep, poly},
      {"CompRepToElementOwner", v3_CastCompRepToElementOwner, poly},
      {"OccTreeToElementOwner", v3_CastOccTreeToElementOwner, tree},
      {"ElementOwnerToCompRep", v3_CastElementOwnerToCompRep, brep},
      {"ElementOwnerToOccTree", v3_CastElementOwnerToOccTree, tree},
      {"ComponentToElement", v3_CastComponentToElement, part},
      {"ElementToComponent", v3_CastElementToComponent, assembly},
      {"OccurrenceToElement", v3_CastOccurrenceToElement, occ},
      {"ElementToOccurrence", v3_CastElementToOccurrence, occ},
      {"OccInstToElement", v3_CastOccInstToElement, inst},
      {"ElementToElementReference", v3_CastElementToElementReference, ref},
      {"ElementReferenceToElement", v3_CastElementReferenceToElement, ref},
  };
  // Only one component and one occurrence are listed on purpose. Adding the assembly or its root
  // occurrence would raise the hit count for the casts of those kinds and break the expectation of
  // one.
  const GxHandle everything[] = {part, brep, poly, tree, occ, inst, alias, ref, model()};
  for (const auto& c : cases) {
    EXPECT_EQ(c.right, c.cast(c.right)) << c.name;
    EXPECT_EQ(nullptr, c.cast(nullptr)) << c.name;
    // Each cast is tried on all nine handles. The two between a representation and an element
    // owner, without a particular kind of representation, accept both brep and poly and so score
    // 2; the others accept a single handle.
    int hits = 0;
    for (GxHandle h : everything)
      if (c.cast(h)) ++hits;
    // Only representations of the matching type share a kind.
    EXPECT_EQ(c.cast == v3_CastCompRepToElementOwner || c.cast == v3_CastElementOwnerToCompRep ? 2 : 1, hits)
        << c.name;
  }
  EXPECT_EQ(nullptr, v3_CastCompRepToBrep(poly));
  EXPECT_EQ(nullptr, v3_CastCompRepToPolygonRep(brep));
}

// ---- occurrence trees ------------------------------------------------------------------------
// Top (assembly) -> two instances of Sub (assembly) -> one instance of Part, built top-down as
// the import does: the part is placed in Sub only after Sub was placed twice in Top.
struct TwoLevel {
  // The handles belong to different trees: subInst lies in topTree, partInst in subTree. The brep
  // is the part's own and is used by the root of partTree. They are valid only until the next
  // roundTrip().
  GxHandle top, sub, part, topTree, subTree, partTree, brep;
  GxHandle subInst[2], partInst;
};

TwoLevel buildTwoLevel() {
  TwoLevel m{};
  m.top = newComponent(2, "Top");
  m.sub = newComponent(2, "Sub");
  m.part = newComponent(3, "Part");
  GxHandle rep = nullptr;
  EXPECT_EQ(0, v3_CreateComponentRepresentation(m.top, &rep));
  m.topTree = newTree(m.top, rep);
  // Only Top's tree is attached to the model. Sub and Part have trees as well, but those count as
  // definitions and must not appear among the top trees.
  EXPECT_EQ(0, v3_AttachModelOccTree(model(), m.topTree));
  EXPECT_EQ(0, v3_CreateComponentRepresentation(m.sub, &rep));
  m.subTree = newTree(m.sub, rep);
  EXPECT_EQ(0, v3_CreateBrep(m.part, &m.brep));
  m.partTree = newTree(m.part, m.brep);
  m.subInst[0] = place(rootOf(m.topTree), m.subTree);
  m.subInst[1] = place(rootOf(m.topTree), m.subTree);
  m.partInst = place(rootOf(m.subTree), m.partTree);
  // The matrix is stored row by row with the translation in the last column, so index 3 is a shift
  // of 100 along x. Only the second use of Sub gets it, which lets tests tell the two apart.
  const double shift[16] = {1, 0, 0, 100, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(0, v3_SetOccInstTransform(m.subInst[1], shift));
  // The name is set after the mirrors in Top exist. Finding "bolt" on them later shows that they
  // follow the configured instance and not just its state when they were made.
  EXPECT_EQ(0, v3_SetOccInstName(m.partInst, "bolt"));
  return m;
}

TEST_F(V3ComponentTest, TwoLevelAssemblyWalksAndMirrorsLateChildren) {
  TwoLevel m = buildTwoLevel();
  auto top = children(rootOf(m.topTree));
  ASSERT_EQ(2u, top.size());
  EXPECT_EQ(m.subInst[0], top[0]);
  EXPECT_EQ(m.subInst[1], top[1]);
  for (GxHandle i : top) {
    // These instances were placed directly in Top's tree, so each one is its own configured
    // instance.
    EXPECT_EQ(i, configuredOf(i));
    GxHandle subOcc = childOf(i), comp = nullptr, parent = nullptr, tree = nullptr;
    EXPECT_EQ(0, v3_GetOccurrenceOriginalComponent(subOcc, &comp));
    EXPECT_EQ(m.sub, comp);
    EXPECT_EQ(0, v3_GetOccurrenceParentOccInst(subOcc, &parent));
    EXPECT_EQ(i, parent);
    EXPECT_EQ(0, v3_GetOccurrenceOccTree(subOcc, &tree));
    // The occurrence stands for Sub but belongs to Top's tree: a placement builds new occurrences
    // in the tree of the parent and does not share those of the placed tree.
    EXPECT_EQ(m.topTree, tree);
    // The part placed in Sub later shows up below both uses of Sub.
    auto below = children(subOcc);
    ASSERT_EQ(1u, below.size());
    for (GxHandle occurrence : {rootOf(m.topTree), subOcc}) {  // all at once: the ring's order
      Owned<GxHandle> all;
      ASSERT_EQ(0, v3_GetOccurrenceAllChildOccInst(occurrence, &all.n, &all.p));
      EXPECT_EQ(children(occurrence), all.vec());
    }
    // The instance below a use of Sub is an object of its own that points back to partInst, which
    // is why handles must be compared through configuredOf().
    EXPECT_NE(m.partInst, below[0]);
    EXPECT_EQ(m.partInst, configuredOf(below[0]));
    EXPECT_EQ("bolt", textOf(v3_GetOccInstName, below[0]));
    GxHandle partOcc = childOf(below[0]);
    EXPECT_EQ(0, v3_GetOccurrenceOriginalComponent(partOcc, &comp));
    EXPECT_EQ(m.part, comp);
    // The occurrence in Top has no representation of its own, as the next line checks. The used
    // one is found by going back to what the occurrence was made from.
    EXPECT_EQ(m.brep, v3_GetOccurrenceUsedRepresentation(partOcc));
    EXPECT_EQ(nullptr, v3_GetOccurrenceRepresentation(partOcc));
  }
  Owned<GxHandle> none;
  EXPECT_NE(0, v3_GetOccurrenceAllChildOccInst(top[0], &none.n, &none.p));  // an instance is no occurrence
  EXPECT_EQ(0, none.n);
  double matrix[16];
  ASSERT_EQ(0, v3_GetOccInstTransform(top[1], matrix));
  EXPECT_EQ(100.0, matrix[3]);
  // The first use was never given a transform and must read as the identity, untouched by the
  // shift on its sibling.
  ASSERT_EQ(0, v3_GetOccInstTransform(top[0], matrix));
  EXPECT_EQ(0.0, matrix[3]);
  EXPECT_EQ(1.0, matrix[15]);

  // The part occurrence of Sub's tree is mirrored once per use of Sub.
  Owned<GxHandle> derived;
  // Top uses Sub twice, so the single part occurrence in Sub's tree has two mirrors, both in Top's
  // tree.
  ASSERT_EQ(0, v3_GetOccurrenceAllDerivedOccurrence(childOf(m.partInst), &derived.n, &derived.p));
  EXPECT_EQ(2, derived.n);
  // Occurrence search by instance path: part instance in Sub, then the second use of Sub.
  GxHandle found = findByPath(m.top, {m.partInst, m.subInst[1]}, childOf(m.partInst));
  ASSERT_NE(nullptr, found);
  // Both mirrors pass the first step of the path, since both lead back to partInst. The second
  // step decides: only the one below subInst[1] may be returned.
  EXPECT_EQ(childOf(children(childOf(m.subInst[1]))[0]), found);
  // With Sub as the component, the mirrors are tried first and rejected because their tree belongs
  // to Top. The search then falls back to the starting occurrence itself.
  EXPECT_EQ(childOf(m.partInst), findByPath(m.sub, {m.partInst}, childOf(m.partInst)));
  // The same two instances in outermost-first order must find nothing: the order of the path is
  // part of its meaning.
  EXPECT_EQ(nullptr, findByPath(m.top, {m.subInst[1], m.partInst}, childOf(m.partInst)));

  Owned<GxHandle> users;
  ASSERT_EQ(0, v3_GetCompRepAllUsingOccurrence(m.brep, &users.n, &users.p));
  ASSERT_EQ(4, users.n);  // the part's own root, the one in Sub, two in Top
  EXPECT_EQ(rootOf(m.partTree), users[0]);
}

TEST_F(V3ComponentTest, TwoLevelAssemblySurvivesTheFile) {
  buildTwoLevel();
  roundTrip();
  GxHandle top = componentNamed("Top"), sub = componentNamed("Sub"), part = componentNamed("Part");
  ASSERT_TRUE(top && sub && part);
  Owned<GxHandle> tops;
  ASSERT_EQ(0, v3_CollectModelTopComponentOccTree(model(), &tops.n, &tops.p));
  ASSERT_EQ(1, tops.n);
  GxHandle treeComp = nullptr;
  EXPECT_EQ(0, v3_GetOccTreeComponent(tops[0], &treeComp));
  EXPECT_EQ(top, treeComp);
  auto uses = children(rootOf(tops[0]));
  ASSERT_EQ(2u, uses.size());
  double matrix[16];
  ASSERT_EQ(0, v3_GetOccInstTransform(uses[1], matrix));
  EXPECT_EQ(100.0, matrix[3]);
  // This is the instance in Sub's own tree. The mirrors read from the file must point to this
  // object and not to separate copies of it.
  GxHandle partInst = children(rootOf(firstTree(sub)))[0];
  for (GxHandle u : uses) {
    auto below = children(childOf(u));
    ASSERT_EQ(1u, below.size());
    EXPECT_EQ(partInst, configuredOf(below[0]));
  }
  // Growth after reading is still mirrored.
  GxHandle extra = place(rootOf(firstTree(sub)), firstTree(part));
  // One placement in Sub's tree must add one child under each use in Top. The new one comes last
  // in the ring, so it is at index 1 in the next check.
  for (GxHandle u : uses) EXPECT_EQ(2u, children(childOf(u)).size());
  EXPECT_EQ(extra, configuredOf(children(childOf(uses[0]))[1]));
}

// A placement makes the placed tree's occurrences below the parent and below every mirror of it:
// what the import's budget is asked for before it places a tree.
TEST_F(V3ComponentTest, OccurrencesOfAPlacementAreCountedBeforeItIsMade) {
  TwoLevel m = buildTwoLevel();  // Top places Sub twice, Sub places Part
  struct Case {
    const char* name;
    GxHandle parent, tree;
    std::uint64_t most, count;
  };
  // The count is the number of places times the occurrences in the tree. Sub's root plus its two
  // mirrors, times one for Part, gives 3. Top's root is a single place, but Sub's tree holds its
  // root and the part, so 2. In the last case the true count is 3, yet with a limit of 1 the
  // answer is 2: enough to show the limit is passed, but no longer the full number.
  const Case cases[] = {
      {"part below Sub, which Top mirrors twice", rootOf(m.subTree), m.partTree, 100, 3},
      {"Sub below Top", rootOf(m.topTree), m.subTree, 100, 2},
      {"part below a mirrored occurrence of Sub", childOf(m.subInst[0]), m.partTree, 100, 1},
      {"past the most asked about", rootOf(m.subTree), m.partTree, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t count = 0;
    EXPECT_EQ(0, v3_CountOccurrencesOfPlacement(c.parent, c.tree, c.most, &count));
    EXPECT_EQ(c.count, count);
  }
  // what is counted is what the placement makes: Sub's tree grows by one occurrence, and each of
  // Top's two mirrors of it too
  std::uint64_t count = 0;
  ASSERT_EQ(0, v3_CountOccurrencesOfPlacement(rootOf(m.subTree), m.partTree, 100, &count));
  place(rootOf(m.subTree), m.partTree);
  // The same tree may be placed twice below one parent; the second placement is a new instance and
  // not a repeat that is ignored.
  EXPECT_EQ(2u, children(rootOf(m.subTree)).size());
  for (GxHandle use : m.subInst) EXPECT_EQ(2u, children(childOf(use)).size());
  std::uint64_t unused = 0;
  EXPECT_NE(0, v3_CountOccurrencesOfPlacement(nullptr, m.partTree, 100, &unused));
  EXPECT_NE(0, v3_CountOccurrencesOfPlacement(rootOf(m.subTree), m.partTree, 100, nullptr));
}

TEST_F(V3ComponentTest, PlacementsThatCloseACycleAreRefused) {
  TwoLevel m = buildTwoLevel();
  GxHandle inst = nullptr;
  // The three refusals are Sub in itself, Top in Sub, which Top already uses, and Top one level
  // deeper, below the part occurrence in Sub's tree. Accepting one would make the copying of
  // occurrences endless.
  EXPECT_NE(0, v3_AddOccurrenceChildFromOccTree(rootOf(m.subTree), m.subTree, &inst));
  EXPECT_NE(0, v3_AddOccurrenceChildFromOccTree(rootOf(m.subTree), m.topTree, &inst));
  EXPECT_NE(0, v3_AddOccurrenceChildFromOccTree(childOf(m.partInst), m.topTree, &inst));
  EXPECT_EQ(nullptr, inst);
  // A refusal must come before anything is changed: Sub still has only its one part instance.
  EXPECT_EQ(1u, children(rootOf(m.subTree)).size());
}

// Only a damaged file can make an occurrence its own descendant; nothing may loop on it.
TEST_F(V3ComponentTest, LoopingStructureFromADamagedFileIsSurvived) {
  GxHandle looped = newComponent(2, "Looped");
  GxHandle tree = newTree(looped, nullptr);
  // The loop is made by writing the objects' fields, because the placement call refuses to close
  // one. The root's only child instance has the root itself as its child occurrence.
  auto* root = gux::cast<GxOccurrence>(rootOf(tree));
  auto* inst = gux::create<GxOccInst>(root);
  inst->parent = root;
  inst->child = root;
  root->children.push_back(inst);
  GxHandle top = newComponent(2, "Top");
  GxHandle out = nullptr;
  // Placing this tree means walking all its occurrences, which would never end here, so the call
  // has to notice the loop and refuse.
  EXPECT_NE(0, v3_AddOccurrenceChildFromOccTree(rootOf(newTree(top, nullptr)), tree, &out));
  EXPECT_EQ(1u, children(rootOf(tree)).size());
  // Deletion follows the same links and must also come to an end. Afterwards the instance has to
  // be gone as well, which the cast on its old handle shows.
  ASSERT_EQ(0, v3_DeleteComponent(looped));
  EXPECT_EQ(nullptr, v3_CastOccInstToElement(inst));
}

TEST_F(V3ComponentTest, TopTreesAttachOnceAndDetach) {
  GxHandle part = newComponent(3);
  GxHandle tree = newTree(part, nullptr);
  EXPECT_EQ(0, v3_AttachModelOccTree(model(), tree));
  // Attaching a tree that is already attached succeeds but adds no second entry. Detaching is
  // stricter: the second attempt fails.
  EXPECT_EQ(0, v3_AttachModelOccTree(model(), tree));
  Owned<GxHandle> tops;
  ASSERT_EQ(0, v3_CollectModelTopComponentOccTree(model(), &tops.n, &tops.p));
  EXPECT_EQ(1, tops.n);
  EXPECT_EQ(0, v3_DetachModelOccTree(model(), tree));
  EXPECT_NE(0, v3_DetachModelOccTree(model(), tree));
  Owned<GxHandle> none;
  ASSERT_EQ(0, v3_CollectModelTopComponentOccTree(model(), &none.n, &none.p));
  EXPECT_EQ(0, none.n);
  EXPECT_EQ(nullptr, none.p);
  EXPECT_NE(0, v3_AttachModelOccTree(model(), part));
}

TEST_F(V3ComponentTest, InstancePresentationAndUnits) {
  TwoLevel m = buildTwoLevel();
  unsigned char record[144] = {};
  int display = -1;
  ASSERT_EQ(0, v3_GetOccInstDisplay(m.subInst[0], &display));
  EXPECT_EQ(1, display);
  // The record is filled with a pattern first, so a zero can only come from the getter and not
  // from the array's initial value.
  std::memset(record, 0x55, sizeof record);
  ASSERT_EQ(0, v3_GetOccInstColor(m.subInst[0], record));
  EXPECT_EQ(0, record[0]);  // no colour: an all-zero record
  unsigned char red[144] = {};
  red[0] = 1;
  const double one = 1.0;
  // The double is copied in bytewise because an unsigned char array need not be aligned for one.
  // After the round trip all 144 bytes are compared, so the record must come back exactly as it
  // was stored.
  std::memcpy(red + 8, &one, sizeof one);
  ASSERT_EQ(0, v3_SetOccInstColor(m.partInst, red));
  ASSERT_EQ(0, v3_SetOccInstDisplay(m.partInst, 0));
  int layer = 0;
  char* text = nullptr;
  ASSERT_EQ(0, v3_GetOccInstLayer(m.partInst, &layer));
  EXPECT_EQ(-1, layer);
  // The two text getters used here tell a missing text apart by returning 2, whereas a missing
  // layer number reads as -1 with success.
  EXPECT_EQ(2, v3_GetOccInstLayerText(m.partInst, &text));  // none
  ASSERT_EQ(0, v3_SetOccInstLayer(m.partInst, 7));
  ASSERT_EQ(0, v3_SetOccInstLayerText(m.partInst, "Fasteners"));
  EXPECT_NE(0, v3_SetOccInstLayer(m.topTree, 7));  // a tree is no instance
  EXPECT_EQ(2, v3_GetOccInstUsageId(m.partInst, &text));  // none
  ASSERT_EQ(0, v3_SetOccInstUsageId(m.subInst[1], "NAUO1"));
  ASSERT_EQ(0, v3_SetOccInstUsageId(m.subInst[1], ""));  // removed again
  ASSERT_EQ(0, v3_SetOccInstUsageId(m.partInst, "NAUO7"));
  EXPECT_NE(0, v3_SetOccInstUsageId(m.topTree, "NAUO7"));
  // The unit belongs to the tree and not to an instance; it has to be positive, so -1.0 is refused
  // and 25.4 stays in place.
  ASSERT_EQ(0, v3_SetOccTreeLengthUnit(m.topTree, 25.4));
  EXPECT_NE(0, v3_SetOccTreeLengthUnit(m.topTree, -1.0));
  roundTrip();
  GxHandle sub = componentNamed("Sub");
  GxHandle partInst = children(rootOf(firstTree(sub)))[0];
  ASSERT_EQ(0, v3_GetOccInstColor(partInst, record));
  EXPECT_EQ(0, std::memcmp(red, record, sizeof record));
  ASSERT_EQ(0, v3_GetOccInstDisplay(partInst, &display));
  EXPECT_EQ(0, display);
  // The instances mirroring it in the top tree show its layer; the others have none.
  for (GxHandle inst : {partInst, children(childOf(children(rootOf(firstTree(componentNamed("Top"))))[0]))[0]}) {
    ASSERT_EQ(0, v3_GetOccInstLayer(inst, &layer));
    EXPECT_EQ(7, layer);
    ASSERT_EQ(0, v3_GetOccInstLayerText(inst, &text));
    EXPECT_STREQ("Fasteners", text);
    // The layer and usage id getters hand out text the caller must release with ax_free. It is
    // released before the same pointer is used for the next text.
    ax_free(&text);
    ASSERT_EQ(0, v3_GetOccInstUsageId(inst, &text));
    EXPECT_STREQ("NAUO7", text);
    ax_free(&text);
  }
  // These are the two uses of Sub. What was set on the part instance inside Sub must not climb to
  // them.
  for (GxHandle inst : children(rootOf(firstTree(componentNamed("Top"))))) {
    ASSERT_EQ(0, v3_GetOccInstLayer(inst, &layer));
    EXPECT_EQ(-1, layer);
    EXPECT_EQ(2, v3_GetOccInstUsageId(inst, &text));
  }
  double unit = 0;
  ASSERT_EQ(0, v3_GetOccTreeLengthUnit(firstTree(componentNamed("Top")), &unit));
  EXPECT_EQ(25.4, unit);
}

// ---- aliases and references ------------------------------------------------------------------
TEST_F(V3ComponentTest, AliasesAreReusedAndReferencesKeepTheirParts) {
  TwoLevel m = buildTwoLevel();
  GxHandle alias = nullptr, again = nullptr, ref = nullptr;
  ASSERT_EQ(0, v3_PrepareElementAliasFor(m.brep, m.part, &alias));
  // Asking again for the same owner and element returns the existing alias, so repeated calls do
  // not pile up duplicates.
  ASSERT_EQ(0, v3_PrepareElementAliasFor(m.brep, m.part, &again));
  EXPECT_EQ(alias, again);
  EXPECT_NE(0, v3_PrepareElementAliasFor(m.part, m.part, &again));  // not a representation owner
  // The reference is made to the part below the second use of Sub, a mirrored occurrence in Top's
  // tree, so it names one particular use and not the part in general.
  GxHandle occ = childOf(children(childOf(m.subInst[1]))[0]);
  ASSERT_EQ(0, v3_CreateElementReference(m.topTree, occ, alias, &ref));
  roundTrip();
  GxHandle top = componentNamed("Top");
  GxHandle topTree = firstTree(top);
  GxHandle found = nullptr;
  // All objects are scanned because the test keeps no path from the components to the reference.
  // The last match is taken, which is enough as only one reference was made.
  for (GxObject* o : gux::allObjects())
    if (gux::cast<GxElementRef>(o)) found = o;
  ASSERT_NE(nullptr, found);
  GxHandle a = nullptr, o = nullptr;
  ASSERT_EQ(0, v3_GetElementReferenceAlias(found, &a));
  ASSERT_EQ(0, v3_GetElementReferenceOccurrence(found, &o));
  // The occurrence is found again by walking: second use of Sub, its first child, that child's
  // occurrence. Index [1] matters, as the first use holds an equal-looking part occurrence.
  EXPECT_EQ(childOf(children(childOf(children(rootOf(topTree))[1]))[0]), o);
  Owned<GxHandle> elements;
  ASSERT_EQ(0, v3_ResolveElementAlias(a, &elements.n, &elements.p));
  ASSERT_EQ(1, elements.n);
  EXPECT_EQ(componentNamed("Part"), elements[0]);
}

// ---- version-2 assembly view -----------------------------------------------------------------
TEST_F(V3ComponentTest, AssemblyViewGivesChildrenBodiesAndPlacements) {
  TwoLevel m = buildTwoLevel();
  const double placement[16] = {0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
  ASSERT_EQ(0, v3_SetOccInstTransform(m.subInst[0], placement));
  GxHandle asmComponent = nullptr, body = nullptr;
  // The assembly view is prepared for the whole model before it is queried, and after the
  // transform above has been set.
  EXPECT_EQ(0, v3_CnvOccTreeToV2AssemblyAll(model()));
  ASSERT_EQ(0, v3_GetAssemblyVzt3Component(m.top, &asmComponent));
  // An assembly component and its view are the same handle. A part has no assembly view, so the
  // next call must fail.
  EXPECT_EQ(m.top, asmComponent);
  EXPECT_NE(0, v3_GetAssemblyVzt3Component(m.part, &asmComponent));
  Owned<GxHandle> kids;
  ASSERT_EQ(0, ax_GetAssemblyChildInstance(m.top, &kids.n, &kids.p));
  ASSERT_EQ(2, kids.n);
  GxHandle element = nullptr;
  double pl[12];
  ASSERT_EQ(0, ax_GetInstanceData(kids[0], &element, 0, pl));
  EXPECT_EQ(m.sub, element);
  // The 4x4 matrix is row by row, while the view lists whole axes. The first column gives x as 0,
  // 1, 0, the second y as -1, 0, 0, the third z as 0, 0, 1, and the last column gives the origin
  // 5, 6, 7.
  const double expected[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 5, 6, 7};  // x, y, z axes, origin
  for (int i = 0; i < 12; ++i) EXPECT_EQ(expected[i], pl[i]) << i;
  Owned<GxHandle> subKids;
  ASSERT_EQ(0, ax_GetAssemblyChildInstance(m.sub, &subKids.n, &subKids.p));
  ASSERT_EQ(1, subKids.n);
  // The placement output is optional: null is accepted when only the element is wanted.
  ASSERT_EQ(0, ax_GetInstanceData(subKids[0], &element, 0, nullptr));
  ASSERT_EQ(0, v3_GetBrepVzt2Body(m.brep, &body));
  // For an instance of a part the view gives the body of its B-rep, whereas an instance of an
  // assembly gives the assembly component itself.
  EXPECT_EQ(body, element);
  GxHandle occInst = nullptr;
  EXPECT_EQ(0, v3_GetAsmInstVzt3OccInst(kids[1], &occInst));
  EXPECT_EQ(m.subInst[1], occInst);
  EXPECT_EQ(m.subInst[1], v3_GetOccInstVzt2AsmInst(m.subInst[1]));
  EXPECT_EQ(m.top, v3_GetAttributeVzt2Owner(v3_CastOccTreeToElementOwner(m.topTree)));
  EXPECT_EQ(body, v3_GetAttributeVzt2Owner(v3_CastCompRepToElementOwner(m.brep)));
  EXPECT_EQ(nullptr, v3_GetAttributeVzt2Owner(m.partTree));  // a part's tree has no assembly
}

TEST_F(V3ComponentTest, MainOwnerOfAnOccurrenceHoldsItsViews) {
  TwoLevel m = buildTwoLevel();
  const double o[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, eye[3] = {0, 0, 1};
  GxHandle partCamera = nullptr, subCamera = nullptr;
  // One camera hangs on the part's B-rep and one on Sub's tree. Nothing is attached to the
  // occurrences in Top, so what is found below must come from the main owner.
  ASSERT_EQ(0, v3_CreateCamera3(v3_CastCompRepToElementOwner(m.brep), 0, 0, o, eye, 1, &partCamera));
  ASSERT_EQ(0, v3_CreateCamera3(v3_CastOccTreeToElementOwner(m.subTree), 0, 0, o, eye, 1, &subCamera));
  GxHandle subOccInTop = childOf(m.subInst[1]);
  GxHandle partOccInTop = childOf(children(subOccInTop)[0]);
  Owned<GxHandle> a, b;
  // For an occurrence of a part the main owner is the representation it uses, even when the
  // occurrence is a mirror two levels down.
  ASSERT_EQ(0, v3_GetOccurrenceAllAttributeOfTypeInMainOwner(partOccInTop, 26, &a.n, &a.p));
  ASSERT_EQ(1, a.n);
  EXPECT_EQ(partCamera, a[0]);
  // For an occurrence of an assembly the main owner is the tree of Sub, although the occurrence
  // itself lies in Top's tree.
  ASSERT_EQ(0, v3_GetOccurrenceAllAttributeOfTypeInMainOwner(subOccInTop, 26, &b.n, &b.p));
  ASSERT_EQ(1, b.n);
  EXPECT_EQ(subCamera, b[0]);
  Owned<GxHandle> none;
  // Top's own tree has no camera. The result is an empty list with success, and cameras of things
  // placed below are not gathered in.
  ASSERT_EQ(0, v3_GetOccurrenceAllAttributeOfTypeInMainOwner(rootOf(m.topTree), 26, &none.n, &none.p));
  EXPECT_EQ(0, none.n);
}

// ---- deletion --------------------------------------------------------------------------------
TEST_F(V3ComponentTest, DeletingAPartLeavesStaleHandlesHarmless) {
  TwoLevel m = buildTwoLevel();
  // These handles are taken before the deletion, as they cannot be reached afterwards; they serve
  // as the stale handles below.
  GxHandle partOcc = childOf(m.partInst);
  GxHandle mirrored = children(childOf(m.subInst[0]))[0];
  GxHandle body = nullptr;
  ASSERT_EQ(0, v3_GetBrepVzt2Body(m.brep, &body));
  // Deleting the component takes its representations, its trees and all instances placing it,
  // including the mirrors in Top. Each old handle must then be answered with an error or null.
  ASSERT_EQ(0, v3_DeleteComponent(m.part));

  EXPECT_EQ(2u, allComponents().size());
  EXPECT_TRUE(children(rootOf(m.subTree)).empty());
  EXPECT_TRUE(children(childOf(m.subInst[0])).empty());
  int type = 0;
  GxHandle out = nullptr;
  double matrix[16];
  EXPECT_NE(0, v3_GetComponentType(m.part, &type));
  EXPECT_EQ("<failed>", textOf(v3_GetComponentName, m.part));
  EXPECT_NE(0, v3_SetComponentName(m.part, "x"));
  EXPECT_NE(0, v3_GetOccTreeRootOccurrence(m.partTree, &out));
  EXPECT_NE(0, v3_GetOccurrenceOriginalComponent(partOcc, &out));
  EXPECT_NE(0, v3_GetOccInstTransform(m.partInst, matrix));
  EXPECT_NE(0, v3_GetOccInstNextInParentOccurrence(mirrored, &out));
  // The parent is still alive here and only the tree is stale, so the refusal must come from
  // checking the tree argument too.
  EXPECT_NE(0, v3_AddOccurrenceChildFromOccTree(rootOf(m.topTree), m.partTree, &out));
  EXPECT_NE(0, v3_DeleteComponent(m.part));
  EXPECT_NE(0, v3_DeleteBrep(m.brep));
  EXPECT_EQ(nullptr, v3_CastCompRepToBrep(m.brep));
  EXPECT_EQ(nullptr, v3_CastElementToComponent(m.part));
  EXPECT_EQ(nullptr, v3_CastOccInstToElement(mirrored));
  GxHandle first = nullptr;
  // The return code is left unchecked because only the identity of the body matters; first stays
  // null when the call gives no body.
  ax_GetModelFirstBody(model(), &first);
  EXPECT_NE(body, first);  // the B-rep's body went with it
  // Writing the file after the deletion shows that no surviving object still leads to something
  // that was removed.
  roundTrip();
  EXPECT_EQ(2u, allComponents().size());
}

// Deleting a representation clears exactly the occurrences that use it, whether they were
// made here, moved to it later, or read from a file.
TEST_F(V3ComponentTest, DeletingRepresentationClearsExactlyItsUsers) {
  // The second pass repeats the test on objects read from a file, where the record of who uses a
  // representation has to be built by reading and not by the creation calls.
  for (bool reread : {false, true}) {
    SCOPED_TRACE(reread);
    // The second pass must not see the component left by the first one: the checks below expect
    // exactly one.
    ax_clrall();
    GxHandle part = newComponent(3);
    GxHandle a = nullptr, b = nullptr;
    ASSERT_EQ(0, v3_CreateBrep(part, &a));
    ASSERT_EQ(0, v3_CreateBrep(part, &b));
    // The vector type is spelled out because a braced list mixing GxHandle and nullptr has no
    // common type to deduce. Five trees of one part result, using a, a, a, b and nothing.
    for (GxHandle r : std::vector<GxHandle>{a, a, a, b, nullptr}) newTree(part, r);
    // The third tree moves from a to b, which gives a, a, b, b, null. Deleting a must now leave
    // this one alone, though it was created on a.
    ASSERT_EQ(0, v3_SetOccurrenceRepresentation(rootOf(gux::cast<GxComponent>(part)->trees[2]), b));
    if (reread) {
      roundTrip();
      ASSERT_EQ(1u, allComponents().size());
      part = allComponents()[0];
      a = gux::cast<GxComponent>(part)->reps[0];
      b = gux::cast<GxComponent>(part)->reps[1];
    }
    // The lambda captures part by reference, so after the later round trip it reads the trees of
    // the component just loaded.
    auto reps = [&] {
      std::vector<GxHandle> r;
      // The stored link itself: a deleted representation must not linger behind it.
      for (GxOccTree* t : gux::cast<GxComponent>(part)->trees) r.push_back(t->root.p->rep.p);
      return r;
    };
    ASSERT_EQ(reps(), (std::vector<GxHandle>{a, a, b, b, nullptr}));
    ASSERT_EQ(0, v3_DeleteBrep(a));
    EXPECT_EQ(reps(), (std::vector<GxHandle>{nullptr, nullptr, b, b, nullptr}));
    // Moved onto b after the first deletion, and a new one on b: all go with b.
    ASSERT_EQ(0, v3_SetOccurrenceRepresentation(gux::cast<GxComponent>(part)->trees[0]->root.p, b));
    newTree(part, b);
    GxHandle c = nullptr;
    ASSERT_EQ(0, v3_CreateBrep(part, &c));
    ASSERT_EQ(0, v3_SetOccurrenceRepresentation(gux::cast<GxComponent>(part)->trees[4]->root.p, c));
    // Trees 0 and 5 have joined b since the first deletion, and tree 4 went from nothing to c.
    // Deleting b must clear 0, 2, 3 and 5 and leave 4 on c.
    EXPECT_EQ(reps(), (std::vector<GxHandle>{b, nullptr, b, b, c, b}));
    ASSERT_EQ(0, v3_DeleteBrep(b));
    EXPECT_EQ(reps(), (std::vector<GxHandle>{nullptr, nullptr, nullptr, nullptr, c, nullptr}));
    roundTrip();
    part = allComponents()[0];
    // Only c is left, so it is reps[0] after reading, and the fifth tree must be linked to it
    // again.
    ASSERT_EQ(1u, gux::cast<GxComponent>(part)->reps.size());
    EXPECT_EQ(reps(), (std::vector<GxHandle>{nullptr, nullptr, nullptr, nullptr,
                                             gux::cast<GxComponent>(part)->reps[0], nullptr}));
  }
}

TEST_F(V3ComponentTest, DeletingRepresentationsChecksTheirKind) {
  GxHandle part = newComponent(3);
  GxHandle brep = nullptr, poly = nullptr, vol = nullptr;
  ASSERT_EQ(0, v3_CreateBrep(part, &brep));
  ASSERT_EQ(0, v3_CreatePolygonRep(part, &poly));
  ASSERT_EQ(0, v3_AddCompRepEqualCompRep(poly, brep));
  GxHandle tree = newTree(part, poly);
  // Each delete call accepts only its own kind. Both refusals come first, so the checks after them
  // also show that neither call removed anything.
  EXPECT_NE(0, v3_DeletePolygonRep(brep));
  EXPECT_NE(0, v3_DeleteBrep(poly));
  ASSERT_EQ(0, v3_CreatePolygonRepVolume(poly, &vol));
  ASSERT_EQ(0, v3_DeletePolygonRep(poly));
  // The tree outlives the representation it used: its root occurrence stays valid and simply has
  // none any more.
  EXPECT_EQ(nullptr, v3_GetOccurrenceUsedRepresentation(rootOf(tree)));
  Owned<GxHandle> reps, equal;
  ASSERT_EQ(0, v3_GetComponentAllCompRep(part, &reps.n, &reps.p));
  EXPECT_EQ(1, reps.n);
  ASSERT_EQ(0, v3_GetCompRepAllEqualCompRep(brep, &equal.n, &equal.p));
  // The equality link was stored between two objects; deleting one end must also remove it from
  // the B-rep that remains.
  EXPECT_EQ(0, equal.n);
  int layer = 0;
  // The volume belonged to the polygon representation and went with it, so its handle is refused
  // as well.
  EXPECT_NE(0, v3_GetPolygonVolumeLayer(vol, &layer));
  ASSERT_EQ(0, v3_DeleteBrep(brep));
  GxHandle first = nullptr;
  // The only body in the model came from the B-rep, so once that is deleted there is no first body
  // and the call fails.
  EXPECT_NE(0, ax_GetModelFirstBody(model(), &first));
}

// ---- layer filters ---------------------------------------------------------------------------
TEST_F(V3ComponentTest, LayerFiltersInIndexOrder) {
  Owned<GxHandle> none;
  ASSERT_EQ(0, v3_GetAllLayerFilterInModel(model(), &none.n, &none.p));
  EXPECT_EQ(0, none.n);
  // The filters are created as objects and added to the model's list by hand, then read back
  // through the public calls after a round trip. The first keeps its default index, the second
  // gets 1.
  auto* a = gux::create<GxLayerFilter>(gux::model());
  a->name = "Walls";
  gux::modelPart<GxV3Model>()->layerFilters.push_back(a);
  auto* b = gux::create<GxLayerFilter>(gux::model());
  b->name = "Doors";
  b->index = 1;
  gux::modelPart<GxV3Model>()->layerFilters.push_back(b);
  roundTrip();
  Owned<GxHandle> filters;
  ASSERT_EQ(0, v3_GetAllLayerFilterInModel(model(), &filters.n, &filters.p));
  ASSERT_EQ(2, filters.n);
  char* name = nullptr;
  ASSERT_EQ(0, v3_GetLayerFilterName(filters[1], &name));
  EXPECT_STREQ("Doors", name);
  ax_free(&name);
  // A handle of another kind is refused and the output is reset to null, so the caller has nothing
  // to free.
  EXPECT_NE(0, v3_GetLayerFilterName(model(), &name));
  EXPECT_EQ(nullptr, name);
  Owned<GxHandle> refused;
  EXPECT_NE(0, v3_GetAllLayerFilterInModel(nullptr, &refused.n, &refused.p));
  EXPECT_EQ(nullptr, refused.p);
}

}  // namespace
