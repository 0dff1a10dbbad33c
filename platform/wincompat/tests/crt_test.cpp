#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "wincompat/crt.h"
#include "wincompat/locale.h"

namespace {

TEST(Crt, CaseInsensitiveComparison) {
  // The "_" row tells the folding direction: 0x5F lies below "a" (0x61) but above "A" (0x41), so
  // folding to upper case would reverse the sign.
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"QELT", "qelt", 0}, {"Vzt", "vzs", 1},  {"abc", "ABCD", -1},
      {"_", "A", -1},      // folds to lower case, as the C runtime does
      {"\x8A\xBF", "\x8A\xDF", -1},  // bytes beyond ASCII are never folded
      {"", "", 0},
  };
  // Comparison results are reduced to their sign, since their magnitude is not what the table
  // states.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(_stricmp(c.a, c.b)), c.sign) << c.a << " / " << c.b;
    EXPECT_EQ(sign(_stricmp(c.b, c.a)), -c.sign) << c.b << " / " << c.a;
  }
  // The first 11 characters match apart from case; the twelfth is "1" against "8".
  EXPECT_EQ(_strnicmp("ISO-10303-21;", "iso-10303-28", 11), 0);
  EXPECT_NE(_strnicmp("ISO-10303-21;", "iso-10303-28", 12), 0);
  EXPECT_EQ(_wcsicmp(u"Part.STP", u"part.stp"), 0);
  EXPECT_LT(_wcsicmp(u"a", u"\u00E1"), 0);
  EXPECT_EQ(_wcsicmp(L"Part.STP", L"part.stp"), 0);
}

TEST(Crt, PerformanceCounterIsMonotonic) {
  LARGE_INTEGER f{}, a{}, b{};
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_EQ(f.QuadPart, 1000000000LL);
  ASSERT_TRUE(QueryPerformanceCounter(&a));
  ASSERT_TRUE(QueryPerformanceCounter(&b));
  EXPECT_GE(b.QuadPart, a.QuadPart);
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(Crt, ErrorModeIsKept) {
  const UINT old = SetErrorMode(0);
  // The setter returns the mode it replaces, here the 0 set just before.
  const UINT mode = SetErrorMode(old | SEM_NOGPFAULTERRORBOX);
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(GetErrorMode(), old | SEM_NOGPFAULTERRORBOX);
  SetErrorMode(old);
}

TEST(Crt, UserDefaultLanguageFromTheLocale) {
  struct Case {
    const char* locale;
    WORD primary;
  } cases[] = {
      {"ja_JP.UTF-8", LANG_JAPANESE}, {"de_DE", 0x07}, {"en_GB.UTF-8", LANG_ENGLISH}, {"C", LANG_ENGLISH},
      {"th_TH.UTF-8", LANG_THAI},     {"xx_YY", LANG_NEUTRAL},
  };
  const char* saved = std::getenv("LC_ALL");
  // Copied before setenv, which may invalidate the pointer from getenv.
  const std::string savedText = saved ? saved : "";
  for (const auto& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    const LANGID id = GetUserDefaultLangID();
    EXPECT_EQ(PRIMARYLANGID(id), c.primary) << c.locale;
    EXPECT_EQ(SUBLANGID(id), SUBLANG_DEFAULT) << c.locale;
  }
  if (saved)
    setenv("LC_ALL", savedText.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

}  // namespace
