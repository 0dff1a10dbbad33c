// Output files written whole or not at all: temporaries, links at the target, file sets, the
// protected input and the removal of temporaries when a signal ends the process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/outfile.h"

namespace fs = std::filesystem;

namespace {

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "wc_outfile_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    runtime::DiscardFileSet();
    runtime::ProtectInput("");
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static bool WriteText(runtime::OutputFile& f, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), f.Stream()) == text.size();
  }
  fs::path dir_;
};

TEST_F(OutputFileTest, TargetAppearsOnlyWhenCommittedAndKeepsTheOldFileUntilThen) {
  Write(Path("out.stp"), "old");
  runtime::OutputFile f;
  std::string error;
  ASSERT_TRUE(f.Create(Path("out.stp"), &error)) << error;
  ASSERT_TRUE(WriteText(f, "new content"));
  std::fflush(f.Stream());
  EXPECT_EQ(Read(Path("out.stp")), "old");
  EXPECT_EQ(Names().size(), 2u);
  EXPECT_EQ(runtime::LiveTemporaryCount(), 1u);
  ASSERT_TRUE(f.Commit(&error)) << error;
  EXPECT_EQ(Read(Path("out.stp")), "new content");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.stp"});
  EXPECT_EQ(runtime::LiveTemporaryCount(), 0u);

  runtime::OutputFile failed;
  ASSERT_TRUE(failed.Create(Path("out.stp"), &error));
  WriteText(failed, "half");
  failed.Discard();
  EXPECT_EQ(Read(Path("out.stp")), "new content");
  {
    runtime::OutputFile abandoned;  // never committed: the destructor removes it
    ASSERT_TRUE(abandoned.Create(Path("out.stp"), &error));
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"out.stp"});
}

// A link planted at the target is replaced by the new file; what it pointed at stays as it was.
TEST_F(OutputFileTest, LinkAtTheTargetIsReplacedNotFollowed) {
  Write(Path("victim"), "precious");
  fs::create_symlink(Path("victim"), Path("out.log"));
  ASSERT_TRUE(runtime::WriteWholeFile(Path("out.log"), "log text", 8, nullptr));
  EXPECT_EQ(Read(Path("victim")), "precious");
  EXPECT_FALSE(fs::is_symlink(Path("out.log")));
  EXPECT_EQ(Read(Path("out.log")), "log text");
}

// Whatever the target is (nothing, a file, a link, a pipe), dropping its cache aside and sending
// the temporary's text on to the disk leave it as it was until the commit, never wait on a pipe,
// and commit or discard as without them; a file's cached pages are gone once the drop is
// joined, where the file system drops any. Only a file is said to be replaced.
TEST_F(OutputFileTest, ReplacedFilesCacheDroppedAsideLeavesEveryTargetAsItWas) {
  const std::string big(std::size_t(1) << 20, 'x');
  Write(Path("victim"), "precious");
  auto resident = [](const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return std::size_t(0);
    struct stat st {};
    ::fstat(fd, &st);
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = std::size_t(st.st_size);
    void* map = bytes ? mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (map == MAP_FAILED) return std::size_t(0);
    std::vector<unsigned char> in((bytes + page - 1) / page);
    std::size_t n = 0;
    if (mincore(map, bytes, in.data()) == 0)
      for (unsigned char c : in) n += c & 1;
    munmap(map, bytes);
    return n;
  };
  // Pages written and synced, still cached: whether this file system drops them at all.
  auto cachedFile = [&](const std::string& path) {
    Write(path, big);
    const int fd = ::open(path.c_str(), O_RDONLY);
    fdatasync(fd);
    ::close(fd);
    return Read(path) == big;
  };
  ASSERT_TRUE(cachedFile(Path("control")));
  {
    const int fd = ::open(Path("control").c_str(), O_RDONLY);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
  const bool drops = resident(Path("control")) == 0;
  enum class Kind { None, File, Link, Pipe };
  for (Kind kind : {Kind::None, Kind::File, Kind::Link, Kind::Pipe}) {
    for (bool commit : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(kind) << " commit " << commit);
      const std::string target = Path("out.stp");
      fs::remove(target);
      if (kind == Kind::File) {
        ASSERT_TRUE(cachedFile(target));
      }
      if (kind == Kind::Link) fs::create_symlink(Path("victim"), target);
      if (kind == Kind::Pipe) {
        ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
      }
      runtime::OutputFile f;
      std::string error;
      ASSERT_TRUE(f.Create(target, &error)) << error;
      EXPECT_EQ(f.Replaces(), kind == Kind::File);
      EXPECT_TRUE(f.DropReplacedCacheAside());
      EXPECT_FALSE(f.DropReplacedCacheAside());  // one at a time
      ASSERT_TRUE(WriteText(f, "new "));
      std::fflush(f.Stream());
      f.StartWriteBack();
      ASSERT_TRUE(WriteText(f, "content"));
      if (commit) {
        ASSERT_TRUE(f.Commit(&error)) << error;
        EXPECT_EQ(Read(target), "new content");
      } else {
        f.Discard();
        if (kind == Kind::File) {
          if (drops) {
            EXPECT_EQ(resident(target), 0u);
          }
          EXPECT_EQ(Read(target), big);
        }
        EXPECT_EQ(fs::exists(fs::symlink_status(target)), kind != Kind::None);
      }
      EXPECT_EQ(Read(Path("victim")), "precious");
      EXPECT_EQ(runtime::LiveTemporaryCount(), 0u);
    }
  }
  runtime::OutputFile none;
  EXPECT_FALSE(none.DropReplacedCacheAside());  // no file being written
}

TEST_F(OutputFileTest, LargeFileReplacedIsLetGoOnceRenamedOverAndOtherNamesKeepIt) {
  // The file replaced is held across the rename and let go on a thread of its own: its handle
  // must go, alone or in a set, and a file that keeps another name keeps its content there. The
  // handles looked at are those on the file replaced, which has no name once renamed over: a
  // count of every handle the process holds counted any other opened meanwhile too (two more,
  // once, in a sanitizer run on a loaded machine).
  auto openHandles = [](const std::string& replaced) {
    const std::string gone = fs::absolute(replaced).string() + " (deleted)";
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (fs::read_symlink(e.path(), ec).string() == gone && !ec) ++n;
    }
    return n;
  };
  const std::string big(std::size_t(2) << 20, 'o');
  for (bool inSet : {false, true})
    for (bool otherName : {false, true}) {
      SCOPED_TRACE(testing::Message() << "set " << inSet << " other name " << otherName);
      const std::string target = Path("out.stp"), other = Path("other.stp");
      fs::remove(other);
      Write(target, big);
      if (otherName) fs::create_hard_link(target, other);
      if (inSet) runtime::BeginFileSet();
      runtime::OutputFile f;
      std::string error;
      ASSERT_TRUE(f.Create(target, &error)) << error;
      ASSERT_TRUE(WriteText(f, "new"));
      ASSERT_TRUE(f.Commit(&error)) << error;
      if (inSet) {
        ASSERT_TRUE(runtime::CommitFileSet(nullptr, &error)) << error;
      }
      EXPECT_EQ(Read(target), "new");
      if (otherName) {
        EXPECT_EQ(Read(other), big);
      }
      for (int k = 0; k < 500 && openHandles(target) > 0; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(openHandles(target), 0u);
      EXPECT_EQ(runtime::LiveTemporaryCount(), 0u);
    }
}

TEST_F(OutputFileTest, RefusedTargets) {
  fs::create_directory(Path("folder"));
  Write(Path("input.stp"), "the input");
  fs::create_hard_link(Path("input.stp"), Path("other-name.stp"));
  runtime::ProtectInput(Path("input.stp"));
  struct Case {
    std::string target;
    const char* why;
  } cases[] = {
      {Path("folder"), "is a folder"},
      {Path("folder") + "/", "names no file"},
      {Path("input.stp"), "is the input file"},
      {Path("other-name.stp"), "is the input file"},
      {Path("missing/out.stp"), "cannot create"},
  };
  // a device at the name is left as it is, never replaced by the file
  const bool device = ::mknod(Path("null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  if (device) {
    runtime::OutputFile f;
    std::string error;
    EXPECT_FALSE(f.Create(Path("null"), &error));
    EXPECT_NE(error.find("is a device, not a file"), std::string::npos) << error;
    struct stat st {};
    ASSERT_EQ(::lstat(Path("null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    fs::remove(Path("null"));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    runtime::OutputFile f;
    std::string error;
    EXPECT_FALSE(f.Create(c.target, &error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  EXPECT_EQ(Read(Path("input.stp")), "the input");
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "input.stp", "other-name.stp"}));
  EXPECT_TRUE(runtime::SameFile(Path("input.stp"), Path("other-name.stp")));
  EXPECT_FALSE(runtime::SameFile(Path("input.stp"), Path("folder")));
}

TEST_F(OutputFileTest, FileSetLandsWholeOrNotAtAll) {
  Write(Path("part.stp"), "old part");
  Write(Path("asm.stp"), "old assembly");
  std::string error;
  auto writeSet = [&](bool commit) {
    runtime::BeginFileSet();
    for (const char* name : {"part.stp", "new-part.stp", "asm.stp"}) {
      runtime::OutputFile f;
      EXPECT_TRUE(f.Create(Path(name), &error)) << error;
      WriteText(f, std::string("new ") + name);
      EXPECT_TRUE(f.Commit(&error)) << error;
    }
    // Nothing moved yet: the set waits as temporaries.
    EXPECT_EQ(Read(Path("part.stp")), "old part");
    EXPECT_FALSE(fs::exists(Path("new-part.stp")));
    EXPECT_EQ(runtime::LiveTemporaryCount(), 3u);
    std::vector<std::string> replaced;
    if (commit) {
      EXPECT_TRUE(runtime::CommitFileSet(&replaced, &error)) << error;
    } else {
      runtime::DiscardFileSet();
    }
    EXPECT_EQ(runtime::LiveTemporaryCount(), 0u);
    return replaced;
  };
  writeSet(false);
  EXPECT_EQ(Names(), (std::vector<std::string>{"asm.stp", "part.stp"}));
  EXPECT_EQ(Read(Path("asm.stp")), "old assembly");

  const std::vector<std::string> replaced = writeSet(true);
  EXPECT_EQ(replaced, (std::vector<std::string>{Path("part.stp"), Path("asm.stp")}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"asm.stp", "new-part.stp", "part.stp"}));
  EXPECT_EQ(Read(Path("asm.stp")), "new asm.stp");
  EXPECT_EQ(Read(Path("part.stp")), "new part.stp");
}

TEST_F(OutputFileTest, FileSetWithTheInputAmongItsTargetsReplacesNothing) {
  Write(Path("a.stp"), "old a");
  Write(Path("in.stp"), "input");
  runtime::BeginFileSet();
  for (const char* name : {"a.stp", "in.stp"}) {
    runtime::OutputFile f;
    ASSERT_TRUE(f.Create(Path(name), nullptr));
    WriteText(f, "new");
    ASSERT_TRUE(f.Commit(nullptr));
  }
  runtime::ProtectInput(Path("in.stp"));  // e.g. became the input through another name meanwhile
  std::string error;
  EXPECT_FALSE(runtime::CommitFileSet(nullptr, &error));
  EXPECT_NE(error.find("is the input file"), std::string::npos) << error;
  EXPECT_EQ(Read(Path("a.stp")), "old a");
  EXPECT_EQ(Read(Path("in.stp")), "input");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.stp", "in.stp"}));
}

// A target written twice in one set (a save retried) keeps the later file and one temporary.
TEST_F(OutputFileTest, FileSetKeepsTheLaterOfTwoWritesOfOneTarget) {
  runtime::BeginFileSet();
  for (const char* text : {"first", "second"}) {
    runtime::OutputFile f;
    ASSERT_TRUE(f.Create(Path("x.stp"), nullptr));
    WriteText(f, text);
    ASSERT_TRUE(f.Commit(nullptr));
  }
  EXPECT_EQ(runtime::LiveTemporaryCount(), 1u);
  std::vector<std::string> replaced;
  ASSERT_TRUE(runtime::CommitFileSet(&replaced, nullptr));
  EXPECT_TRUE(replaced.empty());
  EXPECT_EQ(Read(Path("x.stp")), "second");
}

// The process is ended by the signal as it would have been, and its temporaries go first. The
// child writes many so that the table grows past its first size.
TEST_F(OutputFileTest, SignalRemovesTheTemporariesAndEndsTheProcess) {
  Write(Path("keep.stp"), "old");
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::vector<runtime::OutputFile> files(40);
      for (std::size_t i = 0; i < files.size(); ++i)
        if (!files[i].Create(Path(i == 0 ? "keep.stp" : "f" + std::to_string(i) + ".stp"), nullptr)) _exit(3);
      runtime::BeginFileSet();
      runtime::OutputFile waiting;
      if (!waiting.Create(Path("set.stp"), nullptr) || !waiting.Commit(nullptr)) _exit(4);
      if (runtime::LiveTemporaryCount() != 41) _exit(5);
      raise(sig);
      _exit(6);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(Names(), std::vector<std::string>{"keep.stp"});
    EXPECT_EQ(Read(Path("keep.stp")), "old");
  }
}

// A signal taken by one thread while another creates a temporary: the creating thread holds the
// signals back until its file is listed, but the process's other threads take them meanwhile,
// and the file it creates must go too. Each child makes and drops temporaries on a thread of
// its own until the signal ends it, at a moment that differs from one child to the next.
TEST_F(OutputFileTest, SignalWhileAnotherThreadCreatesATemporaryRemovesItToo) {
  int ended = 0;
  for (int child = 0; child < 60; ++child) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::thread writer([&] {
        for (;;) {
          runtime::OutputFile f;
          if (!f.Create(Path("out.stp"), nullptr)) _exit(3);
          f.Discard();
        }
      });
      for (;;) pause();  // this thread takes the signal
    }
    usleep(useconds_t(2000 + 173 * child % 3000));
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    ended += WTERMSIG(status) == SIGTERM;
    for (const std::string& name : Names()) {
      ADD_FAILURE() << name << " left by child " << child;
      fs::remove(Path(name));
    }
  }
  EXPECT_EQ(ended, 60) << "children ended otherwise than by the signal";
}

// Two writers of one target at once: every result is one of the two whole files.
TEST_F(OutputFileTest, ConcurrentWritersLeaveOneWholeFile) {
  const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
  for (int round = 0; round < 5; ++round) {
    runtime::OutputFile first, second;
    ASSERT_TRUE(first.Create(Path("same.stp"), nullptr));
    ASSERT_TRUE(second.Create(Path("same.stp"), nullptr));
    EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
    WriteText(first, a.substr(0, a.size() / 2));
    WriteText(second, b.substr(0, b.size() / 2));
    WriteText(first, a.substr(a.size() / 2));
    ASSERT_TRUE(first.Commit(nullptr));
    EXPECT_EQ(Read(Path("same.stp")), a);
    WriteText(second, b.substr(b.size() / 2));
    ASSERT_TRUE(second.Commit(nullptr));
    EXPECT_EQ(Read(Path("same.stp")), b);
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"same.stp"});
}

}  // namespace
