#include "Step2VztSettings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ProgramSettings.h"
#include "SettingsTable.h"
#include "gux_env.h"
#include "gux_log.h"

using namespace progsettings;

namespace step2vzt {
namespace {

constexpr std::size_t kTextBytes = ov::kMaxTextUtf8;
constexpr ArgumentLimits kLimits{kMaxArgument, kTextUnits, kPathUnits, kTextBytes};

bool Flag(long v) { return v != 0; }

// A budget's figure: a whole number (0 is the default); false for text that does not start
// with one, or a negative one.
bool ReadBudgetFigure(const char* text, std::uint64_t& value) {
  while (*text == ' ' || *text == '\t') ++text;
  if (*text < '0' || *text > '9') return false;
  errno = 0;
  const unsigned long long v = std::strtoull(text, nullptr, 10);
  value = errno == ERANGE ? UINT64_MAX : v;
  return true;
}

// ---- command line ----------------------------------------------------------------------------

// Returns 0 to go on, or a code that ends the parse; *code receives non-fatal codes.
long ApplyArgument(const char* arg, CommandLine& line, ov_TzStepToVztOpt& o, long& code) {
  bool handled = false;
  long end = ApplyCommonSwitch(arg, kLimits, line, o.TextLogFileName, o.XmlLogFileName, code, handled);
  if (end != 0 || handled) return end;
  const char* v = arg + 2;
  long n = 0;
  double d = 0.0;
  switch (arg[1]) {
    case 'i':
      if (Utf16Length(arg) > kMaxArgument) {
        ShowError("Input file name is too long");
        return progsettings::EXIT_INPUT_NAME_TOO_LONG;
      }
      line.input = ArgumentPath(v, kPathUnits, kTextBytes);
      line.haveInput = true;
      if (!FileExists(line.input)) {
        ShowInputProblem(line.input);
        return progsettings::EXIT_INPUT_NOT_FOUND;
      }
      break;
    case '@':
      if (arg[2] == '1')
        ov_TzStepToVztOpt::SetText(o.ProgressShareName, ArgumentToUtf8(arg + 3, kTextUnits, kTextBytes).c_str());
      break;
    case 'I': if (ReadLong(v, n)) o.InstallId = ToInt32(n); break;
    case 'd': if (ReadLong(v, n)) o.DebugLevel = ToInt32(n); break;
    case 'P': if (ReadLong(v, n)) o.ProductId = ToInt32(n); break;
    case 'v': if (ReadLong(v, n)) o.WriteOldFile = ToInt32(n); break;
    case 'r': if (ReadLong(v, n)) o.WriteOldFileRev = ToInt32(n); break;
    case 'k': o.AttachKey = ReadLong(v, n) && Flag(n); break;
    case 'A': if (ReadLong(v, n) && n % 2 != 0) o.XConvertSystemProperty = true; break;
    case 'J': o.DirectConvert2ByteCharacter = (ReadLong(v, n) && Flag(n)) ? 1 : 0; break;
    case 'e':
      if (ReadLong(v, n) && n > 0 && n <= INT32_MAX) {
        o.AddEntityID(n);
      } else {
        const std::string text = std::string("Ignored ") + arg + ": -e takes the number of an entity of the file, " +
                                 "greater than 0 (-e123 converts only #123)";
        ShowWarning(text.c_str());
      }
      break;
    case 'Y': if (ReadLong(v, n)) o.ConvertPolyLoop = ToInt32(n); break;
    case 'L': if (ReadLong(v, n)) o.DefaultLayerNumber = ToInt32(n); break;
    case 't': o.ConvertLineType = ReadLong(v, n) && Flag(n); break;
    case 'w': o.ConvertLineWidth = ReadLong(v, n) && Flag(n); break;
    case 'S': if (ReadLong(v, n)) o.CreateSeam = ToInt32(n); break;
    case 'N': if (ReadLong(v, n)) o.NurbsPromotionSurfaceType = ToInt32(n); break;
    case 'T': if (ReadDouble(v, d)) o.MaxAllowableFileTol = d; break;
    case '1': if (ReadDouble(v, d)) o.PointTolerance = d; break;
    case '2': if (ReadDouble(v, d)) o.ApproximationTolerance = d; break;
    case '3': if (ReadDouble(v, d)) o.AngleTolerance = d; break;
    case '4': if (ReadDouble(v, d)) o.ShortCurveTolerance = d; break;
    case '5': if (ReadDouble(v, d)) o.MergeTolerance = d; break;
    case '6': if (ReadDouble(v, d)) o.ShortSegmentTolerance = d; break;
    case 'D': if (ReadDouble(v, d)) o.CreateSeamTolerance = d; break;
    case 'h': o.HealLevel2Flag = true; break;
    case 'R': o.HealLevel0Flag = true; break;
    default:
      ShowInvalidArgument(arg);
      code = progsettings::RESULT_INVALID_ARGUMENT;
      break;
  }
  return 0;
}

// ---- configuration file ------------------------------------------------------------------------

struct FlagKey {
  const char* key;
  bool ov_TzStepToVztOpt::*field;
};

void SavedViewPreset(ov_TzStepToVztOpt& o, long value) {
  switch (value) {
    case 0: o.SwapMDADR = 0; o.ViewWindowConversionRule = 0; break;
    case 1: o.SwapMDADR = 0; o.ViewWindowConversionRule = 2; break;
    case 2: o.SwapMDADR = 1; o.ViewWindowConversionRule = 11; break;
    case 3: o.SwapMDADR = 0; o.ViewWindowConversionRule = 3; break;
    case 4: o.SwapMDADR = 1; o.ViewWindowConversionRule = 1; break;
    default: break;
  }
  o.SavedViewMethodAuto = value == -1;
}

// ---- the settings table -------------------------------------------------------------------

using O = ov_TzStepToVztOpt;
using S = Setting<O>;

template <std::int32_t O::*Field, std::int32_t (*Normalise)(long)>
void Normalised(O& o, long n, Source) {
  o.*Field = Normalise(n);
}

// One bit of the NURBS promotion mask.
template <std::int32_t Bit>
void PromotionBit(O& o, long n, Source) {
  if (n != 0) o.NurbsPromotionSurfaceType |= Bit;
  else o.NurbsPromotionSurfaceType &= ~Bit;
}

void XmlLog(O& o, const std::string& text, const std::string&, Source) {
  if (!text.empty()) ov_CopyText(o.XmlLogFileName, sizeof o.XmlLogFileName, text.c_str(), ov::kMaxText);
}
void TextLog(O& o, const std::string& text, const std::string&, Source) {
  if (!text.empty()) ov_CopyText(o.TextLogFileName, sizeof o.TextLogFileName, text.c_str(), ov::kMaxText);
}
// From the configuration file when not empty; from the environment as it is.
void ProductName(O& o, const std::string& text, const std::string&, Source source) {
  if (source == Source::Environment) O::SetText(o.ConvertStepProductName, text.c_str());
  else if (!text.empty()) ov_CopyText(o.ConvertStepProductName, sizeof o.ConvertStepProductName, text.c_str(), ov::kMaxText);
}

// A budget's figure: unreadable text leaves the configuration's value, and makes the
// environment's the default.
template <std::uint64_t O::*Field>
void Budget(O& o, const std::string& text, const std::string&, Source source) {
  if (!ReadBudgetFigure(text.c_str(), o.*Field) && source == Source::Environment) o.*Field = 0;
}

void EntityId(O& o, long n, Source) { o.AddEntityID(n); }
void HealLevel(O& o, long n, Source) { o.SetHealLevel(n); }
void FixLoopTopology(O& o, long n, Source) { o.SetFixLoopTopologyLevel(n); }
void SavedViewMethod(O& o, long n, Source) { SavedViewPreset(o, n); }
void CheckSurfaceTolerance(O& o, double d, Source) { o.SetCheckSurfaceTolerance(d); }
void ShortArcFromEnvironment(O& o, long n, Source) { o.ShortArcAsFull = (n == 1 || n == 2) ? ToInt32(n) : 0; }
void TwoByteCharacters(O& o, long n, Source) { o.DirectConvert2ByteCharacter = n != 0 ? 1 : 0; }
void InvalidElementsFromEnvironment(O& o, long n, Source) { o.ConvertInvalidElements = n < 0 ? 1 : ToInt32(n); }

void AnalyticCurveMask(O& o, long n, Source source) {
  if (source == Source::Configuration) o.AnalyticCurveMask = n < 1 ? 7 : ToInt32(n);
  else o.AnalyticCurveMask = n < 0 ? 0 : ToInt32(n);
}

// A view rule given outright ends the automatic choice; the environment's negative one is 0
// and leaves the choice as it was.
template <std::int32_t O::*Field>
void ViewRule(O& o, long n, Source source) {
  if (source == Source::Environment && n < 0) {
    o.*Field = 0;
    return;
  }
  o.*Field = ToInt32(n);
  o.SavedViewMethodAuto = false;
}

constexpr Rule kFlag = Rule::Flag;
constexpr Rule kNone = Rule::None;
constexpr Rule kNumber = Rule::Number;
constexpr Rule kCall = Rule::Call;

// Section "STEP2VZT" of the configuration file and the environment ORV_STEP2_*, in the order
// they are read: a later row may override an earlier one (SavedViewMethod, then SwapMDADR).
// The table is its own rows with the rows both programs share spliced in where they are read.
constexpr S kHead[] = {
    TextSetting<O>("XmlLogFileName", nullptr, nullptr, XmlLog),
    TextSetting<O>("TextLogFileName", nullptr, nullptr, TextLog),
    NumberSetting<O>("WriteOldFile", "ORV_STEP2_WRITE_OLD_FILE", kNumber, kNumber, &O::WriteOldFile),
    NumberSetting<O>("WriteOldFileRev", "ORV_STEP2_WRITE_OLD_FILE_REV", kNumber, kNumber, &O::WriteOldFileRev),
};

constexpr S kMiddle[] = {
    NumberSetting<O>("CalcMassProperty", "ORV_STEP2_CALC_MASS_PROPERTY", kNumber, kNumber, &O::CalcMassProperty),
    TextSetting<O>("ConvertStepProductName", nullptr, "ORV_STEP2_CONVERT_STEP_PRODUCT_NAME", ProductName),
    CallSetting<O>("EntityID", nullptr, "ORV_STEP2_ENTITY_ID", EntityId),
    NumberSetting<O>("DebugLevel", "OVDBG", kNumber, kNumber, &O::DebugLevel),
    NumberSetting<O>(nullptr, "ORV_STEP_DEBUG_LEVEL", kNone, kNumber, &O::DebugLevel),
    {"ShortArcAsFull", nullptr, "ORV_STEP2_SHORT_ARC_AS_FULL", kNumber, kCall, nullptr, &O::ShortArcAsFull, nullptr,
     ShortArcFromEnvironment},
    CallSetting<O>("HealLevel", nullptr, "ORV_STEP2_HEAL_LEVEL", HealLevel),
    CallSetting<O>("CreateSeam", nullptr, "ORV_STEP2_CREATE_SEAM", Normalised<&O::CreateSeam, O::NormaliseSeamMode>),
    CallSetting<O>("CheckLoopType", nullptr, "ORV_STEP2_CHECK_LOOP_TYPE",
                   Normalised<&O::CheckLoopType, O::NormaliseSeamMode>),
    CallSetting<O>("ConvertPolyLoop", nullptr, "ORV_STEP2_CONVERT_POLY_LOOP",
                   Normalised<&O::ConvertPolyLoop, O::NormaliseConvertPolyLoop>),
    NumberSetting<O>("DefaultLayerNumber", "ORV_STEP2_DEFAULT_LAYER_NUM", kNumber, kNumber, &O::DefaultLayerNumber),
    FlagSetting<O>("ConvertLayer", "ORV_STEP2_CONVERT_LAYER", &O::ConvertLayer),
    FlagSetting<O>("ConvertGroup", "ORV_STEP2_CONVERT_GROUP", &O::ConvertGroup),
    FlagSetting<O>("ConvertVisibility", "ORV_STEP2_CONVERT_VISIBILITY", &O::ConvertVisibility),
    FlagSetting<O>("ConvertLineType", "ORV_STEP2_CONVERT_LINE_TYPE", &O::ConvertLineType),
    FlagSetting<O>("ConvertLineWidth", "ORV_STEP2_CONVERT_LINE_WIDTH", &O::ConvertLineWidth),
    CallSetting<O>("ConvertDatumPlane", nullptr, "ORV_STEP2_CONVERT_DATUM_PLANE",
                   Normalised<&O::ConvertDatumPlane, O::NormaliseSeamMode>),
    FlagSetting<O>("XConvertPMI", "ORV_STEP2_CONVERT_PMI", &O::XConvertPMI),
};

constexpr S kTail[] = {
    FlagSetting<O>("ConvertIndependentAnnotation", "ORV_STEP2_CONVERT_INDEPENDENT_ANNOTATION",
                   &O::ConvertIndependentAnnotation),
    CallSetting<O>("PMIRoundingRule", nullptr, "ORV_STEP2_PMI_ROUNDING_RULE",
                   Normalised<&O::PMIRoundingRule, O::NormalisePMIRoundingRule>),
    {"DirectConvert2ByteCharacter", nullptr, "ORV_STEP2_DIRECT_CONVERT_2BYTE_CHARACTER", kCall, kNumber, nullptr,
     &O::DirectConvert2ByteCharacter, nullptr, TwoByteCharacters},
    FlagSetting<O>("ReadRenamedStepFile", "ORV_STEP2_READ_RENAMED_STEP_FILE", &O::ReadRenamedStepFile),
    CallSetting<O>("Read1byteEncodedCharacter", nullptr, "ORV_STEP2_READ_1BYTE_ENCODED_CHARACTER",
                   Normalised<&O::Read1byteEncodedCharacter, O::NormaliseRead1byteEncodedCharacter>),
    CallSetting<O>("UseLegacyEncoding", nullptr, "ORV_STEP2_USE_LEGACY_ENCODING",
                   Normalised<&O::UseLegacyEncoding, O::NormaliseUseLegacyEncoding>),
    FlagSetting<O>("UseAdvancedFaceName", "ORV_STEP2_USE_ADVANCED_FACE_NAME", &O::UseAdvancedFaceName),
    FlagSetting<O>("UseStepFileUVData", "ORV_STEP2_USE_STEP_UV_DATA", &O::UseStepFileUVData),
    FlagSetting<O>("SkipInvalidCompositeCurve", "ORV_STEP2_SKIP_INVALID_COMPOSITE_CURVE", &O::SkipInvalidCompositeCurve),
    FlagSetting<O>("CreateSeamToleranceInLegacyMode", "ORV_STEP2_CREATE_SEAM_TOLERANCE_IN_LEGACY_MODE",
                   &O::CreateSeamToleranceInLegacyMode),
    {"MaxAllowableFileTol", nullptr, nullptr, Rule::Real, kNone, nullptr, nullptr, &O::MaxAllowableFileTol},
    {"MinAllowableFileTol", nullptr, nullptr, Rule::Real, kNone, nullptr, nullptr, &O::MinAllowableFileTol},
    {"PointTolerance", nullptr, nullptr, Rule::Real, kNone, nullptr, nullptr, &O::PointTolerance},
    {"ApproximationTolerance", nullptr, nullptr, Rule::Real, kNone, nullptr, nullptr, &O::ApproximationTolerance},
    {"AngleTolerance", nullptr, nullptr, Rule::Real, kNone, nullptr, nullptr, &O::AngleTolerance},
    {"ShortCurveTolerance", nullptr, nullptr, Rule::Real, kNone, nullptr, nullptr, &O::ShortCurveTolerance},
    {"MergeTolerance", nullptr, nullptr, Rule::Real, kNone, nullptr, nullptr, &O::MergeTolerance},
    {"ShortSegmentTolerance", nullptr, nullptr, Rule::Real, kNone, nullptr, nullptr, &O::ShortSegmentTolerance},
    {"CreateSeamTolerance", nullptr, "ORV_STEP2_CREATE_SEAM_TOLERANCE", Rule::Real, Rule::Real, nullptr, nullptr,
     &O::CreateSeamTolerance},
    {"CheckSurfaceTolerance", nullptr, nullptr, Rule::RealCall, kNone, nullptr, nullptr, nullptr, nullptr, nullptr,
     CheckSurfaceTolerance},
    CallSetting<O>("NurbsPromotionToPlane", nullptr, nullptr, PromotionBit<1>),
    CallSetting<O>("NurbsPromotionToSphere", nullptr, nullptr, PromotionBit<2>),
    CallSetting<O>("NurbsPromotionToCylinder", nullptr, nullptr, PromotionBit<4>),
    CallSetting<O>("NurbsPromotionToCone", nullptr, nullptr, PromotionBit<8>),
    CallSetting<O>("NurbsPromotionToTorus", nullptr, nullptr, PromotionBit<16>),
    CallSetting<O>("NurbsPromotionToRevolution", nullptr, nullptr, PromotionBit<32>),
    CallSetting<O>("NurbsPromotionToTabcyl", nullptr, nullptr, PromotionBit<64>),
    NumberSetting<O>(nullptr, "ORV_STEP2_NURBS_PROMOTION_SURFACE_TYPE", kNone, kNumber, &O::NurbsPromotionSurfaceType),
    CallSetting<O>("AnalyticCurveMask", nullptr, "ORV_STEP2_ANALYTIC_CURVE", AnalyticCurveMask),
    NumberSetting<O>("MakeAssemblyFlat", "ORV_STEP2_MAKE_ASSY_FLAT", Rule::NotNegative, Rule::NotNegative,
                     &O::MakeAssemblyFlat),
    CallSetting<O>("SavedViewMethod", nullptr, nullptr, SavedViewMethod),
    CallSetting<O>("SwapMDADR", nullptr, "ORV_STEP2_SWAP_MDADR", ViewRule<&O::SwapMDADR>),
    CallSetting<O>("ViewWindowConversionRule", nullptr, "ORV_STEP2_VIEW_WINDOW_CONVERSION_RULE",
                   ViewRule<&O::ViewWindowConversionRule>),
    CallSetting<O>("FixLoopTopologyLevel", nullptr, "ORV_STEP2_FIX_LOOP_TOPOLOGY", FixLoopTopology),
    CallSetting<O>("ConvertGeometryType", nullptr, "ORV_STEP2_CONVERT_GEOMETRY_TYPE",
                   Normalised<&O::ConvertGeometryType, O::NormaliseConvertGeometryType>),
    {"ConvertInvalidElements", nullptr, "ORV_STEP2_CONVERT_INVALID_ELEMENTS", Rule::NumberOrAbsent, kCall, nullptr,
     &O::ConvertInvalidElements, nullptr, InvalidElementsFromEnvironment, nullptr, nullptr, 1},
    FlagSetting<O>("ExportCAxIFStatistics", "ORV_STEP2_EXPORT_CAX_IF_STATISTICS", &O::ExportCAxIFStatistics),
    FlagSetting<O>("ConvertLegacyUDA", "ORV_STEP2_CONVERT_LEGACY_UDA", &O::ConvertLegacyUDA),
    FlagSetting<O>("SetColorToProjectionEndFace", "ORV_STEP2_SET_COLOR_TO_PROJECTION_END_FACE",
                   &O::SetColorToProjectionEndFace),
    FlagSetting<O>("SkipGuxPreprocess", "ORV_STEP2_SKIP_GUX_PREPROCESS", &O::SkipGuxPreprocess),
    TextSetting<O>("MaxOccurrences", nullptr, "ORV_STEP2_MAX_OCCURRENCES", Budget<&O::MaxOccurrences>),
    TextSetting<O>("MaxInstances", nullptr, "ORV_STEP2_MAX_INSTANCES", Budget<&O::MaxInstances>),
    TextSetting<O>("MaxInflatedMB", nullptr, "ORV_STEP2_MAX_INFLATED_MB", Budget<&O::MaxInflatedMB>),
    TextSetting<O>("MaxMemoryMB", nullptr, "ORV_STEP2_MAX_MEMORY_MB", Budget<&O::MaxMemoryMB>),
    NumberSetting<O>("Threads", "ORV_STEP2_THREADS", Rule::NotNegative, Rule::NotNegative, &O::Threads),
};

constexpr auto kSettings = JoinTables(std::to_array(kHead), SharedFlagSettings<O, "ORV_STEP2_">(), std::to_array(kMiddle),
                                      SharedPmiKindSettings<O, "ORV_STEP2_">(), std::to_array(kTail));

// The switches whose source the run's "not read" warnings name.
struct SourcedSwitch {
  const char* key;
  O::SettingSource O::*source;
};
constexpr SourcedSwitch kSourcedSwitches[] = {{"XConvertPMI", &O::XConvertPMISource},
                                              {"XConvertView", &O::XConvertViewSource}};

// The table's environment variable of a configuration key.
const char* EnvironmentOf(const char* key) {
  for (const auto& s : kSettings)
    if (s.key && std::strcmp(s.key, key) == 0) return s.env;
  return nullptr;
}

void ReadConfigurationFile(const std::string& file, O& o) {
  ax_SetConfigFile(file.c_str());
  const ConfigSection cfg(file, "STEP2VZT");
  std::string unused;
  cfg.Text("ProductMode", unused);  // read first; its value is not used
  ReadConfiguration(cfg, kSettings, o);
  for (const SourcedSwitch& s : kSourcedSwitches) {
    std::int32_t n = 0;
    if (cfg.Long(s.key, n)) o.*s.source = O::SettingSource::ConfigurationFile;
  }
}

void ReadEnvironmentSettings(O& o) {
  ReadEnvironment(kSettings, o);
  for (const SourcedSwitch& s : kSourcedSwitches)
    if (const char* variable = EnvironmentOf(s.key); variable && Env(variable))
      o.*s.source = O::SettingSource::Environment;
}

bool EndsWith(const std::string& text, const char* tail) {
  std::size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

void Echo(const std::string& input, const std::string& output, const ov_TzStepToVztOpt& o) {
  char line[1400];
  ShowEcho("");
  std::snprintf(line, sizeof line, "Input File\t: %s", input.c_str());
  ShowEcho(line);
  std::snprintf(line, sizeof line, "Output File\t: %s", output.c_str());
  ShowEcho(line);
  std::snprintf(line, sizeof line, "Log File\t: %s", o.TextLogFileName);
  ShowEcho(line);
  std::snprintf(line, sizeof line, "XML Log File\t: %s", o.XmlLogFileName);
  ShowEcho(line);
  std::snprintf(line, sizeof line, "Product Id\t: %ld", static_cast<long>(o.ProductId));
  ShowEcho(line);
  std::snprintf(line, sizeof line, "Install. Id\t: %ld", static_cast<long>(o.InstallId));
  ShowEcho(line);
  std::snprintf(line, sizeof line, "Heal level\t: %ld", o.HealLevel());
  ShowEcho(line);
  std::snprintf(line, sizeof line, "Maximum tol.\t: %g", o.MaxAllowableFileTol);
  ShowEcho(line);
  ShowEcho("");
}

}  // namespace

std::span<const Setting<ov_TzStepToVztOpt>> ImportSettings() { return kSettings; }

const Usage& ImportUsage() {
  static const Usage usage{"STEP2vzt",
      "Reads a STEP file (.stp .step .ste, zipped .stpZ, Part 28 .p28 .xml) and writes a neutral file (.vzt).\n"
      "Files:     -i<STEP file>  -o<neutral file>  -c<configuration file>  -l<text log>  -x<XML log>\n"
      "Content:   -e<n> convert only entity #n (repeatable)   -A1 system properties   -k1 entity ids\n"
      "           -L<n> default layer   -t1 line types   -w1 line widths   -J1 2-byte characters\n"
      "           PMI, saved views and validation properties are off by default: XConvertPMI=1,\n"
      "           XConvertView=1 in section [STEP2VZT] of the configuration file turn them on\n"
      "Healing:   -h full healing   -R none   -S<n> seam mode   -Y<n> poly loops   -N<mask> NURBS promotion\n"
      "Tolerances: -T<max file tolerance>  -1..-6 point, approximation, angle, short curve, merge,\n"
      "           short segment  -D<seam tolerance>\n"
      "Output:    -v<version> -r<revision> of the neutral file   -d<n> debug level\n"
      "Other:     --help, --version\n"};
  return usage;
}

long ParseSettings(int argc, char** argv, std::string& input, std::string& output, ov_TzStepToVztOpt& o) {
  long code = 0;
  InitEnvironment(code);
  o.SetDefaults();
  o.EntityID.clear();
  input.clear();
  output.clear();

  CommandLine line;
  auto apply = [&](const char* arg) { return ApplyArgument(arg, line, o, code); };
  const long end = ForEachArgument(argc, argv, apply);
  input = line.input;
  output = line.output;
  if (end != 0) return end;
  if (!line.config.empty()) ReadConfigurationFile(line.config, o);
  ReadEnvironmentSettings(o);

  if (long missing = CheckRequiredFiles(line.haveInput, line.haveOutput); missing != 0) return missing;
  o.ClampTolerances();
  if (o.XmlLogFileName[0] != '\0' && EndsWith(input, ".xml")) {
    std::string renamed = std::string(o.XmlLogFileName) + "_log";
    ov_TzStepToVztOpt::SetText(o.XmlLogFileName, renamed.c_str());
  }
  input = NativeSeparators(input);
  ov_TzStepToVztOpt::SetText(o.XmlLogFileName, NativeSeparators(o.XmlLogFileName).c_str());
  ov_TzStepToVztOpt::SetText(o.TextLogFileName, NativeSeparators(o.TextLogFileName).c_str());
  ax_stdbfg(o.DebugLevel);
  if (o.DebugLevel > 0) Echo(input, output, o);
  return code;
}

}  // namespace step2vzt
