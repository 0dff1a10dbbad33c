#include "Step2VztSettings.h"

#include <cstdio>
#include <cstring>

#include "ProgramSettings.h"
#include "gux_env.h"
#include "gux_log.h"

using namespace progsettings;

namespace step2vzt {
namespace {

constexpr std::size_t kMaxArgument = 262;  // whole argument, switch included
constexpr std::size_t kTextUnits = 259;
constexpr std::size_t kPathUnits = 260;    // what an argument within kMaxArgument can carry
constexpr std::size_t kTextBytes = 1040;
constexpr ArgumentLimits kLimits{kMaxArgument, kTextUnits, kPathUnits, kTextBytes};

bool Flag(long v) { return v != 0; }

// ---- command line ----------------------------------------------------------------------------

// Returns 0 to go on, or a code that ends the parse; *code receives non-fatal codes.
long ApplyArgument(const char* arg, std::string& input, bool& haveInput, std::string& output, bool& haveOutput,
                   std::string& config, ov_TzStepToVztOpt& o, long& code) {
  CommonSwitch kind = CommonSwitch::None;
  std::string path;
  if (long end = ApplyCommonSwitch(arg, kLimits, output, haveOutput, config, code, kind, path); end != 0) return end;
  if (kind == CommonSwitch::TextLog) ov_TzStepToVztOpt::SetText(o.TextLogFileName, path.c_str());
  if (kind == CommonSwitch::XmlLog) ov_TzStepToVztOpt::SetText(o.XmlLogFileName, path.c_str());
  if (kind != CommonSwitch::None) return 0;
  const char* v = arg + 2;
  long n = 0;
  double d = 0.0;
  switch (arg[1]) {
    case 'i':
      if (Utf16Length(arg) > kMaxArgument) {
        ShowError("Input file name is too long");
        return 120;
      }
      input = ArgumentToUtf8(v, kPathUnits, kTextBytes);
      haveInput = true;
      if (!FileExists(input)) {
        ShowError("Input file is not found");
        return 130;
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
    case 'e': if (ReadLong(v, n)) o.AddEntityID(n); break;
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
      code = 10;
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

void ReadConfiguration(const std::string& file, ov_TzStepToVztOpt& o) {
  using O = ov_TzStepToVztOpt;
  ax_SetConfigFile(file.c_str());
  ConfigSection cfg(file, "STEP2VZT");
  std::string text;
  std::int32_t n = 0;
  double d = 0.0;
  auto flag = [&](const char* key, bool O::*field) {
    if (cfg.Long(key, n)) o.*field = n != 0;
  };
  auto given = [&](const char* key, std::int32_t O::*field) {
    if (cfg.Long(key, n)) o.*field = n;
  };
  auto normalised = [&](const char* key, std::int32_t O::*field, std::int32_t (*rule)(long)) {
    if (cfg.Long(key, n)) o.*field = rule(n);
  };
  auto textKey = [&](const char* key, char* field, std::size_t size) {
    if (cfg.Text(key, text) && !text.empty()) ov_CopyText(field, size, text.c_str(), 260);
  };
  auto real = [&](const char* key, double O::*field) {
    if (cfg.Double(key, d)) o.*field = d;
  };
  auto pmiKind = [&](const char* key, std::int32_t O::*field) {
    if (cfg.Long(key, n)) O::SetPmiKind(o.*field, n);
  };
  auto promotion = [&](const char* key, std::int32_t bit) {
    if (!cfg.Long(key, n)) return;
    if (n != 0) o.NurbsPromotionSurfaceType |= bit;
    else o.NurbsPromotionSurfaceType &= ~bit;
  };

  cfg.Text("ProductMode", text);  // read first; its value is not used
  textKey("XmlLogFileName", o.XmlLogFileName, sizeof o.XmlLogFileName);
  textKey("TextLogFileName", o.TextLogFileName, sizeof o.TextLogFileName);
  given("WriteOldFile", &O::WriteOldFile);
  given("WriteOldFileRev", &O::WriteOldFileRev);
  flag("AttachKey", &O::AttachKey);
  flag("XConvertSystemProperty", &O::XConvertSystemProperty);
  flag("XConvertUserProperty", &O::XConvertUserProperty);
  flag("XConvertMaterial", &O::XConvertMaterial);
  flag("ConvertDensity", &O::ConvertDensity);
  flag("ConvertMassProperty", &O::ConvertMassProperty);
  given("CalcMassProperty", &O::CalcMassProperty);
  textKey("ConvertStepProductName", o.ConvertStepProductName, sizeof o.ConvertStepProductName);
  if (cfg.Long("EntityID", n)) o.AddEntityID(n);
  given("DebugLevel", &O::DebugLevel);
  given("ShortArcAsFull", &O::ShortArcAsFull);
  if (cfg.Long("HealLevel", n)) o.SetHealLevel(n);
  normalised("CreateSeam", &O::CreateSeam, O::NormaliseSeamMode);
  normalised("CheckLoopType", &O::CheckLoopType, O::NormaliseSeamMode);
  normalised("ConvertPolyLoop", &O::ConvertPolyLoop, O::NormaliseConvertPolyLoop);
  given("DefaultLayerNumber", &O::DefaultLayerNumber);
  flag("ConvertLayer", &O::ConvertLayer);
  flag("ConvertGroup", &O::ConvertGroup);
  flag("ConvertVisibility", &O::ConvertVisibility);
  flag("ConvertLineType", &O::ConvertLineType);
  flag("ConvertLineWidth", &O::ConvertLineWidth);
  normalised("ConvertDatumPlane", &O::ConvertDatumPlane, O::NormaliseSeamMode);
  flag("ConvertDatumCoordinateSystem", &O::ConvertDatumCoordinateSystem);
  flag("ConvertDatumAxis", &O::ConvertDatumAxis);
  flag("ConvertInfiniteLine", &O::ConvertInfiniteLine);
  flag("XConvertView", &O::XConvertView);
  flag("ConvertViewOwnerRule", &O::ConvertViewOwnerRule);
  flag("XConvertPMI", &O::XConvertPMI);
  pmiKind("XConvertNote", &O::XConvertNote);
  pmiKind("XConvertGDT", &O::XConvertGDT);
  pmiKind("XConvertDimension", &O::XConvertDimension);
  pmiKind("XConvertSurfFinish", &O::XConvertSurfFinish);
  pmiKind("XConvertSpotWeld", &O::XConvertSpotWeld);
  pmiKind("XConvertLineWeld", &O::XConvertLineWeld);
  pmiKind("XConvertLocator", &O::XConvertLocator);
  pmiKind("XConvertSymbol", &O::XConvertSymbol);
  flag("ConvertIndependentAnnotation", &O::ConvertIndependentAnnotation);
  normalised("PMIRoundingRule", &O::PMIRoundingRule, O::NormalisePMIRoundingRule);
  if (cfg.Long("DirectConvert2ByteCharacter", n)) o.DirectConvert2ByteCharacter = n != 0 ? 1 : 0;
  flag("ReadRenamedStepFile", &O::ReadRenamedStepFile);
  normalised("Read1byteEncodedCharacter", &O::Read1byteEncodedCharacter, O::NormaliseRead1byteEncodedCharacter);
  normalised("UseLegacyEncoding", &O::UseLegacyEncoding, O::NormaliseUseLegacyEncoding);
  flag("UseAdvancedFaceName", &O::UseAdvancedFaceName);
  flag("ConvertFaceName", &O::ConvertFaceName);
  flag("ConvertIsolatedCurveName", &O::ConvertIsolatedCurveName);
  flag("ConvertIsolatedPointName", &O::ConvertIsolatedPointName);
  flag("UseStepFileUVData", &O::UseStepFileUVData);
  flag("SkipInvalidCompositeCurve", &O::SkipInvalidCompositeCurve);
  flag("CreateSeamToleranceInLegacyMode", &O::CreateSeamToleranceInLegacyMode);
  real("MaxAllowableFileTol", &O::MaxAllowableFileTol);
  real("MinAllowableFileTol", &O::MinAllowableFileTol);
  real("PointTolerance", &O::PointTolerance);
  real("ApproximationTolerance", &O::ApproximationTolerance);
  real("AngleTolerance", &O::AngleTolerance);
  real("ShortCurveTolerance", &O::ShortCurveTolerance);
  real("MergeTolerance", &O::MergeTolerance);
  real("ShortSegmentTolerance", &O::ShortSegmentTolerance);
  real("CreateSeamTolerance", &O::CreateSeamTolerance);
  if (cfg.Double("CheckSurfaceTolerance", d)) o.SetCheckSurfaceTolerance(d);
  promotion("NurbsPromotionToPlane", 1);
  promotion("NurbsPromotionToSphere", 2);
  promotion("NurbsPromotionToCylinder", 4);
  promotion("NurbsPromotionToCone", 8);
  promotion("NurbsPromotionToTorus", 16);
  promotion("NurbsPromotionToRevolution", 32);
  promotion("NurbsPromotionToTabcyl", 64);
  if (cfg.Long("AnalyticCurveMask", n)) o.AnalyticCurveMask = n < 1 ? 7 : n;
  if (cfg.Long("MakeAssemblyFlat", n)) o.MakeAssemblyFlat = n < 1 ? 0 : n;
  if (cfg.Long("SavedViewMethod", n)) SavedViewPreset(o, n);
  if (cfg.Long("SwapMDADR", n)) {
    o.SwapMDADR = n;
    o.SavedViewMethodAuto = false;
  }
  if (cfg.Long("ViewWindowConversionRule", n)) {
    o.ViewWindowConversionRule = n;
    o.SavedViewMethodAuto = false;
  }
  flag("AvoidErrorForFailedValidationProperty", &O::AvoidErrorForFailedValidationProperty);
  if (cfg.Long("FixLoopTopologyLevel", n)) o.SetFixLoopTopologyLevel(n);
  normalised("ConvertGeometryType", &O::ConvertGeometryType, O::NormaliseConvertGeometryType);
  flag("ConvertGeometricalSet", &O::ConvertGeometricalSet);
  if (cfg.Long("ConvertInvalidElements", n)) o.ConvertInvalidElements = n;
  else o.ConvertInvalidElements = 1;
  flag("ExportCAxIFStatistics", &O::ExportCAxIFStatistics);
  flag("ConvertLegacyUDA", &O::ConvertLegacyUDA);
  flag("SetColorToProjectionEndFace", &O::SetColorToProjectionEndFace);
  flag("SkipGuxPreprocess", &O::SkipGuxPreprocess);
}

// ---- environment -------------------------------------------------------------------------------

void ReadEnvironment(ov_TzStepToVztOpt& o) {
  using O = ov_TzStepToVztOpt;
  auto flag = [&](const char* name, bool O::*field) {
    if (const char* e = Env(name)) o.*field = EnvLong(e) != 0;
  };
  auto given = [&](const char* name, std::int32_t O::*field) {
    if (const char* e = Env(name)) o.*field = ToInt32(EnvLong(e));
  };
  auto normalised = [&](const char* name, std::int32_t O::*field, std::int32_t (*rule)(long)) {
    if (const char* e = Env(name)) o.*field = rule(EnvLong(e));
  };
  auto pmiKind = [&](const char* name, std::int32_t O::*field) {
    if (const char* e = Env(name)) O::SetPmiKind(o.*field, EnvLong(e));
  };
  const char* e = nullptr;

  given("ORV_STEP2_WRITE_OLD_FILE", &O::WriteOldFile);
  given("ORV_STEP2_WRITE_OLD_FILE_REV", &O::WriteOldFileRev);
  flag("ORV_STEP2_CONV_ENTITY_ID", &O::AttachKey);
  flag("ORV_STEP2_CONV_SYSTEM_PROPERTY", &O::XConvertSystemProperty);
  flag("ORV_STEP2_CONV_USER_PROPERTY", &O::XConvertUserProperty);
  flag("ORV_STEP2_CONV_MATERIAL", &O::XConvertMaterial);
  flag("ORV_STEP2_CONV_DENSITY", &O::ConvertDensity);
  flag("ORV_STEP2_CONV_MASS_PROPERTY", &O::ConvertMassProperty);
  given("ORV_STEP2_CALC_MASS_PROPERTY", &O::CalcMassProperty);
  if ((e = Env("ORV_STEP2_CONVERT_STEP_PRODUCT_NAME")))
    O::SetText(o.ConvertStepProductName, e);
  if ((e = Env("ORV_STEP2_ENTITY_ID"))) o.AddEntityID(EnvLong(e));
  if ((e = Env("ORV_STEP2_SHORT_ARC_AS_FULL"))) {
    long v = EnvLong(e);
    o.ShortArcAsFull = (v == 1 || v == 2) ? static_cast<std::int32_t>(v) : 0;
  }
  if ((e = Env("ORV_STEP2_HEAL_LEVEL"))) o.SetHealLevel(EnvLong(e));
  normalised("ORV_STEP2_CREATE_SEAM", &O::CreateSeam, O::NormaliseSeamMode);
  normalised("ORV_STEP2_CHECK_LOOP_TYPE", &O::CheckLoopType, O::NormaliseSeamMode);
  normalised("ORV_STEP2_CONVERT_POLY_LOOP", &O::ConvertPolyLoop, O::NormaliseConvertPolyLoop);
  given("ORV_STEP2_DEFAULT_LAYER_NUM", &O::DefaultLayerNumber);
  flag("ORV_STEP2_CONVERT_LAYER", &O::ConvertLayer);
  flag("ORV_STEP2_CONVERT_GROUP", &O::ConvertGroup);
  flag("ORV_STEP2_CONVERT_VISIBILITY", &O::ConvertVisibility);
  flag("ORV_STEP2_CONVERT_LINE_TYPE", &O::ConvertLineType);
  flag("ORV_STEP2_CONVERT_LINE_WIDTH", &O::ConvertLineWidth);
  normalised("ORV_STEP2_CONVERT_DATUM_PLANE", &O::ConvertDatumPlane, O::NormaliseSeamMode);
  flag("ORV_STEP2_CONVERT_DATUM_COORDINATE_SYSTEM", &O::ConvertDatumCoordinateSystem);
  flag("ORV_STEP2_CONVERT_DATUM_AXIS", &O::ConvertDatumAxis);
  flag("ORV_STEP2_CONVERT_INFINITE_LINE", &O::ConvertInfiniteLine);
  flag("ORV_STEP2_CONVERT_VIEW", &O::XConvertView);
  flag("ORV_STEP2_CONVERT_VIEW_OWNER_RULE", &O::ConvertViewOwnerRule);
  flag("ORV_STEP2_CONVERT_PMI", &O::XConvertPMI);
  pmiKind("ORV_STEP2_CONVERT_NOTE", &O::XConvertNote);
  pmiKind("ORV_STEP2_CONVERT_GDT", &O::XConvertGDT);
  pmiKind("ORV_STEP2_CONVERT_DIMENSION", &O::XConvertDimension);
  pmiKind("ORV_STEP2_CONVERT_SURF_FINISH", &O::XConvertSurfFinish);
  pmiKind("ORV_STEP2_CONVERT_SPOT_WELD", &O::XConvertSpotWeld);
  pmiKind("ORV_STEP2_CONVERT_LINE_WELD", &O::XConvertLineWeld);
  pmiKind("ORV_STEP2_CONVERT_LOCATOR", &O::XConvertLocator);
  pmiKind("ORV_STEP2_CONVERT_SYMBOL", &O::XConvertSymbol);
  flag("ORV_STEP2_CONVERT_INDEPENDENT_ANNOTATION", &O::ConvertIndependentAnnotation);
  normalised("ORV_STEP2_PMI_ROUNDING_RULE", &O::PMIRoundingRule, O::NormalisePMIRoundingRule);
  flag("ORV_STEP2_USE_ADVANCED_FACE_NAME", &O::UseAdvancedFaceName);
  flag("ORV_STEP2_CONVERT_FACE_NAME", &O::ConvertFaceName);
  flag("ORV_STEP2_CONVERT_ISOLATED_CURVE_NAME", &O::ConvertIsolatedCurveName);
  flag("ORV_STEP2_CONVERT_ISOLATED_POINT_NAME", &O::ConvertIsolatedPointName);
  flag("ORV_STEP2_USE_STEP_UV_DATA", &O::UseStepFileUVData);
  flag("ORV_STEP2_SKIP_INVALID_COMPOSITE_CURVE", &O::SkipInvalidCompositeCurve);
  given("ORV_STEP2_DIRECT_CONVERT_2BYTE_CHARACTER", &O::DirectConvert2ByteCharacter);
  flag("ORV_STEP2_READ_RENAMED_STEP_FILE", &O::ReadRenamedStepFile);
  normalised("ORV_STEP2_READ_1BYTE_ENCODED_CHARACTER", &O::Read1byteEncodedCharacter,
             O::NormaliseRead1byteEncodedCharacter);
  normalised("ORV_STEP2_USE_LEGACY_ENCODING", &O::UseLegacyEncoding, O::NormaliseUseLegacyEncoding);
  if ((e = Env("ORV_STEP2_CREATE_SEAM_TOLERANCE"))) o.CreateSeamTolerance = EnvDouble(e);
  flag("ORV_STEP2_CREATE_SEAM_TOLERANCE_IN_LEGACY_MODE", &O::CreateSeamToleranceInLegacyMode);
  given("ORV_STEP2_NURBS_PROMOTION_SURFACE_TYPE", &O::NurbsPromotionSurfaceType);
  if ((e = Env("ORV_STEP2_ANALYTIC_CURVE"))) {
    long v = EnvLong(e);
    o.AnalyticCurveMask = v < 0 ? 0 : ToInt32(v);
  }
  if ((e = Env("ORV_STEP2_MAKE_ASSY_FLAT"))) {
    long v = EnvLong(e);
    o.MakeAssemblyFlat = v < 0 ? 0 : ToInt32(v);
  }
  auto viewRule = [&](const char* name, std::int32_t O::*field) {
    if (const char* env = Env(name)) {
      long v = EnvLong(env);
      if (v < 0) {
        o.*field = 0;
      } else {
        o.*field = ToInt32(v);
        o.SavedViewMethodAuto = false;
      }
    }
  };
  viewRule("ORV_STEP2_SWAP_MDADR", &O::SwapMDADR);
  viewRule("ORV_STEP2_VIEW_WINDOW_CONVERSION_RULE", &O::ViewWindowConversionRule);
  flag("ORV_STEP2_AVOID_ERROR_FOR_FAILED_VALIDATION_PROPERTY", &O::AvoidErrorForFailedValidationProperty);
  if ((e = Env("ORV_STEP2_FIX_LOOP_TOPOLOGY"))) o.SetFixLoopTopologyLevel(EnvLong(e));
  if ((e = Env("ORV_STEP2_CONVERT_INVALID_ELEMENTS"))) {
    long v = EnvLong(e);
    o.ConvertInvalidElements = v < 0 ? 1 : ToInt32(v);
  }
  flag("ORV_STEP2_CONVERT_GEOMETRICAL_SET", &O::ConvertGeometricalSet);
  normalised("ORV_STEP2_CONVERT_GEOMETRY_TYPE", &O::ConvertGeometryType, O::NormaliseConvertGeometryType);
  given("OVDBG", &O::DebugLevel);
  given("ORV_STEP_DEBUG_LEVEL", &O::DebugLevel);
  flag("ORV_STEP2_EXPORT_CAX_IF_STATISTICS", &O::ExportCAxIFStatistics);
  flag("ORV_STEP2_CONVERT_LEGACY_UDA", &O::ConvertLegacyUDA);
  flag("ORV_STEP2_SET_COLOR_TO_PROJECTION_END_FACE", &O::SetColorToProjectionEndFace);
  flag("ORV_STEP2_SKIP_GUX_PREPROCESS", &O::SkipGuxPreprocess);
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

long ParseSettings(int argc, char** argv, std::string& input, std::string& output, ov_TzStepToVztOpt& o) {
  long code = 0;
  InitEnvironment(code);
  o.SetDefaults();
  o.EntityID.clear();
  input.clear();
  output.clear();

  bool haveInput = false, haveOutput = false;
  std::string config;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    if (long end = ApplyArgument(argv[i], input, haveInput, output, haveOutput, config, o, code); end != 0)
      return end;
  }
  if (!config.empty()) ReadConfiguration(config, o);
  ReadEnvironment(o);

  if (long missing = CheckRequiredFiles(haveInput, haveOutput); missing != 0) return missing;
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
