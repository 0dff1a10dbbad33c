// State of one export run, shared by the top driver and every nested per-part driver:
// the file names already taken, the part files written, the product names of mode 2, and
// the counters the progress display sums.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "gux_types.h"

class G2SConversionStore {
 public:
  G2SConversionStore() = default;
  virtual ~G2SConversionStore();
  G2SConversionStore(const G2SConversionStore&) = delete;
  G2SConversionStore& operator=(const G2SConversionStore&) = delete;

  // Lower-case file stem -> next suffix number.
  std::map<std::string, std::uint64_t> FileStems;
  // Part component -> file name (with extension) of its saved external-reference file.
  std::map<GxHandle, std::string> PartFiles;
  // Written product name -> the component that uses it (ExternalReference 2).
  std::map<std::string, GxHandle> ProductNames;

  // Representations that a part without one of its own uses: bodies two parts share.
  std::set<GxHandle> SharedRepresentations;

  // Instances written, by type name, over every file of the run.
  std::map<std::string, std::uint64_t> WrittenTypes;

  // Annotations of the model written, with or without a presentation (a semantic dimension
  // alone has no callout).
  std::uint64_t AnnotationCount = 0;

  std::int32_t VolumeCount = 0;
  std::int32_t FaceCount = 0;
  std::int32_t IsolatedSurfaceCount = 0;
  std::int32_t CurveCount = 0;
};
