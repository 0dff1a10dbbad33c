// Helpers shared by the settings front ends of vzt2STEP and STEP2vzt: argument text, numbers
// of switches and environment variables, configuration-file reads and messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace progsettings {

// Message levels and the lowest debug level at which they show.
void ShowError(const char* text);             // level 3, always shown
void ShowEcho(const char* text);              // level 1, from debug level 1

// Length of an argument in UTF-16 units of the ANSI code page (bytes when it is not valid text).
std::size_t Utf16Length(const char* ansi);
// Argument in the ANSI code page -> UTF-16 of at most maxUnits -> UTF-8 of at most maxBytes.
// Text that does not convert or does not fit gives an empty string: a cut path would name
// another file.
std::string ArgumentToUtf8(const char* ansi, std::size_t maxUnits, std::size_t maxBytes);

// "%ld" / "%lf" reading of the characters of a switch value; false when nothing can be read.
bool ReadLong(const char* text, long& value);
bool ReadDouble(const char* text, double& value);

// Environment: null when unset. Numbers as atol / atof (no leading number reads as 0).
const char* Env(const char* name);
long EnvLong(const char* value);
double EnvDouble(const char* value);

// Stores a long in a 32-bit field, saturating instead of wrapping.
std::int32_t ToInt32(long value);

// 0 when the file exists and can be read.
bool FileExists(const std::string& path);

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

// What ApplyCommonSwitch did with an argument.
enum class CommonSwitch {
  None,     // not one of the shared switches: the program reads it
  Done,     // handled
  TextLog,  // -l within the limit: `path` holds the log file name to store
  XmlLog,   // -x within the limit: `path` holds the XML log file name to store
};

// The switches both programs read alike: a malformed argument, -o, -c, -l, -x and -s.
// Returns 0 to go on or the code that ends the parse (220); `code` receives non-fatal codes.
long ApplyCommonSwitch(const char* arg, const ArgumentLimits& limits, std::string& output, bool& haveOutput,
                       std::string& config, long& code, CommonSwitch& kind, std::string& path);

// Initialises the environment; on failure says so on stdout and sets `code` to its result.
void InitEnvironment(long& code);

// 110 or 210 with their message when the input or the output was not given; 0 otherwise.
long CheckRequiredFiles(bool haveInput, bool haveOutput);

// Path separators as the platform writes them.
std::string NativeSeparators(const std::string& path);

// The status a POSIX process can return for a run's code: codes 0 to 255 as they are, larger
// codes modulo 256 (320 -> 64, 999 -> 231); a code that would read as success exits 255.
int ExitStatus(long code);

}  // namespace progsettings
