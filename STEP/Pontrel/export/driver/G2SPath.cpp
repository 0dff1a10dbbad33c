#include "G2SPath.h"

#include <cctype>
#include <cstring>

#include <stepkit/schema.h>
#include <stepkit/stepkit.h>
#include <wincompat/file.h>

#include "G2SConversionStore.h"
#include "G2SProgress.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

using STEPUtil::EqualsNoCase;

// Extensions accepted for each format name.
std::vector<const char*> FormatExtensions(const std::string& format) {
  std::string f = Lower(format);
  if (f == "step" || f == "p21") return {"stp", "step", "ste"};
  if (f == "step-zip" || f == "p21-zip") return {"stp", "step", "ste", "stpz"};
  if (f == "p28") return {"p28"};
  if (f == "p28-raw") return {"xml"};
  if (f == "rosebin" || f == "binary" || f == "rose") return {"rose"};
  return {};
}

// UTF-16 units of a UTF-8 text (4-byte sequences take two).
std::size_t Utf16Units(const std::string& text) {
  std::size_t units = 0;
  for (unsigned char b : text) {
    if ((b & 0xC0) == 0x80) continue;
    units += (b >= 0xF0) ? 2 : 1;
  }
  return units;
}

// The longest prefix of whole characters within the given UTF-16 units.
std::string CutToUnits(const std::string& text, std::size_t room) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    std::size_t need = b >= 0xF0 ? 2 : 1;
    if (units + need > room || i + len > text.size()) break;
    units += need;
    i += len;
  }
  return text.substr(0, i);
}

std::string Base17(std::uint64_t n) {
  static const char kDigits[] = "0123456789abcdefg";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[n % 17]);
    n /= 17;
  } while (n != 0);
  return out;
}

// A part name must stay a plain file name inside the output directory, whatever it holds.
std::string SanitiseFileName(std::string text) {
  for (char& c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || std::strchr("\\/:*?\"<>|", c) != nullptr) c = '_';
  }
  return text;
}

std::string NativePath(std::string path) {
  if (path.rfind(".\\", 0) == 0) path.erase(0, 2);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// FILE_SCHEMA hook state.
std::int32_t g_protocol = 0;
std::int32_t g_externalReference = 0;
std::int32_t g_fileVersion = 0;
bool g_schemaWritten = false;
int g_suppressFlag = 0;
bool g_streaming = true;
OutputStreamCounts g_lastStream;

}  // namespace

// ---- G2SPath ---------------------------------------------------------------------------------
G2SPath::G2SPath(const std::string& path) {
  std::size_t sep = path.rfind('\\');
  if (sep == std::string::npos) sep = path.rfind('/');
  if (sep == std::string::npos) sep = path.rfind(':');
  if (sep == std::string::npos) {
    Directory = ".\\";
    FileName = path;
  } else {
    Directory = path.substr(0, sep + 1);
    FileName = path.substr(sep + 1);
  }
  std::size_t dot = FileName.rfind('.');
  if (dot != std::string::npos) Extension = FileName.substr(dot + 1);
}

bool G2SPath::HasFormatExtension(const std::string& format) const {
  if (Extension.empty()) return false;
  for (const char* ext : FormatExtensions(format))
    if (EqualsNoCase(Extension, ext)) return true;
  return false;
}

std::string G2SPath::GetStem(const std::string& format) const {
  if (HasFormatExtension(format)) return FileName.substr(0, FileName.size() - Extension.size() - 1);
  return FileName;
}

std::string G2SPath::GetLowerCaseStem(const std::string& format) const { return Lower(GetStem(format)); }

std::string G2SPath::FullPath() const { return NativePath(Directory + FileName); }

// ---- G2SPathCreator --------------------------------------------------------------------------
std::string G2SPathCreator::CreatePath(const char* directory, const char* name, const char* extension) {
  if (!name) return {};
  const std::string dir = directory ? directory : "";
  std::string text = name;
  if (asciiName_) {
    text = STEPUtil::EncodeStepText(STEPUtil::ConvertUtf8ToAnsi(name));
    for (char& c : text)
      if (c == '\\') c = '_';
  }
  text = SanitiseFileName(text);
  std::size_t first = text.find_first_not_of(' ');
  text = first == std::string::npos ? std::string() : text.substr(first);
  if (text.find_first_not_of('.') == std::string::npos) text = "unnamed_";

  std::string native = NativePath(dir);
  char full[4096];
  std::size_t dirUnits = 0;
  if (_fullpath(full, native.empty() ? "." : native.c_str(), sizeof full))
    dirUnits = Utf16Units(full) + 1;  // the separator after the directory
  else
    dirUnits = Utf16Units(native);
  if (dirUnits >= 251) return {};  // no room for a name: the caller reports it
  const std::size_t room = 251 - dirUnits;
  if (Utf16Units(text) > room) text = CutToUnits(text, room);

  if (store_) {
    const std::string base = text;
    for (;;) {
      auto it = store_->FileStems.find(Lower(text));
      if (it == store_->FileStems.end()) {
        store_->FileStems.emplace(Lower(text), 1);
        break;
      }
      const std::string suffix = "_" + Base17(it->second++);
      if (Utf16Units(base) + suffix.size() > room)
        text = CutToUnits(base, room > suffix.size() ? room - suffix.size() : 0) + suffix;
      else
        text = text + suffix;
    }
  }

  std::string ext = extension ? extension : "";
  if (EqualsNoCase(ext, "stpZ")) ext = "stp";
  return dir + text + (ext.empty() ? "" : "." + ext);
}

// The data layer's messages while saving go to the library's reporter; its errors (a violation
// the write-time check found, naming the instance, or a file that cannot be written) are the
// run's errors and are shown as ERROR lines too. One sink for the whole process: a stream
// reports into it while the conversion goes on.
namespace {
class SaveMessages final : public stepkit::Messages {
 public:
  void report(stepkit::Severity severity, std::string_view context, std::string_view text) override {
    if (STEPErrorReporter* r = GetSTEPErrorReporter()) r->report(severity, context, text);
    if (severity < stepkit::Severity::Error) return;
    std::string line(context);
    if (!line.empty()) line += ": ";
    line += text;
    ShowMessageLine(STEP_MSG_ERROR, 0, line.c_str());
  }
};

stepkit::Messages& SaveReporter() {
  static SaveMessages sink;
  return sink;
}
}  // namespace

// ---- G2SStepExporter -------------------------------------------------------------------------
const char* G2SStepExporter::GetFileFormat() const {
  std::string f = Lower(options_->FileFormat);
  if (f == "step" || f == "p21") return "step";
  if (f == "step-zip" || f == "p21-zip") return "step-zip";
  if (f == "p28") return "p28";
  if (f == "p28-raw") return "p28-raw";
  // The export program names its .rose output "rose".
  if (f == "rosebin" || f == "binary" || f == "rose") return "rosebin";
  return nullptr;
}

bool G2SStepExporter::Prepare(stepkit::Design* design, const G2SPath& path, stepkit::WriteOptions& opts) const {
  const char* format = GetFileFormat();
  if (!format) {
    ShowMessageLine(STEP_MSG_ERROR, 0, "Unknown FileFormat type.");
    return false;
  }
  std::string stem = path.FileName;
  if (!path.Extension.empty()) stem.resize(stem.size() - path.Extension.size() - 1);
  design->setName(stem);

  std::string f = format;
  // The binary working format has no open equivalent: it is written as zipped Part 21.
  opts.format = f == "step"       ? stepkit::Format::Part21
                : f == "p28"      ? stepkit::Format::Part28
                : f == "p28-raw"  ? stepkit::Format::Part28Raw
                                  : stepkit::Format::Part21Zip;
  // Set on every save: an earlier save of the process must not decide this one.
  opts.lineWidth = options_->RemoveStepEncodedStringLineFeed ? 0 : 70;
  opts.fileSchemaHook = [](const stepkit::Design& d, std::size_t i) { return FileSchemaCallback(d, i); };
  opts.progress = [](std::size_t done) { return ShowProgress(&done, static_cast<std::int64_t>(done)); };
  opts.progressStep = static_cast<std::size_t>(G2SProgress::GetStepSize());
  // Every instance is checked against the schema as it is written: never a silently invalid file.
  opts.check = true;
  return true;
}

bool G2SStepExporter::BeginStream(stepkit::Design* design, const G2SPath& path) {
  if (!design || !g_streaming) return false;
  stepkit::WriteOptions opts;
  // An unknown format is reported by the save.
  if (!GetFileFormat() || !Prepare(design, path, opts)) return false;
  if (opts.format != stepkit::Format::Part21 && opts.format != stepkit::Format::Part21Zip) return false;
  // The stream reports its write failures and violations during the conversion, so its sink
  // must live as long.
  ResetFileSchemaFlag();
  if (!design->beginStream(path.FullPath(), opts, SaveReporter())) return false;
  // A FILE_SCHEMA the hook did not supply needs saves from scratch, which a stream cannot give.
  if (IsFileSchemaWritten()) return true;
  design->endStream();
  return false;
}

bool G2SStepExporter::Save(stepkit::Design* design, const G2SPath& path, const std::string& extension) {
  if (!design) return false;
  (void)extension;
  stepkit::WriteOptions opts;
  if (!Prepare(design, path, opts)) return false;

  stepkit::Messages* msgs = &SaveReporter();
  const std::string target = path.FullPath();

  // The header went out when the stream began, its FILE_SCHEMA checked there.
  if (design->streaming()) {
    g_lastStream = {true, design->spilledReads(), design->spilledChanges()};
    return stepkit::write(*design, target, opts, *msgs);
  }
  g_lastStream = {};
  ResetFileSchemaFlag();
  if (!stepkit::write(*design, target, opts, *msgs)) return false;
  int saves = 1;
  while (!IsFileSchemaWritten()) {
    if (saves >= kMaxSaves) return false;
    if (!stepkit::write(*design, target, opts, *msgs)) return false;
    ++saves;
    ShowMessageLineF(STEP_MSG_WARNING, 1, "'%s' FILE_SCHEMA is invalid. Retry save.", design->name().c_str());
  }
  return true;
}

// ---- FILE_SCHEMA hook ------------------------------------------------------------------------
void SetSchemaProtocol(std::int32_t protocol) { g_protocol = protocol; }
void SetSchemaExternalReference(std::int32_t externalReference) { g_externalReference = externalReference; }
void SetSchemaFileVersion(std::int32_t fileVersion) { g_fileVersion = fileVersion; }
void ResetFileSchemaFlag() { g_schemaWritten = false; }
void SetFileSchemaFlag() { g_schemaWritten = true; }
bool IsFileSchemaWritten() { return g_schemaWritten; }
void SetFileSchemaFlagSuppression(int count) { g_suppressFlag = count; }
void SetOutputStreaming(bool on) { g_streaming = on; }
OutputStreamCounts LastOutputStreamCounts() { return g_lastStream; }

std::string FileSchemaCallback(const stepkit::Design& design, std::size_t schemaIndex) {
  if (g_suppressFlag > 0)
    --g_suppressFlag;
  else
    SetFileSchemaFlag();
  using stepkit::SchemaId;
  switch (g_protocol) {
    case 0:
      return {};
    case 1:
      // Edition 2 content (external references; presentation and styles with FileVersion 2)
      // is declared as edition 2: the first edition's readers do not know its types.
      if (g_externalReference == 1 || g_externalReference == 2 || g_fileVersion == 2)
        return std::string(stepkit::fileSchemaName(SchemaId::AP203e2));
      return std::string(stepkit::fileSchemaName(SchemaId::AP203e1));
    case 2: return std::string(stepkit::fileSchemaName(SchemaId::AP203e2));
    case 3: return std::string(stepkit::fileSchemaName(SchemaId::AP214e3));
    case 4: return std::string(stepkit::fileSchemaName(SchemaId::AP242e1));
    case 5: return std::string(stepkit::fileSchemaName(SchemaId::AP242e2));
    case 6: return std::string(stepkit::fileSchemaName(SchemaId::AP242e3));
    case 7: return std::string(stepkit::fileSchemaName(SchemaId::AP242e4));
    default: {
      // The design's own schema: the names its header carries, else the schema whose
      // application protocol definition the header code writes for these codes.
      const auto& schemas = design.header().schemas;
      if (schemaIndex < schemas.size() && !schemas[schemaIndex].empty()) return schemas[schemaIndex];
      return std::string(stepkit::fileSchemaName(SchemaId::AP242e1));
    }
  }
}
