#include "NotConverted.h"

#include <string>

#include "MessageRecord.h"
#include "PontrelRunContext.h"
#include "ReportMessageInternal.h"
#include "STEPErrorReporter.h"

namespace {

std::set<std::string>& Reported() { return CurrentPontrelRun().warnedKinds; }

// Whether the kind was warned about is the run's to say when the warning goes out: a
// recording thread keeps it for then.
void WarnOnce(const std::string& key, const char* text) {
  if (MessageRecord* record = ThreadMessageRecord()) record->KeepOncePerRun(key, text);
  else WarnOncePerRun(key, text);
}

}  // namespace

void WarnOncePerRun(const std::string& key, const char* text) {
  if (Reported().insert(key).second) ShowMessageLine(STEP_MSG_WARNING, 0, text);
}

void ReportNotConverted(const char* kind) {
  if (kind == nullptr) return;
  if (ThreadMessageRecord() != nullptr) WarnOnce(kind, (std::string(kind) + " not converted").c_str());
  else if (Reported().insert(kind).second) ShowMessageLineF(STEP_MSG_WARNING, 0, "%s not converted", kind);
}

void ReportLeftOut(const char* kind, const char* text) {
  if (kind == nullptr || text == nullptr) return;
  WarnOnce(std::string("left out: ") + kind, text);
}

void ResetNotConvertedReports() { Reported().clear(); }
