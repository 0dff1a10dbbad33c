#include "ProgressLine.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "Pontrel.h"

namespace {

// True when both streams write to one file, terminal or pipe.
bool SameFile(std::FILE* a, std::FILE* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  const int fa = fileno(a);
  const int fb = fileno(b);
  if (fa < 0 || fb < 0) return false;
  struct stat sa {}, sb {};
  if (::fstat(fa, &sa) != 0 || ::fstat(fb, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

ProgressLine& StandardOutputLine() {
  static ProgressLine line(stdout);
  return line;
}

void EndAtExit() { StandardOutputLine().End(); }

}  // namespace

void ProgressLine::Show(const char* text) {
  if (text == nullptr || *text == '\0') return;
  std::fputs(text, stream_);
  std::fflush(stream_);
  open_ = text[std::strlen(text) - 1] != '\n';
}

void ProgressLine::EndBefore(std::FILE* other) {
  if (open_ && SameFile(stream_, other)) End();
}

void ProgressLine::End() {
  if (!open_) return;
  open_ = false;
  std::fputc('\n', stream_);
  std::fflush(stream_);
}

void ShowProgressText(const char* text) {
  static bool endsAtExit = false;
  ProgressLine& line = StandardOutputLine();
  line.Show(text);
  // atexit handlers run before the standard streams are flushed and closed.
  if (line.IsOpen() && !endsAtExit) endsAtExit = std::atexit(EndAtExit) == 0;
}

void ShowProgressF(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ShowProgressText(text);
}

void EndOpenProgressLine(std::FILE* stream) { StandardOutputLine().EndBefore(stream); }
