// Defaults and value rules of the shared option and timing records.

#include <cmath>
#include <cstring>

#include <wincompat/crt.h>

#include "ov_TzStepToVztOpt.h"
#include "ov_TzText.h"
#include "ov_TzVztToStepOpt.h"
#include "ov_process_type.h"
#include "ov_time_log_info.h"

// The import record holds a std::set, so it is not standard-layout; GCC and
// Clang still give exact offsets for it, which is what the programs and the
// library must agree on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace {
constexpr std::size_t kSetGrowth = sizeof(std::set<std::int32_t>) - 16;
static_assert(offsetof(ov_TzStepToVztOpt, Reserved) == 784);
static_assert(offsetof(ov_TzStepToVztOpt, CalcMassProperty) == 816);
static_assert(offsetof(ov_TzStepToVztOpt, ConvertStepProductName) == 820);
static_assert(offsetof(ov_TzStepToVztOpt, EntityID) == 1088);
static_assert(offsetof(ov_TzStepToVztOpt, ShortArcAsFull) == 1104 + kSetGrowth);
static_assert(offsetof(ov_TzStepToVztOpt, XConvertNote) == 1148 + kSetGrowth);
static_assert(offsetof(ov_TzStepToVztOpt, MaxAllowableFileTol) == 1216 + kSetGrowth);
static_assert(offsetof(ov_TzStepToVztOpt, CheckSurfaceTolerance) == 1328 + kSetGrowth);
static_assert(offsetof(ov_TzStepToVztOpt, SkipGuxPreprocess) == 1347 + kSetGrowth);
// the budgets follow the historical fields
static_assert(offsetof(ov_TzStepToVztOpt, MaxOccurrences) == 1352 + kSetGrowth);
static_assert(sizeof(ov_TzStepToVztOpt) == 1392 + kSetGrowth);
static_assert(alignof(ov_TzStepToVztOpt) == 8);
}  // namespace
#pragma GCC diagnostic pop

void ov_CopyText(char* field, std::size_t fieldSize, const char* text, std::size_t maxBytes) {
  if (!field || fieldSize == 0) return;
  std::size_t n = 0;
  if (text) {
    const std::size_t limit = maxBytes < fieldSize - 1 ? maxBytes : fieldSize - 1;
    while (n < limit && text[n]) ++n;
    std::memmove(field, text, n);
  }
  field[n] = '\0';
}

// ---- ov_TzStepToVztOpt -------------------------------------------------------

void ov_TzStepToVztOpt::SetDefaults() {
  XmlLogFileName[0] = TextLogFileName[0] = ProgressShareName[0] = ConvertStepProductName[0] = '\0';
  Reserved = 0;
  InstallId = 1;
  DebugLevel = 0;
  ProductId = 198001;
  WriteOldFile = -1;
  WriteOldFileRev = -1;
  AttachKey = false;
  XConvertSystemProperty = false;
  XConvertUserProperty = false;
  XConvertMaterial = true;
  ConvertDensity = true;
  ConvertMassProperty = true;
  CalcMassProperty = 2;
  ShortArcAsFull = 0;
  HealLevel2Flag = false;
  HealLevel0Flag = false;
  CreateSeam = 1;
  CheckLoopType = 1;
  ConvertPolyLoop = 2;
  DefaultLayerNumber = -1;
  ConvertLayer = true;
  ConvertGroup = false;
  ConvertVisibility = true;
  ConvertLineType = true;
  ConvertLineWidth = true;
  ConvertDatumPlane = 1;
  ConvertDatumCoordinateSystem = true;
  ConvertDatumAxis = true;
  ConvertInfiniteLine = true;
  XConvertView = false;
  ConvertViewOwnerRule = true;
  XConvertPMI = false;
  XConvertNote = XConvertGDT = XConvertDimension = XConvertSurfFinish = -1;
  XConvertSpotWeld = XConvertLineWeld = XConvertLocator = XConvertSymbol = -1;
  ConvertIndependentAnnotation = true;
  PMIRoundingRule = 0;
  UseAdvancedFaceName = false;
  ConvertFaceName = true;
  ConvertIsolatedCurveName = true;
  ConvertIsolatedPointName = true;
  UseStepFileUVData = false;
  SkipInvalidCompositeCurve = true;
  DirectConvert2ByteCharacter = 0;
  UseLegacyEncoding = -1;
  ReadRenamedStepFile = false;
  Read1byteEncodedCharacter = 1;
  MaxAllowableFileTol = 0.01;
  MinAllowableFileTol = 0.001;
  PointTolerance = 0.0;
  ApproximationTolerance = 0.0;
  AngleTolerance = 0.0;
  ShortCurveTolerance = 0.0;
  MergeTolerance = 0.0;
  ShortSegmentTolerance = 0.0;
  CreateSeamTolerance = -1.0;
  CreateSeamToleranceInLegacyMode = false;
  NurbsPromotionSurfaceType = 127;
  AnalyticCurveMask = 7;
  MakeAssemblyFlat = 0;
  SwapMDADR = 0;
  ViewWindowConversionRule = 0;
  SavedViewMethodAuto = true;
  AvoidErrorForFailedValidationProperty = false;
  FixLoopTopologyAuto = true;
  FixLoopTopologyLevel = 0;
  ConvertInvalidElements = 1;
  CheckSurfaceTolerance = 0.0001;
  ConvertGeometricalSet = true;
  ConvertGeometryType = 3;
  ExportCAxIFStatistics = false;
  ConvertLegacyUDA = false;
  SetColorToProjectionEndFace = false;
  SkipGuxPreprocess = false;
  MaxOccurrences = MaxInstances = MaxInflatedMB = MaxMemoryMB = 0;
  Threads = 0;
  XConvertPMISource = XConvertViewSource = SettingSource::Default;
}

std::int32_t ov_TzStepToVztOpt::NormaliseSeamMode(long v) { return (v == 0 || v == 2) ? static_cast<std::int32_t>(v) : 1; }

std::int32_t ov_TzStepToVztOpt::NormaliseConvertPolyLoop(long v) {
  return (v == 0 || v == 1 || v == 3) ? static_cast<std::int32_t>(v) : 2;
}

std::int32_t ov_TzStepToVztOpt::NormalisePMIRoundingRule(long v) {
  return (v >= 1 && v <= 3) ? static_cast<std::int32_t>(v) : 0;
}

std::int32_t ov_TzStepToVztOpt::NormaliseUseLegacyEncoding(long v) {
  return (v >= -1 && v <= 2) ? static_cast<std::int32_t>(v) : -1;
}

std::int32_t ov_TzStepToVztOpt::NormaliseRead1byteEncodedCharacter(long v) {
  return (v == 0 || v == 1) ? static_cast<std::int32_t>(v) : 2;
}

std::int32_t ov_TzStepToVztOpt::NormaliseConvertGeometryType(long v) {
  return (v == 1 || v == 2) ? static_cast<std::int32_t>(v) : 3;
}

bool ov_TzStepToVztOpt::SetPmiKind(std::int32_t& field, long v) {
  if (v < -1 || v > 1) return false;
  field = static_cast<std::int32_t>(v);
  return true;
}

void ov_TzStepToVztOpt::SetHealLevel(long n) {
  HealLevel2Flag = n == 2;
  HealLevel0Flag = n == 0;
}

long ov_TzStepToVztOpt::HealLevel() const {
  if (HealLevel0Flag) return 0;
  if (HealLevel2Flag) return 2;
  return 1;
}

void ov_TzStepToVztOpt::SetFixLoopTopologyLevel(long n) {
  if (n < 0) {
    FixLoopTopologyAuto = true;
    FixLoopTopologyLevel = 0;
  } else {
    FixLoopTopologyAuto = false;
    FixLoopTopologyLevel = static_cast<std::int32_t>(n > 3 ? 3 : n);
  }
}

void ov_TzStepToVztOpt::AddEntityID(long id) {
  // Instance numbers are 32-bit; a larger value cannot name an instance.
  if (id > 0 && id <= INT32_MAX) EntityID.insert(static_cast<std::int32_t>(id));
}

bool ov_TzStepToVztOpt::SetCheckSurfaceTolerance(double v) {
  if (!(v > 0.0)) return false;
  CheckSurfaceTolerance = v;
  return true;
}

void ov_TzStepToVztOpt::ClampTolerances() {
  // A value that is not a number ("nan" in the environment) counts as not
  // given, so that no comparison downstream silently fails.
  if (std::isnan(PointTolerance)) PointTolerance = 0.0;
  if (std::isnan(MaxAllowableFileTol)) MaxAllowableFileTol = 0.01;
  if (std::isnan(MinAllowableFileTol)) MinAllowableFileTol = 0.001;

  if (PointTolerance <= -0.5) {
    PointTolerance = -1.0;
    MaxAllowableFileTol = -1.0;
  } else if (PointTolerance < 0.0) {
    PointTolerance = 0.0;
  }
  if (MaxAllowableFileTol <= -0.5)
    MaxAllowableFileTol = -1.0;
  else if (MaxAllowableFileTol < 0.0)
    MaxAllowableFileTol = 0.01;
  if (MinAllowableFileTol < 0.0)
    MinAllowableFileTol = 0.001;
  else if (MinAllowableFileTol <= 1e-6)
    MinAllowableFileTol = 1e-6;
  if (MaxAllowableFileTol > -0.5 && MaxAllowableFileTol < 1e-6) MaxAllowableFileTol = 0.01;
}

// ---- ov_TzVztToStepOpt -------------------------------------------------------

void ov_TzVztToStepOpt::SetDefaults() {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  InstallId = 1;
  ProductId = 100981;
  InputProductId = 100981;
  Protocol = 4;
  ConvertIsolatedFacesToAdvancedFace = true;
  XConvertSystemProperty = true;
  ConvertLayer = 1;
  ConvertVisibility = 15;
  ConvertTransparency = true;
  ConvertDatumPlane = true;
  ConvertDatumCoordinateSystem = true;
  ConvertDatumAxis = true;
  ConvertViewOwnerRule = true;
  XConvertNote = XConvertGDT = XConvertDimension = XConvertSurfFinish = -1;
  XConvertSpotWeld = XConvertLineWeld = XConvertLocator = XConvertSymbol = -1;
  UseVolumeNameAsFaceName = true;
  ConvertFaceName = true;
  ConvertIsolatedCurveName = true;
  ConvertIsolatedPointName = true;
  ConvertEmptyPart = true;
  ReservedFlag = true;
  RemoveStepEncodedStringLineFeed = true;
  UseAsciiFileName = true;
  AnalyticCurve = 7;
  AnalyticSurface = 255;
  UseDraughtingFont = true;
  ConvertGeometryType = 3;
  TessellateAngularTol = 15.0;
  TessellateLengthTol = 1.0;
  UseQuomesh = true;
  ConvertGeometricalSet = true;
  TolMeshMMForCalcAffectedArea = 0.1;
  TolMeshDegreeForCalcAffectedArea = 10.0;
  CalcAffectedLengthOfIsoCurve = true;
  LengthUnit = -1;
  ConvertPmiValueUnitSystem = true;
  ConvertInstanceStyle = true;
  FlavorForTargetSystem = true;
  AdjustViewPlaneDistance = true;
}

std::int32_t ov_TzVztToStepOpt::NormaliseExternalReference(long v) {
  return (v >= -2 && v <= 2) ? static_cast<std::int32_t>(v) : 0;
}

std::int32_t ov_TzVztToStepOpt::NormaliseConvertLayer(long v) { return (v == 0 || v == 1) ? static_cast<std::int32_t>(v) : 2; }

std::int32_t ov_TzVztToStepOpt::NormaliseConvertVisibility(long v) {
  if (v < 0) return 15;
  return v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v);
}

std::int32_t ov_TzVztToStepOpt::NormaliseConvertGeometryType(long v) {
  return (v == 1 || v == 2) ? static_cast<std::int32_t>(v) : 3;
}

std::int32_t ov_TzVztToStepOpt::ProtocolFromNumber(long v) {
  if (v == 203) return 1;
  if (v == 214) return 3;
  return 4;
}

std::int32_t ov_TzVztToStepOpt::ProtocolFromText(const char* text) {
  if (!text) return 4;
  if (_stricmp(text, "203") == 0) return 1;
  if (_stricmp(text, "214") == 0) return 3;
  if (_stricmp(text, "242ed2") == 0) return 5;
  if (_stricmp(text, "242ed3") == 0) return 6;
  if (_stricmp(text, "242ed4") == 0) return 7;
  return 4;
}

namespace {
using Format = ov_TzVztToStepOpt::Format;

// The one table of output formats: the names FileFormat may hold (the first is the one the
// program stores), the extensions that ask for the format (the first is the one appended), and
// the extensions a file of the format may carry besides.
// Lists end at the first null.
using List = const char* [4];
struct FormatRow {
  Format format;
  List names;
  List extensions;
  List alsoAccepted;
};
const FormatRow kFormats[] = {
    {Format::Step, {"step", "p21"}, {".stp", ".step", ".ste"}, {}},
    {Format::StepZip, {"step-zip", "p21-zip"}, {".stpZ"}, {".stp", ".step", ".ste"}},
    {Format::Part28, {"p28"}, {".p28"}, {}},
    {Format::Part28Raw, {"p28-raw"}, {".xml"}, {}},
    // The binary working format has no open equivalent: the export writes zipped Part 21.
    {Format::Rose, {"rose", "rosebin", "binary"}, {".rose"}, {}},
};

const FormatRow* RowOf(Format format) {
  for (const FormatRow& row : kFormats)
    if (row.format == format) return &row;
  return nullptr;
}

bool ExtensionIn(const char* extension, const List& list) {
  if (!extension || !*extension) return false;
  const char* bare = extension[0] == '.' ? extension + 1 : extension;
  for (const char* e : list)
    if (e && _stricmp(bare, e + 1) == 0) return true;
  return false;
}
}  // namespace

Format ov_TzVztToStepOpt::FormatFromName(const char* name) {
  if (!name) return Format::Unknown;
  for (const FormatRow& row : kFormats)
    for (const char* n : row.names)
      if (n && _stricmp(name, n) == 0) return row.format;
  return Format::Unknown;
}

Format ov_TzVztToStepOpt::FormatFromExtension(const char* extension) {
  for (const FormatRow& row : kFormats)
    if (ExtensionIn(extension, row.extensions)) return row.format;
  return Format::Unknown;
}

bool ov_TzVztToStepOpt::FormatAcceptsExtension(Format format, const char* extension) {
  const FormatRow* row = RowOf(format);
  return row && (ExtensionIn(extension, row->extensions) || ExtensionIn(extension, row->alsoAccepted));
}

const char* ov_TzVztToStepOpt::FormatName(Format format) {
  const FormatRow* row = RowOf(format);
  return row ? row->names[0] : "";
}

const char* ov_TzVztToStepOpt::FormatExtension(Format format) {
  const FormatRow* row = RowOf(format);
  return row ? row->extensions[0] : "";
}

std::int32_t ov_TzVztToStepOpt::FileVersionFromText(const char* text) {
  if (!text) return 0;
  if (_stricmp(text, "ed2") == 0) return 2;
  if (_stricmp(text, "tc") == 0) return 1;
  return 0;
}

bool ov_TzVztToStepOpt::SetXConvertPMI(long v) {
  if (v < 0 || v > 2) return false;
  XConvertPMI = static_cast<std::int32_t>(v);
  return true;
}

bool ov_TzVztToStepOpt::SetPmiKind(std::int32_t& field, long v) {
  if (v < -1 || v > 2) return false;
  field = static_cast<std::int32_t>(v);
  return true;
}

bool ov_TzVztToStepOpt::SetStrictFlag(bool& field, long v) {
  if (v != 0 && v != 1) return false;
  field = v == 1;
  return true;
}

void ov_TzVztToStepOpt::SetAnalyticCurve(long v) {
  if (v < 0) {
    AnalyticCurve = 0;
    NoAnalyticCurve = true;
  } else {
    AnalyticCurve = static_cast<std::int32_t>(v);
  }
}

void ov_TzVztToStepOpt::SetAnalyticSurface(long v) {
  if (v < 0) {
    AnalyticSurface = 0;
    NoAnalyticSurface = true;
  } else {
    AnalyticSurface = static_cast<std::int32_t>(v);
  }
}

bool ov_TzVztToStepOpt::SetPositive(double& field, double v) {
  if (!(v > 0.0)) return false;
  field = v;
  return true;
}

bool ov_TzVztToStepOpt::SetLengthUnitFromConfig(long v) {
  if (v < -1 || v > 1) return false;
  LengthUnit = static_cast<std::int32_t>(v);
  return true;
}

bool ov_TzVztToStepOpt::SetLengthUnitFromEnvironment(long v) {
  if (v < -1 || v > INT32_MAX) return false;
  LengthUnit = static_cast<std::int32_t>(v);
  return true;
}

bool ov_TzVztToStepOpt::IsPmiKindConverted(std::int32_t kindSwitch) const {
  return kindSwitch == 1 || kindSwitch == 2 || (kindSwitch == -1 && XConvertPMI != 0);
}

bool ov_TzVztToStepOpt::AnyPmiOrViewConverted() const {
  for (std::int32_t kind : {XConvertNote, XConvertGDT, XConvertDimension, XConvertSurfFinish, XConvertSpotWeld,
                            XConvertLineWeld, XConvertLocator, XConvertSymbol})
    if (IsPmiKindConverted(kind)) return true;
  return XConvertView;
}

// ---- _time_log_info ----------------------------------------------------------

void _time_log_info::Clear() {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
}

double _time_log_info::Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency) {
  if (frequency.QuadPart <= 0) return 0.0;
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}
