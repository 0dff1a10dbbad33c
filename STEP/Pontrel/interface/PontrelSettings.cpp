#include "PontrelSettings.h"

namespace {
long g_defaultLayer = -1;
bool g_convertLayer = false;
bool g_convertVisibility = false;
bool g_convertLineType = false;
bool g_convertLineWidth = false;
long g_characterMode = 2;
int g_textEncoding = -1;
std::FILE* g_reportLog = nullptr;
bool g_errorsIntoModel = false;
}  // namespace

namespace PontrelSettings {

long DefaultLayer() { return g_defaultLayer; }
void SetDefaultLayer(long layer) { g_defaultLayer = layer < 0 ? -1 : layer; }
bool ConvertLayer() { return g_convertLayer; }
void SetConvertLayer(bool on) { g_convertLayer = on; }
bool ConvertVisibility() { return g_convertVisibility; }
void SetConvertVisibility(bool on) { g_convertVisibility = on; }
bool ConvertLineType() { return g_convertLineType; }
void SetConvertLineType(bool on) { g_convertLineType = on; }
bool ConvertLineWidth() { return g_convertLineWidth; }
void SetConvertLineWidth(bool on) { g_convertLineWidth = on; }
long CharacterMode() { return g_characterMode; }
void SetCharacterMode(long mode) { g_characterMode = mode; }

int TextEncoding() { return g_textEncoding; }
void SetTextEncoding(int encoding) { g_textEncoding = encoding; }

std::FILE* ReportLog() { return g_reportLog; }
void SetReportLog(std::FILE* stream) { g_reportLog = stream; }
bool ErrorsIntoModel() { return g_errorsIntoModel; }
void SetErrorsIntoModel(bool on) { g_errorsIntoModel = on; }

std::string& NativeCadSystemText() {
  static std::string text = "STEP ";
  return text;
}

}  // namespace PontrelSettings
