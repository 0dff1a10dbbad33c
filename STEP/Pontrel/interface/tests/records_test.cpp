// The instance-path record, the free guard, line-font names and the small string functions.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "AxFreeGuard.h"
#include "LineFontNames.h"
#include "PointToleranceLess.h"
#include "StringUtil.h"
#include "gux_env.h"
#include "ov_TzInstancePath.h"

namespace {

stepkit::Instance* H(std::uintptr_t v) { return reinterpret_cast<stepkit::Instance*>(v); }

TEST(PontrelInterfaceRecords, InstancePathOrdering) {
  // element first, then a shorter path first, then the handles pairwise
  std::vector<ov_TzInstancePath> sorted = {
      {H(8), {}},
      {H(8), {H(32)}},
      {H(8), {H(16), H(48)}},
      {H(8), {H(32), H(8)}},
      {H(16), {}},
  };
  for (std::size_t i = 0; i < sorted.size(); ++i)
    for (std::size_t j = 0; j < sorted.size(); ++j)
      EXPECT_EQ(sorted[i] < sorted[j], i < j) << i << " " << j;
  std::map<ov_TzInstancePath, int> cache;
  cache[{H(8), {H(16)}}] = 1;
  cache[{H(8), {H(16)}}] = 2;
  EXPECT_EQ(cache.size(), 1u);
}

TEST(PontrelInterfaceRecords, LineFontNames) {
  EXPECT_STREQ(LineFontNames[0], "");
  EXPECT_STREQ(LineFontNames[1], "continuous");
  EXPECT_STREQ(LineFontNames[5], "chain double dash");
  EXPECT_EQ(LineFontIndexByName("dotted"), 3);
  EXPECT_EQ(LineFontIndexByName("chain"), 4);
  EXPECT_EQ(LineFontIndexByName("Dashed"), 1);
  EXPECT_EQ(LineFontIndexByName(""), 1);
}

TEST(PontrelInterfaceRecords, AxFreeGuardFreesOnEveryExit) {
  GxHandle* none = nullptr;
  { AxFreeGuard<GxHandle> guard(&none); }
  EXPECT_EQ(none, nullptr);

  GxHandle* block = static_cast<GxHandle*>(ax_calloc(4, sizeof(GxHandle)));
  ASSERT_NE(block, nullptr);
  try {
    AxFreeGuard<GxHandle> guard(&block);
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(block, nullptr);  // ax_free nulls the variable

  GxHandle* edges = static_cast<GxHandle*>(ax_calloc(2, sizeof(GxHandle)));
  { AxFreeGuard<GxHandle> guard(&edges, ax_free_edge); }
  EXPECT_EQ(edges, nullptr);
}

TEST(PontrelInterfaceRecords, PointToleranceLess) {
  PointToleranceLess less;
  double a[3] = {1, 2, 3}, b[3] = {1 + 5e-7, 2 - 5e-7, 3}, c[3] = {1, 2.1, 0};
  EXPECT_FALSE(less(a, b));
  EXPECT_FALSE(less(b, a));
  EXPECT_TRUE(less(a, c));
  EXPECT_FALSE(less(c, a));
}

struct SplitCase {
  const char* text;
  std::vector<std::string> tokens;
};

TEST(PontrelInterfaceStrings, SplitString) {
  const SplitCase cases[] = {
      {"a/b", {"a", "b"}},
      {"a//b", {"a", "", "b"}},
      {"a/", {"a"}},
      {"/a", {"", "a"}},
      {"", {}},
      {"abc", {"abc"}},
      {"//", {"", ""}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(SplitString(c.text, '/'), c.tokens) << c.text;
}

struct UnitCase {
  const char* a;
  const char* b;
  bool same;
};

TEST(PontrelInterfaceStrings, IsSameUnitExpression) {
  const UnitCase cases[] = {
      {"kg/m^3", "kg/m^3", true},
      {"N*m", "m*N", true},
      {"m/s", "s/m", false},
      {"mm", "mm*mm", false},
      {"", "", true},
      {"lbm/in^3", "lbm/in*in*in", false},
      {"kg*m/s*s", "m*kg/s*s", true},
      // Each factor counts: these are different units.
      {"mm*mm*s", "mm*s*s", false},
      {"kg*m*m", "kg*kg*m", false},
      {"N* m", "m*N", false},
      {"m/s", "m", false},
  };
  for (const UnitCase& c : cases) EXPECT_EQ(IsSameUnitExpression(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

}  // namespace
