#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "ov_TzStepToVztOpt.h"
#include "ov_TzVztToStepOpt.h"
#include "ov_process_type.h"
#include "ov_time_log_info.h"

namespace {

// A default value read back by byte offset, so that the layout the programs
// and the library share is checked together with the defaults.
struct Field {
  const char* name;
  std::size_t offset;
  char kind;  // 'i' int32, 'b' bool8, 'd' float64, 'u' uint64, 's' empty text
  double value;
};

template <class Record>
void ExpectDefaults(const Record& r, std::initializer_list<Field> fields) {
  const auto* base = reinterpret_cast<const unsigned char*>(&r);
  for (const auto& f : fields) {
    const unsigned char* p = base + f.offset;
    switch (f.kind) {
      case 'i': {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        EXPECT_EQ(v, static_cast<std::int32_t>(f.value)) << f.name << " at " << f.offset;
        break;
      }
      case 'b':
        EXPECT_EQ(*p, static_cast<unsigned char>(f.value)) << f.name << " at " << f.offset;
        break;
      case 'd': {
        double v;
        std::memcpy(&v, p, 8);
        EXPECT_DOUBLE_EQ(v, f.value) << f.name << " at " << f.offset;
        break;
      }
      case 'u': {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        EXPECT_EQ(v, static_cast<std::uint64_t>(f.value)) << f.name << " at " << f.offset;
        break;
      }
      case 's':
        EXPECT_EQ(*p, 0) << f.name << " at " << f.offset;
        break;
    }
  }
}

// Offsets after the standard set move by its size beyond the 16 bytes of the
// historical layout.
constexpr std::size_t G = sizeof(std::set<std::int32_t>) - 16;

TEST(ImportOptions, FreshRecordHoldsTheDefaults) {
  ov_TzStepToVztOpt o;
  EXPECT_TRUE(o.EntityID.empty());
  EXPECT_EQ(sizeof o, 1384 + G);
  ExpectDefaults(o, {
      {"XmlLogFileName", 0, 's', 0}, {"TextLogFileName", 261, 's', 0}, {"ProgressShareName", 522, 's', 0},
      {"Reserved", 784, 'i', 0}, {"InstallId", 788, 'i', 1}, {"DebugLevel", 792, 'i', 0},
      {"ProductId", 796, 'i', 198001}, {"WriteOldFile", 800, 'i', -1}, {"WriteOldFileRev", 804, 'i', -1},
      {"AttachKey", 808, 'b', 0}, {"XConvertMaterial", 811, 'b', 1}, {"ConvertMassProperty", 813, 'b', 1},
      {"CalcMassProperty", 816, 'i', 2}, {"ConvertStepProductName", 820, 's', 0},
      {"ShortArcAsFull", 1104 + G, 'i', 0}, {"HealLevel2Flag", 1108 + G, 'b', 0},
      {"CreateSeam", 1112 + G, 'i', 1}, {"CheckLoopType", 1116 + G, 'i', 1}, {"ConvertPolyLoop", 1120 + G, 'i', 2},
      {"DefaultLayerNumber", 1124 + G, 'i', -1}, {"ConvertLayer", 1128 + G, 'b', 1},
      {"ConvertGroup", 1129 + G, 'b', 0}, {"ConvertLineWidth", 1132 + G, 'b', 1},
      {"ConvertDatumPlane", 1136 + G, 'i', 1}, {"ConvertInfiniteLine", 1142 + G, 'b', 1},
      {"XConvertView", 1143 + G, 'b', 0}, {"ConvertViewOwnerRule", 1144 + G, 'b', 1},
      {"XConvertPMI", 1145 + G, 'b', 0}, {"XConvertNote", 1148 + G, 'i', -1}, {"XConvertSymbol", 1176 + G, 'i', -1},
      {"ConvertIndependentAnnotation", 1180 + G, 'b', 1}, {"PMIRoundingRule", 1184 + G, 'i', 0},
      {"ConvertFaceName", 1189 + G, 'b', 1}, {"SkipInvalidCompositeCurve", 1193 + G, 'b', 1},
      {"DirectConvert2ByteCharacter", 1196 + G, 'i', 0}, {"UseLegacyEncoding", 1200 + G, 'i', -1},
      {"ReadRenamedStepFile", 1204 + G, 'b', 0}, {"Read1byteEncodedCharacter", 1208 + G, 'i', 1},
      {"MaxAllowableFileTol", 1216 + G, 'd', 0.01}, {"MinAllowableFileTol", 1224 + G, 'd', 0.001},
      {"PointTolerance", 1232 + G, 'd', 0.0}, {"ShortSegmentTolerance", 1272 + G, 'd', 0.0},
      {"CreateSeamTolerance", 1280 + G, 'd', -1.0}, {"NurbsPromotionSurfaceType", 1292 + G, 'i', 127},
      {"AnalyticCurveMask", 1296 + G, 'i', 7}, {"MakeAssemblyFlat", 1300 + G, 'i', 0},
      {"SavedViewMethodAuto", 1312 + G, 'b', 1}, {"FixLoopTopologyAuto", 1314 + G, 'b', 1},
      {"FixLoopTopologyLevel", 1316 + G, 'i', 0}, {"ConvertInvalidElements", 1320 + G, 'i', 1},
      {"CheckSurfaceTolerance", 1328 + G, 'd', 0.0001}, {"ConvertGeometricalSet", 1336 + G, 'b', 1},
      {"ConvertGeometryType", 1340 + G, 'i', 3}, {"ExportCAxIFStatistics", 1344 + G, 'b', 0},
      {"SkipGuxPreprocess", 1347 + G, 'b', 0}, {"MaxOccurrences", 1352 + G, 'u', 0},
      {"MaxInstances", 1360 + G, 'u', 0}, {"MaxInflatedMB", 1368 + G, 'u', 0}, {"MaxMemoryMB", 1376 + G, 'u', 0},
  });
}

TEST(ImportOptions, DefaultsLeaveTheEntitySelection) {
  ov_TzStepToVztOpt o;
  o.AddEntityID(12);
  o.CreateSeam = 0;
  std::strcpy(o.XmlLogFileName, "log.xml");
  o.SetDefaults();
  EXPECT_EQ(o.CreateSeam, 1);
  EXPECT_STREQ(o.XmlLogFileName, "");
  EXPECT_EQ(o.EntityID, (std::set<std::int32_t>{12}));
}

// A value rule of an options record: what it makes of one value.
struct RuleCase {
  std::int32_t (*rule)(long);
  const char* name;
  long in;
  std::int32_t out;
};

TEST(ImportOptions, Normalisations) {
  using R = ov_TzStepToVztOpt;
  const RuleCase cases[] = {
      {R::NormaliseSeamMode, "seam", 0, 0},          {R::NormaliseSeamMode, "seam", 2, 2},
      {R::NormaliseSeamMode, "seam", 5, 1},          {R::NormaliseSeamMode, "seam", -1, 1},
      {R::NormaliseConvertPolyLoop, "poly", 1, 1},   {R::NormaliseConvertPolyLoop, "poly", 3, 3},
      {R::NormaliseConvertPolyLoop, "poly", 4, 2},   {R::NormalisePMIRoundingRule, "round", 3, 3},
      {R::NormalisePMIRoundingRule, "round", 4, 0},  {R::NormalisePMIRoundingRule, "round", -1, 0},
      {R::NormaliseUseLegacyEncoding, "enc", -1, -1}, {R::NormaliseUseLegacyEncoding, "enc", 2, 2},
      {R::NormaliseUseLegacyEncoding, "enc", 3, -1}, {R::NormaliseRead1byteEncodedCharacter, "1byte", 0, 0},
      {R::NormaliseRead1byteEncodedCharacter, "1byte", 7, 2}, {R::NormaliseConvertGeometryType, "geom", 2, 2},
      {R::NormaliseConvertGeometryType, "geom", 0, 3},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(c.rule(c.in), c.out) << c.name << " " << c.in;
}

TEST(ImportOptions, SwitchesWithTheirOwnRules) {
  ov_TzStepToVztOpt o;
  // PMI kinds accept -1, 0 and 1 only.
  EXPECT_TRUE(ov_TzStepToVztOpt::SetPmiKind(o.XConvertGDT, 1));
  EXPECT_FALSE(ov_TzStepToVztOpt::SetPmiKind(o.XConvertGDT, 2));
  EXPECT_EQ(o.XConvertGDT, 1);
  EXPECT_TRUE(ov_TzStepToVztOpt::SetPmiKind(o.XConvertGDT, -1));
  EXPECT_EQ(o.XConvertGDT, -1);

  struct Heal {
    long in;
    bool level2, level0;
    long shown;
  } heals[] = {{0, false, true, 0}, {2, true, false, 2}, {1, false, false, 1}, {7, false, false, 1}};
  for (const auto& h : heals) {
    o.SetHealLevel(h.in);
    EXPECT_EQ(o.HealLevel2Flag, h.level2) << h.in;
    EXPECT_EQ(o.HealLevel0Flag, h.level0) << h.in;
    EXPECT_EQ(o.HealLevel(), h.shown) << h.in;
  }

  struct Loop {
    long in;
    bool automatic;
    std::int32_t level;
  } loops[] = {{-4, true, 0}, {0, false, 0}, {2, false, 2}, {9, false, 3}};
  for (const auto& l : loops) {
    o.SetFixLoopTopologyLevel(l.in);
    EXPECT_EQ(o.FixLoopTopologyAuto, l.automatic) << l.in;
    EXPECT_EQ(o.FixLoopTopologyLevel, l.level) << l.in;
  }

  for (long id : {5L, 5L, 0L, -3L, 1L << 40}) o.AddEntityID(id);
  EXPECT_EQ(o.EntityID, (std::set<std::int32_t>{5}));

  EXPECT_FALSE(o.SetCheckSurfaceTolerance(0.0));
  EXPECT_FALSE(o.SetCheckSurfaceTolerance(-1.0));
  EXPECT_TRUE(o.SetCheckSurfaceTolerance(0.5));
  EXPECT_DOUBLE_EQ(o.CheckSurfaceTolerance, 0.5);

  const std::string longName(300, 'n');
  ov_TzStepToVztOpt::SetText(o.TextLogFileName, longName.c_str());
  EXPECT_EQ(std::strlen(o.TextLogFileName), 260u);
  ov_TzStepToVztOpt::SetText(o.TextLogFileName, nullptr);
  EXPECT_STREQ(o.TextLogFileName, "");
}

TEST(ImportOptions, ToleranceClamping) {
  struct Case {
    double point, maxTol, minTol;
    double point2, max2, min2;
  } cases[] = {
      {-0.7, 0.01, 0.001, -1.0, -1.0, 0.001},   // point tolerance -0.5 or less switches the upper clamp off
      {-0.2, 0.01, 0.001, 0.0, 0.01, 0.001},
      {0.0, 0.0, 0.001, 0.0, 0.01, 0.001},
      {0.0, 5e-7, 0.001, 0.0, 0.01, 0.001},
      {0.0, -0.3, 0.001, 0.0, 0.01, 0.001},
      {0.0, -0.5, 0.001, 0.0, -1.0, 0.001},
      {0.0, 0.01, 0.0, 0.0, 0.01, 1e-6},
      {0.0, 0.01, -2.0, 0.0, 0.01, 0.001},
      {0.0, 0.01, 1e-6, 0.0, 0.01, 1e-6},
      {0.05, 0.5, 0.01, 0.05, 0.5, 0.01},       // sensible values stay
      {NAN, NAN, NAN, 0.0, 0.01, 0.001},         // not-a-number counts as not given
  };
  for (const auto& c : cases) {
    ov_TzStepToVztOpt o;
    o.PointTolerance = c.point;
    o.MaxAllowableFileTol = c.maxTol;
    o.MinAllowableFileTol = c.minTol;
    o.ClampTolerances();
    EXPECT_DOUBLE_EQ(o.PointTolerance, c.point2) << c.point << " " << c.maxTol << " " << c.minTol;
    EXPECT_DOUBLE_EQ(o.MaxAllowableFileTol, c.max2) << c.point << " " << c.maxTol << " " << c.minTol;
    EXPECT_DOUBLE_EQ(o.MinAllowableFileTol, c.min2) << c.point << " " << c.maxTol << " " << c.minTol;
  }
}

TEST(ExportOptions, FreshRecordIsZeroFilledWithTheDefaults) {
  alignas(ov_TzVztToStepOpt) unsigned char storage[sizeof(ov_TzVztToStepOpt)];
  std::memset(storage, 0xAB, sizeof storage);
  auto* o = new (storage) ov_TzVztToStepOpt;
  EXPECT_EQ(sizeof *o, 2096u);
  for (std::size_t pad : {845u, 846u, 847u, 861u, 878u, 879u, 886u, 943u, 949u, 951u, 1742u, 1743u, 1749u, 1763u,
                          1769u, 1775u, 1794u, 1799u, 1818u, 2094u, 2095u})
    EXPECT_EQ(storage[pad], 0) << "pad byte " << pad;
  ExpectDefaults(*o, {
      {"XmlLogFileName", 0, 's', 0}, {"FileFormat", 783, 's', 0}, {"Reserved", 816, 'i', 0},
      {"InstallId", 820, 'i', 1}, {"DebugLevel", 824, 'i', 0}, {"ProductId", 828, 'i', 100981},
      {"InputProductId", 832, 'i', 100981}, {"Protocol", 836, 'i', 4}, {"FileVersion", 840, 'i', 0},
      {"Part28Output", 844, 'b', 0}, {"ExternalReference", 848, 'i', 0},
      {"ConvertIsolatedFacesToAdvancedFace", 853, 'b', 1}, {"XConvertSystemProperty", 854, 'b', 1},
      {"XConvertMaterial", 857, 'b', 0}, {"ConvertLayer", 864, 'i', 1}, {"ConvertVisibility", 868, 'i', 15},
      {"ConvertTransparency", 873, 'b', 1}, {"ConvertInfiniteLine", 877, 'b', 0}, {"XConvertPMI", 880, 'i', 0},
      {"ConvertViewOwnerRule", 885, 'b', 1}, {"XConvertNote", 888, 'i', -1}, {"XConvertGDT", 892, 'i', -1},
      {"XConvertDimension", 896, 'i', -1}, {"XConvertSurfFinish", 900, 'i', -1}, {"XConvertSpotWeld", 904, 'i', -1},
      {"XConvertLineWeld", 908, 'i', -1}, {"XConvertLocator", 912, 'i', -1}, {"XConvertSymbol", 916, 'i', -1},
      {"UseVolumeNameAsFaceName", 930, 'b', 1}, {"ConvertEmptyPart", 934, 'b', 1},
      {"ConvertEmptyPartAsFile", 935, 'b', 0}, {"reserved flag", 937, 'b', 1},
      {"RemoveStepEncodedStringLineFeed", 938, 'b', 1}, {"UseAsciiFileName", 939, 'b', 1},
      {"AnalyticCurve", 944, 'i', 7}, {"NoAnalyticCurve", 948, 'b', 0}, {"AnalyticSurface", 952, 'i', 255},
      {"UseDraughtingFont", 957, 'b', 1}, {"Authorization", 959, 's', 0}, {"Author", 1220, 's', 0},
      {"Organization", 1481, 's', 0}, {"ConvertValidationProperty", 1744, 'i', 0}, {"SwapMDADR", 1752, 'i', 0},
      {"ConvertGeometryType", 1764, 'i', 3}, {"TessellateAngularTol", 1776, 'd', 15.0},
      {"TessellateLengthTol", 1784, 'd', 1.0}, {"UseQuomesh", 1792, 'b', 1}, {"ConvertGeometricalSet", 1793, 'b', 1},
      {"TolMeshMMForCalcAffectedArea", 1800, 'd', 0.1}, {"TolMeshDegreeForCalcAffectedArea", 1808, 'd', 10.0},
      {"CalcAffectedLengthOfIsoCurve", 1816, 'b', 1}, {"LengthUnit", 1820, 'i', -1},
      {"ConvertPmiValueUnitSystem", 1824, 'b', 1}, {"ConvertInstanceStyle", 1825, 'b', 1},
      {"FlavorForTargetSystem", 1826, 'b', 1}, {"AdjustViewPlaneDistance", 1828, 'b', 1},
      {"TimeLogActive", 1830, 'b', 0}, {"PmiOptimizationPolicyFile", 1831, 's', 0}, {"PmiEnabled", 2092, 'b', 0},
      {"ConvertValuePrecisionInLegacyMode", 2093, 'b', 0},
  });
  o->~ov_TzVztToStepOpt();
}

TEST(ExportOptions, ValueRules) {
  using R = ov_TzVztToStepOpt;
  const RuleCase cases[] = {
      {R::NormaliseExternalReference, "extref", -2, -2}, {R::NormaliseExternalReference, "extref", 2, 2},
      {R::NormaliseExternalReference, "extref", 3, 0},   {R::NormaliseConvertLayer, "layer", 1, 1},
      {R::NormaliseConvertLayer, "layer", 5, 2},         {R::NormaliseConvertVisibility, "vis", -5, 15},
      {R::NormaliseConvertVisibility, "vis", 3, 3},      {R::NormaliseConvertGeometryType, "geom", 1, 1},
      {R::NormaliseConvertGeometryType, "geom", 9, 3},   {R::ProtocolFromNumber, "-f", 203, 1},
      {R::ProtocolFromNumber, "-f", 214, 3},             {R::ProtocolFromNumber, "-f", 242, 4},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(c.rule(c.in), c.out) << c.name << " " << c.in;

  struct Text {
    const char* in;
    std::int32_t protocol, fileVersion;
  } texts[] = {{"203", 1, 0}, {"214", 3, 0}, {"242ED3", 6, 0}, {"242ed2", 5, 0}, {"242ed4", 7, 0},
               {"", 4, 0},    {nullptr, 4, 0}, {"ED2", 4, 2},  {"tc", 4, 1}};
  for (const auto& t : texts) {
    EXPECT_EQ(R::ProtocolFromText(t.in), t.protocol) << (t.in ? t.in : "null");
    EXPECT_EQ(R::FileVersionFromText(t.in), t.fileVersion) << (t.in ? t.in : "null");
  }

  ov_TzVztToStepOpt o;
  EXPECT_TRUE(o.SetXConvertPMI(2));
  EXPECT_FALSE(o.SetXConvertPMI(3));
  EXPECT_EQ(o.XConvertPMI, 2);
  EXPECT_TRUE(R::SetPmiKind(o.XConvertNote, 2));
  EXPECT_FALSE(R::SetPmiKind(o.XConvertNote, 3));
  EXPECT_EQ(o.XConvertNote, 2);

  EXPECT_FALSE(R::SetStrictFlag(o.ConvertFakeDimension, 2));
  EXPECT_FALSE(o.ConvertFakeDimension);
  EXPECT_TRUE(R::SetStrictFlag(o.ConvertFakeDimension, 1));
  EXPECT_TRUE(o.ConvertFakeDimension);

  o.SetAnalyticCurve(-3);
  EXPECT_EQ(o.AnalyticCurve, 0);
  EXPECT_TRUE(o.NoAnalyticCurve);
  o.SetAnalyticSurface(47);
  EXPECT_EQ(o.AnalyticSurface, 47);
  EXPECT_FALSE(o.NoAnalyticSurface);

  EXPECT_FALSE(R::SetPositive(o.TessellateLengthTol, 0.0));
  EXPECT_DOUBLE_EQ(o.TessellateLengthTol, 1.0);
  EXPECT_TRUE(R::SetPositive(o.TessellateLengthTol, 0.25));

  EXPECT_FALSE(o.SetLengthUnitFromConfig(5));
  EXPECT_EQ(o.LengthUnit, -1);
  EXPECT_TRUE(o.SetLengthUnitFromEnvironment(5));
  EXPECT_EQ(o.LengthUnit, 5);
  EXPECT_FALSE(o.SetLengthUnitFromEnvironment(-2));

  R::SetText(o.FileFormat, "step-zip-with-a-much-too-long-name-here", 31);
  EXPECT_EQ(std::strlen(o.FileFormat), 31u);
  R::SetText(o.FileFormat, "p28");
  EXPECT_STREQ(o.FileFormat, "p28");
}

TEST(ExportOptions, PmiEnabledFollowsTheKindsAndViews) {
  ov_TzVztToStepOpt o;
  EXPECT_FALSE(o.AnyPmiOrViewConverted()) << "every kind follows XConvertPMI 0";
  o.XConvertView = true;
  EXPECT_TRUE(o.AnyPmiOrViewConverted());
  o.XConvertView = false;
  o.XConvertPMI = 1;
  EXPECT_TRUE(o.AnyPmiOrViewConverted());
  o.XConvertNote = o.XConvertGDT = o.XConvertDimension = o.XConvertSurfFinish = 0;
  o.XConvertSpotWeld = o.XConvertLineWeld = o.XConvertLocator = o.XConvertSymbol = 0;
  EXPECT_FALSE(o.AnyPmiOrViewConverted());
  o.XConvertLocator = 2;
  EXPECT_TRUE(o.IsPmiKindConverted(o.XConvertLocator));
  EXPECT_TRUE(o.AnyPmiOrViewConverted());
}

TEST(TimeLogInfo, LayoutAndClearing) {
  EXPECT_EQ(sizeof(_time_log_info), 312u);
  _time_log_info t;
  EXPECT_STREQ(t.LogFile, "");
  EXPECT_EQ(t.Total, 0.0);
  std::strcpy(t.LogFile, "time.log");
  t.ImportVzt = 1.5;
  t.Clear();
  EXPECT_STREQ(t.LogFile, "");
  EXPECT_EQ(t.ImportVzt, 0.0);

  LARGE_INTEGER f{}, a{}, b{};
  f.QuadPart = 1000;
  a.QuadPart = 500;
  b.QuadPart = 2500;
  EXPECT_DOUBLE_EQ(_time_log_info::Seconds(a, b, f), 2.0);
  f.QuadPart = 0;
  EXPECT_DOUBLE_EQ(_time_log_info::Seconds(a, b, f), 0.0);
}

TEST(ProcessType, Codes) {
  EXPECT_EQ(sizeof(__tag_ax_process_type__), 4u);
  EXPECT_EQ(AX_PROCESS_STEP2GUX, 0);
  EXPECT_EQ(AX_PROCESS_GUX2STEP, 1);
}

}  // namespace

// The one table of output formats, read both ways: every name and extension leads to its format,
// and the name and extension a format gives lead back to it.
TEST(ExportOptions, OutputFormatsByNameAndExtension) {
  using R = ov_TzVztToStepOpt;
  using F = R::Format;
  struct Case {
    F format;
    std::vector<const char*> names;       // the first is the one stored
    std::vector<const char*> extensions;  // the first is the one appended
    std::vector<const char*> alsoAccepted;
  };
  const Case cases[] = {
      {F::Step, {"step", "p21", "STEP", "P21"}, {".stp", ".step", ".ste", "STP", ".STEP"}, {}},
      {F::StepZip, {"step-zip", "p21-zip", "Step-Zip"}, {".stpZ", ".stpz", "STPZ"}, {".stp", ".step", ".ste"}},
      {F::Part28, {"p28", "P28"}, {".p28"}, {}},
      {F::Part28Raw, {"p28-raw"}, {".xml", ".XML"}, {}},
      {F::Rose, {"rose", "rosebin", "binary", "BINARY"}, {".rose"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(R::FormatName(c.format));
    for (const char* name : c.names) EXPECT_EQ(R::FormatFromName(name), c.format) << name;
    for (const char* ext : c.extensions) {
      EXPECT_EQ(R::FormatFromExtension(ext), c.format) << ext;
      EXPECT_TRUE(R::FormatAcceptsExtension(c.format, ext)) << ext;
    }
    for (const char* ext : c.alsoAccepted) EXPECT_TRUE(R::FormatAcceptsExtension(c.format, ext)) << ext;
    EXPECT_STREQ(R::FormatName(c.format), c.names.front());
    EXPECT_STREQ(R::FormatExtension(c.format), c.extensions.front());
    EXPECT_EQ(R::FormatFromName(R::FormatName(c.format)), c.format);
    EXPECT_EQ(R::FormatFromExtension(R::FormatExtension(c.format)), c.format);
    EXPECT_FALSE(R::FormatAcceptsExtension(c.format, ".igs"));
    EXPECT_FALSE(R::FormatAcceptsExtension(c.format, ""));
  }
  for (const char* unknown : {"", "p22", "step ", "stp", "xml"}) EXPECT_EQ(R::FormatFromName(unknown), F::Unknown) << unknown;
  EXPECT_EQ(R::FormatFromName(nullptr), F::Unknown);
  for (const char* unknown : {"", ".", ".igs", ".stp.gz", "p28x"}) EXPECT_EQ(R::FormatFromExtension(unknown), F::Unknown) << unknown;
  EXPECT_EQ(R::FormatFromExtension(nullptr), F::Unknown);
  EXPECT_FALSE(R::FormatAcceptsExtension(F::Part28, ".xml"));
  EXPECT_FALSE(R::FormatAcceptsExtension(F::Step, ".stpZ"));
  EXPECT_STREQ(R::FormatName(F::Unknown), "");
  EXPECT_STREQ(R::FormatExtension(F::Unknown), "");
}
