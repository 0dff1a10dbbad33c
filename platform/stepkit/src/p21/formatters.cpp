#include "p21/formatters.h"

#include <algorithm>
#include <chrono>

#include <runtime/memory.h>

namespace stepkit {

namespace {
// Instances per slice: enough to pay for the hand-over, few enough that a large part's batch
// spreads over the threads.
constexpr size_t kSliceInstances = 512;
// Spare arenas and text buffers kept warm for the next batches; more than the threads use at
// once would only hold memory.
constexpr size_t kSpares = 16;
// Instances waiting per thread woken: a thread woken for each small part's batch spends more
// on its wake-up (a system call on the converting thread, tens of microseconds in a virtual
// machine) than on the text. What is left unformatted at the end wakes the threads for its
// slices.
constexpr size_t kWakeInstances = 2048;
// How often, and how many times, a thread out of work looks for more before it sleeps: a part's
// batch comes every fraction of a millisecond, a window of parts' loads takes a few.
constexpr auto kLookAgain = std::chrono::milliseconds(1);
constexpr int kLooks = 20;
// The text in order grows to a piece of flushBytes and the statement that crosses it.
constexpr size_t kPastFlush = size_t(64) << 10;
}  // namespace

Formatters::Hand::Hand(const Design& d, SchemaId s, int lineWidth, bool check) : text(d, lineWidth) {
  text.setSchema(s);
  if (check) this->check = std::make_unique<WriteCheck>(d, s, found);
}

Formatters::Formatters(const Design& d, SchemaId schema, int lineWidth, bool check, unsigned workers,
                       size_t bound, size_t flushBytes, std::function<bool(std::string_view)> sink)
    : d_(d),
      schema_(schema),
      lineWidth_(lineWidth),
      check_(check),
      workers_(workers),
      bound_(bound),
      flush_(flushBytes),
      sink_(std::move(sink)),
      mine_(std::make_unique<Hand>(d, schema, lineWidth, check)) {
  // What a slice done gives back is kept without allocating: on a formatting thread out of
  // memory a vector growing there would end the program.
  spareBatches_.reserve(kSpares);
  spareArenas_.reserve(kSpares);
  spareText_.reserve(kSpares);
  spareSlices_.reserve(kSpares);
}

Formatters::~Formatters() { stop(); }

void Formatters::stop() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    stop_ = true;
  }
  work_.notify_all();
  linger_.notify_all();
}

void FormattersDeleter::operator()(Formatters* f) const { delete f; }

void Formatters::hand(std::vector<SpillItem>& items, Arena* values, std::vector<Finding> first, bool report,
                      std::vector<std::unique_ptr<Arena>>* adopted) {
  // Threads start with the first batch: a stream that never spills costs none.
  if (crew_.Size() == 0 && workers_) {
    // Fewer threads than asked: the converting thread formats what they leave as it waits.
    try {
      hands_.reserve(workers_);
      while (hands_.size() < workers_) hands_.push_back(std::make_unique<Hand>(d_, schema_, lineWidth_, check_));
    } catch (const std::exception&) {
    }
    workers_ = unsigned(crew_.Start(hands_.size(), [this](size_t k) {
      runtime::ThreadHeapOnHugePages();
      work(*hands_[k]);
    }));
  }
  std::unique_lock<std::mutex> lk(mu_);
  std::unique_ptr<Batch> made;
  if (spareBatches_.empty()) {
    lk.unlock();
    made = std::make_unique<Batch>();
    lk.lock();
  } else {
    made = std::move(spareBatches_.back());
    spareBatches_.pop_back();
  }
  Batch& b = *made;
  batches_.push_back(std::move(made));
  b.items.swap(items);
  items.clear();
  b.ownsValues = values != nullptr;
  if (values) b.values.swap(*values);
  // What the values take, not their chunks' room: a part's batch fills a few kilobytes of a
  // megabyte chunk or two, and counting the room held the converting thread to formatting
  // while the threads slept with a few thousand instances waiting.
  b.bytes = b.ownsValues ? b.values.used() : 0;
  if (adopted) {
    b.adopted.swap(*adopted);
    adopted->clear();
    for (const auto& a : b.adopted) b.bytes += a->used();
  }
  const size_t n = b.items.size();
  b.slicesLeft = std::max<size_t>(1, (n + kSliceInstances - 1) / kSliceInstances);
  for (size_t k = 0; k < b.slicesLeft; ++k) {
    std::unique_ptr<Slice> sp;
    if (spareSlices_.empty()) {
      sp = std::make_unique<Slice>();
    } else {
      sp = std::move(spareSlices_.back());
      spareSlices_.pop_back();
    }
    Slice& s = *sp;
    s.batch = &b;
    s.from = k * kSliceInstances;
    s.count = std::min(n - s.from, kSliceInstances);
    s.report = report;
    s.formatted = false;
    s.lastOfBatch = k + 1 == b.slicesLeft;
    s.findings.clear();
    if (k == 0) s.findings = std::move(first);
    slices_.push_back(std::move(sp));
  }
  end_ += b.slicesLeft;
  held_ += b.bytes;
  waitingInstances_ += n;
  ++batchesHeld_;
  const size_t want = std::min<size_t>(waitingInstances_ / kWakeInstances, workers_);
  // A thread signalled and not yet up, or looking again on its own, counts as formatting:
  // signalled, one more would wake than wanted.
  const size_t busy = active_ + signalled_ + lingering_;
  const size_t wake = wakeUpTo(want > busy ? want - busy : 0);
  lk.unlock();
  for (size_t k = 0; k < wake; ++k) work_.notify_one();
}

size_t Formatters::wakeUpTo(size_t n) {
  const size_t asleep = sleeping_ > signalled_ ? sleeping_ - signalled_ : 0;
  const size_t wake = std::min(n, asleep);
  signalled_ += wake;
  return wake;
}

void Formatters::takeArenas(std::vector<std::unique_ptr<Arena>>& into, size_t upTo) {
  std::lock_guard<std::mutex> lk(mu_);
  while (into.size() < upTo && !spareArenas_.empty()) {
    into.push_back(std::move(spareArenas_.back()));
    spareArenas_.pop_back();
  }
}

void Formatters::work(Hand& me) {
  std::unique_lock<std::mutex> lk(mu_);
  int looks = 0;
  for (;;) {
    while (!stop_ && nextFormat_ >= end_) {
      // One thread out of work looks again on its own for a while before it sleeps: a look is
      // a timer on this thread, a signal a system call on the converting one.
      if (looks < kLooks && lingering_ == 0) {
        ++looks;
        ++lingering_;
        linger_.wait_for(lk, kLookAgain);
        --lingering_;
        continue;
      }
      ++sleeping_;
      work_.wait(lk);
      --sleeping_;
      // Up, signalled or not: at worst a later hand signals one thread more.
      if (signalled_) --signalled_;
    }
    if (stop_) return;
    looks = 0;
    ++active_;
    while (!stop_ && nextFormat_ < end_) formatNext(lk, me);
    --active_;
  }
}

void Formatters::formatNext(std::unique_lock<std::mutex>& lk, Hand& me) {
  Slice& s = slice(nextFormat_++);
  waitingInstances_ -= s.count;
  Batch& b = *s.batch;
  std::string text;
  if (!spareText_.empty()) {
    text = std::move(spareText_.back());
    spareText_.pop_back();
  }
  std::vector<uint32_t> ends = std::move(s.ends);
  ends.clear();
  // Nothing more reaches a file that failed or a write that was stopped.
  const bool skip = failed_ || stop_;
  lk.unlock();
  bool ok = true;
  if (!skip) {
    try {
      bool nonFinite = false;
      for (size_t i = 0; i < s.count; ++i) {
        const SpillItem& it = b.items[s.from + i];
        if (me.check) me.check->instance(it.inst, it.vals, i);
        me.text.statement(it.inst, it.vals, text);
        ends.push_back(uint32_t(text.size()));
        if (uint64_t id = me.text.takeNonFinite(); id && !nonFinite) {
          nonFinite = true;
          me.found.push_back({Finding::Kind::NonFinite, i, 0, "#" + std::to_string(id), {}});
        }
      }
    } catch (const std::exception&) {
      ok = false;  // out of memory: the file cannot be made
    }
  }
  lk.lock();
  if (!me.found.empty()) {
    try {
      s.findings.insert(s.findings.end(), std::make_move_iterator(me.found.begin()),
                        std::make_move_iterator(me.found.end()));
    } catch (const std::exception&) {
      ok = false;  // out of memory: the file cannot be made
    }
    me.found.clear();
  }
  if (!ok) {
    failed_ = true;
    failedInSpill_ = failedInSpill_ || !s.report;
  }
  // A slice that failed needs no ends: once failed, nothing more is written (writeInOrder), and
  // out of memory they could not be had.
  s.text = std::move(text);
  s.ends = std::move(ends);
  s.formatted = true;
  held_ += s.text.size();
  std::unique_ptr<Batch> spent;
  if (--b.slicesLeft == 0) {
    held_ -= b.bytes;
    auto it = std::find_if(batches_.begin(), batches_.end(), [&](const auto& x) { return x.get() == &b; });
    spent = std::move(*it);
    batches_.erase(it);
  }
  writeInOrder(lk);
  if (waiting_) done_.notify_all();
  if (spent) {
    // Its values are dead: the arena is rewound (chunks past its first go back) for a batch to come.
    lk.unlock();
    if (spent->ownsValues) spent->values.recycle();
    spent->items.clear();
    for (auto& a : spent->adopted) a->recycle();
    lk.lock();
    for (auto& a : spent->adopted)
      if (spareArenas_.size() < kSpares) spareArenas_.push_back(std::move(a));
    std::vector<std::unique_ptr<Arena>> surplus;
    surplus.swap(spent->adopted);
    if (!surplus.empty()) {
      lk.unlock();
      surplus.clear();
      lk.lock();
    }
    if (spareBatches_.size() < kSpares) spareBatches_.push_back(std::move(spent));
    if (spent) {
      lk.unlock();
      spent.reset();
      lk.lock();
    }
  }
}

void Formatters::writeInOrder(std::unique_lock<std::mutex>& lk) {
  if (writing_) return;  // that thread goes on with what this one made
  writing_ = true;
  while (nextWrite_ < end_ && slice(nextWrite_).formatted) {
    Slice& s = slice(nextWrite_);
    std::string text = std::move(s.text);
    bool ok = !failed_;
    lk.unlock();
    // A slice's text whole: 4 GB of it would be a slice of statements larger than any file.
    if (ok && text.size() >= UINT32_MAX) ok = false;
    try {
      // Room for a whole piece once, and a statement past it: grown by doubling, the text in
      // order took twice the piece's size in pages faulted in, and a copy at each step.
      if (ok && pending_.size() + text.size() > pending_.capacity())
        pending_.reserve(std::max(pending_.size() + text.size(), flush_ + kPastFlush));
      size_t from = 0;
      for (size_t i = 0; ok && i < s.count; ++i) {
        if (pending_.size() + (s.ends[i] - from) < flush_) continue;
        pending_.append(text, from, s.ends[i] - from);
        from = s.ends[i];
        ok = sink_(pending_);
        pending_.clear();
      }
      if (ok) pending_.append(text, from, text.size() - from);
    } catch (const std::exception&) {
      // Out of memory, on whichever thread writes: the file cannot be made, and says so where
      // a formatting thread would have ended the program.
      ok = false;
    }
    lk.lock();
    if (!ok) {
      failed_ = true;
      failedInSpill_ = failedInSpill_ || !s.report;
    }
    held_ -= text.size();
    text.clear();
    if (spareText_.size() < kSpares) spareText_.push_back(std::move(text));
    if (s.lastOfBatch) --batchesHeld_;
    ++nextWrite_;
    popRetired();
  }
  writing_ = false;
}

void Formatters::carry(std::string& text) {
  std::lock_guard<std::mutex> lk(mu_);
  pending_.swap(text);
}

void Formatters::popRetired() {
  while (!slices_.empty() && base_ < nextWrite_ && base_ < nextDeliver_) {
    if (spareSlices_.size() < kSpares) spareSlices_.push_back(std::move(slices_.front()));
    slices_.pop_front();
    ++base_;
  }
}

void Formatters::helpOrWait(std::unique_lock<std::mutex>& lk) {
  if (nextFormat_ < end_) {
    formatNext(lk, *mine_);
  } else {
    waiting_ = true;
    done_.wait(lk);
    waiting_ = false;
  }
}

bool Formatters::deliver(bool all, const std::function<bool(const Slice&)>& take) {
  std::unique_lock<std::mutex> lk(mu_);
  if (all) {
    // Slices no hand woke a thread for are shared out rather than left to this thread.
    const size_t wake = wakeUpTo(end_ - nextFormat_);
    for (size_t k = 0; k < wake; ++k) work_.notify_one();
  }
  for (;;) {
    if (nextDeliver_ == end_) {
      if (!all) return true;
      while (nextWrite_ < end_ || writing_) helpOrWait(lk);
      return true;
    }
    Slice& s = slice(nextDeliver_);
    if (!s.formatted) {
      if (!all) return true;
      helpOrWait(lk);
      continue;
    }
    // A slice stays until it is written and delivered: nobody else touches its findings.
    lk.unlock();
    const bool go = take(s);
    lk.lock();
    ++nextDeliver_;
    popRetired();
    if (!go) {
      // What is left is neither formatted nor written: wait for the slices on other threads.
      stop_ = true;
      while (nextFormat_ < end_) formatNext(lk, *mine_);
      while (nextWrite_ < end_ || writing_) {
        waiting_ = true;
        done_.wait(lk);
        waiting_ = false;
      }
      return false;
    }
  }
}

void Formatters::waitWithin() {
  std::unique_lock<std::mutex> lk(mu_);
  while (held_ > bound_ && batchesHeld_ > 1) helpOrWait(lk);
}

bool Formatters::failed() const {
  std::lock_guard<std::mutex> lk(mu_);
  return failed_;
}

bool Formatters::failedInSpill() const {
  std::lock_guard<std::mutex> lk(mu_);
  return failedInSpill_;
}

size_t Formatters::batchesHeld() const {
  std::lock_guard<std::mutex> lk(mu_);
  return batchesHeld_;
}

}  // namespace stepkit
