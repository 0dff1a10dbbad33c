// The presentation entities of one STEP design that are shared: one colour_rgb per colour,
// one transparency per value, one fill area and one style assignment per appearance, one
// layer assignment per layer number, one invisibility. A model of thousands of faces in a few
// colours thus writes a few colours and styles, not thousands.
//
// Entities belong to the design; the store only points at them. Everything that is an
// aggregate growing over the whole design (layer contents, the invisibility list) is kept
// here and written by WriteLayersAndInvisibility when the design is complete: a streamed
// design has written and frozen the parts converted before.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace stepkit {
class Instance;
class Design;
class DesignFragment;
}  // namespace stepkit

// What an element looks like, as far as a style says it: the key of the shared styles.
// Colours are snapped to a grid finer than any display tells apart, so the key orders
// strictly and nearly equal colours share one entity.
struct G2SAppearanceKey {
  std::array<std::int64_t, 3> rgb{};  // grid steps; negative: no colour
  double transparency = -1.0;         // exact; negative: none
  std::int32_t lineFont = 0;
  std::int32_t lineWidth = 0;
  double lengthFactor = 1.0;  // of the widths and sizes: parts of one design may differ in unit
  std::array<std::int64_t, 3> boundary{-1, -1, -1};  // surfaces: boundary colour in grid steps; -1: none
  bool operator<(const G2SAppearanceKey& o) const {
    return std::tie(rgb, transparency, lineFont, lineWidth, lengthFactor, boundary) <
           std::tie(o.rgb, o.transparency, o.lineFont, o.lineWidth, o.lengthFactor, o.boundary);
  }
};

class G2SStyleStore {
 public:
  using Entity = stepkit::Instance*;

  explicit G2SStyleStore(stepkit::Design* design);
  virtual ~G2SStyleStore();
  G2SStyleStore(const G2SStyleStore&) = delete;
  G2SStyleStore& operator=(const G2SStyleStore&) = delete;

  stepkit::Design* GetDesign() const { return design_; }

  // ---- a part's job: its entities made in a fragment of the design ------------------------
  // A store for the job: it looks up the shared entities of this store (which must neither
  // change nor go while the job's store is used) and makes the others in the fragment, in a
  // small store of its own; what the job puts on layers or lists as invisible waits, in order.
  std::unique_ptr<G2SStyleStore> ForJob(stepkit::DesignFragment& fragment) const;
  // The shared entities as they stand, for several jobs begun now, whose stores are then made
  // of it (ForJob) while this store goes on: what this store holds so far is frozen, shared
  // with the snapshot rather than copied.
  std::unique_ptr<G2SStyleStore> Snapshot();
  // Before the fragment's adoption: a shared entity the job made that this store has come to
  // hold meanwhile (made by a part adopted since the job began) is given up for this store's,
  // as the part would have used it made after that one, and so are the styles of a style
  // assignment given up (what else the job made may hold them, as a combined assignment does):
  // the pairs (the job's, this store's) are gathered into givenUp, for the fragment to give up
  // at once with others. Only what the job added is looked at.
  void ResolveJob(G2SStyleStore& job, const stepkit::DesignFragment& fragment,
                  std::vector<std::pair<Entity, Entity>>& givenUp) const;
  // After the adoption: the job's shared entities are this store's from now on, and its layer
  // and invisibility entries are made here in the order the job made them.
  void JoinJob(G2SStyleStore& job);
  // Whether the job said a warning said once per design that this store has said since the
  // job began: said again at the adoption, it would not be the one-thread run's.
  bool JobRepeatsOnceOnlyWarning(const G2SStyleStore& job) const {
    return job.clampReported_ && !job.clampBefore_ && clampReported_;
  }

  // Grid step of a colour channel; channels within it of each other share a colour.
  static std::int64_t ColourStep(double channel);

  // The colour_rgb of (red, green, blue); null when a channel is negative (no colour).
  // Channels above 1 are written as 1 (colour_rgb allows no more); the first request for a
  // grid cell decides the values written for it. Colours of pure channels are named.
  Entity GetColourRgb(double red, double green, double blue);
  // surface_style_transparent of t; null outside 0..1 (no transparency).
  Entity GetTransparentStyle(double t);
  // The presentation_style_assignment holding only the null style.
  Entity GetNullStyleAssignment();
  // The presentation_style_assignment of an annotation plane: a white fill area style.
  Entity GetFillAreaStyleAssignment();
  // pre_defined_curve_font (or its draughting subtype) by line-font index 1..5.
  Entity GetCurveFont(std::int32_t index, bool draughting);
  // pre_defined_point_marker_symbol by marker index 0..6; the unnamed pre_defined_marker for 7.
  Entity GetMarker(std::int32_t index);
  // surface_style_fill_area of a colour (null colour: null).
  Entity GetFillArea(const G2SAppearanceKey& key, Entity colour);

  // ---- per colour index (0 none, 1 red, 2 green, 3 blue, 4 yellow, 5 magenta, 6 cyan, 7 black,
  // 8 white), each made once; an index outside 0..8 is 0.
  // The draughting_pre_defined_colour of the index, named after it ("" for 0).
  Entity GetPreDefinedColour(std::int32_t index);
  // The curve_style of the index: named after it, the continuous draughting font, width 0.125,
  // the pre-defined colour.
  Entity GetColourCurveStyle(std::int32_t index);
  // The curve_or_render select of the index: it holds the index's curve style.
  Entity GetColourCurveOrRender(std::int32_t index) { return GetColourCurveStyle(index); }
  // The surface_style_boundary drawn with the index's curve style.
  Entity GetColourSurfaceBoundary(std::int32_t index);
  // The surface_style_parameter_line of the index: its curve style, two lines in u and in v.
  Entity GetColourParameterLine(std::int32_t index);
  // The surface_style_boundary drawn in an RGB colour, once per colour: a colour of pure
  // channels (each 0 or 1) takes its index's, with the pre-defined colour; null for a negative
  // channel.
  Entity GetBoundary(double red, double green, double blue);
  // Colour index of an RGB colour: each channel high from 0.5; (-1, -1, -1) is black.
  static std::int32_t ColourIndex(double red, double green, double blue);
  // Name of a colour index; "" for 0 and outside 1..8.
  static const char* ColourName(std::int32_t index);

  // Style assignments per appearance and kind; null when none was stored.
  enum class Kind { Point, Curve, Surface };
  Entity FindAssignment(Kind kind, const G2SAppearanceKey& key) const;
  void SetAssignment(Kind kind, const G2SAppearanceKey& key, Entity assignment);

  // The look of the volume whose faces are being converted: a face that looks the same needs
  // no style of its own. Null outside a volume.
  void SetCurrentVolumeLook(const G2SAppearanceKey* key, std::int32_t visibility) {
    hasVolumeLook_ = key != nullptr;
    if (key) volumeLook_ = *key;
    volumeVisibility_ = visibility;
    inheritedEdgeStyle_ = nullptr;
  }
  // The curve style the current volume's edges showed as their volume's: written with the
  // volume's own style, not on each edge. The first one counts; null when none.
  void SetInheritedEdgeStyle(Entity assignment) {
    if (hasVolumeLook_ && !inheritedEdgeStyle_) inheritedEdgeStyle_ = assignment;
  }
  Entity InheritedEdgeStyle() const { return inheritedEdgeStyle_; }
  // One assignment holding the styles of both (shared per pair); either alone when the other
  // is null.
  Entity GetCombinedAssignment(Entity first, Entity second);
  // Whether the volume whose faces are being converted is hidden: its faces are hidden with it,
  // not each by itself.
  bool CurrentVolumeHidden() const { return hasVolumeLook_ && volumeVisibility_ == 0; }
  bool SameAsCurrentVolume(const G2SAppearanceKey& key, std::int32_t visibility) const {
    return hasVolumeLook_ && visibility == volumeVisibility_ && !(key < volumeLook_) && !(volumeLook_ < key);
  }
  // An edge drawn in its volume's colour shows the volume's style: readers colour a solid's
  // edges from the solid's styled item, and a styled item per edge would make each a coloured
  // element of its own.
  bool SameColourAsCurrentVolume(const G2SAppearanceKey& key, std::int32_t visibility) const {
    return hasEdgeOwnerLook_ && visibility == edgeOwnerVisibility_ && edgeOwnerLook_.rgb[0] >= 0 &&
           key.rgb == edgeOwnerLook_.rgb;
  }
  // The look that the edges being converted are compared with: their volume's, or an isolated
  // face's (whose own style the face keeps). Null when none.
  void SetCurrentEdgeOwnerLook(const G2SAppearanceKey* key, std::int32_t visibility) {
    hasEdgeOwnerLook_ = key != nullptr;
    if (key) edgeOwnerLook_ = *key;
    edgeOwnerVisibility_ = visibility;
  }

  // ---- layers and invisibility -----------------------------------------------------------
  // Puts item on layer n (nothing for a negative n). A layer is its number and its text: layers
  // of one number with different texts stay apart (a file may put the same item on several
  // layers whose names give one number). Without a text, the item goes on the number's layer
  // with a text when there is one, else on one described "Layer <n>". A layer is named by its
  // number, unless that would join it to another of that number, or lose a negative number:
  // then by its text, when the text gives the number back. hidden: on the layer's invisible
  // assignment, which has the same name and is itself listed as invisible (a layer hides what
  // is on it).
  void AddItemToLayer(std::int32_t n, const std::string* description, Entity item, bool hidden = false);
  // Lists the styled item (or layer assignment) as invisible, once.
  void MarkInvisible(Entity item);
  // Puts item on the "Invisible Layer", itself invisible.
  void AddToInvisibleLayer(Entity item);
  bool HasLayerContent() const { return !layerOrder_.empty() || !invisibleLayerItems_.empty(); }
  // Writes the layer assignments and the invisibility gathered so far, and forgets them.
  void WriteLayersAndInvisibility();

 private:
  // Shared entities by key. What the store held when a snapshot was taken lies in sorted runs,
  // frozen then and shared with every snapshot; what came since, in a map of the store's own
  // (a job's store: all it holds). Runs are merged so that each is at least twice the next
  // newer: a look-up reads a few, and over a whole design an entry is copied a few times.
  template <class Key, class Value = Entity>
  class SharedMap {
   public:
    // Null when the key has no entry; newer entries hide older ones of the same key.
    const Value* Find(const Key& key) const;
    void Set(const Key& key, Value value) { own_[key] = std::move(value); }
    // Only when the key has no entry.
    void Add(const Key& key, const Value& value) {
      if (!Find(key)) own_.emplace(key, value);
    }
    const std::map<Key, Value>& Own() const { return own_; }
    std::map<Key, Value>& Own() { return own_; }
    // What is held joins the frozen runs; the copy shares them.
    SharedMap Freeze();

   private:
    using Run = std::vector<std::pair<Key, Value>>;
    std::vector<std::shared_ptr<const Run>> frozen_;  // oldest first
    std::map<Key, Value> own_;
  };
  using Rgb = std::array<std::int64_t, 3>;
  // The entry of key in map, this store's or its base's.
  template <class Key, class Value>
  const Value* Lookup(SharedMap<Key, Value> G2SStyleStore::*map, const Key& key) const {
    for (const G2SStyleStore* s = this; s; s = s->base_)
      if (const Value* found = (s->*map).Find(key)) return found;
    return nullptr;
  }
  template <class Key>
  Entity LookupEntity(SharedMap<Key> G2SStyleStore::*map, const Key& key) const {
    const Entity* found = Lookup(map, key);
    return found ? *found : nullptr;
  }
  // The styles of a style assignment the store holds, kept as it was made: a part written
  // before may have been written out of memory by now.
  std::vector<Entity> StylesOf(Entity assignment) const;
  void KeepStyles(Entity assignment);

  stepkit::Design* design_;
  // Of a job's store: the shared store it looks up, read only while the job's store is used.
  const G2SStyleStore* base_ = nullptr;
  SharedMap<Rgb> colours_;
  SharedMap<double> transparencies_;
  SharedMap<Rgb> fillAreas_;
  SharedMap<G2SAppearanceKey> assignments_[3];
  Entity nullStyleAssignment_ = nullptr;
  Entity fillAreaStyleAssignment_ = nullptr;
  std::array<Entity, 6> curveFonts_{};
  std::array<Entity, 6> draughtingCurveFonts_{};
  std::array<Entity, 8> markers_{};
  std::array<Entity, 9> preDefinedColours_{};
  std::array<Entity, 9> colourCurveStyles_{};
  std::array<Entity, 9> colourBoundaries_{};
  std::array<Entity, 9> colourParameterLines_{};
  SharedMap<Rgb> boundaries_;
  bool clampReported_ = false;
  bool clampBefore_ = false;  // of a job's store: the design's, as the job began
  SharedMap<std::pair<Entity, Entity>> combinedAssignments_;
  SharedMap<Entity, std::vector<Entity>> assignmentStyles_;
  Entity inheritedEdgeStyle_ = nullptr;
  bool hasVolumeLook_ = false;
  G2SAppearanceKey volumeLook_;
  std::int32_t volumeVisibility_ = 1;
  bool hasEdgeOwnerLook_ = false;
  G2SAppearanceKey edgeOwnerLook_;
  std::int32_t edgeOwnerVisibility_ = 1;

  struct Layer {
    bool described = false;  // its text was given, not made up
    std::vector<Entity> items;
    std::set<Entity> listed;
  };
  using LayerKey = std::tuple<std::int32_t, std::string, bool>;  // number, description, hidden
  std::map<LayerKey, Layer> layers_;
  std::vector<LayerKey> layerOrder_;  // first use
  std::vector<Entity> invisible_;
  std::set<Entity> invisibleListed_;
  std::vector<Entity> invisibleLayerItems_;
  std::set<Entity> invisibleLayerListed_;

  // A job's store: its layer and invisibility entries, kept in order for the shared store.
  struct Deferred {
    enum Kind : std::uint8_t { Layer, Invisible, InvisibleLayer } kind;
    std::int32_t number = -1;
    bool given = false;  // a description was given (perhaps empty)
    bool hidden = false;
    std::string description;
    Entity item = nullptr;
  };
  bool job_ = false;
  std::vector<Deferred> deferred_;
  // The entities of the slots and whether the once-only warning was said, copied into to.
  void CopySlotsInto(G2SStyleStore& to) const;
  // Calls f(job's entity, this store's or null) for every shared entity the job made or
  // looked up in its own slots, those that others are made of before them.
  template <class F>
  void ForEachJobEntity(G2SStyleStore& job, F f) const;
};
