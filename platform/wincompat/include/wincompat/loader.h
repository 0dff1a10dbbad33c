// The one loader of the modules the translator maps at run time (the geometry kernel module of
// lumo and gux, the PMI plug-in): dlopen by absolute path, never a search path or the working
// directory, after the file itself was checked with plain reads.
#pragma once

#include <cstdint>
#include <string>

// A version note a module must carry to be mapped: an ELF note of this name and type whose one
// 32-bit word is version.
struct WcModuleNote {
  const char* name;
  std::uint32_t type;
  long version;
};

// Where a module and the libraries it brings look for the symbols they need. Program first is
// the usual order. Own first searches the module's own libraries before the program's: a
// module of many large libraries then binds each of its symbols without passing every library
// of the program (Open CASCADE's kernel: about a third of its load). It is taken only where
// that binds nothing differently that matters, when the program allocates with the C and C++
// runtimes' own functions; a program, preload or sanitizer runtime of its own malloc or
// operator new keeps the usual order, so that memory never crosses between two allocators.
enum class WcBindOrder { ProgramFirst, OwnFirst };

// Maps the module at absolutePath (functions resolved now, symbols kept local to it). Before
// mapping, the file's ELF headers are read: a truncated or damaged file (a part its headers
// name lies beyond its end, which would kill the process on first touch) or one of another
// platform is refused without running its code; with note given, so is a module without that
// note or of another version. Null on refusal or failure, with *why saying why
// ("it cannot be opened", "it is damaged: ...", the system loader's text).
void* wcLoadModule(const std::string& absolutePath, const WcModuleNote* note, std::string* why,
                   WcBindOrder order = WcBindOrder::ProgramFirst);

// Whether a library of that file name (libgux.so) is mapped in this process already; nothing
// is searched for or loaded.
bool wcLibraryLoaded(const std::string& fileName);

// Whether this process allocates with the C and C++ runtimes' own malloc and operator new, so
// that a module may bind its own libraries first.
bool wcRuntimeAllocation();

// Address of name in a module of wcLoadModule; null when it has none.
void* wcModuleSymbol(void* module, const char* name);

// Unmaps a module of wcLoadModule that is not kept.
void wcUnloadModule(void* module);
