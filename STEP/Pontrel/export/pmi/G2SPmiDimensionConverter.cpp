/*
 * Turns a dimension annotation into its STEP semantic form: a location between two sides or a size
 * on one shape aspect, with its value, tolerance and notes. GetGuxSemantic must run first, because
 * it fills the fields that SetStpSemantic and its helpers later write without going back to the
 * annotation. SetStpSemantic picks location or size from the model's form and from how the related
 * elements fall into connected groups. It then creates the entity and has SetDimensionValue hang
 * the representation on it. Modifier codes and the representation name gather from several texts
 * into shared fields. Stages return zero on success and a code otherwise, with exceptions caught
 * and logged in the stage methods.
 */
#include "G2SPmiDimensionConverter.h"

#include <cstdlib>
#include <map>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SModelStore.h"
#include "G2SOptionAccessor.h"
#include "G2SUnit.h"
#include "PmiVocabulary.h"
#include "STEPErrorReporter.h"
#include "STEPUtilUnits.h"
#include "gux.h"
#include "gux_ann.h"
#include "ov_TzVztToStepOpt.h"
#include "PmiResult.h"

using Entity = G2SPmiDimensionConverter::Entity;
using RelatedElement = G2SPmiConverterBase::RelatedElement;

namespace {

// Symbol codes of the value record and codes of text escapes share one space.
using PmiVocabulary::kSymbolContinuousFeature;
using PmiVocabulary::kSymbolControlledRadius;
using PmiVocabulary::kSymbolDiameter;
using PmiVocabulary::kSymbolRadius;
using PmiVocabulary::kSymbolSphericalDiameter;
using PmiVocabulary::kSymbolSphericalRadius;
using PmiVocabulary::kSymbolSquare;
using PmiVocabulary::kSymbolStatistical;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

void ReportException(const char* where) { ShowMessageLineF(STEP_MSG_ERROR, 0, "Exception in %s", where); }

// Getters of the value record: a value only when the call succeeds and sets its flag.
bool GetInt(int (*getter)(GxHandle, int*, int*), GxHandle h, int& out) {
  // The result goes through locals, so a failed or unset read leaves the caller's variable as it
  // was. Callers rely on this to keep defaults for optional properties.
  int value = 0, set = 0;
  if (getter(h, &value, &set) != 0 || !set) return false;
  out = value;
  return true;
}
bool GetReal(int (*getter)(GxHandle, double*, int*), GxHandle h, double& out) {
  double value = 0.0;
  int set = 0;
  if (getter(h, &value, &set) != 0 || !set) return false;
  out = value;
  return true;
}
// An unset flag keeps the value already in out and is not forced to false, so the default of the
// member passed in decides what an absent property means.
void GetFlag(int (*getter)(GxHandle, int*, int*), GxHandle h, bool& out) {
  int value = 0;
  if (GetInt(getter, h, value)) out = value != 0;
}
// A text that is not found leaves out untouched, so an empty string after the call can mean either
// an empty text or none at all.
void GetText(int (*getter)(GxHandle, char**, int*, int*), GxHandle h, std::string& out) {
  bool found = false;
  std::string text = ReadAnnotationText(getter, h, &found);
  if (found) out = std::move(text);
}

// Pairs ordered by occurrence, then element, as unsigned numbers.
struct PairLess {
  // Handles are compared as integers because the built-in order of unrelated pointers is
  // unspecified. A null occurrence or element counts as zero here and so sorts ahead of the
  // others.
  bool operator()(const RelatedElement& a, const RelatedElement& b) const {
    const auto key = [](const RelatedElement& p) {
      return std::pair(reinterpret_cast<std::uintptr_t>(p.first), reinterpret_cast<std::uintptr_t>(p.second));
    };
    return key(a) < key(b);
  }
};
using Pool = std::set<RelatedElement, PairLess>;

// These are compared with the codes that ax_GetElementType returns. Elements of another type can
// be in the pool, but nothing grows from them.
constexpr unsigned char kFace = 6;
constexpr unsigned char kEdge = 2;

// Declared ahead because the two growth functions call each other: a face reaches its edges and an
// edge reaches its faces.
void GrowFromEdge(GxHandle occurrence, GxHandle edge, Pool& pool, std::vector<RelatedElement>& group);

// Moves the pair from the pool into the group; false when it was not in the pool.
bool Take(const RelatedElement& pair, Pool& pool, std::vector<RelatedElement>& group) {
  // A null element is refused before the pool is touched, so null pairs never join another
  // element's group. Each of them later ends up as a group of its own.
  if (!pair.second || pool.erase(pair) == 0) return false;
  group.push_back(pair);
  return true;
}

// Growth is bounded by the pool: a pair leaves it when it joins the group, so each element is
// grown from once and the depth is at most the number of related elements.
void GrowFromFace(GxHandle occurrence, GxHandle face, Pool& pool, std::vector<RelatedElement>& group) {
  // a face without neighbours is grown no further, not even along its edges
  const std::vector<GxHandle> faces = HandleList(face, ax_GetFaceAllConnectedFaces);
  if (faces.empty()) return;
  // The occurrence is carried along unchanged, so growth stays inside one occurrence. With (O1,
  // F1), (O1, F2) and (O2, F2) in the pool and F1 touching F2, growing from (O1, F1) takes (O1,
  // F2) and leaves (O2, F2) for another group.
  for (GxHandle next : faces)
    if (Take({occurrence, next}, pool, group)) GrowFromFace(occurrence, next, pool, group);
  // Edges come after the neighbouring faces, and only those still in the pool are taken. An edge
  // that is not itself a related element is not crossed here.
  for (GxHandle edge : HandleList(face, ax_GetFaceAllAroundEdge))
    if (Take({occurrence, edge}, pool, group)) GrowFromEdge(occurrence, edge, pool, group);
}

// An edge reaches only the faces on it, not other edges directly. Two related edges therefore join
// only through a related face. A failed query just ends the growth at this edge and is not
// reported.
void GrowFromEdge(GxHandle occurrence, GxHandle edge, Pool& pool, std::vector<RelatedElement>& group) {
  int count = 0;
  GxHandle* faces = nullptr;
  // The guard takes the address of the pointer, since the array is only filled in by the call
  // below. It has to stand before that call so that the early return is covered too.
  AxFreeGuard<GxHandle> guard(&faces);
  if (ax_GetEdgesAllConnectedFaces(1, &edge, 0, &count, &faces) != 0 || !faces) return;
  for (int i = 0; i < count; ++i)
    if (Take({occurrence, faces[i]}, pool, group)) GrowFromFace(occurrence, faces[i], pool, group);
}

}  // namespace

// Adds to what the caller already holds and clears nothing, so it can be run over several texts in
// turn. The name is overwritten only on a match, and when one text has both circled symbols the
// envelope requirement wins because it is tested last.
void ParseDimensionModifierText(const std::string& text, std::set<int>& codes, std::string& name) {
  if (Contains(text, "#{square}")) codes.insert(kSymbolSquare);
  if (Contains(text, "#{statistical-tolerance}")) codes.insert(kSymbolStatistical);
  if (Contains(text, "#{continuous-feature}")) codes.insert(kSymbolContinuousFeature);
  if (Contains(text, "#{i-circled}")) name = "independency";
  if (Contains(text, "#{e-circled}")) name = "envelope requirement";
}

// A null note, one without a label or one whose text cannot be read leaves codes and name as they
// were, which lets GetGuxSemantic loop over notes without checking each.
void ParseDimensionModifiersOfNote(GxHandle note, std::set<int>& codes, std::string& name) {
  if (!note) return;
  GxHandle label = nullptr;
  int set = 0;
  if (v3_GetNoteLabelText(note, &label, &set) != 0 || !label) return;
  bool found = false;
  const std::string text = ReadAnnotationText(v3_GetTextString, label, &found);
  if (found) ParseDimensionModifierText(text, codes, name);
}

// Runs the same parser that GetGuxSemantic uses on notes, into throwaway results, so the answer
// agrees with what a note would actually contribute. A symbol added to ParseDimensionModifierText
// is recognised here without further change.
bool NoteHasDimensionModifier(GxHandle note) {
  if (!note) return false;
  std::set<int> codes;
  std::string name;
  ParseDimensionModifiersOfNote(note, codes, name);
  return !codes.empty() || !name.empty();
}

// Reads the type straight from annotation_ and not from type_, so it does not depend on
// GetGuxSemantic having run. An unreadable type and one outside the listed ranges both give the
// general name.
std::string G2SPmiDimensionConverter::PmiGeometryType() {
  try {
    int type = 0;
    if (!GetInt(v3_GetDimensionType, annotation_, type)) return "general dimension";
    if (type == 1 || type == 3) return "linear dimension";
    if (type == 5) return "angular dimension";
    if (type >= 6 && type <= 9) return "radial dimension";
    if (type >= 10 && type <= 14) return "diameter dimension";
    if (type == 20 || type == 21) return "ordinate dimension";
    return "general dimension";
  } catch (...) {
    ReportException("G2SPmiDimensionConverter::PmiGeometryType");
    return "general dimension";
  }
}

// Linear types are tested first, then angular ones. Whatever remains is called a curved distance,
// so a new straight type has to be added to the first test.
std::string G2SPmiDimensionConverter::GetDimensionalLocationName(int type) {
  if (type == 1 || type == 2 || type == 22) return PmiVocabulary::kLinearDistance;
  if (PmiVocabulary::IsAngularDimension(type)) return "angle";
  return PmiVocabulary::kCurvedDistance;
}

// The order of the tests matters: symbols in the prefix or the codes outrank the dimension type. A
// type 1 dimension with "#{diameter}" in its prefix is named a diameter and not a thickness. The
// codes include the value record's own symbol, which GetGuxSemantic adds to them.
std::string G2SPmiDimensionConverter::GetDimensionalSizeName(int type, const std::set<int>& codes,
                                                             const std::string& prefix, bool spherical) {
  if (Contains(prefix, "#{diameter}") || codes.count(kSymbolDiameter))
    return spherical ? "spherical diameter" : "diameter";
  if (Contains(prefix, "#{spherical-diameter}") || codes.count(kSymbolSphericalDiameter)) return "spherical diameter";
  if (Contains(prefix, "#{spherical-radius}") || Contains(prefix, "SR") || codes.count(kSymbolSphericalRadius))
    return "spherical radius";
  if (type == 3 || type == 18 || (type >= 23 && type <= 25)) return "curve length";
  if (type >= 10 && type <= 15) return spherical ? "spherical diameter" : "diameter";
  if (type >= 6 && type <= 9) return spherical ? "spherical radius" : "radius";
  if (type == 1 || type == 2) return "thickness";
  // An angular size has no name of its own here. The empty result is handed to
  // DimensionNameToWrite together with the detailed name.
  if (PmiVocabulary::IsAngularDimension(type)) return "";
  return "curve length";
}

// Looks for an explicit spherical symbol first, in the prefix or as the symbol type. A plain
// letter S counts only beside a diameter or radius symbol, since in other prefixes it may be
// ordinary text.
bool G2SPmiDimensionConverter::IsSpherical() const {
  if (Contains(prefix_, "#{spherical-diameter}") || Contains(prefix_, "#{spherical-radius}") ||
      Contains(prefix_, "S#{diameter}"))
    return true;
  if (symbolType_ == kSymbolSphericalDiameter || symbolType_ == kSymbolSphericalRadius) return true;
  if (symbolType_ == kSymbolDiameter || symbolType_ == kSymbolRadius) {
    if (prefix_ == "S") return true;
    // The S must be a separate word at the very end. For "4x S" the match is at 2 and 2 + 2 equals
    // the length 4, so it counts. For "4x SR" the length is 5, so it does not.
    const std::size_t at = prefix_.find(" S");
    return at != std::string::npos && at + 2 == prefix_.size();
  }
  return false;
}

// Splits the pairs into sets that hang together through shared faces and edges. If F1 touches F2
// and F3 stands apart, the result is {F1, F2} and {F3}. A failed type query gives an empty list,
// which SplitLocationElements treats as no split at all.
std::vector<std::vector<RelatedElement>> G2SPmiDimensionConverter::GroupConnectedElements(
    const std::vector<RelatedElement>& pairs) {
  std::vector<std::vector<RelatedElement>> groups;
  // Building the set drops duplicate pairs and fixes the order in which seeds are considered,
  // whatever order the caller's list had.
  Pool pool(pairs.begin(), pairs.end());
  while (!pool.empty()) {
    RelatedElement seed = *pool.begin();
    // The first face in pool order is preferred as seed, and only a pool without faces starts from
    // its first pair. Groups containing faces are thus found before those made of edges or other
    // elements alone.
    for (const RelatedElement& pair : pool) {
      unsigned char type = 0;
      if (pair.second && ax_GetElementType(pair.second, &type) != 0) return {};
      if (pair.second && type == kFace) {
        seed = pair;
        break;
      }
    }
    if (!seed.second) seed = *pool.begin();
    // The seed has to leave the pool before growth starts. Otherwise a neighbour could take it
    // again and put it in the group twice, and a seed that grows nowhere would keep the loop from
    // ending.
    pool.erase(seed);
    std::vector<RelatedElement> group{seed};
    unsigned char type = 0;
    if (seed.second && ax_GetElementType(seed.second, &type) != 0) return {};
    if (seed.second && type == kFace)
      GrowFromFace(seed.first, seed.second, pool, group);
    else if (seed.second && type == kEdge)
      GrowFromEdge(seed.first, seed.second, pool, group);
    groups.push_back(std::move(group));
  }
  return groups;
}

// Returns true only when both sides have been filled. Both outputs are cleared on entry, so after
// false they are empty and SetStpSemantic can fill them by its own rule.
bool G2SPmiDimensionConverter::SplitLocationElements(int type, const std::string& prefix, const std::set<int>& codes,
                                                     const std::vector<RelatedElement>& pairs,
                                                     std::vector<RelatedElement>& first,
                                                     std::vector<RelatedElement>& second) {
  first.clear();
  second.clear();
  // Diameters and the radial and diametral types measure one feature, so they are never split,
  // however many elements they are tied to.
  if (Contains(prefix, "#{diameter}") || codes.count(kSymbolDiameter) || Contains(prefix, "#{spherical-diameter}") ||
      codes.count(kSymbolSphericalDiameter) || (type >= 6 && type <= 15))
    return false;
  // Two pairs are taken as the two sides in the order given, without asking whether they touch.
  // Connectivity matters only from three pairs on, where it is no longer plain which element
  // belongs to which side.
  if (pairs.size() == 2) {
    first.push_back(pairs[0]);
    second.push_back(pairs[1]);
    return true;
  }
  if (pairs.size() < 3) return false;
  const std::vector<std::vector<RelatedElement>> groups = GroupConnectedElements(pairs);
  if (groups.size() < 2) return false;
  // The set is used only for sorting: it puts the members in handle order so that the side does
  // not depend on the path the growth took.
  Pool inOrder(groups[0].begin(), groups[0].end());
  first.assign(inOrder.begin(), inOrder.end());
  // All groups after the first make up the second side. Groups of 2, 1 and 3 elements give sides
  // of 2 and 4. Sorting is done within each group, so the groups themselves stay in the order
  // found.
  for (std::size_t g = 1; g < groups.size(); ++g) {
    Pool group(groups[g].begin(), groups[g].end());
    second.insert(second.end(), group.begin(), group.end());
  }
  return true;
}

// A single pair is converted directly. For several, elements that cannot be converted are skipped
// and repeated aspects collapse in the set, so null comes back only when none could be converted.
// The several-pair path wraps its result in a multiple element aspect even if just one distinct
// aspect is left.
Entity G2SPmiDimensionConverter::RelatedElementGroup(const std::vector<RelatedElement>& pairs) {
  if (pairs.empty()) return nullptr;
  if (pairs.size() == 1) return ConvertRelatedElement(pairs.front());
  std::set<Entity> distinct;
  for (const RelatedElement& pair : pairs)
    if (Entity aspect = ConvertRelatedElement(pair)) distinct.insert(aspect);
  if (distinct.empty()) return nullptr;
  return CreateMultipleElementShapeAspect(std::vector<Entity>(distinct.begin(), distinct.end()));
}

// Works on aspects already converted, over the half-open range from..to cut off at the end of the
// list. Nulls and repeats are dropped while the model's order is kept, which a std::set of
// pointers would lose. A single distinct aspect is returned as it is, without a wrapper.
Entity G2SPmiDimensionConverter::AspectOfSide(std::size_t from, std::size_t to) {
  std::vector<Entity> distinct;
  for (std::size_t i = from; i < to && i < relatedAspects_.size(); ++i)
    if (Entity aspect = relatedAspects_[i]; aspect && std::find(distinct.begin(), distinct.end(), aspect) == distinct.end())
      distinct.push_back(aspect);
  if (distinct.size() <= 1) return distinct.empty() ? nullptr : distinct.front();
  return CreateMultipleElementShapeAspect(distinct);
}

int G2SPmiDimensionConverter::GetGuxSemantic(GxHandle annotation) {
  if (!annotation) return PMI_NO_INPUT;
  try {
    int flag = 0;
    if (v3_IsAnnDimension(annotation, &flag) != 0 || !flag) return PMI_STAGE_2;
    if (!GetInt(v3_GetDimensionType, annotation, type_)) return PMI_STAGE_3;
    // Only the type above is required. The reads from here on are optional, and a property that is
    // not set leaves its member at the value it had.
    GetInt(v3_GetDimensionForm, annotation, form_);
    GetText(v3_GetDimensionName, annotation, detailedName_);
    GetInt(v3_GetDimensionRelatingCount, annotation, relatingCount_);
    GetFlag(v3_GetDimensionDirected, annotation, directed_);
    GetFlag(v3_GetDimensionBasicFlag, annotation, basic_);
    GetFlag(v3_GetDimensionReferenceFlag, annotation, reference_);
    GetFlag(v3_GetDimensionFakeFlag, annotation, fake_);
    bool found = false;
    const std::string dimensionSuffix = ReadAnnotationText(v3_GetDimensionSuffix, annotation, &found);
    // The first of three sources for codes_ and representationName_, followed by the attached
    // notes and the suffix of the value record. Codes add up, while a name found later replaces an
    // earlier one.
    if (found) ParseDimensionModifierText(dimensionSuffix, codes_, representationName_);
    if (store_) {
      auto notes = store_->DimensionNotes.find(annotation);
      if (notes != store_->DimensionNotes.end())
        for (GxHandle note : notes->second) ParseDimensionModifiersOfNote(note, codes_, representationName_);
    }
    if (unit_) unitKind_ = static_cast<std::int32_t>(unit_->GetAnnotationUnitSystem(annotation));

    GxHandle value = nullptr;
    int set = 0;
    // A dimension without a value record is not an error: the block is skipped and reading still
    // succeeds.
    if (v3_GetDimensionStructuredValue(annotation, &value, &set) == 0 && set && value) {
      hasValue_ = GetReal(v3_GetStructuredValueValue, value, value_);
      GetInt(v3_GetStructuredValueSymbolType, value, symbolType_);
      GetInt(v3_GetStructuredValueDecimal, value, valueDecimals_);
      GetFlag(v3_GetStructuredValueValueLeadingZero, value, valueLeadingZero_);
      GetFlag(v3_GetStructuredValueValueTrailingZero, value, valueTrailingZero_);
      GetText(v3_GetStructuredValueValueAsString, value, valueText_);
      GetText(v3_GetStructuredValuePrefix, value, prefix_);
      GetText(v3_GetStructuredValueSuffix, value, suffix_);
      // A controlled radius can be given as the symbol type or as text in the prefix. Both end up
      // as the same code, so later steps need to look only in codes_.
      if (symbolType_ == kSymbolControlledRadius || Contains(prefix_, "#{circular-radius}"))
        codes_.insert(kSymbolControlledRadius);
      if (!suffix_.empty()) ParseDimensionModifierText(suffix_, codes_, representationName_);
      int symbol = 0, symbolSet = 0;
      v3_GetStructuredValueSymbolType(value, &symbol, &symbolSet);
      // Zero is left out as no symbol. Any other code joins those found in texts, where both
      // GetDimensionalSizeName and SetDimensionModifier look it up.
      if (symbol != 0) codes_.insert(symbol);
      int rep = 0;
      // The representation picks one reader: 1 and 2 hold tolerances, 3 to 5 hold limits, and any
      // other value, including an unset one taken as 0, reads neither. A failed read is reported
      // as a property loss and the dimension is still exported with its nominal value.
      if (!GetInt(v3_GetStructuredValueToleranceRep, value, rep)) rep = 0;
      if ((rep == 1 || rep == 2) && GetDimensionToleranceValue(value) != 0)
        ReportPropertyLoss("Dimension tolerance values");
      else if (rep >= 3 && rep <= 5 && GetDimensionImmediateValue(value) != 0)
        ReportPropertyLoss("Dimension immediate values");
      std::string fit;
      GetText(v3_GetStructuredValueHoleFitToleranceClassAsString, value, fit);
      // Kind and class are set together so that they always describe the same fit. There is room
      // for one fit only, so a shaft class read below takes the place of a hole class.
      if (!fit.empty()) fitKind_ = "hole", fitClass_ = fit;
      fit.clear();
      GetText(v3_GetStructuredValueShaftFitToleranceClassAsString, value, fit);
      if (!fit.empty()) fitKind_ = "shaft", fitClass_ = fit;
    }
    if (options_ && options_->ConvertCustomSemanticText) semanticTexts_ = GetCustomSemanticText(annotation);
    return PMI_OK;
  } catch (...) {
    ReportException("G2SPmiDimensionConverter::GetGuxSemantic");
    return PMI_EXCEPTION;
  }
}

// Shared by tolerances and limits, which differ only in the getters passed in. Both numbers are
// required, while texts and format settings are optional. A failure at the lower bound leaves the
// upper one already stored, so callers must raise their flag only after a zero return.
int G2SPmiDimensionConverter::ReadBounds(GxHandle value, const BoundGetters& getters, Bounds& bounds,
                                         const char* where) {
  if (!value) return PMI_NO_INPUT;
  try {
    if (!GetReal(getters.upper, value, bounds.upper)) return PMI_STAGE_2;
    if (!GetReal(getters.lower, value, bounds.lower)) return PMI_STAGE_3;
    GetText(getters.upperText, value, bounds.upperText);
    GetText(getters.lowerText, value, bounds.lowerText);
    GetInt(v3_GetStructuredValueToleranceDecimal, value, toleranceDecimals_);
    GetFlag(v3_GetStructuredValueToleranceLeadingZero, value, toleranceLeadingZero_);
    GetFlag(v3_GetStructuredValueToleranceTrailingZero, value, toleranceTrailingZero_);
    return PMI_OK;
  } catch (...) {
    ReportException(where);
    return PMI_EXCEPTION;
  }
}

// The flag is set last, once both bounds are in place, because SetDimensionValue looks at nothing
// else before writing them. A nonzero code from ReadBounds is passed on unchanged.
int G2SPmiDimensionConverter::GetDimensionToleranceValue(GxHandle value) {
  const BoundGetters getters{v3_GetStructuredValueToleranceUpper, v3_GetStructuredValueToleranceLower,
                             v3_GetStructuredValueToleranceUpperAsString,
                             v3_GetStructuredValueToleranceLowerAsString};
  if (const int rc = ReadBounds(value, getters, tolerance_, "G2SPmiDimensionConverter::GetDimensionToleranceValue"))
    return rc;
  GetText(v3_GetStructuredValueTolerancePlusMinusAsString, value, plusMinusText_);
  hasTolerance_ = true;
  return 0;
}

// Limits go into their own bounds, but ReadBounds keeps their decimals and zero settings in the
// tolerance format members, which SetDimensionImmediateValue reads back.
int G2SPmiDimensionConverter::GetDimensionImmediateValue(GxHandle value) {
  const BoundGetters getters{v3_GetStructuredValueImmediateUpper, v3_GetStructuredValueImmediateLower,
                             v3_GetStructuredValueImmediateUpperAsString,
                             v3_GetStructuredValueImmediateLowerAsString};
  if (const int rc = ReadBounds(value, getters, limits_, "G2SPmiDimensionConverter::GetDimensionImmediateValue"))
    return rc;
  hasLimits_ = true;
  return 0;
}

int G2SPmiDimensionConverter::SetStpSemantic(Entity callout, Entity shapeAspect, bool& created) {
  // without a callout (semantic PMI alone) no placeholder or presentation link is written
  try {
    // Set before anything is written, so the caller sees true even when a later step returns an
    // error code.
    created = true;
    stepkit::Design& design = *store_->GetDesign();
    std::vector<RelatedElement> first, second;
    // a form the model names decides; otherwise two sides make a location
    bool location = form_ != kSizeForm && SplitLocationElements(type_, prefix_, codes_, relatedElements_, first, second);
    if (!location && form_ == kLocationForm) {
      // a location the file gave stays one, even when its elements do not fall into two
      // separate sides: the first element against the others, or one side on both ends
      location = true;
      // The conditional keeps the iterator within an empty list. With no elements both sides stay
      // empty, with one the second side is empty, and with four they get 1 and 3. Empty sides are
      // dealt with further down.
      first.assign(relatedElements_.begin(), relatedElements_.begin() + (relatedElements_.empty() ? 0 : 1));
      second.assign(relatedElements_.begin() + first.size(), relatedElements_.end());
    }
    // a directed location's sides as the model keeps them, the origin first; an undirected one
    // is the same measure either way round and keeps the sides its elements fall into
    const std::size_t relating = static_cast<std::size_t>(relatingCount_);
    // There must be at least one aspect on each side: with 2 relating aspects out of 5 the sides
    // are 0..1 and 2..4. A negative count turns into a huge number in the cast and fails the size
    // test.
    const bool sidesKept = form_ == kLocationForm && directed_ && relating > 0 && relating < relatedAspects_.size();
    if (sidesKept) location = true;
    if (location) {
      Entity a = sidesKept ? AspectOfSide(0, relating) : RelatedElementGroup(first);
      Entity b = sidesKept ? AspectOfSide(relating, relatedAspects_.size()) : RelatedElementGroup(second);
      // A location named by the model is kept even with a side missing. The first side borrows the
      // second, or else the overall shape aspect, and the second then borrows the first, so both
      // ends may be the same aspect. Without that form a missing side is an error.
      if (form_ == kLocationForm && (!a || !b)) {
        if (!a) a = b ? b : shapeAspect;
        if (!b) b = a;
        if (a) ReportPropertyLoss("Location Side");
      }
      if (!a) return PMI_STAGE_2;
      if (!b) return PMI_STAGE_3;
      // The angular test comes first in the choice below, so a directed angle becomes an
      // angular_location, though its sides still follow the relating count.
      const bool angular = PmiVocabulary::IsAngularDimension(type_);
      // a directed location keeps its direction only while its sides are the model's own
      location_ = design.create(angular     ? "angular_location"
                                : sidesKept ? "directed_dimensional_location"
                                            : "dimensional_location");
      location_->set(stepkit::attr::name,
                     PmiVocabulary::DimensionNameToWrite(GetDimensionalLocationName(type_), detailedName_, false));
      location_->set(stepkit::attr::relating_shape_aspect, a);
      location_->set(stepkit::attr::related_shape_aspect, b);
      if (PmiVocabulary::IsAngularDimension(type_)) location_->setEnum(stepkit::attr::angle_selection, "equal");
    } else {
      // A size needs both related elements and the aspect made for them, and each lack has its own
      // return code.
      if (relatedElements_.empty()) return PMI_STAGE_5;
      if (!shapeAspect) return PMI_STAGE_4;
      size_ = design.create(PmiVocabulary::IsAngularDimension(type_) ? stepkit::entity::angular_size
                                                                     : stepkit::entity::dimensional_size);
      size_->set(stepkit::attr::name,
                 PmiVocabulary::DimensionNameToWrite(GetDimensionalSizeName(type_, codes_, prefix_, IsSpherical()),
                                                     detailedName_, true));
      size_->set(stepkit::attr::applies_to, shapeAspect);
      if (PmiVocabulary::IsAngularDimension(type_)) size_->setEnum(stepkit::attr::angle_selection, "equal");
    }
    // The value is attached before the callout is linked. If it fails, FinishSemanticEntity is not
    // reached, although the location or size has already been created in the design.
    if (SetDimensionValue(GetSemanticEntity()) != 0) return PMI_STAGE_6;
    FinishSemanticEntity(callout, GetSemanticEntity());
    return PMI_OK;
  } catch (...) {
    ReportException("G2SPmiDimensionConverter::SetStpSemantic");
    return PMI_EXCEPTION;
  }
}

// Builds the display format of a number. Legacy mode, or decimals of -1, takes it from the text as
// shown, and an empty text then gives no qualifier. Otherwise it is worked out from the value and
// the format settings.
Entity G2SPmiDimensionConverter::Qualifier(const std::string& text, double value, int decimals, bool leadingZero,
                                           bool trailingZero, bool sign) const {
  if ((options_ && options_->ConvertValuePrecisionInLegacyMode) || decimals == -1)
    return text.empty() ? nullptr : store_->GetValueFormatQualifierFromText(text);
  return store_->GetValueFormatQualifierFromValue(value, decimals, unitKind_, leadingZero, trailingZero, sign);
}

// A dimension without a value counts as success and is left with no representation. That test
// comes before the one on the characteristic, so a null characteristic matters only when there is
// something to attach.
int G2SPmiDimensionConverter::SetDimensionValue(Entity characteristic) {
  if (!hasValue_) return PMI_OK;
  if (!characteristic) return PMI_NO_INPUT;
  try {
    double number = value_;
    std::string text = valueText_;
    // When the option is off, a fake dimension keeps its location or size but gets no value, and
    // this too counts as success.
    if (fake_) {
      if (!options_ || !options_->ConvertFakeDimension) return PMI_OK;
      // The value of a fake dimension is what its text shows: the first number in it.
      bool parsed = false;
      // Drops one leading character at a time until strtod can read a number. "R12.5" fails, then
      // "12.5" gives 12.5. The text is left starting at that number, and a text that runs out
      // unread means no value is written.
      while (!text.empty()) {
        char* end = nullptr;
        const double read = std::strtod(text.c_str(), &end);
        if (end != text.c_str()) {
          number = read;
          parsed = true;
          break;
        }
        text.erase(0, 1);
      }
      if (!parsed) return PMI_OK;
    }
    stepkit::Design& design = *store_->GetDesign();
    Entity representation = design.create(stepkit::entity::shape_dimension_representation);
    representation->set(stepkit::attr::name, representationName_);
    // The list starts empty and is filled in a fixed order: nominal value, then any limits, then
    // the notes. Tolerances and fits are not items here but are tied to the characteristic.
    representation->newAgg(stepkit::attr::items);
    representation->set(stepkit::attr::context_of_items, context_);
    Entity link = design.create(stepkit::entity::dimensional_characteristic_representation);
    link->set(stepkit::attr::dimension, characteristic);
    link->set(stepkit::attr::representation, representation);

    Entity qualifier = Qualifier(text, value_, valueDecimals_, valueLeadingZero_, valueTrailingZero_, false);
    Entity nominal = STEPUtil::CreateMeasureItemWithFormat(design, number, type_, unitKind_, qualifier);
    if (!nominal) return PMI_STAGE_2;
    nominal->set(stepkit::attr::name, "nominal value");
    AppendTo(representation, stepkit::attr::items, nominal);

    // Logs the inner return code and gives back an outer one naming the step, so a caller that
    // sees 30 knows the tolerance failed and finds the detail in the log.
    const auto step = [](const char* name, int rc, int code) {
      ShowMessageLineF(STEP_MSG_ERROR, 0, "%s() = %d in %s()", name, rc, "G2SPmiDimensionConverter::SetDimensionValue");
      return code;
    };
    // At most one of the three is written. Tolerance values or limits read from the model take
    // precedence over a fit class, which is used only when neither exists and the option asks for
    // it.
    if (hasTolerance_) {
      if (const int rc = SetDimensionToleranceValue(characteristic)) return step("SetDimensionToleranceValue", rc, 30);
    } else if (hasLimits_) {
      if (const int rc = SetDimensionImmediateValue(representation)) return step("SetDimensionImmediateValue", rc, 40);
    } else if (options_ && options_->ConvertLimitsAndFits && !fitClass_.empty()) {
      if (const int rc = SetDimensionLimitsAndFits(characteristic)) return step("SetDimensionLimitsAndFits", rc, 50);
    }
    if (const int rc = SetDimensionModifier(representation)) return step("SetDimensionModifier", rc, 60);
    return PMI_OK;
  } catch (...) {
    ReportException("G2SPmiDimensionConverter::SetDimensionValue");
    return PMI_EXCEPTION;
  }
}

int G2SPmiDimensionConverter::SetDimensionToleranceValue(Entity characteristic) {
  if (!characteristic) return PMI_NO_INPUT;
  try {
    stepkit::Design& design = *store_->GetDesign();
    Entity upper = nullptr, lower = nullptr;
    // The same rule as in Qualifier, repeated because the plus-minus case below formats both
    // bounds through a different store call.
    const bool fromText = (options_ && options_->ConvertValuePrecisionInLegacyMode) || toleranceDecimals_ == -1;
    // One text standing for both bounds gives one qualifier, shared by upper and lower. Without it
    // each bound gets its own from its own text or value.
    if (!plusMinusText_.empty()) {
      upper = lower = fromText ? store_->GetValueFormatQualifierFromText(plusMinusText_)
                               : store_->GetValueFormatQualifierFromValues(
                                     tolerance_.upper, tolerance_.lower, toleranceDecimals_, unitKind_,
                                     toleranceLeadingZero_, toleranceTrailingZero_, true);
    } else {
      upper = Qualifier(tolerance_.upperText, tolerance_.upper, toleranceDecimals_, toleranceLeadingZero_,
                        toleranceTrailingZero_, true);
      lower = Qualifier(tolerance_.lowerText, tolerance_.lower, toleranceDecimals_, toleranceLeadingZero_,
                        toleranceTrailingZero_, true);
    }
    // Both bounds are written as read, with no change of sign, so the lower one must already carry
    // its own. They are plain measures and not representation items, since they belong to the
    // tolerance_value.
    Entity upperBound = STEPUtil::CreateMeasureWithFormat(design, tolerance_.upper, type_, unitKind_, upper);
    Entity lowerBound = STEPUtil::CreateMeasureWithFormat(design, tolerance_.lower, type_, unitKind_, lower);
    Entity value = design.create(stepkit::entity::tolerance_value);
    value->set(stepkit::attr::lower_bound, lowerBound);
    value->set(stepkit::attr::upper_bound, upperBound);
    Entity tolerance = design.create(stepkit::entity::plus_minus_tolerance);
    tolerance->set(stepkit::attr::range, value);
    tolerance->set(stepkit::attr::toleranced_dimension, characteristic);
    return PMI_OK;
  } catch (...) {
    ReportException("G2SPmiDimensionConverter::SetDimensionToleranceValue");
    return PMI_EXCEPTION;
  }
}

// Limits are added to the representation as two more items beside the nominal value, told apart by
// their names, and no tolerance entity is made.
int G2SPmiDimensionConverter::SetDimensionImmediateValue(Entity representation) {
  if (!representation) return PMI_NO_INPUT;
  try {
    stepkit::Design& design = *store_->GetDesign();
    const bool fromText = (options_ && options_->ConvertValuePrecisionInLegacyMode) || toleranceDecimals_ == -1;
    // Differs from Qualifier in one respect: when formatting from the number, a limit of exactly 0
    // gets no qualifier. The limit itself is still written.
    const auto qualifier = [&](double limit, const std::string& text) -> Entity {
      if (fromText) return text.empty() ? nullptr : store_->GetValueFormatQualifierFromText(text);
      if (limit == 0.0) return nullptr;
      return store_->GetValueFormatQualifierFromValue(limit, toleranceDecimals_, unitKind_, toleranceLeadingZero_,
                                                      toleranceTrailingZero_, false);
    };
    Entity upper = STEPUtil::CreateMeasureItemWithFormat(design, limits_.upper, type_, unitKind_,
                                                         qualifier(limits_.upper, limits_.upperText));
    Entity lower = STEPUtil::CreateMeasureItemWithFormat(design, limits_.lower, type_, unitKind_,
                                                         qualifier(limits_.lower, limits_.lowerText));
    // Both items are checked before either is appended, so a failure cannot leave the
    // representation with just one limit.
    if (!upper || !lower) return PMI_STAGE_2;
    upper->set(stepkit::attr::name, "upper limit");
    lower->set(stepkit::attr::name, "lower limit");
    AppendTo(representation, stepkit::attr::items, upper);
    AppendTo(representation, stepkit::attr::items, lower);
    return PMI_OK;
  } catch (...) {
    ReportException("G2SPmiDimensionConverter::SetDimensionImmediateValue");
    return PMI_EXCEPTION;
  }
}

int G2SPmiDimensionConverter::SetDimensionLimitsAndFits(Entity characteristic) {
  if (!characteristic) return PMI_NO_INPUT;
  try {
    stepkit::Design& design = *store_->GetDesign();
    // The class is split at its first digit: "H7" gives form variance "H" and grade "7". Without a
    // digit, substr takes the whole text as the form and the grade is left empty.
    const std::size_t digit = fitClass_.find_first_of("0123456789");
    Entity fits = design.create(stepkit::entity::limits_and_fits);
    fits->set(stepkit::attr::form_variance, fitClass_.substr(0, digit));
    fits->set(stepkit::attr::zone_variance, fitKind_);
    fits->set(stepkit::attr::grade, digit == std::string::npos ? std::string() : fitClass_.substr(digit));
    fits->set(stepkit::attr::source, "");
    Entity tolerance = design.create(stepkit::entity::plus_minus_tolerance);
    tolerance->set(stepkit::attr::range, fits);
    tolerance->set(stepkit::attr::toleranced_dimension, characteristic);
    return PMI_OK;
  } catch (...) {
    ReportException("G2SPmiDimensionConverter::SetDimensionLimitsAndFits");
    return PMI_EXCEPTION;
  }
}

// Writes the notes in two ways: basic or reference as an item of its own, and the modifier codes
// together as one compound item.
int G2SPmiDimensionConverter::SetDimensionModifier(Entity representation) {
  if (!representation) return PMI_NO_INPUT;
  try {
    stepkit::Design& design = *store_->GetDesign();
    const auto note = [&](const char* description) {
      Entity item = design.create(stepkit::entity::descriptive_representation_item);
      item->set(stepkit::attr::name, "dimensional note");
      item->set(stepkit::attr::description, description);
      return item;
    };
    // A dimension flagged both basic and reference gets only the "theoretical" note.
    if (basic_ || reference_)
      AppendTo(representation, stepkit::attr::items, note(basic_ ? "theoretical" : "auxiliary"));
    // Notes are collected first, so that the compound item is made only when at least one code has
    // a note. As codes_ is a set, a symbol found in both a suffix and a note is written once.
    stepkit::Value set = design.aggregate();
    bool any = false;
    for (int code : codes_) {
      const char* text = PmiVocabulary::DimensionModifierNote(code);
      // Some codes have no note text, and these are passed over without being reported.
      if (!text) continue;
      set.asAggregate()->push(note(text));
      any = true;
    }
    if (any) {
      Entity compound = design.create(stepkit::entity::compound_representation_item);
      compound->set(stepkit::attr::name, "dimensional note");
      compound->set(stepkit::attr::item_element, design.typed("set_representation_item", set));
      AppendTo(representation, stepkit::attr::items, compound);
    }
    return PMI_OK;
  } catch (...) {
    ReportException("G2SPmiDimensionConverter::SetDimensionModifier");
    return PMI_EXCEPTION;
  }
}
