// Code-page conversions: MultiByteToWideChar / WideCharToMultiByte and
// string helpers around them.
//
// The "ANSI code page" (CP_ACP) is a process setting of this layer. By default
// it follows the user's locale (LC_ALL, LC_CTYPE, LANG): a UTF-8 codeset gives
// 65001; a Japanese locale (ja_*, or an SJIS / eucJP codeset) gives 932;
// anything else gives 65001. wcSetAnsiCodePage overrides it.
#pragma once

#include <string>
#include <string_view>

#include "wincompat/types.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

// Windows semantics:
//  - a source length of -1 means NUL-terminated, and the terminator is
//    converted and counted too; a source length of 0 or below -1 fails;
//  - an output size of 0 returns the size needed (nothing is written);
//  - too small an output fails with ERROR_INSUFFICIENT_BUFFER;
//  - with MB_ERR_INVALID_CHARS an invalid sequence fails with
//    ERROR_NO_UNICODE_TRANSLATION; without it, it becomes U+FFFD
//    (U+30FB for code page 932, as Windows does);
//  - WideCharToMultiByte replaces a character the code page lacks by the
//    default character ('?' unless given) and reports it through
//    usedDefaultChar; for UTF-8 both must be null, and an unpaired surrogate
//    becomes U+FFFD, or fails with ERROR_NO_UNICODE_TRANSLATION under
//    WC_ERR_INVALID_CHARS.
// Supported code pages: 65001 and any "CP<n>" that iconv knows (932, 1252...).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dst, int dstUnits);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcUnits, LPSTR dst, int dstBytes,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);

// The process's ANSI code page.
UINT GetACP();
// Sets the ANSI code page (e.g. 932 or 65001); 0 returns to the locale's
// default. Returns the previous value, or 0 (and changes nothing) when the
// code page is not supported.
UINT wcSetAnsiCodePage(UINT codePage);

// String helpers. Invalid input fails: the result is false and `out` is
// cleared. UTF-8 <-> UTF-16 is strict (no U+FFFD is made up).
bool wcUtf8ToUtf16(std::string_view utf8, std::u16string& out);
bool wcUtf16ToUtf8(std::u16string_view utf16, std::string& out);
bool wcAnsiToUtf16(std::string_view ansi, std::u16string& out);
bool wcUtf16ToAnsi(std::u16string_view utf16, std::string& out);
bool wcAnsiToUtf8(std::string_view ansi, std::string& out);
bool wcUtf8ToAnsi(std::string_view utf8, std::string& out);

// Convenience forms that give an empty string for invalid input.
std::u16string wcToUtf16(std::string_view utf8);
std::string wcToUtf8(std::u16string_view utf16);

// Linux std::wstring holds UTF-32 (wchar_t is 32 bits).
bool wcUtf8ToWString(std::string_view utf8, std::wstring& out);
bool wcWStringToUtf8(std::wstring_view wide, std::string& out);
std::wstring wcUtf16ToWString(std::u16string_view utf16);   // unpaired surrogates become U+FFFD
std::u16string wcWStringToUtf16(std::wstring_view wide);    // invalid code points become U+FFFD
