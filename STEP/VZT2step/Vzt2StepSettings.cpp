#include "Vzt2StepSettings.h"

#include <cstdio>
#include <cstring>

#include "ProgramSettings.h"
#include "gux_env.h"
#include "gux_log.h"

using namespace progsettings;

namespace vzt2step {
namespace {

constexpr std::size_t kMaxArgument = 262;  // whole argument, switch included
constexpr std::size_t kTextUnits = 259;
constexpr std::size_t kPathUnits = 260;    // what an argument within kMaxArgument can carry
constexpr std::size_t kTextBytes = 260;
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
    path = ExistingInput(ArgumentToUtf8(arg + 2, kPathUnits, kTextBytes));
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

// ---- command line ----------------------------------------------------------------------------

long ApplyArgument(const char* arg, std::string& input, bool& haveInput, std::string& output, bool& haveOutput,
                   std::string& config, O& o, long& code) {
  CommonSwitch kind = CommonSwitch::None;
  std::string path;
  if (long end = ApplyCommonSwitch(arg, kLimits, output, haveOutput, config, code, kind, path); end != 0) return end;
  if (kind == CommonSwitch::TextLog) ov_CopyText(o.TextLogFileName, sizeof o.TextLogFileName, path.c_str(), 260);
  if (kind == CommonSwitch::XmlLog) ov_CopyText(o.XmlLogFileName, sizeof o.XmlLogFileName, path.c_str(), 260);
  if (kind != CommonSwitch::None) return 0;
  const char* v = arg + 2;
  long n = 0;
  auto text = [&](char* field, std::size_t size) {
    ov_CopyText(field, size, ArgumentToUtf8(v, kTextUnits, kTextBytes).c_str(), 260);
  };
  switch (arg[1]) {
    case 'i': {
      if (std::strlen(arg) > kMaxArgument) {
        ShowError("Input file name is too long");
        return 120;
      }
      std::string given = ArgumentToUtf8(v, kPathUnits, kTextBytes);
      haveInput = true;
      input = ExistingInput(given);
      if (input.empty()) {
        input = given;
        ShowError("Input file is not found");
        return 130;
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
    case 'f': o.Protocol = O::ProtocolFromNumber(ReadLong(v, n) ? n : 0); break;
    case 'v': if (ReadLong(v, n)) o.FileVersion = ToInt32(n); break;
    case 'E': o.ExternalReference = O::NormaliseExternalReference(ReadLong(v, n) ? n : 0); break;
    case 'L': o.ConvertLayer = O::NormaliseConvertLayer(ReadLong(v, n) ? n : 0); break;
    case 'e': o.ConvertEmptyPart = ReadLong(v, n) && n != 0; break;
    case 'C': if (ReadLong(v, n)) o.SetAnalyticCurve(ToInt32(n)); break;
    case 'S': if (ReadLong(v, n)) o.SetAnalyticSurface(ToInt32(n)); break;
    case 'k': o.AttachKey = ReadLong(v, n) && n != 0; break;
    default:
      ShowInvalidArgument(arg);
      code = 10;
      break;
  }
  return 0;
}

// ---- configuration file ------------------------------------------------------------------------

void ReadConfiguration(const std::string& file, O& o) {
  ConfigSection cfg(file, "VZT2STEP");
  std::string text;
  std::int32_t n = 0;
  double d = 0.0;
  auto flag = [&](const char* key, bool O::*field) {
    if (cfg.Long(key, n)) o.*field = n != 0;
  };
  auto textKey = [&](const char* key, char* field, std::size_t size) {
    if (cfg.Text(key, text) && !text.empty()) ov_CopyText(field, size, text.c_str(), 260);
  };
  auto bitPair = [&](std::int32_t& mask, const char* first, const char* second, std::int32_t bits,
                     std::int32_t clearBits) {
    if (!cfg.Long(first, n) && !cfg.Long(second, n)) return;
    if (n != 0) mask |= bits;
    else mask &= ~clearBits;
  };
  auto oneOrZero = [&](const char* key, bool O::*field) {
    if (cfg.Long(key, n)) o.*field = n == 1;
  };
  auto strict = [&](const char* key, bool O::*field) {
    if (cfg.Long(key, n)) O::SetStrictFlag(o.*field, n);
  };
  auto pmiKind = [&](const char* key, std::int32_t O::*field) {
    if (cfg.Long(key, n)) O::SetPmiKind(o.*field, n);
  };
  auto positive = [&](const char* key, double O::*field) {
    if (cfg.Double(key, d)) O::SetPositive(o.*field, d);
  };

  textKey("XmlLogFileName", o.XmlLogFileName, sizeof o.XmlLogFileName);
  textKey("TextLogFileName", o.TextLogFileName, sizeof o.TextLogFileName);
  if (cfg.Text("Author", text) && !text.empty())
    O::SetText(o.Author, text.c_str());
  else if (cfg.Text("User", text) && !text.empty())
    O::SetText(o.Author, text.c_str());
  textKey("Organization", o.Organization, sizeof o.Organization);
  if (cfg.Long("DebugLevel", n)) o.DebugLevel = n;
  if (cfg.Long("CadmeisterOption", n) && n != 0) {
    o.AnalyticCurve &= ~(2 | 4);
    o.AnalyticSurface &= ~(16 | 32 | 64 | 128);
    o.FileVersion = 1;
  }
  flag("UseDraughtingFont", &O::UseDraughtingFont);
  flag("UseDefaultColorForColorlessIsoCurve", &O::UseDefaultColorForColorlessIsoCurve);
  bitPair(o.AnalyticCurve, "AnalyticLine", "LineSwitch", 1, 1);
  bitPair(o.AnalyticCurve, "AnalyticCircle", "CircleSwitch", 2, 2);
  bitPair(o.AnalyticCurve, "AnalyticEllipse", "EllipseSwitch", 4, 4);
  bitPair(o.AnalyticCurve, "AnalyticParabola", "ParabolaSiwtch", 16, 16);
  bitPair(o.AnalyticCurve, "AnalyticHyperbola", "HyperbolaSwitch", 8, 8);
  bitPair(o.AnalyticSurface, "AnalyticPlane", "PlaneSwitch", 1, 1);
  bitPair(o.AnalyticSurface, "AnalyticSphere", "SphereSwitch", 2, 2);
  bitPair(o.AnalyticSurface, "AnalyticCylinder", "CylinderSwitch", 4, 4);
  bitPair(o.AnalyticSurface, "AnalyticCone", "ConeSwitch", 8, 8);
  bitPair(o.AnalyticSurface, "AnalyticTorus", "TorusSwitch", 16, 16 | 32);
  bitPair(o.AnalyticSurface, "AnalyticDegenTorus", "DegenTorusSwitch", 32, 32);
  bitPair(o.AnalyticSurface, "AnalyticRevolution", "RevolvedSwitch", 64, 64);
  bitPair(o.AnalyticSurface, "AnalyticTabcyl", "TabulatedSwitch", 128, 128);
  if (cfg.Text("Protocol", text)) o.Protocol = O::ProtocolFromText(text.c_str());
  if (cfg.Text("FileVersion", text) && !text.empty()) o.FileVersion = O::FileVersionFromText(text.c_str());
  if (cfg.Text("FileFormat", text) && !text.empty()) O::SetText(o.FileFormat, text.c_str(), 31);
  if (cfg.Long("ExternalReference", n)) o.ExternalReference = O::NormaliseExternalReference(n);
  flag("ConvertToSolidModelAll", &O::ConvertToSolidModelAll);
  flag("ConvertIsolatedFacesToAdvancedFace", &O::ConvertIsolatedFacesToAdvancedFace);
  flag("XConvertSystemProperty", &O::XConvertSystemProperty);
  flag("XConvertUserProperty", &O::XConvertUserProperty);
  flag("ConvertMaterialAsProperty", &O::ConvertMaterialAsProperty);
  flag("XConvertMaterial", &O::XConvertMaterial);
  flag("ConvertDensity", &O::ConvertDensity);
  flag("ConvertMassProperty", &O::ConvertMassProperty);
  flag("ConvertPolygon", &O::ConvertPolygon);
  if (cfg.Long("ConvertLayer", n)) o.ConvertLayer = O::NormaliseConvertLayer(n);
  if (cfg.Long("ConvertVisibility", n)) o.ConvertVisibility = O::NormaliseConvertVisibility(n);
  oneOrZero("CreateInvisibleLayer", &O::CreateInvisibleLayer);
  flag("ConvertDatumPlane", &O::ConvertDatumPlane);
  flag("ConvertDatumCoordinateSystem", &O::ConvertDatumCoordinateSystem);
  flag("ConvertDatumAxis", &O::ConvertDatumAxis);
  flag("ConvertInfiniteLine", &O::ConvertInfiniteLine);
  flag("XConvertView", &O::XConvertView);
  flag("ConvertViewOwnerRule", &O::ConvertViewOwnerRule);
  if (cfg.Long("XConvertPMI", n)) o.SetXConvertPMI(n);
  pmiKind("XConvertNote", &O::XConvertNote);
  pmiKind("XConvertGDT", &O::XConvertGDT);
  pmiKind("XConvertDimension", &O::XConvertDimension);
  pmiKind("XConvertSurfFinish", &O::XConvertSurfFinish);
  pmiKind("XConvertSpotWeld", &O::XConvertSpotWeld);
  pmiKind("XConvertLineWeld", &O::XConvertLineWeld);
  pmiKind("XConvertLocator", &O::XConvertLocator);
  pmiKind("XConvertSymbol", &O::XConvertSymbol);
  strict("ConvertFakeDimension", &O::ConvertFakeDimension);
  strict("ConvertLimitsAndFits", &O::ConvertLimitsAndFits);
  strict("ConvertSymbolText", &O::ConvertSymbolText);
  strict("ConvertCustomSemanticText", &O::ConvertCustomSemanticText);
  strict("UseOldDatumGeometryAssociationMethod", &O::UseOldDatumGeometryAssociationMethod);
  strict("ConvertPersistentID", &O::ConvertPersistentID);
  strict("ConvertUuidForAllAdvancedFaces", &O::ConvertUuidForAllAdvancedFaces);
  strict("UseOwnerComponentNameForUuid", &O::UseOwnerComponentNameForUuid);
  flag("WriteUVDataToStepFile", &O::WriteUVDataToStepFile);
  flag("UseVolumeNameAsFaceName", &O::UseVolumeNameAsFaceName);
  flag("ConvertFaceName", &O::ConvertFaceName);
  flag("ConvertIsolatedCurveName", &O::ConvertIsolatedCurveName);
  flag("ConvertIsolatedPointName", &O::ConvertIsolatedPointName);
  flag("ConvertEmptyPart", &O::ConvertEmptyPart);
  flag("ConvertEmptyPartAsFile", &O::ConvertEmptyPartAsFile);
  flag("AttachKey", &O::AttachKey);
  flag("RemoveStepEncodedStringLineFeed", &O::RemoveStepEncodedStringLineFeed);
  flag("UseAsciiFileName", &O::UseAsciiFileName);
  if (cfg.Long("UseOldAssemblyExpression", n)) o.WriteFirstMatrixAsUnitMatrix = n == 0;
  flag("WriteFirstMatrixAsUnitMatrix", &O::WriteFirstMatrixAsUnitMatrix);
  flag("AllowMirrorInstance", &O::AllowMirrorInstance);
  flag("UseFileNameAsPartName", &O::UseFileNameAsPartName);
  if (cfg.Long("ConvertValidationProperty", n)) o.ConvertValidationProperty = n;
  else o.ConvertValidationProperty = 0;
  flag("AvoidErrorForFailedValidationProperty", &O::AvoidErrorForFailedValidationProperty);
  flag("AP214RepresentationItemFormat", &O::AP214RepresentationItemFormat);
  flag("ConvertUDAMeasureAttribute", &O::ConvertUDAMeasureAttribute);
  flag("ConvertGVPUsingVZT2", &O::ConvertGVPUsingVZT2);
  if (cfg.Long("SavedViewMethod", n)) {
    switch (n) {
      case 0: o.SwapMDADR = 0; o.ViewWindowConversionRule = 0; break;
      case 1: o.SwapMDADR = 0; o.ViewWindowConversionRule = 2; break;
      case 2: o.SwapMDADR = 1; o.ViewWindowConversionRule = 11; break;
      case 3: o.SwapMDADR = 0; o.ViewWindowConversionRule = 7; break;
      default: break;
    }
  }
  if (cfg.Long("SwapMDADR", n)) o.SwapMDADR = n;
  if (cfg.Long("ViewWindowConversionRule", n)) o.ViewWindowConversionRule = n;
  flag("ConvertTransparency", &O::ConvertTransparency);
  if (cfg.Long("ConvertGeometryType", n)) o.ConvertGeometryType = O::NormaliseConvertGeometryType(n);
  flag("TessellateGeometry", &O::TessellateGeometry);
  positive("TessellateAngularTol", &O::TessellateAngularTol);
  positive("TessellateLengthTol", &O::TessellateLengthTol);
  flag("UseQuomesh", &O::UseQuomesh);
  flag("ConvertGeometricalSet", &O::ConvertGeometricalSet);
  positive("TolMeshMMForCalcAffectedArea", &O::TolMeshMMForCalcAffectedArea);
  positive("TolMeshDegreeForCalcAffectedArea", &O::TolMeshDegreeForCalcAffectedArea);
  flag("CalcAffectedLengthOfIsoCurve", &O::CalcAffectedLengthOfIsoCurve);
  flag("ConvertGDTEmptyDataCell", &O::ConvertGDTEmptyDataCell);
  if (cfg.Long("LengthUnit", n)) o.SetLengthUnitFromConfig(n);
  flag("ConvertPmiValueUnitSystem", &O::ConvertPmiValueUnitSystem);
  flag("ConvertInstanceStyle", &O::ConvertInstanceStyle);
  flag("FlavorForTargetSystem", &O::FlavorForTargetSystem);
  flag("ConvertNoGraphicPMI", &O::ConvertNoGraphicPMI);
  flag("AdjustViewPlaneDistance", &O::AdjustViewPlaneDistance);
  oneOrZero("RemoveDatumLabelParentheses", &O::RemoveDatumLabelParentheses);
  textKey("PmiOptimizationPolicyFile", o.PmiOptimizationPolicyFile, sizeof o.PmiOptimizationPolicyFile);
  oneOrZero("ConvertValuePrecisionInLegacyMode", &O::ConvertValuePrecisionInLegacyMode);
}

// ---- environment -------------------------------------------------------------------------------

void ReadEnvironment(O& o) {
  const char* e = nullptr;
  auto flag = [&](const char* name, bool O::*field) {
    if (const char* env = Env(name)) o.*field = EnvLong(env) != 0;
  };
  auto strict = [&](const char* name, bool O::*field) {
    if (const char* env = Env(name)) O::SetStrictFlag(o.*field, EnvLong(env));
  };
  auto pmiKind = [&](const char* name, std::int32_t O::*field) {
    if (const char* env = Env(name)) O::SetPmiKind(o.*field, EnvLong(env));
  };
  auto notNegative = [&](const char* name, std::int32_t O::*field) {
    if (const char* env = Env(name)) {
      long v = EnvLong(env);
      o.*field = v < 0 ? 0 : ToInt32(v);
    }
  };
  auto positive = [&](const char* name, double O::*field) {
    if (const char* env = Env(name)) O::SetPositive(o.*field, EnvDouble(env));
  };
  auto utf8 = [&](const char* name, char* field, std::size_t size) {
    if (const char* env = Env(name)) ov_CopyText(field, size, ArgumentToUtf8(env, 259, 260).c_str(), 260);
  };

  if ((e = Env("ORV_2STEP_PROTOCOL"))) o.Protocol = O::ProtocolFromText(e);
  if ((e = Env("ORV_2STEP_FILEVERSION"))) o.FileVersion = O::FileVersionFromText(e);
  if ((e = Env("ORV_2STEP_FILE_FORMAT"))) O::SetText(o.FileFormat, e, 31);
  if ((e = Env("ORV_2STEP_EXTERNAL_REFERENCE"))) o.ExternalReference = O::NormaliseExternalReference(EnvLong(e));
  flag("ORV_2STEP_CONVERT_TO_SOLID_MODEL_ALL", &O::ConvertToSolidModelAll);
  flag("ORV_2STEP_CONVERT_ISOLATED_FACE_TO_ADVANCED_FACE", &O::ConvertIsolatedFacesToAdvancedFace);
  flag("ORV_2STEP_CONV_SYSTEM_PROPERTY", &O::XConvertSystemProperty);
  flag("ORV_2STEP_CONV_USER_PROPERTY", &O::XConvertUserProperty);
  flag("ORV_2STEP_CONV_MATERIAL_AS_PROPERTY", &O::ConvertMaterialAsProperty);
  flag("ORV_2STEP_CONV_MATERIAL", &O::XConvertMaterial);
  flag("ORV_2STEP_CONV_DENSITY", &O::ConvertDensity);
  flag("ORV_2STEP_CONV_MASS_PROPERTY", &O::ConvertMassProperty);
  flag("ORV_2STEP_CONVERT_POLYGON", &O::ConvertPolygon);
  if ((e = Env("ORV_2STEP_CONVERT_LAYER"))) o.ConvertLayer = O::NormaliseConvertLayer(EnvLong(e));
  if ((e = Env("ORV_2STEP_CONVERT_VISIBILITY"))) o.ConvertVisibility = O::NormaliseConvertVisibility(EnvLong(e));
  flag("ORV_2STEP_CREATE_INVISIBLE_LAYER", &O::CreateInvisibleLayer);
  flag("ORV_2STEP_CONVERT_DATUM_PLANE", &O::ConvertDatumPlane);
  flag("ORV_2STEP_CONVERT_DATUM_COORDINATE_SYSTEM", &O::ConvertDatumCoordinateSystem);
  flag("ORV_2STEP_CONVERT_DATUM_AXIS", &O::ConvertDatumAxis);
  flag("ORV_2STEP_CONVERT_INFINITE_LINE", &O::ConvertInfiniteLine);
  flag("ORV_2STEP_CONVERT_VIEW", &O::XConvertView);
  flag("ORV_2STEP_CONVERT_VIEW_OWNER_RULE", &O::ConvertViewOwnerRule);
  if ((e = Env("ORV_2STEP_CONVERT_PMI"))) o.SetXConvertPMI(EnvLong(e));
  pmiKind("ORV_2STEP_CONVERT_NOTE", &O::XConvertNote);
  pmiKind("ORV_2STEP_CONVERT_GDT", &O::XConvertGDT);
  pmiKind("ORV_2STEP_CONVERT_DIMENSION", &O::XConvertDimension);
  pmiKind("ORV_2STEP_CONVERT_SURF_FINISH", &O::XConvertSurfFinish);
  pmiKind("ORV_2STEP_CONVERT_SPOT_WELD", &O::XConvertSpotWeld);
  pmiKind("ORV_2STEP_CONVERT_LINE_WELD", &O::XConvertLineWeld);
  pmiKind("ORV_2STEP_CONVERT_LOCATOR", &O::XConvertLocator);
  pmiKind("ORV_2STEP_CONVERT_SYMBOL", &O::XConvertSymbol);
  strict("ORV_2STEP_CONVERT_FAKE_DIMENSION", &O::ConvertFakeDimension);
  strict("ORV_2STEP_CONVERT_LIMITS_AND_FITS", &O::ConvertLimitsAndFits);
  strict("ORV_2STEP_CONVERT_SYMBOL_TEXT", &O::ConvertSymbolText);
  strict("ORV_2STEP_CONVERT_CUSTOM_SEMANTIC_TEXT", &O::ConvertCustomSemanticText);
  flag("ORV_2STEP_USE_OLD_DATUM_GEOMETRY_ASSOCIATION_METHOD", &O::UseOldDatumGeometryAssociationMethod);
  flag("ORV_2STEP_CONVERT_PERSISTENT_ID", &O::ConvertPersistentID);
  flag("ORV_2STEP_CONVERT_UUID_FOR_ALL_ADVANCED_FACES", &O::ConvertUuidForAllAdvancedFaces);
  flag("ORV_2STEP_USE_OWNER_COMPONENT_NAME_FOR_UUID", &O::UseOwnerComponentNameForUuid);
  flag("ORV_2STEP_WRITE_UUID_IN_ANCHOR_SECTION", &O::WriteUuidInAnchorSection);
  flag("ORV_2STEP_WRITE_UV_DATA_TO_STEP_FILE", &O::WriteUVDataToStepFile);
  flag("ORV_2STEP_USE_VOLUME_NAME_AS_FACE_NAME", &O::UseVolumeNameAsFaceName);
  flag("ORV_2STEP_CONVERT_FACE_NAME", &O::ConvertFaceName);
  flag("ORV_2STEP_CONVERT_ISOLATED_CURVE_NAME", &O::ConvertIsolatedCurveName);
  flag("ORV_2STEP_CONVERT_ISOLATED_POINT_NAME", &O::ConvertIsolatedPointName);
  flag("ORV_2STEP_CONVERT_EMPTY_PART", &O::ConvertEmptyPart);
  flag("ORV_2STEP_CONVERT_EMPTY_PART_AS_FILE", &O::ConvertEmptyPartAsFile);
  utf8("ORV_2STEP_USER_NAME", o.Author, sizeof o.Author);
  utf8("ORV_2STEP_ORGANIZATION_NAME", o.Organization, sizeof o.Organization);
  flag("ORV_2STEP_USE_DRAUGHTING_FONT", &O::UseDraughtingFont);
  flag("ORV_2STEP_USE_DEFAULT_COLOR_FOR_COLORLESS_ISOCURVE", &O::UseDefaultColorForColorlessIsoCurve);
  if ((e = Env("ORV_2STEP_ANALYTIC_CURVE"))) o.SetAnalyticCurve(ToInt32(EnvLong(e)));
  if ((e = Env("ORV_2STEP_ANALYTIC_SURFACE"))) o.SetAnalyticSurface(ToInt32(EnvLong(e)));
  flag("ORV_2STEP_CONV_ENTITY_ID", &O::AttachKey);
  flag("ORV_2STEP_REMOVE_STEP_ENCODED_STRING_LINE_FEED", &O::RemoveStepEncodedStringLineFeed);
  flag("ORV_2STEP_USE_ASCII_FILE_NAME", &O::UseAsciiFileName);
  if ((e = Env("ORV_2STEP_USE_OLD_ASSEMBLY_EXPRESSION"))) o.WriteFirstMatrixAsUnitMatrix = EnvLong(e) == 0;
  flag("ORV_2STEP_WRITE_FIRST_MATRIX_AS_UNIT", &O::WriteFirstMatrixAsUnitMatrix);
  flag("ORV_2STEP_USE_FILENAME_AS_PARTNAME", &O::UseFileNameAsPartName);
  flag("ORV_2STEP_MIRROR_INSTANCE", &O::AllowMirrorInstance);
  notNegative("ORV_2STEP_CONV_VALIDATION_PROPERTY", &O::ConvertValidationProperty);
  flag("ORV_2STEP_AVOID_ERROR_FOR_FAILED_VALIDATION_PROPERTY", &O::AvoidErrorForFailedValidationProperty);
  flag("ORV_2STEP_AP214_REPRESENTATION_ITEM_FORMAT", &O::AP214RepresentationItemFormat);
  flag("ORV_2STEP_CONVERT_UDA_MEASURE_ATTRIBUTE", &O::ConvertUDAMeasureAttribute);
  flag("ORV_2STEP_CONVERT_GVP_USING_VZT2", &O::ConvertGVPUsingVZT2);
  notNegative("ORV_2STEP_SWAP_MDADR", &O::SwapMDADR);
  notNegative("ORV_2STEP_VIEW_WINDOW_CONVERSION_RULE", &O::ViewWindowConversionRule);
  flag("ORV_2STEP_CONVERT_TRANSPARENCY", &O::ConvertTransparency);
  if ((e = Env("ORV_2STEP_CONVERT_GEOMETRY_TYPE")))
    o.ConvertGeometryType = O::NormaliseConvertGeometryType(EnvLong(e));
  flag("ORV_2STEP_TESSELLATE_GEOMETRY", &O::TessellateGeometry);
  positive("ORV_2STEP_TESSELLATE_ANGULAR_TOLERANCE", &O::TessellateAngularTol);
  positive("ORV_2STEP_TESSELLATE_LENGTH_TOLERANCE", &O::TessellateLengthTol);
  flag("ORV_2STEP_USE_QUOMESH", &O::UseQuomesh);
  flag("ORV_2STEP_CONVERT_GEOMETRICAL_SET", &O::ConvertGeometricalSet);
  positive("ORV_2STEP_TOL_MESH_MM_FOR_CALC_AFFECTED_AREA", &O::TolMeshMMForCalcAffectedArea);
  positive("ORV_2STEP_TOL_MESH_DEGREE_FOR_CALC_AFFECTED_AREA", &O::TolMeshDegreeForCalcAffectedArea);
  flag("ORV_2STEP_CALC_AFFECTED_LENGTH_OF_ISO_CURVE", &O::CalcAffectedLengthOfIsoCurve);
  flag("ORV_2STEP_CONVERT_GDT_EMPTY_DATA_CELL", &O::ConvertGDTEmptyDataCell);
  if ((e = Env("ORV_2STEP_LENGTH_UNIT"))) o.SetLengthUnitFromEnvironment(EnvLong(e));
  flag("ORV_2STEP_CONVERT_PMI_VALUE_UNIT_SYSTEM", &O::ConvertPmiValueUnitSystem);
  flag("ORV_2STEP_CONVERT_INSTANCE_STYLE", &O::ConvertInstanceStyle);
  flag("ORV_2STEP_FLAVOR_FOR_TARGET_SYSTEM", &O::FlavorForTargetSystem);
  flag("ORV_2STEP_CONVERT_NO_GRAPHIC_PMI", &O::ConvertNoGraphicPMI);
  flag("ORV_2STEP_ADJUST_VIEW_PLANE_DISTANCE", &O::AdjustViewPlaneDistance);
  if ((e = Env("OVDBG"))) o.DebugLevel = ToInt32(EnvLong(e));
  if ((e = Env("ORV_STEP_DEBUG_LEVEL"))) o.DebugLevel = ToInt32(EnvLong(e));
}

}  // namespace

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

  bool haveInput = false, haveOutput = false;
  std::string config;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    if (long end = ApplyArgument(argv[i], input, haveInput, output, haveOutput, config, o, code); end != 0)
      return end;
  }
  if (!config.empty()) ReadConfiguration(config, o);
  AdjustForTargetSystem(o);
  ReadEnvironment(o);
  DecideOutputFormat(o, output);

  if (long missing = CheckRequiredFiles(haveInput, haveOutput); missing != 0) return missing;
  output = NativeSeparators(output);
  O::SetText(o.XmlLogFileName, NativeSeparators(o.XmlLogFileName).c_str());
  O::SetText(o.TextLogFileName, NativeSeparators(o.TextLogFileName).c_str());
  ax_stdbfg(o.DebugLevel);
  return code;
}

}  // namespace vzt2step
