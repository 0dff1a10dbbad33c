// The STEP schema dictionary: one merged, late-bound view of the application
// protocols we read and write (AP203 ed1/ed2, AP214 ed3, AP242 ed1..ed4).
//
// Everything here is immutable after first use and safe to share between
// threads; pointers handed out stay valid for the life of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace stepkit {

enum class SchemaId : uint8_t { AP203e1, AP203e2, AP214e3, AP242e1, AP242e2, AP242e3, AP242e4 };
inline constexpr int kSchemaCount = 7;
inline constexpr uint8_t schemaBit(SchemaId s) { return uint8_t(1u << unsigned(s)); }
inline constexpr uint8_t kAllSchemas = 0x7F;

// The FILE_SCHEMA identifier written for a schema, object identifier included.
std::string_view fileSchemaName(SchemaId);
// Short label for messages: "AP203e1", "AP242e4", ...
std::string_view schemaLabel(SchemaId);

enum class BaseKind : uint8_t { Integer, Real, Number, String, Binary, Boolean, Logical };
enum class AggKind : uint8_t { List, Set, Bag, Array };

struct EntityDef;
struct TypeDef;

// What an attribute (or a defined type, or an aggregate element) holds.
struct TypeRef {
  enum class Kind : uint8_t { Base, Entity, Defined, Select, Enumeration, Aggregate };
  Kind kind = Kind::Base;
  BaseKind base = BaseKind::String;   // Kind::Base
  AggKind agg = AggKind::List;        // Kind::Aggregate
  int32_t lower = 0;                  // Kind::Aggregate bounds
  int32_t upper = -1;                 // -1: unbounded ('?')
  const EntityDef* entity = nullptr;  // Kind::Entity
  const TypeDef* type = nullptr;      // Kind::Defined, Select, Enumeration
  const TypeRef* element = nullptr;   // Kind::Aggregate

  bool isAggregate() const { return kind == Kind::Aggregate; }
  // Follows defined types down to what is finally stored: a base kind, an
  // entity, a select, an enumeration or an aggregate.
  const TypeRef& resolved() const;
};

struct TypeDef {
  enum class Kind : uint8_t { Defined, Select, Enumeration };
  std::string_view name;  // lower case
  Kind kind = Kind::Defined;
  uint32_t index = 0;
  uint8_t schemas = 0;                  // membership bits (schemaBit)
  TypeRef underlying;                   // Kind::Defined
  std::vector<std::string_view> values; // Kind::Enumeration, lower case; union of all editions
  std::vector<uint8_t> valueSchemas;    // per value: the schemas that list it
  struct Member {
    const EntityDef* entity = nullptr;  // exactly one of the two is set
    const TypeDef* type = nullptr;
  };
  std::vector<Member> members;          // Kind::Select, in declaration order; union of all editions
  std::vector<uint8_t> memberSchemas;   // per member: the schemas whose select lists it

  bool hasValue(std::string_view enumValue) const;      // case-insensitive
  // The select queries follow only members listed in one of `schemas` (schemaBit), at every
  // level of nesting; the default takes every edition's.
  // Select: can it hold an instance of e (through nested selects, subtypes included)?
  bool admits(const EntityDef* e, uint8_t schemas = kAllSchemas) const;
  // Select: can it hold a typed value of defined (or enumeration / select) type t?
  bool admits(const TypeDef* t, uint8_t schemas = kAllSchemas) const;
  // Select: the defined/enumeration type named n that this select or a nested one lists.
  const TypeDef* memberType(std::string_view n, uint8_t schemas = kAllSchemas) const;
};

struct AttrDef {
  std::string_view name;  // lower case
  const EntityDef* owner = nullptr;
  TypeRef type;
  bool optional = false;
  std::vector<std::string_view> aliases;  // other accepted names
  // Set when this is a SELF\super.attr redeclaration: the attribute it narrows
  // or derives. Redeclarations take no Part 21 position of their own.
  const AttrDef* redeclares = nullptr;
  uint8_t derivedIn = 0;  // schema bits where this redeclaration is DERIVE

  // The original declaration at the top of the redeclaration chain.
  const AttrDef* root() const {
    const AttrDef* a = this;
    while (a->redeclares) a = a->redeclares;
    return a;
  }
  bool matches(std::string_view n) const;  // name or alias, case-insensitive
};

struct EntityDef {
  std::string_view name;  // lower case
  std::vector<const EntityDef*> supertypes;  // SUBTYPE OF order
  bool isAbstract = false;
  // The ONEOFs of its SUPERTYPE OF: no instance may be two of one ONEOF's operands. An operand
  // is one subtype, or several; `all` when they are joined by AND alone (the instance must be
  // every one of them), else any one of them makes the instance that operand.
  struct OneOfOperand {
    std::vector<const EntityDef*> names;
    bool all = false;
  };
  std::vector<std::vector<OneOfOperand>> oneOf;
  // Declared here, in order: the new attributes, then the SELF\super.attr
  // redeclarations (those have `redeclares` set and take no new position).
  std::vector<AttrDef> localAttrs;
  // Attributes it derives that no supertype declares: they take no Part 21 position.
  // derivedIn: the schemas that declare them.
  std::vector<AttrDef> derivedAttrs;
  // Simple-instance layout. Entries are the original declarations, so an
  // inherited slot has the same AttrDef* in every subtype.
  std::vector<const AttrDef*> part21Order;
  std::vector<bool> derivedInThis;           // per part21Order position: written '*'
  uint32_t index = 0;                        // dense, 0..entityCount-1
  uint8_t schemas = 0;                       // membership bits (schemaBit)
  // Schemas whose own declarations give a simple instance of this entity
  // another attribute list than part21Order (an attribute added, removed or
  // moved between editions). Instances are read and written in the merged
  // layout only.
  uint8_t layoutDiffers = 0;

  bool isa(const EntityDef* other) const {
    if (!other) return false;
    if (other == this) return true;
    const uint32_t b = other->superBit_;
    return b != kNoBit && (closure_[b >> 6] >> (b & 63)) & 1u;
  }
  bool isa(std::string_view otherName) const;
  // By name or alias, through supertypes; "super.attr" picks one of two
  // same-named inherited attributes. Returns the original declaration (the
  // part21Order entry); nullptr when unknown or ambiguous.
  const AttrDef* findAttr(std::string_view name) const;
  // A derived attribute (derivedAttrs) of this entity or a supertype, by name; nullptr when none.
  const AttrDef* findDerived(std::string_view name) const;
  // Position of findAttr(name) in part21Order; -1 when unknown or ambiguous.
  int attrIndex(std::string_view name) const;
  // Whether part21Order[pos] is written '*' in files of that schema.
  bool isDerived(size_t pos, SchemaId s) const {
    return pos < derivedMask_.size() && (derivedMask_[pos] & schemaBit(s));
  }
  // The most specific redeclaration of part21Order[pos] (narrower type), or
  // the original declaration when nothing redeclares it.
  const AttrDef* effectiveAttr(size_t pos) const {
    return pos < effective_.size() ? effective_[pos] : nullptr;
  }
  // Attributes this entity itself adds to the layout (no redeclarations):
  // its partial-entity list in the external mapping.
  const std::vector<const AttrDef*>& newAttrs() const { return newAttrs_; }

  // Filled by the dictionary builder.
  static constexpr uint32_t kNoBit = ~0u;
  uint32_t superBit_ = kNoBit;     // this entity's bit in closure_ sets; only supertypes have one
  std::vector<uint64_t> closure_;  // bits of every supertype, this one included
  std::vector<uint8_t> derivedMask_;
  std::vector<const AttrDef*> effective_;
  std::vector<const AttrDef*> newAttrs_;
};

// Layout of a complex instance in the external mapping: every partial entity
// type (leaves and all their supertypes) in alphabetical order, each with the
// attributes it adds itself.
struct ComplexType {
  std::vector<const EntityDef*> leaves;    // alphabetical
  std::vector<const EntityDef*> partials;  // alphabetical
  std::vector<uint32_t> partialBegin;      // slots of partial k: [partialBegin[k], partialBegin[k+1])
  std::vector<const AttrDef*> slots;       // original declaration per slot
  std::vector<const AttrDef*> effective;   // most specific redeclaration per slot
  std::vector<uint8_t> derivedMask;        // per slot: schemas where it is written '*'
  std::string name;                        // leaves joined by "_and_"
  // Only for a single leaf: slot index for each part21Order position of it,
  // so that a simple instance can be stored in the same slots.
  std::vector<uint32_t> simpleOrder;
  // Empty when one instance may be all the leaves; else why not: a supertype's ONEOF that two
  // of them fall under.
  std::string oneOfConflict;

  bool isSimple() const { return leaves.size() == 1; }
  bool isa(const EntityDef* e) const;
  bool isa(std::string_view name) const;
  bool hasPartial(const EntityDef* e) const;  // e is exactly one of the partials
  int slotIndex(std::string_view attr) const;  // like EntityDef::attrIndex
  const AttrDef* findAttr(std::string_view attr) const;
  bool isDerived(size_t slot, SchemaId s) const {
    return slot < derivedMask.size() && (derivedMask[slot] & schemaBit(s));
  }
};

class Schema {
 public:
  // The union of all supported schemas; built on first call.
  static const Schema& merged();

  const EntityDef* entity(std::string_view name) const;  // case-insensitive
  const TypeDef* type(std::string_view name) const;      // case-insensitive
  bool inSchema(const EntityDef* e, SchemaId s) const { return e && (e->schemas & schemaBit(s)); }

  // External-mapping layout for a set of entity names (leaves, or leaves with
  // some of their supertypes as read from a file; order and case do not
  // matter). nullptr when a name is unknown or the set is empty. Cached.
  const ComplexType* complexType(std::span<const std::string_view> names) const;
  const ComplexType* complexType(std::initializer_list<std::string_view> names) const {
    return complexType(std::span<const std::string_view>(names.begin(), names.size()));
  }
  const ComplexType* complexType(std::span<const EntityDef* const> entities) const;

  size_t entityCount() const { return entities_.size(); }
  const EntityDef* entityAt(size_t index) const { return entities_[index]; }
  const std::vector<const EntityDef*>& entities() const { return entities_; }
  const std::vector<const TypeDef*>& types() const { return types_; }

  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;
  ~Schema();

  struct Impl;

 private:
  Schema();
  std::vector<const EntityDef*> entities_;
  std::vector<const TypeDef*> types_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace stepkit
