// C runtime and process calls: case-insensitive comparison, error mode, processor count,
// performance counter, wide standard error.
#pragma once

#include <cstddef>
#include <string_view>

#include "wincompat/types.h"

// Case-insensitive comparisons as the C runtime does in the "C" locale: only
// ASCII letters fold (to lower case), other bytes compare by value, so a
// two-byte character's second byte is never folded. Result < 0, 0 or > 0.
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, std::size_t count);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsicmp(const wchar_t* a, const wchar_t* b);

// Error mode: kept and returned, no effect (Linux shows no crash dialog).
inline constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
inline constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
inline constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;
UINT SetErrorMode(UINT mode);
UINT GetErrorMode();

// Processors the process may run on; ALL_PROCESSOR_GROUPS counts them all, as the one group
// Linux has. At least 1, where the system does not tell.
inline constexpr WORD ALL_PROCESSOR_GROUPS = 0xffff;
DWORD GetActiveProcessorCount(WORD group);

// Monotonic counter in nanoseconds; the frequency is 1e9.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Writes UTF-16 text to standard error as UTF-8 bytes. Use this instead of a
// wide stream: on Linux, once stderr has had wide output, narrow output to it
// is silently lost.
void wcWriteStderr(std::u16string_view text);
