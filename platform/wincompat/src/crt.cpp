/*
 * Stands in for a handful of C runtime and Win32 calls with POSIX ones. The string compares all go
 * through one template, which orders by code unit after folding ASCII letters. The error mode is a
 * stored value that is handed back and has no effect on the other functions here.
 */
#include "wincompat/crt.h"

#include <runtime/exec.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <type_traits>

#include "wincompat/codepage.h"

namespace {

template <class Ch>
unsigned FoldAscii(Ch c) {
  // Going through the unsigned type keeps a negative char from being sign-extended: byte 0xE9
  // becomes 233 and sorts after the ASCII range.
  const auto u = static_cast<unsigned>(static_cast<std::make_unsigned_t<Ch>>(c));
  return (u >= 'A' && u <= 'Z') ? u + ('a' - 'A') : u;
}

template <class Ch>
int CompareNoCase(const Ch* a, const Ch* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned ca = FoldAscii(a[i]);
    const unsigned cb = FoldAscii(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    // Both strings end here; this is what stops the callers that pass the largest count.
    if (ca == 0) return 0;
  }
  return 0;
}

UINT g_errorMode = 0;

}  // namespace

int _stricmp(const char* a, const char* b) { return CompareNoCase(a, b, static_cast<std::size_t>(-1)); }
int _strnicmp(const char* a, const char* b, std::size_t count) { return CompareNoCase(a, b, count); }
int _wcsicmp(const WCHAR* a, const WCHAR* b) { return CompareNoCase(a, b, static_cast<std::size_t>(-1)); }
int _wcsicmp(const wchar_t* a, const wchar_t* b) { return CompareNoCase(a, b, static_cast<std::size_t>(-1)); }

UINT SetErrorMode(UINT mode) {
  const UINT previous = g_errorMode;
  g_errorMode = mode;
  return previous;
}

UINT GetErrorMode() { return g_errorMode; }

DWORD GetActiveProcessorCount(WORD) { return runtime::Cores(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Ticks are nanoseconds, matching the frequency below: 2 s and 5 ns give 2000000005.
  count->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  frequency->QuadPart = 1000000000LL;
  return TRUE;
}

void wcWriteStderr(std::u16string_view text) {
  // Unpaired surrogates become U+FFFD rather than losing the whole line.
  std::string bytes;
  wcWStringToUtf8(wcUtf16ToWString(text), bytes);
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}
