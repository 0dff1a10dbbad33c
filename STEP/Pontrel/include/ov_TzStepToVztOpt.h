// Settings of one import run (STEP file to neutral file). STEP2vzt fills the
// record and passes it by reference to Pontrel, which only reads it; both
// sides are built from this one declaration.
//
// Layout: natural alignment of the Linux ABI. Up to EntityID the offsets are
// the historical ones (EntityID at 1088); the standard set is 48 bytes here
// instead of 16, so every later field sits 32 bytes further on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

#include "ov_TzText.h"

struct PONTREL_API ov_TzStepToVztOpt {
  char XmlLogFileName[ov::kTextField];
  char TextLogFileName[ov::kTextField];
  char ProgressShareName[ov::kTextField];
  std::int32_t Reserved;
  std::int32_t InstallId;
  std::int32_t DebugLevel;
  std::int32_t ProductId;
  std::int32_t WriteOldFile;
  std::int32_t WriteOldFileRev;
  bool AttachKey;
  bool XConvertSystemProperty;
  bool XConvertUserProperty;
  bool XConvertMaterial;
  bool ConvertDensity;
  bool ConvertMassProperty;
  std::int32_t CalcMassProperty;
  char ConvertStepProductName[ov::kTextField];
  std::set<std::int32_t> EntityID;
  std::int32_t ShortArcAsFull;
  bool HealLevel2Flag;
  bool HealLevel0Flag;
  std::int32_t CreateSeam;
  std::int32_t CheckLoopType;
  std::int32_t ConvertPolyLoop;
  std::int32_t DefaultLayerNumber;
  bool ConvertLayer;
  bool ConvertGroup;
  bool ConvertVisibility;
  bool ConvertLineType;
  bool ConvertLineWidth;
  std::int32_t ConvertDatumPlane;
  bool ConvertDatumCoordinateSystem;
  bool ConvertDatumAxis;
  bool ConvertInfiniteLine;
  bool XConvertView;
  bool ConvertViewOwnerRule;
  bool XConvertPMI;
  std::int32_t XConvertNote;
  std::int32_t XConvertGDT;
  std::int32_t XConvertDimension;
  std::int32_t XConvertSurfFinish;
  std::int32_t XConvertSpotWeld;
  std::int32_t XConvertLineWeld;
  std::int32_t XConvertLocator;
  std::int32_t XConvertSymbol;
  bool ConvertIndependentAnnotation;
  std::int32_t PMIRoundingRule;
  bool UseAdvancedFaceName;
  bool ConvertFaceName;
  bool ConvertIsolatedCurveName;
  bool ConvertIsolatedPointName;
  bool UseStepFileUVData;
  bool SkipInvalidCompositeCurve;
  std::int32_t DirectConvert2ByteCharacter;
  std::int32_t UseLegacyEncoding;
  bool ReadRenamedStepFile;
  std::int32_t Read1byteEncodedCharacter;
  double MaxAllowableFileTol;
  double MinAllowableFileTol;
  double PointTolerance;
  double ApproximationTolerance;
  double AngleTolerance;
  double ShortCurveTolerance;
  double MergeTolerance;
  double ShortSegmentTolerance;
  double CreateSeamTolerance;
  bool CreateSeamToleranceInLegacyMode;
  std::int32_t NurbsPromotionSurfaceType;
  std::int32_t AnalyticCurveMask;
  std::int32_t MakeAssemblyFlat;
  std::int32_t SwapMDADR;
  std::int32_t ViewWindowConversionRule;
  bool SavedViewMethodAuto;
  bool AvoidErrorForFailedValidationProperty;
  bool FixLoopTopologyAuto;
  std::int32_t FixLoopTopologyLevel;
  std::int32_t ConvertInvalidElements;
  double CheckSurfaceTolerance;
  bool ConvertGeometricalSet;
  std::int32_t ConvertGeometryType;
  bool ExportCAxIFStatistics;
  bool ConvertLegacyUDA;
  bool SetColorToProjectionEndFace;
  bool SkipGuxPreprocess;
  // What the input may expand to in one run, every file it names included; 0 is the default,
  // which grows with the input read (see S2GExpansionBudget.h).
  std::uint64_t MaxOccurrences;
  std::uint64_t MaxInstances;
  std::uint64_t MaxInflatedMB;
  std::uint64_t MaxMemoryMB;
  // Threads the import may use: 0 every core of the machine, 1 one thread.
  std::int32_t Threads;
  // Where the PMI and saved-view switches took their values, so that a run leaving content out
  // because of them names the setting that did it: the default, or the source read last that
  // carried it. Filled by the program as it reads its sources.
  enum class SettingSource : std::int8_t { Default, ConfigurationFile, Environment };
  SettingSource XConvertPMISource;
  SettingSource XConvertViewSource;

  ov_TzStepToVztOpt() { SetDefaults(); }

  // Writes every default (texts empty); EntityID is left as it is.
  void SetDefaults();

  // Value rules, applied by the configuration-file and environment layers as
  // they store a value (the command line stores some values as given).
  static std::int32_t NormaliseSeamMode(long v);          // CreateSeam, CheckLoopType, ConvertDatumPlane: 0, 2; else 1
  static std::int32_t NormaliseConvertPolyLoop(long v);   // 0, 1, 3; else 2
  static std::int32_t NormalisePMIRoundingRule(long v);   // 1, 2, 3; else 0
  static std::int32_t NormaliseUseLegacyEncoding(long v); // -1, 0, 1, 2; else -1
  static std::int32_t NormaliseRead1byteEncodedCharacter(long v);  // 0, 1; else 2
  static std::int32_t NormaliseConvertGeometryType(long v);        // 1, 2; else 3
  // A PMI-kind switch takes only -1, 0 and 1; false leaves the field unchanged.
  static bool SetPmiKind(std::int32_t& field, long v);
  // Texts keep at most 260 bytes; null empties the field.
  template <std::size_t N>
  static void SetText(char (&field)[N], const char* text) {
    ov_CopyText(field, N, text, N - 1);
  }

  // 0 -> (HealLevel2Flag 0, HealLevel0Flag 1); 2 -> (1, 0); else (0, 0).
  void SetHealLevel(long n);
  // The level the flags stand for: 0, 2 or 1.
  long HealLevel() const;
  // n < 0: automatic (level 0); else level n, at most 3.
  void SetFixLoopTopologyLevel(long n);
  // Only ids greater than 0 are held.
  void AddEntityID(long id);
  // Only values greater than 0 are accepted.
  bool SetCheckSurfaceTolerance(double v);
  // Applied once after all sources, when an input and an output were named.
  void ClampTolerances();
};
