#include "runtime/outfile.h"

#include "runtime/memory.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

namespace runtime {

namespace {

// ---- temporaries to remove on a signal -----------------------------------------------------
// The handler may run at any moment, so it only reads: a table of path pointers published
// through an atomic. Writers take a mutex; a full table is replaced by a larger copy and the old
// one kept (a handler may still be reading it).
struct Table {
  std::atomic<char*>* slots;
  std::size_t capacity;
};

std::mutex g_registryMutex;
std::atomic<Table*> g_table{nullptr};
// The process's other threads run on while a handler removes the temporaries: once one has
// begun, no temporary is created any more, and one between its creation and its listing (the
// creating thread holds the signals back meanwhile, but another thread may take one) is waited
// for. The listing takes microseconds; the wait lasts 50 ms at most, as the creating thread may
// need a lock that the interrupted thread holds.
std::atomic<bool> g_ending{false};
std::atomic<int> g_creating{0};

extern "C" void RemoveTemporariesAndDie(int sig) {
  const int saved = errno;
  g_ending.store(true);
  for (int waited = 0; g_creating.load() > 0 && waited < 50; ++waited) poll(nullptr, 0, 1);
  if (Table* t = g_table.load())
    for (std::size_t i = 0; i < t->capacity; ++i)
      if (char* p = t->slots[i].load()) unlink(p);
  errno = saved;
  // SA_RESETHAND restored the default action and SA_NODEFER leaves the signal unblocked, so this
  // ends the process as the signal would have.
  raise(sig);
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void InstallHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : kSignals) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0) continue;
    // A program that handles or ignores the signal itself keeps its choice.
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
    struct sigaction mine {};
    mine.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&mine.sa_mask);
    mine.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(sig, &mine, nullptr);
  }
}

// Before the first temporary is created: a signal taken by another thread in between would end
// the process by its default action.
void EnsureHandlers() {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  InstallHandlers();
}

void Register(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  char* copy = strdup(path.c_str());
  if (!copy) return;
  Table* t = g_table.load();
  if (t)
    for (std::size_t i = 0; i < t->capacity; ++i)
      if (!t->slots[i].load()) {
        t->slots[i].store(copy);
        return;
      }
  const std::size_t capacity = t ? t->capacity * 2 : 16;
  auto* grown = new Table{new std::atomic<char*>[capacity], capacity};
  for (std::size_t i = 0; i < capacity; ++i) grown->slots[i].store(t && i < t->capacity ? t->slots[i].load() : nullptr);
  grown->slots[t ? t->capacity : 0].store(copy);
  g_table.store(grown);  // the old table stays allocated on purpose
}

void Unregister(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  if (Table* t = g_table.load())
    for (std::size_t i = 0; i < t->capacity; ++i)
      if (char* p = t->slots[i].load(); p && path == p) {
        t->slots[i].store(nullptr);
        std::free(p);
        return;
      }
}

// ---- the protected input -------------------------------------------------------------------
struct Identity {
  bool set = false;
  dev_t dev = 0;
  ino_t ino = 0;
};
Identity g_input;

bool IsInput(const std::string& path) {
  struct stat st {};
  return g_input.set && ::stat(path.c_str(), &st) == 0 && st.st_dev == g_input.dev && st.st_ino == g_input.ino;
}

// ---- file sets -----------------------------------------------------------------------------
struct Pending {
  std::string temporary;
  std::string target;
};
bool g_setOpen = false;
std::vector<Pending> g_set;

std::string ErrnoText(int e) { return std::strerror(e ? e : EIO); }

mode_t DefaultMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// A file the rename replaces gives its blocks back as its last handle goes, in the rename when
// it has none: on a file system that discards freed blocks at once that took the renaming thread
// some 11 ms for a 60 MB file. A file of its size is held open across the rename (a regular
// file of one name, opened as a path, which asks for no right to read it); -1 when not.
int HoldReplaced(const std::string& target) {
  constexpr off_t kWorthAThread = off_t(1) << 20;
  const int fd = ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size < kWorthAThread) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Lets go of the file replaced on a thread of its own, left to end by itself: the file has no
// name any more, and whatever becomes of the process the system frees its blocks.
void LetGoAside(int fd) {
  if (fd < 0) return;
  if (!RunDetached([fd] { ::close(fd); })) ::close(fd);
}

bool MoveIntoPlace(const std::string& temporary, const std::string& target, std::string* error) {
  if (IsInput(target)) {
    if (error) *error = target + " is the input file; it was not replaced";
    unlink(temporary.c_str());
    Unregister(temporary);
    return false;
  }
  const int replaced = HoldReplaced(target);
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    const int e = errno;
    if (replaced >= 0) ::close(replaced);
    unlink(temporary.c_str());
    Unregister(temporary);
    if (error) *error = "cannot move the written file into place as " + target + ": " + ErrnoText(e);
    return false;
  }
  LetGoAside(replaced);
  Unregister(temporary);
  return true;
}

}  // namespace

// ---- OutputFile --------------------------------------------------------------------------
OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& target, std::string* error) {
  Discard();
  const std::size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") {
    if (error) *error = (target.empty() ? std::string("an empty name") : target) + " names no file";
    return false;
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (error) *error = target + " is a folder";
    return false;
  }
  if (IsInput(target)) {
    if (error) *error = target + " is the input file; it is not replaced";
    return false;
  }
  // A device or socket at the name is no file to write: moved over, the file would take its
  // place (a log named /dev/full replaced the device). A FIFO there is replaced as a link is,
  // never opened.
  if (::lstat(target.c_str(), &st) == 0 &&
      (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode))) {
    if (error) *error = target + " is a device, not a file";
    errno = EINVAL;
    return false;
  }
  mode_t mode = DefaultMode();
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 0777;
  // Hidden, so that nothing looking for the finished file by its extension takes it; a name too
  // long for the suffix falls back to a short one in the same folder.
  std::string pattern = dir + "." + (base.size() > 200 ? std::string("pontrel") : base) + ".XXXXXX";
  // A signal between the creation and the registration would leave the file: hold them back
  // on this thread until it is listed, and have a handler on another thread wait for it.
  sigset_t held, before;
  sigemptyset(&held);
  for (int sig : kSignals) sigaddset(&held, sig);
  EnsureHandlers();
  pthread_sigmask(SIG_BLOCK, &held, &before);
  g_creating.fetch_add(1);
  int fd = -1, e = EINTR;  // the process is ending: nothing more is created
  if (!g_ending.load()) {
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    e = errno;
    if (fd >= 0) Register(pattern);
  }
  g_creating.fetch_sub(1);
  // The handler ends the process within moments: this thread waits for that rather than go on
  // with a failure of its own.
  for (int waited = 0; fd < 0 && g_ending.load() && waited < 1000; ++waited) poll(nullptr, 0, 1);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) {
    if (error) *error = "cannot create a file beside " + target + ": " + ErrnoText(e);
    return false;
  }
  fchmod(fd, mode);
  fd_ = fd;
  temporary_ = pattern;
  target_ = target;
  return true;
}

std::FILE* OutputFile::Stream() {
  if (!stream_ && fd_ >= 0) {
    stream_ = fdopen(fd_, "wb");
    if (stream_) {
      fd_ = -1;
      std::setvbuf(stream_, nullptr, _IOFBF, 1 << 20);
    }
  }
  return stream_;
}

bool OutputFile::CloseAll() {
  bool ok = true;
  if (stream_) {
    ok = std::fclose(stream_) == 0;
    stream_ = nullptr;
  }
  if (fd_ >= 0) {
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
  }
  return ok;
}

bool OutputFile::DropReplacedCacheAside() {
  if (temporary_.empty() || dropper_.Started()) return false;
  return dropper_.Start([target = target_] {
    // Only a regular file is opened: opening a device or a pipe can do something of its own.
    struct stat named {};
    if (::lstat(target.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return;
    const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;  // none, a link, or not ours to read: nothing to drop
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) DropFileCache(fd);
    ::close(fd);
  });
}

bool OutputFile::Replaces() const {
  struct stat st {};
  return !target_.empty() && ::lstat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void OutputFile::StartWriteBack() {
  const int fd = stream_ ? fileno(stream_) : fd_;
  if (fd >= 0) sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void OutputFile::JoinDropper() {
  dropper_.Wait();
}

bool OutputFile::Commit(std::string* error) {
  JoinDropper();
  if (temporary_.empty()) {
    if (error) *error = "no file is being written";
    return false;
  }
  int e = 0;
  bool ok = true;
  if (stream_ && (std::ferror(stream_) || std::fflush(stream_) != 0)) {
    ok = false;
    e = errno;
  }
  if (!CloseAll() && ok) {
    ok = false;
    e = errno;
  }
  std::string temporary = std::move(temporary_);
  std::string target = std::move(target_);
  temporary_.clear();
  target_.clear();
  if (!ok) {
    unlink(temporary.c_str());
    Unregister(temporary);
    if (error) *error = "cannot write " + target + ": " + ErrnoText(e);
    return false;
  }
  if (g_setOpen) {
    for (Pending& p : g_set)
      if (p.target == target) {  // written again: the later file counts
        unlink(p.temporary.c_str());
        Unregister(p.temporary);
        p.temporary = std::move(temporary);
        return true;
      }
    g_set.push_back({std::move(temporary), std::move(target)});
    return true;
  }
  return MoveIntoPlace(temporary, target, error);
}

void OutputFile::Discard() {
  JoinDropper();
  CloseAll();
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    Unregister(temporary_);
  }
  temporary_.clear();
  target_.clear();
}

bool WriteWholeFile(const std::string& target, const void* bytes, std::size_t size, std::string* error) {
  OutputFile out;
  if (!out.Create(target, error)) return false;
  const char* p = static_cast<const char*>(bytes);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(out.Descriptor(), p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (error) *error = "cannot write " + target + ": " + ErrnoText(errno);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return out.Commit(error);
}

// ---- file sets -----------------------------------------------------------------------------
void BeginFileSet() {
  DiscardFileSet();
  g_setOpen = true;
}

bool FileSetOpen() { return g_setOpen; }

bool CommitFileSet(std::vector<std::string>* replaced, std::string* error) {
  std::vector<Pending> set = std::move(g_set);
  g_set.clear();
  g_setOpen = false;
  // Every target is checked before any is replaced: a set that cannot land whole leaves all.
  for (const Pending& p : set)
    if (IsInput(p.target)) {
      if (error) *error = p.target + " is the input file; no file of the set was written";
      for (const Pending& q : set) {
        unlink(q.temporary.c_str());
        Unregister(q.temporary);
      }
      return false;
    }
  bool ok = true;
  for (const Pending& p : set) {
    if (!ok) {
      unlink(p.temporary.c_str());
      Unregister(p.temporary);
      continue;
    }
    struct stat st {};
    const bool existed = ::lstat(p.target.c_str(), &st) == 0;
    if (!MoveIntoPlace(p.temporary, p.target, error)) {
      ok = false;
      continue;
    }
    if (existed && replaced) replaced->push_back(p.target);
  }
  return ok;
}

void DiscardFileSet() {
  for (const Pending& p : g_set) {
    unlink(p.temporary.c_str());
    Unregister(p.temporary);
  }
  g_set.clear();
  g_setOpen = false;
}

// ---- identity ------------------------------------------------------------------------------
void ProtectInput(const std::string& path) {
  struct stat st {};
  g_input = {};
  if (!path.empty() && ::stat(path.c_str(), &st) == 0) g_input = {true, st.st_dev, st.st_ino};
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::size_t LiveTemporaryCount() {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  std::size_t n = 0;
  if (Table* t = g_table.load())
    for (std::size_t i = 0; i < t->capacity; ++i)
      if (t->slots[i].load()) ++n;
  return n;
}

}  // namespace runtime
