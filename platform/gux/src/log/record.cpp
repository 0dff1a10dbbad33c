// What a thread says to the logs kept here while it records: kept in order, given out later.
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gux_log.h"
#include "log/log_internal.h"

namespace {

struct StatusLine {
  std::string text;
};
struct Message {
  int level, minimum;
  std::string text;
};
struct Meter {
  gux::MeterCall call;
  int value;
};
struct ModelError {
  GxHandle owner;
  int category, subCode;
  GxHandle element;
  std::string text;
};

// Each thread its own: two threads recording at once never reach each other's record.
thread_local AxLogRecord* t_record = nullptr;

}  // namespace

struct AxLogRecord {
  std::vector<std::variant<gux::XmlEntry, StatusLine, Message, Meter, ModelError>> said;
};

AxLogRecord* gux::threadLogRecord() { return t_record; }

void gux::recordXmlEntry(AxLogRecord& record, XmlEntry e) { record.said.emplace_back(std::move(e)); }
void gux::recordStatusLine(AxLogRecord& record, const char* text) { record.said.emplace_back(StatusLine{text}); }
void gux::recordMessage(AxLogRecord& record, int level, int minimum, const char* text) {
  record.said.emplace_back(Message{level, minimum, text});
}
void gux::recordModelError(AxLogRecord& record, void* owner, int category, int subCode, void* element,
                           const char* text) {
  record.said.emplace_back(ModelError{static_cast<GxHandle>(owner), category, subCode, static_cast<GxHandle>(element),
                                      text ? text : ""});
}
void gux::recordMeterCall(AxLogRecord& record, MeterCall call, int value) {
  record.said.emplace_back(Meter{call, value});
}

AxLogRecord* ax_LogRecordCreate() { return new AxLogRecord; }

AxLogRecord* ax_LogRecordSet(AxLogRecord* record) { return std::exchange(t_record, record); }

int ax_LogRecordReplay(AxLogRecord* record) {
  if (!record) return 1;
  // Taken out first: replayed into itself (the replaying thread records into it) it would grow
  // while it is walked.
  auto said = std::move(record->said);
  record->said.clear();
  for (auto& s : said) {
    if (auto* e = std::get_if<gux::XmlEntry>(&s)) {
      gux::storeXmlEntry(std::move(*e));
    } else if (auto* l = std::get_if<StatusLine>(&s)) {
      ax_ShowMessageInStatusLog(l->text.c_str());
    } else if (auto* m = std::get_if<Message>(&s)) {
      ax_ShowMessageString(m->level, m->minimum, m->text.c_str());
    } else if (auto* e = std::get_if<ModelError>(&s)) {
      v3_LogErrorInfo(e->owner, e->category, e->subCode, e->element ? &e->element : nullptr, e->text.c_str());
    } else if (auto* c = std::get_if<Meter>(&s)) {
      switch (c->call) {
        case gux::MeterCall::ActivateMain: ax_ActivateProcessMeterMain(c->value); break;
        case gux::MeterCall::SetMain: ax_SetProcessMeterMain(c->value); break;
        case gux::MeterCall::ActivateSub: ax_ActivateProcessMeterSub(c->value); break;
        case gux::MeterCall::SetSub: ax_SetProcessMeterSub(c->value); break;
      }
    }
  }
  return 0;
}

int ax_LogRecordEmpty(const AxLogRecord* record) { return !record || record->said.empty() ? 1 : 0; }

void ax_LogRecordFree(AxLogRecord* record) {
  if (record && t_record == record) t_record = nullptr;
  delete record;
}
