#pragma once
// Shared by the environment and log parts of the library.
#include <string>
#include <utility>
#include <vector>

struct AxLogRecord;

namespace gux {
// A warning or error of the library itself: to the registered warning callback (kind 0),
// else shown as an ERROR message.
void reportProblem(const std::string& text);
// Content of the model lost (warning kind 2): said as an error, and counted by the caller as a
// loss, not a message only.
void reportLoss(const std::string& text);
int switchValue(int number);                  // 0 for numbers outside the table
const std::vector<int>& switchTable();

// One entry of the XML log, formatted as it will be written.
struct XmlEntry {
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string text;
};
// Into the XML log when it is open.
void storeXmlEntry(XmlEntry e);

// The calling thread's record (ax_LogRecordSet), null when what it says goes out at once.
AxLogRecord* threadLogRecord();
// What a thread with a record says, kept in it instead of given out.
void recordXmlEntry(AxLogRecord& record, XmlEntry e);
void recordStatusLine(AxLogRecord& record, const char* text);
void recordMessage(AxLogRecord& record, int level, int minimum, const char* text);
// A model error-log entry a reading thread makes while the shared model is being read
// (ax_BeginModelReadPhase): written into the model when replayed, as v3_LogErrorInfo.
void recordModelError(AxLogRecord& record, void* owner, int category, int subCode, void* element, const char* text);
enum class MeterCall { ActivateMain, SetMain, ActivateSub, SetSub };
void recordMeterCall(AxLogRecord& record, MeterCall call, int value);
}  // namespace gux
