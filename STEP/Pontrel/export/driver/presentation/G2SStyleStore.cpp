/*
 * Creates the STEP presentation entities that elements share (colours, curve styles, fill areas,
 * markers, style assignments) and hands out the same entity again for the same key or index. Small
 * fixed sets live in slot arrays, open-ended ones in SharedMaps. A job's store writes into a
 * DesignFragment, reads earlier entries through base_ and holds back its layer and invisibility
 * requests. Afterwards ResolveJob pairs the job's duplicates with this store's entities, JoinJob
 * takes over the rest and replays the requests, and WriteLayersAndInvisibility, called once the
 * joins are done, writes the collected layers and the invisibility.
 */
#include "G2SStyleStore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <stepkit/stepkit.h>

#include "STEPErrorReporter.h"
#include "STEPUtil.h"

namespace {

// Two channels count as the same colour within this step (far below what 8-bit displays
// tell apart), so a colour read back from a file meets its original.
constexpr double kColourStep = 2e-6;
// Half of kColourStep. GetBoundary tests its channels against the same value written out, so the
// two must change together.
constexpr double kPureTolerance = 1e-6;

// Name of a colour whose channels are each 0 or 1; "" otherwise.
const char* PureColourName(double r, double g, double b) {
  // Stores the channel as 0 or 1 and returns true, or returns false when it is near neither; one
  // such channel is enough to leave the colour unnamed.
  auto bit = [](double c, int* v) {
    if (std::fabs(c) <= kPureTolerance) return (*v = 0), true;
    if (std::fabs(c - 1.0) <= kPureTolerance) return (*v = 1), true;
    return false;
  };
  int ri = 0, gi = 0, bi = 0;
  if (!bit(r, &ri) || !bit(g, &gi) || !bit(b, &bi)) return "";
  // Red counts 4, green 2 and blue 1, so (1, 1, 0) gives 6, yellow. The order differs from the
  // colour indices of ColourName.
  static const char* const kNames[8] = {"black", "blue", "green", "cyan", "red", "magenta", "yellow", "white"};
  return kNames[ri * 4 + gi * 2 + bi];
}

// Both tables are read by index and their strings go into the file as the entity names, so their
// order must stay in step with the index codes. Marker 7 has no entry here; GetMarker handles it
// apart.
const char* const kMarkerNames[7] = {"asterisk", "circle", "dot", "plus", "square", "triangle", "x"};
const char* const kFontNames[6] = {"", "continuous", "dashed", "dotted", "chain", "chain double dash"};

// Stands in for a missing text in the layer keys; LayerName recognises it again and then writes
// the plain number.
std::string DefaultLayerText(std::int32_t number) { return "Layer " + std::to_string(number); }

// A layer's name: its number, unless other layers share it (shared: then its text, when a reader
// numbers the text as the layer) or its text is a negative number, which the import holds as
// layer 0.
std::string LayerName(std::int32_t number, const std::string& text, bool shared) {
  // With number 5 and the text "Walls" on an unshared layer the name is "5", and the text survives
  // as the description. A shared layer takes its text as name only if LayerNumberOfName gives 5
  // for that text too; otherwise it is also named "5".
  const std::int32_t given = STEPUtil::LayerNumberOfName(text);
  if (number == 0 && given < 0) return text;
  if (!shared || text == DefaultLayerText(number) || given != number) return std::to_string(number);
  return text;
}

}  // namespace

G2SStyleStore::G2SStyleStore(stepkit::Design* design) : design_(design) {}

G2SStyleStore::~G2SStyleStore() = default;

// Turns a channel into a whole number of steps so that colours can be map keys: 0.5 gives 250000
// and 1.0 gives 500000. A negative channel (no colour) gives -1, and values above 1 share the key
// of 1.
std::int64_t G2SStyleStore::ColourStep(double channel) {
  if (channel < 0.0) return -1;
  if (channel > 1.0) channel = 1.0;
  return static_cast<std::int64_t>(std::floor(channel / kColourStep + 0.5));
}

G2SStyleStore::Entity G2SStyleStore::GetColourRgb(double red, double green, double blue) {
  // Written as negated comparisons so that NaN is turned away along with negative channels; it
  // would otherwise reach the integer conversion in ColourStep.
  if (!design_ || !(red >= 0.0) || !(green >= 0.0) || !(blue >= 0.0)) return nullptr;
  const Rgb key{ColourStep(red), ColourStep(green), ColourStep(blue)};
  if (Entity found = LookupEntity(&G2SStyleStore::colours_, key)) return found;
  // Warned once per store, before the channels are cut, so that the message shows the values as
  // they came. A job's store inherits the flag and JoinJob hands it back.
  if ((red > 1.0 || green > 1.0 || blue > 1.0) && !clampReported_) {
    clampReported_ = true;
    ShowMessageLineF(STEP_MSG_WARNING, 0, "Colour channel above 1 written as 1 (%g, %g, %g)", red, green, blue);
  }
  // Cutting comes before naming, so (1.2, 0, 0) is written as 1, 0, 0 and named red.
  red = std::fmin(red, 1.0);
  green = std::fmin(green, 1.0);
  blue = std::fmin(blue, 1.0);
  Entity colour = design_->create(stepkit::entity::colour_rgb);
  colour->set(stepkit::attr::name, PureColourName(red, green, blue));
  colour->set(stepkit::attr::red, red);
  colour->set(stepkit::attr::green, green);
  colour->set(stepkit::attr::blue, blue);
  colours_.Set(key, colour);
  return colour;
}

G2SStyleStore::Entity G2SStyleStore::GetTransparentStyle(double t) {
  // The range check turns away -1 (no transparency) and NaN, which has no place in an ordered map.
  // Unlike colours, transparencies are keyed by their exact value, without rounding to a step.
  if (!design_ || !(t >= 0.0 && t <= 1.0)) return nullptr;
  if (Entity found = LookupEntity(&G2SStyleStore::transparencies_, t)) return found;
  Entity style = design_->create(stepkit::entity::surface_style_transparent);
  style->set(stepkit::attr::transparency, t);
  transparencies_.Set(t, style);
  return style;
}

G2SStyleStore::Entity G2SStyleStore::GetNullStyleAssignment() {
  if (!nullStyleAssignment_ && design_) {
    nullStyleAssignment_ = design_->create(stepkit::entity::presentation_style_assignment);
    nullStyleAssignment_->newAgg(stepkit::attr::styles).pushTyped("null_style", stepkit::Value::enumeration("null"));
    // Records the style list, which GetCombinedAssignment and ResolveJob look up by assignment.
    KeepStyles(nullStyleAssignment_);
  }
  return nullStyleAssignment_;
}

G2SStyleStore::Entity G2SStyleStore::GetFillAreaStyleAssignment() {
  if (!fillAreaStyleAssignment_ && design_) {
    Entity fillColour = design_->create(stepkit::entity::fill_area_style_colour);
    fillColour->set(stepkit::attr::name, "");
    // Goes through GetColourRgb so that this white is the same entity as the white of any coloured
    // element.
    fillColour->set(stepkit::attr::fill_colour, GetColourRgb(1.0, 1.0, 1.0));
    Entity fillStyle = design_->create(stepkit::entity::fill_area_style);
    fillStyle->set(stepkit::attr::name, "");
    fillStyle->newAgg(stepkit::attr::fill_styles).push(fillColour);
    fillAreaStyleAssignment_ = design_->create(stepkit::entity::presentation_style_assignment);
    fillAreaStyleAssignment_->newAgg(stepkit::attr::styles).push(fillStyle);
  }
  return fillAreaStyleAssignment_;
}

G2SStyleStore::Entity G2SStyleStore::GetCurveFont(std::int32_t index, bool draughting) {
  // Index 0 has no name, which no curve font may have: it is written as continuous.
  if (index < 1 || index > 5) index = 1;
  // The draughting fonts are a different entity type, so each kind has its own slots. Slot 0 of
  // both arrays stays empty, since index 0 has become 1.
  Entity& slot = draughting ? draughtingCurveFonts_[index] : curveFonts_[index];
  if (!slot && design_) {
    slot = design_->create(draughting ? stepkit::entity::draughting_pre_defined_curve_font
                                      : stepkit::entity::pre_defined_curve_font);
    slot->set(stepkit::attr::name, kFontNames[index]);
  }
  return slot;
}

G2SStyleStore::Entity G2SStyleStore::GetMarker(std::int32_t index) {
  if (index < 0 || index > 7) index = 7;
  Entity& slot = markers_[index];
  if (!slot && design_) {
    // Index 7 lies past the end of kMarkerNames and means no symbol, hence the plain
    // pre_defined_marker with an empty name.
    if (index == 7) {
      slot = design_->create(stepkit::entity::pre_defined_marker);
      slot->set(stepkit::attr::name, "");
    } else {
      slot = design_->create(stepkit::entity::pre_defined_point_marker_symbol);
      slot->set(stepkit::attr::name, kMarkerNames[index]);
    }
  }
  return slot;
}

G2SStyleStore::Entity G2SStyleStore::GetFillArea(const G2SAppearanceKey& key, Entity colour) {
  if (!colour || !design_) return nullptr;
  // Keyed by the colour alone: two appearances that differ only in transparency or line share one
  // fill area. The caller must pass the colour that belongs to key.rgb, because the first one
  // given stays in the map.
  if (Entity found = LookupEntity(&G2SStyleStore::fillAreas_, key.rgb)) return found;
  Entity fillColour = design_->create(stepkit::entity::fill_area_style_colour);
  fillColour->set(stepkit::attr::name, colour->str(stepkit::attr::name).value_or(""));
  fillColour->set(stepkit::attr::fill_colour, colour);
  Entity fillStyle = design_->create(stepkit::entity::fill_area_style);
  fillStyle->set(stepkit::attr::name, colour->str(stepkit::attr::name).value_or(""));
  fillStyle->newAgg(stepkit::attr::fill_styles).push(fillColour);
  Entity area = design_->create(stepkit::entity::surface_style_fill_area);
  area->set(stepkit::attr::fill_area, fillStyle);
  fillAreas_.Set(key.rgb, area);
  return area;
}

// Index 0 and anything out of range give the empty name, which GetPreDefinedColour writes for its
// unnamed colour.
const char* G2SStyleStore::ColourName(std::int32_t index) {
  static const char* const kNames[9] = {"", "red", "green", "blue", "yellow", "magenta", "cyan", "black", "white"};
  return index >= 1 && index <= 8 ? kNames[index] : "";
}

// Rounds each channel at 0.5 to find the nearest of the eight named colours: (0.6, 0.4, 0.1) has
// only red high, position 4, index 1, red. The result is 1..8 and never the unnamed 0.
std::int32_t G2SStyleStore::ColourIndex(double red, double green, double blue) {
  // Indexed by (red high, green high, blue high).
  static const std::int32_t kIndex[8] = {7, 3, 2, 6, 1, 5, 4, 8};
  return kIndex[(red >= 0.5 ? 4 : 0) + (green >= 0.5 ? 2 : 0) + (blue >= 0.5 ? 1 : 0)];
}

G2SStyleStore::Entity G2SStyleStore::GetPreDefinedColour(std::int32_t index) {
  if (index < 0 || index > 8) index = 0;
  Entity& slot = preDefinedColours_[index];
  if (!slot && design_) {
    slot = design_->create(stepkit::entity::draughting_pre_defined_colour);
    slot->set(stepkit::attr::name, ColourName(index));
  }
  return slot;
}

G2SStyleStore::Entity G2SStyleStore::GetColourCurveStyle(std::int32_t index) {
  if (index < 0 || index > 8) index = 0;
  // The reference stays valid while the getters below run, since they fill the slots of other
  // arrays.
  Entity& slot = colourCurveStyles_[index];
  if (!slot && design_) {
    slot = design_->create(stepkit::entity::curve_style);
    slot->set(stepkit::attr::name, ColourName(index));
    slot->set(stepkit::attr::curve_font, GetCurveFont(1, true));
    // The width attribute is a select, so the value has to carry its measure type; a bare number
    // would not say which member is meant.
    slot->setTyped(stepkit::attr::curve_width, "positive_length_measure", 0.125);
    slot->set(stepkit::attr::curve_colour, GetPreDefinedColour(index));
  }
  return slot;
}

G2SStyleStore::Entity G2SStyleStore::GetColourSurfaceBoundary(std::int32_t index) {
  if (index < 0 || index > 8) index = 0;
  Entity& slot = colourBoundaries_[index];
  if (!slot && design_) {
    slot = design_->create(stepkit::entity::surface_style_boundary);
    slot->set(stepkit::attr::style_of_boundary, GetColourCurveOrRender(index));
  }
  return slot;
}

G2SStyleStore::Entity G2SStyleStore::GetBoundary(double red, double green, double blue) {
  if (!design_ || red < 0.0 || green < 0.0 || blue < 0.0) return nullptr;
  const auto pure = [](double c) { return std::fabs(c) <= 1e-6 || std::fabs(c - 1.0) <= 1e-6; };
  // Pure colours take the boundary shared per index, with a pre-defined colour: (1, 0, 0) gets
  // that of index 1. Only mixed colours need a curve style of their own with a colour_rgb, kept by
  // rounded channels.
  if (pure(red) && pure(green) && pure(blue)) return GetColourSurfaceBoundary(ColourIndex(red, green, blue));
  const Rgb key{ColourStep(red), ColourStep(green), ColourStep(blue)};
  if (Entity found = LookupEntity(&G2SStyleStore::boundaries_, key)) return found;
  Entity style = design_->create(stepkit::entity::curve_style);
  style->set(stepkit::attr::name, "");
  style->set(stepkit::attr::curve_font, GetCurveFont(1, true));
  style->setTyped(stepkit::attr::curve_width, "positive_length_measure", 0.125);
  style->set(stepkit::attr::curve_colour, GetColourRgb(red, green, blue));
  Entity boundary = design_->create(stepkit::entity::surface_style_boundary);
  boundary->set(stepkit::attr::style_of_boundary, style);
  boundaries_.Set(key, boundary);
  return boundary;
}

G2SStyleStore::Entity G2SStyleStore::GetColourParameterLine(std::int32_t index) {
  if (index < 0 || index > 8) index = 0;
  Entity& slot = colourParameterLines_[index];
  if (!slot && design_) {
    slot = design_->create(stepkit::entity::surface_style_parameter_line);
    slot->set(stepkit::attr::style_of_parameter_lines, GetColourCurveOrRender(index));
    // The aggregate mixes u and v counts, told apart only by their type names, so both entries
    // must be typed.
    slot->newAgg(stepkit::attr::direction_counts)
        .pushTyped("u_direction_count", stepkit::Value::integer(2))
        .pushTyped("v_direction_count", stepkit::Value::integer(2));
  }
  return slot;
}

G2SStyleStore::Entity G2SStyleStore::FindAssignment(Kind kind, const G2SAppearanceKey& key) const {
  // Looks here first and then along the chain of base stores, so a job finds what was assigned
  // before it started, and the nearest store's entry wins.
  for (const G2SStyleStore* s = this; s; s = s->base_)
    if (const Entity* found = s->assignments_[static_cast<int>(kind)].Find(key)) return *found;
  return nullptr;
}

void G2SStyleStore::SetAssignment(Kind kind, const G2SAppearanceKey& key, Entity assignment) {
  // A null assignment is not remembered, so a later request for the same key is free to build it
  // again.
  if (!assignment) return;
  assignments_[static_cast<int>(kind)].Set(key, assignment);
  KeepStyles(assignment);
}

void G2SStyleStore::AddItemToLayer(std::int32_t n, const std::string* description, Entity item, bool hidden) {
  if (n < 0 || !item) return;
  // A job's layer requests wait in call order until JoinJob replays them on the joining store,
  // where items from different jobs meet on the same layer.
  if (job_) {
    deferred_.push_back({Deferred::Layer, n, description != nullptr, hidden, description ? *description : "", item});
    return;
  }
  const bool described = description && !description->empty();
  // Number, text and hidden state together make a layer, so "Walls" on 5 shown and "Walls" on 5
  // hidden are two. Without a text the key uses "Layer 5"; an element that gives exactly that text
  // meets the same entry and turns it into a described one.
  auto [it, added] = layers_.try_emplace(LayerKey{n, described ? *description : DefaultLayerText(n), hidden});
  Layer& layer = it->second;
  // Remembers the order of first use, in which the layers are later written.
  if (added) layerOrder_.push_back(it->first);
  layer.described = layer.described || described;
  // The set keeps an item from being listed twice while the vector keeps the order in which items
  // came.
  if (layer.listed.insert(item).second) layer.items.push_back(item);
}

G2SStyleStore::Entity G2SStyleStore::GetCombinedAssignment(Entity first, Entity second) {
  // With one side missing the other serves as it is, and two nulls give null, so no assignment is
  // created for a single set of styles.
  if (!first || !second) return first ? first : second;
  const std::pair<Entity, Entity> key(first, second);
  if (Entity found = LookupEntity(&G2SStyleStore::combinedAssignments_, key)) return found;
  Entity combined = design_->create(stepkit::entity::presentation_style_assignment);
  stepkit::Aggregate& styles = combined->newAgg(stepkit::attr::styles);
  // The new assignment refers to the same style entities, those of first before those of second.
  // The order is part of the key: (a, b) and (b, a) are two assignments.
  for (Entity from : {first, second})
    for (Entity style : StylesOf(from)) styles.push(style);
  combinedAssignments_.Set(key, combined);
  KeepStyles(combined);
  return combined;
}

void G2SStyleStore::KeepStyles(Entity assignment) {
  // The first record of an assignment stands. An assignment without a style list is recorded with
  // an empty one, so it too is found the next time.
  if (Lookup(&G2SStyleStore::assignmentStyles_, assignment)) return;
  const stepkit::Aggregate* held = assignment->agg(stepkit::attr::styles);
  assignmentStyles_.Set(assignment, held ? held->refs() : std::vector<Entity>());
}

std::vector<G2SStyleStore::Entity> G2SStyleStore::StylesOf(Entity assignment) const {
  if (const std::vector<Entity>* kept = Lookup(&G2SStyleStore::assignmentStyles_, assignment)) return *kept;
  // One the store holds not, made for one element: made just now.
  const stepkit::Aggregate* held = assignment->agg(stepkit::attr::styles);
  return held ? held->refs() : std::vector<Entity>();
}

void G2SStyleStore::MarkInvisible(Entity item) {
  // A job only notes the request; the duplicate check happens in the joining store, as two jobs
  // may hide the same item. A null item falls through both branches.
  if (item && job_) deferred_.push_back({Deferred::Invisible, -1, false, false, "", item});
  else if (item && invisibleListed_.insert(item).second) invisible_.push_back(item);
}

// Gathers items for the one layer named "Invisible Layer", which is hidden as a whole, instead of
// listing each item in the invisibility itself.
void G2SStyleStore::AddToInvisibleLayer(Entity item) {
  if (item && job_) deferred_.push_back({Deferred::InvisibleLayer, -1, false, false, "", item});
  else if (item && invisibleLayerListed_.insert(item).second) invisibleLayerItems_.push_back(item);
}

template <class Key, class Value>
const Value* G2SStyleStore::SharedMap<Key, Value>::Find(const Key& key) const {
  // Own entries are the newest, then the runs from last to first, so the latest value of a key
  // wins. A run is sorted by key; lower_bound stops at the first key not below the one sought, and
  // the second comparison tells whether it is equal.
  if (auto it = own_.find(key); it != own_.end()) return &it->second;
  for (auto run = frozen_.rbegin(); run != frozen_.rend(); ++run) {
    auto at = std::lower_bound((*run)->begin(), (*run)->end(), key,
                               [](const std::pair<Key, Value>& entry, const Key& k) { return entry.first < k; });
    if (at != (*run)->end() && !(key < at->first)) return &at->second;
  }
  return nullptr;
}

template <class Key, class Value>
G2SStyleStore::SharedMap<Key, Value> G2SStyleStore::SharedMap<Key, Value>::Freeze() {
  // Turns the own entries into a sorted, unchangeable run and returns a map sharing all runs, so a
  // snapshot copies pointers rather than entries. A last run up to twice the new one's size is
  // merged into it: with runs of 100 and 10, a new 6 absorbs the 10 (10 <= 12) to make 16, and
  // stops at the 100 (100 > 32). Each run thus stays more than twice as large as the next, which
  // keeps the number of runs Find must search small.
  if (!own_.empty()) {
    std::shared_ptr<const Run> run = std::make_shared<const Run>(own_.begin(), own_.end());
    own_.clear();
    // The newer of two runs wins a key both hold.
    while (!frozen_.empty() && frozen_.back()->size() <= 2 * run->size()) {
      const Run& older = *frozen_.back();
      auto merged = std::make_shared<Run>();
      merged->reserve(older.size() + run->size());
      auto o = older.begin();
      for (const auto& entry : *run) {
        // Copies the older keys below this one, then steps over an older entry with the same key,
        // so the merged run stays sorted and without duplicates.
        for (; o != older.end() && o->first < entry.first; ++o) merged->push_back(*o);
        if (o != older.end() && !(entry.first < o->first)) ++o;
        merged->push_back(entry);
      }
      merged->insert(merged->end(), o, older.end());
      // Only after the last copy, since older refers to this run and dropping it may free it.
      // Snapshots that hold the run keep it alive and unchanged.
      frozen_.pop_back();
      run = std::move(merged);
    }
    frozen_.push_back(std::move(run));
  }
  SharedMap copy;
  copy.frozen_ = frozen_;
  return copy;
}

void G2SStyleStore::CopySlotsInto(G2SStyleStore& to) const {
  // Takes only the slots and the warning flag. Layers, invisible items and deferred requests stay
  // behind, so they are not written twice.
  to.nullStyleAssignment_ = nullStyleAssignment_;
  to.fillAreaStyleAssignment_ = fillAreaStyleAssignment_;
  to.curveFonts_ = curveFonts_;
  to.draughtingCurveFonts_ = draughtingCurveFonts_;
  to.markers_ = markers_;
  to.preDefinedColours_ = preDefinedColours_;
  to.colourCurveStyles_ = colourCurveStyles_;
  to.colourBoundaries_ = colourBoundaries_;
  to.colourParameterLines_ = colourParameterLines_;
  to.clampReported_ = clampReported_;
}

std::unique_ptr<G2SStyleStore> G2SStyleStore::ForJob(stepkit::DesignFragment& fragment) const {
  auto job = std::make_unique<G2SStyleStore>(&fragment);
  job->job_ = true;
  // A plain pointer, so this store must outlive the job's. The keyed maps are reached through it,
  // but the slot getters look only at their own slot, which is why the slots are copied.
  job->base_ = this;
  CopySlotsInto(*job);
  job->clampBefore_ = clampReported_;
  return job;
}

std::unique_ptr<G2SStyleStore> G2SStyleStore::Snapshot() {
  auto copy = std::make_unique<G2SStyleStore>(design_);
  copy->base_ = base_;
  // Freezing moves this store's own entries into shared runs, so taking a snapshot changes how the
  // store holds them, though not what it finds. Entries added here later do not show up in the
  // copy.
  copy->colours_ = colours_.Freeze();
  copy->transparencies_ = transparencies_.Freeze();
  copy->fillAreas_ = fillAreas_.Freeze();
  // One map per Kind; a new Kind needs this count raised here, in ForEachJobEntity and in JoinJob.
  for (int k = 0; k < 3; ++k) copy->assignments_[k] = assignments_[k].Freeze();
  copy->boundaries_ = boundaries_.Freeze();
  copy->combinedAssignments_ = combinedAssignments_.Freeze();
  copy->assignmentStyles_ = assignmentStyles_.Freeze();
  CopySlotsInto(*copy);
  return copy;
}

// A colour is given up before the styles made of it.
template <class F>
void G2SStyleStore::ForEachJobEntity(G2SStyleStore& job, F f) const {
  // Hands f each entity by reference, so that it can replace it in the job, together with this
  // store's entity for the same key or slot, or null. Combined assignments are left out because
  // their keys may change first; ResolveJob treats them itself.
  auto maps = [&](auto& mine, const auto& theirs) {
    for (auto& [key, entity] : mine.Own()) {
      const Entity* found = theirs.Find(key);
      f(entity, found ? *found : nullptr);
    }
  };
  auto arrays = [&](auto& mine, const auto& theirs) {
    for (std::size_t i = 0; i < mine.size(); ++i) f(mine[i], theirs[i]);
  };
  maps(job.colours_, colours_);
  maps(job.transparencies_, transparencies_);
  arrays(job.preDefinedColours_, preDefinedColours_);
  arrays(job.curveFonts_, curveFonts_);
  arrays(job.draughtingCurveFonts_, draughtingCurveFonts_);
  arrays(job.markers_, markers_);
  arrays(job.colourCurveStyles_, colourCurveStyles_);
  arrays(job.colourBoundaries_, colourBoundaries_);
  arrays(job.colourParameterLines_, colourParameterLines_);
  maps(job.boundaries_, boundaries_);
  maps(job.fillAreas_, fillAreas_);
  for (int k = 0; k < 3; ++k) maps(job.assignments_[k], assignments_[k]);
  f(job.nullStyleAssignment_, nullStyleAssignment_);
  f(job.fillAreaStyleAssignment_, fillAreaStyleAssignment_);
}

void G2SStyleStore::ResolveJob(G2SStyleStore& job, const stepkit::DesignFragment& fragment,
                               std::vector<std::pair<Entity, Entity>>& givenUp) const {
  std::map<Entity, Entity> given;
  auto giveUpOne = [&](Entity made, Entity theirs) {
    // Only an entity made in the job's fragment can be given up. Slots copied from the base at the
    // start may also be non-null, but their entities belong to another design and stay.
    if (!made || !theirs || made == theirs || &made->design() != &fragment) return false;
    givenUp.emplace_back(made, theirs);
    given[made] = theirs;
    return true;
  };
  auto giveUp = [&](Entity& made, Entity theirs) {
    if (!giveUpOne(made, theirs)) return;
    // A style assignment's styles, which a combined assignment the job keeps may hold: the
    // part made after the one whose assignment it takes would have held that one's.
    const std::vector<Entity>* mine = job.assignmentStyles_.Find(made);
    const std::vector<Entity>* others = assignmentStyles_.Find(theirs);
    if (mine && others && mine->size() == others->size())
      for (std::size_t i = 0; i < mine->size(); ++i) giveUpOne((*mine)[i], (*others)[i]);
    // Comes last: made is the job's own slot or entry, and the lookup of its styles above needs
    // the old value.
    made = theirs;
  };
  ForEachJobEntity(job, giveUp);
  // A combined assignment is keyed by the two it combines, which may have been given up.
  std::map<std::pair<Entity, Entity>, Entity> combined;
  // Works on copies, as a map's keys cannot be changed in place, and rebuilds the map. If the job
  // combined (a1, b1) and a1 was given up for a0, the key becomes (a0, b1); should this store
  // already hold that pair, the job's combination is given up as well.
  for (auto [key, entity] : job.combinedAssignments_.Own()) {
    auto now = [&](Entity e) {
      auto it = given.find(e);
      return it == given.end() ? e : it->second;
    };
    const std::pair<Entity, Entity> resolved(now(key.first), now(key.second));
    const Entity* theirs = combinedAssignments_.Find(resolved);
    giveUp(entity, theirs ? *theirs : nullptr);
    combined.emplace(resolved, entity);
  }
  job.combinedAssignments_.Own() = std::move(combined);
  // What the job kept of its assignments' styles: of those given up, this store's stands.
  std::map<Entity, std::vector<Entity>> kept;
  // Must follow the combined assignments, which still read these lists and may give up further
  // styles. Lists of given-up assignments are dropped, and in the others each given-up style is
  // replaced by the one that stands.
  for (auto& [assignment, styles] : job.assignmentStyles_.Own()) {
    if (given.count(assignment)) continue;
    for (Entity& style : styles)
      if (auto it = given.find(style); it != given.end()) style = it->second;
    kept.emplace(assignment, std::move(styles));
  }
  job.assignmentStyles_.Own() = std::move(kept);
}

void G2SStyleStore::JoinJob(G2SStyleStore& job) {
  // The job's slots where this store has none; the keys only the job has.
  auto arrays = [](auto& mine, const auto& theirs) {
    // ResolveJob has to run first against this store in the same state: where both have an entity,
    // this store's stays here, and the job's must already have been replaced.
    for (std::size_t i = 0; i < mine.size(); ++i)
      if (!mine[i]) mine[i] = theirs[i];
  };
  arrays(preDefinedColours_, job.preDefinedColours_);
  arrays(curveFonts_, job.curveFonts_);
  arrays(draughtingCurveFonts_, job.draughtingCurveFonts_);
  arrays(markers_, job.markers_);
  arrays(colourCurveStyles_, job.colourCurveStyles_);
  arrays(colourBoundaries_, job.colourBoundaries_);
  arrays(colourParameterLines_, job.colourParameterLines_);
  if (!nullStyleAssignment_) nullStyleAssignment_ = job.nullStyleAssignment_;
  if (!fillAreaStyleAssignment_) fillAreaStyleAssignment_ = job.fillAreaStyleAssignment_;
  auto add = [](auto& mine, const auto& theirs) {
    for (const auto& [key, entity] : theirs.Own()) mine.Add(key, entity);
  };
  add(colours_, job.colours_);
  add(transparencies_, job.transparencies_);
  add(boundaries_, job.boundaries_);
  add(fillAreas_, job.fillAreas_);
  for (int k = 0; k < 3; ++k) add(assignments_[k], job.assignments_[k]);
  add(combinedAssignments_, job.combinedAssignments_);
  add(assignmentStyles_, job.assignmentStyles_);
  clampReported_ = clampReported_ || job.clampReported_;
  // Replayed in the order the job made them, so the order in which jobs are joined decides the
  // order of layers and items in the file. The list is cleared below so that nothing is replayed
  // twice.
  for (const Deferred& d : job.deferred_) {
    switch (d.kind) {
      case Deferred::Layer: AddItemToLayer(d.number, d.given ? &d.description : nullptr, d.item, d.hidden); break;
      case Deferred::Invisible: MarkInvisible(d.item); break;
      case Deferred::InvisibleLayer: AddToInvisibleLayer(d.item); break;
    }
  }
  job.deferred_.clear();
}

void G2SStyleStore::WriteLayersAndInvisibility() {
  if (!design_) return;
  // What went on a number's layer without a text joins the first with one; then the layers that
  // share a number are told apart by their texts.
  std::map<std::pair<std::int32_t, bool>, const LayerKey*> described;
  // Counts the described layers of each number, shown and hidden alike; more than one makes the
  // number shared for LayerName.
  std::map<std::int32_t, int> texts;
  for (const LayerKey& key : layerOrder_)
    if (layers_[key].described) {
      // Keeps the first described layer of each number and visibility. The pointers into
      // layerOrder_ stay valid because it does not change until the end.
      described.try_emplace({std::get<0>(key), std::get<2>(key)}, &key);
      ++texts[std::get<0>(key)];
    }
  for (const LayerKey& key : layerOrder_) {
    Layer& layer = layers_[key];
    // Looks up the same visibility only: a layer is hidden as a whole, so a shown item joined to a
    // hidden layer would vanish. Items put on 5 without a text join the first shown "Walls" on 5
    // if they are shown themselves.
    auto into = described.find({std::get<0>(key), std::get<2>(key)});
    if (layer.described || into == described.end()) continue;
    Layer& target = layers_[*into->second];
    for (Entity item : layer.items)
      if (target.listed.insert(item).second) target.items.push_back(item);
    // Emptied so that the writing loop below passes over it.
    layer.items.clear();
  }
  for (const LayerKey& key : layerOrder_) {
    const Layer& layer = layers_[key];
    if (layer.items.empty()) continue;
    const auto& [number, description, hidden] = key;
    Entity assignment = design_->create(stepkit::entity::presentation_layer_assignment);
    assignment->set(stepkit::attr::name, LayerName(number, description, texts[number] > 1));
    assignment->set(stepkit::attr::description, description);
    stepkit::Aggregate& items = assignment->newAgg(stepkit::attr::assigned_items);
    for (Entity item : layer.items) items.push(item);
    // Adds the layer to invisible_, so the invisibility can only be written after all layers. In a
    // job's store this would merely be deferred, so the method belongs on the store the jobs were
    // joined into.
    if (hidden) MarkInvisible(assignment);
  }
  // An empty layer would be invalid (its item set holds at least one); only a layer with
  // something on it is written, and hidden.
  if (!invisibleLayerItems_.empty()) {
    Entity layer = design_->create(stepkit::entity::presentation_layer_assignment);
    layer->set(stepkit::attr::name, "Invisible Layer");
    layer->set(stepkit::attr::description, "Invisible Layer");
    stepkit::Aggregate& items = layer->newAgg(stepkit::attr::assigned_items);
    for (Entity item : invisibleLayerItems_) items.push(item);
    MarkInvisible(layer);
  }
  if (!invisible_.empty()) {
    Entity invisibility = design_->create(stepkit::entity::invisibility);
    stepkit::Aggregate& items = invisibility->newAgg(stepkit::attr::invisible_items);
    for (Entity item : invisible_) items.push(item);
  }
  // A further call then writes nothing twice. The shared styles stay available.
  layers_.clear();
  layerOrder_.clear();
  invisible_.clear();
  invisibleListed_.clear();
  invisibleLayerItems_.clear();
  invisibleLayerListed_.clear();
}
