// An independent reader (Open CASCADE) loads what we write without a single check message.
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Check.hxx>
#include <Interface_CheckIterator.hxx>
#include <STEPControl_Reader.hxx>
#include <XSControl_WorkSession.hxx>

#include <cmath>
#include <sstream>

#include "test_util.h"

using namespace stepkit;

namespace {

std::unique_ptr<Design> buildSample() {
  auto d = std::make_unique<Design>("occt_sample");
  Header& h = d->header();
  h.description = {"AP214 STEP file"};
  h.author = {"a\xC3\xA9"};
  h.organization = {"o"};
  h.originatingSystem = "tests";
  h.schemas = {"AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }"};

  Instance* ac = d->create("application_context");
  ac->set("application", "automotive design");
  Instance* apd = d->create("application_protocol_definition");
  apd->set("status", "international standard");
  apd->set("application_interpreted_model_schema_name", "automotive_design");
  apd->set("application_protocol_year", 2001);
  apd->set("application", ac);
  Instance* pc = d->create("product_context");
  pc->set("name", "");
  pc->set("frame_of_reference", ac);
  pc->set("discipline_type", "mechanical");
  Instance* prod = d->create("product");
  // Every escape: quote, backslash, Latin-1, CJK, astral plane, control character.
  prod->set("id", "it's a\\b \xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 tab\there");
  prod->set("name", "\\X2\\00E9\\X0\\ pre-encoded");
  prod->set("description", "");
  prod->newAgg("frame_of_reference").push(pc);
  Instance* pdf = d->create("product_definition_formation_with_specified_source");
  pdf->set("id", "");
  pdf->set("description", "");
  pdf->set("of_product", prod);
  pdf->setEnum("make_or_buy", "not_known");
  Instance* pdc = d->create("product_definition_context");
  pdc->set("name", "part definition");
  pdc->set("frame_of_reference", ac);
  pdc->set("life_cycle_stage", "design");
  Instance* pd = d->create("product_definition");
  pd->set("id", "design");
  pd->set("description", "");
  pd->set("formation", pdf);
  pd->set("frame_of_reference", pdc);
  Instance* pds = d->create("product_definition_shape");
  pds->set("name", "");
  pds->set("description", "");
  pds->set("definition", pd);  // a select

  Instance* dims = d->create("dimensional_exponents");
  for (auto n : {"length_exponent", "mass_exponent", "time_exponent", "electric_current_exponent",
                 "thermodynamic_temperature_exponent", "amount_of_substance_exponent", "luminous_intensity_exponent"})
    dims->set(n, 0.0);
  Instance* mm = d->createComplex({"length_unit", "si_unit"});
  mm->setEnum("prefix", "milli");
  mm->setEnum("name", "metre");
  Instance* rad = d->createComplex({"plane_angle_unit", "si_unit"});
  rad->set("prefix", Value());
  rad->setEnum("name", "radian");
  Instance* sr = d->createComplex({"solid_angle_unit", "si_unit"});
  sr->setEnum("name", "steradian");
  Instance* pamu = d->create("plane_angle_measure_with_unit");
  pamu->setTyped("value_component", "plane_angle_measure", M_PI / 180.0);
  pamu->set("unit_component", rad);
  Instance* deg = d->createComplex({"conversion_based_unit", "plane_angle_unit"});
  deg->set("dimensions", dims);
  deg->set("name", "DEGREE");
  deg->set("conversion_factor", pamu);
  Instance* unc = d->create("uncertainty_measure_with_unit");
  unc->setTyped("value_component", "length_measure", 1e-7);
  unc->set("unit_component", mm);
  unc->set("name", "distance_accuracy_value");
  unc->set("description", "confusion accuracy");
  Instance* ctx = d->createComplex(
      {"geometric_representation_context", "global_uncertainty_assigned_context", "global_unit_assigned_context"});
  ctx->set("context_identifier", "3");
  ctx->set("context_type", "3D");
  ctx->set("coordinate_space_dimension", 3);
  ctx->newAgg("uncertainty").push(unc);
  ctx->newAgg("units").push(mm).push(deg).push(sr);

  // A rational B-spline curve (complex) in a geometric curve set.
  Instance* curve = d->createComplex({"b_spline_curve_with_knots", "rational_b_spline_curve"});
  curve->set("name", "");
  curve->set("degree", 2);
  Aggregate& cps = curve->newAgg("control_points_list");
  double pts[3][3] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
  for (auto& p : pts) {
    Instance* cp = d->create("cartesian_point");
    cp->set("name", "");
    cp->newAgg("coordinates").push(p[0]).push(p[1]).push(p[2]);
    cps.push(cp);
  }
  curve->setEnum("curve_form", "unspecified");
  curve->set("closed_curve", Logical::False);
  curve->set("self_intersect", Logical::False);
  curve->newAgg("knot_multiplicities").push(3).push(3);
  curve->newAgg("knots").push(0.0).push(1.0);
  curve->setEnum("knot_spec", "unspecified");
  curve->newAgg("weights_data").push(1.0).push(std::sqrt(0.5)).push(1.0);
  Instance* gcs = d->create("geometric_curve_set");
  gcs->set("name", "");
  gcs->newAgg("elements").push(curve);
  Instance* sr2 = d->create("geometrically_bounded_wireframe_shape_representation");
  sr2->set("name", "");
  sr2->newAgg("items").push(gcs);
  sr2->set("context_of_items", ctx);
  Instance* sdr = d->create("shape_definition_representation");
  sdr->set("definition", pds);
  sdr->set("used_representation", sr2);
  Instance* prpc = d->create("product_related_product_category");
  prpc->set("name", "part");
  prpc->set("description", Value());
  prpc->newAgg("products").push(prod);
  return d;
}

}  // namespace

TEST(OpenCascade, ReadsOurOutputWithoutComplaint) {
  auto d = buildSample();
  auto dir = test::tempDir();
  for (int width : {70, 0}) {
    SCOPED_TRACE(width);
    CollectMessages msgs;
    WriteOptions o;
    o.lineWidth = width;
    auto path = dir / ("sample" + std::to_string(width) + ".stp");
    ASSERT_TRUE(write(*d, path, o, msgs)) << msgs.joined();

    STEPControl_Reader reader;
    ASSERT_EQ(reader.ReadFile(path.c_str()), IFSelect_RetDone);
    std::ostringstream log;
    reader.PrintCheckLoad(log, Standard_False, IFSelect_ItemsByEntity);
    Interface_CheckIterator checks = reader.WS()->ModelCheckList(Standard_False);
    EXPECT_TRUE(checks.IsEmpty(Standard_False)) << log.str();
    int messages = 0;
    for (checks.Start(); checks.More(); checks.Next())
      messages += checks.Value()->NbWarnings() + checks.Value()->NbFails();
    EXPECT_EQ(messages, 0) << log.str();
    EXPECT_EQ(reader.NbRootsForTransfer() > 0, true);

    // Our own reader agrees with what we wrote.
    auto back = read(path, {}, msgs);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->damaged()) << msgs.joined();
    EXPECT_EQ(back->size(), d->size());
    EXPECT_EQ(back->byId(4)->str("id"), d->byId(4)->str("id"));
    EXPECT_EQ(back->byId(4)->str("name"), "\xC3\xA9 pre-encoded");
  }
  std::filesystem::remove_all(dir);
}
