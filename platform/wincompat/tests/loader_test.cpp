// The one loader of run-time modules: by absolute path only, the file checked before it is
// mapped, a clear reason for each refusal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "wincompat/loader.h"

namespace {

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
