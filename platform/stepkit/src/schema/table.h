// The compiled dictionary tables, written by tools/schema_gen from the EXPRESS
// long forms (dict_table.cpp) and turned into the dictionary's objects by
// schema.cpp on first use. Everything is plain data: no constructor runs at
// start-up.
#pragma once

#include <cstdint>

namespace stepkit::dict {

// A name in kNames (lower case, not NUL-terminated).
struct Name {
  uint32_t offset;
  uint16_t length;
};

// An attribute or element type. kind: 0 base (sub = BaseKind), 1 entity
// (ref = entity row), 2 type (ref = type row), 3 aggregate (sub = AggKind,
// ref = node of the element, upper -1 when open or given by an expression).
struct TypeNode {
  uint8_t kind;
  uint8_t sub;
  int32_t lower;
  int32_t upper;
  uint32_t ref;
};

// An explicit attribute or a SELF\ redeclaration. qualifier: entity row of
// the supertype named by a redeclaration, -1 for a new attribute. derivedIn:
// schema bits where the redeclaration is DERIVE (type then unused). The
// entity's derived new attributes follow its attrCount rows: qualifier -1,
// derivedIn the schemas declaring them, type set.
struct AttrRow {
  Name name;
  int32_t qualifier;
  uint32_t type;
  uint8_t optional;
  uint8_t derivedIn;
};

struct EntityRow {
  Name name;
  uint8_t schemas;
  uint8_t layoutDiffers;
  uint8_t isAbstract;
  uint16_t superCount;
  uint32_t superBegin;  // into kSupers
  uint16_t attrCount;
  uint32_t attrBegin;   // into kAttrs
  uint16_t derivedCount;  // derived new attributes, after the attrCount rows
  // ONEOF constraints of SUPERTYPE OF, in kOneOf from oneOfBegin: per ONEOF its
  // operand count, then per operand its name count (| kAllBit when joined by
  // AND alone) and the entity rows it names.
  uint16_t oneOfCount;
  uint32_t oneOfBegin;
};

inline constexpr uint32_t kAllBit = 0x80000000u;

// kind: 0 defined (underlying = node), 1 select (members in kMembers:
// entity row, or kTypeBit | type row, with their schema bits in
// kMemberSchemas), 2 enumeration (values in kValues,
// with their schema bits in kValueSchemas).
struct TypeRow {
  Name name;
  uint8_t kind;
  uint8_t schemas;
  uint32_t underlying;
  uint32_t listBegin;
  uint32_t listCount;
};

inline constexpr uint32_t kTypeBit = 0x80000000u;

extern const char kNames[];
extern const EntityRow kEntities[];
extern const uint32_t kEntityCount;
extern const uint32_t kSupers[];
extern const AttrRow kAttrs[];
extern const TypeNode kNodes[];
extern const uint32_t kNodeCount;
extern const TypeRow kTypes[];
extern const uint32_t kTypeCount;
extern const uint32_t kMembers[];
extern const uint8_t kMemberSchemas[];
extern const uint32_t kOneOf[];
extern const Name kValues[];
extern const uint8_t kValueSchemas[];

}  // namespace stepkit::dict
