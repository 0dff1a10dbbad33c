#include "MessageRecord.h"

#include <utility>

#include "Pontrel.h"
#include "ProgressLine.h"
#include "ReportMessageInternal.h"
#include "STEPErrorReporter.h"
#include "gux_log.h"

namespace {

// Each thread its own: two threads recording at once never reach each other's record.
thread_local MessageRecord* t_record = nullptr;

}  // namespace

MessageRecord* ThreadMessageRecord() { return t_record; }

MessageRecord::MessageRecord() = default;

MessageRecord::~MessageRecord() { ax_LogRecordFree(log_); }

MessageRecord::MessageRecord(MessageRecord&& other) noexcept
    : forcesNoFailure(other.forcesNoFailure),
      suppressing(other.suppressing),
      suppressed(std::exchange(other.suppressed, 0)),
      said_(std::move(other.said_)),
      onceKeys_(std::move(other.onceKeys_)),
      log_(std::exchange(other.log_, nullptr)) {
  other.said_.clear();
  other.onceKeys_.clear();
}

MessageRecord& MessageRecord::operator=(MessageRecord&& other) noexcept {
  if (this == &other) return *this;
  ax_LogRecordFree(log_);
  forcesNoFailure = other.forcesNoFailure;
  suppressing = other.suppressing;
  suppressed = std::exchange(other.suppressed, 0);
  said_ = std::move(other.said_);
  other.said_.clear();
  onceKeys_ = std::move(other.onceKeys_);
  other.onceKeys_.clear();
  log_ = std::exchange(other.log_, nullptr);
  return *this;
}

bool MessageRecord::Empty() const { return said_.empty() && suppressed == 0 && ax_LogRecordEmpty(log_) != 0; }

void MessageRecord::KeepLine(const char* prefix, const char* text) {
  said_.push_back(Said{Said::Line, 0, 0, nullptr, prefix, text, {}});
}

void MessageRecord::KeepCoded(const char* context, int code, int severity, const std::string& message) {
  said_.push_back(Said{Said::Coded, code, severity, nullptr, context, message, {}});
}

void MessageRecord::KeepToolkitReport(StepToolkitErrorReporter* reporter, int code, int severity,
                                      const std::string& text) {
  said_.push_back(Said{Said::ToolkitReport, code, severity, reporter, {}, text, {}});
}

void MessageRecord::KeepOncePerRun(const std::string& key, const char* text) {
  if (!onceKeys_.insert(key).second) return;
  said_.push_back(Said{Said::OncePerRun, 0, 0, nullptr, key, text, {}});
}

void MessageRecord::KeepProgress(const char* text) { said_.push_back(Said{Said::Progress, 0, 0, nullptr, {}, text, {}}); }

void MessageRecord::KeepRepeatedCounts() { said_.push_back(Said{Said::RepeatedCounts, 0, 0, nullptr, {}, {}, {}}); }

void MessageRecord::KeepAction(std::function<void()> action) {
  said_.push_back(Said{Said::Action, 0, 0, nullptr, {}, {}, std::move(action)});
}

bool MessageRecord::Replay() {
  if (recording_) return false;
  // Taken out first: what is replayed on a recording thread is kept again, maybe here.
  std::vector<Said> said = std::move(said_);
  said_.clear();
  onceKeys_.clear();
  for (const Said& s : said) {
    switch (s.kind) {
      case Said::Line: GiveOutLine(s.first.c_str(), s.second.c_str()); break;
      case Said::Coded: GiveOutCoded(s.first.c_str(), s.code, s.severity, s.second); break;
      case Said::ToolkitReport: s.reporter->Report(s.code, s.severity, "%s", s.second.c_str()); break;
      case Said::OncePerRun: WarnOncePerRun(s.first, s.second.c_str()); break;
      case Said::Progress: ShowProgressText(s.second.c_str()); break;
      case Said::RepeatedCounts: ShowRepeatedMessageCounts(); break;
      case Said::Action: s.action(); break;
    }
  }
  CountSuppressedReports(std::exchange(suppressed, 0));
  ax_LogRecordReplay(log_);
  return true;
}

MessageRecorder::MessageRecorder(MessageRecord& into) : record_(&into) {
  if (into.log_ == nullptr) into.log_ = ax_LogRecordCreate();
  into.recording_ = true;
  into.suppressing = false;
  outer_ = std::exchange(t_record, record_);
  outerLog_ = ax_LogRecordSet(into.log_);
}

MessageRecorder::~MessageRecorder() {
  ax_LogRecordSet(outerLog_);
  t_record = outer_;
  record_->recording_ = false;
}
