/*
 * Derives a Windows language id from the user's locale name, and converts byte strings to UTF-16
 * and code points to bytes under a CRT-style character locale. The setter resolves a name to a
 * code page and keeps both in file-level globals, which the two converters read on each call, so
 * they follow the last name accepted. Code page 0 stands for the "C" locale, where byte and
 * character share one number and the shared codec is bypassed. The language id does not depend on
 * that state.
 */
#include "wincompat/locale.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "wincompat/codepage.h"
#include "wc_internal.h"

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because std::tolower is undefined for the negative values
  // a plain char can hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct LanguageRow {
  const char* iso;
  // Several codes may share one id: nb, nn and no all map to 0x14.
  WORD primary;
};

// ISO 639-1 code -> Windows primary language id.
constexpr LanguageRow kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0a}, {"fi", 0x0b}, {"fr", 0x0c}, {"he", 0x0d}, {"hu", 0x0e},
    {"is", 0x0f}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"nn", 0x14},
    {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"rm", 0x17}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1a},
    {"sk", 0x1b}, {"sq", 0x1c}, {"sv", 0x1d}, {"th", 0x1e}, {"tr", 0x1f}, {"ur", 0x20}, {"id", 0x21},
    {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"fa", 0x29},
    {"vi", 0x2a}, {"hy", 0x2b}, {"eu", 0x2d}, {"mk", 0x2f}, {"af", 0x36}, {"ka", 0x37}, {"hi", 0x39},
    {"ms", 0x3e}, {"kk", 0x3f}, {"sw", 0x41}, {"gl", 0x56},
};

struct CtypeRow {
  const char* name;
  UINT codePage;
};

// Windows CRT language names and the code page each selects.
constexpr CtypeRow kCtypeNames[] = {
    {"arabic", 1256},   {"chinese", 936},     {"czech", 1250},  {"danish", 1252},    {"german", 1252},
    {"greek", 1253},    {"english", 1252},    {"spanish", 1252}, {"finnish", 1252},  {"french", 1252},
    {"hungarian", 1250}, {"icelandic", 1252}, {"italian", 1252}, {"japanese", 932},  {"korean", 949},
    {"dutch", 1252},    {"norwegian", 1252},  {"polish", 1250},  {"portuguese", 1252}, {"russian", 1251},
    {"slovak", 1250},   {"swedish", 1252},    {"turkish", 1254},
};

UINT g_ctypeCodePage = 0;  // the "C" locale at start, as in the C runtime
std::string g_ctypeName = "C";

// Code page named by a locale text, or 0 when it names none.
UINT CodePageOfName(const std::string& lower) {
  for (const auto& row : kCtypeNames)
    if (lower == row.name) return row.codePage;
  const std::size_t dot = lower.rfind('.');
  if (dot != std::string::npos) {
    const std::string codeset = lower.substr(dot + 1);
    // An all-digit codeset is the code page itself, so "japanese_japan.932" gives 932 although the
    // table holds only the bare "japanese".
    if (!codeset.empty() && codeset.find_first_not_of("0123456789") == std::string::npos)
      return static_cast<UINT>(std::strtoul(codeset.c_str(), nullptr, 10));
    if (codeset == "utf-8" || codeset == "utf8") return CP_UTF8;
    if (codeset == "sjis" || codeset == "shift_jis" || codeset == "eucjp" || codeset == "euc-jp") return 932;
  }
  // Tested after the codeset, so "ja_jp" gives 932 while "ja_jp.utf-8" has already returned UTF-8.
  if (lower.rfind("ja_", 0) == 0 || lower == "ja") return 932;
  return 0;
}

}  // namespace

LANGID GetUserDefaultLangID() {
  const std::string name = Lower(wc_detail::UserLocaleName());
  if (name.empty() || name == "c" || name == "posix" || name.rfind("c.", 0) == 0)
    return MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
  // Cuts off territory, codeset and modifier: "ja_jp.utf-8" becomes "ja". Without a separator,
  // substr keeps the whole name.
  const std::string iso = name.substr(0, name.find_first_of("_.@"));
  for (const auto& row : kLanguages)
    if (iso == row.iso) return MAKELANGID(row.primary, SUBLANG_DEFAULT);
  return MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
}

// A null name queries without changing anything. The returned pointer refers to g_ctypeName's own
// buffer, so rely on it only until the next accepted name.
const char* wcSetLocaleCType(const char* name) {
  if (!name) return g_ctypeName.c_str();
  const std::string lower = Lower(name);
  UINT codePage = 0;
  if (lower == "c" || lower == "posix") {
    codePage = 0;
  } else if (lower.empty()) {
    codePage = GetACP();
  } else {
    codePage = CodePageOfName(lower);
    // Returning before the assignments below keeps the former locale in force after a refused
    // name.
    if (codePage == 0 || !wc_detail::IsSupportedCodePage(codePage)) return nullptr;
  }
  g_ctypeCodePage = codePage;
  // The empty name is stored as text that resolves again: ".932" or ".utf8" is read through the
  // codeset after the dot.
  g_ctypeName = lower.empty() ? std::string(codePage == CP_UTF8 ? ".utf8" : "." + std::to_string(codePage)) : lower;
  return g_ctypeName.c_str();
}

UINT wcLocaleCodePage() { return g_ctypeCodePage; }

std::size_t wc_mbstowcs(WCHAR* dst, const char* src, std::size_t dstUnits) {
  if (!src) return static_cast<std::size_t>(-1);
  const std::string_view in(src, std::strlen(src));
  std::u16string wide;
  if (g_ctypeCodePage == 0) {
    for (char c : in) wide.push_back(static_cast<unsigned char>(c));
  } else {
    bool unsupported = false;
    if (!wc_detail::Decode(g_ctypeCodePage, in, true, wide, unsupported)) return static_cast<std::size_t>(-1);
  }
  if (!dst) return wide.size();
  const std::size_t n = wide.size() < dstUnits ? wide.size() : dstUnits;
  std::memcpy(dst, wide.data(), n * sizeof(WCHAR));
  // A terminator is written only if room is left: three units into a buffer of three return 3 and
  // leave it unterminated.
  if (n < dstUnits) dst[n] = 0;
  return n;
}

// The caller's buffer must have room for four bytes, the longest result let through, and no
// terminator is added.
int wc_wctomb(char* out, char32_t codePoint) {
  if (!out || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return -1;
  if (g_ctypeCodePage == 0) {
    if (codePoint > 0xFF) return -1;
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  std::u16string wide;
  if (codePoint < 0x10000) {
    wide.push_back(static_cast<char16_t>(codePoint));
  } else {
    // For U+1F600 the offset is 0xF600: its upper part 0x3D gives 0xD83D and its low ten bits
    // 0x200 give 0xDE00.
    wide.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
    wide.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
  }
  std::string bytes;
  bool used = false, unsupported = false;
  if (!wc_detail::Encode(g_ctypeCodePage, wide, true, "?", used, bytes, unsupported) || bytes.size() > 4) return -1;
  std::memcpy(out, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}
