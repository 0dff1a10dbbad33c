// Lookup store of one STEP design being written: which entity was written for which
// neutral-model element, and the entities that exist once per design. One per GUX2STEP.
// Values are entities of the driver's design; the store owns none of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gux_types.h"
#include "ov_TzAnnotationData.h"
#include "ov_TzInstancePath.h"
#include "ov_TzProductData.h"

namespace stepkit {
class Instance;
class Design;
}  // namespace stepkit

class G2SStyleStore;
struct G2SDatumSystemCache;

// Key of the unit cache: the text as given, its canonical form and the hash of that form.
struct UnitTextKey {
  std::string Text;
  std::string CanonicalText;
  std::uint64_t Hash = 0;
  bool operator==(const UnitTextKey& other) const {
    // The hash alone would let two colliding texts share one unit.
    return Hash == other.Hash && CanonicalText == other.CanonicalText;
  }
};
struct UnitTextKeyHash {
  std::size_t operator()(const UnitTextKey& key) const { return static_cast<std::size_t>(key.Hash); }
};

// Counts of user-defined attributes written for one component.
struct G2SUdaTally {
  std::int32_t PartCount = 0;
  std::int32_t GeometricSetCount = 0;
  std::int32_t PmiCount = 0;
  std::int32_t FaceCount = 0;
  std::int32_t TextCount = 0;
  std::int32_t IntegerCount = 0;
  std::int32_t RealCount = 0;
  std::int32_t BooleanCount = 0;
  std::int32_t MeasureCount = 0;
};

class G2SModelStore {
 public:
  using Entity = stepkit::Instance*;

  class DatumKey {
   public:
    DatumKey() = default;
    DatumKey(std::string label, GxHandle owner) : Label(std::move(label)), Owner(owner) {}
    DatumKey(const DatumKey&) = default;
    DatumKey& operator=(const DatumKey&) = default;
    virtual ~DatumKey() = default;
    bool operator<(const DatumKey& other) const {
      int c = Label.compare(other.Label);
      return c != 0 ? c < 0 : Owner < other.Owner;
    }
    std::string Label;
    GxHandle Owner = nullptr;
  };

  // Faces or edges of one body grouped by their identification text.
  using IdentificationGroups = std::map<std::string, std::vector<GxHandle>>;

  explicit G2SModelStore(stepkit::Design* design = nullptr);
  virtual ~G2SModelStore();
  G2SModelStore(const G2SModelStore&) = delete;
  G2SModelStore& operator=(const G2SModelStore&) = delete;

  // The design the first-use entities are created in (the driver sets it with each new design).
  void SetDesign(stepkit::Design* design) { design_ = design; }
  stepkit::Design* GetDesign() const { return design_; }

  // ---- element lookup ----------------------------------------------------------------------
  Entity Gux2StpElementGeometricRepresentationItem(GxHandle element, Entity* representation = nullptr);
  // The face of the vertex's body whose surface passes through the vertex most closely (within
  // 1e-6), or null.
  static GxHandle FindVertexFace(GxHandle vertex);
  Entity FindVolumeRepresentation(GxHandle handle) const;

  // ---- registration (false: a null key or value, nothing stored) ----------------------------
  bool SetVolumeItem(GxHandle handle, Entity representation);
  bool SetIsolatedElementItem(GxHandle edge, Entity curve);
  bool SetProductData(GxHandle component, const ov_TzProductData& data);
  const ov_TzProductData* FindProductData(GxHandle component) const;
  bool SetInstanceRepresentationRelationship(GxHandle instance, Entity representation, Entity relationship);
  bool AddIdentifiedEntity(Entity entity);
  void SetTopAssemblyContext(GxHandle model, GxHandle component, Entity context);

  // ---- created on first use ------------------------------------------------------------------
  // The draughting model of one component's PMI, in that component's context: a part's PMI
  // is done with its part (a streamed design writes the part out then), so no later part may
  // add to it.
  Entity GetPmiDraughtingModel(GxHandle component, std::int32_t protocol);
  Entity GetNextAssemblyUsageOccurrence(GxHandle instance);
  Entity GetInstanceRepresentationRelationship(GxHandle instance, Entity representation);

  // ---- counters and value formats -------------------------------------------------------------
  std::int32_t CountName(std::string text);
  // The identification text to write for one new persistent identifier: the text itself while
  // its UUID is unused in this design, else the text with " #2", " #3", ... (a UUID names one
  // thing per file; element ids and originating-system ids repeat across bodies and kinds).
  // The UUID is recorded as used. "" stays "" and records nothing.
  std::string ClaimIdentification(const std::string& text);
  Entity GetValueFormatQualifier(std::int32_t integerDigits, std::int32_t decimalDigits, std::uint8_t zeroDisplay,
                                 std::uint8_t sign);
  Entity GetValueFormatQualifierFromText(const std::string& text);
  // unitKind: the neutral length-unit code (1 micrometre, 2 mm, 3 cm, 4 m, 5 inch, 6 foot).
  Entity GetValueFormatQualifierFromValue(double valueMm, std::int32_t decimalDigits, std::int32_t unitKind,
                                          bool leadingZero, bool trailingZero, bool sign);
  Entity GetValueFormatQualifierFromValues(double first, double second, std::int32_t decimalDigits,
                                           std::int32_t unitKind, bool leadingZero, bool trailingZero, bool sign);

  // ---- unit cache ------------------------------------------------------------------------------
  Entity FindUnit(const UnitTextKey& key) const;
  void AddUnit(const UnitTextKey& key, Entity unit);

  // ---- PMI helpers -----------------------------------------------------------------------------
  void SetAnnotationCallout(GxHandle annotation, Entity callout) { AnnotationCallouts[annotation] = callout; }
  // The callout written for the annotation; null when none was (yet).
  Entity GetAnnotationCallout(GxHandle annotation) const {
    auto found = AnnotationCallouts.find(annotation);
    return found == AnnotationCallouts.end() ? nullptr : found->second;
  }
  Entity GetComponentPathShapeAspect(const ov_TzInstancePath& path) const;
  void SetComponentPathShapeAspect(const ov_TzInstancePath& path, Entity entity) { ComponentPaths[path] = entity; }
  Entity GetDatum(const DatumKey& key) const;
  void SetDatum(const DatumKey& key, Entity datum) { Datums[key] = datum; }

  // ---- the rows, in order ----------------------------------------------------------------------
  // Rows with one entry per B-rep element: a large model has hundreds of thousands, and every
  // edge and vertex is looked up again from each face that uses it. One open-addressed table of
  // pairs, so that a look-up is one miss in the cache rather than a walk over nodes allocated one
  // by one. What find hands out stays valid until the next entry is added or row joined.
  class ElementRow {
   public:
    using value_type = std::pair<GxHandle, Entity>;
    using iterator = value_type*;
    using const_iterator = const value_type*;
    iterator find(GxHandle key) {
      if (!key) return hasNull_ ? &null_ : end();
      if (!joined_.empty()) Settle();
      if (slots_.empty()) return end();
      for (std::size_t i = Slot(key);; i = (i + 1) & (slots_.size() - 1)) {
        if (slots_[i].first == key) return &slots_[i];
        if (!slots_[i].first) return end();
      }
    }
    // Puts the rows joined in place first, as the non-const look-up does: a row is never
    // defined const, only lent so.
    const_iterator find(GxHandle key) const { return const_cast<ElementRow*>(this)->find(key); }
    iterator end() { return nullptr; }
    const_iterator end() const { return nullptr; }
    Entity& operator[](GxHandle key) {
      if (!key) {
        hasNull_ = true;
        return null_.second;
      }
      if (!joined_.empty()) Settle();
      if ((used_ + 1) * 2 > slots_.size()) Grow();
      std::size_t i = Slot(key);
      for (; slots_[i].first; i = (i + 1) & (slots_.size() - 1))
        if (slots_[i].first == key) return slots_[i].second;
      ++used_;
      slots_[i] = {key, nullptr};
      return slots_[i].second;
    }
    std::size_t size() const {
      const_cast<ElementRow*>(this)->Settle();
      return used_ + (hasNull_ ? 1 : 0);
    }

    // Every entry of made put here, as operator[] would one by one (made's where both have a
    // handle), made left empty. Its entries are moved here as a list and put in the table only
    // at the next look-up or entry added: the rows of a part's volumes, joined into the
    // design's part after part, are mostly never looked up again, and each entry put in a row
    // far larger than the cache is a miss.
    void Join(ElementRow&& made) {
      if (made.hasNull_) (*this)[nullptr] = made.null_.second;
      made.Pack();
      for (std::vector<value_type>& list : made.joined_)
        if (!list.empty()) joined_.push_back(std::move(list));
      made.joined_.clear();
      made.hasNull_ = false;
      made.null_.second = nullptr;
    }
    friend void swap(ElementRow& a, ElementRow& b) noexcept {
      a.slots_.swap(b.slots_);
      std::swap(a.used_, b.used_);
      std::swap(a.shift_, b.shift_);
      std::swap(a.hasNull_, b.hasNull_);
      std::swap(a.null_, b.null_);
      a.joined_.swap(b.joined_);
    }
    // Calls f(entry) for every entry, in no order; f may change the entity.
    template <class F>
    void ForEach(F f) {
      Settle();
      if (hasNull_) f(null_);
      for (value_type& entry : slots_)
        if (entry.first) f(entry);
    }
    // The entries kept as one list, in a third of the table's memory or less, the table given
    // back: a row whose look-ups are over, packed where it was made, is joined by a move.
    void Pack() {
      if (!used_) {
        slots_ = {};
        return;
      }
      std::vector<value_type> list;
      list.reserve(used_);
      for (const value_type& entry : slots_)
        if (entry.first) list.push_back(entry);
      slots_ = {};
      used_ = 0;
      shift_ = 64;
      // The table's entries come before those of the lists joined since.
      joined_.insert(joined_.begin(), std::move(list));
    }

   private:
    std::size_t Slot(GxHandle key) const {
      // Handles are aligned addresses: their low bits carry nothing, the product's high ones mix all.
      const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
      return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    // The lists joined put in the table, in the order joined: room made once, and each slot
    // asked of memory a few entries before it is filled.
    void Settle() {
      if (joined_.empty()) return;
      std::size_t count = 0;
      for (const std::vector<value_type>& list : joined_) count += list.size();
      if ((used_ + count + 1) * 2 > slots_.size()) Grow(used_ + count);
      constexpr std::size_t kAhead = 8;
      const value_type* next[kAhead] = {};
      std::size_t held = 0, at = 0;
      auto put = [this](const value_type& entry) {
        std::size_t i = Slot(entry.first);
        for (; slots_[i].first && slots_[i].first != entry.first; i = (i + 1) & (slots_.size() - 1)) {
        }
        if (!slots_[i].first) ++used_;
        slots_[i] = entry;
      };
      for (const std::vector<value_type>& list : joined_)
        for (const value_type& entry : list) {
          __builtin_prefetch(&slots_[Slot(entry.first)], 1);
          if (held == kAhead) put(*next[at]);
          else ++held;
          next[at] = &entry;
          at = (at + 1) % kAhead;
        }
      for (std::size_t k = 0; k < held; ++k) put(*next[(at + kAhead - held + k) % kAhead]);
      joined_.clear();
    }
    // Room for at least entries, at most half full: twice the slots there are, or more.
    void Grow(std::size_t entries = 0) {
      std::size_t size = slots_.empty() ? 64 : slots_.size() * 2;
      while ((entries + 1) * 2 > size) size *= 2;
      std::vector<value_type> old(size, value_type{nullptr, nullptr});
      old.swap(slots_);
      shift_ = 64;
      for (std::size_t n = slots_.size(); n > 1; n >>= 1) --shift_;
      for (const value_type& entry : old)
        if (entry.first) {
          std::size_t i = Slot(entry.first);
          while (slots_[i].first) i = (i + 1) & (slots_.size() - 1);
          slots_[i] = entry;
        }
    }
    std::vector<value_type> slots_;  // a power of two, at most half full
    std::size_t used_ = 0;
    unsigned shift_ = 64;
    bool hasNull_ = false;
    value_type null_{nullptr, nullptr};
    // Entries joined and not yet in the table (never a null handle's), in the order joined:
    // each list's entries come after those in the table and those of the lists before it.
    std::vector<std::vector<value_type>> joined_;
  };
  std::shared_ptr<G2SStyleStore> StyleStore;                   // set by the presentation writers
  // Output length unit per millimetre of the component being written: curve widths and marker
  // sizes are millimetres, written in the unit of the file's context.
  double StyleLengthFactor = 1.0;
  std::map<GxHandle, Entity> DatumPlanes;                      // 1
  std::map<GxHandle, Entity> AxisPlacements;                   // 2
  std::map<GxHandle, Entity> IsolatedEdgeTrimPoints;           // 3
  ElementRow VertexPoints;                                     // 4
  std::map<GxHandle, Entity> IsolatedPoints;                   // 5
  ElementRow EdgeCurves;                                       // 6
  std::map<GxHandle, Entity> IsolatedEdgeCurves;               // 7
  ElementRow Surfaces;                                         // 8
  ElementRow Faces;                                            // 9
  ElementRow Volumes;                                          // 10
  std::map<GxHandle, Entity> PolygonVolumes;                   // 11
  std::map<GxHandle, Entity> PolygonFaces;                     // 12
  ElementRow VolumeRepresentations;                            // 13
  // Usages naming an item within its representation, made while the current body is written:
  // the representation may still change until the body's representations are related.
  std::vector<Entity> BodyItemUsages;
  std::map<GxHandle, Entity> FaceShapeAspects;                 // 14
  std::map<GxHandle, Entity> EdgeShapeAspects;                 // 15
  std::map<std::string, Entity> MaterialDefinitions;           // 16
  std::map<Entity, Entity> MaterialShapeRepresentations;       // 17
  // Looked up for every part at its turn and for every assembly instance: hashed, not a
  // tree of a node missed in the cache a level. Nothing walks it.
  std::unordered_map<GxHandle, ov_TzProductData> ProductData;  // 18
  std::map<std::array<double, 3>, Entity> Directions;          // 19 (the point writer snaps the keys)
  std::map<GxHandle, Entity> NextAssemblyUsageOccurrences;     // 20
  std::map<GxHandle, std::map<Entity, Entity>> InstanceRepresentationRelationships;  // 21
  std::map<ov_TzInstancePath, Entity> ComponentPaths;          // 22
  std::map<GxHandle, GxHandle> BrepFaceToPolygonFace;          // 23
  std::map<GxHandle, GxHandle> PolygonFaceToBrepFace;          // 24
  std::map<GxHandle, IdentificationGroups> FaceGroups;         // 25
  std::map<GxHandle, IdentificationGroups> EdgeGroups;         // 26
  Entity DefaultAxis2Placement3D = nullptr;                    // 27
  Entity CurrentPresentation = nullptr;                        // 28
  // While a part's volumes are made in a fragment of the design: the styled items that go on
  // CurrentPresentation, listed there once the design has adopted them (the fragment writes
  // nothing of the design's).
  std::vector<Entity>* PendingPresentationItems = nullptr;
  std::map<GxHandle, ov_TzAnnotationData> Annotations;         // 29
  std::set<Entity> IdentifiedEntities;                         // 30
  std::map<GxHandle, Entity> AnnotationCallouts;               // 31
  std::map<DatumKey, Entity> Datums;                           // 32
  std::shared_ptr<G2SDatumSystemCache> DatumSystemCache;       // 33 (laid out by the tolerance writer)
  std::unordered_map<GxHandle, std::list<GxHandle>> DimensionNotes;               // 34
  std::unordered_map<UnitTextKey, Entity, UnitTextKeyHash> Units;                 // 35
  std::unordered_map<GxHandle, G2SUdaTally> UdaTallies;                           // 36
  std::unordered_map<std::string, std::int32_t> NameCounts;                       // 37
  std::map<std::int32_t, std::map<std::int32_t, std::map<std::uint8_t, std::map<std::uint8_t, Entity>>>>
      ValueFormatQualifiers;                                   // 38
  Entity TopAssemblyContext = nullptr;                         // 39
  std::unordered_map<GxHandle, Entity> PmiDraughtingModels;    // 40
  std::unordered_set<std::string> WrittenUuids;                // 41
  std::unordered_map<std::string, std::size_t> NextIdentificationSuffix;  // 42 (ClaimIdentification)
  // What a body (its B-rep and polygon representation) was written as: a part that uses
  // another part's representation relates its shape to these rather than writing the body again.
  // Kept as values: a streamed design frees a written instance's values, not the instance.
  struct WrittenRepresentation {
    std::string type;  // empty: none
    std::string name;
    std::vector<Entity> items;
    Entity context = nullptr;
  };
  struct WrittenBody {
    std::vector<Entity> mainItems;  // what the first part's own representation lists beside its origin
    WrittenRepresentation solid, surface, tessellated;
    std::vector<WrittenRepresentation> representations;
    bool alternative = false, gathered = false;
  };
  std::map<std::pair<GxHandle, GxHandle>, WrittenBody> WrittenBodies;
  std::map<GxHandle, Entity> FacetedRepresentations;  // a polygon representation's faceted B-rep

 private:
  stepkit::Design* design_ = nullptr;
};
