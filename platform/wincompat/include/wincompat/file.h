// Paths and files: full path names, file copy, path splitting.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "wincompat/types.h"

inline constexpr std::size_t _MAX_DRIVE = 3;
inline constexpr std::size_t _MAX_DIR = 256;
inline constexpr std::size_t _MAX_FNAME = 256;
inline constexpr std::size_t _MAX_EXT = 256;

// Absolute form of a path: a relative one is joined to the current directory,
// then "." and ".." are resolved by text (the file need not exist; links are
// not followed). Only '/' separates. Windows semantics: the result is the
// length without the terminator; when the buffer is too small, the size
// needed WITH the terminator (nothing written); 0 on failure. `filePart`, when
// given, points at the last component in the buffer.
DWORD GetFullPathNameW(LPCWSTR name, DWORD bufferUnits, LPWSTR buffer, LPWSTR* filePart);
// CRT form: writes into `absPath` (or a malloc'd buffer when it is null) and
// returns it; null when the result does not fit in `maxBytes`.
char* _fullpath(char* absPath, const char* relPath, std::size_t maxBytes);

// Copies a file with its permission bits. failIfExists: an existing target
// fails with ERROR_FILE_EXISTS (checked atomically). A copy onto the source
// itself fails (ERROR_SHARING_VIOLATION) instead of truncating it; a copy that
// fails part-way removes the partial target.
BOOL CopyFileW(LPCWSTR existingFile, LPCWSTR newFile, BOOL failIfExists);

// _splitpath_s / _wsplitpath_s: drive ("X:" when the second character is ':'),
// directory (up to and including the last '/' or '\'), file name and
// extension (from the last '.' of the name part). Any output may be null with
// size 0. Returns 0, EINVAL (null path, or a null output with a non-zero size
// or the reverse) or ERANGE (an output too small; all outputs are emptied).
int _splitpath_s(const char* path, char* drive, std::size_t driveSize, char* dir, std::size_t dirSize,
                 char* fname, std::size_t fnameSize, char* ext, std::size_t extSize);
int _wsplitpath_s(const WCHAR* path, WCHAR* drive, std::size_t driveSize, WCHAR* dir, std::size_t dirSize,
                  WCHAR* fname, std::size_t fnameSize, WCHAR* ext, std::size_t extSize);

template <class Str>
struct WcPathParts {
  Str drive, dir, fname, ext;
};
WcPathParts<std::string> wcSplitPath(std::string_view path);
WcPathParts<std::u16string> wcSplitPath(std::u16string_view path);

// Position of the last '/' or '\' (npos when none). Names from Windows
// configurations keep working on Linux this way.
std::size_t wcFindLastSeparator(std::string_view path);
// The name after the last '/' or '\'; a drive prefix ("C:name") is dropped too.
std::string_view wcFileNamePart(std::string_view path);
// Non-empty components of a path split at both '/' and '\'.
std::vector<std::string> wcSplitPathComponents(std::string_view path);
// Linux counterpart of rewriting separators to '\': every '\' becomes '/'.
std::string wcToNativeSeparators(std::string_view path);

// Current directory (empty on failure) and the CRT forms.
std::string wcCurrentDirectory();
char* _getcwd(char* buffer, int size);
int _getpid();

// True for an existing regular file (links followed).
bool wcIsRegularFile(const char* path);
