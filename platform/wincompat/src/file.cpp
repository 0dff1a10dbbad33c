/*
 * Carries out Win32 and C runtime path and file calls on a POSIX file system. Wide names are
 * converted to UTF-8 before a system call sees them, and failures come back either as a last-error
 * code or as errno, depending on which family the function belongs to. FullPath serves both
 * full-path functions and takes relative names from wcCurrentDirectory, while the splitting
 * functions share a single template for narrow and wide text. CopyFileW has two ways to write its
 * target, chosen by failIfExists, and both feed the same copy loop.
 */
#include "wincompat/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wincompat/codepage.h"
#include "runtime/outfile.h"

namespace {

bool IsSep(char32_t c) { return c == '/' || c == '\\'; }

// Absolute, lexically normalised form of a UTF-8 path; empty on failure.
std::string FullPath(std::string_view name) {
  if (name.empty()) return {};
  std::string joined;
  if (name[0] == '/') {
    joined.assign(name);
  } else {
    const std::string cwd = wcCurrentDirectory();
    if (cwd.empty()) return {};
    joined = cwd + "/" + std::string(name);
  }
  // Parts are views into joined, which must therefore stay unchanged until out is built. Only '/'
  // separates here. "/a/./b/../c/" leaves a and c and yields "/a/c/"; a ".." at the root is
  // dropped. Symbolic links are not looked up, so the result can differ from what the kernel would
  // resolve.
  std::vector<std::string_view> parts;
  std::string_view rest(joined);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const auto& part : parts) {
    out += '/';
    out += part;
  }
  if (out.empty()) return "/";
  if (name.back() == '/') out += '/';
  return out;
}

DWORD OpenErrorToWin(int err) {
  switch (err) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
      return ERROR_DISK_FULL;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// Copies all of `in` to `out`; 0 or a Windows error code.
DWORD CopyContent(int in, int out) {
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ERROR_READ_FAULT;
    }
    if (n == 0) return ERROR_SUCCESS;
    // A write may take fewer bytes than offered, so the rest is offered again from where it
    // stopped.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
      }
      done += w;
    }
  }
}

// The drive is cut off first, then the directory up to and including its last separator, then the
// extension from the last dot of what remains. "C:\dir\a.tar.gz" gives "C:", "\dir\", "a.tar" and
// ".gz". A dot inside a directory is never taken for an extension, and ".profile" is all extension
// with an empty name.
template <class Ch>
WcPathParts<std::basic_string<Ch>> SplitPath(std::basic_string_view<Ch> path) {
  WcPathParts<std::basic_string<Ch>> parts;
  if (path.size() >= 2 && path[1] == Ch(':')) {
    parts.drive.assign(path.substr(0, 2));
    path.remove_prefix(2);
  }
  std::size_t lastSep = std::basic_string_view<Ch>::npos;
  for (std::size_t i = 0; i < path.size(); ++i)
    if (IsSep(path[i])) lastSep = i;
  std::basic_string_view<Ch> name = path;
  if (lastSep != std::basic_string_view<Ch>::npos) {
    parts.dir.assign(path.substr(0, lastSep + 1));
    name = path.substr(lastSep + 1);
  }
  const std::size_t dot = name.rfind(Ch('.'));
  if (dot != std::basic_string_view<Ch>::npos) {
    parts.ext.assign(name.substr(dot));
    name = name.substr(0, dot);
  }
  parts.fname.assign(name);
  return parts;
}

template <class Ch>
int SplitPathS(const Ch* path, Ch* drive, std::size_t driveSize, Ch* dir, std::size_t dirSize, Ch* fname,
               std::size_t fnameSize, Ch* ext, std::size_t extSize) {
  struct Out {
    Ch* buf;
    std::size_t size;
  } outs[] = {{drive, driveSize}, {dir, dirSize}, {fname, fnameSize}, {ext, extSize}};
  // A part the caller does not want is passed as null with size 0. A mismatched pair is refused
  // before any buffer is touched.
  for (const auto& o : outs)
    if ((o.buf == nullptr) != (o.size == 0)) return EINVAL;
  auto clearAll = [&] {
    for (const auto& o : outs)
      if (o.buf) o.buf[0] = 0;
  };
  if (!path) {
    clearAll();
    return EINVAL;
  }
  const auto parts = SplitPath(std::basic_string_view<Ch>(path));
  const std::basic_string<Ch>* values[] = {&parts.drive, &parts.dir, &parts.fname, &parts.ext};
  // All four sizes are checked before the first copy, so a part that is too long leaves empty
  // strings rather than a mix of old and new. The extra unit is the terminator.
  for (int i = 0; i < 4; ++i)
    if (outs[i].buf && values[i]->size() + 1 > outs[i].size) {
      clearAll();
      return ERANGE;
    }
  for (int i = 0; i < 4; ++i)
    if (outs[i].buf) std::memcpy(outs[i].buf, values[i]->c_str(), (values[i]->size() + 1) * sizeof(Ch));
  return 0;
}

}  // namespace

DWORD GetFullPathNameW(LPCWSTR name, DWORD bufferUnits, LPWSTR buffer, LPWSTR* filePart) {
  // Cleared first, so it stays null on failure, on a short buffer and for a path that ends in a
  // slash.
  if (filePart) *filePart = nullptr;
  std::string utf8;
  if (!name || !*name || !wcUtf16ToUtf8(name, utf8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string full = FullPath(utf8);
  std::u16string wide;
  if (full.empty() || !wcUtf8ToUtf16(full, wide)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  // The two results count differently: a short buffer returns the units needed with the
  // terminator, success returns the length without it. For "/a/b" a buffer of 4 returns 5, and a
  // buffer of 5 returns 4.
  if (!buffer || wide.size() + 1 > bufferUnits) return static_cast<DWORD>(wide.size() + 1);
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  if (filePart && wide.back() != u'/') *filePart = buffer + wide.rfind(u'/') + 1;
  return static_cast<DWORD>(wide.size());
}

char* _fullpath(char* absPath, const char* relPath, std::size_t maxBytes) {
  const std::string full = FullPath(relPath && *relPath ? relPath : ".");
  if (full.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  // With no buffer given, maxBytes is ignored and the result comes from malloc, so the caller must
  // free it.
  if (!absPath) {
    absPath = static_cast<char*>(std::malloc(full.size() + 1));
    if (!absPath) {
      errno = ENOMEM;
      return nullptr;
    }
  } else if (full.size() + 1 > maxBytes) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(absPath, full.c_str(), full.size() + 1);
  return absPath;
}

BOOL CopyFileW(LPCWSTR existingFile, LPCWSTR newFile, BOOL failIfExists) {
  std::string from, to;
  if (!existingFile || !newFile || !wcUtf16ToUtf8(existingFile, from) || !wcUtf16ToUtf8(newFile, to) || from.empty() ||
      to.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetLastError(OpenErrorToWin(errno));
    return FALSE;
  }
  struct stat srcStat {};
  if (fstat(in, &srcStat) != 0 || !S_ISREG(srcStat.st_mode)) {
    close(in);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  struct stat dstStat {};
  if (stat(to.c_str(), &dstStat) == 0) {
    // Device and inode together identify a file, so this also catches the same file reached
    // through a link or another spelling of its path.
    if (dstStat.st_dev == srcStat.st_dev && dstStat.st_ino == srcStat.st_ino) {
      close(in);
      SetLastError(failIfExists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION);
      return FALSE;
    }
  }
  const mode_t mode = srcStat.st_mode & 07777;
  // An existing target is replaced only by a complete copy (runtime::OutputFile); a new one is created
  // exclusively, so that the check for an existing file and the creation are one step.
  runtime::OutputFile replacement;
  int out = -1;
  if (failIfExists) {
    out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  } else if (replacement.Create(to, nullptr)) {
    out = replacement.Descriptor();
  } else {
    errno = errno ? errno : EACCES;
  }
  if (out < 0) {
    // Translated before close, which may overwrite errno.
    const DWORD err = OpenErrorToWin(errno);
    close(in);
    SetLastError(err);
    return FALSE;
  }
  DWORD err = CopyContent(in, out);
  // The mode passed to open is reduced by the umask, so the source's permission bits are set again
  // explicitly on the descriptor.
  if (err == ERROR_SUCCESS && fchmod(out, mode) != 0) err = ERROR_ACCESS_DENIED;
  if (err == ERROR_SUCCESS) {
    // Set after the last write, since writing would move the modification time again. A failure
    // here is ignored and the copy still counts as done.
    const struct timespec times[2] = {srcStat.st_atim, srcStat.st_mtim};
    futimens(out, times);
  }
  close(in);
  if (failIfExists) {
    // Some file systems report a failed write only at close, so its result counts too. An earlier
    // error is kept in preference to this one.
    if (close(out) != 0 && err == ERROR_SUCCESS) err = ERROR_WRITE_FAULT;
    // The exclusive open succeeded, so this call made the file, and a partial copy does not stay
    // behind.
    if (err != ERROR_SUCCESS) unlink(to.c_str());
  } else if (err == ERROR_SUCCESS && !replacement.Commit(nullptr)) {
    err = OpenErrorToWin(errno);
  }
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

int _splitpath_s(const char* path, char* drive, std::size_t driveSize, char* dir, std::size_t dirSize, char* fname,
                 std::size_t fnameSize, char* ext, std::size_t extSize) {
  return SplitPathS<char>(path, drive, driveSize, dir, dirSize, fname, fnameSize, ext, extSize);
}

int _wsplitpath_s(const WCHAR* path, WCHAR* drive, std::size_t driveSize, WCHAR* dir, std::size_t dirSize,
                  WCHAR* fname, std::size_t fnameSize, WCHAR* ext, std::size_t extSize) {
  return SplitPathS<WCHAR>(path, drive, driveSize, dir, dirSize, fname, fnameSize, ext, extSize);
}

WcPathParts<std::string> wcSplitPath(std::string_view path) { return SplitPath<char>(path); }
WcPathParts<std::u16string> wcSplitPath(std::u16string_view path) { return SplitPath<char16_t>(path); }

std::size_t wcFindLastSeparator(std::string_view path) { return path.find_last_of("/\\"); }

std::string_view wcFileNamePart(std::string_view path) {
  std::size_t cut = wcFindLastSeparator(path);
  // A colon counts only when there is no separator: "C:a.txt" gives "a.txt", while "C:\x:y" gives
  // "x:y". A path ending in a separator gives an empty name.
  if (cut == std::string_view::npos) cut = path.rfind(':');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::vector<std::string> wcSplitPathComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last part is closed like the others; the end test comes
  // first, so that position is never read. Empty parts are skipped: "/a//b\c" gives a, b and c.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSep(static_cast<unsigned char>(path[i]))) {
      if (i > start) parts.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::string wcToNativeSeparators(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string wcCurrentDirectory() {
  std::string buf(256, '\0');
  for (;;) {
    if (getcwd(buf.data(), buf.size())) {
      buf.resize(std::strlen(buf.c_str()));
      return buf;
    }
    // ERANGE means the buffer was too small and is doubled. Other errors give an empty string with
    // errno still set, which _getcwd passes on to its caller.
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
}

char* _getcwd(char* buffer, int size) {
  const std::string cwd = wcCurrentDirectory();
  if (cwd.empty()) return nullptr;
  if (!buffer) {
    // For an allocated buffer, size is a minimum: a path of 10 bytes gets 100 bytes when size is
    // 100, and 11 when size is 0 or too small. The caller frees it.
    const std::size_t n = size > 0 && static_cast<std::size_t>(size) > cwd.size() ? static_cast<std::size_t>(size)
                                                                                    : cwd.size() + 1;
    buffer = static_cast<char*>(std::malloc(n));
    if (!buffer) {
      errno = ENOMEM;
      return nullptr;
    }
  } else if (size <= 0 || cwd.size() + 1 > static_cast<std::size_t>(size)) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(buffer, cwd.c_str(), cwd.size() + 1);
  return buffer;
}

int _getpid() { return static_cast<int>(getpid()); }

bool wcIsRegularFile(const char* path) {
  // stat follows symbolic links, so a link to a regular file counts as one.
  struct stat st {};
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}
