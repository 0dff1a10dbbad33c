#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/internal.h"
#include "io/containers.h"
#include "p21/reader.h"
#include "p21/writer.h"
#include "p28/p28.h"

namespace stepkit {

std::optional<Format> formatFromName(std::string_view name) {
  std::string n = toLower(name);
  if (n == "step" || n == "p21") return Format::Part21;
  if (n == "step-zip" || n == "p21-zip") return Format::Part21Zip;
  if (n == "p28") return Format::Part28;
  if (n == "p28-raw") return Format::Part28Raw;
  // No open equivalent of the old binary working format: these save zipped Part 21.
  if (n == "rosebin" || n == "binary" || n == "rose") return Format::Part21Zip;
  return std::nullopt;
}

namespace {

std::string_view skipBlanks(std::string_view s) {
  if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  while (!s.empty() && (s[0] == ' ' || s[0] == '\n' || s[0] == '\r' || s[0] == '\t')) s.remove_prefix(1);
  return s;
}

bool readInto(std::string_view bytes, Design& d, const ReadOptions& opts, Messages& msgs, int depth,
              bool mapped = false) {
  const std::string& ctx = d.name();
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F && static_cast<unsigned char>(bytes[1]) == 0x8B) {
    if (depth > 2) {
      msgs.report(Severity::Fatal, ctx, "containers nested too deeply");
      return false;
    }
    std::string plain;
    if (!inflateAll(bytes, plain, msgs, ctx)) return false;
    return readInto(plain, d, opts, msgs, depth + 1);
  }
  if (bytes.size() >= 4 && bytes.substr(0, 2) == "PK") {
    if (depth > 2) {
      msgs.report(Severity::Fatal, ctx, "containers nested too deeply");
      return false;
    }
    std::string plain;
    if (!unzipStep(bytes, plain, msgs, ctx)) return false;
    return readInto(plain, d, opts, msgs, depth + 1);
  }
  std::string_view s = skipBlanks(bytes);
  if (!s.empty() && s[0] == '<') return readPart28(bytes, d, opts, msgs);
  if (bytes.empty()) {
    msgs.report(Severity::Fatal, ctx, "the file is empty");
    return false;
  }
  return readPart21(bytes, d, opts, msgs, mapped);
}

// Whole file in memory: mapped when possible.
struct FileBytes {
  const char* data = nullptr;
  size_t size = 0;
  void* map = nullptr;
  std::string copy;
  ~FileBytes() {
    if (map) munmap(map, size);
  }
  bool load(const std::filesystem::path& p, std::string& err) {
    int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) {
      err = std::string("cannot open: ") + std::strerror(errno);
      return false;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      err = "not a regular file";
      return false;
    }
    size = size_t(st.st_size);
    if (size > 0) {
      map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (map == MAP_FAILED) {
        map = nullptr;
        copy.resize(size);
        ssize_t got = ::pread(fd, copy.data(), size, 0);
        if (got != ssize_t(size)) {
          ::close(fd);
          err = "read failed";
          return false;
        }
        data = copy.data();
      } else {
        madvise(map, size, MADV_SEQUENTIAL);
        data = static_cast<const char*>(map);
      }
    }
    ::close(fd);
    return true;
  }
};

bool writeFileAtomically(const std::filesystem::path& path, const std::function<bool(FILE*)>& body, Messages& msgs) {
  std::filesystem::path tmp = path;
  tmp += ".part";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    msgs.report(Severity::Error, path.string(), std::string("cannot create the file: ") + std::strerror(errno));
    return false;
  }
  std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
  bool ok = body(f);
  if (std::fflush(f) != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  std::error_code ec;
  if (!ok) {
    std::filesystem::remove(tmp, ec);
    msgs.report(Severity::Error, path.string(), "the file was not written");
    return false;
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    msgs.report(Severity::Error, path.string(), "cannot move the written file into place: " + ec.message());
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Design> readBuffer(std::string_view bytes, std::string_view name, const ReadOptions& opts,
                                   Messages& msgs) {
  auto d = std::make_unique<Design>(std::string(name));
  if (!readInto(bytes, *d, opts, msgs, 0)) return nullptr;
  return d;
}

std::unique_ptr<Design> read(const std::filesystem::path& path, const ReadOptions& opts, Messages& msgs) {
  FileBytes fb;
  std::string err;
  if (!fb.load(path, err)) {
    msgs.report(Severity::Fatal, path.string(), err);
    return nullptr;
  }
  auto d = std::make_unique<Design>(path.stem().string());
  d->path = path;
  if (!readInto(std::string_view(fb.data ? fb.data : "", fb.size), *d, opts, msgs, 0, fb.map != nullptr))
    return nullptr;
  return d;
}

std::string writeString(const Design& d, const WriteOptions& opts, Messages& msgs) {
  std::string out;
  writePart21(d, opts, msgs, [&](std::string_view chunk) {
    out.append(chunk);
    return true;
  });
  return out;
}

bool write(const Design& d, const std::filesystem::path& path, const WriteOptions& opts, Messages& msgs) {
  const_cast<Design&>(d).path = path;
  switch (opts.format) {
    case Format::Part21:
      return writeFileAtomically(
          path,
          [&](FILE* f) {
            return writePart21(d, opts, msgs, [&](std::string_view chunk) {
              return std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
            });
          },
          msgs);
    case Format::Part21Zip: {
      std::string text;
      bool ok = writePart21(d, opts, msgs, [&](std::string_view chunk) {
        text.append(chunk);
        return true;
      });
      if (!ok) return false;
      std::string archive;
      std::string member = path.stem().string() + ".stp";
      if (!zipOne(member, text, archive)) {
        msgs.report(Severity::Error, path.string(), "zip compression failed");
        return false;
      }
      return writeFileAtomically(
          path, [&](FILE* f) { return std::fwrite(archive.data(), 1, archive.size(), f) == archive.size(); }, msgs);
    }
    case Format::Part28:
    case Format::Part28Raw: {
      std::string xml;
      if (!writePart28(d, opts, msgs, xml)) return false;
      std::string packed;
      if (opts.format == Format::Part28) {
        if (!gzipAll(xml, packed)) {
          msgs.report(Severity::Error, path.string(), "gzip compression failed");
          return false;
        }
        xml.swap(packed);
      }
      return writeFileAtomically(
          path, [&](FILE* f) { return std::fwrite(xml.data(), 1, xml.size(), f) == xml.size(); }, msgs);
    }
  }
  return false;
}

}  // namespace stepkit
