// Every entity type of every schema, read and written: for each schema a file is made here
// holding one simple instance of each of its instantiable entity types, every mandatory
// attribute given a value of its declared type. Reading it must type every instance (no
// unknown-type message) and writing it back with the write-time check of that schema must pass.
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "test_util.h"
#include "stepkit/schema.h"

using namespace stepkit;
using test::wrap;

namespace {

std::string upper(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// One file of one schema: instance k + 1 is the k-th entity of `members`. Left out are the
// entity types with an attribute whose newest declaration names a type this schema lacks
// (the dictionary keeps the newest declaration and layout), then those left with nothing to
// refer to.
class EveryEntityFile {
 public:
  explicit EveryEntityFile(SchemaId s) : s_(s), bit_(schemaBit(s)) {
    for (const EntityDef* e : Schema::merged().entities())
      if ((e->schemas & bit_) && !e->isAbstract) members.push_back(e);
    // Leaving one out may leave another without a reference target: until nothing changes.
    for (;;) {
      reset();
      data();
      if (unbuildable.empty()) break;
      if (leftOut_.empty()) leftOut_.insert(unbuildable.begin(), unbuildable.end());
      std::vector<const EntityDef*> kept;
      for (const EntityDef* e : members)
        if (!unbuildableIn_.count(e)) kept.push_back(e);
      members.swap(kept);
    }
  }

  std::set<std::string> leftOut() const { return leftOut_; }

  std::string data() {
    std::ostringstream out;
    for (size_t k = 0; k < members.size(); ++k) {
      const EntityDef* e = members[k];
      out << "#" << k + 1 << "=" << upper(e->name) << "(";
      for (size_t i = 0; i < e->part21Order.size(); ++i) {
        if (i) out << ",";
        const AttrDef* a = e->effectiveAttr(i);
        if (e->isDerived(i, s_)) out << "*";
        else if (a->optional) out << "$";
        else {
          const size_t before = unbuildable.size();
          out << value(a->type, upper(e->name) + "." + std::string(a->name), 0);
          if (unbuildable.size() != before) unbuildableIn_.insert(e);
        }
      }
      out << ");\n";
    }
    return out.str();
  }

  std::vector<const EntityDef*> members;
  std::vector<std::string> unbuildable;  // attributes no value of this schema can fill

 private:
  void reset() {
    unbuildable.clear();
    unbuildableIn_.clear();
    id_.clear();
    pick_.clear();
    for (size_t k = 0; k < members.size(); ++k) id_[members[k]] = k + 1;
  }

  // An instance of this schema's file that is of type t.
  const EntityDef* instanceOf(const EntityDef* t) {
    auto it = pick_.find(t);
    if (it != pick_.end()) return it->second;
    const EntityDef* found = nullptr;
    for (const EntityDef* e : members)
      if (e->isa(t)) {
        found = e;
        break;
      }
    return pick_[t] = found;
  }

  std::string value(const TypeRef& t, const std::string& where, int depth) {
    if (depth > 16) return fail(where);
    switch (t.kind) {
      case TypeRef::Kind::Base:
        switch (t.base) {
          case BaseKind::Integer: return "1";
          case BaseKind::Real:
          case BaseKind::Number: return "1.";
          case BaseKind::String: return "'s'";
          case BaseKind::Binary: return "\"0\"";
          case BaseKind::Boolean: return ".T.";
          case BaseKind::Logical: return ".U.";
        }
        return fail(where);
      case TypeRef::Kind::Entity: {
        const EntityDef* e = instanceOf(t.entity);
        return e ? "#" + std::to_string(id_[e]) : fail(where);
      }
      case TypeRef::Kind::Defined: return value(t.type->underlying, where, depth + 1);
      case TypeRef::Kind::Enumeration:
        for (size_t i = 0; i < t.type->values.size(); ++i)
          if (t.type->valueSchemas[i] & bit_) return "." + upper(t.type->values[i]) + ".";
        return fail(where);
      case TypeRef::Kind::Select: return selectValue(t.type, where, depth);
      case TypeRef::Kind::Aggregate: {
        size_t n = size_t(std::max(t.lower, 0));
        if (t.agg == AggKind::Array && t.upper >= 0) n = size_t(t.upper - t.lower + 1);
        std::string r = "(";
        for (size_t i = 0; i < n; ++i) r += (i ? "," : "") + value(*t.element, where, depth + 1);
        return r + ")";
      }
    }
    return fail(where);
  }

  // A reference when the select lists an entity this file has, else a typed value.
  // Only the members this schema's select lists; a select the schema lacks stands for another
  // declaration of the attribute there, and any edition's member will do.
  std::string selectValue(const TypeDef* sel, const std::string& where, int depth) {
    const uint8_t listing = (sel->schemas & bit_) ? bit_ : kAllSchemas;
    auto listed = [&](size_t i) { return (sel->memberSchemas[i] & listing) != 0; };
    for (size_t i = 0; i < sel->members.size(); ++i)
      if (sel->members[i].entity && listed(i))
        if (const EntityDef* e = instanceOf(sel->members[i].entity)) return "#" + std::to_string(id_[e]);
    for (size_t i = 0; i < sel->members.size(); ++i) {
      const auto& m = sel->members[i];
      if (!m.type || !(m.type->schemas & bit_) || !listed(i)) continue;
      if (m.type->kind == TypeDef::Kind::Select) {
        const size_t before = unbuildable.size();
        std::string v = selectValue(m.type, where, depth + 1);
        if (unbuildable.size() == before) return v;
        unbuildable.resize(before);
        continue;
      }
      TypeRef inner;
      inner.kind = m.type->kind == TypeDef::Kind::Enumeration ? TypeRef::Kind::Enumeration : TypeRef::Kind::Defined;
      inner.type = m.type;
      return upper(m.type->name) + "(" + value(inner, where, depth + 1) + ")";
    }
    return fail(where);
  }

  std::string fail(const std::string& where) {
    unbuildable.push_back(where);
    return "$";
  }

  SchemaId s_;
  uint8_t bit_;
  std::map<const EntityDef*, size_t> id_;
  std::map<const EntityDef*, const EntityDef*> pick_;
  std::set<const EntityDef*> unbuildableIn_;
  std::set<std::string> leftOut_;
};

// Attributes whose newest declaration names a type the older schema lacks. AP203 edition 1
// has area and volume units as named units, without derived_unit_element; AP214 edition 3
// has an older kinematics, whose pairs and paths are no representation items.
std::set<std::string> expectedLeftOut(SchemaId s) {
  switch (s) {
    case SchemaId::AP203e1: return {"AREA_UNIT.elements", "VOLUME_UNIT.elements"};
    case SchemaId::AP203e2: return {"ENVIRONMENT.syntactic_representation"};
    case SchemaId::AP214e3:
      return {"FOUNDED_KINEMATIC_PATH.items",
              "INTERPOLATED_CONFIGURATION_SEQUENCE.segments",
              "KINEMATIC_ANALYSIS_RESULT.analysed_mechanism",
              "KINEMATIC_CONTROL.controlled_mechanism",
              "KINEMATIC_LINK_REPRESENTATION_ASSOCIATION.rep_1",
              "KINEMATIC_LINK_REPRESENTATION_RELATION.geometric_aspects",
              "MOTION_LINK_RELATIONSHIP.rep_2",
              "RESULTING_PATH.context_of_items",
              "RESULTING_PATH.items"};
    default: return {};
  }
}

class EveryEntity : public ::testing::TestWithParam<SchemaId> {};

TEST_P(EveryEntity, IsTypedWhenReadAndPassesTheWriteCheckOfItsSchema) {
  const SchemaId s = GetParam();
  EveryEntityFile file(s);
  const std::string text = wrap(file.data(), fileSchemaName(s));
  EXPECT_EQ(file.leftOut(), expectedLeftOut(s));
  ASSERT_GT(file.members.size(), 200u);

  CollectMessages msgs;
  auto d = test::parse(text, msgs);
  ASSERT_TRUE(d) << msgs.joined();
  EXPECT_FALSE(msgs.contains("unknown entity type")) << msgs.joined();
  EXPECT_EQ(msgs.count(Severity::Warning), 0u) << msgs.joined();
  EXPECT_TRUE(d->unknownTypes().empty());
  ASSERT_EQ(d->size(), file.members.size());
  for (size_t k = 0; k < file.members.size(); ++k) {
    const Instance* inst = d->byId(k + 1);
    ASSERT_TRUE(inst);
    EXPECT_TRUE(inst->isKnown()) << inst->typeName();
    EXPECT_TRUE(inst->isExactly(file.members[k]->name)) << "#" << k + 1 << " " << inst->typeName();
  }

  CollectMessages checked;
  EXPECT_EQ(check(*d, s, checked, 50), 0u) << checked.joined();
  WriteOptions opts;
  opts.check = true;
  const std::string out = writeString(*d, opts, checked);
  EXPECT_FALSE(out.empty()) << checked.joined();
  EXPECT_EQ(checked.count(Severity::Error), 0u) << checked.joined();
}

INSTANTIATE_TEST_SUITE_P(Schemas, EveryEntity,
                         ::testing::Values(SchemaId::AP203e1, SchemaId::AP203e2, SchemaId::AP214e3, SchemaId::AP242e1,
                                           SchemaId::AP242e2, SchemaId::AP242e3, SchemaId::AP242e4),
                         [](const auto& info) { return std::string(schemaLabel(info.param)); });

}  // namespace
