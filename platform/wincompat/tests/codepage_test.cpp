/*
 * Checks the code page conversions in both directions, for code page 932 and UTF-8, along with the
 * process-wide ANSI setting and the character locale built on the same codec. Most conversions run
 * on explicit lengths, and the parameterized tests call once without a buffer to get the size,
 * then again to fill it. The ANSI code page, the environment and the character locale are state
 * shared by the whole process, so tests that change them put them back or end in a known setting.
 * Last-error checks clear the code first, so that a stale one cannot satisfy them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "wincompat/codepage.h"
#include "wincompat/locale.h"

namespace {

// Pins the ANSI code page for one test and restores the previous setting.
class AnsiCodePage {
 public:
  // Relies on the setter returning the former setting, which lets pins nest and unwind in reverse
  // order.
  explicit AnsiCodePage(UINT cp) : previous_(wcSetAnsiCodePage(cp)) {}
  ~AnsiCodePage() { wcSetAnsiCodePage(previous_); }

 private:
  UINT previous_;
};

// "ｱ" half-width katakana (one byte), "漢" JIS X 0208 kanji (two bytes), "A".
const std::string kSjis = "\xB1\x8A\xBF" "A";
// Three units in every encoding's view: four bytes in code page 932 (1 + 2 + 1), seven in UTF-8 (3
// + 3 + 1).
const std::u16string kUnicode = u"\uFF71\u6F22A";
// The literal is split before "A" because A is a hex digit and would otherwise join the preceding
// escape.
const std::string kUtf8 = "\xEF\xBD\xB1\xE6\xBC\xA2" "A";

// Both sides must be exact equivalents, since the test compares lengths as well as contents in
// each direction.
struct RoundTrip {
  UINT codePage;
  std::string bytes;
  std::u16string text;
};

class CodePageRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CodePageRoundTrip, BytesToUtf16AndBack) {
  const auto& c = GetParam();
  const int srcLen = static_cast<int>(c.bytes.size());
  // A null buffer of size 0 asks for the unit count. The source length is explicit, so no
  // terminator is counted.
  const int units = MultiByteToWideChar(c.codePage, MB_ERR_INVALID_CHARS, c.bytes.data(), srcLen, nullptr, 0);
  ASSERT_EQ(units, static_cast<int>(c.text.size()));
  std::u16string wide(units, u'\0');
  ASSERT_EQ(MultiByteToWideChar(c.codePage, MB_ERR_INVALID_CHARS, c.bytes.data(), srcLen, wide.data(), units), units);
  EXPECT_EQ(wide, c.text);

  const int bytes = WideCharToMultiByte(c.codePage, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  // Fatal on a mismatch, because the count sizes the buffer that the next call fills.
  ASSERT_EQ(bytes, srcLen);
  std::string back(bytes, '\0');
  ASSERT_EQ(WideCharToMultiByte(c.codePage, 0, wide.data(), units, back.data(), bytes, nullptr, nullptr), bytes);
  EXPECT_EQ(back, c.bytes);
}

// The index keeps names unique where a code page recurs, as in cp932_0 and cp932_3. The last case
// pins backslash and tilde to their ASCII meaning in code page 932, where the related JIS X 0201
// set has a yen sign and an overline.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageRoundTrip,
    ::testing::Values(RoundTrip{932, kSjis, kUnicode}, RoundTrip{CP_UTF8, kUtf8, kUnicode},
                      // U+1F600 outside the basic plane: two UTF-16 units.
                      RoundTrip{CP_UTF8, "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
                      RoundTrip{932, "plain ascii \\~", u"plain ascii \\~"}),
    [](const auto& info) { return "cp" + std::to_string(info.param.codePage) + "_" + std::to_string(info.index); });

TEST(CodePage, AnsiFollowsTheProcessSetting) {
  {
    // Each pin lives in its own block, so its destructor restores the setting before the next one
    // is taken.
    AnsiCodePage pin(932);
    EXPECT_EQ(GetACP(), 932u);
    std::string utf8;
    ASSERT_TRUE(wcAnsiToUtf8(kSjis, utf8));
    EXPECT_EQ(utf8, kUtf8);
    std::string ansi;
    ASSERT_TRUE(wcUtf8ToAnsi(kUtf8, ansi));
    EXPECT_EQ(ansi, kSjis);
  }
  {
    AnsiCodePage pin(CP_UTF8);
    std::string ansi;
    ASSERT_TRUE(wcUtf8ToAnsi(kUtf8, ansi));
    EXPECT_EQ(ansi, kUtf8);
  }
  EXPECT_EQ(wcSetAnsiCodePage(4242424), 0u) << "an unknown code page is refused";
}

TEST(CodePage, DefaultAnsiCodePageComesFromTheLocale) {
  struct Case {
    const char* lang;
    UINT expected;
  } cases[] = {{"ja_JP.SJIS", 932}, {"ja_JP.eucJP", 932}, {"ja_JP", 932}, {"en_US.UTF-8", CP_UTF8},
               {"ja_JP.UTF-8", CP_UTF8}, {"C", CP_UTF8}};
  const UINT previous = wcSetAnsiCodePage(CP_ACP);
  const char* saved[3] = {std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")};
  // The texts are copied because setenv and unsetenv may invalidate the pointers from getenv;
  // afterwards those pointers only tell whether a variable existed.
  const std::string savedText[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
  // With these two gone, LC_ALL alone decides the locale in the loop.
  unsetenv("LC_CTYPE");
  unsetenv("LANG");
  for (const auto& c : cases) {
    setenv("LC_ALL", c.lang, 1);
    // Selecting CP_ACP again after each change means the check does not depend on when the locale
    // is read.
    wcSetAnsiCodePage(CP_ACP);
    EXPECT_EQ(GetACP(), c.expected) << c.lang;
  }
  const char* names[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (int i = 0; i < 3; ++i) {
    // A variable that was absent is removed again, not left behind as an empty one.
    if (saved[i])
      setenv(names[i], savedText[i].c_str(), 1);
    else
      unsetenv(names[i]);
  }
  // The environment is back by now, so the default is selected under the real locale before the
  // earlier setting returns.
  wcSetAnsiCodePage(CP_ACP);
  wcSetAnsiCodePage(previous);
}

// A length of -1 means the source ends at its null, which is then converted and counted: "ab"
// gives 2 + 1 = 3.
TEST(CodePage, TerminatedSourceCountsTheTerminator) {
  WCHAR buf[8] = {};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, buf, 8), 3);
  EXPECT_EQ(buf[2], 0);
  char out[8] = {};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"ab", -1, out, 8, nullptr, nullptr), 3);
  EXPECT_STREQ(out, "ab");
}

TEST(CodePage, TooSmallBufferFailsWithInsufficientBuffer) {
  WCHAR wide[2];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char narrow[3];
  SetLastError(0);
  // Each of the two kanji takes two bytes, so four are needed and three are offered.
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u6F22\u6F22", 2, narrow, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(CodePage, BadArgumentsFailWithInvalidParameter) {
  WCHAR wide[4];
  // The rows cover a null source, a zero length, a negative length other than -1, an unknown code
  // page and a refused flag, which has an error code of its own.
  struct Case {
    const char* src;
    int len;
    UINT cp;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {nullptr, 3, CP_UTF8, 0, ERROR_INVALID_PARAMETER},
      {"abc", 0, CP_UTF8, 0, ERROR_INVALID_PARAMETER},
      {"abc", -2, CP_UTF8, 0, ERROR_INVALID_PARAMETER},
      {"abc", 3, 4242424, 0, ERROR_INVALID_PARAMETER},
      {"abc", 3, CP_UTF8, 0x1, ERROR_INVALID_FLAGS},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(c.cp, c.flags, c.src, c.len, wide, 4), 0) << c.len;
    EXPECT_EQ(GetLastError(), c.error) << c.len;
  }
  BOOL used = FALSE;
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, 0, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "UTF-8 has no default character";
}

struct Invalid {
  UINT codePage;
  std::string bytes;
  std::u16string replaced;  // without MB_ERR_INVALID_CHARS
};

class InvalidSequence : public ::testing::TestWithParam<Invalid> {};

// The same bytes must fail under the strict flag and, without it, turn into exactly the listed
// replacements.
TEST_P(InvalidSequence, FailsClearlyOrIsReplaced) {
  const auto& c = GetParam();
  const int len = static_cast<int>(c.bytes.size());
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(c.codePage, MB_ERR_INVALID_CHARS, c.bytes.data(), len, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

  const int units = MultiByteToWideChar(c.codePage, 0, c.bytes.data(), len, nullptr, 0);
  std::u16string wide(units, u'\0');
  ASSERT_EQ(MultiByteToWideChar(c.codePage, 0, c.bytes.data(), len, wide.data(), units), units);
  EXPECT_EQ(wide, c.replaced);
}

// The number of replacements is part of the contract. E6 BC is a valid beginning cut short and
// becomes one U+FFFD, while ED A0 80 goes wrong at its second byte and becomes three. Code page
// 932 uses U+30FB instead, and the space after a stray lead byte survives.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidSequence,
    ::testing::Values(
        Invalid{CP_UTF8, "a\xE3" "AB", u"a\uFFFDAB"},           // lead byte without its continuation
        Invalid{CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        Invalid{CP_UTF8, "\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong '/'
        Invalid{CP_UTF8, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        Invalid{CP_UTF8, "x\xE6\xBC", u"x\uFFFD"},               // cut at the end
        Invalid{932, "a\x81", u"a\u30FB"},                       // lone lead byte at the end
        Invalid{932, "\x81 b", u"\u30FB b"}),                    // lead byte before a non-trail byte
    [](const auto& info) { return "cp" + std::to_string(info.param.codePage) + "_" + std::to_string(info.index); });

TEST(CodePage, UnpairedSurrogatesAndMissingCharacters) {
  const std::u16string lone = u"a\xD800" "b";
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone.data(), 3, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  char out[16] = {};
  // The lone surrogate becomes the three bytes of U+FFFD, so the total is 1 + 3 + 1 = 5.
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone.data(), 3, out, 16, nullptr, nullptr), 5);
  EXPECT_EQ(std::string(out, 5), "a\xEF\xBF\xBD" "b");

  // U+00E9 has no code-page-932 form: the default character stands in.
  BOOL used = FALSE;
  char sjis[8] = {};
  ASSERT_EQ(WideCharToMultiByte(932, 0, u"\u00E9x", 2, sjis, 8, nullptr, &used), 2);
  EXPECT_EQ(std::string(sjis, 2), "?x");
  EXPECT_TRUE(used);
  ASSERT_EQ(WideCharToMultiByte(932, 0, u"\U0001F600", 2, sjis, 8, "#", &used), 1) << "a pair is one character";
  EXPECT_EQ(sjis[0], '#');

  std::string strict;
  // wcUtf8ToAnsi converts to the current ANSI code page, so 932 is pinned to make U+00E9
  // unrepresentable.
  AnsiCodePage pin(932);
  EXPECT_FALSE(wcUtf8ToAnsi("\xC3\xA9", strict)) << "the helpers refuse a lossy conversion";
  EXPECT_TRUE(strict.empty());
}

TEST(CodePage, StringHelpers) {
  std::u16string wide;
  EXPECT_TRUE(wcUtf8ToUtf16("\xF0\x9F\x98\x80", wide));
  EXPECT_EQ(wide.size(), 2u) << "UTF-16 counts a supplementary character as two units";
  EXPECT_FALSE(wcUtf8ToUtf16("\xFF", wide));
  // The string still held two units from the earlier success, so this shows that a failed
  // conversion empties its output.
  EXPECT_TRUE(wide.empty());
  EXPECT_EQ(wcToUtf8(u"\u6F22"), "\xE6\xBC\xA2");

  std::wstring w;
  ASSERT_TRUE(wcUtf8ToWString("\xF0\x9F\x98\x80" "a", w));
  // wchar_t is 32 bits wide on Linux, so the supplementary character is one element here, unlike
  // the surrogate pair in UTF-16.
  EXPECT_EQ(w, std::wstring(L"\U0001F600a"));
  std::string back;
  ASSERT_TRUE(wcWStringToUtf8(w, back));
  EXPECT_EQ(back, "\xF0\x9F\x98\x80" "a");
  EXPECT_EQ(wcUtf16ToWString(u"\xD83D\xDE00"), std::wstring(L"\U0001F600"));
  EXPECT_EQ(wcWStringToUtf16(L"\U0001F600"), std::u16string(u"\xD83D\xDE00"));
}

TEST(CodePage, LocaleCtypeJapaneseUsesCodePage932) {
  ASSERT_NE(wcSetLocaleCType("japanese"), nullptr);
  EXPECT_EQ(wcLocaleCodePage(), 932u);
  EXPECT_EQ(wc_mbstowcs(nullptr, kSjis.c_str(), 0), 3u);
  // The text ends in a lead byte without its trail byte, and the conversion is strict, so the
  // whole call fails instead of returning a partial count.
  EXPECT_EQ(wc_mbstowcs(nullptr, "bad \x81", 0), static_cast<std::size_t>(-1));
  char mb[4];
  EXPECT_EQ(wc_wctomb(mb, 0x6F22), 2);
  EXPECT_EQ(std::string(mb, 2), "\x8A\xBF");
  EXPECT_EQ(wc_wctomb(mb, 0x00E9), -1);

  // Also takes the process back to the starting locale, so later tests do not inherit code page
  // 932.
  ASSERT_NE(wcSetLocaleCType("C"), nullptr);
  EXPECT_EQ(wc_mbstowcs(nullptr, "bad \x81", 0), 5u) << "the C locale takes every byte";
  EXPECT_EQ(wcSetLocaleCType("klingon"), nullptr);
  EXPECT_EQ(wcLocaleCodePage(), 0u) << "an unknown name changes nothing";
}

}  // namespace
