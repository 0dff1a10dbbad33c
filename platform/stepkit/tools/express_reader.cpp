// The EXPRESS reader shared by the dictionary generator and its cross-check test.
#include "express_reader.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace express {

// The position is the schema number: schema_gen turns index s into bit 1 << s and merges from the
// last entry back, as newest first. AP214 at index 2 is therefore bit 4, and reordering the list
// changes every mask and which declaration wins.
const char* const kLongForms[kLongFormCount] = {
    "ap203e1_config_control_design.exp", "ap203e2_mim_lf.exp", "ap214e3_automotive_design.exp",
    "ap242e1_mim_lf.exp",                "ap242e2_mim_lf.exp", "ap242e3_mim_lf.exp",
    "ap242e4_mim_lf.exp"};

namespace {

[[noreturn]] void die(const std::string& why) { throw std::runtime_error(why); }

std::string lower(std::string s) {
  // The cast matters because tolower is undefined for negative char values. EXPRESS ignores case,
  // so the reader compares lower-case words only.
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Comments removed, string literals folded to one token, then split.
std::vector<std::string> tokenize(const std::string& src) {
  std::vector<std::string> toks;
  size_t i = 0, n = src.size();
  // EXPRESS comments nest, so the opening mark is looked for even inside a comment: (* a (* b *) c
  // *) ends at the second closing mark.
  int depth = 0;
  while (i < n) {
    char c = src[i];
    if (c == '(' && i + 1 < n && src[i + 1] == '*') {
      ++depth;
      i += 2;
      continue;
    }
    if (depth) {
      if (c == '*' && i + 1 < n && src[i + 1] == ')') {
        --depth;
        i += 2;
      } else {
        ++i;
      }
      continue;
    }
    // Reached only outside block comments, so a "--" within one cannot hide its closing mark.
    if (c == '-' && i + 1 < n && src[i + 1] == '-') {
      while (i < n && src[i] != '\n') ++i;
      continue;
    }
    if (c == '\'') {
      ++i;
      while (i < n && src[i] != '\'') ++i;
      ++i;
      // Dropping the contents keeps a ';' or an "end_entity" inside a literal from stopping skipTo
      // early. The token keeps its quotes, so it equals no keyword or name. A doubled quote splits
      // the literal: 'a''b' gives two tokens.
      toks.push_back("'str'");
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    // Numbers come through here too, so 1.5 becomes the three tokens 1, . and 5.
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      size_t b = i;
      while (i < n && (std::isalnum(static_cast<unsigned char>(src[i])) || src[i] == '_')) ++i;
      toks.push_back(lower(src.substr(b, i - b)));
      continue;
    }
    // Kept whole so that the tests for ":" after an attribute name do not match an assignment.
    // Other operators are split, <= into < and =.
    if (c == ':' && i + 1 < n && src[i + 1] == '=') {
      toks.push_back(":=");
      i += 2;
      continue;
    }
    toks.push_back(std::string(1, c));
    ++i;
  }
  if (depth) die("unterminated comment");
  return toks;
}

// Recursive descent over the token list with one cursor, p_, which only moves forward. readEntity
// and readType start on their keyword and leave the cursor after the closing ';'. Anything
// unexpected throws through fail, so no partial schema is returned. An object serves one read, as
// the cursor is not reset.
class XReader {
 public:
  XReader(std::vector<std::string> t, std::string file) : t_(std::move(t)), file_(std::move(file)) {}

  // Tokens that open no known block, such as the schema header, are passed over one at a time.
  // Functions, rules and procedures are skipped as blocks so that words in their bodies are not
  // taken for declarations.
  XSchema read() {
    XSchema s;
    while (p_ < t_.size()) {
      const std::string& w = t_[p_];
      if (w == "entity") readEntity(s);
      else if (w == "type") readType(s);
      else if (w == "function") skipBlock("end_function");
      else if (w == "rule") skipBlock("end_rule");
      else if (w == "procedure") skipBlock("end_procedure");
      else ++p_;
    }
    return s;
  }

 private:
  // Past the end this gives an empty string, which no token equals, so accept simply fails there
  // without a bounds check. It is static because a reference is returned.
  const std::string& cur() const {
    static const std::string end;
    return p_ < t_.size() ? t_[p_] : end;
  }
  [[noreturn]] void fail(const std::string& why) const {
    die(file_ + ": " + why + " near token " + std::to_string(p_) + " '" + cur() + "'");
  }
  bool accept(const char* w) {
    if (cur() == w) {
      ++p_;
      return true;
    }
    return false;
  }
  void expect(const char* w) {
    if (!accept(w)) fail(std::string("expected '") + w + "'");
  }
  // Keywords are not refused, so callers must test for the ones they handle before asking for a
  // name.
  std::string name() {
    if (p_ >= t_.size() || !(std::isalpha(static_cast<unsigned char>(cur()[0])) || cur()[0] == '_'))
      fail("expected a name");
    return t_[p_++];
  }
  // Stops on the word without taking it; skipBlock also steps over it, but leaves the ';' that
  // follows.
  void skipTo(const char* w) {
    while (p_ < t_.size() && t_[p_] != w) ++p_;
    if (p_ >= t_.size()) fail(std::string("missing '") + w + "'");
  }
  void skipBlock(const char* end) {
    skipTo(end);
    ++p_;
  }
  // Tokens up to the matching ')' (the '(' already taken), joined.
  std::string balanced() {
    std::string out;
    for (int d = 1; p_ < t_.size(); ++p_) {
      if (t_[p_] == "(") ++d;
      // The count drops only on ')', and the closing one is taken but not returned: from a ( b ) )
      // the result is "a(b)".
      if (t_[p_] == ")" && --d == 0) {
        ++p_;
        return out;
      }
      out += t_[p_];
    }
    fail("unbalanced '('");
  }
  std::vector<std::string> nameList() {
    std::vector<std::string> out;
    expect("(");
    if (accept(")")) return out;
    do out.push_back(name());
    while (accept(","));
    expect(")");
    return out;
  }

  // Calls itself for the element, so LIST [1:?] OF SET OF x becomes a list with bounds "1" and "?"
  // whose element is a set of x. Without brackets the bounds keep their defaults, "0" and "?".
  std::shared_ptr<XType> readTypeExpr() {
    auto t = std::make_shared<XType>();
    std::string w = cur();
    if (w == "list" || w == "set" || w == "bag" || w == "array") {
      ++p_;
      t->agg = w;
      if (accept("[")) {
        std::string lo, hi;
        while (p_ < t_.size() && cur() != ":") lo += t_[p_++];
        expect(":");
        while (p_ < t_.size() && cur() != "]") hi += t_[p_++];
        expect("]");
        t->lower = lo;
        t->upper = hi;
      }
      expect("of");
      // Both words are accepted in any order and dropped; XType has no place for them.
      while (accept("optional") || accept("unique")) {
      }
      t->element = readTypeExpr();
      return t;
    }
    t->name = name();
    if (accept("(")) balanced();  // STRING(n), REAL(p), BINARY(n)
    accept("fixed");
    return t;
  }

  // A SUPERTYPE OF expression, up to its closing ')': operands joined by AND or
  // ANDOR, each a name, a parenthesised expression or ONEOF(...). Every ONEOF
  // met, at any depth, is kept. Gives the names the expression mentions outside
  // nested ONEOFs and whether it joins them all by AND.
  struct Operand {
    std::vector<std::string> names;
    bool all = true;
  };
  Operand supertypeExpr(XEntity& e, int depth = 0) {
    if (depth > 16) fail("supertype expression nested too deeply");
    Operand acc = supertypeTerm(e, depth);
    for (;;) {
      const bool andor = accept("andor");
      if (!andor && !accept("and")) return acc;
      Operand rhs = supertypeTerm(e, depth);
      // One ANDOR, or one operand that is not a pure AND, clears the flag for the whole chain: a
      // AND b gives {a, b} with all set, a AND b ANDOR c gives {a, b, c} without it.
      acc.all = acc.all && rhs.all && !andor;
      acc.names.insert(acc.names.end(), rhs.names.begin(), rhs.names.end());
    }
  }
  // ONEOF(a, b AND c) records a group of two operands, {a} and {b, c}, the second with all set.
  // Its names a, b and c also go up to the enclosing expression, with all cleared.
  Operand supertypeTerm(XEntity& e, int depth) {
    if (accept("oneof")) {
      expect("(");
      XOneOf group;
      Operand names;
      names.all = false;
      do {
        Operand o = supertypeExpr(e, depth + 1);
        // For a single name "all" and "any" mean the same, so the flag is set only for two or
        // more.
        group.push_back({o.names, o.all && o.names.size() > 1});
        names.names.insert(names.names.end(), o.names.begin(), o.names.end());
      } while (accept(","));
      expect(")");
      // Added after its operands are read, so nested groups come before the one that holds them.
      e.oneOf.push_back(std::move(group));
      return names;
    }
    if (accept("(")) {
      Operand o = supertypeExpr(e, depth + 1);
      expect(")");
      return o;
    }
    return {{name()}, true};
  }

  void readEntity(XSchema& s) {
    ++p_;
    std::string n = name();
    XEntity e;
    // Header: ABSTRACT [SUPERTYPE [OF (...)]], SUPERTYPE OF (...), SUBTYPE OF (...).
    // One long form has a stray ';' between ABSTRACT SUPERTYPE and SUBTYPE OF,
    // another omits the ';' after a header that is the name alone.
    bool headerEnded = false;
    for (;;) {
      // A ';' ends the header unless SUBTYPE follows it, in which case it is the stray one and the
      // loop goes on.
      if (cur() == ";") {
        if (p_ + 1 < t_.size() && t_[p_ + 1] == "subtype") {
          ++p_;
          continue;
        }
        break;
      }
      // SELF, or a name followed by ':' or ',', is already the first attribute. No ';' was there
      // to take, so headerEnded keeps the step after the loop from swallowing a token of the
      // attribute.
      if (cur() == "self" || (p_ + 1 < t_.size() && (t_[p_ + 1] == ":" || t_[p_ + 1] == ","))) {
        headerEnded = true;
        break;
      }
      if (accept("abstract")) {
        e.isAbstract = true;
        continue;
      }
      if (accept("supertype")) {
        if (accept("of")) {
          expect("(");
          supertypeExpr(e);
          expect(")");
        }
        continue;
      }
      if (accept("subtype")) {
        expect("of");
        e.supers = nameList();
        continue;
      }
      fail("unexpected token in the header of " + n);
    }
    if (!headerEnded) ++p_;
    auto section = [&] {
      const std::string& c = cur();
      return c == "derive" || c == "inverse" || c == "unique" || c == "where" || c == "end_entity";
    };
    while (!section()) {
      if (p_ >= t_.size()) fail("unterminated entity " + n);
      std::vector<XAttr> names;
      do {
        XAttr a;
        if (accept("self")) {
          expect("\\");
          a.qualifier = name();
          expect(".");
        }
        a.name = name();
        // A renamed redeclaration is kept under its new name only; the qualifier still names the
        // supertype.
        if (accept("renamed")) a.name = name();
        names.push_back(a);
      } while (accept(","));
      expect(":");
      bool opt = accept("optional");
      auto type = readTypeExpr();
      expect(";");
      // In "a, b : OPTIONAL t;" both attributes get the same flag and share one type object.
      for (auto& a : names) {
        a.optional = opt;
        a.type = type;
        e.attrs.push_back(a);
      }
    }
    if (accept("derive")) {
      while (!section()) {
        if (p_ >= t_.size()) fail("unterminated entity " + n);
        if (accept("self")) {
          expect("\\");
          std::string q = name();
          expect(".");
          // The generator's merge splits this text at the first dot, which works because a name
          // token cannot contain one.
          e.derivedRedecl.push_back(q + "." + name());
          expect(":");
          readTypeExpr();
        } else {
          XAttr a;
          a.name = name();
          expect(":");
          a.type = readTypeExpr();
          e.derived.push_back(std::move(a));
        }
        expect(":=");
        // The expression is not parsed. Literals are already folded, so the first ';' token is the
        // real end of the statement.
        skipTo(";");
        ++p_;
      }
    }
    // Also passes over INVERSE, UNIQUE and WHERE, whichever are present.
    skipBlock("end_entity");
    expect(";");
    if (!s.entities.emplace(n, std::move(e)).second) fail("entity " + n + " declared twice");
  }

  void readType(XSchema& s) {
    ++p_;
    std::string n = name();
    expect("=");
    XTypeDef t;
    accept("extensible");
    accept("generic_entity");
    if (accept("select")) {
      t.kind = XTypeDef::Select;
      // The list may be missing when BASED_ON follows. After WITH, the list holds only the
      // additions, which the generator's merge adds to the base type.
      if (cur() == "(") t.list = nameList();
      if (accept("based_on")) {
        t.basedOn = name();
        if (accept("with")) t.list = nameList();
      }
    } else if (accept("enumeration")) {
      t.kind = XTypeDef::Enumeration;
      if (accept("of")) t.list = nameList();
      if (accept("based_on")) {
        t.basedOn = name();
        if (accept("with")) t.list = nameList();
      }
    } else {
      t.underlying = readTypeExpr();
    }
    expect(";");
    // Skips any WHERE rules between the definition and END_TYPE.
    skipBlock("end_type");
    expect(";");
    if (!s.types.emplace(n, std::move(t)).second) fail("type " + n + " declared twice");
  }

  std::vector<std::string> t_;
  std::string file_;
  size_t p_ = 0;
};

}  // namespace

XSchema readSchema(const std::string& text, const std::string& fileName) {
  return XReader(tokenize(text), fileName).read();
}

XSchema readSchemaFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) die("cannot read " + file.string());
  std::stringstream ss;
  ss << in.rdbuf();
  // Only the file name, without its directory, goes into error messages.
  return readSchema(ss.str(), file.filename().string());
}

}  // namespace express
