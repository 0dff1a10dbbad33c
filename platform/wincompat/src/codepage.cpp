#include "wincompat/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "wc_internal.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;
// Windows' default Unicode character of code page 932 (KATAKANA MIDDLE DOT).
constexpr char16_t kReplacement932 = 0x30FB;

void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Well-formed UTF-8 only (no overlong forms, surrogates or values above
// U+10FFFF). Each maximal ill-formed subpart is one error. emit(cp) gets
// every code point, error() every ill-formed subpart; error() returning false
// stops the walk with a failure.
template <class Emit, class Error>
bool WalkUtf8(std::string_view in, Emit emit, Error error) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      emit(static_cast<char32_t>(b));
      ++i;
      continue;
    }
    int need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      if (!error()) return false;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n || s[j] < lo || s[j] > hi) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (s[j] & 0x3F);
      lo = 0x80;
      hi = 0xBF;
    }
    if (!ok) {
      if (!error()) return false;
      i = j;
      continue;
    }
    emit(cp);
    i = j;
  }
  return true;
}

// emit(cp) for every code point; error() for every unpaired surrogate.
template <class Emit, class Error>
bool WalkUtf16(std::u16string_view in, Emit emit, Error error) {
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = in[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      emit(static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (in[i + 1] - 0xDC00)));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      if (!error()) return false;
    } else {
      emit(static_cast<char32_t>(u));
    }
  }
  return true;
}

// Windows code pages the C library always converts, each keeping ASCII as it is: asking after
// them, or converting ASCII text in them, needs no converter, whose opening loads modules.
bool IsAsciiSuperset(UINT codePage) {
  return (codePage >= 1250 && codePage <= 1258) || codePage == 932 || codePage == 936 || codePage == 949 ||
         codePage == 950;
}

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// iconv descriptors by (code page, direction), opened once per thread.
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& [key, cd] : map_)
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  iconv_t Get(UINT codePage, bool decode) {
    const auto key = std::make_pair(codePage, decode);
    auto it = map_.find(key);
    if (it == map_.end()) {
      char name[32];
      std::snprintf(name, sizeof name, "CP%u", codePage);
      iconv_t cd = decode ? iconv_open("UTF-16LE", name) : iconv_open(name, "UTF-16LE");
      it = map_.emplace(key, cd).first;
    }
    return it->second;
  }

 private:
  std::map<std::pair<UINT, bool>, iconv_t> map_;
};

iconv_t IconvFor(UINT codePage, bool decode) {
  thread_local IconvCache cache;
  return cache.Get(codePage, decode);
}

// Converts all of in[0, inLeft) with cd, handing each converted chunk to emit(bytes, n). At input
// the code page cannot take, fails when strict; otherwise recover(at, left) writes the stand-in
// and returns how many input bytes it stands for. Any other failure fails.
template <class Emit, class Recover>
bool IconvRun(iconv_t cd, char* in, std::size_t inLeft, bool strict, Emit emit, Recover recover) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buf[2048];
  while (inLeft > 0) {
    char* outPtr = buf;
    std::size_t outLeft = sizeof buf;
    const std::size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    const int err = errno;
    emit(buf, static_cast<std::size_t>(outPtr - buf));
    if (r != static_cast<std::size_t>(-1)) continue;
    if (err == E2BIG) continue;
    if (err != EILSEQ && err != EINVAL) return false;
    if (strict) return false;
    const std::size_t skip = recover(in, inLeft);
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Shift sequences back to the initial state.
  char* outPtr = buf;
  std::size_t outLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  emit(buf, static_cast<std::size_t>(outPtr - buf));
  return true;
}

bool IconvDecode(UINT codePage, std::string_view in, bool strict, std::u16string& out, bool& unsupported) {
  iconv_t cd = IconvFor(codePage, true);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    unsupported = true;
    return false;
  }
  auto emit = [&](const char* buf, std::size_t n) {
    const auto* b = reinterpret_cast<const unsigned char*>(buf);
    for (std::size_t k = 0; k + 1 < n; k += 2) out.push_back(static_cast<char16_t>(b[k] | (b[k + 1] << 8)));
  };
  auto recover = [&](const char* at, std::size_t left) {
    // Windows consumes a lead byte with its trail byte as one bad character.
    std::size_t skip = 1;
    const auto lead = static_cast<unsigned char>(*at);
    if (codePage == 932 && left >= 2 && ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC))) {
      const auto trail = static_cast<unsigned char>(at[1]);
      if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC)) skip = 2;
    }
    out.push_back(codePage == 932 ? kReplacement932 : kReplacement);
    return skip;
  };
  return IconvRun(cd, const_cast<char*>(in.data()), in.size(), strict, emit, recover);
}

bool IconvEncode(UINT codePage, std::u16string_view in, bool strict, std::string_view defaultChar, bool& usedDefault,
                 std::string& out, bool& unsupported) {
  iconv_t cd = IconvFor(codePage, false);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    unsupported = true;
    return false;
  }
  std::string bytes;
  bytes.reserve(in.size() * 2);
  for (char16_t u : in) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  auto emit = [&](const char* buf, std::size_t n) { out.append(buf, n); };
  auto recover = [&](const char*, std::size_t left) {
    // A character the code page lacks: skip it whole (two units for a pair).
    const std::size_t pos = (bytes.size() - left) / 2;
    std::size_t skip = 1;
    if (pos + 1 < in.size() && in[pos] >= 0xD800 && in[pos] <= 0xDBFF && in[pos + 1] >= 0xDC00 &&
        in[pos + 1] <= 0xDFFF)
      skip = 2;
    out.append(defaultChar);
    usedDefault = true;
    return skip * 2;
  };
  return IconvRun(cd, bytes.data(), bytes.size(), strict, emit, recover);
}

UINT g_ansiOverride = 0;
UINT g_ansiFromLocale = 0;

UINT AnsiCodePageFromLocale() {
  std::string name = wc_detail::UserLocaleName();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = name.find('@');
  if (at != std::string::npos) name.resize(at);
  const std::size_t dot = name.find('.');
  std::string codeset = dot == std::string::npos ? "" : name.substr(dot + 1);
  const std::string lang = name.substr(0, std::min(name.find('_'), dot));
  std::string cs;
  for (char c : codeset)
    if (c != '-' && c != '_') cs.push_back(c);
  // A UTF-8 codeset wins, so that file names stay UTF-8 under ja_JP.UTF-8.
  if (cs == "utf8") return CP_UTF8;
  if (lang == "ja" || lang == "japanese" || cs == "sjis" || cs == "shiftjis" || cs == "eucjp" || cs == "cp932")
    return 932;
  return CP_UTF8;
}

UINT ResolveCodePage(UINT codePage) { return codePage == CP_ACP ? GetACP() : codePage; }

bool CopyOut16(const std::u16string& result, LPWSTR dst, int dstUnits) {
  if (result.size() > static_cast<std::size_t>(INT_MAX)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  if (dstUnits == 0) return true;
  if (result.size() > static_cast<std::size_t>(dstUnits)) {
    std::memcpy(dst, result.data(), static_cast<std::size_t>(dstUnits) * sizeof(WCHAR));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::memcpy(dst, result.data(), result.size() * sizeof(WCHAR));
  return true;
}

}  // namespace

namespace wc_detail {

bool Decode(UINT codePage, std::string_view in, bool strict, std::u16string& out, bool& unsupported) {
  unsupported = false;
  out.clear();
  if (codePage == CP_UTF8) {
    out.reserve(in.size());
    return WalkUtf8(
        in, [&](char32_t cp) { AppendCodePoint(out, cp); },
        [&] {
          out.push_back(kReplacement);
          return !strict;
        });
  }
  if (IsAscii(in) && IsSupportedCodePage(codePage)) {
    out.assign(in.begin(), in.end());
    return true;
  }
  return IconvDecode(codePage, in, strict, out, unsupported);
}

bool Encode(UINT codePage, std::u16string_view in, bool strict, std::string_view defaultChar, bool& usedDefault,
            std::string& out, bool& unsupported) {
  unsupported = false;
  usedDefault = false;
  out.clear();
  if (codePage == CP_UTF8) {
    out.reserve(in.size());
    return WalkUtf16(
        in, [&](char32_t cp) { AppendUtf8(out, cp); },
        [&] {
          AppendUtf8(out, kReplacement);
          usedDefault = true;
          return !strict;
        });
  }
  if (IsAsciiSuperset(codePage) &&
      std::all_of(in.begin(), in.end(), [](char16_t u) { return u < 0x80; })) {
    out.assign(in.begin(), in.end());
    return true;
  }
  return IconvEncode(codePage, in, strict, defaultChar, usedDefault, out, unsupported);
}

bool IsSupportedCodePage(UINT codePage) {
  return codePage == CP_UTF8 || IsAsciiSuperset(codePage) ||
         (codePage != CP_ACP && IconvFor(codePage, true) != reinterpret_cast<iconv_t>(-1) &&
                                 IconvFor(codePage, false) != reinterpret_cast<iconv_t>(-1));
}

std::string UserLocaleName() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return {};
}

}  // namespace wc_detail

UINT GetACP() {
  if (g_ansiOverride) return g_ansiOverride;
  if (!g_ansiFromLocale) g_ansiFromLocale = AnsiCodePageFromLocale();
  return g_ansiFromLocale;
}

UINT wcSetAnsiCodePage(UINT codePage) {
  const UINT previous = GetACP();
  if (codePage == CP_ACP) {
    g_ansiOverride = 0;
    g_ansiFromLocale = 0;
    return previous;
  }
  if (!wc_detail::IsSupportedCodePage(codePage)) return 0;
  g_ansiOverride = codePage;
  return previous;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dst, int dstUnits) {
  if (!src || srcBytes == 0 || srcBytes < -1 || dstUnits < 0 || (dstUnits > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const UINT cp = ResolveCodePage(codePage);
  constexpr DWORD kMbPrecomposed = 0x1;
  const DWORD allowed = cp == CP_UTF8 ? MB_ERR_INVALID_CHARS : (MB_ERR_INVALID_CHARS | kMbPrecomposed);
  if (flags & ~allowed) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const std::size_t len = srcBytes == -1 ? std::strlen(src) + 1 : static_cast<std::size_t>(srcBytes);
  std::u16string result;
  bool unsupported = false;
  if (!wc_detail::Decode(cp, std::string_view(src, len), (flags & MB_ERR_INVALID_CHARS) != 0, result, unsupported)) {
    SetLastError(unsupported ? ERROR_INVALID_PARAMETER : ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (!CopyOut16(result, dst, dstUnits)) return 0;
  return static_cast<int>(result.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcUnits, LPSTR dst, int dstBytes,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (!src || srcUnits == 0 || srcUnits < -1 || dstBytes < 0 || (dstBytes > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const UINT cp = ResolveCodePage(codePage);
  if (cp == CP_UTF8) {
    if (defaultChar || usedDefaultChar) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (flags & ~WC_ERR_INVALID_CHARS) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
  } else {
    constexpr DWORD kWcNoBestFitChars = 0x400;
    if (flags & ~kWcNoBestFitChars) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
  }
  std::size_t len = 0;
  if (srcUnits == -1) {
    while (src[len]) ++len;
    ++len;
  } else {
    len = static_cast<std::size_t>(srcUnits);
  }
  std::string result;
  bool usedDefault = false, unsupported = false;
  const std::string_view fallback = defaultChar ? std::string_view(defaultChar, std::strlen(defaultChar)) : "?";
  if (!wc_detail::Encode(cp, std::u16string_view(src, len), (flags & WC_ERR_INVALID_CHARS) != 0, fallback,
                         usedDefault, result, unsupported)) {
    SetLastError(unsupported ? ERROR_INVALID_PARAMETER : ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  if (result.size() > static_cast<std::size_t>(INT_MAX)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (dstBytes == 0) return static_cast<int>(result.size());
  if (result.size() > static_cast<std::size_t>(dstBytes)) {
    std::memcpy(dst, result.data(), static_cast<std::size_t>(dstBytes));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, result.data(), result.size());
  return static_cast<int>(result.size());
}

namespace {

template <class Out>
bool Fail(Out& out) {
  out.clear();
  return false;
}

bool StrictDecode(UINT cp, std::string_view in, std::u16string& out) {
  bool unsupported = false;
  return wc_detail::Decode(cp, in, true, out, unsupported) || Fail(out);
}

bool StrictEncode(UINT cp, std::u16string_view in, std::string& out) {
  bool used = false, unsupported = false;
  return wc_detail::Encode(cp, in, true, "?", used, out, unsupported) || Fail(out);
}

}  // namespace

bool wcUtf8ToUtf16(std::string_view utf8, std::u16string& out) { return StrictDecode(CP_UTF8, utf8, out); }
bool wcUtf16ToUtf8(std::u16string_view utf16, std::string& out) { return StrictEncode(CP_UTF8, utf16, out); }
bool wcAnsiToUtf16(std::string_view ansi, std::u16string& out) { return StrictDecode(GetACP(), ansi, out); }
bool wcUtf16ToAnsi(std::u16string_view utf16, std::string& out) { return StrictEncode(GetACP(), utf16, out); }

bool wcAnsiToUtf8(std::string_view ansi, std::string& out) {
  std::u16string wide;
  return (wcAnsiToUtf16(ansi, wide) && wcUtf16ToUtf8(wide, out)) || Fail(out);
}

bool wcUtf8ToAnsi(std::string_view utf8, std::string& out) {
  std::u16string wide;
  return (wcUtf8ToUtf16(utf8, wide) && wcUtf16ToAnsi(wide, out)) || Fail(out);
}

std::u16string wcToUtf16(std::string_view utf8) {
  std::u16string out;
  wcUtf8ToUtf16(utf8, out);
  return out;
}

std::string wcToUtf8(std::u16string_view utf16) {
  std::string out;
  wcUtf16ToUtf8(utf16, out);
  return out;
}

bool wcUtf8ToWString(std::string_view utf8, std::wstring& out) {
  out.clear();
  return WalkUtf8(
             utf8, [&](char32_t cp) { out.push_back(static_cast<wchar_t>(cp)); }, [] { return false; }) ||
         Fail(out);
}

bool wcWStringToUtf8(std::wstring_view wide, std::string& out) {
  out.clear();
  for (wchar_t w : wide) {
    const auto cp = static_cast<char32_t>(w);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Fail(out);
    AppendUtf8(out, cp);
  }
  return true;
}

std::wstring wcUtf16ToWString(std::u16string_view utf16) {
  std::wstring out;
  WalkUtf16(
      utf16, [&](char32_t cp) { out.push_back(static_cast<wchar_t>(cp)); },
      [&] {
        out.push_back(static_cast<wchar_t>(kReplacement));
        return true;
      });
  return out;
}

std::u16string wcWStringToUtf16(std::wstring_view wide) {
  std::u16string out;
  for (wchar_t w : wide) {
    const auto cp = static_cast<char32_t>(w);
    AppendCodePoint(out, (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ? char32_t{kReplacement} : cp);
  }
  return out;
}
