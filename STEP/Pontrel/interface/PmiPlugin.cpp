// Loader of the PMI optimisation plug-in.
#include <cstdio>
#include <string>

#include "Pontrel.h"
#include "kestor.h"
#include "wincompat/codepage.h"
#include "wincompat/crt.h"
#include "wincompat/loader.h"
#include "wincompat/module.h"

namespace {

constexpr const char* kModuleName = "kestor.dll";

struct PluginModule {
  bool tried = false;
  void* module = nullptr;
};

PluginModule& Plugin() {
  static PluginModule plugin;
  return plugin;
}

void WriteError(const std::string& text) {
  EndOpenProgressLine(stderr);
  wcWriteStderr(wcToUtf16(text));
}

// The plug-in is taken only from the program's directory or this library's directory, by
// absolute path: a library of that name elsewhere (current directory, search path) is never
// loaded.
void* LoadPlugin() {
  const std::string file = wcSharedLibraryFileName(kModuleName);
  for (const std::string& dir : {wcProgramDirectory(), wcModuleDirectoryOf(reinterpret_cast<const void*>(&LoadPmiPluginFunction))}) {
    if (dir.empty()) continue;
    if (void* m = wcLoadModule(dir + "/" + file, nullptr, nullptr)) return m;
  }
  return nullptr;
}

}  // namespace

void* LoadPmiPluginFunction(const char* name) {
  PluginModule& plugin = Plugin();
  if (!plugin.tried) {
    plugin.tried = true;
    plugin.module = LoadPlugin();
    if (plugin.module == nullptr)
      WriteError(std::string("[kestor] Error: Failed load module: ") + wcSharedLibraryFileName(kModuleName) + "\n");
  }
  if (plugin.module == nullptr || name == nullptr) return nullptr;
  void* f = wcModuleSymbol(plugin.module, name);
  if (f == nullptr) WriteError(std::string("[kestor] Error: Failed to get function: ") + name + "\n");
  return f;
}
