// A STEP file read with its values on demand is parsed again, part by part, while the import
// converts it: a change of the file at any time of the run (an edit in place that keeps its size
// and time stamp, an append, a new time stamp alone) must fail the run with a message, never
// give a model mixing the file as it was and as it is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "PontrelRunContext.h"
#include "ProgramRunner.h"
#include "Step2VztSettings.h"
#include "gux_env.h"
#include "test_support/files.h"

namespace {

// What the part's turn does to the input; one change per run.
enum class Change { None, EditKeepingTime, Append, Touch };
struct Changing {
  std::string path;
  Change change = Change::None;
  bool done = false;
};
Changing g_changing;  // the knob is a plain function: it finds the run's change here

void ChangeInput(S2GRunContext&, const char*) {
  if (g_changing.done || g_changing.change == Change::None) return;
  g_changing.done = true;
  const std::string& path = g_changing.path;
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  switch (g_changing.change) {
    case Change::EditKeepingTime: {
      // one name turned into another of its length, the time stamp put back
      std::string text = ReadFile(path);
      const std::size_t at = text.find("'Assembly'");
      ASSERT_NE(at, std::string::npos);
      text.replace(at, 10, "'Xssembly'");
      const int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), ssize_t(text.size()));
      ::close(fd);
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      break;
    }
    case Change::Append:
      std::ofstream(path, std::ios::app) << "/* appended */\n";
      break;
    case Change::Touch:
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);
      break;
    case Change::None:
      break;
  }
}

TEST(InputChanged, AChangeOfTheInputDuringTheRunFailsIt) {
  const std::string dir = MakeScratchDir("inchanged");
  ASSERT_FALSE(dir.empty());
  const std::string fixture =
      ReadFile(test_support::SourceDir() + "/STEP/Pontrel/import/tests/data/asm_twice.stp");
  ASSERT_FALSE(fixture.empty());
  struct Case {
    const char* name;
    Change change;
    long exitCode;
  };
  const std::vector<Case> cases = {
      {"unchanged", Change::None, 0},
      {"edited in place, size and time stamp kept", Change::EditKeepingTime, 30},
      {"appended to", Change::Append, 30},
      {"touched", Change::Touch, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = dir + "/in.stp", output = dir + "/out.vzt", log = dir + "/log.txt";
    WriteFile(input, fixture);
    std::remove(output.c_str());
    std::remove(log.c_str());
    g_changing = Changing{input, c.change, false};
    long rc = -1;
    {
      PontrelRunContext tuned;
      tuned.knobs.valuesOnDemandFrom = 0;  // the values are read from the file as the parts turn
      tuned.knobs.importAtPartTurn = ChangeInput;
      PontrelRunBinding bound(tuned);
      std::vector<std::string> args = {"STEP2vzt", "-i" + input, "-o" + output, "-l" + log};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      rc = step2vzt::Run(static_cast<int>(argv.size()), argv.data());
    }
    ax_clrall();
    EXPECT_EQ(g_changing.done, c.change != Change::None);
    EXPECT_EQ(rc, c.exitCode);
    const std::string said = ReadFile(log);
    EXPECT_EQ(said.find("changed while it was converted") != std::string::npos, c.exitCode != 0) << said;
    EXPECT_EQ(FileExists(output), c.exitCode == 0);
  }
  RemoveTree(dir);
}

}  // namespace
