/*
 * Loads shared modules through the system's dynamic loader, but reads their ELF headers first so
 * that a truncated or mismatched file is refused with a readable reason. wcLoadModule runs the
 * tests in order: absolute path, existence, regular file, then ModuleFile's check of headers and
 * version note, and dlopen comes last. The handle it returns is the one wcModuleSymbol and
 * wcUnloadModule take. How the module binds its symbols depends on the requested order and on
 * which libraries supply the process's allocation functions.
 */
#include "wincompat/loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A file whose parts lie beyond its end is mapped all the same, and the first touch of a
// missing page kills the process; a module of another version runs its initialisers before
// anything can be asked of it. Both are read from the file first.
class ModuleFile {
 public:
  explicit ModuleFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    // If fstat fails the size stays 0, so the header read is refused and the module is reported as
    // damaged.
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
  }
  ~ModuleFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ModuleFile(const ModuleFile&) = delete;
  ModuleFile& operator=(const ModuleFile&) = delete;

  // Empty when the module may be mapped, else why not.
  std::string Check(const WcModuleNote* note) {
    if (fd_ < 0) return "it cannot be opened";
    ElfW(Ehdr) header{};
    if (!Read(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
      return "it is damaged: " + std::to_string(size_) + " bytes without a whole ELF header";
    // The class must match this process's pointer width, and the entry size must match because the
    // table is read straight into an array of Phdr.
    if (header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_phentsize != sizeof(ElfW(Phdr)))
      return "it is not a module of this platform";
    if (!Within(header.e_phoff, uint64_t(header.e_phnum) * sizeof(ElfW(Phdr))) ||
        !Within(header.e_shoff, uint64_t(header.e_shnum) * header.e_shentsize))
      return Damaged(header.e_shoff + uint64_t(header.e_shnum) * header.e_shentsize);
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!segments.empty() && !Read(header.e_phoff, segments.data(), segments.size() * sizeof(ElfW(Phdr))))
      return Damaged(header.e_phoff + segments.size() * sizeof(ElfW(Phdr)));
    // Compares the size in the file, not in memory; a segment may be larger in memory, and that
    // excess is zero-filled rather than read.
    for (const ElfW(Phdr)& segment : segments)
      if (!Within(segment.p_offset, segment.p_filesz)) return Damaged(segment.p_offset + segment.p_filesz);
    if (!note) return {};
    for (const ElfW(Phdr)& segment : segments) {
      if (segment.p_type != PT_NOTE) continue;
      long version = 0;
      // The first matching note decides, whether or not its version agrees.
      if (FindVersion(segment, *note, &version)) {
        if (version == note->version) return {};
        return "its version " + std::to_string(version) + " is not " + std::to_string(note->version);
      }
    }
    return "it carries no version note";
  }

 private:
  bool Read(uint64_t offset, void* out, size_t bytes) const {
    if (!Within(offset, bytes)) return false;
    auto* to = static_cast<char*>(out);
    while (bytes > 0) {
      const ssize_t got = ::pread(fd_, to, bytes, static_cast<off_t>(offset));
      // A return of 0 means the file ended early, for example because it shrank after its size was
      // taken.
      if (got <= 0) return false;
      to += got;
      offset += static_cast<uint64_t>(got);
      bytes -= static_cast<size_t>(got);
    }
    return true;
  }
  // Written with a subtraction because offset + bytes could wrap around for a corrupt header. With
  // size 100, offset 90 and 20 bytes, 20 exceeds the remaining 10 and the range is refused.
  bool Within(uint64_t offset, uint64_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }
  std::string Damaged(uint64_t needed) const {
    return "it is damaged: " + std::to_string(size_) + " bytes, where its headers name parts up to byte " +
           std::to_string(needed);
  }
  bool FindVersion(const ElfW(Phdr)& segment, const WcModuleNote& note, long* version) const {
    if (segment.p_filesz > (64u << 10)) return false;  // notes are small; this is no note of ours
    std::vector<unsigned char> notes(segment.p_filesz);
    if (!Read(segment.p_offset, notes.data(), notes.size())) return false;
    const size_t align = segment.p_align == 8 ? 8 : 4;
    auto up = [align](uint64_t n) { return (n + align - 1) / align * align; };
    const size_t nameSize = std::strlen(note.name) + 1;
    for (uint64_t at = 0; at + 12 <= notes.size();) {
      uint32_t words[3];
      std::memcpy(words, notes.data() + at, sizeof words);
      // A note is three words (name size, description size, type), then the padded name and
      // description. With sizes 5 and 4 and alignment 4 at offset 0, the name is at 12, the
      // description at 20 and the next note at 24. The sums are 64-bit, so large 32-bit sizes
      // cannot wrap past the check below.
      const uint64_t name = at + 12, desc = name + up(words[0]), next = desc + up(words[1]);
      if (next > notes.size()) return false;
      // The stored name size includes the terminating zero, as nameSize does. The description must
      // be exactly the four bytes copied below.
      if (words[0] == nameSize && words[2] == note.type && words[1] == 4 &&
          std::memcmp(notes.data() + name, note.name, nameSize) == 0) {
        int32_t value = 0;
        std::memcpy(&value, notes.data() + desc, sizeof value);
        *version = value;
        return true;
      }
      at = next;
    }
    return false;
  }

  int fd_;
  uint64_t size_ = 0;
};

// The file name, without its directory, of the library that defines what the program binds
// name to; empty when nothing does.
std::string DefinerOf(const char* name) {
  void* f = ::dlsym(RTLD_DEFAULT, name);
  Dl_info info{};
  if (!f || ::dladdr(f, &info) == 0 || !info.dli_fname) return {};
  const char* base = std::strrchr(info.dli_fname, '/');
  return base ? base + 1 : info.dli_fname;
}

}  // namespace

bool wcLibraryLoaded(const std::string& fileName) {
  if (fileName.empty() || fileName.find('/') != std::string::npos) return false;
  // RTLD_NOLOAD loads nothing, but a hit still adds a reference, which has to be given back.
  void* library = ::dlopen(fileName.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!library) return false;
  ::dlclose(library);
  return true;
}

bool wcRuntimeAllocation() {
  // Worked out once, on the first call, and kept for the life of the process.
  static const bool runtime = [] {
    const struct {
      const char* name;
      const char* library;
    } functions[] = {{"malloc", "libc.so"},     {"calloc", "libc.so"},      {"realloc", "libc.so"},
                     {"free", "libc.so"},       {"_Znwm", "libstdc++.so"}, {"_ZdlPv", "libstdc++.so"},
                     {"_ZdlPvm", "libstdc++.so"}};
    // Compares prefixes, so "libc.so.6" matches "libc.so". One function defined elsewhere, or not
    // found, makes the answer false.
    for (const auto& f : functions)
      if (DefinerOf(f.name).rfind(f.library, 0) != 0) return false;
    return true;
  }();
  return runtime;
}

void* wcLoadModule(const std::string& absolutePath, const WcModuleNote* note, std::string* why, WcBindOrder order) {
  std::string reason;
  void* module = nullptr;
  struct stat st {};
  if (absolutePath.empty() || absolutePath[0] != '/') {
    reason = "a module is loaded by absolute path only, not by the name '" + absolutePath + "'";
  } else if (::stat(absolutePath.c_str(), &st) != 0) {
    reason = "there is no file " + absolutePath;
  } else if (!S_ISREG(st.st_mode)) {
    reason = absolutePath + " is no regular file";
  } else if (reason = ModuleFile(absolutePath).Check(note); reason.empty()) {
    ::dlerror();
    // Deep binding makes the module prefer its own and its dependencies' symbols to the global
    // ones. If another library had replaced malloc, the module could then allocate with one
    // allocator and have the memory freed by the other, so the flag is left out in that case.
    const int own = order == WcBindOrder::OwnFirst && wcRuntimeAllocation() ? RTLD_DEEPBIND : 0;
    // RTLD_NOW makes an unresolved function fail here instead of at its first call, and RTLD_LOCAL
    // keeps the module's symbols out of later global lookups.
    module = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL | own);
    if (!module) {
      // The text belongs to the loader and may be replaced by its next call, so it is copied into
      // reason at once.
      const char* text = ::dlerror();
      reason = text ? text : "the system loader refused it";
    }
  }
  if (why) *why = module ? std::string() : reason;
  return module;
}

void* wcModuleSymbol(void* module, const char* name) { return module && name ? ::dlsym(module, name) : nullptr; }

void wcUnloadModule(void* module) {
  if (module) ::dlclose(module);
}
