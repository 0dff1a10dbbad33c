// Import of graphic and semantic PMI: a sheet part used twice in an assembly carries a datum
// (callout with a polyline and a placeholder with a leader), a note, a tessellated flatness,
// an annotation of a kind the import does not know, and the assembly an annotation on a face
// of its second instance.
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "NotConverted.h"
#include "PmiVocabulary.h"
#include "S2GPmiAnnotationData.h"
#include "S2GPmiDimensionConverter.h"
#include "S2GPolygonConverter.h"
#include "STEP2GUX.h"
#include "gux_ann.h"
#include "import_test_support.h"
#include "pmi_test_support.h"
#include "stepkit/not_asked.h"
#include "test_support/files.h"

using namespace importtest;
using namespace pmitest;

namespace {

std::vector<double> Points(int (*get)(GxHandle, int*, double**, int*), GxHandle h) {
  return List<double>(get, h);
}

TEST_F(ImportPmiTest, EveryKindLandsWithItsDataOnTheRightElements) {
  testing::internal::CaptureStdout();
  ASSERT_EQ(ImportPmi("pmi_kinds.stp"), 0);
  const std::string log = testing::internal::GetCapturedStdout();

  GxHandle sheet = ComponentNamed("SHEET-1");
  ASSERT_NE(sheet, nullptr);
  std::vector<Annotation> part = AnnotationsOf(sheet);
  ASSERT_EQ(part.size(), 3u) << log;

  // datum A: semantics, plane, style, polyline, text placement and leader
  const Annotation* datum = Named(part, "Datum A");
  ASSERT_NE(datum, nullptr);
  EXPECT_EQ(datum->type, V3_ANN_DATUM);
  EXPECT_EQ(Text(v3_GetDatumLabelString, datum->handle), "A");
  int value = 0, set = 0;
  ASSERT_EQ(v3_GetDatumFrame(datum->handle, &value, &set), 0);
  EXPECT_EQ(value, 3);
  GxHandle plane = nullptr;
  ASSERT_EQ(v3_GetAnnRefPlane(datum->handle, &plane, &set), 0);
  double xyz[3] = {};
  ASSERT_EQ(v3_GetRefPlaneOrigin(plane, xyz, &set), 0);
  EXPECT_DOUBLE_EQ(xyz[2], 5.0);
  ASSERT_EQ(v3_GetRefPlaneV(plane, xyz, &set), 0);
  EXPECT_DOUBLE_EQ(xyz[1], 1.0);
  double r = 0, g = 0, b = 0, opacity = 0;
  ASSERT_EQ(v3_GetAnnColor(datum->handle, &r, &g, &b, &opacity, &set), 0);
  EXPECT_TRUE(set);
  EXPECT_DOUBLE_EQ(b, 1.0);
  std::vector<GxHandle> graphics = List<GxHandle>(v3_GetGraphicDataElem, datum->handle);
  ASSERT_EQ(graphics.size(), 1u);
  int polylines = 0;
  v3_GetAnnRaw3DPolylineNumData(graphics[0], &polylines);
  EXPECT_EQ(polylines, 1);
  // text at the placement less half the box height, turned a quarter from U, 2.5 high
  ASSERT_EQ(v3_GetAnnXYZ(datum->handle, xyz, &set), 0);
  EXPECT_NEAR(xyz[0], 2.0, 1e-9);
  EXPECT_NEAR(xyz[1], 1.0, 1e-9);
  EXPECT_NEAR(xyz[2], 0.0, 1e-9);
  double angle = 0;
  ASSERT_EQ(v3_GetAnnOrientation(datum->handle, &angle, &set), 0);
  EXPECT_NEAR(angle, std::acos(0.0), 1e-9);
  GxHandle textProp = nullptr;
  ASSERT_EQ(v3_GetAnnTextProp(datum->handle, &textProp, &set), 0);
  double size = 0;
  ASSERT_EQ(v3_GetTextPropFontSize(textProp, &size, &set), 0);
  EXPECT_DOUBLE_EQ(size, 2.5);
  std::vector<GxHandle> leaders = List<GxHandle>(v3_GetDatumLeader, datum->handle);
  ASSERT_EQ(leaders.size(), 1u);
  ASSERT_EQ(v3_GetLeaderAnchorPosition(leaders[0], xyz, &set), 0);
  EXPECT_NEAR(xyz[0], 2.0, 1e-9);
  EXPECT_NEAR(xyz[1], 3.0, 1e-9);
  EXPECT_EQ(Points(v3_GetLeaderPoints, leaders[0]), (std::vector<double>{5, 5, 0, 5, 5, -5}));
  GxHandle tail = nullptr, head = nullptr;
  ASSERT_EQ(v3_GetLeaderTermSymbolTail(leaders[0], &tail, &set), 0);
  ASSERT_EQ(v3_GetLeaderTermSymbolHead(leaders[0], &head, &set), 0);
  v3_GetTermSymbolType(tail, &value, &set);
  EXPECT_EQ(value, 4);
  v3_GetTermSymbolType(head, &value, &set);
  EXPECT_EQ(value, 12);

  // the note: text, link, related to the side face
  const Annotation* note = Named(part, "Note 1");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->type, V3_ANN_NOTE);
  GxHandle label = nullptr;
  ASSERT_EQ(v3_GetNoteLabelText(note->handle, &label, &set), 0);
  EXPECT_EQ(Text(v3_GetTextString, label), "Hello PMI");
  EXPECT_EQ(Text(v3_GetNoteURL, note->handle), "https://example.com/note");

  // the flatness has no semantic tolerance: a tolerance annotation without rows keeps its
  // graphics, moved by its placement
  const Annotation* flatness = Named(part, "Flatness 1");
  ASSERT_NE(flatness, nullptr);
  EXPECT_EQ(flatness->type, V3_ANN_GDT);
  value = -1;
  v3_GetGdtNumRows(flatness->handle, &value, &set);
  EXPECT_EQ(value, -1);
  graphics = List<GxHandle>(v3_GetGraphicDataElem, flatness->handle);
  ASSERT_EQ(graphics.size(), 2u);
  v3_GetAnnRaw3DPolylineNumData(graphics[0], &polylines);
  ASSERT_EQ(polylines, 2);
  double* coords = nullptr;
  int count = 0;
  ASSERT_EQ(v3_GetAnnRaw3DPolyline(graphics[0], 0, &coords, &count), 0);
  AxFreeGuard<double> coordsGuard(&coords);
  EXPECT_EQ(std::vector<double>(coords, coords + count), (std::vector<double>{10, 0, 0, 11, 0, 0, 11, 1, 0}));
  GxHandle polygons = v3_GetAnnRawPolygonSet(graphics[1]);
  ASSERT_NE(polygons, nullptr);
  int polygonCount = 0;
  int64_t* polygonIndices = nullptr;
  ASSERT_EQ(v3_GetPolygonSetAllPolygonIndex(v3_CastDefaultPolygonSetToPolygonSet(polygons), &polygonCount,
                                            &polygonIndices), 0);
  AxFreeGuard<int64_t> polygonGuard(&polygonIndices);
  EXPECT_EQ(polygonCount, 2);
  v3_DeleteDefaultPolygonSet(polygons);

  // relations: datum and flatness on the top face, the note on the side face
  std::vector<GxHandle> datumFaces = List<GxHandle>(v3_GetAnnRelElem, datum->handle);
  std::vector<GxHandle> flatnessFaces = List<GxHandle>(v3_GetAnnRelElem, flatness->handle);
  std::vector<GxHandle> noteFaces = List<GxHandle>(v3_GetAnnRelElem, note->handle);
  ASSERT_EQ(datumFaces.size(), 1u);
  ASSERT_EQ(noteFaces.size(), 1u);
  EXPECT_EQ(flatnessFaces, datumFaces);
  EXPECT_NE(noteFaces, datumFaces);
  unsigned char elementType = 0;
  ASSERT_EQ(ax_GetElementType(datumFaces[0], &elementType), 0);
  ASSERT_EQ(ax_GetElementType(noteFaces[0], &elementType), 0);

  // the assembly's annotation names the side face as seen in the second instance
  GxHandle assembly = ComponentNamed("ASM");
  ASSERT_NE(assembly, nullptr);
  std::vector<Annotation> top = AnnotationsOf(assembly);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].type, V3_ANN_FREE_SYMBOL);
  std::vector<GxHandle> related = List<GxHandle>(v3_GetAnnAllRelElem3, top[0].handle);
  ASSERT_EQ(related.size(), 1u);
  GxHandle reference = v3_CastElementToElementReference(related[0]);
  ASSERT_NE(reference, nullptr);
  GxHandle occurrence = nullptr, instance = nullptr;
  ASSERT_EQ(v3_GetElementReferenceOccurrence(reference, &occurrence), 0);
  ASSERT_EQ(v3_GetOccurrenceParentOccInst(occurrence, &instance), 0);
  char name[100] = "";
  v3_GetOccInstName(instance, sizeof name, nullptr, name);
  EXPECT_STREQ(name, "SHEET:2");
  EXPECT_EQ(List<GxHandle>(v3_GetAnnRelElem, top[0].handle), noteFaces);

  // what is not converted is said, by kind
  EXPECT_NE(log.find("PMI kept as text only: Not supported type.(table)"), std::string::npos) << log;
}

// The element an assembly annotation names through the second instance.
GxHandle ResolvedReference(GxHandle annotation) {
  std::vector<GxHandle> related = List<GxHandle>(v3_GetAnnAllRelElem3, annotation);
  GxHandle reference = related.size() == 1 ? v3_CastElementToElementReference(related[0]) : nullptr;
  GxHandle alias = nullptr;
  if (!reference || v3_GetElementReferenceAlias(reference, &alias) != 0) return nullptr;
  int count = 0;
  GxHandle* elements = nullptr;
  AxFreeGuard<GxHandle> guard(&elements);
  if (v3_ResolveElementAlias(alias, &count, &elements) != 0 || count != 1) return nullptr;
  return elements[0];
}

TEST_F(ImportPmiTest, RelationsHoldWhenBodiesAreGivenBackAndWhenTheFileIsReadAgain) {
  ASSERT_EQ(ImportPmi("pmi_kinds.stp"), 0);
  const std::string vzt = testing::TempDir() + "pmi_kinds.vzt";
  ASSERT_EQ(ax_WriteVzt(vzt.c_str()), 0);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "bodies given back" : "file read again");
    if (pass == 0) {
      ax_ReleaseComponentBodies(ComponentNamed("SHEET-1"));
    } else {
      ax_clrall();
      ASSERT_EQ(ax_stflrd(vzt.c_str()), 0);
      ASSERT_EQ(v3_rednut(), 0);
      ax_CloseNeutralFiles();
    }
    std::vector<Annotation> part = AnnotationsOf(ComponentNamed("SHEET-1"));
    std::vector<Annotation> top = AnnotationsOf(ComponentNamed("ASM"));
    const Annotation* note = Named(part, "Note 1");
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(top.size(), 1u);
    std::vector<GxHandle> noteFaces = List<GxHandle>(v3_GetAnnRelElem, note->handle);
    ASSERT_EQ(noteFaces.size(), 1u);
    EXPECT_EQ(ResolvedReference(top[0].handle), noteFaces[0]);
    EXPECT_EQ(Text(v3_GetTextString, [&] {
                GxHandle label = nullptr;
                int set = 0;
                v3_GetNoteLabelText(note->handle, &label, &set);
                return label;
              }()),
              "Hello PMI");
  }
  std::remove(vzt.c_str());
}

TEST_F(ImportPmiTest, PmiSwitchedOffMakesNoAnnotation) {
  options.XConvertPMI = false;
  ASSERT_EQ(Import(SourceDir() + "/STEP/Pontrel/import/pmi/tests/data/pmi_kinds.stp"), 0);
  EXPECT_TRUE(AnnotationsOf(ComponentNamed("SHEET-1")).empty());
  EXPECT_TRUE(AnnotationsOf(ComponentNamed("ASM")).empty());
}

// What one dimension annotation holds, read back from the model.
struct DimensionFields {
  int type = -1, symbol = -1, toleranceRep = -1, decimals = -1, toleranceDecimals = -1, unitSystem = -1;
  int basic = 0, standard = 0, trailing = -1, toleranceTrailing = -1;
  double value = 0, upper = 0, lower = 0, immediateUpper = 0, immediateLower = 0;
  std::string valueText, plusMinus, upperText, lowerText, immediateUpperText, immediateLowerText, prefix, suffix,
      dimensionSuffix, hole, shaft;
  bool hasValue = false;
  std::size_t related = 0;
};

DimensionFields ReadDimension(GxHandle annotation) {
  DimensionFields f;
  int set = 0;
  v3_GetDimensionType(annotation, &f.type, &set);
  v3_GetDimensionBasicFlag(annotation, &f.basic, &set);
  v3_GetAnnStandardType(annotation, &f.standard, &set);
  f.dimensionSuffix = Text(v3_GetDimensionSuffix, annotation);
  f.related = List<GxHandle>(v3_GetAnnRelElem, annotation).size();
  GxHandle value = nullptr;
  if (v3_GetDimensionStructuredValue(annotation, &value, &set) != 0 || !set || !value) return f;
  f.hasValue = true;
  v3_GetStructuredValueSymbolType(value, &f.symbol, &set);
  v3_GetStructuredValueValue(value, &f.value, &set);
  v3_GetStructuredValueDecimal(value, &f.decimals, &set);
  v3_GetStructuredValueValueTrailingZero(value, &f.trailing, &set);
  v3_GetStructuredValueToleranceRep(value, &f.toleranceRep, &set);
  v3_GetStructuredValueToleranceUpper(value, &f.upper, &set);
  v3_GetStructuredValueToleranceLower(value, &f.lower, &set);
  v3_GetStructuredValueImmediateUpper(value, &f.immediateUpper, &set);
  v3_GetStructuredValueImmediateLower(value, &f.immediateLower, &set);
  v3_GetStructuredValueToleranceDecimal(value, &f.toleranceDecimals, &set);
  v3_GetStructuredValueToleranceTrailingZero(value, &f.toleranceTrailing, &set);
  v3_GetStructuredValueUnitSystem(value, &f.unitSystem, &set);
  f.valueText = Text(v3_GetStructuredValueValueAsString, value);
  f.plusMinus = Text(v3_GetStructuredValueTolerancePlusMinusAsString, value);
  f.upperText = Text(v3_GetStructuredValueToleranceUpperAsString, value);
  f.lowerText = Text(v3_GetStructuredValueToleranceLowerAsString, value);
  f.immediateUpperText = Text(v3_GetStructuredValueImmediateUpperAsString, value);
  f.immediateLowerText = Text(v3_GetStructuredValueImmediateLowerAsString, value);
  f.prefix = Text(v3_GetStructuredValuePrefix, value);
  f.suffix = Text(v3_GetStructuredValueSuffix, value);
  f.hole = Text(v3_GetStructuredValueHoleFitToleranceClassAsString, value);
  f.shaft = Text(v3_GetStructuredValueShaftFitToleranceClassAsString, value);
  return f;
}

TEST_F(ImportPmiTest, DimensionsKeepTheirValuesTolerancesUnitsAndFormats) {
  options.XConvertDimension = 1;
  testing::internal::CaptureStdout();
  ASSERT_EQ(ImportPmi("pmi_dimensions.stp"), 0);
  const std::string log = testing::internal::GetCapturedStdout();
  std::vector<Annotation> part = AnnotationsOf(ComponentNamed("SHEET-1"));
  // the five presented dimensions, and datum A, which no presentation shows
  ASSERT_EQ(part.size(), 6u) << log;
  for (const Annotation& a : part)
    EXPECT_EQ(a.type, a.name == "datum feature A" ? V3_ANN_DATUM : V3_ANN_DIMENSION) << a.name;
  EXPECT_EQ(log.find("Dimension semantics"), std::string::npos) << log;

  // a symmetric tolerance in millimetres, formats from the qualifiers
  DimensionFields d1 = ReadDimension(Named(part, "D1")->handle);
  EXPECT_EQ(d1.type, 10);
  EXPECT_EQ(d1.symbol, 14);
  EXPECT_DOUBLE_EQ(d1.value, 20.0);
  EXPECT_EQ(d1.valueText, "20.000");
  EXPECT_EQ(d1.decimals, 3);
  EXPECT_EQ(d1.toleranceRep, 1);
  EXPECT_DOUBLE_EQ(d1.upper, 0.1);
  EXPECT_DOUBLE_EQ(d1.lower, -0.1);
  EXPECT_EQ(d1.plusMinus, "#{plus-minus}0.10");
  EXPECT_EQ(d1.toleranceDecimals, 2);
  EXPECT_EQ(d1.unitSystem, 2);
  EXPECT_EQ(d1.related, 1u);

  // inches: the values in millimetres, the texts as the file shows them, without zeros ("NR2..")
  DimensionFields d2 = ReadDimension(Named(part, "D2")->handle);
  EXPECT_EQ(d2.type, 1);
  EXPECT_DOUBLE_EQ(d2.value, 38.1);
  EXPECT_EQ(d2.valueText, "1.500");
  EXPECT_EQ(d2.toleranceRep, 2);
  EXPECT_NEAR(d2.upper, 0.0508, 1e-12);
  EXPECT_NEAR(d2.lower, -0.0254, 1e-12);
  EXPECT_EQ(d2.upperText, "+.002");
  EXPECT_EQ(d2.lowerText, "-.001");
  EXPECT_EQ(d2.toleranceTrailing, 0);
  EXPECT_EQ(d2.unitSystem, 5);
  EXPECT_EQ(d2.related, 2u) << "both faces of the location";

  // limits; a value without format shows two decimals; the upper limit's decimals win
  DimensionFields d3 = ReadDimension(Named(part, "D3")->handle);
  EXPECT_EQ(d3.type, 3);
  EXPECT_EQ(d3.valueText, "10.00");
  EXPECT_EQ(d3.toleranceRep, 4);
  EXPECT_DOUBLE_EQ(d3.immediateLower, 9.9);
  EXPECT_DOUBLE_EQ(d3.immediateUpper, 10.15);
  EXPECT_EQ(d3.immediateLowerText, "9.90");
  EXPECT_EQ(d3.immediateUpperText, "10.15");
  EXPECT_EQ(d3.toleranceDecimals, 3);

  // degrees, basic, envelope requirement, modifiers (case-sensitive) and a hole fit
  DimensionFields d4 = ReadDimension(Named(part, "D4")->handle);
  EXPECT_EQ(d4.type, 5);
  EXPECT_DOUBLE_EQ(d4.value, 45.0);
  EXPECT_EQ(d4.valueText, "45.00#{degree}");
  EXPECT_EQ(d4.unitSystem, -1) << "an angle has no length unit: not written";
  EXPECT_EQ(d4.basic, 1);
  EXPECT_EQ(d4.standard, 1);
  EXPECT_EQ(d4.dimensionSuffix, "#{e-circled}");
  EXPECT_EQ(d4.prefix, "#{circular-radius}");
  EXPECT_EQ(d4.suffix, "#{square}");
  EXPECT_EQ(d4.hole, "H7");
  EXPECT_EQ(d4.shaft, "");
  EXPECT_EQ(d4.toleranceRep, -1) << "a fit alone is no tolerance representation";

  // an unreadable tolerance: the dimension stays, without semantic properties, and says so
  DimensionFields d5 = ReadDimension(Named(part, "D5")->handle);
  EXPECT_FALSE(d5.hasValue);
  EXPECT_NE(log.find("GetDimensionToleranceValue() = 40 in S2GPmiDimensionConverter::GetStpSemantic()"),
            std::string::npos)
      << log;
}

int OriginType(GxHandle annotation) {
  int origin = -1, set = 0;
  v3_GetAnnOriginType(annotation, &origin, &set);
  return set ? origin : -1;
}

// Semantic PMI that no presentation shows: each kind becomes an annotation without graphics,
// related through the entity's own shape aspects and marked as made from semantic PMI; the
// dimension that has a presentation is made once, from it; an entity whose semantics do not
// read (a dimension's tolerance, a datum target without its datum) is kept as text.
TEST_F(ImportPmiTest, SemanticPmiWithoutPresentationBecomesAnnotationsWithoutGraphics) {
  ResetNotConvertedReports();
  testing::internal::CaptureStdout();
  ASSERT_EQ(ImportPmi("pmi_semantic.stp"), 0);
  const std::string log = testing::internal::GetCapturedStdout();
  const std::vector<Annotation> part = AnnotationsOf(ComponentNamed("SHEET-1"));
  ASSERT_EQ(part.size(), 8u) << log;

  struct Case {
    const char* name;
    int type;
    std::size_t graphics, related;
    int origin;
  };
  const Case cases[] = {
      {"datum feature A", V3_ANN_DATUM, 0, 1, 13},
      {"diameter", V3_ANN_DIMENSION, 0, 1, 13},
      {"linear distance", V3_ANN_DIMENSION, 0, 2, 13},
      {"D1", V3_ANN_DIMENSION, 1, 1, 13},
  };
  for (const Case& c : cases) {
    const Annotation* a = Named(part, c.name);
    ASSERT_NE(a, nullptr) << c.name << "\n" << log;
    EXPECT_EQ(a->type, c.type) << c.name;
    EXPECT_EQ(List<GxHandle>(v3_GetGraphicDataElem, a->handle).size(), c.graphics) << c.name;
    EXPECT_EQ(List<GxHandle>(v3_GetAnnRelElem, a->handle).size(), c.related) << c.name;
    EXPECT_EQ(OriginType(a->handle), c.origin) << c.name;
  }
  // the flatness and the parallelism, unnamed in the file, each as a one-row frame
  int tolerances = 0;
  for (const Annotation& a : part)
    if (a.type == V3_ANN_GDT) {
      ++tolerances;
      EXPECT_EQ(List<GxHandle>(v3_GetGraphicDataElem, a.handle).size(), 0u);
      EXPECT_EQ(List<GxHandle>(v3_GetAnnRelElem, a.handle).size(), 1u);
      EXPECT_EQ(OriginType(a.handle), 13);
      int rows = 0, set = 0;
      EXPECT_EQ(v3_GetGdtNumRows(a.handle, &rows, &set), 0);
      EXPECT_EQ(rows, 1);
    }
  EXPECT_EQ(tolerances, 2);
  // the presented dimension is not made a second time from its semantics
  EXPECT_EQ(Named(part, "curve length"), nullptr);

  const Annotation* datum = Named(part, "datum feature A");
  EXPECT_EQ(Text(v3_GetDatumLabelString, datum->handle), "A");
  int frame = 0, set = 0;
  v3_GetDatumFrame(datum->handle, &frame, &set);
  EXPECT_EQ(frame, 3);

  // diameter 20 +0.1/0 in millimetres, its bounds plain measures with the length unit
  DimensionFields s1 = ReadDimension(Named(part, "diameter")->handle);
  EXPECT_EQ(s1.type, 10);
  EXPECT_EQ(s1.symbol, 14);
  EXPECT_DOUBLE_EQ(s1.value, 20.0);
  EXPECT_EQ(s1.valueText, "20.00");
  EXPECT_EQ(s1.unitSystem, 2);
  EXPECT_EQ(s1.toleranceRep, 2);
  EXPECT_DOUBLE_EQ(s1.upper, 0.1);
  EXPECT_DOUBLE_EQ(s1.lower, 0.0);
  EXPECT_EQ(s1.upperText, "+0.10");
  EXPECT_EQ(s1.lowerText, "0.00");

  // a location in inches: millimetres in the value, between the two faces
  DimensionFields s2 = ReadDimension(Named(part, "linear distance")->handle);
  EXPECT_EQ(s2.type, 1);
  EXPECT_DOUBLE_EQ(s2.value, 38.1);
  EXPECT_EQ(s2.unitSystem, 5);

  // the thickness whose tolerance does not read leaves a trace, not an empty dimension
  std::multiset<std::string> notSupported;
  for (const Annotation& a : part)
    if (a.type == V3_ANN_NOT_SUPPORTED) notSupported.insert(Text(v3_GetNotSupportedDescription, a.handle));
  EXPECT_EQ(notSupported, (std::multiset<std::string>{"PMI(DATUM TARGET) convert error.(20)",
                                                       "PMI(DIMENSION) convert error.(20)"}));
  EXPECT_EQ(log.find("not converted"), std::string::npos) << log;

  // a kind switched off is not made from its semantics either
  SetUp();
  options.XConvertDimension = 0;
  testing::internal::CaptureStdout();
  ASSERT_EQ(ImportPmi("pmi_semantic.stp"), 0);
  testing::internal::GetCapturedStdout();
  std::multiset<int> types;
  for (const Annotation& a : AnnotationsOf(ComponentNamed("SHEET-1"))) types.insert(a.type);
  EXPECT_EQ(types, (std::multiset<int>{V3_ANN_DATUM, V3_ANN_GDT, V3_ANN_GDT, V3_ANN_NOT_SUPPORTED}))
      << "no dimension";
}

// A note's text and link come from its semantics in either form: the user-defined attribute
// of other systems, or the "semantic text" property the export writes.
TEST_F(ImportPmiTest, NoteTextFromEitherSemanticForm) {
  const std::string original =
      test_support::ReadFile(SourceDir() + "/STEP/Pontrel/import/pmi/tests/data/pmi_kinds.stp");
  std::string exported = original;
  const auto replace = [&exported](const std::string& from, const std::string& to) {
    const std::size_t at = exported.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    exported.replace(at, from.size(), to);
  };
  replace("#530=PROPERTY_DEFINITION('note','',#314);", "#530=PROPERTY_DEFINITION('semantic text','',#314);");
  replace("#535=GENERAL_PROPERTY('note','note','');\n#536=GENERAL_PROPERTY_ASSOCIATION('','',#535,#530);\n", "");
  test_support::ScratchDir dir("pontrel_pmi_note_forms");
  for (const auto& [form, text] : {std::pair<const char*, const std::string&>{"user-defined attribute", original},
                                   {"semantic text", exported}}) {
    SCOPED_TRACE(form);
    SetUp();
    const TextRun run = ImportPmiText(dir, "note.stp", text);
    ASSERT_EQ(run.result, 0) << run.log;
    const std::string& log = run.log;
    const std::vector<Annotation> part = AnnotationsOf(ComponentNamed("SHEET-1"));
    const Annotation* note = Named(part, "Note 1");
    ASSERT_NE(note, nullptr) << log;
    GxHandle label = nullptr;
    int set = 0;
    ASSERT_EQ(v3_GetNoteLabelText(note->handle, &label, &set), 0);
    ASSERT_TRUE(set && label) << log;
    EXPECT_EQ(Text(v3_GetTextString, label), "Hello PMI");
    EXPECT_EQ(Text(v3_GetNoteURL, note->handle), "https://example.com/note");
  }
}

// A placeholder written in a callout of its own (as the NIST files of the third edition write
// it), named by the placeholder form of the link beside the semantic entity, still gives the
// datum its text placement and leader.
TEST_F(ImportPmiTest, PlaceholderInACalloutOfItsOwnGivesTextPlacementAndLeader) {
  std::string text = test_support::ReadFile(SourceDir() + "/STEP/Pontrel/import/pmi/tests/data/pmi_kinds.stp");
  const auto replace = [&text](const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  replace("#410=DRAUGHTING_CALLOUT('Datum A',(#402,#430));",
          "#410=DRAUGHTING_CALLOUT('Datum A',(#402));\n#411=DRAUGHTING_CALLOUT('Datum A',(#430));");
  replace("#420=ANNOTATION_PLANE('',(#323),#421,(#410));", "#420=ANNOTATION_PLANE('',(#323),#421,(#410,#411));");
  replace("#442=DRAUGHTING_MODEL_ITEM_ASSOCIATION_WITH_PLACEHOLDER('placeholder','',#300,#400,#410,#431,#430);",
          "#442=DRAUGHTING_MODEL_ITEM_ASSOCIATION_WITH_PLACEHOLDER('PMI representation to presentation link','',"
          "#310,#400,#411,#430);\n#443=DRAUGHTING_MODEL_ITEM_ASSOCIATION('','',#310,#400,#411);");
  test_support::ScratchDir dir("pontrel_pmi_placeholder");
  const TextRun run = ImportPmiText(dir, "apart.stp", text);
  ASSERT_EQ(run.result, 0) << run.log;
  const std::string& log = run.log;
  const std::vector<Annotation> part = AnnotationsOf(ComponentNamed("SHEET-1"));
  ASSERT_EQ(part.size(), 3u) << log;
  const Annotation* datum = Named(part, "Datum A");
  ASSERT_NE(datum, nullptr) << log;
  double xyz[3] = {};
  int set = 0;
  ASSERT_EQ(v3_GetAnnXYZ(datum->handle, xyz, &set), 0);
  EXPECT_TRUE(set);
  EXPECT_NEAR(xyz[0], 2.0, 1e-9);
  EXPECT_NEAR(xyz[1], 1.0, 1e-9);
  const std::vector<GxHandle> leaders = List<GxHandle>(v3_GetDatumLeader, datum->handle);
  ASSERT_EQ(leaders.size(), 1u);
  EXPECT_EQ(Points(v3_GetLeaderPoints, leaders[0]), (std::vector<double>{5, 5, 0, 5, 5, -5}));
}

// The subtypes of locations and sizes (with a path, directed) come in as the dimensions they
// are kinds of, each with its form, kind, value and both sides.
TEST_F(ImportPmiTest, LocationAndSizeSubtypesComeInAsTheirKind) {
  testing::internal::CaptureStdout();
  ASSERT_EQ(ImportPmi("pmi_location_subtypes.stp"), 0);
  const std::string log = testing::internal::GetCapturedStdout();
  const std::vector<Annotation> part = AnnotationsOf(ComponentNamed("SHEET-1"));
  struct Case {
    double value;
    int type, form;
    std::size_t related;
  };
  const Case cases[] = {{12.5, 1, 2, 2}, {7.25, 1, 2, 2}, {30.0, 3, 1, 1}};
  std::map<double, GxHandle> byValue;
  for (const Annotation& a : part) {
    EXPECT_EQ(a.type, V3_ANN_DIMENSION) << a.name << "\n" << log;
    if (a.type == V3_ANN_DIMENSION) byValue[ReadDimension(a.handle).value] = a.handle;
  }
  ASSERT_EQ(byValue.size(), 3u) << log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(byValue.count(c.value));
    const DimensionFields d = ReadDimension(byValue[c.value]);
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.related, c.related);
    int form = 0, set = 0;
    EXPECT_EQ(v3_GetDimensionForm(byValue[c.value], &form, &set), 0);
    EXPECT_EQ(form, c.form);
  }
  EXPECT_EQ(log.find("nknown"), std::string::npos) << log;
}

// The same part under an assembly: the dimension presented only through its link is an
// independent annotation, which the assembly's pass converts after the part; the part's pass
// leaves its semantics to it, so it is made once, with its graphics.
TEST_F(ImportPmiTest, SemanticPmiOfAPartLeavesItsIndependentPresentationToTheAssembly) {
  std::string text = test_support::ReadFile(SourceDir() + "/STEP/Pontrel/import/pmi/tests/data/pmi_semantic.stp");
  const std::size_t end = text.rfind("ENDSEC;");
  ASSERT_NE(end, std::string::npos);
  text.insert(end,
              "#40=PRODUCT('ASM','Assembly','',(#2));\n"
              "#41=PRODUCT_DEFINITION_FORMATION('','',#40);\n"
              "#42=PRODUCT_DEFINITION('design','',#41,#3);\n"
              "#43=PRODUCT_DEFINITION_SHAPE('','',#42);\n"
              "#44=SHAPE_REPRESENTATION('ASM',(#23,#46),#14);\n"
              "#45=SHAPE_DEFINITION_REPRESENTATION(#43,#44);\n"
              "#46=MAPPED_ITEM('',#50,#23);\n"
              "#50=REPRESENTATION_MAP(#23,#34);\n"
              "#51=NEXT_ASSEMBLY_USAGE_OCCURRENCE('SHEET:1','','',#42,#32,$);\n");
  test_support::ScratchDir dir("pontrel_pmi_semantic");
  const TextRun run = ImportPmiText(dir, "assembly.stp", text);
  ASSERT_EQ(run.result, 0) << run.log;
  const std::string& log = run.log;

  std::vector<Annotation> all = AnnotationsOf(ComponentNamed("SHEET-1"));
  const std::vector<Annotation> assembly = AnnotationsOf(ComponentNamed("ASM"));
  all.insert(all.end(), assembly.begin(), assembly.end());
  int presented = 0;
  for (const Annotation& a : all) {
    EXPECT_NE(a.name, "curve length") << "the presented dimension made from its semantics too";
    if (a.name == "D1") {
      ++presented;
      EXPECT_EQ(List<GxHandle>(v3_GetGraphicDataElem, a.handle).size(), 1u);
    }
  }
  EXPECT_EQ(presented, 1) << log;
  // the part's own semantic PMI stays the part's
  const std::vector<Annotation> part = AnnotationsOf(ComponentNamed("SHEET-1"));
  EXPECT_NE(Named(part, "datum feature A"), nullptr);
  EXPECT_NE(Named(part, "diameter"), nullptr);
}

TEST(PmiDimensionModifiers, TextsAreExactAndCaseSensitive) {
  const std::map<std::string, int> cases = {{"square", 40},           {"statistical", 41}, {"controlled radius", 50},
                                            {"continuous feature", 56}, {"Square", 0},       {"", 0},
                                            {"square ", 0}};
  for (const auto& [text, code] : cases) EXPECT_EQ(S2GPmiDimensionConverter::GetModifierCode(text), code) << text;
}

TEST(PmiKindTable, NamesAreExactAndCaseSensitive) {
  const std::map<std::string, int> cases = {
      {"label", 100}, {"note", 100}, {"", 110}, {"general note", 110}, {"datum", 101}, {"datum target", 102},
      {"total runout", 104}, {"coaxiality", 104}, {"curve dimension", 105}, {"weld symbol", 108},
      {"surface roughness", 103}, {"Datum", 0}, {"table", 0}, {"datum ", 0}};
  for (const auto& [name, kind] : cases) EXPECT_EQ(GetPmiKindByName(name.c_str()), kind) << name;
  EXPECT_EQ(GetPmiKindByName(nullptr), 0);
}

// The export names a presentation-only kind through the same table the import reads: every
// written name reads back as its kind, or as the kind the model keeps for it.
TEST(PmiKindTable, NamesWrittenReadBack) {
  const std::map<int, int> cases = {
      {V3_ANN_NOTE, V3_ANN_NOTE},           {V3_ANN_DATUM, V3_ANN_DATUM},
      {V3_ANN_DATUM_TARGET, V3_ANN_DATUM_TARGET}, {V3_ANN_ROUGHNESS, V3_ANN_ROUGHNESS},
      {V3_ANN_GDT, V3_ANN_GDT},             {V3_ANN_DIMENSION, V3_ANN_DIMENSION},
      {V3_ANN_LINE_WELD, V3_ANN_LINE_WELD}, {V3_ANN_SPOT_WELD, V3_ANN_LINE_WELD},
      {V3_ANN_FREE_SYMBOL, V3_ANN_FREE_SYMBOL}, {V3_ANN_LOCATOR, V3_ANN_FREE_SYMBOL},
      {V3_ANN_TABLE, V3_ANN_FREE_SYMBOL},   {0, V3_ANN_FREE_SYMBOL}};
  for (const auto& [kind, readAs] : cases)
    EXPECT_EQ(GetPmiKindByName(PmiVocabulary::AnnotationKindNameToWrite(kind)), readAs) << kind;
  EXPECT_STREQ(PmiVocabulary::AnnotationKindNameToWrite(V3_ANN_GDT), "general tolerance");
  EXPECT_STREQ(PmiVocabulary::AnnotationKindNameToWrite(V3_ANN_DIMENSION), "general dimension");
}

// Whether a file holds PMI decides whether an import reading PMI keeps the parts' bodies in
// memory: every kind the PMI import starts from counts, subtypes and complex instances too,
// colours do not.
TEST(PmiHeldInFile, EveryKindTheImportReadsCounts) {
  const struct {
    const char* name;
    const char* data;
    bool holds;
  } cases[] = {
      {"geometry only", "#1=CARTESIAN_POINT('',(0.,0.,0.));\n", false},
      {"a colour", "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=STYLED_ITEM('',(),#1);\n", false},
      {"a draughting model", "#1=DRAUGHTING_MODEL('',(),$);\n", true},
      {"a tessellated annotation", "#1=TESSELLATED_ANNOTATION_OCCURRENCE('',(),$);\n", true},
      {"a callout", "#1=DRAUGHTING_CALLOUT('',());\n", true},
      {"a tolerance subtype", "#1=FLATNESS_TOLERANCE('','',$,$);\n", true},
      {"a tolerance as a complex instance",
       "#1=(GEOMETRIC_TOLERANCE('','',$,$)GEOMETRIC_TOLERANCE_WITH_DATUM_REFERENCE(())"
       "PERPENDICULARITY_TOLERANCE());\n",
       true},
      {"a size", "#1=DIMENSIONAL_SIZE($,'diameter');\n", true},
      {"a location subtype", "#1=ANGULAR_LOCATION('','',$,$,.EQUAL.);\n", true},
      {"a datum", "#1=DATUM('','',$,.F.,'A');\n", true},
      // each type is looked at once: types met again, then the first of a PMI kind
      {"types alternating, no PMI",
       "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=CARTESIAN_POINT('',(1.,0.,0.));\n"
       "#4=DIRECTION('',(1.,0.,0.));\n",
       false},
      {"types alternating, then a datum",
       "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=CARTESIAN_POINT('',(1.,0.,0.));\n"
       "#4=DIRECTION('',(1.,0.,0.));\n#5=DATUM('','',$,.F.,'A');\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto design = ParseData(c.data);
    ASSERT_TRUE(design);
    ASSERT_NE(design->byId(1), nullptr);
    EXPECT_EQ(S2G::DesignHoldsPmi(*design), c.holds);
  }
  // Looking does not count as reading: a tolerance nothing converted is still reported.
  auto design = ParseData("#1=FLATNESS_TOLERANCE('','',$,$);\n");
  ASSERT_TRUE(design);
  ASSERT_TRUE(S2G::DesignHoldsPmi(*design));
  const auto notAsked = stepkit::rootsNotAskedFor(*design);
  ASSERT_EQ(notAsked.size(), 1u);
  EXPECT_EQ(notAsked[0].first, "flatness_tolerance");
}

}  // namespace

namespace {

// The datum of pmi_kinds.stp with its presentation or semantics written as other systems write
// them: what the annotation must keep (its label, its related face, its curves) and the one
// warning a run may give ("" none).
struct DatumVariant {
  const char* name;
  std::vector<std::pair<std::string, std::string>> edits;
  std::size_t curves;   // graphic elements drawn
  const char* warning;  // the warning expected, "" for none
};

}  // namespace

TEST_F(ImportPmiTest, DatumVariantsKeepTheirLabelRelationAndCurves) {
  const DatumVariant variants[] = {
      {"as written", {}, 1, ""},
      // the presentation linked to the datum itself: the datum names no geometry, its feature does
      {"linked to the datum",
       {{"#441=DRAUGHTING_MODEL_ITEM_ASSOCIATION('PMI representation to presentation link','',#310,",
         "#441=DRAUGHTING_MODEL_ITEM_ASSOCIATION('PMI representation to presentation link','',#312,"}},
       1,
       ""},
      // a circle, a quarter of it, a point and a line without bounds beside the polyline: the
      // curves are drawn, the point and the line counted
      {"curves other than polylines",
       {{"#403=GEOMETRIC_CURVE_SET('datum',(#404));",
         "#403=GEOMETRIC_CURVE_SET('datum',(#404,#450,#451,#405,#454));\n#450=CIRCLE('',#422,2.);\n"
         "#454=LINE('',#452,#455);\n#455=VECTOR('',#22,1.);\n"
         "#451=TRIMMED_CURVE('',#450,(#452),(#453),.T.,.CARTESIAN.);\n#452=CARTESIAN_POINT('',(2.,0.,5.));\n"
         "#453=CARTESIAN_POINT('',(0.,2.,5.));"}},
       3,
       "Annotation 'Datum A' (#402): 2 of its 5 elements not converted"},
  };
  const std::string original =
      test_support::ReadFile(SourceDir() + "/STEP/Pontrel/import/pmi/tests/data/pmi_kinds.stp");
  test_support::ScratchDir dir("pontrel_pmi_datum_variants");
  for (const DatumVariant& v : variants) {
    SCOPED_TRACE(v.name);
    ax_clrall();
    ResetNotConvertedReports();
    std::string text = original;
    for (const auto& [from, to] : v.edits) {
      const std::size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    }
    const TextRun run = ImportPmiText(dir, "variant.stp", text);
    ASSERT_EQ(run.result, 0) << run.log;
    const std::string& log = run.log;
    const std::vector<Annotation> part = AnnotationsOf(ComponentNamed("SHEET-1"));
    const Annotation* datum = Named(part, "Datum A");
    ASSERT_NE(datum, nullptr) << log;
    EXPECT_EQ(datum->type, V3_ANN_DATUM);
    EXPECT_EQ(Text(v3_GetDatumLabelString, datum->handle), "A") << log;
    EXPECT_EQ(List<GxHandle>(v3_GetAnnAllRelElem3, datum->handle).size(), 1u) << log;
    const std::vector<GxHandle> graphics = List<GxHandle>(v3_GetGraphicDataElem, datum->handle);
    EXPECT_EQ(graphics.size(), v.curves) << log;
    // every curve drawn lies on its circle or polyline: the circle's points 2 mm from its centre
    for (GxHandle element : graphics) {
      int polylines = 0;
      ASSERT_EQ(v3_GetAnnRaw3DPolylineNumData(element, &polylines), 0);
      ASSERT_EQ(polylines, 1);
      double* coords = nullptr;
      int count = 0;
      ASSERT_EQ(v3_GetAnnRaw3DPolyline(element, 0, &coords, &count), 0);
      const std::vector<double> points(coords, coords + count);
      ax_free(&coords);
      ASSERT_GE(points.size(), 6u);
      if (points.size() <= 9) continue;  // the polyline of three points
      for (std::size_t i = 0; i + 2 < points.size(); i += 3) {
        EXPECT_NEAR(std::hypot(points[i], points[i + 1]), 2.0, 1e-6);
        EXPECT_NEAR(points[i + 2], 5.0, 1e-9);
      }
    }
    EXPECT_EQ(log.find("Failed to get PMI Relation"), std::string::npos) << log;
    EXPECT_EQ(log.find("Does not have semantic entity"), std::string::npos) << log;
    // besides the kind of the file the import does not know, the variant's own warning only
    std::size_t warnings = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("WARNING", 0) == 0 && line.find("PMI kept as text only") == std::string::npos) ++warnings;
    if (*v.warning) {
      EXPECT_NE(log.find(v.warning), std::string::npos) << log;
    }
    EXPECT_EQ(warnings, *v.warning ? 1u : 0u) << log;
  }
}
