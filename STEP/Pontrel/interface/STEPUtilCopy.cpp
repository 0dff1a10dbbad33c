// Pre-copy of a STEP input with raw two-byte text rewritten as "\X2\" groups, and the
// inflater for compressed input.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "stepkit/stepkit.h"
#include "wincompat/locale.h"
#include "runtime/outfile.h"

namespace {

// Owns a FILE* and closes it on every path.
struct File {
  std::FILE* f = nullptr;
  File() = default;
  explicit File(std::FILE* file) : f(file) {}
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  void Close() {
    if (f != nullptr) std::fclose(f);
    f = nullptr;
  }
};

// Reads one line of any length without its line end. False at the end of the input.
bool ReadLine(std::FILE* f, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!any) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool WriteLine(std::FILE* f, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fputc('\n', f) != EOF;
}

std::string Trimmed(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Inflates the STEP member of a zip container into destination, spending the budget. The
// archive is read as the reader reads it, with its checks: a copy must not take what the reader
// refuses (members sharing their data, a member failing its CRC check). 0 on success; 2 past
// the budget.
int InflateZipMember(const char* source, const char* destination, stepkit::ReadBudget& budget) {
  std::FILE* in = std::fopen(source, "rb");
  if (in == nullptr) return 1;
  std::string archive;
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) archive.append(buffer, n);
  const bool readWhole = std::ferror(in) == 0;
  std::fclose(in);
  if (!readWhole) return 1;
  stepkit::NullMessages quiet;
  std::string member;
  if (!stepkit::unzipStep(archive, member, budget, quiet, source))
    return budget.exceeded == stepkit::ReadBudget::Limit::Inflated ? 2 : 1;
  std::FILE* out = std::fopen(destination, "wb");
  if (out == nullptr) return 1;
  const bool written = std::fwrite(member.data(), 1, member.size(), out) == member.size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}

}  // namespace

namespace STEPUtil {

int InflateFile(const char* source, const char* destination) {
  if (source == nullptr || destination == nullptr) return 1;
  File in(std::fopen(source, "rb"));
  if (in.f == nullptr) return 10;
  File out(std::fopen(destination, "wb"));
  if (out.f == nullptr) return 20;

  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    out.Close();
    std::remove(destination);
    return 20;
  }
  unsigned char inBuffer[4096];
  unsigned char outBuffer[4096];
  int result = 30;
  stream.next_out = outBuffer;
  stream.avail_out = sizeof outBuffer;
  for (;;) {
    if (stream.avail_in == 0) {
      std::size_t n = std::fread(inBuffer, 1, sizeof inBuffer, in.f);
      stream.next_in = inBuffer;
      stream.avail_in = static_cast<uInt>(n);
    }
    int z = inflate(&stream, Z_NO_FLUSH);
    if (stream.avail_out == 0) {
      if (std::fwrite(outBuffer, 1, sizeof outBuffer, out.f) != sizeof outBuffer) {
        result = 40;
        break;
      }
      stream.next_out = outBuffer;
      stream.avail_out = sizeof outBuffer;
    }
    if (z == Z_STREAM_END) {
      std::size_t filled = sizeof outBuffer - stream.avail_out;
      result = std::fwrite(outBuffer, 1, filled, out.f) == filled ? 0 : 50;
      break;
    }
    if (z == Z_OK) continue;
    // Z_BUF_ERROR with no input left: the stream ends before its end.
    result = 30;
    break;
  }
  if (inflateEnd(&stream) != Z_OK) result += 100;
  if (std::fclose(out.f) != 0 && result == 0) result = 50;
  out.f = nullptr;
  if (result != 0) std::remove(destination);
  return result;
}

namespace {

int CopyStepFileSpending(const char* source, const char* destination, stepkit::ReadBudget& budget) {
  if (source == nullptr || destination == nullptr) return 1;
  File in(std::fopen(source, "rb"));
  if (in.f == nullptr) return 10;
  File out(std::fopen(destination, "wb"));
  if (out.f == nullptr) return 20;

  // The inflated member: a temporary beside the destination (never the source or the
  // destination itself), removed with `inflated` and on SIGINT/SIGTERM.
  runtime::OutputFile inflated;
  auto cleanup = [&]() {
    in.Close();
    inflated.Discard();
  };

  std::string line;
  if (!ReadLine(in.f, line)) return 70;
  if (line.size() >= 2 && line[0] == 'P' && line[1] == 'K') {
    in.Close();
    if (!inflated.Create(std::string(destination) + ".inflate", nullptr) ||
        InflateZipMember(source, inflated.TemporaryPath().c_str(), budget) != 0) {
      inflated.Discard();
      return 30;
    }
    in.f = std::fopen(inflated.TemporaryPath().c_str(), "rb");
    if (in.f == nullptr) {
      cleanup();
      return 40;
    }
    if (!ReadLine(in.f, line)) {
      cleanup();
      return 50;
    }
  }
  std::size_t at = line.find("ISO-10303-21");
  if (line.size() < 12 || at == std::string::npos) {
    cleanup();
    return 60;
  }
  // Anything in front of the keyword (a byte-order mark, stray bytes) is dropped.
  WriteLine(out.f, EncodeStepText(line.substr(at)));

  std::string last = line;
  bool terminated = false;
  long number = 1;
  while (ReadLine(in.f, line)) {
    ++number;
    if (wc_mbstowcs(nullptr, line.c_str(), 0) == static_cast<std::size_t>(-1)) {
      std::string n = std::to_string(number);
      ReportMessage(source, 20004, n.c_str());
      cleanup();
      return 100;
    }
    if (!WriteLine(out.f, EncodeStepText(line))) {
      cleanup();
      return 20;
    }
    std::string t = Trimmed(line);
    if (!t.empty()) {
      last = t;
      terminated = t.size() >= 17 && t.compare(t.size() - 17, 17, "END-ISO-10303-21;") == 0;
    }
  }
  // A complete file keeps its own end; a cut one is closed so that it can be read, with a
  // warning, since its tail is lost.
  if (!terminated) {
    ShowMessageLineF(STEP_MSG_WARNING, 0, "STEP file %s ends early; its missing end was added", source);
    if (last != "ENDSEC;") {
      WriteLine(out.f, ";");
      WriteLine(out.f, "ENDSEC;");
    }
    WriteLine(out.f, "END-ISO-10303-21;");
  }
  int result = std::fflush(out.f) == 0 ? 0 : 20;
  cleanup();
  return result;
}

}  // namespace

int CopyStepFile(const char* source, const char* destination, uint64_t maxInflated) {
  stepkit::ReadBudget budget;
  budget.maxInflated = maxInflated;
  return CopyStepFile(source, destination, budget);
}

int CopyStepFile(const char* source, const char* destination, stepkit::ReadBudget& budget) {
  return CopyStepFileSpending(source, destination, budget);
}

}  // namespace STEPUtil
