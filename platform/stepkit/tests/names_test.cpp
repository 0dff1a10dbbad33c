// The dictionary's name constants (stepkit/names.h): they name what the dictionary holds, serve
// every call a string serves, and a constant of the wrong kind does not compile.
#include <gtest/gtest.h>

#include <string_view>

#include "stepkit/schema.h"
#include "stepkit/stepkit.h"

namespace stepkit {
namespace {

namespace E = entity;
namespace A = attr;

// A constant is taken where its kind is asked for, and refused where the other kind is.
template <class N>
concept TakenByIsa = requires(const Instance* i, N n) { i->isa(n); };
template <class N>
concept TakenByRef = requires(const Instance* i, N n) { i->ref(n); };
template <class N>
concept TakenBySet = requires(Instance* i, N n) { i->set(n, 1.0); };
template <class N>
concept TakenByCreate = requires(Design& d, N n) { d.create(n); };
static_assert(TakenByIsa<EntityName> && !TakenByIsa<AttrName> && TakenByIsa<std::string_view>);
static_assert(TakenByRef<AttrName> && !TakenByRef<EntityName> && TakenByRef<std::string_view>);
static_assert(TakenBySet<AttrName> && !TakenBySet<EntityName>);
static_assert(TakenByCreate<EntityName> && !TakenByCreate<AttrName>);
static_assert(std::string_view(A::semi_axis_1) == "semi_axis_1");

TEST(Names, AreTheDictionarysOwnAndKeptApartByKind) {
  const Schema& s = Schema::merged();
  for (EntityName e : {E::ellipse, E::advanced_face, E::class_, E::length_unit})
    EXPECT_NE(s.entity(e), nullptr) << e.view();
  // Spelt as the schema spells them; a name C++ reserves only gains an underscore.
  EXPECT_EQ(E::class_.view(), "class");
  EXPECT_EQ(A::class_.view(), "class");
  EXPECT_EQ(A::operator_.view(), "operator");
  EXPECT_NE(s.entity(E::boolean_result)->findAttr(A::operator_), nullptr);
  EXPECT_EQ(s.entity(E::ellipse)->attrIndex(A::semi_axis_1), 2);
}

TEST(Names, ServeTheCallsAStringServes) {
  Design d("names");
  Instance* ellipse = d.create(E::ellipse);
  ASSERT_NE(ellipse, nullptr);
  Instance* place = d.create(E::axis2_placement_3d);
  EXPECT_TRUE(ellipse->set(A::name, ""));
  EXPECT_TRUE(ellipse->set(A::position, place));
  EXPECT_TRUE(ellipse->set(A::semi_axis_1, 2.0));
  EXPECT_TRUE(ellipse->set(A::semi_axis_2, 1.0));
  EXPECT_TRUE(ellipse->isa(E::conic));
  EXPECT_FALSE(ellipse->isa(E::circle));
  EXPECT_EQ(ellipse->real(A::semi_axis_1), 2.0);
  EXPECT_EQ(ellipse->ref(A::position), place);
  // A name the type lacks fails at run time as before.
  EXPECT_FALSE(ellipse->set(A::radius, 1.0));
  EXPECT_EQ(d.instancesOf(E::curve), std::vector<Instance*>{ellipse});
  EXPECT_EQ(d.usedIn(place, E::conic, A::position), std::vector<Instance*>{ellipse});
  Instance* unit = d.createComplex({E::length_unit, E::named_unit, E::si_unit});
  ASSERT_NE(unit, nullptr);
  EXPECT_TRUE(unit->isa(E::si_unit));
  static const AttrKey kSemiAxis(E::ellipse, A::semi_axis_2);
  EXPECT_EQ(ellipse->real(kSemiAxis), 1.0);
}

}  // namespace
}  // namespace stepkit
