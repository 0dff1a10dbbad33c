// The open progress line: ended before other text for the same file, left open for text that
// goes elsewhere, ended at program exit; and the message printer keeping to that rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Pontrel.h"
#include "PontrelSettings.h"
#include "ProgressLine.h"
#include "STEPErrorReporter.h"
#include "gux_log.h"
#include "interface_test_util.h"

namespace {

enum class Other { kProgressStream, kSameFile, kOtherFile, kNone };

struct EndCase {
  const char* name;
  const char* progress;  // shown before the other text
  Other other;
  const char* expectedProgressFile;
  bool openAfter;
};

TEST(PontrelProgressLine, EndsTheOpenLineOnlyBeforeTextForTheSameFile) {
  const EndCase cases[] = {
      {"open line, same stream", "\rP  50%", Other::kProgressStream, "\rP  50%\nmessage\n", false},
      {"open line, other stream onto the same file", "\rP  50%", Other::kSameFile, "\rP  50%\nmessage\n", false},
      {"open line, a separate file", "\rP  50%", Other::kOtherFile, "\rP  50%", true},
      {"open line, no stream", "\rP  50%", Other::kNone, "\rP  50%", true},
      {"line already ended", "\rP 100%\n", Other::kProgressStream, "\rP 100%\nmessage\n", false},
      {"line already ended, same file", "\rP 100%\n", Other::kSameFile, "\rP 100%\nmessage\n", false},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    itest::ScratchDir dir;
    const std::string path = dir.file("console.txt");
    std::FILE* stream = std::fopen(path.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    std::FILE* sameFile = std::fopen(path.c_str(), "a");
    std::FILE* otherFile = std::fopen(dir.file("report.txt").c_str(), "w");
    ASSERT_NE(sameFile, nullptr);
    ASSERT_NE(otherFile, nullptr);
    std::FILE* other = c.other == Other::kProgressStream ? stream
                       : c.other == Other::kSameFile     ? sameFile
                       : c.other == Other::kOtherFile    ? otherFile
                                                         : nullptr;
    ProgressLine line(stream);
    line.Show(c.progress);
    line.EndBefore(other);
    line.EndBefore(other);  // a second writer never adds a second line end
    EXPECT_EQ(line.IsOpen(), c.openAfter);
    if (other == stream || other == sameFile) {
      std::fputs("message\n", other);
      std::fflush(other);
    }
    EXPECT_EQ(itest::ReadFile(path), c.expectedProgressFile);
    std::fclose(otherFile);
    std::fclose(sameFile);
    std::fclose(stream);
  }
}

TEST(PontrelProgressLine, ProgressAfterAnEndedLineOpensItAgainAndEndEndsItOnce) {
  itest::ScratchDir dir;
  const std::string path = dir.file("console.txt");
  std::FILE* stream = std::fopen(path.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  ProgressLine line(stream);
  line.Show("\rP  10%");
  line.Show("\rP  20%");
  line.EndBefore(stream);
  line.Show("\rP  30%");
  EXPECT_TRUE(line.IsOpen());
  line.End();
  line.End();
  line.Show("");
  line.Show(nullptr);
  EXPECT_FALSE(line.IsOpen());
  std::fclose(stream);
  EXPECT_EQ(itest::ReadFile(path), "\rP  10%\rP  20%\n\rP  30%\n");
}

// The printer registered with the neutral-model library and the public entry point both end
// the line left open on standard output.
TEST(PontrelProgressLine, MessagesOnStandardOutputStartALineOfTheirOwn) {
  ASSERT_EQ(PontrelSettings::ReportLog(), nullptr);
  SetProgressOnTerminal(1);
  ax_stdbfg(0);
  testing::internal::CaptureStdout();
  ShowProgressF("\rSTATUS : Translated %3d%c of STEP file", 72, '%');
  ShowMessageLine(STEP_MSG_WARNING, 0, "first");
  ShowMessageLine(STEP_MSG_STATUS, 0, "second");
  ShowProgressF("\rSTATUS : Translated %3d%c of STEP file", 73, '%');
  EndOpenProgressLine(stdout);
  std::fputs("an exception occurred.\n", stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\rSTATUS : Translated  72% of STEP file\nWARNING: first\nSTATUS : second\n"
            "\rSTATUS : Translated  73% of STEP file\nan exception occurred.\n");
}

// A message for the report log leaves the line on standard output open: on a terminal the
// next figure still overwrites it.
TEST(PontrelProgressLine, MessagesForTheReportLogLeaveTheLineOpen) {
  SetProgressOnTerminal(1);
  testing::internal::CaptureStdout();
  {
    itest::ReportCapture capture;
    ShowProgressText("\rSTATUS : Translated  10% of STEP file");
    ShowMessageLine(STEP_MSG_ERROR, 0, "logged");
    EXPECT_EQ(capture.text(), "ERROR  : logged\n");
  }
  ShowProgressText("\rSTATUS : Translated 100% of STEP file\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\rSTATUS : Translated  10% of STEP file\rSTATUS : Translated 100% of STEP file\n");
}

TEST(PontrelProgressLineDeathTest, ALineStillOpenAtExitIsEnded) {
  itest::ScratchDir dir;
  const std::string path = dir.file("stdout.txt");
  EXPECT_EXIT(
      {
        if (std::freopen(path.c_str(), "w", stdout) == nullptr) std::_Exit(2);
        SetProgressOnTerminal(1);
        ShowProgressText("\rSTATUS : Translated  42% of VZT file");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(itest::ReadFile(path), "\rSTATUS : Translated  42% of VZT file\n");
}

// A log or a pipe gets plain lines: no carriage return, no trailing blanks, the start of each
// phase, a line per quarter of it at most, and its end; the same text once.
TEST(PontrelProgressLine, OffTheTerminalProgressIsAFewPlainLines) {
  ASSERT_EQ(PontrelSettings::ReportLog(), nullptr);
  ax_stdbfg(0);
  SetProgressOnTerminal(0);
  testing::internal::CaptureStdout();
  for (int percent = 0; percent <= 100; ++percent) ShowProgressF("\rSTATUS : Read %3d%c of STEP file      ", percent, '%');
  ShowProgressText("\n");
  ShowProgressF("\rSTATUS : Translated %3d%c of STEP file", 0, '%');
  ShowProgressF("\rSTATUS : Translated %3d%c of STEP file", 10, '%');
  ShowMessageLine(STEP_MSG_WARNING, 0, "between");
  ShowProgressF("\rSTATUS : Translated %3d%c of STEP file", 30, '%');
  ShowProgressF("\rSTATUS : Translated %3d%c of STEP file", 75, '%');
  ShowProgressF("\rSTATUS : Translated %3d%c of STEP file\n", 100, '%');
  ShowProgressF("\rSTATUS : Translated %3d%c of STEP file\n", 100, '%');
  const std::string out = testing::internal::GetCapturedStdout();
  SetProgressOnTerminal(-1);
  EXPECT_EQ(out,
            "STATUS : Read   0% of STEP file\nSTATUS : Read  25% of STEP file\nSTATUS : Read  50% of STEP file\n"
            "STATUS : Read  75% of STEP file\nSTATUS : Read 100% of STEP file\n"
            "STATUS : Translated   0% of STEP file\nWARNING: between\nSTATUS : Translated  30% of STEP file\n"
            "STATUS : Translated  75% of STEP file\nSTATUS : Translated 100% of STEP file\n");
}

// The percentage both roads show: each higher step once, 100 once near or past the total (or
// with none), and again only after a lower percentage started a new phase.
TEST(PontrelProgressLine, NextPercentShowsEachStepOnceAndTheEndOnce) {
  struct Step {
    std::int64_t done, total, slack;
    std::int32_t shown;
  };
  const Step steps[] = {
      {0, 1000, 1, 0},      {5, 1000, 1, -1},    {10, 1000, 1, 1},  {10, 1000, 1, -1},
      {950, 1000, 100, 100}, {1000, 1000, 1, -1}, {2000, 1000, 1, -1}, {100, 1000, 1, 10},
      {999, 1000, 1, 99},   {999, 1000, 2, 100}, {5, 0, 1, -1},     {1, 2, 1, 50},
      {0, 0, 1, 100},       {3000000000LL, 4000000000LL, 1, 75},
  };
  std::int32_t last = -1;
  bool full = false;
  for (const Step& s : steps)
    EXPECT_EQ(NextPercent(s.done, s.total, s.slack, last, full), s.shown) << s.done << " of " << s.total;
}

}  // namespace
