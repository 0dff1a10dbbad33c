#include "io/containers.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace stepkit {

namespace {
// Decompressed data beyond this is refused: protects against compression bombs.
constexpr size_t kMaxInflated = size_t(8) << 30;
}  // namespace

bool inflateAll(std::string_view in, std::string& out, Messages& msgs, std::string_view context) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 32) != Z_OK) return false;  // +32: gzip or zlib header
  out.clear();
  out.reserve(std::min<size_t>(in.size() * 4, size_t(1) << 30));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  size_t left = in.size();
  char buf[1 << 16];
  int rc = Z_OK;
  for (;;) {
    if (zs.avail_in == 0 && left) {
      uInt take = uInt(std::min<size_t>(left, 1u << 30));
      zs.avail_in = take;
      left -= take;
    }
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
    if (out.size() > kMaxInflated) {
      inflateEnd(&zs);
      msgs.report(Severity::Fatal, context, "compressed content expands beyond the size limit");
      return false;
    }
    if (rc == Z_STREAM_END) {
      // Concatenated gzip members: go on with the next one.
      if (zs.avail_in == 0 && left == 0) break;
      inflateReset(&zs);
      continue;
    }
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && left == 0) {
      inflateEnd(&zs);
      msgs.report(Severity::Fatal, context, "compressed content is truncated");
      return false;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      inflateEnd(&zs);
      msgs.report(Severity::Fatal, context, std::string("compressed content is corrupt: ") + (zs.msg ? zs.msg : "?"));
      return false;
    }
  }
  inflateEnd(&zs);
  return true;
}

bool gzipAll(std::string_view in, std::string& out) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&zs, uLong(in.size())) + 64);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = uInt(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END;
}

// ---------------------------------------------------------------- zip over memory
namespace {

struct MemFile {
  std::string* data;       // write target
  std::string_view view;   // read source
  size_t pos = 0;
  bool writing = false;
};

voidpf ZCALLBACK memOpen(voidpf opaque, const void*, int mode) {
  auto* f = static_cast<MemFile*>(opaque);
  f->pos = 0;
  f->writing = (mode & ZLIB_FILEFUNC_MODE_CREATE) != 0;
  if (f->writing) f->data->clear();
  return f;
}
uLong ZCALLBACK memRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* f = static_cast<MemFile*>(stream);
  std::string_view src = f->writing ? std::string_view(*f->data) : f->view;
  if (f->pos >= src.size()) return 0;
  size_t n = std::min<size_t>(size, src.size() - f->pos);
  std::memcpy(buf, src.data() + f->pos, n);
  f->pos += n;
  return uLong(n);
}
uLong ZCALLBACK memWrite(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* f = static_cast<MemFile*>(stream);
  if (!f->writing) return 0;
  if (f->data->size() < f->pos + size) f->data->resize(f->pos + size);
  std::memcpy(f->data->data() + f->pos, buf, size);
  f->pos += size;
  return size;
}
ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream) { return static_cast<MemFile*>(stream)->pos; }
long ZCALLBACK memSeek(voidpf, voidpf stream, ZPOS64_T off, int origin) {
  auto* f = static_cast<MemFile*>(stream);
  size_t size = f->writing ? f->data->size() : f->view.size();
  uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? f->pos : size;
  uint64_t np = base + off;
  if (np > size && !f->writing) return -1;
  f->pos = size_t(np);
  return 0;
}
int ZCALLBACK memClose(voidpf, voidpf) { return 0; }
int ZCALLBACK memError(voidpf, voidpf) { return 0; }

zlib_filefunc64_def memFuncs(MemFile* f) {
  zlib_filefunc64_def d{};
  d.zopen64_file = memOpen;
  d.zread_file = memRead;
  d.zwrite_file = memWrite;
  d.ztell64_file = memTell;
  d.zseek64_file = memSeek;
  d.zclose_file = memClose;
  d.zerror_file = memError;
  d.opaque = f;
  return d;
}

bool startsLikeStep(std::string_view s) {
  size_t i = 0;
  if (s.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  return s.substr(i, 12) == "ISO-10303-21";
}

}  // namespace

bool unzipStep(std::string_view archive, std::string& out, Messages& msgs, std::string_view context) {
  MemFile mf{nullptr, archive};
  zlib_filefunc64_def funcs = memFuncs(&mf);
  unzFile uf = unzOpen2_64("mem", &funcs);
  if (!uf) {
    msgs.report(Severity::Fatal, context, "not a readable zip archive");
    return false;
  }
  bool found = false;
  std::string fallback;
  int rc = unzGoToFirstFile(uf);
  for (int members = 0; rc == UNZ_OK && !found && members < 100000; ++members, rc = unzGoToNextFile(uf)) {
    unz_file_info64 info{};
    char name[1024];
    if (unzGetCurrentFileInfo64(uf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    if (info.uncompressed_size > kMaxInflated) continue;
    if (unzOpenCurrentFile(uf) != UNZ_OK) continue;
    std::string content;
    char buf[1 << 16];
    int n;
    bool ok = true;
    while ((n = unzReadCurrentFile(uf, buf, sizeof buf)) > 0) {
      content.append(buf, size_t(n));
      if (content.size() > kMaxInflated) {
        ok = false;
        break;
      }
    }
    if (n < 0) ok = false;
    unzCloseCurrentFile(uf);
    if (!ok) {
      msgs.report(Severity::Warning, context, std::string("zip member ") + name + " is corrupt; skipped");
      continue;
    }
    if (startsLikeStep(content)) {
      out.swap(content);
      found = true;
    } else if (fallback.empty() && content.find('<') != std::string::npos && content.find("10303") != std::string::npos) {
      fallback.swap(content);
    }
  }
  unzClose(uf);
  if (!found && !fallback.empty()) {
    out.swap(fallback);
    found = true;
  }
  if (!found) msgs.report(Severity::Fatal, context, "the zip archive holds no STEP file");
  return found;
}

bool zipOne(std::string_view memberName, std::string_view content, std::string& archive) {
  MemFile mf{&archive, {}};
  zlib_filefunc64_def funcs = memFuncs(&mf);
  zipFile zf = zipOpen2_64("mem", APPEND_STATUS_CREATE, nullptr, &funcs);
  if (!zf) return false;
  zip_fileinfo zi{};
  std::string name(memberName);
  bool ok = zipOpenNewFileInZip64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, content.size() >= 0xFFFFFFFFu ? 1 : 0) == ZIP_OK;
  size_t off = 0;
  while (ok && off < content.size()) {
    unsigned chunk = unsigned(std::min<size_t>(content.size() - off, 1u << 30));
    ok = zipWriteInFileInZip(zf, content.data() + off, chunk) == ZIP_OK;
    off += chunk;
  }
  if (ok) ok = zipCloseFileInZip(zf) == ZIP_OK;
  ok = (zipClose(zf, nullptr) == ZIP_OK) && ok;
  return ok;
}

}  // namespace stepkit
