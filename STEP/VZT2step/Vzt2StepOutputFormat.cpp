#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <wincompat/crt.h>

#include "Vzt2StepSettings.h"

namespace vzt2step {
namespace {

constexpr std::int32_t kTorus = 16;
constexpr std::int32_t kDegenTorus = 32;

bool Is(const char* a, const char* b) { return _stricmp(a, b) == 0; }

void Complete(std::string& output, const char* extension) {
  std::printf("Output extension is set to %s by FileFormat option\n", extension);
  std::fflush(stdout);
  output += extension;
}

}  // namespace

void DecideOutputFormat(ov_TzVztToStepOpt& o, std::string& output) {
  using O = ov_TzVztToStepOpt;
  // Protocol and edition.
  if (o.Protocol != 1) {
    o.FileVersion = 1;
  } else if (o.ExternalReference != 0) {
    o.FileVersion = 2;
    o.Protocol = 2;
  } else if (o.FileVersion == 2) {
    o.Protocol = 2;
  } else if (o.FileVersion <= 0) {
    o.AnalyticSurface &= ~kDegenTorus;
  }
  if ((o.AnalyticSurface & kTorus) == 0) o.AnalyticSurface &= ~kDegenTorus;

  // The extension of the file name: a dot in a folder's name is no extension.
  const std::string extension = std::filesystem::path(output).extension().string();

  O::Format format = O::Format::Unknown;
  if (o.FileFormat[0] != '\0') {
    // A name no format has is left for the export to refuse.
    format = O::FormatFromName(o.FileFormat);
    if (format != O::Format::Unknown && !O::FormatAcceptsExtension(format, extension.c_str()))
      Complete(output, O::FormatExtension(format));
  } else {
    format = O::FormatFromExtension(extension.c_str());
    if (format == O::Format::Unknown) {
      format = O::Format::Step;
      if (!extension.empty()) {
        std::printf("Unknown extension %s is specified. .stp is used instead\n", extension.c_str());
        std::fflush(stdout);
      }
      output += O::FormatExtension(format);
    }
    O::SetText(o.FileFormat, O::FormatName(format));
  }
  if (format == O::Format::Part28 || format == O::Format::Part28Raw) o.Part28Output = true;

  if (o.XmlLogFileName[0] != '\0' && Is(o.XmlLogFileName, output.c_str())) {
    std::fputs("Outputfile name and xmllogfilename is same. Rename XML log.\n", stdout);
    std::fflush(stdout);
    std::string renamed = std::string(o.XmlLogFileName) + "_log";
    ov_TzVztToStepOpt::SetText(o.XmlLogFileName, renamed.c_str());
  }
  if (o.ExternalReference != 0 && o.ConvertEmptyPartAsFile) o.ConvertEmptyPart = true;
  if (o.Protocol >= 1 && o.Protocol <= 3) o.ConvertGeometryType = 1;
}

}  // namespace vzt2step
