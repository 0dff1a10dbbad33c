#include <runtime/memory.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <runtime/mapguard.h>
#include <runtime/outfile.h>

#include "core/internal.h"
#include "p21/formatters.h"
#include "io/containers.h"
#include "io/pager.h"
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

bool readInto(std::string_view bytes, Design& d, const ReadOptions& opts, Messages& msgs, ReadBudget& budget,
              int depth, bool mapped = false) {
  const std::string& ctx = d.name();
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F && static_cast<unsigned char>(bytes[1]) == 0x8B) {
    if (depth > 2) {
      msgs.report(Severity::Fatal, ctx, "containers nested too deeply");
      return false;
    }
    std::string plain;
    if (!inflateAll(bytes, plain, budget, msgs, ctx)) return false;
    return readInto(plain, d, opts, msgs, budget, depth + 1);
  }
  if (bytes.size() >= 4 && bytes.substr(0, 2) == "PK") {
    if (depth > 2) {
      msgs.report(Severity::Fatal, ctx, "containers nested too deeply");
      return false;
    }
    std::string plain;
    if (!unzipStep(bytes, plain, budget, msgs, ctx)) return false;
    return readInto(plain, d, opts, msgs, budget, depth + 1);
  }
  // the readers take their instances from the budget of the whole read
  ReadOptions withBudget = opts;
  withBudget.budget = &budget;
  std::string_view s = skipBlanks(bytes);
  if (!s.empty() && s[0] == '<') return readPart28(bytes, d, withBudget, msgs);
  if (bytes.empty()) {
    msgs.report(Severity::Fatal, ctx, "the file is empty");
    return false;
  }
  return readPart21(bytes, d, withBudget, msgs, mapped);
}


// Whole file in memory: mapped when possible.
struct FileBytes {
  const char* data = nullptr;
  size_t size = 0;
  void* map = nullptr;
  runtime::MapGuard* guarded = nullptr;  // a file cut short under the read reads as zeros
  std::string copy;
  int fd = -1;  // open while the bytes are in use: a design may read the file again
  struct stat opened{};
  ~FileBytes() {
    runtime::ReleaseMapGuard(guarded);
    if (map) munmap(map, size);
    if (fd >= 0) ::close(fd);
  }
  bool load(const std::filesystem::path& p, std::string& err) {
    fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      err = std::string("cannot open: ") + std::strerror(errno);
      return false;
    }
    struct stat& st = opened;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      err = "not a regular file";
      return false;
    }
    size = size_t(st.st_size);
    if (size > 0) {
      map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (map != MAP_FAILED && !(guarded = runtime::GuardMapping(map, size))) {
        munmap(map, size);
        map = MAP_FAILED;
      }
      if (map == MAP_FAILED) {
        map = nullptr;
        copy.resize(size);
        size_t got = 0;
        while (got < size) {
          ssize_t n = ::pread(fd, copy.data() + got, size - got, off_t(got));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          got += size_t(n);
        }
        if (got != size) {
          err = "the file changed while it was read";
          return false;
        }
        data = copy.data();
      } else {
        runtime::AdviseSequential(map, size);
        data = static_cast<const char*>(map);
      }
    }
    return true;
  }
  // True when the file is no longer what was read: cut short under the mapping, or its size or
  // times of change moved.
  bool changed() const {
    if (runtime::MappingCutShort(guarded)) return true;
    struct stat now{};
    if (fd < 0 || fstat(fd, &now) != 0) return true;
    return !sameFileState(now, opened);
  }
};

// Every file is written to a temporary beside it and moved into place when complete.
bool createTemporary(const std::filesystem::path& path, runtime::OutputFile& out, Messages& msgs) {
  std::string err;
  if (!out.Create(path.string(), &err) || !out.Stream()) {
    msgs.report(Severity::Error, path.string(), "cannot create the file: " + (err.empty() ? "no stream" : err));
    out.Discard();
    return false;
  }
  return true;
}

// Moves the written file into place (ok: the caller's writes went well).
bool closeAndMove(const std::filesystem::path& path, runtime::OutputFile& out, bool ok, Messages& msgs) {
  if (!ok) {
    out.Discard();
    msgs.report(Severity::Error, path.string(), "the file was not written");
    return false;
  }
  std::string err;
  if (!out.Commit(&err)) {
    msgs.report(Severity::Error, path.string(), err + "; the file was not written");
    return false;
  }
  return true;
}

bool writeFileAtomically(const std::filesystem::path& path, const std::function<bool(FILE*)>& body, Messages& msgs) {
  runtime::OutputFile out;
  if (!createTemporary(path, out, msgs)) return false;
  bool ok = body(out.Stream());
  return closeAndMove(path, out, ok, msgs);
}

bool zipAndWrite(const std::filesystem::path& path, const std::string& text, Messages& msgs) {
  std::string archive;
  std::string member = path.stem().string() + ".stp";
  if (!zipOne(member, text, archive)) {
    msgs.report(Severity::Error, path.string(), "zip compression failed");
    return false;
  }
  return writeFileAtomically(
      path, [&](FILE* f) { return std::fwrite(archive.data(), 1, archive.size(), f) == archive.size(); }, msgs);
}

}  // namespace

// ---------------------------------------------------------------- output stream
constexpr size_t kSendOnBytes = size_t(4) << 20;

struct OutputStream {
  std::filesystem::path path;
  WriteOptions opts;  // as given at the start: the header used them
  Messages* msgs;
  runtime::OutputFile file;     // plain text: the temporary file, removed with an unfinished stream
  std::string text;      // zipped: the whole text, compressed at the end
  std::unique_ptr<TextWriter> writer;
  std::vector<SpillItem> items;  // a batch for the writer's threads, its room kept
  Header header;  // as written
  std::string name;
  bool failed = false;
  // The file replaced: the text written is sent on to the disk a few megabytes at a time by
  // the thread writing it, not all in the final rename.
  bool replacing = false;
  size_t written = 0, sentOn = 0;
};

namespace {

bool wholeDesignAvailable(const Design& d, Messages& msgs) {
  const Design::Impl& im = d.impl();
  if (im.fragmentOf) {
    msgs.report(Severity::Error, d.name(), "a design fragment is written with the design that adopts it");
    return false;
  }
  if (im.stream) {
    msgs.report(Severity::Error, d.name(),
                "the design is being streamed to " + im.stream->path.string() + "; only that file can be written");
    return false;
  }
  if (im.released) {
    msgs.report(Severity::Error, d.name(),
                "the design was streamed to a file and its written instances were freed; it cannot be written again");
    return false;
  }
  return true;
}

bool finishStream(Design& d, const std::filesystem::path& path, const WriteOptions& opts, Messages& msgs) {
  Design::Impl& im = d.impl();
  OutputStream& s = *im.stream;
  if (path != s.path || opts.format != s.opts.format || opts.lineWidth != s.opts.lineWidth) {
    msgs.report(Severity::Error, path.string(),
                "the design is being streamed to " + s.path.string() + " in another form; only that file can be written");
    return false;
  }
  std::unique_ptr<OutputStream, OutputStreamDeleter> done = std::move(im.stream);
  d.path = path;
  const std::string where = path.string();
  // What the threads found in the spills' batches is said first, as each spill on one thread
  // said it; a file they could not write is said as that spill would have.
  if (s.writer->threaded() && !s.failed && !s.writer->drain()) {
    if (s.writer->failedInSpill()) s.msgs->report(Severity::Error, where, "the file could not be written");
    s.failed = true;
  }
  if (s.failed) {
    msgs.report(Severity::Error, where, "the file was not written");
    return false;
  }
  // What is in the file already cannot follow later changes: never report such a file written.
  if (im.spilledChanges) {
    msgs.report(Severity::Error, where,
                std::to_string(im.spilledChanges) + " change(s) to instances already written (first #" +
                    std::to_string(im.firstChanged) + "); the file was not written");
    return false;
  }
  if (!(d.header() == s.header) || d.name() != s.name || !d.anchors().empty()) {
    msgs.report(Severity::Error, where, "the header changed after it was written; the file was not written");
    return false;
  }
  s.writer->retarget(opts, msgs);
  bool ok = s.writer->replayProgress();
  im.sortOrder();
  auto it = im.firstUnspilled();
  if (s.writer->threaded()) {
    // The rest on the threads too; its values stay where they are, nothing changes them now.
    s.items.clear();
    for (; it != im.order.end(); ++it)
      if (Internal::alive(*it)) s.items.push_back({*it, Internal::vals(*it)});
    ok = ok && s.writer->hand(s.items, nullptr, true) && s.writer->drain();
    // Nothing reaches the file from the threads once drained: told to end now, they end while
    // the run finishes, and the design's end joins threads already gone rather than waking each
    // and waiting for it to end.
    im.idleFormatters = s.writer->takeThreads();
    if (im.idleFormatters) im.idleFormatters->stop();
  } else {
    for (; ok && it != im.order.end(); ++it)
      if (Internal::alive(*it)) ok = s.writer->write(*it, true);
  }
  // A violation met by the check in any spill, or now, keeps the file from being finished.
  ok = ok && s.writer->checked() && s.writer->trailer();
  if (s.opts.format == Format::Part21Zip) return ok && zipAndWrite(path, s.text, msgs);
  return closeAndMove(path, s.file, ok, msgs);
}

}  // namespace

void OutputStreamDeleter::operator()(OutputStream* s) const { delete s; }

std::vector<Instance*>::iterator Design::Impl::firstUnspilled() {
  // Where the last spill ended, when order has not moved since (removed instances purged, or
  // earlier ids made after): checked by its two neighbours, else looked for.
  const size_t at = spilledUpToAt;
  if (at <= order.size() && (at == 0 || order[at - 1]->id() <= spilledUpTo) &&
      (at == order.size() || order[at]->id() > spilledUpTo))
    return order.begin() + std::ptrdiff_t(at);
  return std::upper_bound(order.begin(), order.end(), spilledUpTo,
                          [](uint64_t id, const Instance* i) { return id < i->id(); });
}

namespace {
// What a spill leaves of the instances it wrote, widest values counted: their values read as
// Unset.
// Adopted fragments' values, dead once spilled, kept rewound for the fragments to come.
void recycleAdoptedValues(Design::Impl& im) {
  for (auto& values : im.adoptedValues)
    if (im.spareValues.size() < Design::Impl::kSpareRoom) {
      // Of the streamed values' size from now on, whatever it grew by before the stream began.
      values->useFixedChunks(size_t(1) << 20);
      values->recycle();
      im.spareValues.push_back(std::move(values));
    }
  im.adoptedValues.clear();
}

void spilledNow(Design& d, size_t widest) {
  Design::Impl& im = d.impl();
  im.spilledUpTo = im.order.back()->id();
  im.spilledUpToAt = im.order.size();
  im.released = true;
  if (widest > im.unsetCount) {
    im.unsetCount = std::max(widest, size_t(64));
    im.unsetBlocks.push_back(std::make_unique<Value[]>(im.unsetCount));
    im.unsetValues = im.unsetBlocks.back().get();
  }
  d.dropBackRefs();
}
}  // namespace

bool Design::beginStream(const std::filesystem::path& target, const WriteOptions& opts, Messages& msgs) {
  Impl& im = *impl_;
  if (!wholeDesignAvailable(*this, msgs)) return false;
  if (opts.format != Format::Part21 && opts.format != Format::Part21Zip) {
    msgs.report(Severity::Error, target.string(), "only plain or zipped STEP text can be streamed");
    return false;
  }
  if (!anchors_.empty()) {
    msgs.report(Severity::Error, target.string(), "persistent names come before the data: the design cannot be streamed");
    return false;
  }
  std::unique_ptr<OutputStream, OutputStreamDeleter> s(new OutputStream);
  s->path = target;
  s->opts = opts;
  s->msgs = &msgs;
  if (opts.format == Format::Part21) {
    if (!createTemporary(target, s->file, msgs)) return false;
  }
  OutputStream* raw = s.get();
  s->writer = std::make_unique<TextWriter>(*this, s->opts, msgs, [raw](std::string_view chunk) {
    if (raw->opts.format == Format::Part21Zip) {
      raw->text.append(chunk);
      return true;
    }
    if (std::fwrite(chunk.data(), 1, chunk.size(), raw->file.Stream()) != chunk.size()) return false;
    raw->written += chunk.size();
    if (raw->replacing && raw->written - raw->sentOn >= kSendOnBytes) {
      raw->sentOn = raw->written;
      raw->file.StartWriteBack();
    }
    return true;
  });
  s->header = header_;
  s->name = name_;
  s->writer->header();
  // Values read on demand go back when a scope ends, under a thread still formatting them.
  if (!im.pager) s->writer->useThreads(opts);
  // On one thread the file replaced gives back its pages in the rename, as it did.
  if (s->writer->threaded() && s->file.IsOpen()) {
    s->file.DropReplacedCacheAside();
    s->replacing = s->file.Replaces();
  }
  im.stream = std::move(s);
  if (im.values != &im.streamed) {
    im.streamed.useFixedChunks(size_t(1) << 20);
    im.values = &im.streamed;
  }
  return true;
}

bool Design::spill() {
  Impl& im = *impl_;
  if (!im.stream || im.stream->failed) return false;
  OutputStream& s = *im.stream;
  im.sortOrder();
  auto it = im.firstUnspilled();
  if (it == im.order.end()) return true;
  size_t widest = 0;
  if (s.writer->threaded()) {
    // The batch takes the values as they are now and the arena they lie in; the design goes on
    // in another. Every instance a spilled value refers to is spilled by now (or removed), so
    // nothing the threads read of the design changes any more.
    s.items.clear();
    for (; it != im.order.end(); ++it) {
      Instance* inst = *it;
      if (Internal::alive(inst)) {
        s.items.push_back({inst, Internal::vals(inst)});
        im.countSpilled(inst);
      }
      widest = std::max<size_t>(widest, inst->size());
      Internal::markSpilled(inst);
    }
    spilledNow(*this, widest);
    // Adopted fragments' values go with the batch, and come back rewound once it is written.
    for (auto& values : im.adoptedValues) values->useFixedChunks(size_t(1) << 20);
    const bool handed = s.writer->hand(s.items, &im.streamed, false, &im.adoptedValues);
    im.adoptedValues.clear();
    s.writer->takeArenas(im.spareValues, Design::Impl::kSpareRoom);
    if (!handed) {
      s.failed = true;
      s.msgs->report(Severity::Error, s.path.string(), "the file could not be written");
      return false;
    }
    return true;
  }
  for (; it != im.order.end(); ++it) {
    Instance* inst = *it;
    if (Internal::alive(inst)) {
      if (!s.writer->write(inst, false)) {
        s.failed = true;
        s.msgs->report(Severity::Error, s.path.string(), "the file could not be written");
        return false;
      }
      im.countSpilled(inst);
    }
    widest = std::max<size_t>(widest, inst->size());
    Internal::markSpilled(inst);
  }
  spilledNow(*this, widest);
  im.streamed.recycle();
  recycleAdoptedValues(im);
  return true;
}

void Design::endStream() { impl_->stream.reset(); }
bool Design::streaming() const { return impl_->stream != nullptr; }
size_t Design::spillsHeld() const { return impl_->stream ? impl_->stream->writer->batchesHeld() : 0; }
size_t Design::spilledReads() const { return impl_->spilledReads; }
size_t Design::spilledChanges() const { return impl_->spilledChanges; }

std::unique_ptr<Design> readBuffer(std::string_view bytes, std::string_view name, const ReadOptions& opts,
                                   Messages& msgs) {
  auto d = std::make_unique<Design>(std::string(name));
  ReadBudget own = ownReadBudget(opts.maxInflated);
  if (!readInto(bytes, *d, opts, msgs, opts.budget ? *opts.budget : own, 0)) return nullptr;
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
  ReadBudget own = ownReadBudget(opts.maxInflated);
  const bool read = readInto(std::string_view(fb.data ? fb.data : "", fb.size), *d, opts, msgs,
                             opts.budget ? *opts.budget : own, 0, fb.map != nullptr);
  // What was read may mix the file before and after a change: never a design to go on with.
  if (fb.changed()) {
    msgs.report(Severity::Fatal, path.string(), "the file changed while it was read");
    return nullptr;
  }
  if (!read) return nullptr;
  if (fb.fd >= 0 && adoptFile(*d, fb.fd, fb.opened)) fb.fd = -1;
  return d;
}

std::string writeString(const Design& d, const WriteOptions& opts, Messages& msgs) {
  std::string out;
  if (!wholeDesignAvailable(d, msgs)) return out;
  writePart21(d, opts, msgs, [&](std::string_view chunk) {
    out.append(chunk);
    return true;
  });
  return out;
}

bool write(const Design& d, const std::filesystem::path& path, const WriteOptions& opts, Messages& msgs) {
  if (d.impl().stream) return finishStream(const_cast<Design&>(d), path, opts, msgs);
  if (!wholeDesignAvailable(d, msgs)) return false;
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
      return zipAndWrite(path, text, msgs);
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
