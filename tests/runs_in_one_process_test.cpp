// Translations that follow one another in one process give what each gives in a process of its
// own: nothing of a run (units, schema, header facts, caches, progress, settings, messages said
// once, steps made to fail once) is left for the next. The neutral files must match byte for
// byte, the STEP files in their data section (the header holds the time of writing).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "Step2VztSettings.h"
#include "Vzt2StepSettings.h"
#include "release_inputs.h"
#include "test_support/files.h"
#include "runtime/outfile.h"

namespace {

using release_inputs::DataSection;

struct Input {
  std::string name;  // file stem of the outputs
  std::string path;
};

// A part in millimetres, one in inches (a unit left over would scale it), and an AP242 file
// with PMI from the corpus when it is there.
std::vector<Input> Inputs() {
  const std::string source = test_support::SourceDir();
  std::vector<Input> inputs{{"box", source + "/samples/box.stp"},
                            {"inch", source + "/STEP/Pontrel/import/tests/data/asm_inch.stp"}};
  const std::string pmi = release_inputs::CorpusDir() + "/occt_written/pmi-ap242.stp";
  if (FileExists(pmi)) inputs.push_back({"pmi", pmi});
  return inputs;
}

long RunInProcess(long (*run)(int, char**), std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return run(static_cast<int>(argv.size()), argv.data());
}

struct HereRun {
  long exit;
  std::string console;
};

// A run in this process with the variables set for it alone; what it printed.
HereRun RunHere(long (*run)(int, char**), std::vector<std::string> args,
                const std::map<std::string, std::string>& env) {
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  testing::internal::CaptureStdout();
  const long exit = RunInProcess(run, std::move(args));
  HereRun r{exit, testing::internal::GetCapturedStdout()};
  for (const auto& [name, value] : env) unsetenv(name.c_str());
  return r;
}

class RunsInOneProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchDir("oneprocess");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { RemoveTree(dir_); }

  // Import and export of each input, each in a process of its own, into <dir>/separate.
  void RunSeparately(const std::vector<Input>& inputs) {
    const std::string out = dir_ + "/separate/";
    std::filesystem::create_directories(out);
    for (const Input& in : inputs) {
      ProgramResult r = RunProgram(STEP2VZT_PATH, {"-i" + in.path, "-o" + out + in.name + ".vzt"});
      ASSERT_EQ(r.exitCode, 0) << in.name << ": " << r.output;
      r = RunProgram(VZT2STEP_PATH, {"-i" + out + in.name + ".vzt", "-o" + out + in.name + ".stp"});
      ASSERT_EQ(r.exitCode, 0) << in.name << ": " << r.output;
    }
  }
  void Import(const Input& in, const std::string& folder) {
    std::filesystem::create_directories(dir_ + "/" + folder);
    const std::string out = dir_ + "/" + folder + "/" + in.name + ".vzt";
    ASSERT_EQ(RunInProcess(step2vzt::Run, {"STEP2vzt", "-i" + in.path, "-o" + out}), 0) << in.name;
    const std::string separate = ReadFile(dir_ + "/separate/" + in.name + ".vzt");
    ASSERT_FALSE(separate.empty());
    EXPECT_TRUE(ReadFile(out) == separate)
        << in.name << ": the neutral file differs from a run of its own (" << folder << ")";
  }
  void Export(const Input& in, const std::string& folder) {
    std::filesystem::create_directories(dir_ + "/" + folder);
    const std::string out = dir_ + "/" + folder + "/" + in.name + ".stp";
    const std::string vzt = dir_ + "/separate/" + in.name + ".vzt";
    ASSERT_EQ(RunInProcess(vzt2step::Run, {"vzt2STEP", "-i" + vzt, "-o" + out}), 0) << in.name;
    const std::string separate = DataSection(ReadFile(dir_ + "/separate/" + in.name + ".stp"));
    ASSERT_FALSE(separate.empty());
    EXPECT_TRUE(DataSection(ReadFile(out)) == separate)
        << in.name << ": the STEP data differ from a run of their own (" << folder << ")";
  }
  std::string dir_;
};

TEST_F(RunsInOneProcess, ImportsExportsAndBothInterleavedMatchSeparateRuns) {
  const std::vector<Input> inputs = Inputs();
  RunSeparately(inputs);
  if (HasFatalFailure()) return;
  // imports back to back, then the first again after the others
  for (const Input& in : inputs) Import(in, "imports");
  Import(inputs.front(), "imports-again");
  // exports back to back, the first again after the others
  for (const Input& in : inputs) Export(in, "exports");
  Export(inputs.front(), "exports-again");
  // import and export in turn, in the reverse order
  for (auto in = inputs.rbegin(); in != inputs.rend(); ++in) {
    Import(*in, "interleaved");
    Export(*in, "interleaved");
  }
}

// A step made to fail once fails in every run, and a run prints what a run of its own prints:
// progress, warnings and their counts start again.
TEST_F(RunsInOneProcess, EachRunFailsAndReportsAfresh) {
  const Input box = Inputs().front();
  RunSeparately({box});
  if (HasFatalFailure()) return;
  const std::string vzt = dir_ + "/separate/" + box.name + ".vzt", out = dir_ + "/failed.stp";
  const std::map<std::string, std::string> failSave{{"ORV_TEST_XML_ERROR1", "File"}};
  const HereRun first = RunHere(vzt2step::Run, {"vzt2STEP", "-i" + vzt, "-o" + out}, failSave);
  const HereRun second = RunHere(vzt2step::Run, {"vzt2STEP", "-i" + vzt, "-o" + out}, failSave);
  EXPECT_NE(first.exit, 0) << first.console;
  EXPECT_EQ(second.exit, first.exit) << second.console;
  EXPECT_NE(first.console.find("Failed to save STEP File"), std::string::npos) << first.console;
  EXPECT_EQ(second.console, first.console);
}

// The run's input is protected from its outputs while it runs, and no longer: the file may be
// written once the run is over, as may any file the disk later gives its identity to.
TEST_F(RunsInOneProcess, TheInputIsProtectedOnlyWhileItsRunLasts) {
  const std::string input = dir_ + "/in.stp";
  std::filesystem::copy_file(Inputs().front().path, input);
  const HereRun import = RunHere(step2vzt::Run, {"STEP2vzt", "-i" + input, "-o" + dir_ + "/in.vzt"}, {});
  ASSERT_EQ(import.exit, 0) << import.console;
  runtime::OutputFile over;
  std::string error;
  ASSERT_TRUE(over.Create(input, &error)) << error;
  ASSERT_GE(std::fputs("ISO-10303-21;\n", over.Stream()), 0);
  EXPECT_TRUE(over.Commit(&error)) << error;
}

}  // namespace
