#pragma once
// Neutral-model library: messages, debug level, status log, XML log, model error log,
// progress meters and the switch table. All int results: 0 = success.
#include <cstdint>

#include "gux_types.h"

// ---- messages ------------------------------------------------------------------------------
// Printer: (level 0 STATUS, 1 INFO, 2 WARNING, 3 ERROR; minimum debug level; text).
typedef void (*AxShowMessageFunc)(int level, int minimum, const char* text);
typedef int (*AxWarningCallback)(int kind, const char* text);

int ax_stdbfg(int level);                     // set the debug level
int ax_GetDebugLevel(int level);              // the debug level (the argument is not used)
int ax_SetFuncShowMessageString(AxShowMessageFunc printer);  // null: standard output
// Shows text through the printer when the debug level is at least minimum. A registered
// printer is called at once, on a recording thread too (it keeps its own record, if any).
int ax_ShowMessageString(int level, int minimum, const char* text);
// The callback's kinds: 0 an error; 2 content of the model lost (a body of a damaged neutral
// file left empty), which the caller must not pass off as a complete translation.
int ax_RegisterWarningCallback(GxHandle model, AxWarningCallback callback, void* reserved);

// ---- status log ----------------------------------------------------------------------------
// The file is $GUX_STATUS_LOG when set, else <temporary directory>/<program>_status_<uid>.log.
// It is written to a temporary beside it and moved into place when the log ends.
int ax_InitializeStatusLogFile(const char* program);
int ax_ShowMessageInStatusLog(const char* text);
int ax_TerminateStatusLogFile();

// ---- XML log -------------------------------------------------------------------------------
int ax_LogInitialize(const char* path, int processType, int reserved1, int reserved2);
int ax_LogStartTime();
int ax_LogEndTime();
int ax_LogModuleName(const char* path);
int ax_LogOutputNativeFileName(const char* path);
int ax_LogWriteAllStoredInfo();
int ax_LogTerminate();

// ---- model error log -----------------------------------------------------------------------
int v3_LogErrorInfo(GxHandle owner, int category, int subCode, GxHandle* detail, const char* text);
int v3_LogErrorInfoInModel(GxHandle model, int category, int subCode, GxHandle* detail,
                           const char* text);
int ax_LogErrorInfo(GxHandle model, int category, int subCode, GxHandle* detail, const char* text);
int v3_LogPmiPropertyLoss(GxHandle annotation, const char* property, const char* message);
int ax_LogC2EFailedComponent(GxHandle model, int kind, const char* type, const char* id,
                             const char* text);
int ax_LogC2EFailedEntity(GxHandle body, int kind, const char* type, const char* id,
                          const char* text);
int ax_LogC2EFailedEntity2(GxHandle body, int kind, const char* type, const char* id,
                           const char* text, int hasPoint, const double point[3]);

// ---- progress ------------------------------------------------------------------------------
int ax_ActivateProcessMeterMain(int on);
int ax_SetProcessMeterMain(int percent);      // applies only while the meter is active
int ax_ActivateProcessMeterSub(int on);
int ax_SetProcessMeterSub(int percent);
// Publishes the meters in POSIX shared memory "/<name>" (letters, digits, '.', '_', '-').
int ax_StartShareProgressInfoFromKernelSide(const char* name);
int ax_EndShareProgressInfoFromKernelSide();

// ---- records -------------------------------------------------------------------------------
// While a thread has a record set, what it gives the logs and meters of this library (XML log
// entries, status-log lines, messages without a registered printer, meter calls) is kept in
// the record, in order, instead of given out; the model's own error log is written at once.
// Replayed later on any thread, each goes out as if given then: into the XML log if it is open
// then, with the status log's time then, through the printer and meters as they are then (into
// the replaying thread's own record if it has one). The meter and status-log calls of a
// recording thread return 0. A record is one thread's at a time.
typedef struct AxLogRecord AxLogRecord;
AxLogRecord* ax_LogRecordCreate(void);
// Sets the calling thread's record (null: none) and returns the one it had.
AxLogRecord* ax_LogRecordSet(AxLogRecord* record);
// Gives out what the record holds and empties it; 1 for a null record.
int ax_LogRecordReplay(AxLogRecord* record);
int ax_LogRecordEmpty(const AxLogRecord* record);  // 1 when it holds nothing
// Frees a record no other thread has set.
void ax_LogRecordFree(AxLogRecord* record);

// ---- switches (numbers 0-999, all 0 by default) --------------------------------------------
int ax_SetSwitch(int number, int value);
int ax_SetDefaultSwitch();
int ax_SetSwitchByEnv();                      // GUX_SWITCH_<number>=<value> variables
int ax_GetOrgSwitch(int number, int* value);  // value stored with the model's file
