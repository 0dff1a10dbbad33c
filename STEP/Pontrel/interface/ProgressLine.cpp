#include "ProgressLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "MessageRecord.h"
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

// Standard output is one per process, and so is what is known of it: its open progress line,
// whether it is a terminal, the phase its plain lines are in, and the exit handler that ends the
// line. Translations on other threads may write to it, so all of that sits behind one mutex.
class StandardOutput {
 public:
  static StandardOutput& Get() {
    static StandardOutput output;
    return output;
  }

  void Show(const char* text) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!OnTerminal()) {
      ShowPlain(text);
      return;
    }
    line_.Show(text);
    // atexit handlers run before the standard streams are flushed and closed.
    if (line_.IsOpen() && !endsAtExit_) endsAtExit_ = std::atexit(EndAtExit) == 0;
  }
  void SetTerminal(int terminal) {
    std::lock_guard<std::mutex> hold(mutex_);
    terminal_ = terminal < 0 ? -1 : terminal != 0 ? 1 : 0;
    plain_ = PlainProgress{};
  }
  void EndBefore(std::FILE* stream) {
    std::lock_guard<std::mutex> hold(mutex_);
    line_.EndBefore(stream);
  }

 private:
  StandardOutput() = default;
  static void EndAtExit() {
    StandardOutput& output = Get();
    std::lock_guard<std::mutex> hold(output.mutex_);
    output.line_.End();
  }

  // A log or a pipe keeps every line it gets: there the progress goes out as plain lines, at most
  // one per quarter of a phase, instead of a carriage return per percent that a terminal rubs out.
  bool OnTerminal() {
    if (terminal_ < 0) terminal_ = ::isatty(fileno(stdout)) == 1 ? 1 : 0;
    return terminal_ == 1;
  }

  struct PlainProgress {
    std::string kind;  // the text without its figures: one kind per phase
    std::string last;
    long percent = -1;
  };

  void ShowPlain(const char* text) {
    std::string line(text);
    while (!line.empty() && line.front() == '\r') line.erase(0, 1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (line.empty() || line == plain_.last) return;
    std::string kind;
    long percent = -1;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (std::isdigit(static_cast<unsigned char>(line[i]))) {
        if (percent < 0) percent = std::strtol(line.c_str() + i, nullptr, 10);
        while (i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1]))) ++i;
        continue;
      }
      if (line[i] != ' ') kind += line[i];  // figures are padded to their width
    }
    const bool newPhase = kind != plain_.kind || percent < plain_.percent;
    if (!newPhase && percent != 100 && percent < plain_.percent + 25) return;
    plain_.kind = kind;
    plain_.last = line;
    plain_.percent = percent;
    line_.EndBefore(stdout);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  std::mutex mutex_;
  ProgressLine line_{stdout};
  int terminal_ = -1;  // -1: ask the system once
  PlainProgress plain_;
  bool endsAtExit_ = false;
};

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

void SetProgressOnTerminal(int terminal) { StandardOutput::Get().SetTerminal(terminal); }

void ShowProgressText(const char* text) {
  if (text == nullptr) return;
  // Whether a plain line is due is decided by the lines shown before it: when replayed.
  if (MessageRecord* record = ThreadMessageRecord()) record->KeepProgress(text);
  else StandardOutput::Get().Show(text);
}

void ShowProgressF(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ShowProgressText(text);
}

void EndOpenProgressLine(std::FILE* stream) { StandardOutput::Get().EndBefore(stream); }

std::int32_t NextPercent(std::int64_t done, std::int64_t total, std::int64_t slack, std::int32_t& lastShown,
                         bool& fullShown) {
  std::int32_t percent;
  if (total - done < slack || (total > 0 && done * 100 / total > 100)) {
    percent = 100;
    lastShown = -1;
  } else {
    percent = static_cast<std::int32_t>(done * 100 / total);
    if (percent < 100) fullShown = false;
  }
  if (percent == 100 && fullShown) {
    lastShown = -1;
    return -1;
  }
  if (lastShown >= percent) return -1;
  lastShown = percent;
  if (percent == 100) {
    lastShown = -1;
    fullShown = true;
  }
  return percent;
}
