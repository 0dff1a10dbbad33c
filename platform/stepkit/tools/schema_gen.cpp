// Writes the STEP data layer's dictionary tables (src/schema/dict_table.cpp)
// from the EXPRESS long forms of the seven supported schemas.
//
//   schema_gen FILE [NAMES] [SCHEMA_DIR]            write the tables to FILE and
//                                                   the name constants to NAMES
//   schema_gen --compare FILE [NAMES] [SCHEMA_DIR]  exit 1 when a file differs from
//                                                   what would be written, 77 when
//                                                   the schemas are absent
//
// NAMES is a header (it ends in ".h"): one constant per entity type name and per
// attribute name of the merged schemas, so that code naming them is checked by the
// compiler (stepkit/names.h).
//
// SCHEMA_DIR defaults to $PONTREL_SCHEMA_DIR, then /work/shared/schemas.
//
// The long forms are read by express_reader (the subset of EXPRESS they use).
//
// Merging: an entity or type exists in the schemas that declare it; its
// declaration is taken from the newest of them. Enumeration values and select
// members are the union over all schemas (newest order first), each with the
// schemas that list it; DERIVE redeclarations and derived attributes carry the
// schemas in which they are derived. ONEOF constraints come with the newest
// declaration.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <string>
#include <vector>

#include "express_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSchemaCount = express::kLongFormCount;
const char* const* const kFiles = express::kLongForms;

[[noreturn]] void die(const std::string& why) { throw std::runtime_error(why); }

using express::XEntity;
using express::XSchema;
using express::XType;
using express::XTypeDef;

// ---------------------------------------------------------------------------
// Merging

struct MAttr {
  std::string qualifier, name;
  bool optional = false;
  std::shared_ptr<XType> type;  // null for a derived redeclaration
  unsigned derivedIn = 0;
};

struct MEntity {
  unsigned schemas = 0;
  unsigned layoutDiffers = 0;  // schemas whose simple-instance layout is not the merged one
  bool isAbstract = false;
  std::vector<std::string> supers;
  std::vector<MAttr> attrs;  // new ones, explicit redeclarations, derived redeclarations
  std::vector<MAttr> derived;  // derived new attributes; derivedIn: the schemas declaring them
  std::vector<express::XOneOf> oneOf;
};

struct MType {
  unsigned schemas = 0;
  XTypeDef::Kind kind = XTypeDef::Defined;
  std::shared_ptr<XType> underlying;
  std::vector<std::pair<std::string, unsigned>> list;  // value or member, schema bits
};

struct Merged {
  std::map<std::string, MEntity> entities;
  std::map<std::string, MType> types;
};

void addListItem(std::vector<std::pair<std::string, unsigned>>& list, const std::string& v, unsigned bit) {
  for (auto& [n, bits] : list)
    if (n == v) {
      bits |= bit;
      return;
    }
  list.emplace_back(v, bit);
}

Merged merge(const std::vector<XSchema>& xs) {
  Merged m;
  // Newest first, so that the first declaration met is the one kept.
  for (int s = kSchemaCount - 1; s >= 0; --s) {
    const unsigned bit = 1u << s;
    for (auto& [n, xe] : xs[size_t(s)].entities) {
      MEntity& e = m.entities[n];
      if (!e.schemas) {
        e.isAbstract = xe.isAbstract;
        e.supers = xe.supers;
        e.oneOf = xe.oneOf;
        for (auto& a : xe.attrs)
          if (a.qualifier.empty()) e.attrs.push_back({"", a.name, a.optional, a.type, 0});
        for (auto& a : xe.attrs)
          if (!a.qualifier.empty()) e.attrs.push_back({a.qualifier, a.name, a.optional, a.type, 0});
      }
      e.schemas |= bit;
      for (auto& d : xe.derived) {
        MAttr* found = nullptr;
        for (auto& a : e.derived)
          if (a.name == d.name) found = &a;
        if (found) found->derivedIn |= bit;
        else e.derived.push_back({"", d.name, false, d.type, bit});
      }
      for (auto& q : xe.derivedRedecl) {
        auto dot = q.find('.');
        std::string qe = q.substr(0, dot), qa = q.substr(dot + 1);
        MAttr* found = nullptr;
        for (auto& a : e.attrs)
          if (a.derivedIn && a.qualifier == qe && a.name == qa) found = &a;
        if (found) found->derivedIn |= bit;
        else e.attrs.push_back({qe, qa, false, nullptr, bit});
      }
    }
    for (auto& [n, xt] : xs[size_t(s)].types) {
      MType& t = m.types[n];
      if (!t.schemas) {
        t.kind = xt.kind;
        t.underlying = xt.underlying;
      } else if (t.kind != xt.kind) {
        die("type " + n + " changes kind between schemas");
      }
      t.schemas |= bit;
      for (auto& v : xt.list) addListItem(t.list, v, bit);
    }
  }
  // An extension of a select or enumeration widens the type it is based on.
  for (int s = kSchemaCount - 1; s >= 0; --s)
    for (auto& [n, xt] : xs[size_t(s)].types) {
      if (xt.basedOn.empty()) continue;
      auto it = m.types.find(xt.basedOn);
      if (it == m.types.end()) die(n + " is based on unknown " + xt.basedOn);
      for (auto& v : xt.list) addListItem(it->second.list, v, 1u << s);
    }
  for (auto& [n, e] : m.entities)
    if (m.types.count(n)) die(n + " is both an entity and a type");
  return m;
}

// ---------------------------------------------------------------------------
// Writing

class Writer {
 public:
  explicit Writer(const Merged& m) : m_(m) {
    int i = 0;
    for (auto& [n, e] : m.entities) entityIndex_[n] = i++;
    i = 0;
    for (auto& [n, t] : m.types) typeIndex_[n] = i++;
  }

  std::string write() {
    std::ostringstream rows, attrs, supers, types, members, values, valueSchemas, oneOf, memberSchemas;
    uint32_t attrCount = 0, superCount = 0, listCount = 0, valueCount = 0, oneOfCount = 0;
    for (auto& [n, e] : m_.entities) {
      rows << "  {" << name(n) << ", " << e.schemas << ", " << e.layoutDiffers << ", " << int(e.isAbstract) << ", "
           << e.supers.size() << ", " << superCount << ", " << e.attrs.size() << ", " << attrCount << ", "
           << e.derived.size() << ", " << e.oneOf.size() << ", " << oneOfCount << "},\n";
      for (auto& g : e.oneOf) {
        oneOf << " " << g.size() << ",";
        ++oneOfCount;
        for (auto& op : g) {
          oneOf << " " << (op.all ? "kAllBit | " : "") << op.names.size() << "u,";
          ++oneOfCount;
          for (auto& x : op.names) {
            oneOf << entity(x, n) << ",";
            ++oneOfCount;
          }
        }
        oneOf << "\n";
      }
      for (auto& s : e.supers) {
        supers << entity(s, n) << ",";
        if (++superCount % 16 == 0) supers << "\n";
      }
      for (auto& a : e.attrs) {
        int q = a.qualifier.empty() ? -1 : int(entity(a.qualifier, n));
        uint32_t t = a.type ? node(*a.type, n) : 0;
        attrs << "  {" << name(a.name) << ", " << q << ", " << t << ", " << int(a.optional) << ", " << a.derivedIn
              << "},\n";
        ++attrCount;
      }
      // Derived new attributes follow the entity's other rows.
      for (auto& a : e.derived) {
        attrs << "  {" << name(a.name) << ", -1, " << node(*a.type, n) << ", 0, " << a.derivedIn << "},\n";
        ++attrCount;
      }
    }
    for (auto& [n, t] : m_.types) {
      uint32_t under = t.kind == XTypeDef::Defined ? node(*t.underlying, n) : 0;
      uint32_t begin = t.kind == XTypeDef::Select ? listCount : valueCount;
      types << "  {" << name(n) << ", " << int(t.kind) << ", " << t.schemas << ", " << under << ", " << begin << ", "
            << t.list.size() << "},\n";
      for (auto& [v, bits] : t.list) {
        if (t.kind == XTypeDef::Select) {
          if (auto it = entityIndex_.find(v); it != entityIndex_.end()) members << it->second << "u,";
          else if (auto jt = typeIndex_.find(v); jt != typeIndex_.end()) members << "kTypeBit | " << jt->second << "u,";
          else die("select " + n + " lists unknown " + v);
          memberSchemas << bits << ",";
          if (++listCount % 8 == 0) {
            members << "\n";
            memberSchemas << "\n";
          }
        } else if (t.kind == XTypeDef::Enumeration) {
          values << name(v) << ",";
          valueSchemas << bits << ",";
          if (++valueCount % 8 == 0) {
            values << "\n";
            valueSchemas << "\n";
          }
        }
      }
    }
    std::ostringstream nodes;
    for (auto& nd : nodes_)
      nodes << "  {" << int(nd.kind) << ", " << int(nd.sub) << ", " << nd.lower << ", " << nd.upper << ", " << nd.ref
            << "},\n";

    std::ostringstream out;
    out << "// Generated by platform/stepkit/tools/schema_gen from the EXPRESS long forms of\n"
           "// AP203 ed1/ed2, AP214 ed3 and AP242 ed1..ed4. Do not edit: run the generator\n"
           "// (docs/step-dictionary.md).\n"
           "// clang-format off\n"
           "#include \"schema/table.h\"\n\n"
           "namespace stepkit::dict {\n\n";
    out << "const uint32_t kEntityCount = " << m_.entities.size() << ";\n";
    out << "const uint32_t kTypeCount = " << m_.types.size() << ";\n\n";
    out << "const char kNames[] =\n";
    for (size_t i = 0; i < pool_.size(); i += 100) out << "  \"" << pool_.substr(i, 100) << "\"\n";
    out << ";\n\n";
    out << "const EntityRow kEntities[] = {\n" << rows.str() << "};\n\n";
    out << "const uint32_t kSupers[] = {\n" << supers.str() << "0};\n\n";
    out << "const uint32_t kOneOf[] = {\n" << oneOf.str() << "0};\n\n";
    out << "const AttrRow kAttrs[] = {\n" << attrs.str() << "  {{0, 0}, -1, 0, 0, 0}};\n\n";
    out << "const uint32_t kNodeCount = " << nodes_.size() << ";\n";
    out << "const TypeNode kNodes[] = {\n" << nodes.str() << "};\n\n";
    out << "const TypeRow kTypes[] = {\n" << types.str() << "};\n\n";
    out << "const uint32_t kMembers[] = {\n" << members.str() << "0};\n\n";
    out << "const uint8_t kMemberSchemas[] = {\n" << memberSchemas.str() << "0};\n\n";
    out << "const Name kValues[] = {\n" << values.str() << "{0, 0}};\n\n";
    out << "const uint8_t kValueSchemas[] = {\n" << valueSchemas.str() << "0};\n\n";
    out << "}  // namespace stepkit::dict\n";
    return out.str();
  }

 private:
  struct Node {
    uint8_t kind, sub;
    int32_t lower, upper;
    uint32_t ref;
    bool operator<(const Node& o) const {
      return std::tie(kind, sub, lower, upper, ref) < std::tie(o.kind, o.sub, o.lower, o.upper, o.ref);
    }
  };

  std::string name(const std::string& n) {
    auto it = names_.find(n);
    if (it == names_.end()) {
      if (n.size() > 0xFFFF) die("name too long: " + n);
      it = names_.emplace(n, pool_.size()).first;
      pool_ += n;
    }
    return "{" + std::to_string(it->second) + ", " + std::to_string(n.size()) + "}";
  }
  uint32_t entity(const std::string& n, const std::string& where) {
    auto it = entityIndex_.find(n);
    if (it == entityIndex_.end()) die(where + " names unknown entity " + n);
    return uint32_t(it->second);
  }
  static int32_t bound(const std::string& text, int32_t otherwise) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit((unsigned char)c); }))
      return otherwise;
    return int32_t(std::stol(text));
  }
  uint32_t node(const XType& t, const std::string& where) {
    Node nd{};
    if (!t.agg.empty()) {
      static const char* aggs[] = {"list", "set", "bag", "array"};
      nd.kind = 3;
      nd.sub = uint8_t(std::find(aggs, aggs + 4, t.agg) - aggs);
      nd.lower = bound(t.lower, 0);
      nd.upper = bound(t.upper, -1);
      nd.ref = node(*t.element, where);
    } else {
      static const char* bases[] = {"integer", "real", "number", "string", "binary", "boolean", "logical"};
      auto b = std::find(bases, bases + 7, t.name);
      if (b != bases + 7) {
        nd.kind = 0;
        nd.sub = uint8_t(b - bases);
      } else if (auto it = entityIndex_.find(t.name); it != entityIndex_.end()) {
        nd.kind = 1;
        nd.ref = uint32_t(it->second);
      } else if (auto jt = typeIndex_.find(t.name); jt != typeIndex_.end()) {
        nd.kind = 2;
        nd.ref = uint32_t(jt->second);
      } else {
        die(where + " uses unknown type " + t.name);
      }
    }
    auto [it, fresh] = nodeIndex_.emplace(nd, uint32_t(nodes_.size()));
    if (fresh) nodes_.push_back(nd);
    return it->second;
  }

  const Merged& m_;
  std::map<std::string, int> entityIndex_, typeIndex_;
  std::map<std::string, size_t> names_;
  std::string pool_;
  std::vector<Node> nodes_;
  std::map<Node, uint32_t> nodeIndex_;
};

// The name constants: stepkit::entity::NAME and stepkit::attr::NAME, each spelled as the
// schemas spell it (lower case). A name C++ reserves (a keyword, an alternative token, a
// macro of the standard library) takes a trailing underscore.
std::string writeNames(const Merged& m) {
  static const std::set<std::string> reserved = {
      "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
      "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr",
      "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete",
      "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
      "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
      "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
      "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
      "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
      "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
      "assert", "errno", "linux", "unix", "major", "minor", "stdin", "stdout", "stderr"};
  auto ident = [&](const std::string& n) { return reserved.count(n) ? n + "_" : n; };
  std::set<std::string> attrs;
  for (auto& [n, e] : m.entities) {
    for (auto& a : e.attrs) attrs.insert(a.name);
    for (auto& a : e.derived) attrs.insert(a.name);
  }
  std::ostringstream out;
  out << "// Generated by platform/stepkit/tools/schema_gen from the EXPRESS long forms of\n"
         "// AP203 ed1/ed2, AP214 ed3 and AP242 ed1..ed4, with src/schema/dict_table.cpp. Do not\n"
         "// edit: run the generator (docs/step-dictionary.md).\n"
         "//\n"
         "// The entity type and attribute names of the dictionary as constants, so that code naming\n"
         "// them is checked by the compiler: stepkit::entity::ellipse, stepkit::attr::semi_axis_1. A\n"
         "// name C++ reserves ends in '_' (attr::operator_). Each converts to the std::string_view\n"
         "// the stepkit calls take, at no cost: names that come from data stay strings.\n"
         "// clang-format off\n"
         "#pragma once\n\n"
         "#include \"stepkit/name.h\"\n\n";
  out << "namespace stepkit::entity {\n\n";
  for (auto& [n, e] : m.entities)
    out << "inline constexpr EntityName " << ident(n) << "{\"" << n << "\"};\n";
  out << "\n}  // namespace stepkit::entity\n\n";
  out << "namespace stepkit::attr {\n\n";
  for (auto& n : attrs) out << "inline constexpr AttrName " << ident(n) << "{\"" << n << "\"};\n";
  out << "\n}  // namespace stepkit::attr\n";
  return out.str();
}

// The simple-instance layout: "owner.attribute" of each explicit attribute,
// supertypes depth-first in SUBTYPE OF order, each once.
template <class Entities, class NewAttrs>
std::vector<std::string> layoutOf(const Entities& entities, const std::string& name, NewAttrs newAttrs) {
  std::vector<std::string> order, slots;
  std::set<std::string> seen;
  std::function<void(const std::string&)> visit = [&](const std::string& n) {
    if (!seen.insert(n).second) return;
    for (auto& s : entities.at(n).supers) visit(s);
    order.push_back(n);
  };
  visit(name);
  for (auto& n : order)
    for (auto& a : newAttrs(entities.at(n))) slots.push_back(n + "." + a);
  return slots;
}

void markLayoutDifferences(Merged& m, const std::vector<XSchema>& xs) {
  auto mergedNew = [](const MEntity& e) {
    std::vector<std::string> out;
    for (auto& a : e.attrs)
      if (a.qualifier.empty()) out.push_back(a.name);
    return out;
  };
  auto schemaNew = [](const XEntity& e) {
    std::vector<std::string> out;
    for (auto& a : e.attrs)
      if (a.qualifier.empty()) out.push_back(a.name);
    return out;
  };
  for (auto& [n, e] : m.entities) {
    const auto ours = layoutOf(m.entities, n, mergedNew);
    for (int s = 0; s < kSchemaCount; ++s)
      if ((e.schemas >> s) & 1u && layoutOf(xs[size_t(s)].entities, n, schemaNew) != ours) e.layoutDiffers |= 1u << s;
  }
}

// Checks that what the dictionary will build from the tables is sound: every
// supertype chain ends, every redeclaration names an attribute its qualifier has.
void validate(const Merged& m) {
  std::map<std::string, int> state;
  std::function<void(const std::string&)> visit = [&](const std::string& n) {
    int& st = state[n];
    if (st == 2) return;
    if (st == 1) die("supertype cycle at " + n);
    st = 1;
    for (auto& s : m.entities.at(n).supers) visit(s);
    state[n] = 2;
  };
  std::function<bool(const std::string&, const std::string&)> has = [&](const std::string& e,
                                                                         const std::string& a) {
    const MEntity& me = m.entities.at(e);
    for (auto& x : me.attrs)
      if (x.qualifier.empty() && x.name == a) return true;
    for (auto& s : me.supers)
      if (has(s, a)) return true;
    return false;
  };
  for (auto& [n, e] : m.entities) {
    for (auto& s : e.supers)
      if (!m.entities.count(s)) die(n + ": unknown supertype " + s);
    visit(n);
    for (auto& a : e.attrs)
      if (!a.qualifier.empty() && (!m.entities.count(a.qualifier) || !has(a.qualifier, a.name)))
        die(n + " redeclares unknown " + a.qualifier + "." + a.name);
  }
}

struct Generated {
  std::string tables, names;
};

Generated generate(const fs::path& dir) {
  std::vector<XSchema> xs;
  for (int s = 0; s < kSchemaCount; ++s) xs.push_back(express::readSchemaFile(dir / kFiles[s]));
  Merged m = merge(xs);
  validate(m);
  markLayoutDifferences(m, xs);
  return {Writer(m).write(), writeNames(m)};
}

bool sameAs(const fs::path& file, const std::string& text) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return in && ss.str() == text;
}

void writeFile(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) die("cannot write " + file.string());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool compare = !args.empty() && args[0] == "--compare";
  if (compare) args.erase(args.begin());
  fs::path names;
  if (args.size() >= 2 && fs::path(args[1]).extension() == ".h") {
    names = args[1];
    args.erase(args.begin() + 1);
  }
  if (args.empty() || args.size() > 2) {
    std::cerr << "usage: schema_gen [--compare] FILE [NAMES.h] [SCHEMA_DIR]\n";
    return 2;
  }
  const fs::path target = args[0];
  fs::path dir = "/work/shared/schemas";
  if (args.size() == 2) dir = args[1];
  else if (const char* d = std::getenv("PONTREL_SCHEMA_DIR")) dir = d;
  if (compare && !fs::exists(dir / kFiles[0])) {
    std::cout << "schemas not found in " << dir << ": nothing to compare\n";
    return 77;
  }
  try {
    const Generated g = generate(dir);
    if (compare) {
      bool same = true;
      for (auto& [file, text] : {std::pair{target, &g.tables}, std::pair{names, &g.names}}) {
        if (file.empty() || sameAs(file, *text)) continue;
        std::cerr << file << " is not what the schemas in " << dir
                  << " give: build the target stepkit_dictionary to write it again\n";
        same = false;
      }
      return same ? 0 : 1;
    }
    writeFile(target, g.tables);
    if (!names.empty()) writeFile(names, g.names);
  } catch (const std::exception& e) {
    std::cerr << "schema_gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
