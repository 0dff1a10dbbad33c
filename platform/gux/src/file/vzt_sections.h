#pragma once
// Bodies kept in sections of their own in a neutral file (version 13 on): which bodies the
// writer can set apart, and the loader that decodes a section when its body is first used.
// Layout: docs/vzt-format.md.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <runtime/mapguard.h>

#include "file/vzt_codec.h"

namespace gux::vzt {

// A body whose contents go into a section of their own: everything whose owner chain leads
// to it, in store order.
struct Section {
  GxObject* body;
  std::vector<GxObject*> members;
  // A body not loaded: its section as it was given back, written as it is.
  const std::uint8_t* kept = nullptr;
  std::size_t keptBytes = 0;
  std::uint32_t keptCount = 0;
  std::size_t keptInflated = 0;  // kept deflated: its size inflated
};

// Sections of the bodies whose contents refer only among themselves and to their body, and
// that nothing else refers to: those can be loaded apart. sectionOf (by serial) gives each
// member its section, -1 for the rest.
std::vector<Section> planSections(const std::vector<GxObject*>& order, std::size_t serials,
                                  std::vector<std::int32_t>& sectionOf);

// A body's contents, the n objects lying in the object list one after another (only those among
// marks when among is given), as a section lays them out: the kinds of the live ones, the
// body's attributes and fields, then each live member's record (count gets their number).
// Every object outside them a member refers to goes to outside, live or not (the section holds
// no reference to it). False when a value cannot be encoded. Reads only the body and the
// members: runs on several threads at once.
bool encodeContents(GxObject* body, GxObject* const* members, std::size_t n, std::vector<std::uint8_t>& bytes,
                    std::vector<const GxObject*>& outside, std::uint32_t* count,
                    const std::uint8_t* among = nullptr);

// Memory of allocLarge, or a file's read-only mapping: its length, and the guard that turns
// its pages past the file's end into zeros should the file be cut short while mapped.
struct LargeFree {
  std::size_t mapped = 0;
  runtime::MapGuard* guard = nullptr;
  void operator()(std::uint8_t* p) const;
};
using LargeBuffer = std::unique_ptr<std::uint8_t[], LargeFree>;

struct SectionEntry {
  GxObject* body;
  std::size_t at, bytes;  // within the section area
  std::uint32_t count;    // objects besides the body
  // Contents given back after a load, in place of the file's bytes; deflated when inflated is
  // not 0 (bytes is then their size inflated).
  std::vector<std::uint8_t> kept = {};
  bool inFile = true;
  std::uint32_t inflated = 0;
  // While the body is loaded: its section inflated, as it was when loaded (none for a body
  // loaded from a mapped file, which gives them again). A body whose contents still encode to
  // these bytes keeps them, or what it kept before, when given back.
  std::vector<std::uint8_t> asLoaded = {};
  // While the body is loaded, when its section is in this library's layout: the raw state of
  // its contents right after the decoding (imageOf, section_image.h). The same state at the
  // release means the same section, without encoding it again.
  std::vector<std::uint8_t> image = {};
  // Read from the file before: its pages were counted off then.
  bool readBefore = false;
  // While the body is loaded: loaded from the file's bytes, which serve again if unchanged.
  bool loadedFromFile = false;
  // Back in the file after a load that changed nothing: its bytes are in this library's
  // layout, as what a body gives back is.
  bool fileBytesKept = false;
};

// Marks the sections' bodies as not loaded and hands the store what loads them. area lies in
// buffer (bufferBytes long), which the store keeps until the last body is in.
void keepSections(LargeBuffer buffer, std::size_t bufferBytes, const std::uint8_t* area,
                  std::size_t areaBytes, std::unordered_map<std::uint16_t, KindPlan> plans,
                  std::vector<SectionEntry> sections);

// Sections decoded ahead on other threads and taken over by their bodies, since the process
// began.
std::size_t sectionsDecodedAhead();

}  // namespace gux::vzt
