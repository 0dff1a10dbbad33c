// A stream's formatter threads: the spilled instances' text made on threads of the stream's
// own while the converting thread goes on, written to the file in id order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <runtime/exec.h>

#include "p21/writer.h"

namespace stepkit {

class Formatters {
 public:
  struct Batch;
  // What a slice of a batch came to, handed to the converting thread in order.
  struct Slice {
    size_t count = 0;               // instances
    bool report = false;            // the progress hook sees them
    std::vector<Finding> findings;  // in the order met; Finding::at counts from the slice's first
    // Formatting state: the batch, where its instances are, the text until written.
    Batch* batch = nullptr;
    size_t from = 0;
    bool formatted = false;
    bool lastOfBatch = false;
    std::string text;
    std::vector<uint32_t> ends;  // where each instance's text ends in text
  };

  // workers: threads besides the converting one; bound: bytes of values and text held before
  // waitWithin waits. The text goes to the sink in pieces of at least flushBytes, cut after the
  // instance a writer on one thread would have flushed after, so that a sink failing on some
  // piece fails the same batch; what comes before the first batch, and what is left after the
  // last, are the caller's (carry).
  Formatters(const Design& d, SchemaId schema, int lineWidth, bool check, unsigned workers, size_t bound,
             size_t flushBytes, std::function<bool(std::string_view)> sink);
  ~Formatters();  // the threads stop; what is not written yet is dropped
  // The threads told to stop, not waited for: they end on their own, and the destructor joins
  // what is left of them.
  void stop();
  Formatters(const Formatters&) = delete;
  Formatters& operator=(const Formatters&) = delete;

  // Takes a batch: items (swapped for an empty list to fill next time) and the arena their
  // values lie in (swapped for one a formatted batch gave back, rewound, or a new one; with
  // values null the values stay where they are). first: findings said before its first
  // instance's.
  // adopted: more arenas the values lie in (a design's adopted fragments'), held as long and
  // then rewound for takeArenas.
  void hand(std::vector<SpillItem>& items, Arena* values, std::vector<Finding> first, bool report,
            std::vector<std::unique_ptr<Arena>>* adopted = nullptr);
  // Arenas of formatted batches, rewound, moved into `into` until it holds upTo.
  void takeArenas(std::vector<std::unique_ptr<Arena>>& into, size_t upTo);
  // Gives each slice formatted, in order, to take (false from it stops here, and stops the
  // formatting of what is left). all: waits for every slice to be formatted and written,
  // formatting on this thread meanwhile. False when take said stop.
  bool deliver(bool all, const std::function<bool(const Slice&)>& take);
  // Waits, formatting meanwhile, until what is held is within the bound or only the newest
  // batch is held.
  void waitWithin();
  // The text could not be written (the sink failed, or memory ran out); failedInSpill: on a
  // batch a spill handed (report false).
  bool failed() const;
  bool failedInSpill() const;
  size_t batchesHeld() const;
  // The text not yet given to the sink, exchanged with the caller's; only while nothing is
  // handed and not written.
  void carry(std::string& text);

  // Kept for the next batches once formatted, with the room of its list and arena.
  struct Batch {
    Batch() { values.useFixedChunks(size_t(1) << 20); }
    std::vector<SpillItem> items;
    Arena values;
    bool ownsValues = false;
    std::vector<std::unique_ptr<Arena>> adopted;
    size_t bytes = 0;
    size_t slicesLeft = 0;
  };

 private:
  // What one thread formats with.
  struct Hand {
    Hand(const Design& d, SchemaId s, int lineWidth, bool check);
    InstanceText text;
    std::vector<Finding> found;
    std::unique_ptr<WriteCheck> check;
  };
  void work(Hand& me);
  // Formats the next slice and writes what is in order; the lock held on entry and on return.
  void formatNext(std::unique_lock<std::mutex>& lk, Hand& me);
  void writeInOrder(std::unique_lock<std::mutex>& lk);
  void helpOrWait(std::unique_lock<std::mutex>& lk);
  // Signals sleeping threads, up to n besides those signalled and not yet up; the lock held.
  size_t wakeUpTo(size_t n);
  void popRetired();
  Slice& slice(size_t seq) { return *slices_[seq - base_]; }

  const Design& d_;
  SchemaId schema_;
  int lineWidth_;
  bool check_;
  unsigned workers_;
  size_t bound_;
  size_t flush_;
  std::function<bool(std::string_view)> sink_;
  std::string pending_;  // text in order, not yet given to the sink: the writing thread's
  std::unique_ptr<Hand> mine_;  // the converting thread's, as it helps

  mutable std::mutex mu_;
  std::condition_variable work_;  // a slice to format, or stop
  std::condition_variable linger_;  // stop, for the thread looking again on its own
  std::condition_variable done_;  // a slice formatted or written, for the converting thread
  // Slices and batches are made once and used again: the threads take no memory from the
  // heap the converting thread allocates from once the stream runs.
  std::deque<std::unique_ptr<Slice>> slices_;
  std::vector<std::unique_ptr<Slice>> spareSlices_;
  std::vector<std::unique_ptr<Batch>> spareBatches_;
  std::vector<std::unique_ptr<Arena>> spareArenas_;
  std::vector<std::unique_ptr<Batch>> batches_;  // being formatted
  size_t base_ = 0;        // the number of slices_.front()
  size_t end_ = 0;         // the number of the next slice handed
  size_t nextFormat_ = 0;  // slices are taken to format in order
  size_t nextWrite_ = 0;
  size_t nextDeliver_ = 0;
  size_t held_ = 0;         // bytes of values not formatted and of text not written
  size_t batchesHeld_ = 0;  // batches not wholly written
  size_t waitingInstances_ = 0;  // in slices not yet taken to format
  size_t active_ = 0;            // threads formatting (not waiting for work)
  size_t sleeping_ = 0;          // threads waiting for work
  size_t signalled_ = 0;         // of those, signalled and not yet up
  size_t lingering_ = 0;         // a thread out of work that looks again on its own
  bool writing_ = false;    // a thread writes to the sink
  bool waiting_ = false;    // the converting thread waits on done_
  bool stop_ = false;
  bool failed_ = false;
  bool failedInSpill_ = false;
  std::vector<std::string> spareText_;
  std::vector<std::unique_ptr<Hand>> hands_;  // the workers', one each
  // Last: joined first as the object goes, while what the workers use is still there.
  runtime::Crew crew_;
};

}  // namespace stepkit
