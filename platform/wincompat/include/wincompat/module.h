// Module file names and run-time loading of plug-ins (dlopen / dlsym).
#pragma once

#include <string>

#include "wincompat/types.h"

// Path of a module: null gives the running program (/proc/self/exe), a handle
// from LoadLibraryW gives that library. Windows semantics: the result is the
// length written without the terminator; a path that does not fit is cut,
// terminated, and the result is `size` with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// Loads a shared library by ABSOLUTE path only: a bare or relative name is
// refused (null, ERROR_BAD_PATHNAME) so that no library is picked up from the
// library search path or the current directory. Callers build the path from
// wcProgramDirectory() or wcModuleDirectoryOf(). A missing file gives
// ERROR_MOD_NOT_FOUND, an unloadable one ERROR_BAD_EXE_FORMAT.
HMODULE LoadLibraryW(LPCWSTR absolutePath);
// Null with ERROR_PROC_NOT_FOUND when the entry point is missing.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// Text of the last loader failure of the calling thread (for messages).
std::string wcLastModuleErrorText();

// Directory (no trailing '/') of the running program.
std::string wcProgramDirectory();
// Full path and directory of the shared object or program that contains
// `address` (a function or object of it); empty when unknown.
std::string wcModulePathOf(const void* address);
std::string wcModuleDirectoryOf(const void* address);
// Linux file name of a Windows module name: "kestor.dll" -> "libkestor.so".
std::string wcSharedLibraryFileName(const std::string& windowsModuleName);
