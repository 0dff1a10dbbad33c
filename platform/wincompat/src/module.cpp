/*
 * Answers Win32 module calls through the POSIX dynamic loader: module handles are dlopen handles,
 * and a null handle means the running program when a path is asked for. Paths come from the
 * loader's link map or from /proc/self/exe, and the directory helpers build on those lookups.
 * Failures of the Win32 calls set the last-error code; loading, symbol lookup and freeing also
 * leave a text in a per-thread string. Later successes do not clear that text, so it is meaningful
 * only right after a failure.
 */
#include "wincompat/module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wincompat/codepage.h"

namespace {

thread_local std::string t_moduleError;

void Fail(DWORD code, std::string text) {
  t_moduleError = std::move(text);
  SetLastError(code);
}

std::string ProgramPath() {
  std::string buf(PATH_MAX, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink neither terminates its output nor reports truncation, so a completely filled buffer
    // may hold a cut path and is doubled for another try.
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

// Path of a module handle; null is the program.
bool ModulePath(HMODULE module, std::string& path) {
  if (!module) {
    path = ProgramPath();
    if (path.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    return true;
  }
  link_map* map = nullptr;
  // The program's own link map entry has an empty name, so a non-null handle to it is refused
  // here.
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  path = map->l_name;
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // Keeps the root: "/tool" gives "/", since an empty result stands for no directory at all.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::string path;
  if (!ModulePath(module, path)) {
    buffer[0] = '\0';
    return 0;
  }
  // The terminator needs a place too: a path of 10 bytes with size 10 yields 9 bytes plus the null
  // and returns 10. A complete result is below size, so a return equal to size signals truncation.
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::string path;
  std::u16string wide;
  if (!ModulePath(module, path) || !wcUtf8ToUtf16(path, wide)) {
    buffer[0] = 0;
    // Supplies a code only when none is recorded, so the one set by ModulePath is kept.
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // Here size counts UTF-16 units, not bytes, hence the scaling by sizeof(WCHAR) in both copies.
  if (wide.size() >= size) {
    std::memcpy(buffer, wide.data(), (size - 1) * sizeof(WCHAR));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(wide.size());
}

HMODULE LoadLibraryW(LPCWSTR absolutePath) {
  if (!absolutePath) {
    Fail(ERROR_INVALID_PARAMETER, "LoadLibraryW: no module name");
    return nullptr;
  }
  std::string path;
  if (!wcUtf16ToUtf8(absolutePath, path)) {
    Fail(ERROR_BAD_PATHNAME, "LoadLibraryW: the module name is not valid text");
    return nullptr;
  }
  // dlopen searches the library path for a name without a slash; demanding a leading slash rules
  // that search out.
  if (path.empty() || path[0] != '/') {
    Fail(ERROR_BAD_PATHNAME, "LoadLibraryW: refusing to search for a module by a relative name: " + path);
    return nullptr;
  }
  struct stat st {};
  // Checking first tells a missing file from one that exists but cannot be loaded; dlopen reports
  // both by the same null.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Fail(ERROR_MOD_NOT_FOUND, "LoadLibraryW: module not found: " + path);
    return nullptr;
  }
  dlerror();
  // RTLD_NOW makes unresolved functions fail here instead of at their first call, and RTLD_LOCAL
  // keeps the module's symbols out of the lookup for modules loaded later.
  HMODULE module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    Fail(ERROR_BAD_EXE_FORMAT, std::string("LoadLibraryW: cannot load ") + path + ": " + (why ? why : "unknown error"));
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (!module || !name) {
    Fail(ERROR_INVALID_HANDLE, "GetProcAddress: no module or no name");
    return nullptr;
  }
  dlerror();
  void* sym = dlsym(module, name);
  if (!sym) {
    Fail(ERROR_PROC_NOT_FOUND, std::string("GetProcAddress: entry point not found: ") + name);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<FARPROC>(sym);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module || dlclose(module) != 0) {
    Fail(ERROR_INVALID_HANDLE, "FreeLibrary: invalid module handle");
    return FALSE;
  }
  return TRUE;
}

std::string wcLastModuleErrorText() { return t_moduleError; }

std::string wcProgramDirectory() { return DirectoryOf(ProgramPath()); }

std::string wcModulePathOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!address || dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map) return {};
  // The program itself has an empty name in the link map.
  if (!map->l_name || !*map->l_name) return ProgramPath();
  std::string path = map->l_name;
  if (path[0] != '/') {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return {};
    path = resolved;
  }
  return path;
}

std::string wcModuleDirectoryOf(const void* address) { return DirectoryOf(wcModulePathOf(address)); }

std::string wcSharedLibraryFileName(const std::string& windowsModuleName) {
  std::string stem = windowsModuleName;
  // "Part.DLL" and "Part" both give "libPart.so". A bare ".dll" is not longer than four
  // characters, keeps its ending and gives "lib.dll.so".
  if (stem.size() > 4) {
    std::string ext = stem.substr(stem.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".dll") stem.resize(stem.size() - 4);
  }
  return "lib" + stem + ".so";
}
