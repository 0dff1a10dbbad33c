#include "Vzt2StepSettings.h"

#include <cstdio>
#include <cstring>

#include <wincompat/crt.h>

#include "ProgramSettings.h"
#include "SettingsTable.h"
#include "gux_env.h"
#include "gux_log.h"

using namespace progsettings;

namespace vzt2step {
namespace {

constexpr std::size_t kTextBytes = ov::kMaxText;
constexpr ArgumentLimits kLimits{kMaxArgument, kTextUnits, kPathUnits, kTextBytes};

using O = ov_TzVztToStepOpt;

// The path as given, or with ".vzt" appended when only that exists; empty when neither does.
std::string ExistingInput(const std::string& path) {
  if (FileExists(path)) return path;
  if (!path.empty() && FileExists(path + ".vzt")) return path + ".vzt";
  return {};
}

// ---- product-id pre-scan -------------------------------------------------------------------------

void PreScanProductId(int argc, char** argv, O& o) {
  ax_inienv();
  const char* arg = nullptr;
  for (int i = 1; i < argc && !arg; ++i)
    if (argv[i] && argv[i][0] == '-' && argv[i][1] == 'i') arg = argv[i];
  bool failed = arg == nullptr || std::strlen(arg) > kMaxArgument;
  std::string path;
  if (!failed) {
    path = ExistingInput(ArgumentPath(arg + 2, kPathUnits, kTextBytes));
    failed = path.empty();
  }
  ax_clrall();
  std::int32_t productId = 0;
  if (!failed && ax_GetProductIdFromVztWithIniEnv(path.c_str(), &productId) == 0)
    o.InputProductId = productId;
  else
    failed = true;
  if (failed) {
    std::fputs("Error : Failed to get Product ID from VZT\n", stdout);
    std::fflush(stdout);
  }
}

// ---- protocol names -------------------------------------------------------------------------

// A protocol name the program does not know writes AP242; a user who typed "AP214" or "214 "
// meant something else, so the run says what it took and how to ask for the other.
void WarnUnknownProtocol(const char* given, const char* value) {
  std::string text = std::string("Unknown protocol ") + given + ": AP242 is written.";
  const std::string v = value ? value : "";
  if (v.find("203") != std::string::npos)
    text += " For AP203 give 203 (-f203, Protocol=203).";
  else if (v.find("214") != std::string::npos)
    text += " For AP214 give 214 (-f214, Protocol=214).";
  else
    text += " -f takes 203, 214 or 242; Protocol and ORV_2STEP_PROTOCOL take 203, 214, 242, 242ed2, 242ed3 or 242ed4.";
  ShowWarning(text.c_str());
}

// Protocol texts of the configuration file and the environment: those ProtocolFromText knows,
// and "242" and "" (AP242 as named).
void CheckProtocolText(const char* given, const char* value) {
  static const char* const known[] = {"", "203", "214", "242", "242ed2", "242ed3", "242ed4"};
  for (const char* k : known)
    if (_stricmp(value, k) == 0) return;
  WarnUnknownProtocol(given, value);
}

// ---- command line ----------------------------------------------------------------------------

long ApplyArgument(const char* arg, CommandLine& line, O& o, long& code) {
  bool handled = false;
  long end = ApplyCommonSwitch(arg, kLimits, line, o.TextLogFileName, o.XmlLogFileName, code, handled);
  if (end != 0 || handled) return end;
  const char* v = arg + 2;
  long n = 0;
  auto text = [&](char* field, std::size_t size) {
    ov_CopyText(field, size, ArgumentToUtf8(v, kTextUnits, kTextBytes).c_str(), ov::kMaxText);
  };
  switch (arg[1]) {
    case 'i': {
      if (std::strlen(arg) > kMaxArgument) {
        ShowError("Input file name is too long");
        return progsettings::EXIT_INPUT_NAME_TOO_LONG;
      }
      std::string given = ArgumentPath(v, kPathUnits, kTextBytes);
      line.haveInput = true;
      line.input = ExistingInput(given);
      if (line.input.empty()) {
        line.input = given;
        ShowInputProblem(given);
        return progsettings::EXIT_INPUT_NOT_FOUND;
      }
      break;
    }
    case '@':
      if (arg[2] == '1') {
        v = arg + 3;
        text(o.ProgressShareName, sizeof o.ProgressShareName);
      }
      break;
    case 'a': text(o.Authorization, sizeof o.Authorization); break;
    case 'A': text(o.Author, sizeof o.Author); break;
    case 'O': text(o.Organization, sizeof o.Organization); break;
    case 'I': if (ReadLong(v, n)) o.InstallId = ToInt32(n); break;
    case 'd': if (ReadLong(v, n)) o.DebugLevel = ToInt32(n); break;
    case 'P': if (ReadLong(v, n)) o.ProductId = ToInt32(n); break;
    case 'f': {
      const bool read = ReadLong(v, n);
      o.Protocol = O::ProtocolFromNumber(read ? n : 0);
      if (!read || *v == '\0' || (n != 203 && n != 214 && n != 242) || std::strlen(v) != 3)
        WarnUnknownProtocol(arg, v);
      break;
    }
    case 'v': if (ReadLong(v, n)) o.FileVersion = ToInt32(n); break;
    case 'E': o.ExternalReference = O::NormaliseExternalReference(ReadLong(v, n) ? n : 0); break;
    case 'L': o.ConvertLayer = O::NormaliseConvertLayer(ReadLong(v, n) ? n : 0); break;
    case 'e': o.ConvertEmptyPart = ReadLong(v, n) && n != 0; break;
    case 'C': if (ReadLong(v, n)) o.SetAnalyticCurve(ToInt32(n)); break;
    case 'S': if (ReadLong(v, n)) o.SetAnalyticSurface(ToInt32(n)); break;
    case 'k': o.AttachKey = ReadLong(v, n) && n != 0; break;
    default:
      ShowInvalidArgument(arg);
      code = progsettings::RESULT_INVALID_ARGUMENT;
      break;
  }
  return 0;
}

// ---- the settings table -------------------------------------------------------------------

using S = Setting<O>;

template <std::int32_t O::*Field, std::int32_t (*Normalise)(long)>
void Normalised(O& o, long n, Source) {
  o.*Field = Normalise(n);
}

// One bit of an analytic mask: set by non-zero, else the clear bits go.
template <std::int32_t O::*Mask, std::int32_t Bits, std::int32_t Clear = Bits>
void MaskBit(O& o, long n, Source) {
  if (n != 0) o.*Mask |= Bits;
  else o.*Mask &= ~Clear;
}

// A header or log text: from the configuration file when not empty; from the environment as
// it is, converted from the ANSI code page.
template <auto Field>
void TextField(O& o, const std::string& text, const std::string&, Source source) {
  if (source == Source::Environment)
    ov_CopyText(o.*Field, sizeof(o.*Field), ArgumentToUtf8(text.c_str(), ov::kMaxTextUnits, ov::kMaxText).c_str(),
                ov::kMaxText);
  else if (!text.empty())
    ov_CopyText(o.*Field, sizeof(o.*Field), text.c_str(), ov::kMaxText);
}

void ProtocolText(O& o, const std::string& text, const std::string& given, Source) {
  o.Protocol = O::ProtocolFromText(text.c_str());
  CheckProtocolText(given.c_str(), text.c_str());
}

// The configuration file's empty FileVersion and FileFormat keep the value before.
void FileVersionText(O& o, const std::string& text, const std::string&, Source source) {
  if (source == Source::Environment || !text.empty()) o.FileVersion = O::FileVersionFromText(text.c_str());
}

void FileFormatText(O& o, const std::string& text, const std::string&, Source source) {
  if (source == Source::Environment || !text.empty()) O::SetText(o.FileFormat, text.c_str(), 31);
}

// The Cadmeister preset: no analytic circles, ellipses or tori and beyond, first edition.
void Cadmeister(O& o, long n, Source) {
  if (n == 0) return;
  o.AnalyticCurve &= ~(2 | 4);
  o.AnalyticSurface &= ~(16 | 32 | 64 | 128);
  o.FileVersion = 1;
}

void XConvertPmi(O& o, long n, Source) { o.SetXConvertPMI(n); }
void AnalyticCurve(O& o, long n, Source) { o.SetAnalyticCurve(ToInt32(n)); }
void AnalyticSurface(O& o, long n, Source) { o.SetAnalyticSurface(ToInt32(n)); }
void OldAssemblyExpression(O& o, long n, Source) { o.WriteFirstMatrixAsUnitMatrix = n == 0; }

void LengthUnit(O& o, long n, Source source) {
  if (source == Source::Configuration) o.SetLengthUnitFromConfig(n);
  else o.SetLengthUnitFromEnvironment(n);
}

// The saved-view presets: owner swap and view-window rule together.
void SavedViewMethod(O& o, long n, Source) {
  switch (n) {
    case 0: o.SwapMDADR = 0; o.ViewWindowConversionRule = 0; break;
    case 1: o.SwapMDADR = 0; o.ViewWindowConversionRule = 2; break;
    case 2: o.SwapMDADR = 1; o.ViewWindowConversionRule = 11; break;
    case 3: o.SwapMDADR = 0; o.ViewWindowConversionRule = 7; break;
    default: break;
  }
}

constexpr Rule kFlag = Rule::Flag;
constexpr Rule kNone = Rule::None;

// Section "VZT2STEP" of the configuration file and the environment ORV_2STEP_*, in the order
// they are read: a later row may override an earlier one (UseOldAssemblyExpression, then
// WriteFirstMatrixAsUnitMatrix; SavedViewMethod, then SwapMDADR).
// The table is its own rows with the rows both programs share spliced in where they are read.
constexpr S kHead[] = {
    TextSetting<O>("XmlLogFileName", nullptr, nullptr, TextField<&O::XmlLogFileName>),
    TextSetting<O>("TextLogFileName", nullptr, nullptr, TextField<&O::TextLogFileName>),
    TextSetting<O>("Author", "User", "ORV_2STEP_USER_NAME", TextField<&O::Author>),
    TextSetting<O>("Organization", nullptr, "ORV_2STEP_ORGANIZATION_NAME", TextField<&O::Organization>),
    NumberSetting<O>("DebugLevel", "OVDBG", Rule::Number, Rule::Number, &O::DebugLevel),
    NumberSetting<O>(nullptr, "ORV_STEP_DEBUG_LEVEL", kNone, Rule::Number, &O::DebugLevel),
    CallSetting<O>("CadmeisterOption", nullptr, nullptr, Cadmeister),
    FlagSetting<O>("UseDraughtingFont", "ORV_2STEP_USE_DRAUGHTING_FONT", &O::UseDraughtingFont),
    FlagSetting<O>("UseDefaultColorForColorlessIsoCurve", "ORV_2STEP_USE_DEFAULT_COLOR_FOR_COLORLESS_ISOCURVE",
                   &O::UseDefaultColorForColorlessIsoCurve),
    CallSetting<O>("AnalyticLine", "LineSwitch", nullptr, MaskBit<&O::AnalyticCurve, 1>),
    CallSetting<O>("AnalyticCircle", "CircleSwitch", nullptr, MaskBit<&O::AnalyticCurve, 2>),
    CallSetting<O>("AnalyticEllipse", "EllipseSwitch", nullptr, MaskBit<&O::AnalyticCurve, 4>),
    CallSetting<O>("AnalyticParabola", "ParabolaSiwtch", nullptr, MaskBit<&O::AnalyticCurve, 16>),
    CallSetting<O>("AnalyticHyperbola", "HyperbolaSwitch", nullptr, MaskBit<&O::AnalyticCurve, 8>),
    CallSetting<O>("AnalyticPlane", "PlaneSwitch", nullptr, MaskBit<&O::AnalyticSurface, 1>),
    CallSetting<O>("AnalyticSphere", "SphereSwitch", nullptr, MaskBit<&O::AnalyticSurface, 2>),
    CallSetting<O>("AnalyticCylinder", "CylinderSwitch", nullptr, MaskBit<&O::AnalyticSurface, 4>),
    CallSetting<O>("AnalyticCone", "ConeSwitch", nullptr, MaskBit<&O::AnalyticSurface, 8>),
    CallSetting<O>("AnalyticTorus", "TorusSwitch", nullptr, MaskBit<&O::AnalyticSurface, 16, 16 | 32>),
    CallSetting<O>("AnalyticDegenTorus", "DegenTorusSwitch", nullptr, MaskBit<&O::AnalyticSurface, 32>),
    CallSetting<O>("AnalyticRevolution", "RevolvedSwitch", nullptr, MaskBit<&O::AnalyticSurface, 64>),
    CallSetting<O>("AnalyticTabcyl", "TabulatedSwitch", nullptr, MaskBit<&O::AnalyticSurface, 128>),
    CallSetting<O>(nullptr, nullptr, "ORV_2STEP_ANALYTIC_CURVE", AnalyticCurve),
    CallSetting<O>(nullptr, nullptr, "ORV_2STEP_ANALYTIC_SURFACE", AnalyticSurface),
    TextSetting<O>("Protocol", nullptr, "ORV_2STEP_PROTOCOL", ProtocolText),
    TextSetting<O>("FileVersion", nullptr, "ORV_2STEP_FILEVERSION", FileVersionText),
    TextSetting<O>("FileFormat", nullptr, "ORV_2STEP_FILE_FORMAT", FileFormatText),
    CallSetting<O>("ExternalReference", nullptr, "ORV_2STEP_EXTERNAL_REFERENCE", Normalised<&O::ExternalReference, O::NormaliseExternalReference>),
    FlagSetting<O>("ConvertToSolidModelAll", "ORV_2STEP_CONVERT_TO_SOLID_MODEL_ALL", &O::ConvertToSolidModelAll),
    FlagSetting<O>("ConvertIsolatedFacesToAdvancedFace", "ORV_2STEP_CONVERT_ISOLATED_FACE_TO_ADVANCED_FACE",
                   &O::ConvertIsolatedFacesToAdvancedFace),
};

constexpr S kMiddle[] = {
    FlagSetting<O>("ConvertMaterialAsProperty", "ORV_2STEP_CONV_MATERIAL_AS_PROPERTY", &O::ConvertMaterialAsProperty),
    FlagSetting<O>("ConvertPolygon", "ORV_2STEP_CONVERT_POLYGON", &O::ConvertPolygon),
    CallSetting<O>("ConvertLayer", nullptr, "ORV_2STEP_CONVERT_LAYER", Normalised<&O::ConvertLayer, O::NormaliseConvertLayer>),
    CallSetting<O>("ConvertVisibility", nullptr, "ORV_2STEP_CONVERT_VISIBILITY", Normalised<&O::ConvertVisibility, O::NormaliseConvertVisibility>),
    FlagSetting<O>("CreateInvisibleLayer", "ORV_2STEP_CREATE_INVISIBLE_LAYER", Rule::OneIsTrue, kFlag,
                   &O::CreateInvisibleLayer),
    FlagSetting<O>("ConvertDatumPlane", "ORV_2STEP_CONVERT_DATUM_PLANE", &O::ConvertDatumPlane),
    CallSetting<O>("XConvertPMI", nullptr, "ORV_2STEP_CONVERT_PMI", XConvertPmi),
};

constexpr S kTail[] = {
    FlagSetting<O>("ConvertFakeDimension", "ORV_2STEP_CONVERT_FAKE_DIMENSION", Rule::Strict, Rule::Strict,
                   &O::ConvertFakeDimension),
    FlagSetting<O>("ConvertLimitsAndFits", "ORV_2STEP_CONVERT_LIMITS_AND_FITS", Rule::Strict, Rule::Strict,
                   &O::ConvertLimitsAndFits),
    FlagSetting<O>("ConvertSymbolText", "ORV_2STEP_CONVERT_SYMBOL_TEXT", Rule::Strict, Rule::Strict,
                   &O::ConvertSymbolText),
    FlagSetting<O>("ConvertCustomSemanticText", "ORV_2STEP_CONVERT_CUSTOM_SEMANTIC_TEXT", Rule::Strict, Rule::Strict,
                   &O::ConvertCustomSemanticText),
    FlagSetting<O>("UseOldDatumGeometryAssociationMethod", "ORV_2STEP_USE_OLD_DATUM_GEOMETRY_ASSOCIATION_METHOD",
                   Rule::Strict, kFlag, &O::UseOldDatumGeometryAssociationMethod),
    FlagSetting<O>("ConvertPersistentID", "ORV_2STEP_CONVERT_PERSISTENT_ID", Rule::Strict, kFlag,
                   &O::ConvertPersistentID),
    FlagSetting<O>("ConvertUuidForAllAdvancedFaces", "ORV_2STEP_CONVERT_UUID_FOR_ALL_ADVANCED_FACES", Rule::Strict,
                   kFlag, &O::ConvertUuidForAllAdvancedFaces),
    FlagSetting<O>("UseOwnerComponentNameForUuid", "ORV_2STEP_USE_OWNER_COMPONENT_NAME_FOR_UUID", Rule::Strict, kFlag,
                   &O::UseOwnerComponentNameForUuid),
    FlagSetting<O>(nullptr, "ORV_2STEP_WRITE_UUID_IN_ANCHOR_SECTION", &O::WriteUuidInAnchorSection),
    FlagSetting<O>("WriteUVDataToStepFile", "ORV_2STEP_WRITE_UV_DATA_TO_STEP_FILE", &O::WriteUVDataToStepFile),
    FlagSetting<O>("UseVolumeNameAsFaceName", "ORV_2STEP_USE_VOLUME_NAME_AS_FACE_NAME", &O::UseVolumeNameAsFaceName),
    FlagSetting<O>("ConvertEmptyPart", "ORV_2STEP_CONVERT_EMPTY_PART", &O::ConvertEmptyPart),
    FlagSetting<O>("ConvertEmptyPartAsFile", "ORV_2STEP_CONVERT_EMPTY_PART_AS_FILE", &O::ConvertEmptyPartAsFile),
    FlagSetting<O>("RemoveStepEncodedStringLineFeed", "ORV_2STEP_REMOVE_STEP_ENCODED_STRING_LINE_FEED",
                   &O::RemoveStepEncodedStringLineFeed),
    FlagSetting<O>("UseAsciiFileName", "ORV_2STEP_USE_ASCII_FILE_NAME", &O::UseAsciiFileName),
    CallSetting<O>("UseOldAssemblyExpression", nullptr, "ORV_2STEP_USE_OLD_ASSEMBLY_EXPRESSION", OldAssemblyExpression),
    FlagSetting<O>("WriteFirstMatrixAsUnitMatrix", "ORV_2STEP_WRITE_FIRST_MATRIX_AS_UNIT",
                   &O::WriteFirstMatrixAsUnitMatrix),
    FlagSetting<O>("AllowMirrorInstance", "ORV_2STEP_MIRROR_INSTANCE", &O::AllowMirrorInstance),
    FlagSetting<O>("UseFileNameAsPartName", "ORV_2STEP_USE_FILENAME_AS_PARTNAME", &O::UseFileNameAsPartName),
    NumberSetting<O>("ConvertValidationProperty", "ORV_2STEP_CONV_VALIDATION_PROPERTY", Rule::NumberOrAbsent,
                     Rule::NotNegative, &O::ConvertValidationProperty),
    FlagSetting<O>("AP214RepresentationItemFormat", "ORV_2STEP_AP214_REPRESENTATION_ITEM_FORMAT",
                   &O::AP214RepresentationItemFormat),
    FlagSetting<O>("ConvertUDAMeasureAttribute", "ORV_2STEP_CONVERT_UDA_MEASURE_ATTRIBUTE",
                   &O::ConvertUDAMeasureAttribute),
    FlagSetting<O>("ConvertGVPUsingVZT2", "ORV_2STEP_CONVERT_GVP_USING_VZT2", &O::ConvertGVPUsingVZT2),
    CallSetting<O>("SavedViewMethod", nullptr, nullptr, SavedViewMethod),
    NumberSetting<O>("SwapMDADR", "ORV_2STEP_SWAP_MDADR", Rule::Number, Rule::NotNegative, &O::SwapMDADR),
    NumberSetting<O>("ViewWindowConversionRule", "ORV_2STEP_VIEW_WINDOW_CONVERSION_RULE", Rule::Number,
                     Rule::NotNegative, &O::ViewWindowConversionRule),
    FlagSetting<O>("ConvertTransparency", "ORV_2STEP_CONVERT_TRANSPARENCY", &O::ConvertTransparency),
    CallSetting<O>("ConvertGeometryType", nullptr, "ORV_2STEP_CONVERT_GEOMETRY_TYPE",
                   Normalised<&O::ConvertGeometryType, O::NormaliseConvertGeometryType>),
    FlagSetting<O>("TessellateGeometry", "ORV_2STEP_TESSELLATE_GEOMETRY", &O::TessellateGeometry),
    RealSetting<O>("TessellateAngularTol", "ORV_2STEP_TESSELLATE_ANGULAR_TOLERANCE", &O::TessellateAngularTol),
    RealSetting<O>("TessellateLengthTol", "ORV_2STEP_TESSELLATE_LENGTH_TOLERANCE", &O::TessellateLengthTol),
    FlagSetting<O>("UseQuomesh", "ORV_2STEP_USE_QUOMESH", &O::UseQuomesh),
    RealSetting<O>("TolMeshMMForCalcAffectedArea", "ORV_2STEP_TOL_MESH_MM_FOR_CALC_AFFECTED_AREA",
                   &O::TolMeshMMForCalcAffectedArea),
    RealSetting<O>("TolMeshDegreeForCalcAffectedArea", "ORV_2STEP_TOL_MESH_DEGREE_FOR_CALC_AFFECTED_AREA",
                   &O::TolMeshDegreeForCalcAffectedArea),
    FlagSetting<O>("CalcAffectedLengthOfIsoCurve", "ORV_2STEP_CALC_AFFECTED_LENGTH_OF_ISO_CURVE",
                   &O::CalcAffectedLengthOfIsoCurve),
    FlagSetting<O>("ConvertGDTEmptyDataCell", "ORV_2STEP_CONVERT_GDT_EMPTY_DATA_CELL", &O::ConvertGDTEmptyDataCell),
    CallSetting<O>("LengthUnit", nullptr, "ORV_2STEP_LENGTH_UNIT", LengthUnit),
    FlagSetting<O>("ConvertPmiValueUnitSystem", "ORV_2STEP_CONVERT_PMI_VALUE_UNIT_SYSTEM",
                   &O::ConvertPmiValueUnitSystem),
    FlagSetting<O>("ConvertInstanceStyle", "ORV_2STEP_CONVERT_INSTANCE_STYLE", &O::ConvertInstanceStyle),
    FlagSetting<O>("FlavorForTargetSystem", "ORV_2STEP_FLAVOR_FOR_TARGET_SYSTEM", &O::FlavorForTargetSystem),
    FlagSetting<O>("ConvertNoGraphicPMI", "ORV_2STEP_CONVERT_NO_GRAPHIC_PMI", &O::ConvertNoGraphicPMI),
    FlagSetting<O>("AdjustViewPlaneDistance", "ORV_2STEP_ADJUST_VIEW_PLANE_DISTANCE", &O::AdjustViewPlaneDistance),
    FlagSetting<O>("RemoveDatumLabelParentheses", nullptr, Rule::OneIsTrue, kNone, &O::RemoveDatumLabelParentheses),
    TextSetting<O>("PmiOptimizationPolicyFile", nullptr, nullptr, TextField<&O::PmiOptimizationPolicyFile>),
    FlagSetting<O>("ConvertValuePrecisionInLegacyMode", nullptr, Rule::OneIsTrue, kNone,
                   &O::ConvertValuePrecisionInLegacyMode),
    NumberSetting<O>("Threads", "ORV_2STEP_THREADS", Rule::NotNegative, Rule::NotNegative, &O::Threads),
};

constexpr auto kSettings = JoinTables(std::to_array(kHead), SharedFlagSettings<O, "ORV_2STEP_">(), std::to_array(kMiddle),
                                      SharedPmiKindSettings<O, "ORV_2STEP_">(), std::to_array(kTail));

}  // namespace

std::span<const Setting<O>> ExportSettings() { return kSettings; }

const Usage& ExportUsage() {
  static const Usage usage{"vzt2STEP",
      "Reads a neutral file (.vzt) and writes a STEP file; the output's extension picks the format:\n"
      ".stp .step .ste Part 21, .stpZ zipped Part 21, .p28 gzip Part 28, .xml Part 28.\n"
      "Files:     -i<neutral file>  -o<STEP file>  -c<configuration file>  -l<text log>  -x<XML log>\n"
      "Protocol:  -f203 AP203, -f214 AP214, -f242 AP242 (the default); -v<n> edition;\n"
      "           Protocol=242ed2|242ed3|242ed4 in section [VZT2STEP] of the configuration file\n"
      "Content:   -E<n> external references (1, 2, -1, -2)   -L<n> layers (0 off, 1 on, 2)\n"
      "           -e1 empty parts   -k1 entity ids   -C<mask> / -S<mask> analytic curves / surfaces\n"
      "           PMI, saved views and validation properties are off by default (AP242 only):\n"
      "           XConvertPMI=1, XConvertView=1, ConvertValidationProperty=15 turn them on\n"
      "Header:    -a<authorisation>  -A<author>  -O<organisation>\n"
      "Other:     -d<n> debug level   --help, --version\n"};
  return usage;
}

void AdjustForTargetSystem(O& o) {
  std::int32_t target = 0;
  if (ax_ParseProductID(o.InputProductId, nullptr, &target) != 0) return;
  switch (target) {
    case 103:
      if (o.Protocol == 1) o.AnalyticSurface &= ~32;
      break;
    case 104:
    case 171:
      o.AnalyticSurface &= ~(32 | 64 | 128);
      o.ConvertDatumAxis = true;
      break;
    case 105:
    case 114:
    case 172:
      o.UseDefaultColorForColorlessIsoCurve = true;
      if (o.ExternalReference != 0) o.ExternalReference = 2;
      o.ConvertToSolidModelAll = true;
      break;
    case 109:
      if (o.Protocol == 1 && o.ExternalReference == 1) o.ExternalReference = -1;
      break;
    case 110:
    case 112:
      o.AnalyticSurface &= ~(32 | 64 | 128);
      break;
    case 121:
    case 123:
    case 167:
      o.AnalyticCurve &= ~(2 | 4);
      o.AnalyticSurface &= ~(16 | 32 | 64 | 128);
      o.FileVersion = 1;
      break;
    case 138:
    case 164:
      o.AnalyticSurface &= ~(32 | 64);
      break;
    default:
      break;
  }
}

long ParseSettings(int argc, char** argv, std::string& input, std::string& output, O& o) {
  o.SetDefaults();
  input.clear();
  output.clear();
  PreScanProductId(argc, argv, o);
  long code = 0;
  InitEnvironment(code);

  CommandLine line;
  auto apply = [&](const char* arg) { return ApplyArgument(arg, line, o, code); };
  const long end = ForEachArgument(argc, argv, apply);
  input = line.input;
  output = line.output;
  if (end != 0) return end;
  if (!line.config.empty()) ReadConfiguration(ConfigSection(line.config, "VZT2STEP"), kSettings, o);
  AdjustForTargetSystem(o);
  ReadEnvironment(kSettings, o);
  DecideOutputFormat(o, output);

  if (long missing = CheckRequiredFiles(line.haveInput, line.haveOutput); missing != 0) return missing;
  output = NativeSeparators(output);
  O::SetText(o.XmlLogFileName, NativeSeparators(o.XmlLogFileName).c_str());
  O::SetText(o.TextLogFileName, NativeSeparators(o.TextLogFileName).c_str());
  ax_stdbfg(o.DebugLevel);
  return code;
}

}  // namespace vzt2step
