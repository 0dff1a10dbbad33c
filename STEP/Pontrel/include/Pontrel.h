// The translator library's front door: one object per program run.
//
// Export (vzt2STEP): Pontrel(log, 1, ...), InitializeLog, CheckFileStatus(in, out, 1),
// ReadVzt, WriteStep, destructor.
// Import (STEP2vzt): Pontrel(log, 0, ...), InitializeLog, CheckFileStatus("", out, 0),
// ReadStep, WriteVzt, WriteVztStatistics, destructor.
// Results are long, 0 = success.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "PontrelApi.h"
#include "ov_TzStepToVztOpt.h"
#include "ov_TzVztToStepOpt.h"
#include "ov_process_type.h"
#include "ov_time_log_info.h"


namespace runtime {
class OutputFile;
}
struct PontrelRunContext;
class PontrelRunBinding;

class PONTREL_API Pontrel {
 public:
  Pontrel(const char* reportLogName, __tag_ax_process_type__ processType, bool part28, _time_log_info& timeLog,
          long defaultLayer, bool convertLayer, bool convertVisibility, bool convertLineType, bool convertLineWidth,
          long characterMode, const char* schemaPath);
  virtual ~Pontrel();
  Pontrel(const Pontrel&) = delete;
  Pontrel& operator=(const Pontrel&) = delete;

  // Opens the XML log (gux) and the text report log. stepPath: the output for export, the
  // input for import.
  void InitializeLog(const char* xmlLogName, const char* reportLogName, const std::string& stepPath,
                     __tag_ax_process_type__ processType);
  // 0, 140 (input cannot be read), 240 (output cannot be written).
  long CheckFileStatus(const std::string& input, const std::string& output, __tag_ax_process_type__ processType);
  // Export side: reads the neutral file and prepares the model. 0, 10, 150, 501, 521, 522.
  long ReadVzt(const std::string& input, const std::string& output, ov_TzVztToStepOpt& options, long* targetSystem,
               _time_log_info& timeLog);
  // 0, 100 (plane resize failed, file written), 200 (the geometry kernel module could not be
  // loaded: file written without what needed it), 210 (bodies of a damaged neutral file were
  // left empty: file written without them) or 1000 + export driver result.
  long WriteStep(const std::string& output, const ov_TzVztToStepOpt& options, _time_log_info& timeLog);
  // 0, 200 (the geometry kernel module could not be loaded: what needed it is missing) or
  // 1000 + import driver result.
  long ReadStep(const std::string& input, const ov_TzStepToVztOpt& options);
  // Import side: writes the neutral file. 0, 250, 601.
  long WriteVzt(const std::string& output, const ov_TzStepToVztOpt& options);
  // CAx-IF statistics of the imported model when asked for. 0 or 10.
  long WriteVztStatistics(const std::string& input, const ov_TzStepToVztOpt& options);

 private:
  friend class PontrelTestAccess;

  // Tuning of the export options for the CAD system the model was healed for.
  void ChangeOptionsByGuxHealingSwitches(ov_TzVztToStepOpt& options);

  // Settings of this object's run (PontrelSettings.h); only DefaultLayer(long) transforms its
  // value.
  void ConvertLayer(bool on);
  void ConvertLineType(bool on);
  void ConvertLineWidth(bool on);
  void ConvertVisibility(bool on);
  void DefaultLayer(long layer);
  void Read1byteEncodedCharMode(long mode);
  bool IsConvertLayer() const;
  bool IsConvertLineType() const;
  bool IsConvertLineWidth() const;
  bool IsConvertVisibility() const;
  long DefaultLayer() const;
  long IsRead1byteEncodedCharMode() const;

  // Settings and message state of this object's run, bound from construction to destruction.
  std::unique_ptr<PontrelRunContext> run_;
  std::unique_ptr<PontrelRunBinding> binding_;

  bool progressShared_ = false;
  bool xmlLogOpen_ = false;
  __tag_ax_process_type__ processType_;
  std::FILE* reportLog_ = nullptr;  // the stream of reportLogFile_
  std::unique_ptr<runtime::OutputFile> reportLogFile_;  // moved into place when the run ends
  void CloseReportLog();

  void StartProgressSharing(const char* name);
  long RunPmiOptimization(const ov_TzVztToStepOpt& options);
};

// The translations write their progress to standard output without a line end, so that on a
// terminal each figure overwrites the last. Call this before writing other text to `stream`:
// when `stream` reaches the same file, terminal or pipe as standard output and a progress
// line is open, the line is ended first, so that the text starts a line of its own.
PONTREL_API void EndOpenProgressLine(std::FILE* stream);

// On the console, messages of one kind past the first few are counted instead of shown (a
// report log keeps them all). This shows one line per such kind with its count, and starts the
// count again; the end of a translation (the destruction of `Pontrel`) calls it too.
PONTREL_API void ShowRepeatedMessageCounts();

// The threads a Threads setting gives a run: 0 (or less) the processors, more than them the
// processors: a thread more than there are cores gains nothing, and each costs its stack and
// heap of address space (100,000 asked for exhausted 4 GB). At least 1. A run resolves its
// setting once as it begins; a program sizes its heap for the same figure.
PONTREL_API unsigned ResolveRunThreads(std::int32_t asked);
// The arenas an export on that many threads has its program's heap keep: one for each of its
// threads that allocate side by side (the converting one, the helpers its share-out of the
// threads starts, the store's freeing thread).
PONTREL_API unsigned ExportHeapArenas(unsigned threads);
