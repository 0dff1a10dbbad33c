#include "io/containers.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace stepkit {

ReadBudget ownReadBudget(uint64_t maxInflated) {
  ReadBudget budget;
  if (maxInflated == 0) {
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
    maxInflated = pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) / 4 : uint64_t(1) << 30;
  }
  budget.maxInflated = maxInflated;
  return budget;
}

uint64_t peakResidentBytes() {
  rusage u{};
  if (::getrusage(RUSAGE_SELF, &u) != 0) return 0;
  return uint64_t(u.ru_maxrss) * 1024;
}

namespace {
std::string megabytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

// Appends what was inflated; the buffer grows by doubling, but never past what the budget
// still allows, so a read stopped at its limit has not taken twice that.
void appendWithin(std::string& out, const char* bytes, size_t n, const ReadBudget& budget) {
  if (out.capacity() - out.size() < n) {
    const uint64_t left = budget.inflatedLeft();
    const uint64_t most = left > (UINT64_MAX >> 1) ? UINT64_MAX : uint64_t(out.size()) + n + left;
    out.reserve(size_t(std::min<uint64_t>(std::max<uint64_t>(uint64_t(out.capacity()) * 2, out.size() + n), most)));
  }
  out.append(bytes, n);
}

}  // namespace

bool ReadBudget::takeInflated(uint64_t n, Messages& msgs, std::string_view context) {
  inflated += n;
  if (maxInflated == 0 || inflated <= maxInflated) return memoryWithin(msgs, context);
  if (exceeded == Limit::None) exceeded = Limit::Inflated;
  msgs.report(Severity::Fatal, context,
              "compressed content expands beyond " + std::to_string(maxInflated >> 20) +
                  " MB (the inflated-bytes budget)");
  return false;
}

bool ReadBudget::takeInstances(uint64_t n, Messages& msgs, std::string_view context) {
  instances += n;
  if (maxInstances != 0 && instances > maxInstances) {
    if (exceeded == Limit::None) exceeded = Limit::Instances;
    msgs.report(Severity::Fatal, context,
                "the input makes more than " + std::to_string(maxInstances) + " instances (the instance budget)");
    return false;
  }
  return memoryWithin(msgs, context);
}

bool ReadBudget::refuseContainer(const std::string& why, Messages& msgs, std::string_view context) {
  if (exceeded == Limit::None) {
    exceeded = Limit::Container;
    containerFault = why;
  }
  msgs.report(Severity::Fatal, context, "the zip archive is refused: " + why);
  return false;
}

bool ReadBudget::memoryWithin(Messages& msgs, std::string_view context) {
  if (maxPeakMemory == 0) return true;
  const uint64_t peak = peakResidentBytes();
  if (peak <= maxPeakMemory) return true;
  if (exceeded == Limit::None) exceeded = Limit::Memory;
  msgs.report(Severity::Fatal, context,
              "the read takes " + megabytes(peak) + " of memory, more than " + megabytes(maxPeakMemory) +
                  " (the memory budget)");
  return false;
}

bool inflateAll(std::string_view in, std::string& out, ReadBudget& budget, Messages& msgs,
                std::string_view context) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 32) != Z_OK) return false;  // +32: gzip or zlib header
  out.clear();
  out.reserve(std::min<uint64_t>({in.size() * 4, uint64_t(1) << 30, budget.inflatedLeft()}));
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
    const size_t got = sizeof buf - zs.avail_out;
    if (!budget.takeInflated(got, msgs, context)) {
      inflateEnd(&zs);
      return false;
    }
    appendWithin(out, buf, got, budget);
    if (rc == Z_STREAM_END) {
      // Concatenated gzip members: go on with the next one. Only zero bytes after the last is
      // padding, which gzip itself accepts.
      const char* rest = reinterpret_cast<const char*>(zs.next_in);
      const size_t restSize = zs.avail_in + left;
      if (std::all_of(rest, rest + restSize, [](char c) { return c == 0; })) break;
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

namespace {

// What is wrong with a member that cannot be read as the archive's directory describes it, from
// what unzOpenCurrentFile said.
std::string openFault(const unz_file_info64& info) {
  if (info.flag & 1) return "is encrypted";
  if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
    return "is compressed by method " + std::to_string(info.compression_method) + ", which is not read";
  return "has a local header that disagrees with the archive's directory (its sizes, CRC or name)";
}

// Inflates the current member into out: all of it, or its first `most` bytes. A member read to
// its end is checked against the directory: its size and CRC. `fault` is empty, or what is wrong
// with the member. False past the budget.
bool readMember(unzFile uf, const unz_file_info64& info, std::string& out, size_t most, ReadBudget& budget,
                Messages& msgs, std::string_view context, std::string& fault) {
  out.clear();
  fault.clear();
  if (unzOpenCurrentFile(uf) != UNZ_OK) {
    fault = openFault(info);
    return true;
  }
  char buf[1 << 16];
  int n = 0;
  while (out.size() < most &&
         (n = unzReadCurrentFile(uf, buf, unsigned(std::min<size_t>(sizeof buf, most - out.size())))) > 0) {
    if (!budget.takeInflated(size_t(n), msgs, context)) {
      unzCloseCurrentFile(uf);
      return false;
    }
    appendWithin(out, buf, size_t(n), budget);
  }
  const int closed = unzCloseCurrentFile(uf);
  if (n < 0)
    fault = "has damaged compressed data";
  else if (out.size() < most && out.size() < info.uncompressed_size)
    fault = "ends after " + std::to_string(out.size()) + " of the " + std::to_string(info.uncompressed_size) +
            " bytes the archive's directory gives it";
  else if (closed == UNZ_CRCERROR)
    fault = "fails its CRC check (its data is damaged or its stated size is not its size)";
  return true;
}

}  // namespace

bool unzipStep(std::string_view archive, std::string& out, ReadBudget& budget, Messages& msgs,
               std::string_view context) {
  MemFile mf{nullptr, archive};
  zlib_filefunc64_def funcs = memFuncs(&mf);
  unzFile uf = unzOpen2_64("mem", &funcs);
  if (!uf) return budget.refuseContainer("it is not a readable zip archive", msgs, context);
  struct Member {
    unz64_file_pos entry;  // where the directory entry is, to come back to it
    unz_file_info64 info;
    uint64_t from, to;     // the member's compressed bytes in the archive
    std::string name;
    std::string fault;     // why it cannot be read, when it cannot
  };
  std::vector<Member> members;
  // The directory first, before anything is inflated: where each member's data lies. Members
  // whose data overlap (or are one and the same) are a decompression bomb's trick, never an
  // archive a system wrote.
  constexpr size_t kMaxMembers = 100000;
  int rc = unzGoToFirstFile(uf);
  for (; rc == UNZ_OK; rc = unzGoToNextFile(uf)) {
    if (members.size() == kMaxMembers) {
      unzClose(uf);
      return budget.refuseContainer("it has more than " + std::to_string(kMaxMembers) + " members", msgs, context);
    }
    char name[1024];
    Member m{};
    if (unzGetCurrentFileInfo64(uf, &m.info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzGetFilePos64(uf, &m.entry) != UNZ_OK)
      break;
    m.name = name;
    if (unzOpenCurrentFile(uf) != UNZ_OK) {
      // not inflatable: never a candidate, but the reason is kept for the refusal
      m.fault = openFault(m.info);
      members.push_back(std::move(m));
      continue;
    }
    const ZPOS64_T at = unzGetCurrentFileZStreamPos64(uf);
    unzCloseCurrentFile(uf);
    m.from = at;
    m.to = at + m.info.compressed_size;
    members.push_back(std::move(m));
  }
  std::vector<const Member*> byPlace;
  for (const Member& m : members)
    if (m.fault.empty()) byPlace.push_back(&m);
  std::sort(byPlace.begin(), byPlace.end(), [](const Member* a, const Member* b) { return a->from < b->from; });
  for (size_t i = 1; i < byPlace.size(); ++i)
    if (byPlace[i]->from < byPlace[i - 1]->to || byPlace[i]->from == byPlace[i - 1]->from) {
      unzClose(uf);
      return budget.refuseContainer(
          "its members " + byPlace[i - 1]->name + " and " + byPlace[i]->name + " share their data", msgs, context);
    }

  // The member wanted, from the first bytes of each: only that one is inflated whole.
  constexpr size_t kSniff = 64 << 10;
  const Member* step = nullptr;
  const Member* xml = nullptr;
  const Member* damaged = nullptr;  // the first member that cannot be read
  size_t damagedCount = 0;
  std::string head, fault;
  for (Member& m : members) {
    if (m.fault.empty() && unzGoToFilePos64(uf, &m.entry) == UNZ_OK) {
      if (!readMember(uf, m.info, head, kSniff, budget, msgs, context, fault)) {
        unzClose(uf);
        return false;
      }
      m.fault = fault;
    }
    if (!m.fault.empty()) {
      if (!damaged) damaged = &m;
      ++damagedCount;
      continue;
    }
    if (startsLikeStep(head)) {
      step = &m;
      break;
    }
    if (!xml && head.find('<') != std::string::npos && head.find("10303") != std::string::npos) xml = &m;
  }
  const Member* chosen = step ? step : xml;
  std::string why;
  if (chosen && head.size() < kSniff && step == chosen) {
    // read whole already, and checked: inflated again it would be spent twice
    out = std::move(head);
  } else if (chosen && unzGoToFilePos64(uf, &chosen->entry) == UNZ_OK) {
    if (!readMember(uf, chosen->info, out, SIZE_MAX, budget, msgs, context, fault)) {
      unzClose(uf);
      return false;
    }
    if (!fault.empty()) why = "its member " + chosen->name + " " + fault;
  } else if (damaged) {
    // a damaged member may be the STEP file: its damage is the reason, not an archive without one
    why = "it holds no readable STEP file: its member " + damaged->name + " " + damaged->fault +
          (damagedCount > 1 ? " (and " + std::to_string(damagedCount - 1) + " more members cannot be read)" : "");
  } else {
    why = "it holds no STEP file";
  }
  unzClose(uf);
  if (!why.empty()) return budget.refuseContainer(why, msgs, context);
  return true;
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
