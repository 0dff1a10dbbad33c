#include "file/section_ahead.h"

#include <string>

#include <runtime/memory.h>

#include "file/section_image.h"

namespace gux::vzt {

AheadDecoder::AheadDecoder(const std::uint8_t* area, std::size_t areaBytes, bool mappedArea,
                           const std::unordered_map<std::uint16_t, KindPlan>& plans, const KindSet& kinds,
                           bool plansOwn, std::vector<FileSection> table)
    : area_(area),
      areaBytes_(areaBytes),
      mappedArea_(mappedArea),
      plans_(plans),
      kinds_(kinds),
      plansOwn_(plansOwn),
      fileTable_(std::move(table)),
      rooms_(std::make_unique<std::atomic<std::size_t>[]>(fileTable_.size())) {}

AheadDecoder::~AheadDecoder() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  work_.notify_all();
  workers_.Join();
  for (auto& [index, job] : jobs_) drop(*job);
  for (auto& job : overtaken_) drop(*job);
}

void AheadDecoder::passOver(std::uint32_t index) {
  while (!jobs_.empty() && jobs_.front().first < index)
    if (std::unique_ptr<Job> passed = take(jobs_.front().first)) retire(std::move(passed));
  if (!overtaken_.empty()) dropOvertaken();
}

void AheadDecoder::queueAfter(std::uint32_t index, const std::vector<SectionEntry>& secs,
                              const std::unordered_map<const GxObject*, std::uint32_t>& toLoad) {
  const unsigned threads = releaseThreadCount();
  const std::size_t end = std::min<std::size_t>(secs.size(), std::size_t(index) + 1 + kLookFurther);
  std::size_t queuedNow = 0;
  std::size_t expectedEnd = allObjects().size() + aheadMembers_;
  bool wake = false;
  for (std::size_t k = std::size_t(index) + 1; k < end && jobs_.size() < kAheadBodies && aheadBytes_ < kAheadBytes;
       ++k) {
    const SectionEntry& sec = secs[k];
    if (!sec.inFile || sec.count == 0 || jobOf(std::uint32_t(k)) != jobs_.end() || (sec.body->flags & GX_DEAD) ||
        !toLoad.count(sec.body))
      continue;
    const std::size_t room = roomOf(k);
    if (!room) continue;  // its table of kinds does not read: reported when loaded
    auto job = std::make_unique<Job>();
    job->room = reserveContents(room);
    if (!job->room) break;
    job->roomBytes = room;
    job->index = std::uint32_t(k);
    job->count = sec.count;
    // The bodies are mostly asked for in the file's order, and nothing else is made between:
    // this one's members then follow those of the bodies queued before it.
    job->firstSerial = expectedEnd;
    expectedEnd += sec.count;
    job->at = sec.at;
    job->bytes = sec.bytes;
    job->body = sec.body;
    job->model = model();
    aheadBytes_ += sec.bytes;
    aheadMembers_ += sec.count;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      queue_.push_back(job.get());
      // A worker asleep is woken for it unless one is on its way, which wakes the next if
      // more wait (a wake costs its waker several microseconds); one awake takes it after
      // what it has. Nor while the jobs waiting are few and none is wanted soon: a load
      // queues one job, for a body a window or two on, and a wake for each cost this thread
      // more than what it waited for.
      if (idle_ > woken_ && woken_ == 0 &&
          (queue_.size() >= kWakeAtJobs || queue_.front()->index <= index + kWantedSoon)) {
        ++woken_;
        wake = true;
      }
    }
    if (wake) work_.notify_one();
    wake = false;
    jobs_.emplace(std::upper_bound(jobs_.begin(), jobs_.end(), std::uint32_t(k),
                                   [](std::uint32_t i, const auto& e) { return i < e.first; }),
                  std::uint32_t(k), std::move(job));
    ++queuedNow;
  }
  if (!queuedNow) return;
  // Fewer threads, or none, to be had: the converting thread decodes what is left.
  const unsigned want = decodersWithin(std::min(threads - 1, kWorkers));
  if (workers_.Size() < want) {
    try {
      workers_.Start(want - workers_.Size(), [this](std::size_t) { serve(); });
    } catch (...) {
      // No memory for the work's record: no more workers.
    }
  }
}

void AheadDecoder::prefetchNext() {
  const Job* done[kPrefetchJobs] = {};
  {
    const std::lock_guard<std::mutex> hold(lock_);
    for (std::size_t k = 0; k < kPrefetchJobs && k < jobs_.size(); ++k) {
      Job& job = *jobs_[k].second;
      if (job.state == kDone && job.ok && !job.asked) {
        job.asked = true;
        done[k] = &job;
      }
    }
  }
  // Done: their workers no longer touch them. With each, the section's last byte, which the
  // adoption reads to see the file whole, and the body's fields it takes.
  for (const Job* next : done) {
    if (!next) continue;
    prefetchAdoption(next->members.data(), next->count, next->ids);
    __builtin_prefetch(area_ + next->at + next->bytes - 1);
    const auto* fields = reinterpret_cast<const char*>(next->fields.get());
    for (std::size_t k = 0; k < sizeof(GxBody); k += 64) __builtin_prefetch(fields + k);
  }
}

bool AheadDecoder::handPage(void* page) {
  // A worker gives it back when it next wakes for a section (the loads that count pages off
  // mostly queue sections, whose wake then serves both): a wake of its own costs this thread as
  // much as the give-back. One is made only when every worker sleeps and none is on its way, as
  // when nothing is left to queue, so that a page never stays for the rest of the file.
  if (workers_.Size() == 0) return false;
  bool wake = false;
  try {
    const std::lock_guard<std::mutex> hold(lock_);
    pageDrops_.push_back(page);
    if (idle_ == workers_.Size() && woken_ == 0) {
      ++woken_;
      wake = true;
    }
  } catch (...) {
    return false;  // out of memory: given back by the caller
  }
  if (wake) work_.notify_one();
  return true;
}

void AheadDecoder::serve() noexcept {
  runtime::ThreadHeapOnHugePages();
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (!stop_ && queue_.empty() && pageDrops_.empty()) {
      ++idle_;
      // Every return counts a wake as arrived, even one that finds its job taken back and
      // sleeps again: a wake counted as on its way and never arriving would keep the next
      // job's wake from being made.
      while (!stop_ && queue_.empty() && pageDrops_.empty()) {
        work_.wait(hold);
        if (woken_) --woken_;
      }
      --idle_;
    }
    if (stop_) return;
    if (!pageDrops_.empty()) {
      dropPages(hold);
      continue;
    }
    Job* job = queue_.front();
    queue_.pop_front();
    job->state = kRunning;
    const bool wake = !queue_.empty() && idle_ > woken_;
    if (wake) ++woken_;
    hold.unlock();
    if (wake) work_.notify_one();
    try {
      decodeApart(*job);
    } catch (...) {
      job->ok = false;  // out of memory: the converting thread decodes it
    }
    // Done is said first: the converting thread may be about to take it back. The job may be
    // gone once it is, so where to touch ahead is read before.
    const std::size_t past = job->ok ? job->at + job->bytes : 0;
    const std::size_t after = std::size_t(job->index) + 1;
    const std::size_t roomsTo = std::min(fileTable_.size(), after + kRoomsAhead);
    hold.lock();
    job->state = kDone;
    if (waiting_) done_.notify_one();
    // The rooms of the sections the loads will queue next, each worked out by one worker.
    const std::size_t roomsFrom = std::max(roomsNext_, after);
    const bool rooms = roomsFrom < roomsTo;
    if (rooms) {
      roomsNext_ = roomsTo;
      ++reading_;
    }
    if (past || rooms) {
      hold.unlock();
      if (past) touchAhead(past);
      for (std::size_t k = roomsFrom; rooms && k < roomsTo; ++k)
        rooms_[k].store(tableRoom(fileTable_[k]) + 1, std::memory_order_relaxed);
      hold.lock();
      if (rooms && --reading_ == 0 && waiting_) done_.notify_one();
    }
  }
}

// On a worker: reads only the job, the file's bytes and the kind plans, which stay as they are.
void AheadDecoder::decodeApart(Job& job) {
  // The kinds as the room was reserved for them: bytes that read otherwise now (a file cut
  // short) leave the section to the converting thread, which reports them.
  In table{area_ + job.at, area_ + job.at + job.bytes};
  if (!readKinds(kinds_, table, job.count, job.kinds, nullptr) ||
      contentBytes(job.kinds.data(), job.kinds.size()) != job.roomBytes)
    return;
  unsigned char* at = job.room;
  job.members.resize(job.count);
  for (std::uint32_t i = 0; i < job.count; ++i) {
    job.members[i] = makeDetached(job.kinds[i], at);
    job.members[i]->serial = i;  // its place among the members until it is adopted
    at += contentBytes(job.kinds[i]);
  }
  std::vector<GxObject*> objs(std::size_t(job.count) + 3, nullptr);
  objs[1] = job.model;
  objs[2] = job.body;
  std::copy(job.members.begin(), job.members.end(), objs.begin() + 3);
  In in{area_ + job.at + std::size_t(job.count) * 2, area_ + job.at + job.bytes};
  job.fields = std::make_unique<GxBody>();
  std::string err, why;
  if (!readContents(plans_, in, objs, job.count, *job.fields, &err, &why)) return;
  // By address first: nothing outside the room is read, the body least of all.
  auto local = [&](const GxObject* o) -> std::size_t {
    const auto* a = reinterpret_cast<const unsigned char*>(o);
    return a >= job.room && a < job.room + job.roomBytes ? o->serial + 1 : 0;
  };
  if (!ownerChainsEnd(job.members.data(), job.count, local)) return;
  if (plansOwn_) {
    thread_local std::vector<std::uint8_t> scratch;
    const std::size_t n = imageOf(job.fields.get(), job.members.data(), job.count, scratch);
    job.image.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // Last: it numbers the members as the store will, where the checks above numbered them
  // among themselves.
  workOutIds(job.members.data(), job.count, job.firstSerial, job.ids);
  job.ok = true;
}

// The mapped file's pages past a section, as far as the converting thread will soon read
// sections' tables of kinds to queue them: the first touch of a page costs a fault (the
// system maps a few pages around it), which the converting thread took in its loads, about one
// for every three sections. A worker takes them now, one touch every few pages. Reads only.
void AheadDecoder::touchAhead(std::size_t from) const {
  if (!mappedArea_) return;
  const std::size_t end = std::min(areaBytes_, from + kTouchAhead);
  for (std::size_t at = from; at < end; at += kTouchStep) {
    [[maybe_unused]] const volatile std::uint8_t byte = area_[at];
  }
}

// The room the members of a file section take, by its table of kinds; 0 when the table does
// not read (the load reports it). Reads only the file's bytes: any thread.
std::size_t AheadDecoder::tableRoom(const FileSection& sec) const {
  if (sec.bytes / 2 < sec.count) return 0;
  const std::uint8_t* p = area_ + sec.at;
  std::size_t room = 0;
  for (std::uint32_t i = 0; i < sec.count; ++i, p += 2) {
    std::uint16_t k;
    std::memcpy(&k, p, 2);
    if (!kinds_[k]) return 0;
    room += contentBytes(k);
  }
  return room;
}

// The room of file section k's members, as a worker worked it out ahead when it did: the
// reading of the tables of kinds, the pages' faults with it, was a sixth of a load.
std::size_t AheadDecoder::roomOf(std::size_t k) const {
  if (const std::size_t known = rooms_[k].load(std::memory_order_relaxed)) return known - 1;
  return tableRoom(fileTable_[k]);
}

std::unique_ptr<AheadDecoder::Job> AheadDecoder::take(std::uint32_t index, bool wanted) {
  auto it = jobOf(index);
  if (it == jobs_.end()) return nullptr;
  std::unique_ptr<Job> job = std::move(it->second);
  jobs_.erase(it);
  aheadBytes_ -= job->bytes;
  aheadMembers_ -= job->count;
  std::unique_lock<std::mutex> hold(lock_);
  if (job->state == kQueued) {
    queue_.erase(std::find(queue_.begin(), queue_.end(), job.get()));
    job->state = kDone;
  }
  if (job->state == kRunning && wanted) {
    waiting_ = true;
    done_.wait_for(hold, kWorkerWait, [&] { return job->state == kDone; });
    waiting_ = false;
  }
  if (job->state == kDone) return job;
  overtaken_.push_back(std::move(job));
  return nullptr;
}

// The file's pages no section still to come is on, given back on a worker: each give-back
// stops every processor the process runs on to drop its translations, a cost the converting
// thread paid in its loads. Called with lock_ held, which it lets go of meanwhile.
void AheadDecoder::dropPages(std::unique_lock<std::mutex>& hold) {
  std::vector<void*> pages;
  pages.swap(pageDrops_);
  ++dropping_;
  hold.unlock();
  for (void* page : pages) runtime::DropPages(page, SectionPages::kPage);
  hold.lock();
  --dropping_;
  if (waiting_) done_.notify_one();
}

void AheadDecoder::finishOvertaken() {
  {
    std::unique_lock<std::mutex> hold(lock_);
    pageDrops_.clear();
    roomsNext_ = fileTable_.size();  // the bytes go: no room is worked out from them any more
    auto finished = [this] {
      return dropping_ == 0 && reading_ == 0 &&
             std::all_of(overtaken_.begin(), overtaken_.end(), [](const auto& job) { return job->state == kDone; });
    };
    waiting_ = true;
    done_.wait(hold, finished);
    waiting_ = false;
  }
  dropOvertaken();
}

// Drops the overtaken jobs their workers have finished.
void AheadDecoder::dropOvertaken() {
  std::vector<std::unique_ptr<Job>> finished;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    for (auto& job : overtaken_)
      if (job->state == kDone) finished.push_back(std::move(job));
    std::erase(overtaken_, nullptr);
  }
  for (auto& job : finished) retire(std::move(job));
}

void AheadDecoder::drop(Job& job) {
  dropDetached(job.room, job.roomBytes, job.members.data(), job.members.size());
  job.members.clear();
  job.room = nullptr;
}

void AheadDecoder::retire(std::unique_ptr<Job> job) {
  drop(*job);
  keepSpent(&Spent::jobs, std::move(job));
}
void AheadDecoder::spend(std::vector<std::uint8_t> image) {
  if (image.empty() || releaseThreadCount() < 2) return;  // on one thread: freed here, at once
  keepSpent(&Spent::images, std::move(image));
}
template <class T>
void AheadDecoder::keepSpent(std::vector<T> Spent::*list, T item) {
  try {
    if (!spent_) spent_ = std::make_unique<Spent>();
    ((*spent_).*list).push_back(std::move(item));
  } catch (...) {
    return;  // out of memory: freed here
  }
  if (spent_->jobs.size() + spent_->images.size() >= kSpentAtOnce) disposeElsewhere(std::move(spent_));
}

}  // namespace gux::vzt
