// The one loader of run-time modules: by absolute path only, the file checked before it is
// mapped, a clear reason for each refusal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "wincompat/loader.h"

// The program's own definition of a function the plug-in defines too.
extern "C" int WcTestPluginWho() { return 2; }

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocates = true;
#else
constexpr bool kSanitizerAllocates = false;
#endif

// Own first binds the module's calls to its own definitions, but only where the program
// allocates with the runtimes' own functions: a sanitizer's runtime, which allocates with its
// own and refuses a module bound own first, keeps the program's order.
TEST(Loader, BindsOwnFirstOnlyWhereTheProgramAllocatesWithTheRuntimes) {
  EXPECT_EQ(wcRuntimeAllocation(), !kSanitizerAllocates);
  using Who = int (*)();
  struct Case {
    WcBindOrder order;
    int who;
  };
  const Case cases[] = {{WcBindOrder::ProgramFirst, 2}, {WcBindOrder::OwnFirst, kSanitizerAllocates ? 2 : 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order == WcBindOrder::OwnFirst ? "own first" : "program first");
    std::string why;
    void* module = wcLoadModule(TEST_PLUGIN_PATH, nullptr, &why, c.order);
    ASSERT_NE(module, nullptr) << why;
    auto asks = reinterpret_cast<Who>(wcModuleSymbol(module, "WcTestPluginAsksWho"));
    ASSERT_NE(asks, nullptr);
    EXPECT_EQ(asks(), c.who);
    auto answer = reinterpret_cast<Who>(wcModuleSymbol(module, "WcTestPluginAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    wcUnloadModule(module);
  }
}

// A library is found among those mapped by its file name alone; nothing is loaded to answer.
TEST(Loader, TellsWhetherALibraryIsMapped) {
  struct Case {
    const char* name;
    bool loaded;
  };
  const Case cases[] = {{"libwincompat.so", true}, {"libc.so.6", true}, {"libwincompat_absent.so", false},
                        {"libwincompat_test_plugin.so", false}, {"/lib/libc.so.6", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(wcLibraryLoaded(c.name), c.loaded) << c.name;
}

TEST(Loader, LoadsAModuleByAbsolutePathAndFindsItsEntryPoints) {
  std::string why = "stale";
  void* module = wcLoadModule(TEST_PLUGIN_PATH, nullptr, &why);
  ASSERT_NE(module, nullptr) << why;
  EXPECT_EQ(why, "");
  using Answer = int (*)();
  auto answer = reinterpret_cast<Answer>(wcModuleSymbol(module, "WcTestPluginAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(wcModuleSymbol(module, "GetOptimizerImpl"), nullptr);
  EXPECT_EQ(wcModuleSymbol(module, nullptr), nullptr);
  EXPECT_EQ(wcModuleSymbol(nullptr, "WcTestPluginAnswer"), nullptr);
  wcUnloadModule(module);
}

TEST(Loader, RefusesWhatIsNoWholeModuleOfItsPlace) {
  std::ifstream in(TEST_PLUGIN_PATH, std::ios::binary);
  const std::string plugin((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(plugin.size(), 1024u);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("wincompat_loader_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "a directory");
  auto file = [&](const char* name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  struct Case {
    const char* what;
    std::string path;
    const char* why;
  };
  const Case cases[] = {
      {"bare name", "libkestor.so", "absolute path only"},
      {"relative name", "./lib/libkestor.so", "absolute path only"},
      {"empty name", "", "absolute path only"},
      {"missing file", (dir / "libmissing.so").string(), "there is no file"},
      {"directory", (dir / "a directory").string(), "no regular file"},
      {"text file", file("text.so", "not a library\n"), "without a whole ELF header"},
      {"cut at half", file("half.so", plugin.substr(0, plugin.size() / 2)), "it is damaged"},
      {"last byte missing", file("short.so", plugin.substr(0, plugin.size() - 1)), "it is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_EQ(wcLoadModule(c.path, nullptr, &why), nullptr);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  // A module asked for with a version note must carry it.
  const WcModuleNote note{"Pontrel", 0x4b4f, 1};
  std::string why;
  EXPECT_EQ(wcLoadModule(TEST_PLUGIN_PATH, &note, &why), nullptr);
  EXPECT_NE(why.find("no version note"), std::string::npos) << why;
  std::filesystem::remove_all(dir);
}

}  // namespace
