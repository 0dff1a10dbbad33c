#include "G2SPath.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>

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

using Format = ov_TzVztToStepOpt::Format;

}  // namespace

// ---- G2SPath ---------------------------------------------------------------------------------
G2SPath::G2SPath(const std::string& path) {
  const std::filesystem::path p(path);
  FileName = p.filename().string();
  Directory = p.parent_path().string();
  if (!Directory.empty() && Directory.back() != '/') Directory += '/';
  const std::string extension = p.extension().string();
  if (!extension.empty()) Extension = extension.substr(1);
}

bool G2SPath::HasFormatExtension(const std::string& format) const {
  return ov_TzVztToStepOpt::FormatAcceptsExtension(ov_TzVztToStepOpt::FormatFromName(format.c_str()),
                                                   Extension.c_str());
}

std::string G2SPath::GetStem(const std::string& format) const {
  if (HasFormatExtension(format)) return FileName.substr(0, FileName.size() - Extension.size() - 1);
  return FileName;
}

std::string G2SPath::GetLowerCaseStem(const std::string& format) const { return Lower(GetStem(format)); }

std::string G2SPath::FullPath() const { return Directory + FileName; }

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

  char full[4096];
  std::size_t dirUnits = 0;
  if (_fullpath(full, dir.empty() ? "." : dir.c_str(), sizeof full))
    dirUnits = Utf16Units(full) + 1;  // the separator after the directory
  else
    dirUnits = Utf16Units(dir);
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
G2SStepExporter::G2SStepExporter(const ov_TzVztToStepOpt* options, G2SRunContext& run)
    : options_(options), run_(&run), schema_(std::make_shared<FileSchemaState>()) {}

Format G2SStepExporter::OutputFormat() const { return ov_TzVztToStepOpt::FormatFromName(options_->FileFormat); }

bool G2SStepExporter::Prepare(stepkit::Design* design, const G2SPath& path, stepkit::WriteOptions& opts) const {
  const Format format = OutputFormat();
  if (format == Format::Unknown) {
    ShowMessageLine(STEP_MSG_ERROR, 0, "Unknown FileFormat type.");
    return false;
  }
  std::string stem = path.FileName;
  if (!path.Extension.empty()) stem.resize(stem.size() - path.Extension.size() - 1);
  design->setName(stem);

  // The binary working format has no open equivalent: it is written as zipped Part 21.
  opts.format = format == Format::Step        ? stepkit::Format::Part21
                : format == Format::Part28    ? stepkit::Format::Part28
                : format == Format::Part28Raw ? stepkit::Format::Part28Raw
                                              : stepkit::Format::Part21Zip;
  // Set on every save: an earlier save of the process must not decide this one.
  opts.lineWidth = options_->RemoveStepEncodedStringLineFeed ? 0 : 70;
  // The hook keeps the state alive: a stream may outlive the exporter that began it.
  schema_->protocol = options_->Protocol;
  schema_->externalReference = options_->ExternalReference;
  schema_->fileVersion = options_->FileVersion;
  // The run outlives every design it writes, streamed ones included.
  opts.fileSchemaHook = [state = schema_, run = run_](const stepkit::Design& d, std::size_t i) {
    if (run->silentFileSchemaHooks > 0)
      --run->silentFileSchemaHooks;
    else
      state->written = true;
    return FileSchemaText(state->protocol, state->externalReference, state->fileVersion, d, i);
  };
  opts.progress = [run = run_](std::size_t done) {
    return ShowProgress(*run, &done, static_cast<std::int64_t>(done));
  };
  opts.progressStep = static_cast<std::size_t>(G2SProgress::GetStepSize());
  // Every instance is checked against the schema as it is written: never a silently invalid file.
  opts.check = true;
  // A stream formats what each part spilled on threads of its own while the next part converts:
  // as many as the run's share-out gives it, beside this one.
  opts.threads = 1 + ExportSharesFor(run_->ThreadSetting(options_->Threads)).formatters;
  return true;
}

bool G2SStepExporter::BeginStream(stepkit::Design* design, const G2SPath& path) {
  if (!design || !run_->streaming) return false;
  stepkit::WriteOptions opts;
  // An unknown format is reported by the save.
  if (OutputFormat() == Format::Unknown || !Prepare(design, path, opts)) return false;
  if (opts.format != stepkit::Format::Part21 && opts.format != stepkit::Format::Part21Zip) return false;
  // The stream reports its write failures and violations during the conversion, so its sink
  // must live as long.
  schema_->written = false;
  if (!design->beginStream(path.FullPath(), opts, SaveReporter())) return false;
  // A FILE_SCHEMA the hook did not supply needs saves from scratch, which a stream cannot give.
  if (schema_->written) return true;
  design->endStream();
  return false;
}

bool G2SStepExporter::Save(stepkit::Design* design, const G2SPath& path) {
  if (!design) return false;
  stepkit::WriteOptions opts;
  if (!Prepare(design, path, opts)) return false;

  stepkit::Messages* msgs = &SaveReporter();
  const std::string target = path.FullPath();

  // The header went out when the stream began, its FILE_SCHEMA checked there.
  if (design->streaming()) {
    NoteStream({true, design->spilledReads(), design->spilledChanges()});
    return stepkit::write(*design, target, opts, *msgs);
  }
  NoteStream({});
  schema_->written = false;
  if (!stepkit::write(*design, target, opts, *msgs)) return false;
  int saves = 1;
  while (!schema_->written) {
    if (saves >= kMaxSaves) return false;
    if (!stepkit::write(*design, target, opts, *msgs)) return false;
    ++saves;
    ShowMessageLineF(STEP_MSG_WARNING, 1, "'%s' FILE_SCHEMA is invalid. Retry save.", design->name().c_str());
  }
  return true;
}

void G2SStepExporter::NoteStream(const OutputStreamCounts& counts) {
  if (run_->streamSeen) *run_->streamSeen = counts;
}

// ---- the FILE_SCHEMA text ------------------------------------------------------------------

std::string FileSchemaText(std::int32_t protocol, std::int32_t externalReference, std::int32_t fileVersion,
                           const stepkit::Design& design,
                           std::size_t schemaIndex) {
  using stepkit::SchemaId;
  switch (protocol) {
    case 0:
      return {};
    case 1:
      // Edition 2 content (external references; presentation and styles with FileVersion 2)
      // is declared as edition 2: the first edition's readers do not know its types.
      if (externalReference == 1 || externalReference == 2 || fileVersion == 2)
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
