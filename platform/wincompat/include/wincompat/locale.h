// User language and the C runtime's character-type locale.
#pragma once

#include <cstddef>

#include "wincompat/types.h"

inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD LANG_ENGLISH = 0x09;
inline constexpr WORD LANG_JAPANESE = 0x11;
inline constexpr WORD LANG_THAI = 0x1e;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;

constexpr LANGID MAKELANGID(WORD primary, WORD sub) { return static_cast<LANGID>((sub << 10) | primary); }
constexpr WORD PRIMARYLANGID(LANGID id) { return static_cast<WORD>(id & 0x3ff); }
constexpr WORD SUBLANGID(LANGID id) { return static_cast<WORD>(id >> 10); }

// The user's language from the locale environment (LC_ALL, LC_CTYPE, LANG):
// the Windows primary language of its ISO 639 code with SUBLANG_DEFAULT.
// An unset, "C" or "POSIX" locale gives English (0x0409), as a fresh
// Windows installation does; an unknown language gives LANG_NEUTRAL.
LANGID GetUserDefaultLangID();

// setlocale(LC_CTYPE, name) for Windows language names ("japanese",
// "english", ...), "C" and "" (the user's default). It sets this layer's
// character-type code page, which wc_mbstowcs and wc_wctomb use, so that
// "japanese" behaves as code page 932 whether or not a Japanese POSIX locale
// is installed. The POSIX locale is left alone: its single-byte case rules
// (Turkish 'i') would differ from Windows'. Also accepted: ".<code page>" and
// POSIX-style names ("ja_JP.SJIS": 932, "*.UTF-8": 65001). Returns the name in
// force, or null (nothing changed) for an unknown name or code page.
const char* wcSetLocaleCType(const char* name);
// Code page of the character-type locale; 0 is the "C" locale, in which each
// byte stands for the code point of the same value.
UINT wcLocaleCodePage();

// mbstowcs / wctomb under the character-type code page, with UTF-16 output.
// wc_mbstowcs returns the number of units (terminator not counted) or
// (size_t)-1 for an invalid sequence; dst may be null to measure.
std::size_t wc_mbstowcs(WCHAR* dst, const char* src, std::size_t dstUnits);
// Writes at most 4 bytes (no terminator); returns the count, or -1 when the
// code page has no such character.
int wc_wctomb(char* out, char32_t codePoint);
