#pragma once
// The .vzt / .qelt neutral file: a compact, self-describing binary image of the store.
// Layout and rules: docs/vzt-format.md.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gux {

constexpr std::uint16_t kVztVersion = 14;        // written by default
constexpr std::uint16_t kVztOldestVersion = 10;  // oldest we can write and read
// From this version on: variable-length integers in the records and a CRC-32C checksum.
constexpr std::uint16_t kVztCompactVersion = 12;
// From this version on: each body's contents in a section of its own, loaded on first use.
constexpr std::uint16_t kVztSectionVersion = 13;
// From this version on: the annotation kinds (PMI).
constexpr std::uint16_t kVztAnnotationVersion = 14;
constexpr std::size_t kVztHeaderSize = 56;

struct VztHeader {
  bool qelt = false;              // magic of a .qelt file
  std::uint16_t version = kVztVersion;
  std::uint16_t revision = 0;
  std::int32_t productId = 0;
  std::int32_t orgCadId = 100;
  std::int32_t executionType = 0;
  std::int32_t productVer[4] = {0, 0, 0, 0};
};

// Serialises the whole model. version must lie in [kVztOldestVersion, kVztVersion]; kinds
// newer than the version are left out. Non-zero and a message in *err on failure.
int encodeModel(const VztHeader& header, std::vector<std::uint8_t>& out, std::string* err);
// Writes through a temporary file in the same directory renamed into place, so a failed
// write never leaves a damaged file under path. The image goes out in pieces as it is made.
int writeModelFile(const std::string& path, const VztHeader& header, std::string* err);

// Replaces the model with the file's content. On any failure the model is left empty and
// *err says what was wrong. verifyChecksum false is for fuzzing the structure checks.
// Bodies kept in sections of their own are loaded when first used (gux::alive); their
// section bytes are held by the model until then, so data may be freed on return.
int decodeModel(const std::uint8_t* data, std::size_t size, std::string* err,
                bool verifyChecksum = true, VztHeader* header = nullptr);
int readModelFile(const std::string& path, std::string* err, VztHeader* header = nullptr);
// Reads only the header.
int peekModelFile(const std::string& path, VztHeader* header, std::string* err);

// CRC-32C (Castagnoli, reflected, initial and final xor ~0) continued from crc; with the
// processor's instruction where there is one.
std::uint32_t crc32c(std::uint32_t crc, const std::uint8_t* p, std::size_t n);
// The CRC-32C of two runs of bytes one after the other, from each run's own (begun at 0) and the
// second's length: runs summed on several threads make one checksum.
std::uint32_t crc32cCombine(std::uint32_t first, std::uint32_t second, std::size_t secondBytes);
// Payload checksum of a file of the given version.
std::uint32_t checksum(std::uint16_t version, const std::uint8_t* p, std::size_t n,
                       std::uint32_t crc = 0);

}  // namespace gux
