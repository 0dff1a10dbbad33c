// Lookups in the merged dictionary: names, attributes, layouts, complex types.
#include <gtest/gtest.h>

#include "stepkit/schema.h"

namespace stepkit {
namespace {

const Schema& S() { return Schema::merged(); }

std::vector<std::string> names(const std::vector<const AttrDef*>& v) {
  std::vector<std::string> out;
  for (auto* a : v) out.emplace_back(a->name);
  return out;
}

TEST(SchemaLookup, EntityNamesAreCaseInsensitive) {
  const EntityDef* p = S().entity("CARTESIAN_POINT");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, S().entity("cartesian_point"));
  EXPECT_EQ(p, S().entity("Cartesian_Point"));
  EXPECT_EQ(p->name, "cartesian_point");
  EXPECT_EQ(S().entity("no_such_entity"), nullptr);
  EXPECT_EQ(S().entity(""), nullptr);
  EXPECT_EQ(S().entity(std::string(1000, 'a')), nullptr);
}

TEST(SchemaLookup, SiUnitWritesDimensionsAsDerived) {
  const EntityDef* si = S().entity("si_unit");
  ASSERT_NE(si, nullptr);
  EXPECT_EQ(names(si->part21Order), (std::vector<std::string>{"dimensions", "prefix", "name"}));
  EXPECT_EQ(si->derivedInThis, (std::vector<bool>{true, false, false}));
}

}  // namespace
}  // namespace stepkit
