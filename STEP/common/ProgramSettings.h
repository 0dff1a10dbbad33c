// Helpers shared by the settings front ends of vzt2STEP and STEP2vzt: argument text, numbers
// of switches and environment variables, configuration-file reads and messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "ov_TzText.h"

namespace progsettings {

// Results of the settings parse and exit codes of vzt2STEP and STEP2vzt. Scripts and calling
// systems test these numbers: the values never change. Parse results below 100 let the run go
// on (the conversion's result replaces them); 100 and above end it.
enum ResultCode : long {
  RESULT_OK = 0,
  RESULT_INVALID_ARGUMENT = 10,      // unknown switch, argument without "-", XML log name too long
  RESULT_LOG_NAME_TOO_LONG = 20,     // text log name too long
  RESULT_CONFIG_NOT_FOUND = 60,      // the run goes on without the configuration file
  EXIT_READ_FAILED = 30,             // ReadStep / ReadVzt failed
  EXIT_WRITE_FAILED = 40,            // WriteVzt / WriteStep failed
  EXIT_STATISTICS_FAILED = 50,       // WriteVztStatistics failed
  EXIT_FILE_REFUSED = 99,            // CheckFileStatus refused the input or output file
  EXIT_ENVIRONMENT_FAILED = 101,     // environment initialisation (import)
  EXIT_INPUT_NOT_SPECIFIED = 110,
  EXIT_INPUT_NAME_TOO_LONG = 120,
  EXIT_INPUT_NOT_FOUND = 130,
  EXIT_OUTPUT_NOT_SPECIFIED = 210,
  EXIT_OUTPUT_NAME_TOO_LONG = 220,
  EXIT_SCHEMA_PATH_TOO_LONG = 320,
  EXIT_EXCEPTION = 999,              // an exception escaped the run
};
// Parse results from this value on end the run.
inline constexpr long kFirstEndingResult = 100;

// Message levels and the lowest debug level at which they show.
void ShowError(const char* text);             // level 3, always shown
void ShowEcho(const char* text);              // level 1, from debug level 1
void ShowWarning(const char* text);           // level 2, always shown

// What a program says about itself: its name, a one-line purpose and the switches in groups.
struct Usage {
  const char* program;
  const char* text;  // the body after the "Usage:" line, lines ended by "\n"
};
// "Usage: <program> -i<input> -o<output> [switches]" and the body, on standard output.
void ShowUsage(const Usage& usage);
// Handles "--help", "-help", "-?" and "--version" given alone: prints the usage or the version
// and returns true (the run ends with 0). Returns false for anything else.
bool AnswersHelpOrVersion(int argc, char** argv, const Usage& usage);
// A switch given without its value and followed by a word ("-i part.stp"): the value is glued
// to the switch, so the run would see an empty value and a stray word. One warning per such
// switch says how to write it.
void HintSeparatedValues(int argc, char** argv, const char* switchesWithValue);
// A file the system could not open, with the path and the system's reason (strerror of errno).
std::string PathAndReason(const std::string& path, int error);

// Length of an argument in UTF-16 units of the ANSI code page (bytes when it is not valid text).
std::size_t Utf16Length(const char* ansi);
// Argument in the ANSI code page -> UTF-16 of at most maxUnits -> UTF-8 of at most maxBytes.
// Text that does not convert or does not fit gives an empty string: a cut path would name
// another file.
std::string ArgumentToUtf8(const char* ansi, std::size_t maxUnits, std::size_t maxBytes);
// A file name given as an argument: as ArgumentToUtf8, but a name that is no text in the
// locale's encoding is kept as its bytes, which is all a file name is to the system.
std::string ArgumentPath(const char* ansi, std::size_t maxUnits, std::size_t maxBytes);

// "%ld" / "%lf" reading of the characters of a switch value; false when nothing can be read.
bool ReadLong(const char* text, long& value);
bool ReadDouble(const char* text, double& value);

// Environment: null when unset. Numbers as atol / atof (no leading number reads as 0).
const char* Env(const char* name);
std::string EnvText(const char* name);  // empty when unset
long EnvLong(const char* value);
double EnvDouble(const char* value);

// Stores a long in a 32-bit field, saturating instead of wrapping.
std::int32_t ToInt32(long value);

// 0 when the file exists and can be read.
bool FileExists(const std::string& path);
// Says why an input path cannot be read: not found, a folder, not a regular file, not readable.
void ShowInputProblem(const std::string& path);
// True for a name whose last part names a folder: it ends in a separator, or is "." or "..".
bool NamesFolder(const std::string& path);

// A file the run writes, and what it is called in a message ("Output file", "Log file").
struct NamedOutput {
  const char* what;
  std::string path;
};
// 99 with a message when one of the outputs is the input file itself (same device and inode,
// whatever the names); nothing has been written then. 0 otherwise, and from then on no output of
// the run may replace the input under any name.
long RefuseOutputsOverInput(const std::string& input, std::initializer_list<NamedOutput> outputs);
// Held for a run: as it ends, its input is protected no more. A process that goes on (a test's
// runs, a caller of the library) would otherwise refuse to write a later file the disk gave the
// old input's identity to, or the input itself once the run is over.
struct RunInputProtection {
  RunInputProtection() = default;
  RunInputProtection(const RunInputProtection&) = delete;
  RunInputProtection& operator=(const RunInputProtection&) = delete;
  ~RunInputProtection();
};

// Configuration file reads of one section; true when the key is present (and readable).
class ConfigSection {
 public:
  ConfigSection(const std::string& file, const char* section) : file_(file), section_(section) {}
  bool Long(const char* key, std::int32_t& value) const;
  bool Double(const char* key, double& value) const;
  // Text of at most 260 bytes; true when present.
  bool Text(const char* key, std::string& value) const;

 private:
  std::string file_;
  const char* section_;
};

// Argument limits alike in both programs: the whole argument (switch included), and UTF-16 units
// of a text and of a path (what an argument within kMaxArgument can carry).
constexpr std::size_t kMaxArgument = ov::kMaxArgument;
constexpr std::size_t kTextUnits = ov::kMaxTextUnits;
constexpr std::size_t kPathUnits = ov::kMaxText;

// Argument limits of a program: whole argument (switch included), UTF-16 units of a text and of
// a path, and UTF-8 bytes of the converted value.
struct ArgumentLimits {
  std::size_t maxArgument;
  std::size_t textUnits;
  std::size_t pathUnits;
  std::size_t textBytes;
};

// "Ignored an invalid command-line argument ..." with the argument as UTF-8 where it converts.
void ShowInvalidArgument(const char* argument);

// What the command line names besides the options: the files and the configuration file.
struct CommandLine {
  std::string input;
  std::string output;
  std::string config;
  bool haveInput = false;
  bool haveOutput = false;
};

// The switches both programs read alike: a malformed argument, -o, -c, -l, -x and -s; -l and -x
// store their path in the record's log fields. `handled` tells whether the argument was one of
// them. Returns 0 to go on or the code that ends the parse (220); `code` receives non-fatal codes.
long ApplyCommonSwitch(const char* arg, const ArgumentLimits& limits, CommandLine& line, char (&textLog)[ov::kTextField],
                       char (&xmlLog)[ov::kTextField], long& code, bool& handled);

// Each argument given, in order, through apply(arg), which returns 0 to go on or the code that
// ends the parse; that code, else 0.
template <class Apply>
long ForEachArgument(int argc, char** argv, Apply apply) {
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    if (long end = apply(argv[i]); end != 0) return end;
  }
  return 0;
}


// Initialises the environment; on failure says so on stdout and sets `code` to its result.
void InitEnvironment(long& code);

// 110 or 210 with their message when the input or the output was not given; 0 otherwise.
long CheckRequiredFiles(bool haveInput, bool haveOutput);

// Path separators as the platform writes them.
std::string NativeSeparators(const std::string& path);

// The size of the input named, zero when it cannot be read (its reader says why).
std::uint64_t InputBytes(const std::string& input);

// The status a POSIX process can return for a run's code: codes 0 to 255 as they are, larger
// codes modulo 256 (320 -> 64, 999 -> 231); a code that would read as success exits 255.
int ExitStatus(long code);

}  // namespace progsettings
