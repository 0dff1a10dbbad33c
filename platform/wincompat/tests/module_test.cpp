#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <string>

#include "wincompat/codepage.h"
#include "wincompat/module.h"

namespace {

std::u16string U16(const std::string& s) { return wcToUtf16(s); }

TEST(Module, LoadsByAbsolutePathAndFindsEntryPoints) {
  const std::string path = TEST_PLUGIN_PATH;
  HMODULE module = LoadLibraryW(U16(path).c_str());
  ASSERT_NE(module, nullptr) << wcLastModuleErrorText();

  using Answer = int (*)();
  auto answer = reinterpret_cast<Answer>(GetProcAddress(module, "WcTestPluginAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);

  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "GetOptimizerImpl"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_NE(wcLastModuleErrorText().find("GetOptimizerImpl"), std::string::npos);

  char name[4096];
  const DWORD n = GetModuleFileNameA(module, name, sizeof name);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::string(name, n), path);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(Module, RefusesRelativeNamesAndReportsMissingModules) {
  struct Case {
    const char* name;
    DWORD error;
  } cases[] = {
      {"kestor.dll", ERROR_BAD_PATHNAME},            // bare name: no search of the library path
      {"libwincompat.so", ERROR_BAD_PATHNAME},       // even when such a library is loaded
      {"./lib/libkestor.so", ERROR_BAD_PATHNAME},    // relative to the current directory
      {"C:\\bin\\kestor.dll", ERROR_BAD_PATHNAME},   // a Windows path is not absolute here
      {"", ERROR_BAD_PATHNAME},
      {"/nonexistent/dir/libkestor.so", ERROR_MOD_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(U16(c.name).c_str()), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    EXPECT_FALSE(wcLastModuleErrorText().empty());
  }
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Module, AFileThatIsNoLibraryIsReported) {
  SetLastError(0);
  // A text file where a library is asked for.
  char full[] = "/tmp/pontrel_not_a_library_XXXXXX";
  int fd = mkstemp(full);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "not a library\n", 14), 14);
  close(fd);
  EXPECT_EQ(LoadLibraryW(U16(full).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  unlink(full);
}

TEST(Module, ProgramAndLibraryPaths) {
  char exe[4096];
  const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
  ASSERT_GT(n, 0u);
  char real[4096];
  ASSERT_GT(readlink("/proc/self/exe", real, sizeof real), 0);
  EXPECT_EQ(std::string(exe, n), std::string(real, n));
  EXPECT_EQ(wcProgramDirectory() + "/" + std::string(exe).substr(std::string(exe).rfind('/') + 1), std::string(exe));

  // Too small a buffer: cut, terminated, size returned, as Windows does.
  char small[5];
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(small), std::string(exe).substr(0, 4));

  WCHAR wide[4096];
  const DWORD wn = GetModuleFileNameW(nullptr, wide, 4096);
  EXPECT_EQ(wcToUtf8(std::u16string(wide, wn)), std::string(exe));

  // The directory of the library that holds a given function.
  const std::string lib = wcModulePathOf(reinterpret_cast<const void*>(&LoadLibraryW));
  EXPECT_NE(lib.find("libwincompat.so"), std::string::npos) << lib;
  EXPECT_EQ(wcModuleDirectoryOf(reinterpret_cast<const void*>(&LoadLibraryW)), lib.substr(0, lib.rfind('/')));
  static int inProgram = 0;
  EXPECT_EQ(wcModulePathOf(&inProgram), std::string(exe));
  EXPECT_EQ(wcModulePathOf(nullptr), "");
}

TEST(Module, LinuxFileNameOfAWindowsModule) {
  EXPECT_EQ(wcSharedLibraryFileName("kestor.dll"), "libkestor.so");
  EXPECT_EQ(wcSharedLibraryFileName("KESTOR.DLL"), "libKESTOR.so");
  EXPECT_EQ(wcSharedLibraryFileName("kestor"), "libkestor.so");
}

}  // namespace
