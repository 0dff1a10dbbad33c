// STEP text encoding and decoding, UTF-8 repair, code-page conversions and comparisons.
#include <gtest/gtest.h>

#include "PontrelSettings.h"
#include "STEPUtil.h"
#include "wincompat/codepage.h"
#include "wincompat/locale.h"

namespace {

// Runs a test under an ANSI code page and restores the previous one.
class CodePage {
 public:
  explicit CodePage(UINT cp) { previous_ = wcSetAnsiCodePage(cp); }
  ~CodePage() { wcSetAnsiCodePage(previous_ == 0 ? 0 : previous_); }
  bool ok() const { return previous_ != 0; }

 private:
  UINT previous_ = 0;
};

// Settings of the text decoder for one test.
class DecodeSettings {
 public:
  DecodeSettings(long mode, int encoding)
      : mode_(PontrelSettings::CharacterMode()), encoding_(PontrelSettings::TextEncoding()) {
    PontrelSettings::SetCharacterMode(mode);
    PontrelSettings::SetTextEncoding(encoding);
  }
  ~DecodeSettings() {
    PontrelSettings::SetCharacterMode(mode_);
    PontrelSettings::SetTextEncoding(encoding_);
  }

 private:
  long mode_;
  int encoding_;
};

// "日本" in Shift-JIS and in UTF-8; half-width katakana "ｱ".
const std::string kSjisNihon = "\x93\xFA\x96\x7B";
const std::string kUtf8Nihon = "\xE6\x97\xA5\xE6\x9C\xAC";

struct EncodeCase {
  std::string text;
  std::string expected;
};

TEST(PontrelInterfaceText, EncodeStepTextUnderCodePage932) {
  CodePage cp(932);
  ASSERT_TRUE(cp.ok());
  const EncodeCase cases[] = {
      {"plain ASCII 123", "plain ASCII 123"},
      {"", ""},
      {kSjisNihon + "ab", "\\X2\\65E5672C\\X0\\ab"},
      {kSjisNihon + " x " + kSjisNihon, "\\X2\\65E5672C\\X0\\ x \\X2\\65E5672C\\X0\\"},
      {"\xB1", "\\X2\\FF71\\X0\\"},                     // half-width katakana is one character
      {"\xB1" "a", "\\X2\\FF71\\X0\\a"},
      {"ab\x93", "ab"},                                  // a lone lead byte at the end is dropped
      {kSjisNihon + "\x93", "\\X2\\65E5672C\\X0\\"},
  };
  for (const EncodeCase& c : cases) EXPECT_EQ(STEPUtil::EncodeStepText(c.text), c.expected) << c.text;
}

TEST(PontrelInterfaceText, EncodeStepTextUnderOtherCodePages) {
  {
    CodePage cp(1252);
    ASSERT_TRUE(cp.ok());
    // A single-byte page: the accented last letter is a character, not a cut lead byte.
    EXPECT_EQ(STEPUtil::EncodeStepText("Caf\xE9"), "Caf\\X2\\00E9\\X0\\");
  }
  {
    CodePage cp(65001);
    ASSERT_TRUE(cp.ok());
    // A three-byte character must not swallow the ASCII letter after it.
    EXPECT_EQ(STEPUtil::EncodeStepText(kUtf8Nihon + "a"), "\\X2\\65E5672C\\X0\\a");
  }
}

TEST(PontrelInterfaceText, EncodeX2String) {
  CodePage cp(932);
  ASSERT_TRUE(cp.ok());
  EXPECT_EQ(STEPUtil::EncodeX2String(""), "");
  EXPECT_EQ(STEPUtil::EncodeX2String(nullptr), "");
  EXPECT_EQ(STEPUtil::EncodeX2String("A"), "\\X2\\0041\\X0\\");
  // Long runs are not cut.
  std::string longRun;
  for (int i = 0; i < 400; ++i) longRun += kSjisNihon;
  std::string encoded = STEPUtil::EncodeX2String(longRun.c_str());
  EXPECT_EQ(encoded.size(), 4u + 800u * 4u + 4u);
}

TEST(PontrelInterfaceText, EncodeX2StringWritesSurrogatePairs) {
  CodePage cp(65001);
  ASSERT_TRUE(cp.ok());
  EXPECT_EQ(STEPUtil::EncodeX2String("\xF0\x9F\x98\x80"), "\\X2\\D83DDE00\\X0\\");
}

struct RepairCase {
  std::string in;
  std::string out;
  bool replaced;
};

TEST(PontrelInterfaceText, ReplaceInvalidUtf8) {
  const RepairCase cases[] = {
      {"\xE3\x41\x42", "_AB", true},
      {"\xED\xA0\x80", "___", true},
      {kUtf8Nihon + "abc", kUtf8Nihon + "abc", false},
      {"plain", "plain", false},
      {"\xC3", "_", true},
      {"a\xE6\x97", "a__", true},
      {"\x80z", "_z", true},
      {"\xC1\x81", "__", true},
      {"\xF8", "_", true},
      {"\xE0\x80\x80", "\xE0\x80\x80", false},  // overlong forms count as well-formed
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},
  };
  for (const RepairCase& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(STEPUtil::ReplaceInvalidUtf8(text.data()), c.replaced) << c.in;
    EXPECT_EQ(text, c.out);
  }
  EXPECT_FALSE(STEPUtil::ReplaceInvalidUtf8(nullptr));
}

struct DecodeCase {
  long mode;
  int encoding;
  std::string in;
  std::string out;
};

TEST(PontrelInterfaceText, DecodeStepTextUnderCodePage932) {
  CodePage cp(932);
  ASSERT_TRUE(cp.ok());
  ASSERT_NE(wcSetLocaleCType("japanese"), nullptr);
  const DecodeCase cases[] = {
      {0, 0, "\xE3\x41", "\xE3\x41"},                      // mode 0: untouched
      {1, 0, kUtf8Nihon, kUtf8Nihon},                      // UTF-8 as it is
      {1, 0, "\xE3\x41", "_A"},                            // repaired
      {1, 2, kSjisNihon, kUtf8Nihon},                      // local code page
      // UTF-8 pairs that stand for Shift-JIS bytes: 93 FA 96 7B
      {1, -1, "\xC2\x93\xC3\xBA\xC2\x96{", kUtf8Nihon},
      {1, 1, "ab", "ab"},
      // Only the first byte was written: it goes on alone and shows as the code page's
      // replacement character.
      {1, -1, "\xC2\x93", "\xE3\x83\xBB"},
      {1, -1, "\xC2\x93\xC3", ""},                         // ends inside the second pair
      {1, -1, kUtf8Nihon, kUtf8Nihon},                     // a UTF-8-only byte: UTF-8 after all
      {1, -1, "\xB1", "\xEF\xBD\xB1"},                     // half-width katakana byte
  };
  for (const DecodeCase& c : cases) {
    DecodeSettings s(c.mode, c.encoding);
    EXPECT_EQ(STEPUtil::DecodeStepText(c.in.c_str()), c.out) << "mode " << c.mode << " enc " << c.encoding;
  }
  wcSetLocaleCType("C");
}

TEST(PontrelInterfaceText, DecodeStepTextModeTwoUsesTheCLocale) {
  CodePage cp(1252);
  ASSERT_TRUE(cp.ok());
  ASSERT_NE(wcSetLocaleCType(".1252"), nullptr);
  DecodeSettings s(2, -1);
  // "é" written as the UTF-8 pair C3 A9 stands for code point E9.
  EXPECT_EQ(STEPUtil::DecodeStepText("Caf\xC3\xA9"), "Caf\xC3\xA9");
  EXPECT_EQ(STEPUtil::DecodeStepText(nullptr), "");
  wcSetLocaleCType("C");
}

TEST(PontrelInterfaceText, CodePageConversions) {
  CodePage cp(932);
  ASSERT_TRUE(cp.ok());
  EXPECT_EQ(STEPUtil::ConvertUtf8ToAnsi(kUtf8Nihon.c_str()), kSjisNihon);
  EXPECT_EQ(STEPUtil::ConvertAnsiToUtf8(kSjisNihon.c_str()), kUtf8Nihon);
  EXPECT_EQ(STEPUtil::ConvertUtf8ToAnsi(nullptr), "");
  EXPECT_EQ(STEPUtil::ConvertAnsiToUtf8(nullptr), "");
  // Long texts are converted whole.
  std::string longUtf8;
  for (int i = 0; i < 300; ++i) longUtf8 += kUtf8Nihon;
  EXPECT_EQ(STEPUtil::ConvertAnsiToUtf8(STEPUtil::ConvertUtf8ToAnsi(longUtf8.c_str()).c_str()), longUtf8);

  EXPECT_EQ(STEPUtil::ConvertUtf8ToWide(kUtf8Nihon.c_str()), L"\u65E5\u672C");
  EXPECT_EQ(STEPUtil::ConvertWideToUtf8(L"\u65E5\u672C"), kUtf8Nihon);
  EXPECT_EQ(STEPUtil::ConvertWideToUtf8(nullptr), "");
  EXPECT_EQ(STEPUtil::ConvertUtf8ToWide(nullptr), L"");
  EXPECT_EQ(STEPUtil::ConvertUtf8ToWide("\xE3\x41"), L"");  // invalid input gives nothing
}

TEST(PontrelInterfaceText, NullSafeComparisons) {
  EXPECT_TRUE(STEPUtil::IsSameString("a", "a"));
  EXPECT_FALSE(STEPUtil::IsSameString("a", "A"));
  EXPECT_FALSE(STEPUtil::IsSameString(nullptr, nullptr));
  EXPECT_TRUE(STEPUtil::IsSameStringNoCase("Step", "STEP"));
  EXPECT_FALSE(STEPUtil::IsSameStringNoCase(nullptr, "STEP"));
  EXPECT_TRUE(STEPUtil::IsSameStringN("abcdef", "abcxyz", 3));
  EXPECT_FALSE(STEPUtil::IsSameStringN("abcdef", "abcxyz", 4));
  EXPECT_TRUE(STEPUtil::IsSameStringNNoCase("ABCdef", "abcxyz", 3));
  EXPECT_FALSE(STEPUtil::IsSameStringNNoCase("ABC", nullptr, 3));
  EXPECT_TRUE(STEPUtil::IsDifferentString("a", "b"));
  EXPECT_FALSE(STEPUtil::IsDifferentString(nullptr, "a"));
  EXPECT_FALSE(STEPUtil::IsDifferentString("a", nullptr));
  EXPECT_FALSE(STEPUtil::IsDifferentStringNoCase("abc", "ABC"));
  EXPECT_TRUE(STEPUtil::IsDifferentStringNoCase("abc", "abd"));
  EXPECT_FALSE(STEPUtil::IsDifferentStringNoCase(nullptr, nullptr));
}

}  // namespace
