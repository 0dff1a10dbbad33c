#pragma once
#include <sys/stat.h>

#include <stepkit/stepkit.h>

namespace stepkit {
// Reads Part 21 text (already out of any container) into d. False: fatal, nothing usable.
// mapped: text is a private read-only file mapping whose parsed pages may be dropped.
bool readPart21(std::string_view text, Design& d, const ReadOptions& opts, Messages& msgs, bool mapped = false);
// A design read with values on demand takes over the open file it was read from (true), with the
// file's status as it was opened: a change of the file since is seen by Design::fileChanged.
bool adoptFile(Design& d, int fd, const struct stat& opened);
// Whether two statuses are of one file unchanged: same file, size and times of change.
bool sameFileState(const struct stat& a, const struct stat& b);
}  // namespace stepkit
