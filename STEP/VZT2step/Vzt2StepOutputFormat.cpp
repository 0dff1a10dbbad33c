#include <cstdio>
#include <cstring>
#include <string>

#include <wincompat/crt.h>

#include "Vzt2StepSettings.h"

namespace vzt2step {
namespace {

constexpr std::int32_t kTorus = 16;
constexpr std::int32_t kDegenTorus = 32;

bool Is(const char* a, const char* b) { return _stricmp(a, b) == 0; }

bool OneOf(const std::string& extension, std::initializer_list<const char*> accepted) {
  for (const char* e : accepted)
    if (Is(extension.c_str(), e)) return true;
  return false;
}

void Complete(std::string& output, const char* extension) {
  std::printf("Output extension is set to %s by FileFormat option\n", extension);
  std::fflush(stdout);
  output += extension;
}

}  // namespace

void DecideOutputFormat(ov_TzVztToStepOpt& o, std::string& output) {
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

  // The extension runs from the last dot of the whole path.
  std::size_t dot = output.find_last_of('.');
  std::string extension = dot == std::string::npos ? std::string() : output.substr(dot);

  if (o.FileFormat[0] != '\0') {
    const char* f = o.FileFormat;
    if (Is(f, "step")) {
      if (!OneOf(extension, {".stp", ".ste", ".step"})) Complete(output, ".stp");
    } else if (Is(f, "step-zip")) {
      if (!OneOf(extension, {".stp", ".ste", ".step", ".stpZ"})) Complete(output, ".stpZ");
    } else if (Is(f, "p28")) {
      if (!OneOf(extension, {".p28"})) Complete(output, ".p28");
      o.Part28Output = true;
    } else if (Is(f, "p28-raw")) {
      if (!OneOf(extension, {".xml"})) Complete(output, ".xml");
      o.Part28Output = true;
    } else if (Is(f, "rose")) {
      if (!OneOf(extension, {".rose"})) Complete(output, ".rose");
    }
  } else if (OneOf(extension, {".p28"})) {
    ov_TzVztToStepOpt::SetText(o.FileFormat, "p28");
    o.Part28Output = true;
  } else if (OneOf(extension, {".xml"})) {
    ov_TzVztToStepOpt::SetText(o.FileFormat, "p28-raw");
    o.Part28Output = true;
  } else if (OneOf(extension, {".stpz"})) {
    ov_TzVztToStepOpt::SetText(o.FileFormat, "step-zip");
  } else if (OneOf(extension, {".stp", ".ste", ".step"})) {
    ov_TzVztToStepOpt::SetText(o.FileFormat, "step");
  } else if (OneOf(extension, {".rose"})) {
    ov_TzVztToStepOpt::SetText(o.FileFormat, "rose");
  } else {
    ov_TzVztToStepOpt::SetText(o.FileFormat, "step");
    if (!extension.empty()) {
      std::printf("Unknown extension %s is specified. .stp is used instead\n", extension.c_str());
      std::fflush(stdout);
    }
    output += ".stp";
  }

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
