#include "STEPErrorReporter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "MessageRecord.h"
#include "Pontrel.h"
#include "PontrelRunContext.h"
#include "PontrelSettings.h"
#include "ReportMessageInternal.h"
#include "gux_env.h"
#include "gux_log.h"
#include "gux_v3.h"

namespace {

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

struct TableEntry {
  int code;
  int severity;
  const char* leading;
  bool withText;
  const char* trailing;
};

constexpr TableEntry kMessageTable[] = {
    {1, 1, "", true, ""},
    {101, 3, "Unknown STEP file schema \"", true, "\" encountered"},
    {102, 3, "Cannot find STEP file schema", false, ""},
    {103, 2, "Default STEP file schema \"", true, "\" was loaded"},
    {104, 2, "Original STEP file tolerance of ", true, ""},
    {1001, 3, "Entity type ", true, " is unsupported yet"},
    {1002, 2, "Skipped unsupported entity type ", true, ""},
    {2001, 3, "Curve type ", true, " is unsupported yet"},
    {2002, 3, "Invalid ellipse", false, ""},
    {2003, 3, "Invalid pcurve", false, ""},
    {2004, 3, "Invalid composite curve #", true, ""},
    {2005, 3, "Invalid arc", false, ""},
    {2006, 3, "Could not load curve #", true, ""},
    {2007, 3, "Invalid knot vector of b-spline curve #", true, ""},
    {3001, 3, "Could not load surface #", true, ""},
    {3002, 3, "Surface type ", true, " is unsupported yet"},
    {3003, 3, "Invalid revolved surface", false, ""},
    {3004, 3, "Invalid u-knot vector of bspline surface #", true, ""},
    {3005, 3, "Invalid v-knot vector of bspline surface #", true, ""},
    {3006, 2, "Incosistent U-Close flag of bspline surface #", true, ""},
    {3007, 2, "Incosistent V-Close flag of bspline surface #", true, ""},
    {4001, 3, "Edge #", true, " in file does not have a curve"},
    {4002, 3, "Edge #", true, "s in file is missing vertex"},
    {4003, 3, "Edge direction flag is flipped for curve #", true, ""},
    {4004, 3, "Edge vertex is not on underlying curve #", true, ""},
    {10001, 3, "Missing closed_shell in manifold_solid_brep #", true, ". Fix STEP file!"},
    {20001, 2, "Externally referenced STEP file \"", true, "\" not found"},
    {20002, 3, "Missing reference to external STEP file", false, ""},
    {20003, 2, "No \"product\" defined in STEP file", false, ""},
    {20004, 2, "As illegal character is found in STEP file line \"", true,
     "\", 2byte characters may not be translated correctly."},
    {20005, 2, "Something is wrong with a part conversion.", false, ""},
};

// On the console a message that comes back again and again (a tolerance reset per part, a
// failure per face) is shown in full the first few times; the rest of its kind are counted and
// the count is shown once at the end of the run. A kind is the level and the text with its
// figures left out, so that "curve #12" and "curve #13" are one kind. A report log keeps every
// line.
constexpr int kShownInFull = 5;

std::string KindOf(const char* prefix, const char* text) {
  std::string kind(prefix);
  kind += '\t';
  for (const char* c = text; *c; ++c) {
    if (std::isdigit(static_cast<unsigned char>(*c))) {
      if (kind.back() != '#') kind += '#';
      while (c[1] != '\0' && (std::isdigit(static_cast<unsigned char>(c[1])) || c[1] == '.' || c[1] == 'e' ||
                               c[1] == '-' || c[1] == '+'))
        ++c;
      continue;
    }
    kind += *c;
  }
  return kind;
}

// False when the line is one of a kind already shown in full often enough.
bool CountForConsole(const char* prefix, const char* text) {
  PontrelRunContext& r = CurrentPontrelRun();
  const std::string kind = KindOf(prefix, text);
  auto [at, added] = r.repeatedIndex.emplace(kind, r.repeated.size());
  if (added) r.repeated.push_back(PontrelRunContext::RepeatedKind{prefix, {}, 0});
  PontrelRunContext::RepeatedKind& k = r.repeated[at->second];
  k.lastText = text;
  return ++k.count <= kShownInFull;
}

std::string WithThousands(long n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// False when the line did not reach its stream; a recording thread's line reaches it later.
bool WriteLine(const char* prefix, const char* text) {
  if (MessageRecord* record = ThreadMessageRecord()) {
    record->KeepLine(prefix, text);
    return true;
  }
  std::FILE* log = PontrelSettings::ReportLog();
  std::FILE* out = log != nullptr ? log : stdout;
  if (log == nullptr && !CountForConsole(prefix, text)) return true;
  EndOpenProgressLine(out);
  bool written = std::fprintf(out, "%s: %s\n", prefix, text) >= 0;
  const bool reached = std::fflush(out) == 0 && written && !std::ferror(out);
  // A log that cannot take a line (its disk full, its device gone) must not take the run's
  // errors with it: an ERROR line the log did not take is shown on the console's error stream.
  if (!reached && log != nullptr && std::strncmp(prefix, "ERROR", 5) == 0) {
    EndOpenProgressLine(stdout);
    std::fprintf(stderr, "%s: %s\n", prefix, text);
    std::fflush(stderr);
  }
  return reached;
}

}  // namespace

bool GiveOutLine(const char* prefix, const char* text) { return WriteLine(prefix, text); }

void ShowRepeatedMessageCounts() {
  if (MessageRecord* record = ThreadMessageRecord()) {
    record->KeepRepeatedCounts();
    return;
  }
  PontrelRunContext& r = CurrentPontrelRun();
  for (const PontrelRunContext::RepeatedKind& k : r.repeated) {
    if (k.count <= kShownInFull) continue;
    EndOpenProgressLine(stdout);
    std::fprintf(stdout, "%s: %s more like \"%s\" (%s in all, the first %d shown above)\n", k.prefix.c_str(),
                 WithThousands(k.count - kShownInFull).c_str(), k.lastText.c_str(), WithThousands(k.count).c_str(),
                 kShownInFull);
  }
  std::fflush(stdout);
  r.repeatedIndex.clear();
  r.repeated.clear();
}

// ---- toolkit reporter ----------------------------------------------------------------------

StepToolkitErrorReporter::~StepToolkitErrorReporter() = default;

void StepToolkitErrorReporter::Report(int code, int severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format ? FormatV(format, args) : std::string();
  va_end(args);
  if (MessageRecord* record = ThreadMessageRecord()) {
    record->KeepToolkitReport(this, code, severity, text);
    return;
  }
  ++reportCount_;
  lastCode_ = code;
  lastSeverity_ = severity;
  lastText_ = text;
  if (quiet_) return;
  std::FILE* out = logStream_ != nullptr ? logStream_ : stderr;
  EndOpenProgressLine(out);
  const char* frame = frames_.empty() ? "" : frames_.back().c_str();
  std::fprintf(out, "[%s] %d/%d %s\n", frame, code, severity, text.c_str());
  std::fflush(out);
}

void StepToolkitErrorReporter::report(stepkit::Severity severity, std::string_view context, std::string_view text) {
  int level = static_cast<int>(severity) + 1;  // Info 1 ... Fatal 4
  std::string line(context);
  if (!line.empty()) line += ": ";
  line += text;
  Report(0, level, "%s", line.c_str());
}

STEPErrorReporter::~STEPErrorReporter() = default;

STEPErrorReporter* GetSTEPErrorReporter() { return CurrentPontrelRun().reporter; }
void SetSTEPErrorReporter(STEPErrorReporter* reporter) { CurrentPontrelRun().reporter = reporter; }

// ---- levels and the table ----------------------------------------------------------------

const char* MessageLevelPrefix(int level) {
  switch (level) {
    case STEP_MSG_STATUS: return "STATUS ";
    case STEP_MSG_INFO: return "INFO   ";
    case STEP_MSG_WARNING: return "WARNING";
    case STEP_MSG_ERROR: return "ERROR  ";
    default: return "";
  }
}

MessageText MessageTextByCode(int code, const char* text) {
  const char* t = text ? text : "";
  for (const TableEntry& e : kMessageTable) {
    if (e.code != code) continue;
    MessageText m;
    m.severity = e.severity;
    m.text = e.leading;
    if (e.withText) m.text += t;
    m.text += e.trailing;
    return m;
  }
  return MessageText{0, t};
}

// ---- printing ---------------------------------------------------------------------------------

void ShowMessageLine(int level, int minimum, const char* text) { WriteMessageLine(level, minimum, text); }

bool MessageLineShown(int level, int minimum) { return ax_GetDebugLevel(level) >= minimum; }

bool WriteMessageLine(int level, int minimum, const char* text) {
  if (text == nullptr) return true;
  if (!MessageLineShown(level, minimum)) return true;
  return WriteLine(MessageLevelPrefix(level), text);
}

void ShowMessageLineF(int level, int minimum, const char* format, ...) {
  if (format == nullptr || !MessageLineShown(level, minimum)) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  ShowMessageLine(level, minimum, text.c_str());
}

namespace {

// True, and counted, when the calling thread's coded messages are silenced now.
bool Suppressed() {
  if (MessageRecord* record = ThreadMessageRecord()) {
    if (record->suppressing) ++record->suppressed;
    return record->suppressing;
  }
  PontrelRunContext& run = CurrentPontrelRun();
  if (run.reportSuppressed) ++run.reportsSuppressed;
  return run.reportSuppressed;
}

}  // namespace

void ReportMessageWithSeverity(const char* context, int code, int severity, const std::string& message) {
  if (context == nullptr || Suppressed()) return;
  GiveOutCoded(context, code, severity, message);
}

void GiveOutCoded(const char* context, int code, int severity, const std::string& message) {
  // Kept whole: the frame is the shared reporter's, pushed and popped around its report.
  if (MessageRecord* record = ThreadMessageRecord()) {
    record->KeepCoded(context, code, severity, message);
    return;
  }
  STEPErrorReporter* reporter = CurrentPontrelRun().reporter;
  if (reporter != nullptr) {
    reporter->PushFrame(context);
    reporter->Report(code, severity, "%s", message.c_str());
  }
  std::string line = std::string(context) + ": " + message;
  int level = STEP_MSG_STATUS;
  bool show = true;
  if (severity == 2) {
    level = STEP_MSG_WARNING;
    // The data layer's complaints about the optional product type are noise.
    if (line.find("'PRODUCT_TYPE'") != std::string::npos) show = false;
  } else if (severity == 3 || severity == 4) {
    level = STEP_MSG_ERROR;
  }
  if (show) ax_ShowMessageString(level, 0, line.c_str());
  if (reporter != nullptr) reporter->PopFrame();
}

void ReportMessage(const char* context, int code, const char* text) {
  if (context == nullptr || Suppressed()) return;
  std::string message = text ? text : "";
  int severity = 0;
  if (code > 1) {
    MessageText m = MessageTextByCode(code, text);
    message = std::move(m.text);
    severity = m.severity;
  }
  ReportMessageWithSeverity(context, code, severity, message);
}

void SetReportSuppression(bool on) {
  if (MessageRecord* record = ThreadMessageRecord()) record->suppressing = on;
  else CurrentPontrelRun().reportSuppressed = on;
}
bool IsReportSuppressed() {
  if (MessageRecord* record = ThreadMessageRecord()) return record->suppressing;
  return CurrentPontrelRun().reportSuppressed;
}
unsigned long SuppressedReportCount() {
  if (MessageRecord* record = ThreadMessageRecord()) return record->suppressed;
  return CurrentPontrelRun().reportsSuppressed;
}
void CountSuppressedReports(unsigned long count) {
  if (MessageRecord* record = ThreadMessageRecord()) record->suppressed += count;
  else CurrentPontrelRun().reportsSuppressed += count;
}

// ---- error lines ----------------------------------------------------------------------------

void LogError(GxHandle model3, int category, int subCode, GxHandle* detail, const char* text) {
  if (text == nullptr) return;
  WriteLine("ERROR  ", text);
  if (PontrelSettings::ErrorsIntoModel()) v3_LogErrorInfoInModel(model3, category, subCode, detail, text);
}

void LogCompRepError(GxHandle representation, int category, int subCode, GxHandle* detail, const char* text) {
  if (text == nullptr) return;
  WriteLine("ERROR  ", text);
  if (PontrelSettings::ErrorsIntoModel())
    v3_LogErrorInfo(v3_CastCompRepToElementOwner(representation), category, subCode, detail, text);
}

int KernelWarningCallback(int kind, const char* text) {
  if (text == nullptr) return 1;
  if (kind == 0 || kind == 2) {
    GxHandle model3 = nullptr;
    v3_GetModel(ax_GetModel(), &model3);
    LogError(model3, 0, 0, nullptr, text);
  }
  if (kind == 2) ++CurrentPontrelRun().contentLost;
  return 0;
}

// ---- forced failures --------------------------------------------------------------------------

std::string EnvironmentValue(const char* name) {
  if (name == nullptr) return {};
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool AnyForcedFailure() {
  for (const char* variable : {"ORV_TEST_XML_ERROR1", "ORV_TEST_XML_ERROR2", "ORV_TEST_XML_ERROR3"})
    if (!EnvironmentValue(variable).empty()) return true;
  return false;
}

bool ForcedFailureHook(std::string_view stepName) {
  // Asked for every element converted: a look along a few names, shortest test first, costs
  // less than a tree of them.
  // A part converted ahead of its turn was handed out only while no step was named: its
  // thread leaves the run's list of names alone.
  if (const MessageRecord* record = ThreadMessageRecord(); record && record->forcesNoFailure) return false;
  std::vector<std::string>& seen = CurrentPontrelRun().seenStepNames;
  if (std::find(seen.begin(), seen.end(), stepName) != seen.end()) return false;
  seen.emplace_back(stepName);
  for (const char* variable : {"ORV_TEST_XML_ERROR1", "ORV_TEST_XML_ERROR2", "ORV_TEST_XML_ERROR3"})
    if (stepName == EnvironmentValue(variable)) return true;
  return false;
}
