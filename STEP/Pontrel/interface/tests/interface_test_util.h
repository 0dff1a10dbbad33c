// Small helpers of the interface tests: a scratch directory and a capture of the lines that
// reach the report log.
#pragma once

#include <string>

#include "test_support/files.h"
#include "test_support/report_capture.h"

namespace itest {

using test_support::ReadFile;
using test_support::WriteFile;

class ScratchDir : public test_support::ScratchDir {
 public:
  ScratchDir() : test_support::ScratchDir("pontrel_itf") {}
};

// The report log captured with the given debug level (quiet unless a test asks).
class ReportCapture : public test_support::ReportCapture {
 public:
  explicit ReportCapture(int debugLevel = 0) : test_support::ReportCapture(debugLevel) {}
};

}  // namespace itest
