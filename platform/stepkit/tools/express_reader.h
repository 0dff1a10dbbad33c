// A small EXPRESS reader for the subset the long forms of our seven schemas use:
// TYPE (defined, SELECT, ENUMERATION, EXTENSIBLE / BASED_ON), ENTITY headers
// (ABSTRACT, SUPERTYPE OF with ONEOF / AND / ANDOR, SUBTYPE OF), explicit
// attributes with OPTIONAL and aggregates, SELF\ redeclarations, DERIVE (new
// attributes and redeclarations). WHERE, UNIQUE and INVERSE clauses, FUNCTION,
// RULE and PROCEDURE bodies are skipped. Anything else is refused with the file
// and the place, never guessed.
//
// Shared by the dictionary generator and the test that holds the compiled
// dictionary against the schemas, so that both read the same facts.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace express {

struct XType {
  std::string name;  // lower case; empty for an aggregate
  std::string agg;   // "list", "set", "bag", "array"
  std::string lower = "0", upper = "?";  // bound texts: digits, '?' or an expression
  std::shared_ptr<XType> element;
};

struct XAttr {
  std::string qualifier;  // SELF\qualifier.name; empty for a new attribute
  std::string name;
  bool optional = false;
  std::shared_ptr<XType> type;
};

// One operand of a ONEOF: a subtype, or a combination of them. all: joined by
// AND alone (an instance must be every one to be this operand); else any of
// them makes it this operand.
struct XOneOfOperand {
  std::vector<std::string> names;
  bool all = false;
};
using XOneOf = std::vector<XOneOfOperand>;

struct XEntity {
  bool isAbstract = false;
  std::vector<std::string> supers;
  std::vector<XAttr> attrs;                // explicit, in order, redeclarations included
  std::vector<std::string> derivedRedecl;  // DERIVE SELF\super.attr, as "super.attr", in order
  std::vector<XAttr> derived;              // DERIVE of a new attribute, in order
  // The ONEOFs of SUPERTYPE OF, in order of their closing.
  std::vector<XOneOf> oneOf;
};

struct XTypeDef {
  enum Kind { Defined, Select, Enumeration } kind = Defined;
  std::vector<std::string> list;  // select members or enumeration values, in order
  std::string basedOn;
  std::shared_ptr<XType> underlying;  // Defined
};

struct XSchema {
  std::map<std::string, XEntity> entities;
  std::map<std::string, XTypeDef> types;
};

// Throws std::runtime_error naming the file and the place of what it cannot read.
XSchema readSchema(const std::string& text, const std::string& fileName);
XSchema readSchemaFile(const std::filesystem::path& file);

// The long forms in the dictionary's schema order: AP203 ed1, ed2, AP214 ed3, AP242 ed1..ed4.
inline constexpr int kLongFormCount = 7;
extern const char* const kLongForms[kLongFormCount];

}  // namespace express
