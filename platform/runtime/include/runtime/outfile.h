// Output files written whole or not at all.
//
// Every file the translator writes goes through a temporary created exclusively (never an
// existing name, never through a link) in the target's own folder and is renamed over the
// target only when complete. Two runs writing one target therefore leave one of two complete
// files (the later rename wins), never a mix; a link planted at the target is replaced, its
// target left alone; a failed or interrupted run leaves the old file as it was. Temporaries
// still open are removed on SIGINT, SIGTERM and SIGHUP (the signal then takes its default
// course) and by the destructor.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/exec.h"

namespace runtime {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an uncommitted temporary is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary beside `target`. false with a message in *error: the folder cannot
  // be written, the target is a folder or the file the run reads (ProtectInput).
  bool Create(const std::string& target, std::string* error);
  bool IsOpen() const { return fd_ >= 0 || stream_ != nullptr; }
  int Descriptor() const { return fd_; }
  // Buffered stream on the temporary (made on the first call; Commit and Discard close it).
  std::FILE* Stream();
  // Flushes, closes and renames the temporary over the target; while a file set is open
  // (BeginFileSet) the rename waits for CommitFileSet. false (temporary removed) when a
  // write or the rename failed.
  bool Commit(std::string* error);
  // Closes and removes the temporary; the target is left as it was.
  void Discard();
  // The pages cached of the file the target names now (a regular file, not through a link)
  // are dropped on a thread of its own, joined by Commit or Discard: renamed over, the file
  // would otherwise give them back in the rename, on the committing thread. Its contents stay
  // as they are until the rename. False when no thread could be had.
  bool DropReplacedCacheAside();
  // Whether the target names a regular file now, which the commit renames over.
  bool Replaces() const;
  // What was written so far is sent on to the disk now, without waiting: renamed over a file,
  // the temporary's data not yet placed on the disk is placed in the rename, on the committing
  // thread. Buffered text not yet flushed stays where it is.
  void StartWriteBack();
  const std::string& Target() const { return target_; }
  const std::string& TemporaryPath() const { return temporary_; }

 private:
  bool CloseAll();
  void JoinDropper();
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  Beside dropper_;
};

// Writes `bytes` to `target` through a OutputFile.
bool WriteWholeFile(const std::string& target, const void* bytes, std::size_t size, std::string* error);

// Files that land together or not at all. Between BeginFileSet and CommitFileSet, a
// committed OutputFile stays a temporary; CommitFileSet renames them all into place (in the
// order committed) and lists in *replaced the targets that existed before; DiscardFileSet
// removes them and leaves every target as it was. A target committed twice in one set keeps the
// later file. Sets do not nest.
void BeginFileSet();
bool FileSetOpen();
bool CommitFileSet(std::vector<std::string>* replaced, std::string* error);
void DiscardFileSet();

// The file a run reads: no output may replace it (compared by device and inode, so other
// names of the same file are caught). An empty path clears the protection.
void ProtectInput(const std::string& path);
// True when both paths exist and are the same file (links followed).
bool SameFile(const std::string& a, const std::string& b);

// Number of temporaries that are open or waiting in a set (tests, diagnostics).
std::size_t LiveTemporaryCount();

}  // namespace runtime
