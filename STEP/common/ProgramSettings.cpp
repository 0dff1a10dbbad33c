#include "ProgramSettings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <wincompat/codepage.h>
#include <wincompat/file.h>
#include <runtime/memory.h>
#include <runtime/outfile.h>

#include "gux_env.h"
#include "gux_log.h"

namespace progsettings {

void ShowError(const char* text) { ax_ShowMessageString(3, 0, text); }
void ShowEcho(const char* text) { ax_ShowMessageString(1, 1, text); }
void ShowWarning(const char* text) { ax_ShowMessageString(2, 0, text); }

#ifndef PONTREL_VERSION
#define PONTREL_VERSION "unknown"
#endif

void ShowUsage(const Usage& usage) {
  std::fprintf(stdout, "Usage: %s -i<input> -o<output> [switches]\n%s", usage.program, usage.text);
  std::fputs("A switch is \"-\", one letter and its value glued to it: -ipart.stp, -d3 (never -i part.stp).\n"
             "Settings also come from a configuration file (-c) and from environment variables; later\n"
             "layers win. See README.md for every setting and its default.\n",
             stdout);
  std::fflush(stdout);
}

bool AnswersHelpOrVersion(int argc, char** argv, const Usage& usage) {
  if (argc != 2 || argv[1] == nullptr) return false;
  const std::string arg = argv[1];
  if (arg == "--help" || arg == "-help" || arg == "-?" || arg == "/?") {
    ShowUsage(usage);
    return true;
  }
  if (arg == "--version" || arg == "-version") {
    std::fprintf(stdout, "%s (Pontrel) %s\n", usage.program, PONTREL_VERSION);
    std::fflush(stdout);
    return true;
  }
  return false;
}

void HintSeparatedValues(int argc, char** argv, const char* switchesWithValue) {
  for (int i = 1; i + 1 < argc; ++i) {
    const char* arg = argv[i];
    const char* next = argv[i + 1];
    if (!arg || !next || arg[0] != '-' || arg[1] == '\0' || arg[2] != '\0') continue;
    if (next[0] == '-' || next[0] == '\0' || std::strchr(switchesWithValue, arg[1]) == nullptr) continue;
    std::string text = std::string("The value of ") + arg + " must be glued to it: write " + arg + next + ", not " +
                       arg + " " + next;
    ShowWarning(text.c_str());
  }
}

std::string PathAndReason(const std::string& path, int error) {
  return "\"" + path + "\": " + std::strerror(error);
}

std::size_t Utf16Length(const char* ansi) {
  if (!ansi) return 0;
  std::u16string wide;
  if (!wcAnsiToUtf16(ansi, wide)) return std::strlen(ansi);
  return wide.size();
}

std::string ArgumentToUtf8(const char* ansi, std::size_t maxUnits, std::size_t maxBytes) {
  if (!ansi || !*ansi) return {};
  std::u16string wide;
  if (!wcAnsiToUtf16(ansi, wide) || wide.size() > maxUnits) return {};
  std::string utf8;
  if (!wcUtf16ToUtf8(wide, utf8) || utf8.size() > maxBytes) return {};
  return utf8;
}

std::string ArgumentPath(const char* ansi, std::size_t maxUnits, std::size_t maxBytes) {
  std::string utf8 = ArgumentToUtf8(ansi, maxUnits, maxBytes);
  if (!utf8.empty() || !ansi || !*ansi) return utf8;
  std::u16string wide;
  if (wcAnsiToUtf16(ansi, wide)) return {};  // text, but past the limits
  const std::size_t bytes = std::strlen(ansi);
  return bytes <= maxBytes ? std::string(ansi, bytes) : std::string();
}

bool ReadLong(const char* text, long& value) {
  if (!text) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text) return false;
  value = v;  // out of range saturates, as the C library does
  return true;
}

bool ReadDouble(const char* text, double& value) {
  if (!text) return false;
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text) return false;
  value = v;
  return true;
}

const char* Env(const char* name) { return std::getenv(name); }

std::string EnvText(const char* name) {
  const char* value = Env(name);
  return value ? value : "";
}

long EnvLong(const char* value) { return value ? std::strtol(value, nullptr, 10) : 0; }

double EnvDouble(const char* value) { return value ? std::strtod(value, nullptr) : 0.0; }

std::int32_t ToInt32(long value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

bool FileExists(const std::string& path) { return !path.empty() && ax_CheckFileStatus2(path.c_str()) == 0; }

void ShowInputProblem(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    const int error = path.empty() ? ENOENT : errno;
    ShowError("Input file is not found");
    if (!path.empty()) ShowError(("Input file " + PathAndReason(path, error)).c_str());
    return;
  }
  if (S_ISDIR(st.st_mode))
    ShowError("Input file is a folder, not a file");
  else if (!S_ISREG(st.st_mode))
    ShowError("Input file is not a regular file");
  else
    ShowError("Input file cannot be read");
  ShowError(("Input file " + PathAndReason(path, S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? EACCES : EINVAL)).c_str());
}

bool NamesFolder(const std::string& path) {
  const std::string_view name = wcFileNamePart(path);
  return !path.empty() && (name.empty() || name == "." || name == "..");
}

long RefuseOutputsOverInput(const std::string& input, std::initializer_list<NamedOutput> outputs) {
  for (const NamedOutput& out : outputs) {
    if (out.path.empty() || !runtime::SameFile(input, out.path)) continue;
    std::string text = std::string(out.what) + " " + out.path + " is the input file. Nothing is written.";
    ShowError(text.c_str());
    return EXIT_FILE_REFUSED;
  }
  // A file reached under another name later in the run is refused when it would be replaced.
  runtime::ProtectInput(input);
  return 0;
}

RunInputProtection::~RunInputProtection() { runtime::ProtectInput(""); }

bool ConfigSection::Long(const char* key, std::int32_t& value) const {
  return ax_RecordConfigOptionLong(file_.c_str(), section_, key, &value) == 0;
}

bool ConfigSection::Double(const char* key, double& value) const {
  return ax_RecordConfigOptionDouble(file_.c_str(), section_, key, &value) == 0;
}

bool ConfigSection::Text(const char* key, std::string& value) const {
  char buffer[AX_CONFIG_TEXT_MAX + 1] = {};
  if (ax_RecordConfigOption(file_.c_str(), section_, key, buffer) != 0) return false;
  value = buffer;
  return true;
}

void ShowInvalidArgument(const char* argument) {
  std::string text = "Ignored an invalid command-line argument ";
  std::string shown = ArgumentToUtf8(argument, SIZE_MAX, SIZE_MAX);
  text += shown.empty() ? argument : shown;
  ShowError(text.c_str());
}

long ApplyCommonSwitch(const char* arg, const ArgumentLimits& limits, CommandLine& line, char (&textLog)[ov::kTextField],
                       char (&xmlLog)[ov::kTextField], long& code, bool& handled) {
  handled = true;
  if (arg[0] != '-' || arg[1] == '\0') {
    ShowInvalidArgument(arg);
    code = RESULT_INVALID_ARGUMENT;
    return 0;
  }
  const char* v = arg + 2;
  const bool tooLong = std::strlen(arg) > limits.maxArgument;
  switch (arg[1]) {
    case 'o':
      if (tooLong) {
        ShowError("Output file name is too long");
        return EXIT_OUTPUT_NAME_TOO_LONG;
      }
      line.output = ArgumentPath(v, limits.pathUnits, limits.textBytes);
      // An empty name would only fail once the whole model is converted.
      line.haveOutput = !line.output.empty();
      // A folder would get a hidden file named after the extension alone ("dir/.stp").
      if (line.haveOutput && NamesFolder(line.output)) {
        ShowError("Output file name names a folder, not a file");
        return EXIT_OUTPUT_NAME_TOO_LONG;  // the code of an unusable output name
      }
      break;
    case 'c':
      line.config = ArgumentPath(v, limits.textUnits, limits.textBytes);
      if (!FileExists(line.config)) {
        ShowError("Config file is not found. The argument is ignored.");
        struct stat st {};
        const int error = line.config.empty() ? ENOENT : ::stat(line.config.c_str(), &st) != 0 ? errno : EACCES;
        ShowWarning(("Configuration file " + PathAndReason(line.config, error)).c_str());
        line.config.clear();
        code = RESULT_CONFIG_NOT_FOUND;
      }
      break;
    case 'l':
      if (tooLong) {
        ShowError("Log file name is too long.");
        code = RESULT_LOG_NAME_TOO_LONG;
      } else {
        ov_CopyText(textLog, sizeof textLog, ArgumentPath(v, limits.pathUnits, limits.textBytes).c_str(), ov::kMaxText);
      }
      break;
    case 'x':
      if (tooLong) {
        ShowError("XML log file name is too long.");
        code = RESULT_INVALID_ARGUMENT;
      } else {
        ov_CopyText(xmlLog, sizeof xmlLog, ArgumentPath(v, limits.pathUnits, limits.textBytes).c_str(), ov::kMaxText);
      }
      break;
    case 's':
      if (tooLong) {
        ShowError("Schema file path name is too long");
        code = EXIT_SCHEMA_PATH_TOO_LONG;
      }
      break;
    default:
      handled = false;
      break;
  }
  return 0;
}

void InitEnvironment(long& code) {
  if (int rc = ax_inienv(); rc != 0) {
    std::fputs("Error : Failed to initialize GUX environment\n", stdout);
    std::fflush(stdout);
    code = rc;
  }
}

long CheckRequiredFiles(bool haveInput, bool haveOutput) {
  if (!haveInput) {
    ShowError("Input file name is not specified");
    return EXIT_INPUT_NOT_SPECIFIED;
  }
  if (!haveOutput) {
    ShowError("Output file name is not specified");
    return EXIT_OUTPUT_NOT_SPECIFIED;
  }
  return 0;
}

std::string NativeSeparators(const std::string& path) { return wcToNativeSeparators(path); }

std::uint64_t InputBytes(const std::string& input) {
  struct stat st {};
  return stat(input.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

int ExitStatus(long code) {
  if (code >= 0 && code <= 255) return static_cast<int>(code);
  long rest = code % 256;
  if (rest < 0) rest += 256;
  return rest == 0 ? 255 : static_cast<int>(rest);
}

}  // namespace progsettings
