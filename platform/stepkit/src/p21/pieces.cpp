// The first pass on several threads: the DATA section cut into pieces, scanned side by side and
// taken over in file order.
#include <algorithm>

#include <runtime/exec.h>
#include <runtime/mapguard.h>
#include <runtime/memory.h>
#include <wincompat/crt.h>

#include "p21/parser.h"

namespace stepkit {
namespace p21 __attribute__((visibility("hidden"))) {

// Where a piece may begin, at or after from: just past a ';' that ends a line whose next line
// opens an instance ("#12="). A string may hold that too, so a cut is only a guess, and a
// piece is taken only where the reading before it ended (see parseInPieces).
const char* Reader::nextCut(const char* from) const {
  for (const char* q = from; q < end_;) {
    const char* nl = static_cast<const char*>(std::memchr(q, '\n', size_t(end_ - q)));
    if (!nl) break;
    const char* cut = nl > from && nl[-1] == '\r' ? nl - 1 : nl;
    q = nl + 1;
    if (cut <= from || cut[-1] != ';' || q >= end_ || *q != '#') continue;
    const char* r = q + 1;
    const char* digits = r;
    while (r < end_ && isDigit(*r)) ++r;
    if (r == digits) continue;
    while (r < end_ && (*r == ' ' || *r == '\t')) ++r;
    if (r < end_ && *r == '=') return cut;
  }
  return end_;
}

void Reader::scanPiece(Piece& pc, const std::atomic<bool>* cancel) {
  piece_ = &pc;
  cancel_ = cancel;
  p_ = pc.from;
  stack_.clear();
  // The piece's pages of the file mapped in one call, on the thread that scans it.
  const char* const pieceEnd = std::min(pc.bound, end_);
  if (releaseBehind_ && pieceEnd > pc.from) runtime::PopulateMapping(pc.from, size_t(pieceEnd - pc.from));
  // Pages before the piece's first whole one are another piece's to give back.
  released_ = beg_ + ((size_t(pc.from - beg_) + 4095) & ~size_t(4095));
  // The instances begin where this reader's last piece's ended, in the same chunk: a piece's
  // own chunks would each leave a part of a page, huge mostly, unused, or cost the unmapping of
  // it, which stops every thread of the process. An instance takes some 40 bytes and its
  // statement as many or more: chunks of the piece's size, within bounds.
  pc.instances.swap(spare_);
  pc.instances.useMappedChunks(std::clamp(size_t(pieceEnd - pc.from), size_t(64) << 10, size_t(4) << 20));
  // Room for as many statements and references as the piece's text can hold ("#1=A();" and
  // "#1,"), so that its lists do not grow while it is scanned; a statement that runs past the
  // piece's bound may still grow them.
  const size_t text = size_t(pieceEnd - pc.from);
  pc.made.reserveRoom(text / 7 + 1);
  pc.starts.reserveRoom(text / 7 + 1);
  pc.ends.reserveRoom(text / 7 + 1);
  pc.refs.reserveRoom(text / 3 + 1);
  try {
    pc.endsSection = parseStatements(pc.bound < end_ ? pc.bound : nullptr);
  } catch (...) {
    pc.failure = std::current_exception();
  }
  pc.stop = p_;
  pc.instances.splitRest(spare_);
  // A piece is shorter than the stretch a reading keeps behind it: without this, every piece's
  // pages stayed mapped until the whole file was read, adding the file's size to the peak.
  releaseBefore(std::min(p_, end_));
  own_->recycle();
  piece_ = nullptr;
}

// A piece scanned on another thread becomes the design's as if it were read here: instances,
// references, messages and the budget's and progress hook's steps, in the order one thread
// meets them. Its instances go over in runs up to the next message or step, each run added
// in one block; their storage goes over whole.
void Reader::takePiece(Piece& pc) {
  if (pc.damaged) d_.setDamaged();
  const size_t m = pc.made.size();
  size_t note = 0;
  size_t k = 0;
  for (;;) {
    for (; note < pc.notes.size() && pc.notes[note].before <= k; ++note) {
      const Piece::Note& msg = pc.notes[note];
      report(msg.severity, msg.at, msg.id, msg.text);
    }
    if (k == m) break;
    size_t e = std::min(m, k + (kBudgetStep - (instanceCount_ & (kBudgetStep - 1))));
    if (note < pc.notes.size()) e = std::min(e, pc.notes[note].before);
    if (opts_.progress && opts_.progressStep)
      e = std::min(e, k + (opts_.progressStep - instanceCount_ % opts_.progressStep));
    if (pc.firstUnknown < e) sawUnknownType_ = true;
    if (pc.firstOutOfOrder < e || (k == 0 && !im_.order.empty() && im_.order.back()->id() >= pc.made[0]->id()))
      im_.orderDirty = true;
    im_.order.insert(im_.order.end(), pc.made.begin() + ptrdiff_t(k), pc.made.begin() + ptrdiff_t(e));
    starts_.insert(starts_.end(), pc.starts.begin() + ptrdiff_t(k), pc.starts.begin() + ptrdiff_t(e));
    const size_t refsFrom = k ? pc.ends[k - 1].refsEnd : 0;
    refs_.append(pc.refs.data() + refsFrom, pc.refs.data() + pc.ends[e - 1].refsEnd);
    // Their places in the pool are given when the pass ends (see parseInPieces).
    im_.poolSize += e - k;
    im_.alive += e - k;
    instanceCount_ += e - k;
    k = e;
    counted(pc.made[e - 1]->id(), beg_ + pc.ends[e - 1].after);
    if (stopped_) break;
  }
  if (k) im_.instances.adopt(pc.instances);
  if (!stopped_) p_ = pc.stop;
}

// What the threads of a read in pieces share: the pieces, which one is claimed next, how far
// they are taken over, and the numbering of the instances once they are.
struct PieceRun {
  PieceRun(const std::vector<const char*>& cuts, const char* end, unsigned threads, Design::Impl& im)
      : count(cuts.size()), pieces(new Piece[cuts.size()]), window(size_t(threads) + 2), im(im),
        orderFrom(im.order.size()), poolFrom(im.poolSize), numberTo(orderFrom) {
    for (size_t k = 0; k < count; ++k) {
      pieces[k].from = cuts[k];
      pieces[k].bound = k + 1 < count ? cuts[k + 1] : end;
    }
  }
  // A piece's lists take the room of the piece a window before it, taken over and emptied by
  // then: lists made afresh for each piece were faulted in page by page and copied as they grew
  // on every thread, 2.6 times the first pass's CPU of one thread.
  void reuseStorage(size_t i) {
    if (i < window) return;
    Piece& old = pieces[i - window];
    pieces[i].made.swap(old.made);
    pieces[i].starts.swap(old.starts);
    pieces[i].ends.swap(old.ends);
    pieces[i].refs.swap(old.refs);
  }
  // Piece i scanned by rd, and said to be done.
  void scan(Reader& rd, size_t i, const std::atomic<bool>* stop) {
    reuseStorage(i);
    rd.scanPiece(pieces[i], stop);
    pieces[i].done.store(true);
    pieces[i].done.notify_all();
  }
  // A helper's work: pieces claimed in file order, waiting while the one claimed lies too far
  // ahead of those taken over, so that the records held at once stay few; then the numbering.
  void help(Reader& rd) {
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= count) break;
      for (size_t t = taken.load(); i >= t + window && !cancel.load(); t = taken.load()) taken.wait(t);
      if (!cancel.load()) {
        reuseStorage(i);
        rd.scanPiece(pieces[i], &cancel);
      }
      pieces[i].done.store(true);
      pieces[i].done.notify_all();
    }
    number();
  }
  // When the pieces are over, the instances taken over get their places in the pool, on every
  // thread: the runs of the order added since the pass began, numbered as they were made.
  void number() {
    for (int ph = phase.load(); ph == 0; ph = phase.load()) phase.wait(ph);
    if (phase.load() != 1) return;
    constexpr size_t kRun = size_t(1) << 16;
    Instance* const* order = im.order.data();
    for (size_t from; (from = orderFrom + nextRun.fetch_add(kRun)) < numberTo;)
      for (size_t k = from, e = std::min(numberTo, from + kRun); k < e; ++k)
        Internal::setIndex(order[k], poolFrom + (k - orderFrom));
  }
  void stopScans() {
    cancel.store(true);
    taken.fetch_add(1);
    taken.notify_all();
  }
  // The helpers let go without numbering: the taking over threw.
  void abandon() {
    stopScans();
    int none = 0;
    if (phase.compare_exchange_strong(none, 2)) phase.notify_all();
  }

  const size_t count;
  std::unique_ptr<Piece[]> pieces;
  const size_t window;
  std::atomic<size_t> next{0}, taken{0};
  std::atomic<bool> cancel{false};
  Design::Impl& im;
  const size_t orderFrom, poolFrom;
  size_t numberTo;
  std::atomic<int> phase{0};  // 1: numbering, 2: no numbering (the taking over threw)
  std::atomic<size_t> nextRun{0};
};

// Where the pieces of the DATA section from p_ begin, threads reading them: none when the
// section is not worth cutting.
std::vector<const char*> Reader::cutPieces(unsigned threads) const {
  const size_t left = size_t(end_ - p_);
  size_t size = opts_.pieceBytes;
  if (!size) {
    // Several pieces per thread even out their costs; pieces of a few megabytes keep the
    // records waiting to be taken over small.
    constexpr size_t kMin = size_t(1) << 20, kMax = size_t(16) << 20;
    size = std::clamp(left / (size_t(threads) * 8), kMin, kMax);
  }
  if (left <= size) return {};
  std::vector<const char*> cuts{p_};
  for (const char* at = p_; size_t(end_ - at) > size;) {
    at = nextCut(at + size);
    if (at >= end_) break;
    cuts.push_back(at);
  }
  return cuts;
}

// Piece k, claimed here or waited for, then taken over or read again here: what one thread
// meets in its place. True when the section ended there.
inline bool Reader::takeOver(PieceRun& run, size_t k, const char*& at, std::unique_ptr<Reader>& mine) {
  Piece& pc = run.pieces[k];
  size_t unclaimed = k;
  if (run.next.compare_exchange_strong(unclaimed, k + 1)) {
    if (!mine) mine.reset(new Reader(*this, PieceTag{}));
    run.reuseStorage(k);
    mine->scanPiece(pc, nullptr);
  } else {
    // While another thread scans the piece in turn, this one scans the next unclaimed piece
    // the window allows rather than wait: one more thread scanning, the taking over barely
    // later.
    while (!pc.done.load()) {
      size_t i = run.next.load();
      if (i >= run.count || i >= k + run.window || !run.next.compare_exchange_strong(i, i + 1)) {
        pc.done.wait(false);
        break;
      }
      if (!mine) mine.reset(new Reader(*this, PieceTag{}));
      run.scan(*mine, i, nullptr);
    }
  }
  bool ended = false;
  if (pc.from == at) {
    if (pc.failure) std::rethrow_exception(pc.failure);
    takePiece(pc);
    ended = pc.endsSection || stopped_;
  } else if (at < pc.bound) {
    p_ = at;
    ended = parseStatements(pc.bound < end_ ? pc.bound : nullptr);
  }
  at = p_;
  return ended;
}

// This thread's part of a read in pieces: the pieces taken over in file order, then the
// numbering shared out.
void Reader::takePiecesOver(PieceRun& run) {
  struct Abandon {  // when this thread throws, the helpers stop and wait for nothing more
    PieceRun& run;
    bool armed = true;
    ~Abandon() {
      if (armed) run.abandon();
    }
  } abandon{run};
  std::unique_ptr<Reader> mine;
  const char* at = p_;
  for (size_t k = 0; k < run.count; ++k) {
    const bool ended = takeOver(run, k, at, mine);
    Piece& pc = run.pieces[k];
    pc.made.clear();
    pc.starts.clear();
    pc.ends.clear();
    pc.refs.clear();
    std::vector<Piece::Note>().swap(pc.notes);
    // A piece that did not count leaves nothing behind.
    pc.instances.rewind({0, nullptr});
    run.taken.store(k + 1);
    run.taken.notify_all();
    if (ended) break;
  }
  p_ = at;
  abandon.armed = false;
  run.stopScans();
  run.numberTo = im_.order.size();
  run.phase.store(1);
  run.phase.notify_all();
  run.number();
}

// The first pass on several threads: the DATA section from p_ is cut into pieces, each scanned
// on its own; this thread takes them over in file order. A piece counts only if the reading
// before it ended exactly where it begins; then it was read from the same place as one thread
// reads it, and what it found is what one thread finds. Otherwise (a cut inside a string, a
// statement across a cut) the text up to its bound is read here, as one thread reads it.
// False when the section is not worth cutting; it is then read on this thread.
bool Reader::parseInPieces() {
  if (!pager_ || reparsing_ || p_ >= end_) return false;
  unsigned threads = runtime::ThreadsOrCores(opts_.threads);
  if (threads < 2) return false;
  const std::vector<const char*> cuts = cutPieces(threads);
  const size_t count = cuts.size();
  if (count < 2) return false;
  // Looking for the cuts touched a page at each, and where the page cache holds the file in
  // large folios a touch maps the whole folio: the text ahead would be mapped all at once.
  if (releaseBehind_) {
    const char* from = beg_ + ((size_t(p_ - beg_) + 4095) & ~size_t(4095));
    const char* upto = beg_ + (size_t(end_ - beg_) & ~size_t(4095));
    if (upto > from) runtime::DropPages(from, size_t(upto - from));
  }
  PieceRun run(cuts, end_, threads, im_);
  const size_t helperCount = std::min<size_t>(threads - 1, count - 1);
  std::vector<std::unique_ptr<Reader>> readers;
  for (size_t k = 0; k < helperCount; ++k) readers.emplace_back(new Reader(*this, PieceTag{}));
  // Fewer threads: this one scans what no other claims, and a helper no thread took finds
  // nothing left after it.
  runtime::RunEach(helperCount + 1, [&](size_t k) {
    if (k == 0)
      takePiecesOver(run);
    else
      run.help(*readers[k - 1]);
  });
  return true;
}

}  // namespace p21
}  // namespace stepkit
