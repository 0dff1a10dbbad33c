// The translator keeps no mutable state at namespace scope: what a run knows lives in its run
// context, so runs in one process start alike and may one day run side by side. This test reads
// the sources under STEP/ (their tests aside) and finds every variable that outlives a call and
// may change: namespace-scope variables that are not constants (extern declarations among them),
// static data members and static or thread-local locals that are not constants. Each one still
// there must be named below with the reason it is process state; a name that no longer matches
// is reported too, so the list stays true.
//
// The reading is lexical, not a compiler's: comments, string and character literals and
// preprocessor lines are blanked, then braces are classed as namespace, class or function (or
// initialiser) braces by the text before them. It misses a variable initialised with
// parentheses at namespace scope (`int g(0);` reads as a function declaration), which the tree's
// style does not use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/files.h"

namespace {

struct Finding {
  std::string name;  // the variable
  std::string kind;  // "namespace", "static member", "static local"
  int line = 0;
};

// Comments, literals and preprocessor lines become spaces; line ends stay, so lines still count.
std::string Blank(const std::string& src) {
  std::string out = src;
  enum { kCode, kLine, kBlock, kString, kChar, kRaw } state = kCode;
  std::string rawEnd;
  bool lineStart = true;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = src[i];
    const char next = i + 1 < src.size() ? src[i + 1] : '\0';
    switch (state) {
      case kCode:
        if (lineStart && c == '#') {  // a directive, with its continuation lines
          size_t j = i;
          while (j < src.size() && !(src[j] == '\n' && (j == 0 || src[j - 1] != '\\'))) {
            if (src[j] != '\n') out[j] = ' ';
            ++j;
          }
          i = j - 1;
          continue;
        }
        if (c == '/' && next == '/') {
          state = kLine;
          out[i] = ' ';
        } else if (c == '/' && next == '*') {
          state = kBlock;
          out[i] = out[i + 1] = ' ';
          ++i;
        } else if (c == 'R' && next == '"' && (i == 0 || !(std::isalnum(static_cast<unsigned char>(src[i - 1])) || src[i - 1] == '_'))) {
          const size_t open = src.find('(', i + 2);
          if (open == std::string::npos) break;
          rawEnd = ")" + src.substr(i + 2, open - i - 2) + "\"";
          state = kRaw;
          i = open;
        } else if (c == '"') {
          state = kString;
        } else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(src[i - 1])))) {
          state = kChar;  // not a digit separator
        }
        break;
      case kLine:
        if (c == '\n') state = kCode;
        else out[i] = ' ';
        break;
      case kBlock:
        if (c == '*' && next == '/') {
          out[i] = out[i + 1] = ' ';
          ++i;
          state = kCode;
        } else if (c != '\n') {
          out[i] = ' ';
        }
        break;
      case kString:
      case kChar:
        if (c == '\\') {
          out[i] = ' ';
          if (i + 1 < out.size() && src[i + 1] != '\n') out[i + 1] = ' ';
          ++i;
        } else if ((state == kString && c == '"') || (state == kChar && c == '\'')) {
          state = kCode;
        } else if (c != '\n') {
          out[i] = ' ';
        }
        break;
      case kRaw:
        if (src.compare(i, rawEnd.size(), rawEnd) == 0) {
          i += rawEnd.size() - 1;
          state = kCode;
        } else if (c != '\n') {
          out[i] = ' ';
        }
        break;
    }
    if (c == '\n') lineStart = true;
    else if (!std::isspace(static_cast<unsigned char>(c))) lineStart = false;
  }
  return out;
}

std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = text[i];
    if (std::isspace(c)) {
      ++i;
    } else if (std::isalnum(c) || c == '_') {
      size_t j = i;
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
      tokens.push_back(text.substr(i, j - i));
      i = j;
    } else if (c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
      tokens.push_back("::");
      i += 2;
    } else {
      tokens.push_back(std::string(1, text[i]));
      ++i;
    }
  }
  return tokens;
}

bool Has(const std::vector<std::string>& tokens, const char* word) {
  return std::find(tokens.begin(), tokens.end(), word) != tokens.end();
}

bool IsWord(const std::string& t) { return !t.empty() && (std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_'); }

// The tokens without attributes, `[[...]]` before a declaration or `__attribute__((...))`
// anywhere in it: the parentheses of their arguments would read as a function's.
std::vector<std::string> WithoutAttributes(const std::vector<std::string>& tokens) {
  std::vector<std::string> out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const bool standard = tokens[i] == "[" && i + 1 < tokens.size() && tokens[i + 1] == "[";
    const bool gnu = tokens[i] == "__attribute__" && i + 1 < tokens.size() && tokens[i + 1] == "(";
    if (!standard && !gnu) {
      out.push_back(tokens[i]);
      continue;
    }
    const std::string open = standard ? "[" : "(", close = standard ? "]" : ")";
    int depth = 0;
    for (i += gnu ? 1 : 0; i < tokens.size(); ++i) {
      if (tokens[i] == open) ++depth;
      if (tokens[i] == close && --depth == 0) break;
    }
  }
  return out;
}

// The tokens of a declaration up to its initialiser, with attributes and template headers left out.
std::vector<std::string> Declarator(const std::vector<std::string>& all) {
  const std::vector<std::string> tokens = WithoutAttributes(all);
  std::vector<std::string> head;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t == "=" || t == "{") break;
    if (t == "template") {
      size_t j = i + 1;
      int depth = 0;
      for (; j < tokens.size(); ++j) {
        if (tokens[j] == "<") ++depth;
        if (tokens[j] == ">" && --depth == 0) break;
      }
      i = j;
      continue;
    }
    head.push_back(t);
  }
  return head;
}

// The declared name: the word after `(*` of a pointer to function, else the last word before an
// array bound, constructor arguments, initialiser or the end.
std::string DeclaredName(const std::vector<std::string>& head) {
  for (size_t i = 0; i + 2 < head.size(); ++i)
    if (head[i] == "(" && head[i + 1] == "*" && IsWord(head[i + 2])) return head[i + 2];
  size_t end = head.size();
  for (size_t i = 0; i < head.size(); ++i)
    if (head[i] == "[" || head[i] == "(") {
      end = i;
      break;
    }
  for (size_t i = end; i-- > 0;)
    if (IsWord(head[i])) return head[i];
  return {};
}

// A declaration whose object cannot change: constexpr or constinit-free const, with every
// pointer level const too (`const char* p` may be pointed elsewhere).
bool IsConstant(const std::vector<std::string>& head) {
  if (Has(head, "constexpr")) return true;
  size_t lastStar = std::string::npos;
  int angle = 0;  // a pointer inside template arguments is the argument's business
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] == "<") ++angle;
    if (head[i] == ">") --angle;
    if (head[i] == "*" && angle == 0) lastStar = i;
  }
  if (lastStar != std::string::npos) return lastStar + 1 < head.size() && head[lastStar + 1] == "const";
  return Has(head, "const");
}

// A function declaration rather than a variable: a parameter list before any initialiser, not a
// pointer to function.
bool IsFunction(const std::vector<std::string>& all) {
  if (Has(all, "operator")) return true;
  size_t from = 0;  // past a template header, whose parameters may hold parentheses
  if (!all.empty() && all[0] == "template") {
    int depth = 0;
    for (; from < all.size(); ++from) {
      if (all[from] == "<") ++depth;
      if (all[from] == ">" && --depth == 0) break;
    }
    ++from;
  }
  const std::vector<std::string> tokens(all.begin() + std::min(from, all.size()), all.end());
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == "=" || tokens[i] == "{") return false;
    if (tokens[i] == "(") return !(i + 1 < tokens.size() && tokens[i + 1] == "*");
  }
  return false;
}

enum class Scope { kNamespace, kClass, kFunction };

// What a brace opens, from the statement text before it.
Scope Opens(const std::vector<std::string>& before, Scope outer) {
  if (outer == Scope::kFunction) return Scope::kFunction;
  if (!before.empty() && (before[0] == "namespace" || (before.size() > 1 && before[0] == "inline" && before[1] == "namespace")))
    return Scope::kNamespace;
  if (before.size() > 1 && before[0] == "extern" && before[1] == "\"") return Scope::kNamespace;  // extern "C" {
  const std::vector<std::string> head = Declarator(before);
  if (!Has(before, "=") && !head.empty() &&
      (head[0] == "class" || head[0] == "struct" || head[0] == "union" || head[0] == "enum" ||
       (head.size() > 1 && (head[0] == "typedef") && (head[1] == "struct" || head[1] == "enum"))))
    return Scope::kClass;
  return Scope::kFunction;  // a body, or an initialiser: nothing inside is at namespace scope
}

// Whether a brace opens the initialiser of the declaration before it (`T x = {`, `T x{`)
// rather than a scope. In a function body only a static declaration's initialiser matters.
bool OpensInitialiser(const std::vector<std::string>& before, Scope outer) {
  const std::vector<std::string> head = Declarator(before);
  if (outer == Scope::kFunction)
    return !head.empty() && (head[0] == "static" || head[0] == "thread_local");
  if (before.empty() || Opens(before, outer) != Scope::kFunction || IsFunction(before)) return false;
  if (Has(before, "=")) return true;
  const std::string& last = before.back();
  return last != ")" && last != "const" && last != "override" && last != "noexcept" && last != "final";
}

std::vector<Finding> Scan(const std::string& source) {
  const std::string text = Blank(source);
  std::vector<Finding> found;
  struct Open {
    Scope scope;
    bool initialiser;  // braces of a declaration's initialiser: the declaration goes on after them
  };
  std::vector<Open> stack;
  auto scope = [&] { return stack.empty() ? Scope::kNamespace : stack.back().scope; };
  std::string statement;
  int statementLine = 1, line = 1;
  bool statementStarted = false;

  auto judge = [&](const std::string& stmt, int at) {
    std::vector<std::string> tokens = WithoutAttributes(Tokens(stmt));
    if (tokens.empty()) return;
    // access specifiers and labels left at the front of a class member
    while (tokens.size() > 1 && (tokens[0] == "public" || tokens[0] == "private" || tokens[0] == "protected") && tokens[1] == ":")
      tokens.erase(tokens.begin(), tokens.begin() + 2);
    const Scope s = scope();
    const std::vector<std::string> head = Declarator(tokens);
    if (head.empty()) return;
    static const std::set<std::string> kNotVariables = {"using", "typedef", "namespace", "friend", "static_assert",
                                                        "class", "struct", "union", "enum", "return", "template"};
    if (s == Scope::kNamespace) {
      if (kNotVariables.count(head[0]) || IsFunction(tokens) || IsConstant(head)) return;
      const std::string name = DeclaredName(head);
      if (!name.empty()) found.push_back({name, "namespace", at});
      return;
    }
    const bool isStatic = Has(head, "static") || Has(head, "thread_local");
    // a block holds no function declarations: `static T x(args);` there is a variable
    if (!isStatic || (s == Scope::kClass && IsFunction(tokens)) || IsConstant(head)) return;
    if (head[0] != "static" && head[0] != "thread_local" && head[0] != "inline") return;  // e.g. static_cast in an expression
    const std::string name = DeclaredName(head);
    if (!name.empty()) found.push_back({name, s == Scope::kClass ? "static member" : "static local", at});
  };

  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (!statementStarted && !std::isspace(static_cast<unsigned char>(c))) {
      statementStarted = true;
      statementLine = line;
    }
    const bool inInitialiser = !stack.empty() && stack.back().initialiser;
    if (c == '{') {
      if (inInitialiser || OpensInitialiser(WithoutAttributes(Tokens(statement)), scope())) {
        stack.push_back({Scope::kFunction, true});  // the braces belong to the declaration
        statement += c;
        continue;
      }
      stack.push_back({Opens(WithoutAttributes(Tokens(statement)), scope()), false});
      statement.clear();
      statementStarted = false;
      continue;
    }
    if (c == '}') {
      if (!stack.empty()) stack.pop_back();
      if (inInitialiser) {
        statement += c;
        continue;
      }
      // the declarators a class body may be followed by (`struct {...} g;`) are not read
      statement.clear();
      statementStarted = false;
      continue;
    }
    if (c == ';' && !inInitialiser) {
      const std::vector<std::string> tokens = Tokens(statement);
      if (scope() != Scope::kFunction || Has(tokens, "static") || Has(tokens, "thread_local")) judge(statement, statementLine);
      statement.clear();
      statementStarted = false;
      continue;
    }
    if (c == ':' && scope() == Scope::kClass) {  // `public:` must not join the member after it
      const std::vector<std::string> t = Tokens(statement);
      if (t.size() == 1 && (t[0] == "public" || t[0] == "private" || t[0] == "protected")) {
        statement.clear();
        statementStarted = false;
        continue;
      }
    }
    statement += c;
  }
  return found;
}

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ProcessStateScan, FindsMutableStateAndPassesConstants) {
  const struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> found;  // "kind name" in order
  } cases[] = {
      {"namespace-scope variables",
       "namespace a {\nint counter = 0;\nstd::string g_text;\nbool flags[4];\nextern int shared;\n}\n",
       {"namespace counter", "namespace g_text", "namespace flags", "namespace shared"}},
      {"anonymous namespace and a pointer that may move",
       "namespace {\nconst char* name = \"x\";\nconst char* const fixed = \"y\";\n}",
       {"namespace name"}},
      {"constants pass",
       "namespace {\nconst int kA = 1;\nconstexpr double kB = 2;\nstatic const std::pair<int, int> kT[] = {{1, 2}, {3, 4}};\n"
       "const std::map<int, int> kM{{1, 2}};\ninline constexpr const char* kC = \"{\";\n}\n",
       {}},
      {"declarations that are no variables",
       "#define STATE int s;\nusing X = int;\ntypedef int Y;\nstruct S;\nint f(int a);\nvoid g();\n"
       "template <class T> T h(T);\nbool operator==(const S&, const S&);\nextern \"C\" {\nint c_api(void);\n}\n"
       "static_assert(sizeof(int) == 4, \"int;\");\n// int commented;\n/* int block; */\n",
       {}},
      {"a pointer to function is a variable", "void (*hook)(int) = nullptr;\n", {"namespace hook"}},
      {"template functions and constant tables of pointers",
       "template <int O::*Field, int (*Norm)(long)>\nvoid Set(O& o, long n, Source) {\n  o.*Field = Norm(n);\n}\n"
       "int f() {\n  static const std::pair<const char*, int> table[] = {{\"a\", 1}};\n  return 0;\n}\n",
       {}},
      {"static data members",
       "struct R {\n  int plain = 0;\n  static inline bool Knob = true;\n  static constexpr int kMax = 3;\n  static const int kMin;\n"
       "  static int Count();\n public:\n  static int counted;\n};\n",
       {"static member Knob", "static member counted"}},
      {"static locals in function bodies, lambdas and methods",
       "int f() {\n  static int calls = 0;\n  static const int kOne = 1;\n  int x = static_cast<int>(2.0);\n"
       "  auto l = [] { static bool once = false; return once; };\n  if (x) { thread_local int t; }\n"
       "  static Line line(stdout);\n  static std::map<int, int> memo = {{1, 2}};\n  return ++calls;\n}\n"
       "struct C {\n  int m() const { static std::string memo; return 0; }\n};\n",
       {"static local calls", "static local once", "static local t", "static local line", "static local memo",
        "static local memo"}},
      {"attributes with arguments, before a declaration and after its name",
       "[[gnu::tls_model(\"initial-exec\")]] thread_local bool a = false;\n"
       "thread_local int b __attribute__((tls_model(\"initial-exec\")));\n"
       "__attribute__((visibility(\"default\"))) int c;\n[[nodiscard]] int f(int x);\n"
       "int g() {\n  [[gnu::tls_model(\"initial-exec\")]] static thread_local int d = 0;\n  return d;\n}\n",
       {"namespace a", "namespace b", "namespace c", "static local d"}},
      {"constructor initialiser lists and brace-initialised variables",
       "A::A() : a_(1), b_{2} {\n  int local = 0;\n}\nstd::vector<int> g_list{1, 2};\nnamespace n { int later; }\n",
       {"namespace g_list", "namespace later"}},
      {"literals holding braces and semicolons",
       "namespace {\nconst char* const kText = \"{ int x; }\";\nconst char kQuote = '{';\nconst char* const kRaw = R\"(};int y;)\";\n"
       "int after = 0;\n}\n",
       {"namespace after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const Finding& f : Scan(c.source)) got.push_back(f.kind + " " + f.name);
    EXPECT_EQ(got, c.found);
  }
}

// Each exception: the file (relative to STEP/), the name, and why it is state of the process.
struct Allowed {
  const char* file;
  const char* name;
  const char* why;
};

const Allowed kAllowed[] = {
    // Process state by nature.
    {"Pontrel/interface/ProgressLine.cpp", "output",
     "standard output is one per process: its open progress line and its terminal test, behind one mutex"},
    {"Pontrel/interface/PmiPlugin.cpp", "plugin", "the PMI plug-in is loaded once per process, on first use"},
    {"Pontrel/interface/PontrelRunContext.cpp", "bound",
     "the runs bound now, which code without a Pontrel object at hand reaches through CurrentPontrelRun()"},
    {"Pontrel/interface/PontrelRunContext.cpp", "outside", "the context that serves code called outside any run"},
    {"Pontrel/interface/MessageRecord.cpp", "t_record",
     "per thread, not per process: the record the calling thread's messages go into while it records"},
    {"Pontrel/export/driver/G2SPath.cpp", "sink", "holds nothing: passes the writer's messages to the run's reporter"},
    {"Pontrel/import/driver/STEP2GUX.cpp", "quiet", "holds nothing: drops the reader's messages where no reporter is"},
};

TEST(ProcessState, NoMutableStateAtNamespaceScope) {
  const std::filesystem::path root = std::filesystem::path(test_support::SourceDir()) / "STEP";
  ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
  std::set<std::pair<std::string, std::string>> used;
  std::vector<std::string> unexplained;
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::filesystem::path& p = entry.path();
    const std::string ext = p.extension().string();
    if (ext != ".cpp" && ext != ".h" && ext != ".hpp" && ext != ".cc") continue;
    const std::string rel = std::filesystem::relative(p, root).generic_string();
    if (rel.find("/tests/") != std::string::npos || rel.rfind("tests/", 0) == 0) continue;
    ++files;
    for (const Finding& f : Scan(ReadAll(p))) {
      const Allowed* allowed = nullptr;
      for (const Allowed& a : kAllowed)
        if (rel == a.file && f.name == a.name) allowed = &a;
      if (allowed) {
        used.insert({allowed->file, allowed->name});
        continue;
      }
      unexplained.push_back(rel + ":" + std::to_string(f.line) + ": " + f.kind + " '" + f.name + "'");
    }
  }
  EXPECT_GT(files, 100u) << "the sources were not found under " << root;
  std::string list;
  for (const std::string& u : unexplained) list += "\n  " + u;
  EXPECT_TRUE(unexplained.empty()) << "mutable state outlives a run (move it into the run's context, or make it a "
                                      "constant):"
                                   << list;
  for (const Allowed& a : kAllowed)
    EXPECT_TRUE(used.count({a.file, a.name})) << "the exception " << a.file << " '" << a.name << "' matches nothing";
}

}  // namespace
