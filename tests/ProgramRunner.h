// Runs a built program as a user would: arguments, environment changes, captured output.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProgramResult {
  int exitCode = -1;   // -1 when the program did not exit normally
  std::string output;  // standard output and standard error, interleaved
};

// Every ORV_* / OVDBG variable of the test's own environment is removed first, so that only
// `env` decides them; `env` replaces any other variable of the same name.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {}, const std::string& workDir = {});

// A fresh, empty directory under the build tree's temporary area; removed by the caller.
std::string MakeScratchDir(const std::string& tag);
void RemoveTree(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
