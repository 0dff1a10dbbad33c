// Lookups in the merged dictionary: names, attributes, layouts, complex types.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <span>
#include <thread>
#include <vector>

#include "stepkit/schema.h"

namespace stepkit {
namespace {

const Schema& S() { return Schema::merged(); }

const EntityDef* E(std::string_view n) {
  const EntityDef* e = S().entity(n);
  EXPECT_NE(e, nullptr) << n;
  return e;
}

// "name" for a plain slot, "name*" for one written '*'.
std::vector<std::string> layout(const EntityDef* e) {
  std::vector<std::string> out;
  for (size_t i = 0; i < e->part21Order.size(); ++i)
    out.push_back(std::string(e->part21Order[i]->name) + (e->derivedInThis[i] ? "*" : ""));
  return out;
}

// "partial(attr,attr*)" per partial of a complex type.
std::vector<std::string> layout(const ComplexType* c, SchemaId s = SchemaId::AP242e4) {
  std::vector<std::string> out;
  for (size_t k = 0; k < c->partials.size(); ++k) {
    std::string p = std::string(c->partials[k]->name) + "(";
    for (uint32_t i = c->partialBegin[k]; i < c->partialBegin[k + 1]; ++i) {
      if (i > c->partialBegin[k]) p += ",";
      p += std::string(c->slots[i]->name) + (c->isDerived(i, s) ? "*" : "");
    }
    out.push_back(p + ")");
  }
  return out;
}

using V = std::vector<std::string>;

TEST(SchemaLookup, NamesAreCaseInsensitive) {
  const EntityDef* p = S().entity("CARTESIAN_POINT");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, S().entity("cartesian_point"));
  EXPECT_EQ(p, S().entity("Cartesian_Point"));
  EXPECT_EQ(p->name, "cartesian_point");
  EXPECT_EQ(S().entityAt(p->index), p);
  EXPECT_EQ(S().type("LENGTH_MEASURE"), S().type("length_measure"));
  EXPECT_NE(S().type("length_measure"), nullptr);
  for (std::string_view bad : {"no_such_entity", "", "cartesian_point ", "length_measure"})
    EXPECT_EQ(S().entity(bad), nullptr) << bad;
  EXPECT_EQ(S().entity(std::string(1000, 'a')), nullptr);
  EXPECT_EQ(S().type("cartesian_point"), nullptr);
}

// Names asked for again are answered from memory: text that changes in place, in case or in
// content, must still find its own entity, or none.
TEST(SchemaLookup, TextChangedInPlaceFindsItsOwnEntity) {
  struct Case {
    const char* text;
    const char* expected;  // null: not in the dictionary
  };
  const Case cases[] = {
      {"line", "line"}, {"LINE", "line"}, {"edge", "edge"}, {"Line", "line"},
      {"lino", nullptr}, {"face", "face"}, {"line", "line"},
  };
  char buffer[8] = {};
  for (const Case& c : cases) {
    std::memcpy(buffer, c.text, std::strlen(c.text));
    const EntityDef* e = S().entity(std::string_view(buffer, std::strlen(c.text)));
    if (!c.expected) {
      EXPECT_EQ(e, nullptr) << c.text;
      continue;
    }
    ASSERT_NE(e, nullptr) << c.text;
    EXPECT_EQ(e->name, c.expected) << c.text;
  }
  // Each thread keeps its own memory of names.
  const EntityDef* seen[2] = {};
  std::thread a([&] { seen[0] = S().entity("circle"); });
  std::thread b([&] { seen[1] = S().entity("CIRCLE"); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], E("circle"));
  EXPECT_EQ(seen[1], E("circle"));
}

TEST(SchemaLookup, IsaFollowsEverySupertypePath) {
  const EntityDef* af = E("advanced_face");
  for (auto* super : {"advanced_face", "face_surface", "face", "topological_representation_item",
                      "geometric_representation_item", "representation_item"})
    EXPECT_TRUE(af->isa(super)) << super;
  for (auto* other : {"edge", "surface", "oriented_face", "no_such_entity"}) EXPECT_FALSE(af->isa(other)) << other;
  EXPECT_FALSE(E("face")->isa(af));
  EXPECT_FALSE(af->isa(static_cast<const EntityDef*>(nullptr)));
  EXPECT_TRUE(E("document_file")->isa("characterized_object"));
  EXPECT_TRUE(E("default_model_geometric_view")->isa("characterized_object"));
  EXPECT_TRUE(E("default_model_geometric_view")->isa("shape_aspect"));
}

struct LayoutCase {
  const char* entity;
  V expected;
};

TEST(SchemaLookup, Part21OrderOfSimpleInstances) {
  const LayoutCase cases[] = {
      {"si_unit", {"dimensions*", "prefix", "name"}},
      {"advanced_face", {"name", "bounds", "face_geometry", "same_sense"}},
      {"b_spline_curve_with_knots",
       {"name", "degree", "control_points_list", "curve_form", "closed_curve", "self_intersect",
        "knot_multiplicities", "knots", "knot_spec"}},
      {"rational_b_spline_surface",
       {"name", "u_degree", "v_degree", "control_points_list", "surface_form", "u_closed", "v_closed",
        "self_intersect", "weights_data"}},
      {"oriented_edge", {"name", "edge_start*", "edge_end*", "edge_element", "orientation"}},
      {"oriented_closed_shell", {"name", "cfs_faces*", "closed_shell_element", "orientation"}},
      {"oriented_open_shell", {"name", "cfs_faces*", "open_shell_element", "orientation"}},
      // Two supertypes, one common ancestor: its attributes appear once.
      {"edge_curve", {"name", "edge_start", "edge_end", "edge_geometry", "same_sense"}},
      // Same-named attributes of two supertypes both keep their position.
      {"document_file", {"id", "name", "description", "kind", "name", "description"}},
      {"default_model_geometric_view",
       {"name", "description", "item", "rep", "name", "description", "of_shape", "product_definitional*"}},
      {"characterized_representation", {"name", "items", "context_of_items", "name*", "description*"}},
      {"conversion_based_unit", {"dimensions", "name", "conversion_factor"}},
      {"cartesian_point", {"name", "coordinates"}},
  };
  for (const auto& c : cases) {
    const EntityDef* e = E(c.entity);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(layout(e), c.expected) << c.entity;
    ASSERT_EQ(e->derivedInThis.size(), e->part21Order.size()) << c.entity;
  }
}

// Every slot of every entity is reachable through its declaring entity's
// qualified name, and through each of its aliases.
TEST(SchemaLookup, EveryAttributeIsReachable) {
  for (const EntityDef* e : S().entities()) {
    ASSERT_EQ(e->derivedInThis.size(), e->part21Order.size()) << e->name;
    for (size_t i = 0; i < e->part21Order.size(); ++i) {
      const AttrDef* a = e->part21Order[i];
      EXPECT_EQ(e->attrIndex(std::string(a->owner->name) + "." + std::string(a->name)), int(i))
          << e->name << " " << a->owner->name << "." << a->name;
      for (auto alias : a->aliases) EXPECT_EQ(e->attrIndex(alias), int(i)) << e->name << " alias " << alias;
      EXPECT_TRUE(e->isa(a->owner));
    }
  }
}

TEST(SchemaLookup, DerivedPositionsDependOnTheSchema) {
  const EntityDef* cbu = E("conversion_based_unit");
  const int dims = cbu->attrIndex("dimensions");
  ASSERT_EQ(dims, 0);
  EXPECT_TRUE(cbu->isDerived(0, SchemaId::AP214e3));
  for (SchemaId s : {SchemaId::AP203e1, SchemaId::AP203e2, SchemaId::AP242e1, SchemaId::AP242e4})
    EXPECT_FALSE(cbu->isDerived(0, s)) << schemaLabel(s);
  EXPECT_FALSE(cbu->isDerived(99, SchemaId::AP214e3));

  // The complex form used for MILLIMETRE follows the same rule.
  const ComplexType* mm = S().complexType({"conversion_based_unit", "length_unit"});
  ASSERT_NE(mm, nullptr);
  const int slot = mm->slotIndex("dimensions");
  ASSERT_GE(slot, 0);
  EXPECT_TRUE(mm->isDerived(size_t(slot), SchemaId::AP214e3));
  EXPECT_FALSE(mm->isDerived(size_t(slot), SchemaId::AP242e2));

  const EntityDef* si = E("si_unit");
  for (int s = 0; s < kSchemaCount; ++s) EXPECT_TRUE(si->isDerived(0, SchemaId(s)));
}

TEST(SchemaLookup, AttributesByNameAliasAndQualifiedName) {
  const EntityDef* si = E("si_unit");
  const AttrDef* dims = si->findAttr("DIMENSIONS");
  ASSERT_NE(dims, nullptr);
  // Inherited slots share the supertype's declaration.
  EXPECT_EQ(dims, E("named_unit")->findAttr("dimensions"));
  EXPECT_EQ(dims->owner, E("named_unit"));
  EXPECT_EQ(si->findAttr("no_such_attribute"), nullptr);
  EXPECT_EQ(si->attrIndex("prefix"), 1);

  // Names the translator uses in place of the schema's.
  const EntityDef* uuid = E("v5_uuid_attribute");
  EXPECT_EQ(uuid->findAttr("id"), uuid->findAttr("identifier"));
  EXPECT_EQ(uuid->attrIndex("id"), 0);
  const EntityDef* tcs = E("tessellated_curve_set");
  EXPECT_EQ(tcs->findAttr("curves"), tcs->findAttr("line_strips"));
  ASSERT_NE(tcs->findAttr("curves"), nullptr);
  EXPECT_EQ(tcs->findAttr("curves")->name, "line_strips");

  // Same-named attributes from two supertypes need the supertype's name.
  const EntityDef* df = E("document_file");
  EXPECT_EQ(df->findAttr("name"), nullptr);
  EXPECT_EQ(df->attrIndex("document.name"), 1);
  EXPECT_EQ(df->attrIndex("characterized_object.name"), 4);
  EXPECT_EQ(df->attrIndex("characterized_object.description"), 5);
  EXPECT_EQ(df->attrIndex("kind"), 3);
  EXPECT_EQ(df->attrIndex("product.name"), -1);     // not a supertype
  EXPECT_EQ(df->attrIndex("nonsense.name"), -1);
  EXPECT_EQ(df->attrIndex("document.nonsense"), -1);

  // A qualifier may name an entity that inherits the attribute.
  const EntityDef* ctop = E("cartesian_transformation_operator_3d");
  EXPECT_EQ(ctop->findAttr("name"), nullptr);
  EXPECT_EQ(ctop->attrIndex("representation_item.name"), 0);
  EXPECT_EQ(ctop->attrIndex("geometric_representation_item.name"), 0);
  EXPECT_EQ(ctop->attrIndex("functionally_defined_transformation.name"), 1);
  EXPECT_EQ(ctop->attrIndex("axis3"), 7);
}

TEST(SchemaLookup, RedeclarationsKeepTheirSupertypePosition) {
  const EntityDef* sdr = E("shape_definition_representation");
  EXPECT_EQ(sdr->part21Order.size(), 2u);
  const int used = sdr->attrIndex("used_representation");
  ASSERT_EQ(used, 1);
  const AttrDef* narrow = sdr->effectiveAttr(size_t(used));
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(narrow->owner, sdr);
  EXPECT_EQ(narrow->redeclares, sdr->part21Order[1]);
  EXPECT_EQ(narrow->type.entity, E("shape_representation"));
  EXPECT_TRUE(sdr->newAttrs().empty());
  EXPECT_EQ(sdr->localAttrs.size(), 2u);
}

TEST(SchemaLookup, ComplexLayoutOfAnSiLengthUnit) {
  const ComplexType* c = S().complexType({"length_unit", "si_unit", "named_unit"});
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(layout(c), (V{"length_unit()", "named_unit(dimensions*)", "si_unit(prefix,name)"}));
  EXPECT_EQ(c->name, "length_unit_and_si_unit");
  EXPECT_FALSE(c->isSimple());
  EXPECT_TRUE(c->isa("named_unit"));
  EXPECT_TRUE(c->isa("length_unit"));
  EXPECT_FALSE(c->isa("mass_unit"));
  EXPECT_TRUE(c->hasPartial(E("named_unit")));
  // The same set given as leaves only, in another order and case, is the same object.
  EXPECT_EQ(c, S().complexType({"SI_UNIT", "length_unit"}));
  EXPECT_EQ(c->slotIndex("prefix"), 1);
}

TEST(SchemaLookup, ComplexLayoutOfARationalBSplineCurve) {
  const ComplexType* c = S().complexType({"rational_b_spline_curve", "b_spline_curve_with_knots"});
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(layout(c), (V{"b_spline_curve(degree,control_points_list,curve_form,closed_curve,self_intersect)",
                          "b_spline_curve_with_knots(knot_multiplicities,knots,knot_spec)", "bounded_curve()",
                          "curve()", "geometric_representation_item()", "rational_b_spline_curve(weights_data)",
                          "representation_item(name)"}));
  EXPECT_EQ(c->name, "b_spline_curve_with_knots_and_rational_b_spline_curve");
  EXPECT_EQ(c->slots.size(), 10u);
  EXPECT_EQ(c->findAttr("weights_data"), E("rational_b_spline_curve")->findAttr("weights_data"));
}

TEST(SchemaLookup, ComplexTypesOfOneLeafMapTheSimpleLayout) {
  const ComplexType* c = S().complexType({"oriented_edge"});
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->isSimple());
  EXPECT_EQ(c->name, "oriented_edge");
  const EntityDef* oe = E("oriented_edge");
  ASSERT_EQ(c->simpleOrder.size(), oe->part21Order.size());
  for (size_t i = 0; i < oe->part21Order.size(); ++i) {
    EXPECT_EQ(c->slots[c->simpleOrder[i]], oe->part21Order[i]);
    EXPECT_EQ(c->isDerived(c->simpleOrder[i], SchemaId::AP242e4), bool(oe->derivedInThis[i]));
  }
}

TEST(SchemaLookup, ComplexTypesRejectUnknownOrEmptySets) {
  EXPECT_EQ(S().complexType({"length_unit", "no_such_unit"}), nullptr);
  EXPECT_EQ(S().complexType(std::initializer_list<std::string_view>{}), nullptr);
  std::vector<const EntityDef*> withNull{E("length_unit"), nullptr};
  EXPECT_EQ(S().complexType(std::span<const EntityDef* const>(withNull)), nullptr);
}

TEST(SchemaLookup, ComplexTypeCacheIsSharedBetweenThreads) {
  std::vector<const ComplexType*> got(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&got, i] {
      got[i] = Schema::merged().complexType({"geometric_representation_context",
                                             "global_uncertainty_assigned_context", "global_unit_assigned_context"});
    });
  for (auto& t : threads) t.join();
  ASSERT_NE(got[0], nullptr);
  for (auto* g : got) EXPECT_EQ(g, got[0]);
  EXPECT_EQ(layout(got[0]),
            (V{"geometric_representation_context(coordinate_space_dimension)",
               "global_uncertainty_assigned_context(uncertainty)", "global_unit_assigned_context(units)",
               "representation_context(context_identifier,context_type)"}));
}

TEST(SchemaLookup, SchemaMembership) {
  struct Case {
    const char* entity;
    const char* in;  // one character per schema, AP203e1 .. AP242e4
  };
  const Case cases[] = {
      {"cartesian_point", "1111111"},
      {"styled_item", "0111111"},
      {"approximation_tolerance", "0010000"},
      {"tessellated_solid", "0001111"},
      {"model_geometric_view", "0000111"},
      {"apll_point", "0000011"},
      {"v5_uuid_attribute", "0000001"},
  };
  for (const auto& c : cases) {
    const EntityDef* e = E(c.entity);
    ASSERT_NE(e, nullptr);
    for (int s = 0; s < kSchemaCount; ++s)
      EXPECT_EQ(S().inSchema(e, SchemaId(s)), c.in[s] == '1') << c.entity << " " << schemaLabel(SchemaId(s));
  }
  EXPECT_FALSE(S().inSchema(nullptr, SchemaId::AP242e4));
  // Still described, so files declaring another schema read them.
  EXPECT_TRUE(E("geometric_tolerance")->isAbstract);
}

TEST(SchemaLookup, TypesSelectsAndEnumerations) {
  const TypeDef* plm = S().type("positive_length_measure");
  ASSERT_NE(plm, nullptr);
  EXPECT_EQ(plm->kind, TypeDef::Kind::Defined);
  EXPECT_EQ(plm->underlying.resolved().kind, TypeRef::Kind::Base);
  EXPECT_EQ(plm->underlying.resolved().base, BaseKind::Real);

  const TypeDef* gtm = S().type("geometric_tolerance_modifier");
  ASSERT_NE(gtm, nullptr);
  EXPECT_EQ(gtm->kind, TypeDef::Kind::Enumeration);
  EXPECT_EQ(gtm->values.size(), 44u);
  EXPECT_TRUE(gtm->hasValue("CIRCLE_A"));
  EXPECT_TRUE(gtm->hasValue("separate_zones"));
  EXPECT_FALSE(gtm->hasValue("bogus"));
  EXPECT_TRUE(S().type("simple_datum_reference_modifier")->hasValue("contacting_feature"));

  const TypeDef* pss = S().type("presentation_style_select");
  ASSERT_NE(pss, nullptr);
  EXPECT_TRUE(pss->admits(S().type("null_style")));
  EXPECT_TRUE(pss->admits(E("surface_style_usage")));
  EXPECT_FALSE(pss->admits(E("colour_rgb")));

  // Through nested selects and subtypes.
  const TypeDef* cd = S().type("characterized_definition");
  EXPECT_TRUE(cd->admits(E("product_definition")));
  EXPECT_TRUE(cd->admits(E("product_definition_shape")));
  EXPECT_TRUE(cd->admits(E("datum_feature")));
  EXPECT_FALSE(cd->admits(E("cartesian_point")));
  EXPECT_TRUE(S().type("shell")->admits(E("oriented_closed_shell")));
  EXPECT_EQ(S().type("size_select")->memberType("POSITIVE_LENGTH_MEASURE"), plm);
  EXPECT_EQ(S().type("size_select")->memberType("length_measure"), nullptr);
  EXPECT_NE(S().type("datum_or_common_datum")->memberType("common_datum_list"), nullptr);

  // Attribute types.
  const AttrDef* coords = E("coordinates_list")->findAttr("position_coords");
  ASSERT_NE(coords, nullptr);
  EXPECT_EQ(coords->type.kind, TypeRef::Kind::Aggregate);
  EXPECT_EQ(coords->type.agg, AggKind::List);
  EXPECT_EQ(coords->type.upper, -1);
  ASSERT_NE(coords->type.element, nullptr);
  EXPECT_EQ(coords->type.element->lower, 3);
  EXPECT_EQ(coords->type.element->upper, 3);
  const AttrDef* prefix = E("si_unit")->findAttr("prefix");
  EXPECT_TRUE(prefix->optional);
  EXPECT_EQ(prefix->type.kind, TypeRef::Kind::Enumeration);
  EXPECT_EQ(prefix->type.type, S().type("si_prefix"));
}

TEST(SchemaLookup, DerivedAttributesTakeNoPosition) {
  const EntityDef* gri = E("geometric_representation_item");
  ASSERT_EQ(gri->derivedAttrs.size(), 1u);
  const AttrDef& dim = gri->derivedAttrs[0];
  EXPECT_EQ(dim.name, "dim");
  EXPECT_EQ(dim.owner, gri);
  EXPECT_EQ(dim.derivedIn, kAllSchemas);
  EXPECT_EQ(dim.type.kind, TypeRef::Kind::Defined);
  EXPECT_EQ(dim.type.type, S().type("dimension_count"));
  // Inherited by name, never a slot of the instance.
  EXPECT_EQ(E("cartesian_point")->findDerived("DIM"), &dim);
  EXPECT_EQ(E("cartesian_point")->findAttr("dim"), nullptr);
  EXPECT_EQ(E("cartesian_point")->part21Order.size(), 2u);
  // Declared by the later editions only.
  const AttrDef* pid = E("vertex")->findDerived("permanent_id");
  ASSERT_NE(pid, nullptr);
  EXPECT_EQ(pid->owner, E("topological_representation_item"));
  EXPECT_FALSE(pid->derivedIn & schemaBit(SchemaId::AP214e3));
  EXPECT_TRUE(pid->derivedIn & schemaBit(SchemaId::AP242e4));
  EXPECT_EQ(E("vertex")->findDerived("bogus"), nullptr);
}

TEST(SchemaLookup, OneOfKeepsSubtypesApartInComplexTypes) {
  struct Case {
    std::vector<std::string_view> leaves;
    const char* conflict;  // part of the reason; nullptr when the leaves may be combined
  };
  const Case cases[] = {
      {{"length_unit", "si_unit"}, nullptr},  // two ONEOFs joined by ANDOR
      {{"b_spline_curve_with_knots", "rational_b_spline_curve"}, nullptr},
      {{"b_spline_curve_with_knots", "bezier_curve"}, "both b_spline_curve_with_knots and bezier_curve, which a ONEOF of b_spline_curve"},
      {{"loop", "path"}, nullptr},  // one ONEOF operand: loop ANDOR path
      {{"edge", "loop"}, "both edge and loop, which a ONEOF of topological_representation_item"},
      // An operand of two subtypes joined by AND, beside each of them alone.
      {{"thickness_laminate_table", "smeared_material_definition"}, nullptr},
      {{"thickness_laminate_table", "percentage_laminate_table"}, "of zone_structural_makeup"},
      {{"thickness_laminate_table", "percentage_laminate_table", "smeared_material_definition"},
       "both thickness_laminate_table and percentage_laminate_table, which a ONEOF of zone_structural_makeup"},
  };
  for (const auto& c : cases) {
    const ComplexType* ct = S().complexType(std::span<const std::string_view>(c.leaves));
    ASSERT_NE(ct, nullptr) << c.leaves[0];
    if (!c.conflict) {
      EXPECT_EQ(ct->oneOfConflict, "") << ct->name;
      continue;
    }
    EXPECT_NE(ct->oneOfConflict.find(c.conflict), std::string::npos) << ct->name << ": " << ct->oneOfConflict;
  }
  // A simple instance is one choice.
  EXPECT_EQ(S().complexType({"edge_loop"})->oneOfConflict, "");
}

TEST(SchemaLookup, SelectMembersPerSchema) {
  const TypeDef* ids = S().type("id_attribute_select");
  ASSERT_NE(ids, nullptr);
  ASSERT_EQ(ids->memberSchemas.size(), ids->members.size());
  const uint8_t ap214 = schemaBit(SchemaId::AP214e3), ap242 = schemaBit(SchemaId::AP242e4);
  EXPECT_TRUE(ids->admits(E("vertex")));
  EXPECT_TRUE(ids->admits(E("vertex"), ap242));
  EXPECT_FALSE(ids->admits(E("vertex"), ap214));
  EXPECT_TRUE(ids->admits(E("shape_aspect"), ap214));
  const TypeDef* mv = S().type("measure_value");
  EXPECT_EQ(mv->memberType("acceleration_measure", ap214), nullptr);
  EXPECT_EQ(mv->memberType("acceleration_measure", ap242), S().type("acceleration_measure"));
}

TEST(SchemaLookup, FileSchemaNames) {
  EXPECT_EQ(fileSchemaName(SchemaId::AP203e1), "CONFIG_CONTROL_DESIGN");
  EXPECT_EQ(fileSchemaName(SchemaId::AP214e3), "AUTOMOTIVE_DESIGN { 1 0 10303 214 3 1 1 }");
  EXPECT_EQ(fileSchemaName(SchemaId::AP242e4),
            "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 7 1 4 }");
  EXPECT_EQ(schemaLabel(SchemaId::AP242e2), "AP242e2");
}

}  // namespace
}  // namespace stepkit
