// stepkit: the STEP data layer (late-bound instances, designs, file formats).
//
// Usage guide
// -----------
//   stepkit::CollectMessages msgs;                       // or your own Messages sink
//   auto d = stepkit::read("part.stp", {}, msgs);        // Part 21, zipped, gzip or XML: sniffed
//   if (!d) { /* msgs.all() says why */ }
//   if (d->damaged()) { /* read, but some instances were bad and skipped */ }
//
//   Names of the dictionary are best given by their constants (stepkit/names.h): a misspelt one
//   does not compile. Strings remain for names that come from data.
//     namespace E = stepkit::entity; namespace A = stepkit::attr;
//     for (auto* f : d->instancesOf(E::advanced_face)) f->ref(A::face_geometry);
//
//   for (stepkit::Instance* face : d->instancesOf("advanced_face")) {   // subtypes too, id order
//     stepkit::Instance* srf = face->ref("face_geometry");               // nullptr when unset
//     if (srf && srf->isa("conical_surface")) { ... }
//     std::optional<bool> same = face->boolean("same_sense");
//   }
//   for (stepkit::Instance* sa : d->usedIn(pds, "shape_aspect", "of_shape")) { ... }
//
//   Hot loops: resolve the attribute once, then index by key.
//     static const stepkit::AttrKey kCoords("cartesian_point", "coordinates");
//     const stepkit::Aggregate* c = pt->agg(kCoords);
//
//   Writing:
//     stepkit::Design out("box");
//     auto* p = out.create("cartesian_point");
//     p->set("name", "");
//     p->newAgg("coordinates").push(0.0).push(1.0).push(2.5);
//     auto* u = out.createComplex({"length_unit", "si_unit"});
//     u->set("prefix", stepkit::Value::enumeration("milli"));   // enum names are static or copied
//     u->set("name", stepkit::Value::enumeration("metre"));
//     p->setTyped("x", "length_measure", 1.0);                 // typed value in a select
//     stepkit::write(out, "box.stp", {}, msgs);
//
//   Reading a file too large to hold whole: only the instances stay, values are parsed again
//   from the file when used.
//     opts.valuesOnDemand = true;  auto big = stepkit::read("big.stp", opts, msgs);
//     { stepkit::Design::ValueScope scope(big.get()); ... }  // values first used here go back
//     // on a worker thread: values of its own, parsed again, given back at the end
//     { stepkit::WorkerValues mine(foundOnThisWorker); ... }
//
//   Writing a design too large to hold:
//     big.beginStream("big.stp", opts, msgs);    // the header goes out now: fill it in first
//     ... create a batch of instances ...; big.spill();  // written and freed, still referable
//     (opts.threads > 1: formatted on threads of the stream's own while the caller goes on)
//     stepkit::write(big, "big.stp", opts, msgs);  // the rest; the file is moved into place
//
// Values: Unset ($), Derived (*), Integer, Real, String (UTF-8), Binary, Logical (.T./.F./.U.),
// Enum (lower-case name), Ref (Instance*), Typed (LENGTH_MEASURE(1.)), Aggregate (nested).
// Access by an attribute name that the type does not have returns nullptr / nullopt, never throws.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stepkit/names.h"

namespace stepkit {

struct EntityDef;
struct AttrDef;
enum class SchemaId : uint8_t;
class Instance;
class Design;
class DesignFragment;
class Aggregate;
class EntityType;
class Arena;
struct WriteOptions;

enum class Logical : uint8_t { False = 0, True = 1, Unknown = 2 };

// ---------------------------------------------------------------- messages
enum class Severity : uint8_t { Info = 0, Warning = 1, Error = 2, Fatal = 3 };

struct Messages {
  virtual ~Messages() = default;
  // context: where ("line 12, #45" or a file name); text: what.
  virtual void report(Severity severity, std::string_view context, std::string_view text) = 0;
};

// The end of a reader's warning about a value it could not take as written (an enumeration its
// attribute's type lacks) and reads as unset: content of the file that a caller does not get.
inline constexpr std::string_view kValueReadAsUnset = "; read as unset";

// Keeps every message; handy for tests and for callers that print later.
class CollectMessages : public Messages {
 public:
  struct Entry {
    Severity severity;
    std::string context;
    std::string text;
  };
  void report(Severity s, std::string_view c, std::string_view t) override;
  const std::vector<Entry>& all() const { return entries_; }
  size_t count(Severity atLeast) const;
  bool contains(std::string_view textPart) const;
  std::string joined() const;  // one message per line, for test failure output

 private:
  std::vector<Entry> entries_;
};

// Drops everything (for callers that only look at the damaged flag).
class NullMessages : public Messages {
 public:
  void report(Severity, std::string_view, std::string_view) override {}
};

// ---------------------------------------------------------------- values
struct TypedValue;

class Value {
 public:
  enum class Kind : uint8_t { Unset, Derived, Integer, Real, String, Binary, Logical, Enum, Ref, Typed, Aggregate };

  constexpr Value() : kind_(Kind::Unset), aux_(0), len_(0), u_{} {}
  static Value unset() { return Value(); }
  static Value derived() { Value v; v.kind_ = Kind::Derived; return v; }
  static Value integer(int64_t i) { Value v; v.kind_ = Kind::Integer; v.u_.i = i; return v; }
  static Value real(double r) { Value v; v.kind_ = Kind::Real; v.u_.r = r; return v; }
  static Value logical(Logical l) { Value v; v.kind_ = Kind::Logical; v.aux_ = uint8_t(l); return v; }
  static Value boolean(bool b) { return logical(b ? Logical::True : Logical::False); }
  static Value ref(Instance* i) { Value v; if (i) { v.kind_ = Kind::Ref; v.u_.ref = i; } return v; }
  // The name must outlive the design (a literal), or go through Design::intern().
  static Value enumeration(std::string_view lowerName);

  // A reference to a removed instance reads as unset.
  Kind kind() const;
  bool isUnset() const { return kind() == Kind::Unset; }
  bool isDerived() const { return kind_ == Kind::Derived; }

  // Accessors give a neutral result (0, "", nullptr) when the kind differs.
  int64_t asInteger() const { return kind_ == Kind::Integer ? u_.i : 0; }
  // Integers read where a real is expected ("1" for "1.") count as reals.
  std::optional<double> asReal() const;
  std::string_view asString() const;  // String and Binary (binary: the hex digits as written)
  std::string_view asEnum() const;    // lower case
  Logical asLogical() const { return kind_ == Kind::Logical ? Logical(aux_) : Logical::Unknown; }
  Instance* asRef() const;
  const Aggregate* asAggregate() const { return kind_ == Kind::Aggregate ? u_.agg : nullptr; }
  Aggregate* asAggregate() { return kind_ == Kind::Aggregate ? u_.agg : nullptr; }
  // Typed select member: its defined type (lower case) and the inner value.
  std::string_view typeName() const;
  const Value* inner() const;
  // Looks through typed wrappers: LENGTH_MEASURE(2.) gives the Real 2.
  const Value& untyped() const;

  bool operator==(const Value& o) const;  // deep, references compared by instance id

 private:
  friend class Design;
  friend class Aggregate;
  friend class Instance;
  friend struct Internal;
  bool deadRef() const;
  Kind kind_;
  uint8_t aux_;
  uint32_t len_;
  union U {
    int64_t i;
    double r;
    const char* s;
    Instance* ref;
    TypedValue* typed;
    Aggregate* agg;
    uint64_t id;
  } u_;
};

struct TypedValue {
  std::string_view type;  // lower case defined type name
  Value inner;
};

// A SET, LIST, BAG or ARRAY. Owned by its design; members may be Unset ($).
//
// Lists of lists of numbers (coordinates, index triples, normals) may be held flat: rows of one
// width, every number of one kind (all reals or all integers), stored one after another with no
// Value per number or per row. Writers and readers of such lists (Instance::newRows, addRows,
// numberRows, the Part 21 reader) keep that form; the members of a flat list read through at(),
// [], begin() and end() like any other, but the first such access turns the list into the
// ordinary nested form for good (made in the design's memory), so loops over many rows should
// use numberRows or the raw rows instead. Either form writes the same text.
class Aggregate {
 public:
  enum class Rows : uint8_t { None, Real, Integer };  // None: the ordinary form
  static constexpr size_t kFlatLimit = 0xFFFFFFFFu;  // rows and width of a flat list stay below it

  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const Value& at(size_t i) const { return items()[i]; }
  const Value& operator[](size_t i) const { return items()[i]; }
  const Value* begin() const { return items(); }
  const Value* end() const { return items() + n_; }
  Value* begin() { return const_cast<Value*>(items()); }
  Value* end() { return const_cast<Value*>(items()) + n_; }

  Aggregate& push(const Value& v);
  Aggregate& push(double r) { return push(Value::real(r)); }
  Aggregate& push(int v) { return push(Value::integer(v)); }
  Aggregate& push(int64_t v) { return push(Value::integer(v)); }
  Aggregate& push(Instance* i) { return push(Value::ref(i)); }
  Aggregate& push(std::string_view text);  // copied into the design
  Aggregate& push(const char* text) { return push(std::string_view(text)); }
  Aggregate& pushTyped(std::string_view definedType, const Value& inner);
  Aggregate& newAgg();  // nested aggregate appended at the end
  void set(size_t i, const Value& v) { if (i < n_) const_cast<Value*>(items())[i] = v; }

  std::vector<double> reals() const;          // members that are numbers, in order
  std::vector<int64_t> integers() const;
  std::vector<Instance*> refs() const;        // entity members (through typed wrappers)

  // The flat form. rows(): its kind; width(): numbers per row (0 for the ordinary form);
  // realRows()/integerRows(): size() * width() numbers, row after row (nullptr unless of that
  // kind). Never turns the list into the ordinary form.
  Rows rows() const;
  size_t width() const;
  const double* realRows() const;
  const int64_t* integerRows() const;
  // Appends rowCount rows of width numbers each, taken one after another from numbers. An
  // empty list takes the flat form; a list that holds other rows (another kind or width, or the
  // ordinary form) gets them as ordinary nested rows: what is written stays the same.
  Aggregate& addRows(const double* numbers, size_t width, size_t rowCount = 1);
  Aggregate& addRows(const int64_t* numbers, size_t width, size_t rowCount = 1);
  // The whole list as rows of `width` numbers, in either form, into out (replaced): true when
  // every member is a list of exactly width numbers (integers count as reals; typed wrappers are
  // looked through). The integer form takes integers only. False otherwise; out is then empty.
  bool numberRows(size_t width, std::vector<double>& out) const;
  bool numberRows(size_t width, std::vector<int64_t>& out) const;

 private:
  friend class Design;
  friend struct Internal;
  static constexpr uint32_t kFlat = uint32_t(kFlatLimit);  // cap_ of a flat list: rows_ is in use
  struct FlatRows;
  const Value* items() const { return cap_ == kFlat ? unflatten() : items_; }
  // Makes the ordinary form of a flat list, in place; returns its members.
  const Value* unflatten() const;
  template <class T>
  Aggregate& addRowsOf(const T* numbers, size_t width, size_t rowCount, Rows kind);
  template <class T>
  bool numberRowsOf(size_t width, std::vector<T>& out) const;
  Arena* arena_ = nullptr;
  union {
    Value* items_ = nullptr;
    FlatRows* rows_;
  };
  uint32_t n_ = 0;
  uint32_t cap_ = 0;
};

// ---------------------------------------------------------------- attribute keys
// An attribute resolved once: "cartesian_point","coordinates" (or a qualified name
// "representation_item.name"). Remembers the slot of the last type it met, so a loop over
// instances of one type pays one comparison per access. One key may serve several threads at
// once (a key at namespace scope used by worker threads).
class AttrKey {
 public:
  AttrKey(std::string_view entity, std::string_view attr);
  explicit AttrKey(std::string_view attr) : AttrKey({}, attr) {}
  AttrKey(const AttrKey& o)
      : attr_(o.attr_), def_(o.def_), known_(o.known_), last_(o.last_.load(std::memory_order_relaxed)) {}
  AttrKey& operator=(const AttrKey&) = delete;
  bool known() const { return known_; }  // false: the dictionary has no such entity/attribute
  int slotIn(const EntityType* t) const;  // -1 when the type has no such attribute
  std::string_view name() const { return attr_; }  // the attribute's, lower case

 private:
  static uint64_t remembered(const EntityType* t, int slot);
  std::string attr_;
  const AttrDef* def_ = nullptr;
  bool known_ = false;
  // The last type met and its slot in one word (see remembered): a thread that reads it while
  // another replaces it sees one pair or the other, never the type of one with the slot of the
  // other.
  mutable std::atomic<uint64_t> last_{0};
};

// ---------------------------------------------------------------- instances
class Instance {
 public:
  uint64_t id() const { return id_; }
  std::string_view typeName() const;  // lower case; complex: leaves sorted, joined by "_and_"
  const EntityType& type() const { return *type_; }
  bool isComplex() const;
  bool isKnown() const;  // false: the dictionary does not know (one of) its type(s)
  Design& design() const { return *design_; }

  bool isa(std::string_view entity) const;  // supertypes and every partial of a complex
  bool isa(const EntityDef* e) const;
  bool isExactly(std::string_view entity) const;  // simple instance of exactly that type
  std::vector<std::string_view> partialNames() const;  // complex: all partials; simple: its name

  // Attribute access by name (inherited ones too). nullptr: no such attribute.
  bool has(std::string_view attr) const { return slot(attr) >= 0; }
  const Value* get(std::string_view attr) const;
  const Value* get(const AttrKey& key) const;
  Instance* ref(std::string_view attr) const;  // entity, also through a typed wrapper
  Instance* ref(const AttrKey& key) const;
  std::optional<std::string_view> str(std::string_view attr) const;
  std::optional<double> real(std::string_view attr) const;  // through typed wrappers
  std::optional<double> real(const AttrKey& key) const;
  std::optional<int64_t> integer(std::string_view attr) const;
  std::optional<Logical> logical(std::string_view attr) const;
  std::optional<bool> boolean(std::string_view attr) const;  // nullopt for .U. too
  std::optional<std::string_view> enumName(std::string_view attr) const;
  const Aggregate* agg(std::string_view attr) const;
  const Aggregate* agg(const AttrKey& key) const;

  // Positional access, in the order the values are written (complex: partials alphabetical).
  size_t size() const { return n_; }
  const Value& at(size_t i) const { return vals()[i]; }
  std::string_view attrName(size_t i) const;  // "" for an unknown type

  // Setting. Returns false (and changes nothing) when the type has no such attribute; the
  // failed assignment is recorded in the design, and a checked write reports it and fails.
  bool set(std::string_view attr, const Value& v);
  bool set(std::string_view attr, Instance* i) { return set(attr, Value::ref(i)); }
  bool set(std::string_view attr, double r) { return set(attr, Value::real(r)); }
  bool set(std::string_view attr, int v) { return set(attr, Value::integer(v)); }
  bool set(std::string_view attr, int64_t v) { return set(attr, Value::integer(v)); }
  bool set(std::string_view attr, bool b) { return set(attr, Value::boolean(b)); }
  bool set(std::string_view attr, Logical l) { return set(attr, Value::logical(l)); }
  bool set(std::string_view attr, std::string_view text);  // copied into the design
  bool set(std::string_view attr, const char* text) { return set(attr, std::string_view(text)); }
  // The same by a key resolved once, for a converter that sets one attribute of one type over
  // and over: a key named with the instance's own type finds its slot at once.
  bool set(const AttrKey& key, const Value& v);
  bool set(const AttrKey& key, Instance* i) { return set(key, Value::ref(i)); }
  bool set(const AttrKey& key, double r) { return set(key, Value::real(r)); }
  bool set(const AttrKey& key, int v) { return set(key, Value::integer(v)); }
  bool set(const AttrKey& key, int64_t v) { return set(key, Value::integer(v)); }
  bool set(const AttrKey& key, bool b) { return set(key, Value::boolean(b)); }
  bool set(const AttrKey& key, Logical l) { return set(key, Value::logical(l)); }
  bool set(const AttrKey& key, std::string_view text);  // copied into the design
  bool set(const AttrKey& key, const char* text) { return set(key, std::string_view(text)); }
  bool setEnum(std::string_view attr, std::string_view name);  // copied
  bool setTyped(std::string_view attr, std::string_view definedType, const Value& inner);
  bool setTyped(std::string_view attr, std::string_view definedType, double r) {
    return setTyped(attr, definedType, Value::real(r));
  }
  bool setTyped(std::string_view attr, std::string_view definedType, std::string_view text);
  // A fresh empty aggregate (written "()", which is not "$"). With no such attribute it is
  // detached: filling it changes nothing (and the failed assignment is recorded, as by set).
  Aggregate& newAgg(std::string_view attr);
  Aggregate& newAgg(const AttrKey& key);
  // A fresh empty list of lists of numbers held flat (see Aggregate): rows of width numbers of
  // one kind, with room for reserveRows rows. Detached, as newAgg, with no such attribute.
  Aggregate& newRows(std::string_view attr, Aggregate::Rows kind, size_t width, size_t reserveRows = 0);
  bool setAt(size_t i, const Value& v);

  int slot(std::string_view attr) const;  // -1 when none
  int slot(const AttrKey& key) const;

  // An entity type's constant where an attribute is asked for, or an attribute's where an entity
  // type is, does not compile.
  bool isa(AttrName) const = delete;
  bool isExactly(AttrName) const = delete;
  bool has(EntityName) const = delete;
  const Value* get(EntityName) const = delete;
  Instance* ref(EntityName) const = delete;
  std::optional<std::string_view> str(EntityName) const = delete;
  std::optional<double> real(EntityName) const = delete;
  std::optional<int64_t> integer(EntityName) const = delete;
  std::optional<Logical> logical(EntityName) const = delete;
  std::optional<bool> boolean(EntityName) const = delete;
  std::optional<std::string_view> enumName(EntityName) const = delete;
  const Aggregate* agg(EntityName) const = delete;
  template <class... Args>
  bool set(EntityName, Args&&...) = delete;
  template <class... Args>
  bool setEnum(EntityName, Args&&...) = delete;
  template <class... Args>
  bool setTyped(EntityName, Args&&...) = delete;
  Aggregate& newAgg(EntityName) = delete;
  template <class... Args>
  Aggregate& newRows(EntityName, Args&&...) = delete;
  int slot(EntityName) const = delete;

 private:
  friend class Design;
  friend struct Internal;
  // The values live right behind the instance, in the same block; a streamed design keeps
  // there a pointer to them instead, so they can be freed once written.
  const Value* vals() const {
    return (bits_ & (kExternal | kSpilled)) ? valsAway() : reinterpret_cast<const Value*>(this + 1);
  }
  Value* vals() { return const_cast<Value*>(static_cast<const Instance*>(this)->vals()); }
  const Value* valsAway() const;
  bool failedSet(std::string_view attr);  // records it; false
  Aggregate& setAgg(std::string_view attr, Value aggregate);  // newAgg's and newRows's placing
  Aggregate& setAggAt(int slot, std::string_view attr, Value aggregate);
  const EntityType* type_ = nullptr;
  Design* design_ = nullptr;
  uint64_t id_ = 0;
  uint32_t n_ = 0;
  friend class Value;
  // The position in the design's pool and three flags, in one word. Spilling and removal change
  // the flags on the design's thread while a fragment on another thread may look whether an
  // instance it refers to lives: those changes and that look are atomic.
  static constexpr uint32_t kIndexMask = 0x1FFFFFFFu;
  static constexpr uint32_t kExternal = 1u << 29;  // values reached through the pointer behind the instance
  static constexpr uint32_t kSpilled = 1u << 30;   // written to the design's stream, values freed
  static constexpr uint32_t kAlive = 1u << 31;
  uint32_t index() const { return bits_ & kIndexMask; }
  bool spilledNow() const { return bits_ & kSpilled; }
  bool aliveNow() const {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(bits_)).load(std::memory_order_relaxed) & kAlive;
  }
  uint32_t bits_ = kAlive;
};

// Removal leaves references to the instance in place; they read as unset from then on.
// aux_ == 1 marks a number not yet resolved by the reader: no instance behind it.
inline bool Value::deadRef() const { return kind_ == Kind::Ref && aux_ == 0 && !u_.ref->aliveNow(); }
inline Value::Kind Value::kind() const { return deadRef() ? Kind::Unset : kind_; }
inline Instance* Value::asRef() const { return kind_ == Kind::Ref && !deadRef() ? u_.ref : nullptr; }

// ---------------------------------------------------------------- header
struct Header {
  std::vector<std::string> description;   // FILE_DESCRIPTION.description
  std::string implementationLevel = "2;1";
  std::string name;                       // FILE_NAME
  std::string timeStamp;                  // empty: filled with local time when written
  std::vector<std::string> author;
  std::vector<std::string> organization;
  std::string preprocessorVersion;        // empty: the layer's own name when written
  std::string originatingSystem;
  std::string authorization;
  std::vector<std::string> schemas;       // FILE_SCHEMA
  bool hasDescription = false;            // read files: which entities were present
  bool hasName = false;
  bool operator==(const Header&) const = default;
};

// ---------------------------------------------------------------- design
class Design {
 public:
  explicit Design(std::string name = {});
  ~Design();
  Design(const Design&) = delete;
  Design& operator=(const Design&) = delete;

  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }
  Header& header() { return header_; }
  const Header& header() const { return header_; }
  bool damaged() const { return damaged_; }
  void setDamaged(bool d = true) { damaged_ = d; }
  // Whether the file a design read with values on demand parses its values from has changed
  // since it was opened (its size or times of change moved): values read from it since may be
  // another file's. False for a design that holds all its values.
  bool fileChanged() const;
  std::filesystem::path path;  // where it was read from or last written to

  // Creation. Unknown type names give nullptr. Ids follow creation order.
  Instance* create(std::string_view type);
  Instance* createComplex(std::initializer_list<std::string_view> leaves);
  Instance* createComplex(const std::vector<std::string_view>& leaves);
  // Every reference to it becomes Unset; it leaves the design.
  void remove(Instance* inst);
  // An attribute's constant where an entity type is asked for does not compile.
  Instance* create(AttrName) = delete;
  std::vector<Instance*> instancesOf(AttrName) const = delete;
  bool holds(AttrName) const = delete;

  Instance* byId(uint64_t id) const;
  Instance* byId(uint64_t id, std::string_view type) const;  // nullptr unless it isa type
  const std::vector<Instance*>& all() const;                 // id order
  std::vector<Instance*> instancesOf(std::string_view type) const;  // isa, id order
  // Whether some instance isa type. Unlike instancesOf, not noted as asked (see not_asked.h).
  bool holds(std::string_view type) const;
  size_t size() const;
  std::vector<std::pair<std::string, size_t>> typeCounts() const;   // name order
  // Entity types of the file read that no schema of the dictionary holds (a complex instance
  // counts under each unknown partial): upper case, name order, with their instance counts.
  // The reader warns once per type; empty for a design made by code.
  const std::vector<std::pair<std::string, size_t>>& unknownTypes() const;

  // Back references: built on first use, dropped on any change.
  void buildBackRefs() const;
  void dropBackRefs() const;
  bool hasBackRefs() const;
  std::vector<Instance*> referrers(const Instance* target) const;  // ascending id, no repeats
  std::vector<Instance*> referrers(const Instance* target, std::string_view type) const;
  // Referrers of that type (or subtype) holding target in that attribute, also inside
  // aggregates and typed select members. *known = false when the dictionary lacks either name.
  std::vector<Instance*> usedIn(const Instance* target, std::string_view type, std::string_view attr,
                                bool* known = nullptr) const;
  Instance* firstReferrer(const Instance* target, std::string_view type,
                          std::string_view attr = {}) const;

  // Persistent names written as the ANCHOR section.
  void addAnchor(std::string name, Instance* inst);
  const std::vector<std::pair<std::string, Instance*>>& anchors() const { return anchors_; }

  // Values that own storage in this design.
  Value text(std::string_view utf8);
  Value binary(std::string_view hexDigits);
  Value typed(std::string_view definedType, const Value& inner);
  Value aggregate();  // empty aggregate
  std::string_view intern(std::string_view s);

  // Streamed output, for designs too large to hold whole: beginStream writes the header to a
  // temporary file beside path; spill() writes every instance made so far and frees its
  // values, the instance itself staying a valid reference target; write() to the same path
  // writes the rest and moves the file into place. Only plain and zipped STEP text stream.
  // Values of a written instance read as Unset (counted as spilled reads); changing or removing
  // one is refused and counted, and makes the final write fail. Values made by the design and
  // not yet set into an instance die at the spill. A design destroyed before the final write
  // leaves no file behind.
  bool beginStream(const std::filesystem::path& path, const WriteOptions& opts, Messages& msgs);
  // false when there is no stream or it failed. On threads (WriteOptions::threads) the batch
  // is formatted while the caller goes on: a failure found there fails the next spill or the
  // final write. Nothing the spilled values refer to may change until the final write (an
  // instance of another design among them included); the instances spilled are refused
  // changes as always.
  bool spill();
  void endStream();  // abandons the stream; instances already written stay freed
  bool streaming() const;
  // Batches handed to a stream's threads and not yet written to its file.
  size_t spillsHeld() const;
  size_t spilledReads() const;
  size_t spilledChanges() const;

  // Values on demand (ReadOptions::valuesOnDemand). Values first used while a scope lives are
  // given back when it ends and parsed again if used later: no pointer or view into them may
  // outlive the scope. Scopes nest. Once the design is changed every value stays. The design
  // reads its file again while in use, and the file must stay as it was (a file found changed
  // marks the design damaged and the values read unset). One thread, the converting one, reads
  // the values the design holds; other threads read values only under a WorkerValues (below),
  // and a scope taken on such a thread gives back that thread's values.
  class ValueScope {
   public:
    explicit ValueScope(const Design* d);  // null, or a design read whole: nothing to do
    ~ValueScope();
    ValueScope(const ValueScope&) = delete;
    ValueScope& operator=(const ValueScope&) = delete;

   private:
    const Design* design_;
    size_t loaded_ = 0;
    void* cur_ = nullptr;
    size_t chunks_ = 0;
    void* worker_ = nullptr;  // the values of this thread it marks, under a WorkerValues
  };
  bool valuesOnDemand() const;
  // Instances whose values are in memory now (on demand only); on a thread under a
  // WorkerValues, those that thread holds.
  size_t valuesHeld() const;
  // Values on demand: the values of the instances of these types (subtypes too), and of those
  // they refer to down to each type's depth of references, parsed now on up to threads threads
  // and kept as long as the design, no scope giving them back: a walk the converting thread
  // makes over them later reads no file, nor does a worker's (WorkerValues). About maxBytes of
  // values at most; those over it stay on demand. alongside, when given, runs on this thread
  // once the others are made (work that would hold up their making, such as mapping a module),
  // also when nothing is held. Only on the converting thread, before any worker reads the
  // design; nothing to do for a design read whole.
  struct HeldType {
    std::string_view type;
    unsigned depth = 0;
  };
  void holdValues(const std::vector<HeldType>& types, unsigned threads, size_t maxBytes,
                  const std::function<void()>& alongside = {});

  // Takes a fragment of this design over whole (see DesignFragment): its instances join this
  // design in the order the fragment made them, numbered from this design's next id on, as if
  // made here at this moment (an instance the fragment removed keeps its number unused), with
  // their memory as it lies; so do the values it made (and did not set into an instance), its
  // interned texts, its failed assignments and the units its unit helpers made. A streamed
  // design spills adopted instances like any. The fragment is left empty, to be used again or
  // dropped. False, and nothing changes, when the fragment is another design's or holds anchors.
  // On this design's thread, with the fragment no longer in use elsewhere.
  bool adopt(DesignFragment& fragment);

  // Used by the readers.
  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  friend class Instance;
  friend class DesignFragment;
  friend struct Internal;
  std::string name_;
  Header header_;
  bool damaged_ = false;
  std::vector<std::pair<std::string, Instance*>> anchors_;
  std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------- fragments
// Instances made apart from a design, which the design then takes over whole (Design::adopt),
// so that pieces of one design can be made on several threads and still be numbered and
// written as if made one after the other. A fragment makes instances and values as a design
// does (create, createComplex, set, aggregates, texts, typed values, intern, remove) and its
// values may refer to instances of its target design made before (never the other way round
// before the adoption, nor to another fragment's). Its instances have numbers of their own
// until they are adopted: never keep one.
//
// On another thread than the target's, a fragment touches of the target design only the
// instances it refers to: it stores them into its values and may read their type (isa too)
// and number, set when they were made or adopted, and whether they live, which the target's
// thread may change meanwhile by a spill or a removal (atomic, as is the note isa leaves).
// Reading or changing a target instance's values or attributes from there is not safe, nor
// asking the target design anything; the entity types and the dictionary are shared and safe
// from any thread.
// A fragment is made on the target's thread, or of a Start taken there: it sees what the
// target's unit helpers had made (units made for it meanwhile are the fragment's own; one the
// target came to make too is given up for the target's at the adoption, see replace), makes
// its first instances in the rest of the target's current chunk of them unless made of a
// Start (the target goes on in a new one until the adoption, or the fragment's end, hands the rest
// back) and takes the value memory the target's earlier fragments left over. One that holds
// such a rest is destroyed on the target's thread; one that does not (made without, or
// adopted) may be destroyed on any. A fragment cannot be written or streamed; destroyed
// without adoption it leaves nothing in the target.
class DesignFragment : public Design {
 public:
  // What a fragment takes of its target as it begins (what the target's unit helpers had made,
  // the value memory its earlier fragments left over), taken on the target's thread, so that
  // the fragment can be made of it later on any thread, borrowing none of the target's chunk of
  // instances. Dropped unused, it gives nothing back.
  class Start {
   public:
    explicit Start(Design& target);
    Start(Start&& other) noexcept;
    Start& operator=(Start&& other) noexcept;
    ~Start();

   private:
    friend class DesignFragment;
    struct Taken;
    std::unique_ptr<Taken> taken_;
  };
  // Makes its first instances in the rest of the target's current chunk. Fragments made several
  // at a time, each begun while the target makes instances of its own, are made of a Start
  // instead: a rest lent while another is out is never handed back, and the target would begin
  // a chunk for each.
  explicit DesignFragment(Design& target);
  // Made of what was taken, on any thread; start is used up.
  explicit DesignFragment(Start&& start);
  ~DesignFragment();
  const Design& target() const;
  // Gives up made, one of this fragment's instances, for by, an instance of the target: for a
  // shared instance the fragment made for itself while the target came to have one of its own.
  // Every reference to made here names by from then on, and made goes with the instances of
  // this fragment that only it led to (the rest of what was made for it). What goes takes no
  // number at the adoption: the others are numbered as if it had never been made. False, and
  // nothing changes, when made is not a live instance of this fragment or by not one of the
  // target's.
  bool replace(Instance* made, Instance* by);
  // The same for several at once, in one look over the fragment's instances; a pair whose made
  // is null, or named by a pair before, is passed over, and one that goes with another given up
  // goes. False, and nothing changes, when a pair could not be replaced alone.
  bool replace(const std::vector<std::pair<Instance*, Instance*>>& pairs);
  // Its making on this thread is done for now: room for instances taken here and not used goes
  // back to the thread, for the next fragment made on it. It may still make instances, in room
  // of their own.
  void returnRoom();

 private:
  // made, given up, and what only it led to: they take no number at the adoption.
  void withdraw(Instance* made);
};

// ---------------------------------------------------------------- worker threads
// Reading designs on threads besides the converting one (workers). While the converting thread
// and workers read a design, nobody changes it (no set, create, remove, spill); its back
// references are built before (a design read with values on demand has them from its read; one
// read whole builds them on the first query, which a worker may not make: a worker's query on a
// design without them is refused, reported to its messages, and finds nothing). Values a design
// holds for everyone (one read whole, or changed and so keeping every value) are shared: read
// their flat lists on workers through rows(), realRows() or numberRows(), as the first at() or
// begin() turns the list into the nested form in place (see Aggregate).
//
// Values on demand on a worker: while a WorkerValues lives on a thread, the values that thread
// uses of a design read with values on demand are parsed again from the file into memory of
// the thread's own, and given back when it ends; Design::ValueScope taken on the thread inside
// it nest as on the converting thread, over the thread's own values. What the converting thread
// or another worker holds is never read here (a value held there can be given back at any
// time), nor is what is read here seen there. A changed design's values are the ones it holds:
// a worker reads those, as they stay. What a worker's reads find amiss (an instance the file no
// longer holds as read: its values read unset) is reported to `found` on the worker's own
// thread, in the order met, never printed: an Error there means the file changed under the
// design, which the converting thread marks damaged (Design::setDamaged) as it takes the
// worker's results over, as a read of its own would have at once. Nested, a WorkerValues is a
// world of its own: it parses again what the outer one holds, and gives back only its own. It
// may outlive a design it read (what it parsed of that design then stays until it ends).
class WorkerValues {
 public:
  explicit WorkerValues(Messages& found);
  ~WorkerValues();
  WorkerValues(const WorkerValues&) = delete;
  WorkerValues& operator=(const WorkerValues&) = delete;

 private:
  void* reads_;
};

// ---------------------------------------------------------------- files
enum class Format { Part21, Part21Zip, Part28, Part28Raw };

// Format by its user-facing name, ignoring case: "step"/"p21", "step-zip"/"p21-zip",
// "p28", "p28-raw", and "rosebin"/"binary"/"rose" (zipped Part 21). nullopt otherwise.
std::optional<Format> formatFromName(std::string_view name);

// What reads may expand to, shared by every read it is handed to (a file, the files it names, a
// second try): bytes inflated from gzip and zip containers at every level, instances made, and the
// process's peak resident memory. A limit of 0 is none. Past a limit the read fails with a Fatal
// message naming the limit and the figure, and `exceeded` tells which (the first one met).
struct ReadBudget {
  // Container: a zip archive refused for what it is (members sharing their data, members damaged
  // or lying about their sizes), whatever reads it: no other reading of it may undo the refusal.
  enum class Limit { None, Inflated, Instances, Memory, Container };
  uint64_t maxInflated = 0, inflated = 0;
  uint64_t maxInstances = 0, instances = 0;
  uint64_t maxPeakMemory = 0;  // bytes
  Limit exceeded = Limit::None;
  std::string containerFault;  // why the container was refused (Limit::Container)
  // Refuses the container for the reason given, with a fatal message; false.
  bool refuseContainer(const std::string& why, Messages& msgs, std::string_view context);
  // Takes n inflated bytes; false (with a message) past the limit.
  bool takeInflated(uint64_t n, Messages& msgs, std::string_view context);
  // Takes n instances and looks at the memory; false (with a message) past either limit.
  bool takeInstances(uint64_t n, Messages& msgs, std::string_view context);
  // False (with a message) when the process's peak memory is past the limit.
  bool memoryWithin(Messages& msgs, std::string_view context);
  uint64_t inflatedLeft() const {
    return maxInflated == 0 ? UINT64_MAX : maxInflated > inflated ? maxInflated - inflated : 0;
  }
};
// The process's peak resident memory so far, in bytes.
uint64_t peakResidentBytes();
// The first member of a zip archive whose content starts with ISO-10303-21 (or, failing that,
// an XML member), inflated into out; only that member is inflated whole, and checked against the
// archive's directory (size and CRC). False, the budget's limit Container set with the reason
// (ReadBudget::containerFault) and a fatal message, for an archive without such a member, one
// whose members overlap or share their data (each would inflate the same bytes again), or one
// whose wanted member is damaged; false past the budget's other limits.
bool unzipStep(std::string_view archive, std::string& out, ReadBudget& budget, Messages& msgs,
               std::string_view context);

struct ReadOptions {
  // Called with the FILE_SCHEMA names before the data is read; non-zero stops the read.
  std::function<int(Design&, const std::vector<std::string>&)> schemaHook;
  // Called after every progressStep instances with the count so far; non-zero stops the read.
  std::function<int(size_t)> progress;
  size_t progressStep = 100;
  size_t maxNesting = 64;  // deeper aggregates are refused
  // A plain Part 21 file read from disk keeps only its instances (type, id, back references)
  // once read: the values are parsed again from the file, kept open, when used, and given
  // back at the end of the Design::ValueScope they were first used in. Large files then take
  // a fraction of the memory. Other inputs are read whole.
  bool valuesOnDemand = false;
  // Threads the first pass of such a file is read on, each scanning a piece of the DATA
  // section, taken over in file order: the design and the messages are the same as on one
  // thread. 0: every core of the machine; 1: one thread. A large design so read builds its
  // index by type (the first query by type) on as many.
  unsigned threads = 0;
  // Bytes of the DATA section per piece; 0: chosen by the file's size. Tests give a few bytes
  // so that small files split too.
  size_t pieceBytes = 0;
  // Instances per thread's run as the index by type is built; 0: chosen by the design's size.
  // Tests give a few so that small designs share it out too.
  size_t indexRun = 0;
  // Bytes inflated from gzip and zip containers, every level together; past it the read fails.
  // 0: a quarter of the machine's memory. Used when no budget is given.
  uint64_t maxInflated = 0;
  // A budget shared with other reads (see ReadBudget); null: one of this read's own, of
  // maxInflated bytes.
  ReadBudget* budget = nullptr;
};

struct WriteOptions {
  Format format = Format::Part21;
  int lineWidth = 70;  // 0: one instance per line, never broken
  // Supplies the FILE_SCHEMA text, once per schema of the header (at least once).
  std::function<std::string(const Design&, size_t schemaIndex)> fileSchemaHook;
  std::function<int(size_t)> progress;  // non-zero stops the write (nothing is left behind)
  size_t progressStep = 100;
  // Checks every instance against the dictionary just before it is written (see check()):
  // a violation is reported as an Error and the write fails, leaving no file. A streamed
  // design takes the setting given to beginStream, and checks each instance as it is spilled.
  bool check = false;
  // Threads a streamed design's spilled instances are formatted on (given to beginStream):
  // 1, the converting thread as it spills; more, threads of the stream's own besides it, the
  // file written in id order, the same bytes and messages (said by later calls of spill() or
  // the final write, in the same order); 0, every core. Whole writes take one thread.
  unsigned threads = 1;
  // Bytes of spilled values and text a stream on threads holds before spill() waits for the
  // threads (helping them); 0: 32 MB. The latest batch goes through whatever its size.
  size_t streamBytesHeld = 0;
};

// The write-time check on its own, in the rules of schema s: every mandatory attribute is set
// (or written '*' as derived), every value fits its attribute's type (base kind, entity type of
// a reference, select member, enumeration value, aggregate element kind and size bounds), and
// no assignment to an attribute the type lacks was made (Instance::set returning false).
// Instances of types the dictionary does not know, and instances already spilled, are skipped.
// Returns the number of violations; the first maxReported are reported as Errors naming the
// instance ("#12"), its type, the attribute and what is wrong.
size_t check(const Design& d, SchemaId s, Messages& msgs, size_t maxReported = 20);

// Reads any supported file, sniffing the content. nullptr when nothing usable was read.
std::unique_ptr<Design> read(const std::filesystem::path& path, const ReadOptions& opts, Messages& msgs);
// Reads from memory; name is used in messages and as the design name.
std::unique_ptr<Design> readBuffer(std::string_view bytes, std::string_view name, const ReadOptions& opts,
                                   Messages& msgs);
// Writes atomically (a temporary file renamed at the end); false on any failure. A streamed
// design can only be written to its stream's file, which this finishes.
bool write(const Design& d, const std::filesystem::path& path, const WriteOptions& opts, Messages& msgs);
// Part 21 text in memory (format Part21 only).
std::string writeString(const Design& d, const WriteOptions& opts, Messages& msgs);

// Part 21 string escapes. decode: escaped text -> UTF-8 (raw bytes >= 0x80 are Latin-1).
// encode: UTF-8 -> escaped ASCII; groups already written as \X2\...\X0\ stay as they are.
std::string decodeString(std::string_view escaped);
std::string encodeString(std::string_view utf8);
// Shortest text that reads back to the same double, in Part 21 form ("1.", "2.5E-07").
std::string formatReal(double r);

// Designs by path, for callers that share them (find-or-read, current design).
class DesignRegistry {
 public:
  static DesignRegistry& instance();
  Design* find(const std::filesystem::path& path) const;
  Design* findOrRead(const std::filesystem::path& path, const ReadOptions& opts, Messages& msgs);
  Design* add(std::unique_ptr<Design> d);
  Design* create(std::string name);  // name: base name of the text, without extension
  void setCurrent(Design* d) { current_ = d; }
  Design* current() const { return current_; }
  void erase(Design* d);
  void shutdown();  // drops every design
  size_t size() const { return designs_.size(); }

 private:
  std::vector<std::unique_ptr<Design>> designs_;
  Design* current_ = nullptr;
};

}  // namespace stepkit
