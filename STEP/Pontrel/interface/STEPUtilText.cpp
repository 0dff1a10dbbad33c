// Code pages, STEP string text and null-safe comparisons.
#include <cctype>
#include <cstring>

#include "PontrelSettings.h"
#include "STEPUtil.h"
#include "wincompat/codepage.h"
#include "wincompat/crt.h"
#include "wincompat/locale.h"

namespace {

// Converts through UTF-16 with buffers sized to the text, so long paths and names are never
// cut. Invalid input is replaced as the Windows calls do without flags.
std::string ConvertThroughUtf16(UINT from, UINT to, const char* text) {
  if (text == nullptr || *text == '\0') return {};
  int srcBytes = static_cast<int>(std::strlen(text));
  int units = MultiByteToWideChar(from, 0, text, srcBytes, nullptr, 0);
  if (units <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  if (MultiByteToWideChar(from, 0, text, srcBytes, wide.data(), units) != units) return {};
  int bytes = WideCharToMultiByte(to, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  if (WideCharToMultiByte(to, 0, wide.data(), units, out.data(), bytes, nullptr, nullptr) != bytes) return {};
  return out;
}

bool IsDoubleByteCodePage(UINT cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

// Byte count of the character that starts with lead byte b (>= 0x80 or 0x7F) under the
// ANSI code page: the double-byte pages take two bytes, UTF-8 its sequence length, a
// single-byte page one.
std::size_t CharacterLength(unsigned char b, UINT cp) {
  if (cp == 932) {
    if (b >= 0xA1 && b <= 0xDF) return 1;  // half-width katakana
    return 2;
  }
  if (IsDoubleByteCodePage(cp)) return b == 0x80 || b == 0xFF || b == 0x7F ? 1 : 2;
  if (cp == CP_UTF8) {
    if (b >= 0xF0 && b <= 0xF7) return 4;
    if (b >= 0xE0) return b <= 0xEF ? 3 : 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    return 1;
  }
  return 1;
}

unsigned char PairValue(unsigned char lead, unsigned char follower) {
  return static_cast<unsigned char>(lead == 0xC2 ? follower : follower + 0x40);
}

bool IsPairLead(unsigned char b) { return b == 0xC2 || b == 0xC3; }

}  // namespace

namespace STEPUtil {

std::string ConvertUtf8ToAnsi(const char* utf8) {
  if (GetACP() == CP_UTF8) return utf8 ? std::string(utf8) : std::string();
  return ConvertThroughUtf16(CP_UTF8, CP_ACP, utf8);
}

std::string ConvertAnsiToUtf8(const char* ansi) {
  if (ansi != nullptr && GetACP() == CP_UTF8) {
    std::string copy(ansi);
    ReplaceInvalidUtf8(copy.data());
    return copy;
  }
  return ConvertThroughUtf16(CP_ACP, CP_UTF8, ansi);
}

std::string ConvertWideToUtf8(const wchar_t* wide) {
  std::string out;
  if (wide == nullptr || !wcWStringToUtf8(wide, out)) return {};
  return out;
}

std::wstring ConvertUtf8ToWide(const char* utf8) {
  std::wstring out;
  if (utf8 == nullptr || !wcUtf8ToWString(utf8, out)) return {};
  return out;
}

std::string EncodeX2String(const char* text) {
  if (text == nullptr || *text == '\0') return {};
  std::u16string units;
  int srcBytes = static_cast<int>(std::strlen(text));
  int n = MultiByteToWideChar(CP_ACP, 0, text, srcBytes, nullptr, 0);
  if (n <= 0) return {};
  units.resize(static_cast<std::size_t>(n));
  if (MultiByteToWideChar(CP_ACP, 0, text, srcBytes, units.data(), n) != n) return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\\X2\\";
  for (char16_t u : units) {
    out += kHex[(u >> 12) & 0xF];
    out += kHex[(u >> 8) & 0xF];
    out += kHex[(u >> 4) & 0xF];
    out += kHex[u & 0xF];
  }
  out += "\\X0\\";
  return out;
}

std::string EncodeStepText(const std::string& text) {
  const UINT cp = GetACP();
  std::string out;
  std::string run;
  auto flush = [&]() {
    if (!run.empty()) {
      out += EncodeX2String(run.c_str());
      run.clear();
    }
  };
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80 && b != 0x7F) {
      flush();
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t len = (b == 0x7F && cp != 932) ? 1 : CharacterLength(b, cp);
    if (i + len > n) break;  // a lead byte cut off at the end of the text is dropped
    run.append(text, i, len);
    i += len;
  }
  flush();
  return out;
}

bool ReplaceInvalidUtf8(char* text) {
  if (text == nullptr) return false;
  bool replaced = false;
  unsigned char* p = reinterpret_cast<unsigned char*>(text);
  std::size_t i = 0;
  while (p[i] != 0) {
    unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    int follow = 0;
    if (b >= 0xC2 && b <= 0xDF)
      follow = 1;
    else if (b >= 0xE0 && b <= 0xEF)
      follow = 2;
    else if (b >= 0xF0 && b <= 0xF7)
      follow = 3;
    if (follow == 0) {
      p[i++] = '_';
      replaced = true;
      continue;
    }
    if (b == 0xED && (p[i + 1] & 0xA0) == 0xA0) {  // UTF-16 surrogate
      p[i++] = '_';
      replaced = true;
      continue;
    }
    int got = 0;
    while (got < follow && p[i + 1 + got] >= 0x80 && p[i + 1 + got] <= 0xBF) ++got;
    if (got == follow) {
      i += 1 + follow;
      continue;
    }
    for (int k = 0; k <= got; ++k) p[i + k] = '_';
    replaced = true;
    i += 1 + got;
  }
  return replaced;
}

std::string DecodeStepText(const char* text) {
  if (text == nullptr) return {};
  const long mode = PontrelSettings::CharacterMode();
  if (mode == 0) return text;
  const int encoding = PontrelSettings::TextEncoding();
  auto asUtf8 = [&]() {
    std::string copy(text);
    ReplaceInvalidUtf8(copy.data());
    return copy;
  };
  if (encoding == 0) return asUtf8();
  if (encoding == 2) return ConvertAnsiToUtf8(text);

  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const std::size_t n = std::strlen(text);
  std::string local;
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = p[i];
    if (IsPairLead(b)) {
      if (i + 1 >= n) break;  // a lead at the very end: nothing to undo
      if (mode == 1) {
        unsigned char first = PairValue(b, p[i + 1]);
        i += 2;
        if (i >= n) {  // only the first byte of the character was written
          local += static_cast<char>(first);
          break;
        }
        unsigned char second;
        if (IsPairLead(p[i])) {
          if (i + 1 >= n) break;  // ends inside the second pair
          second = PairValue(p[i], p[i + 1]);
          i += 2;
        } else {
          second = p[i];
          i += 1;
        }
        local += static_cast<char>(first);
        local += static_cast<char>(second);
      } else {
        // Each pair stands for one code point 0-255; a pair whose follower is itself a pair
        // lead was encoded twice.
        unsigned char value;
        if (IsPairLead(p[i + 1]) && i + 2 < n) {
          value = PairValue(p[i + 1], p[i + 2]);
          i += 3;
        } else {
          value = PairValue(b, p[i + 1]);
          i += 2;
        }
        char mb[4];
        int len = wc_wctomb(mb, value);
        if (len > 0) local.append(mb, static_cast<std::size_t>(len > 2 ? 2 : len));
      }
      continue;
    }
    if (b <= 0x7E || (b >= 0xA1 && b <= 0xDF)) {
      local += static_cast<char>(b);
      ++i;
      continue;
    }
    return asUtf8();  // a byte that only UTF-8 uses: the text was UTF-8 all along
  }
  return ConvertAnsiToUtf8(local.c_str());
}

bool IsSameString(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
std::int32_t LayerNumberOfName(std::string_view name) {
  size_t i = 0;
  while (i < name.size() && (name[i] == ' ' || name[i] == '\t')) ++i;
  bool negative = false;
  if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
  long long v = 0;
  bool digits = false;
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) {
    digits = true;
    if (v < 1000000000LL) v = v * 10 + (name[i] - '0');
    ++i;
  }
  if (!digits) return 0;
  return static_cast<std::int32_t>(negative ? -v : v);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool IsSameStringNoCase(const char* a, const char* b) { return a && b && EqualsNoCase(a, b); }
bool IsSameStringN(const char* a, const char* b, std::size_t count) {
  return a && b && std::strncmp(a, b, count) == 0;
}
bool IsSameStringNNoCase(const char* a, const char* b, std::size_t count) {
  return a && b && _strnicmp(a, b, count) == 0;
}
bool IsDifferentString(const char* a, const char* b) { return a && b && std::strcmp(a, b) != 0; }
bool IsDifferentStringNoCase(const char* a, const char* b) { return a && b && !EqualsNoCase(a, b); }

}  // namespace STEPUtil
