#include "S2GStyle.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "LineFontNames.h"
#include "PontrelSettings.h"
#include "STEP2GUX.h"
#include "STEPUtil.h"
#include "gux.h"
#include "stepkit/stepkit.h"

namespace {

using stepkit::Instance;

using STEPUtil::EqualsNoCase;

std::vector<Instance*> Refs(const Instance* e, std::string_view attr) {
  const stepkit::Aggregate* a = e ? e->agg(attr) : nullptr;
  return a ? a->refs() : std::vector<Instance*>{};
}

void InitRecord(S2GDisplayStyle& s, int32_t kind, int32_t layer, const char* layerText) {
  std::memset(&s, 0, sizeof s);
  s.LineFont = kind == S2G_STYLE_POINT ? 7 : 1;
  s.Colour.Opacity = 0.0;
  s.Reset();
  if (kind == S2G_STYLE_POINT) s.LineFont = 7;
  if (PontrelSettings::ConvertLayer() && layer >= 0) {
    s.Layer = layer;
    s.LayerText = layerText;
  }
}

// Records hand layer texts on as plain pointers: kept in the run's set, terminated and stable.
const char* KeptText(S2GKeptTexts& texts, std::string_view text) {
  auto it = texts.find(text);
  if (it == texts.end()) it = texts.emplace(text).first;
  return it->c_str();
}

// The model's layer of an assignment: the number its name gives, and its description (else its
// name) as the text. A name giving a negative number (one system names hidden layers "-1") would
// read as no layer, losing the layer and what it hides: such a layer is layer 0 and keeps its
// name as the text, which the export writes back as the name.
void LayerOfAssignment(const Instance* assignment, int32_t* number, std::string_view* text) {
  std::optional<std::string_view> name = assignment->str(stepkit::attr::name);
  std::optional<std::string_view> desc = assignment->str(stepkit::attr::description);
  *number = STEPUtil::LayerNumberOfName(name.value_or(""));
  *text = {};
  if (*number < 0) {
    *number = 0;
    *text = *name;
  } else if (desc && !desc->empty()) {
    *text = *desc;
  } else if (name) {
    *text = *name;
  }
}

void ApplyLayerAssignment(S2GKeptTexts& texts, S2GDisplayStyle& s, const Instance* assignment) {
  if (assignment == nullptr || !PontrelSettings::ConvertLayer()) return;
  std::string_view text;
  LayerOfAssignment(assignment, &s.Layer, &text);
  s.LayerText = KeptText(texts, text);
  if (PontrelSettings::ConvertVisibility() && !IsVisibleItem(assignment)) {
    s.Visible = 0;
    s.LayerHidden = 1;
  }
}

// Whether the styled item styles its item in one context only (an assembly occurrence or a
// representation that places it): such a style belongs to that occurrence, never to the item
// wherever it is used.
bool IsContextualStyle(const Instance* styled) {
  if (styled->isa(stepkit::entity::context_dependent_over_riding_styled_item)) return true;
  for (Instance* psa : Refs(styled, stepkit::attr::styles))
    if (psa != nullptr && psa->isa(stepkit::entity::presentation_style_by_context)) return true;
  return false;
}

// The first styled item that styles the item everywhere.
Instance* FindOwnStyledItem(const Instance* item) {
  for (Instance* r : item->design().referrers(item))
    if (r->isa(stepkit::entity::styled_item) && !IsContextualStyle(r)) return r;
  return nullptr;
}

// The layer assignment that gives the item its layer: the item's own, else its styled item's.
Instance* FindLayerAssignment(Instance* item, Instance* styled) {
  if (!PontrelSettings::ConvertLayer()) return nullptr;
  Instance* assignment = STEPUtil::FindReferencingEntity(item, stepkit::entity::presentation_layer_assignment);
  if (assignment == nullptr && styled != nullptr)
    assignment = STEPUtil::FindReferencingEntity(styled, stepkit::entity::presentation_layer_assignment);
  return assignment;
}

void FindStyles(Instance* item, Instance** styled, Instance** assignment) {
  *styled = FindOwnStyledItem(item);
  *assignment = FindLayerAssignment(item, *styled);
}

std::vector<Instance*> LayerAssignmentsOf(const Instance* item) {
  std::vector<Instance*> found;
  for (Instance* r : item->design().referrers(item))
    if (r->isa(stepkit::entity::presentation_layer_assignment) &&
        std::find(found.begin(), found.end(), r) == found.end())
      found.push_back(r);
  return found;
}

// The entity inside a select value that may be wrapped.
Instance* SelectRef(const Instance* e, std::string_view attr) { return e ? e->ref(attr) : nullptr; }

bool ReadCurveStyle(const Instance* cs, S2GDisplayStyle& s, bool pmi) {
  int32_t id = GetStpColour(SelectRef(cs, stepkit::attr::curve_colour), &s.Colour);
  s.ColorId = id;
  s.LineFont = pmi ? GetStpPmiLineFont(cs) : GetStpLineFont(cs);
  s.WidthClass = pmi ? GetStpPmiLineWidthClass(cs) : GetStpLineWidthClass(cs);
  return id >= 0;
}

int32_t MarkerByName(std::string_view n) {
  if (EqualsNoCase(n, "asterisk")) return 0;
  if (EqualsNoCase(n, "circle") || EqualsNoCase(n, "ring")) return 1;
  if (EqualsNoCase(n, "dot")) return 2;
  if (EqualsNoCase(n, "plus")) return 3;
  if (EqualsNoCase(n, "square")) return 4;
  if (EqualsNoCase(n, "triangle")) return 5;
  if (EqualsNoCase(n, "x")) return 6;
  return 7;
}

bool ReadPointStyle(const Instance* ps, S2GDisplayStyle& s) {
  int32_t id = GetStpColour(SelectRef(ps, stepkit::attr::marker_colour), &s.Colour);
  s.ColorId = id;
  int32_t code = 7;
  const stepkit::Value* m = ps->get(stepkit::attr::marker);
  if (m != nullptr) {
    if (Instance* r = m->untyped().asRef(); r != nullptr && r->isa(stepkit::entity::pre_defined_marker)) {
      code = MarkerByName(r->str(stepkit::attr::name).value_or(""));
    } else {
      std::string_view en = m->untyped().asEnum();
      static const std::pair<const char*, int32_t> table[] = {{"dot", 2},    {"x", 6},      {"plus", 3},
                                                               {"asterisk", 0}, {"ring", 1}, {"square", 4},
                                                               {"triangle", 5}};
      for (const auto& [name, c] : table)
        if (en == name) code = c;
    }
  }
  if (code < 7) s.LineFont = code;
  return id >= 0 || code < 7;
}

bool ReadFillAreaStyle(const Instance* fas, S2GDisplayStyle& s) {
  for (Instance* f : Refs(fas, stepkit::attr::fill_styles)) {
    if (f != nullptr && f->isa(stepkit::entity::fill_area_style_colour)) {
      int32_t id = GetStpColour(SelectRef(f, stepkit::attr::fill_colour), &s.Colour);
      s.ColorId = id;
      return id >= 0;
    }
  }
  return false;
}

bool ReadSurfaceRendering(const Instance* r, S2GDisplayStyle& s) {
  const Instance* transparent = nullptr;
  for (Instance* p : Refs(r, stepkit::attr::properties))
    if (p != nullptr && p->isa(stepkit::entity::surface_style_transparent)) {
      transparent = p;
      break;
    }
  if (transparent == nullptr) return false;
  const double t = transparent->real(stepkit::attr::transparency).value_or(0.0);
  const double opacity = 1.0 - std::clamp(t, 0.0, 1.0);
  Instance* colour = SelectRef(r, stepkit::attr::surface_colour);
  if (colour == nullptr) {
    std::memset(&s.Colour, 0, sizeof s.Colour);
    s.Colour.Kind = 2;
    s.Colour.Red = opacity;
    s.ColorId = 0;
    return true;
  }
  s.ColorId = GetStpColour(colour, &s.Colour);
  if (s.Colour.Kind == 2) {
    s.Colour.Red = opacity;
  } else {
    s.Colour.Kind = 3;
    s.Colour.Opacity = opacity;
  }
  return true;
}

// Pass 1 rendering with transparency, pass 2 fill area, pass 3 boundary curve style.
bool ReadSurfaceSideStyle(const Instance* side, S2GDisplayStyle& s) {
  std::vector<Instance*> elems = Refs(side, stepkit::attr::styles);
  for (Instance* e : elems)
    if (e != nullptr && e->isa(stepkit::entity::surface_style_rendering_with_properties) && ReadSurfaceRendering(e, s))
      return true;
  for (Instance* e : elems)
    if (e != nullptr && e->isa(stepkit::entity::surface_style_fill_area) &&
        ReadFillAreaStyle(e->ref(stepkit::attr::fill_area), s))
      return true;
  for (Instance* e : elems) {
    Instance* cs =
        e && e->isa(stepkit::entity::surface_style_boundary) ? e->ref(stepkit::attr::style_of_boundary) : nullptr;
    if (cs != nullptr && cs->isa(stepkit::entity::curve_style) && ReadCurveStyle(cs, s, false)) return true;
  }
  return false;
}

void ReadSurfaceSideStyleToSet(const Instance* side, S2GDisplayStyle* set) {
  std::vector<Instance*> elems = Refs(side, stepkit::attr::styles);
  bool found = false;
  for (Instance* e : elems)
    if (!found && e != nullptr && e->isa(stepkit::entity::surface_style_rendering_with_properties))
      found = ReadSurfaceRendering(e, set[S2G_STYLE_SURFACE]);
  for (Instance* e : elems)
    if (!found && e != nullptr && e->isa(stepkit::entity::surface_style_fill_area))
      found = ReadFillAreaStyle(e->ref(stepkit::attr::fill_area), set[S2G_STYLE_SURFACE]);
  for (Instance* e : elems) {
    Instance* cs =
        e && e->isa(stepkit::entity::surface_style_boundary) ? e->ref(stepkit::attr::style_of_boundary) : nullptr;
    if (cs != nullptr && cs->isa(stepkit::entity::curve_style)) {
      ReadCurveStyle(cs, set[S2G_STYLE_SURFACE_BOUNDARY], false);
      break;
    }
  }
}

bool ReadTextStyle(const Instance* ts, S2GDisplayStyle& s) {
  Instance* ca = SelectRef(ts, stepkit::attr::character_appearance);
  if (ca != nullptr && ca->isa(stepkit::entity::text_style_for_defined_font)) {
    s.ColorId = GetStpColour(SelectRef(ca, stepkit::attr::text_colour), &s.Colour);
    return s.ColorId >= 0;
  }
  if (ts->isa(stepkit::entity::text_style_with_box_characteristics)) {
    s.LineFont = 2;
    return true;
  }
  return false;
}

bool IsPassedOver(const Instance* st) {
  return st->isa(stepkit::entity::pre_defined_presentation_style) || st->isa(stepkit::entity::symbol_style) ||
         st->isa(stepkit::entity::approximation_tolerance) || st->isa(stepkit::entity::externally_defined_style);
}

// NULL_STYLE(.NULL.): the enumeration member of presentation_style_select, a value and never an
// entity. It says "no style here" and carries nothing to read.
bool IsNullStyle(const stepkit::Value& v) { return v.kind() == stepkit::Value::Kind::Typed && v.typeName() == "null_style"; }

// The style entities of a styled item, in order; null styles are passed over.
std::vector<Instance*> StyleEntities(const Instance* styled) {
  std::vector<Instance*> out;
  for (Instance* psa : Refs(styled, stepkit::attr::styles)) {
    if (psa == nullptr) continue;
    const stepkit::Aggregate* a = psa->agg(stepkit::attr::styles);
    if (a == nullptr) continue;
    for (const stepkit::Value& v : *a) {
      if (IsNullStyle(v)) continue;
      Instance* st = v.untyped().asRef();
      if (st != nullptr) out.push_back(st);
    }
  }
  return out;
}

// The other form of an instance style: a styled item whose style assignment is a
// presentation_style_by_context naming the placing relationship itself or a representation of
// the occurrence's shape (context_dependent_shape_representation -> product_definition_shape
// <- shape_definition_representation). The first such styled item with an item is taken.
Instance* FindStyleByContext(const Instance* relationship) {
  std::vector<Instance*> contexts{const_cast<Instance*>(relationship)};
  for (Instance* cdsr :
       relationship->design().referrers(relationship, stepkit::entity::context_dependent_shape_representation)) {
    Instance* shape = cdsr->ref(stepkit::attr::represented_product_relation);
    if (shape == nullptr) continue;
    for (Instance* sdr : shape->design().referrers(shape, stepkit::entity::property_definition_representation))
      if (Instance* rep = sdr->ref(stepkit::attr::used_representation)) contexts.push_back(rep);
  }
  for (Instance* context : contexts)
    for (Instance* byContext : context->design().referrers(context, stepkit::entity::presentation_style_by_context)) {
      if (byContext->ref(stepkit::attr::style_context) != context) continue;
      for (Instance* styled : byContext->design().referrers(byContext, stepkit::entity::styled_item))
        if (styled->ref(stepkit::attr::item) != nullptr) return styled;
    }
  return nullptr;
}

}  // namespace

bool GetStpBoundaryColour(stepkit::Instance* item, S2GColourRecord* record) {
  if (item == nullptr || record == nullptr) return false;
  Instance* styled = FindOwnStyledItem(item);
  if (styled == nullptr) return false;
  for (Instance* st : StyleEntities(styled)) {
    Instance* side = st->isa(stepkit::entity::surface_style_usage) ? st->ref(stepkit::attr::style) : nullptr;
    if (side == nullptr) continue;
    bool filled = false;
    Instance* boundary = nullptr;
    for (Instance* e : Refs(side, stepkit::attr::styles)) {
      if (e == nullptr) continue;
      filled = filled || e->isa(stepkit::entity::surface_style_fill_area) ||
               e->isa(stepkit::entity::surface_style_rendering);
      if (boundary == nullptr && e->isa(stepkit::entity::surface_style_boundary))
        boundary = e->ref(stepkit::attr::style_of_boundary);
    }
    if (!filled || boundary == nullptr || !boundary->isa(stepkit::entity::curve_style)) continue;
    S2GColourRecord found;
    if (GetStpColour(SelectRef(boundary, stepkit::attr::curve_colour), &found) < 0) continue;
    *record = found;
    return true;
  }
  return false;
}

bool IsVisibleItem(const stepkit::Instance* entity) {
  if (entity == nullptr) return true;
  // An invisibility in one view's context hides nothing outside that view.
  for (Instance* r : entity->design().referrers(entity, stepkit::entity::invisibility))
    if (!r->isa(stepkit::entity::context_dependent_invisibility)) return false;
  return true;
}

bool IsHiddenInContext(const stepkit::Instance* entity, const stepkit::Instance* context) {
  if (entity == nullptr || context == nullptr) return false;
  for (Instance* r : entity->design().referrers(entity, stepkit::entity::context_dependent_invisibility))
    if (r->ref(stepkit::attr::presentation_context) == context) return true;
  return false;
}

int32_t GetKernelMarkerType(int32_t marker) {
  switch (marker) {
    case 0: return 4;
    case 1: return 5;
    case 2: return 1;
    case 3: return 2;
    case 4: return 8;
    case 5: return 6;
    case 6: return 3;
    default: return 0;
  }
}

int32_t GetStpColour(const stepkit::Instance* colour, S2GColourRecord* record) {
  if (colour == nullptr || record == nullptr) return -1;
  std::memset(record, 0, sizeof *record);
  int ir = 0, ig = 0, ib = 0;
  if (colour->isa(stepkit::entity::pre_defined_colour)) {
    struct Named {
      const char* name;
      int r, g, b;
      double dg;
    };
    static const Named table[] = {{"black", 0, 0, 0, 0},         {"red", 100, 0, 0, 0},
                                  {"green", 0, 100, 0, 1},       {"blue", 0, 0, 100, 0},
                                  {"yellow", 100, 100, 0, 1},    {"fuchsia", 100, 0, 100, 0},
                                  {"magenta", 100, 0, 100, 0},   {"aqua", 0, 100, 100, 1},
                                  {"cyan", 0, 100, 100, 1},      {"white", 100, 100, 100, 1},
                                  {"pink", 100, 66, 100, 0.66}, {"orange", 100, 33, 0, 0.33}};
    std::string_view name = colour->str(stepkit::attr::name).value_or("");
    const Named* hit = nullptr;
    for (const Named& n : table)
      if (EqualsNoCase(name, n.name)) hit = &n;
    if (hit != nullptr) {
      record->Kind = 1;
      record->Red = hit->r / 100.0;
      record->Green = hit->dg;
      record->Blue = hit->b / 100.0;
      ir = hit->r;
      ig = hit->g;
      ib = hit->b;
    } else {
      record->Kind = 2;
      record->Red = 1.0;
      ir = ig = ib = 100;
    }
  } else if (colour->isa(stepkit::entity::colour_rgb)) {
    auto channel = [](std::optional<double> c, double& d, int& i) {
      double v = c.value_or(0.0);
      if (!(v <= 1.0)) {
        d = 1.0;
        i = 100;
      } else if (!(v >= 0.0)) {
        d = 0.0;
        i = 0;
      } else {
        d = v;
        i = std::min(100, static_cast<int>(v * 100.0 + 0.5));
      }
    };
    channel(colour->real(stepkit::attr::red), record->Red, ir);
    channel(colour->real(stepkit::attr::green), record->Green, ig);
    channel(colour->real(stepkit::attr::blue), record->Blue, ib);
    record->Kind = 1;
  } else {
    // An unknown colour kind is no colour, not black.
    return -1;
  }
  int id = -1;
  ConvertRgbToId(ir, ig, ib, &id);
  return id;
}

int32_t GetStpLineFont(const stepkit::Instance* cs) {
  if (!PontrelSettings::ConvertLineType() || cs == nullptr) return 1;
  Instance* font = cs->ref(stepkit::attr::curve_font);
  if (font == nullptr || !font->isa(stepkit::entity::pre_defined_curve_font)) return 1;
  return LineFontIndexByName(font->str(stepkit::attr::name).value_or(""));
}

int32_t GetStpPmiLineFont(const stepkit::Instance* cs) {
  Instance* font = cs ? cs->ref(stepkit::attr::curve_font) : nullptr;
  if (font == nullptr) return 1;
  std::string_view n = font->str(stepkit::attr::name).value_or("");
  if (n == "continuous") return 1;
  if (n == "dashed") return 2;
  if (n == "dotted") return 7;
  return 1;
}

static std::optional<double> CurveWidth(const stepkit::Instance* cs, bool lengthOnly) {
  const stepkit::Value* w = cs ? cs->get(stepkit::attr::curve_width) : nullptr;
  if (w == nullptr || w->kind() != stepkit::Value::Kind::Typed) return std::nullopt;
  std::string_view t = w->typeName();
  if (lengthOnly ? t != "positive_length_measure" : (t != "positive_length_measure" && t != "length_measure"))
    return std::nullopt;
  return w->untyped().asReal();
}

int32_t GetStpLineWidthClass(const stepkit::Instance* cs) {
  if (!PontrelSettings::ConvertLineWidth()) return 1;
  std::optional<double> x = CurveWidth(cs, true);
  if (!x) return 1;
  if (*x < 0) return 0;
  if (*x < 0.15) return 1;
  if (*x < 0.3) return 2;
  if (*x < 0.5) return 3;
  if (*x < 0.7) return 4;
  if (*x < 0.9) return 5;
  return 6;
}

int32_t GetStpPmiLineWidthClass(const stepkit::Instance* cs) {
  std::optional<double> x = CurveWidth(cs, false);
  if (!x) return 1;
  static const double w[16] = {0.1, 0.13, 0.2, 0.3, 0.35, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.4, 2.0, 2.3, 2.6};
  for (int i = 0; i < 15; ++i)
    if (*x <= (w[i] + w[i + 1]) / 2.0) return i + 1;
  return 16;
}

void S2GDisplayStyle::Read(S2GKeptTexts& texts, stepkit::Instance* styledItem, stepkit::Instance* layerAssignment, int32_t kind,
                           int32_t layer, const char* layerText, bool curveStyleForSurface) {
  InitRecord(*this, kind, layer, layerText);
  ApplyLayerAssignment(texts, *this, layerAssignment);
  if (styledItem == nullptr) return;
  if (PontrelSettings::ConvertVisibility() && !IsVisibleItem(styledItem)) Visible = LayerHidden = 0;
  for (Instance* st : StyleEntities(styledItem)) {
    if (IsPassedOver(st)) continue;
    bool done = false;
    if (st->isa(stepkit::entity::point_style)) {
      if (kind == S2G_STYLE_POINT) done = ReadPointStyle(st, *this);
    } else if (st->isa(stepkit::entity::curve_style)) {
      if (kind == S2G_STYLE_CURVE || kind == S2G_STYLE_PMI || (kind == S2G_STYLE_SURFACE && curveStyleForSurface))
        done = ReadCurveStyle(st, *this, kind == S2G_STYLE_PMI);
    } else if (st->isa(stepkit::entity::surface_style_usage)) {
      if (kind == S2G_STYLE_SURFACE || kind == S2G_STYLE_SURFACE_BOUNDARY)
        done = ReadSurfaceSideStyle(st->ref(stepkit::attr::style), *this);
    } else if (st->isa(stepkit::entity::fill_area_style)) {
      done = ReadFillAreaStyle(st, *this);
    } else if (st->isa(stepkit::entity::text_style)) {
      if (kind == S2G_STYLE_TEXT) done = ReadTextStyle(st, *this);
    }
    if (done) break;
  }
}

S2GDisplayStyle GetStpItemStyle(S2GKeptTexts& texts, stepkit::Instance* item, int32_t kind, int32_t layer, const char* layerText,
                                bool curveStyleForSurface) {
  S2GDisplayStyle s;
  if (item == nullptr) {
    InitRecord(s, kind, layer, layerText);
    return s;
  }
  Instance *styled = nullptr, *assignment = nullptr;
  FindStyles(item, &styled, &assignment);
  s.Read(texts, styled, assignment, kind, layer, layerText, curveStyleForSurface);
  return s;
}

void ReadItemStyleSet(S2GKeptTexts& texts, stepkit::Instance* item, S2GDisplayStyle* set, int32_t layer, const char* layerText) {
  if (set == nullptr) return;
  Instance *styled = nullptr, *assignment = nullptr;
  if (item != nullptr) FindStyles(item, &styled, &assignment);
  for (int i = 0; i < S2G_STYLE_SET_SIZE; ++i) {
    InitRecord(set[i], i, layer, layerText);
    ApplyLayerAssignment(texts, set[i], assignment);
  }
  if (styled == nullptr) return;
  if (PontrelSettings::ConvertVisibility() && !IsVisibleItem(styled))
    for (int i = 0; i < S2G_STYLE_SET_SIZE; ++i) set[i].Visible = set[i].LayerHidden = 0;
  for (Instance* st : StyleEntities(styled)) {
    if (IsPassedOver(st)) continue;
    if (st->isa(stepkit::entity::point_style))
      ReadPointStyle(st, set[S2G_STYLE_POINT]);
    else if (st->isa(stepkit::entity::curve_style))
      ReadCurveStyle(st, set[S2G_STYLE_CURVE], false);
    else if (st->isa(stepkit::entity::surface_style_usage))
      ReadSurfaceSideStyleToSet(st->ref(stepkit::attr::style), set);
    else if (st->isa(stepkit::entity::fill_area_style))
      ReadFillAreaStyle(st, set[S2G_STYLE_SURFACE]);
    else if (st->isa(stepkit::entity::text_style))
      ReadTextStyle(st, set[S2G_STYLE_TEXT]);
  }
}

void STEP2GUX::GetInstanceStyle(Entity relationship, int32_t* visible, void* colourRecord) {
  if (relationship == nullptr || !relationship->isa(stepkit::entity::representation_relationship_with_transformation))
    return;
  Instance* op = relationship->ref(stepkit::attr::transformation_operator);
  if (op == nullptr) return;
  std::vector<Instance*> found;
  STEPUtil::CollectReferencingEntitiesByAttribute(
      relationship, stepkit::entity::context_dependent_over_riding_styled_item, stepkit::attr::style_context, found);
  Instance* chosen = nullptr;
  for (Instance* item : found) {
    const stepkit::Aggregate* ctx = item->agg(stepkit::attr::style_context);
    if (item->ref(stepkit::attr::item) == nullptr || ctx == nullptr || ctx->size() != 1) continue;
    chosen = item;
    break;
  }
  if (chosen == nullptr) chosen = FindStyleByContext(relationship);
  if (chosen == nullptr) return;
  Instance* assignment = STEPUtil::FindReferencingEntity(chosen, stepkit::entity::presentation_layer_assignment);
  S2GDisplayStyle s;
  std::memset(&s, 0, sizeof s);
  s.Read(run_.layerTexts, chosen, assignment, S2G_STYLE_SURFACE, -1, nullptr, false);
  if (visible != nullptr) *visible = s.Visible;
  if (colourRecord != nullptr) std::memcpy(colourRecord, &s.Colour, sizeof s.Colour);
}

void AddExtraLayers(stepkit::Instance* item, GxHandle element) {
  if (item == nullptr || element == nullptr || !PontrelSettings::ConvertLayer()) return;
  // The same search as the element's own layer: the item's assignments, else its styled item's;
  // the first became the element's layer.
  std::vector<Instance*> layers = LayerAssignmentsOf(item);
  if (layers.empty())
    if (Instance* styled = FindOwnStyledItem(item)) layers = LayerAssignmentsOf(styled);
  for (std::size_t i = 1; i < layers.size(); ++i) {
    int32_t number = 0;
    std::string_view text;
    LayerOfAssignment(layers[i], &number, &text);
    ax_AddElementExtraLayer(element, number, STEPUtil::DecodeStepText(std::string(text).c_str()).c_str());
  }
}

bool HasOwnLayer(stepkit::Instance* item) {
  return item != nullptr && FindLayerAssignment(item, FindOwnStyledItem(item)) != nullptr;
}

bool ApplyOwnLayer(S2GKeptTexts& texts, stepkit::Instance* item, S2GDisplayStyle& record) {
  Instance* assignment = item ? FindLayerAssignment(item, FindOwnStyledItem(item)) : nullptr;
  if (assignment == nullptr) return false;
  // hidden by what holds it: then not by its own layer
  const bool hiddenByHolder = !record.Visible && !record.LayerHidden;
  ApplyLayerAssignment(texts, record, assignment);
  if (hiddenByHolder) record.LayerHidden = 0;
  return true;
}

bool GetStpItemLayer(stepkit::Instance* item, int32_t* number, std::string* text, stepkit::Instance** assignment) {
  if (item == nullptr || !PontrelSettings::ConvertLayer()) return false;
  Instance* styled = nullptr;
  Instance* found = nullptr;
  FindStyles(item, &styled, &found);
  if (found == nullptr) return false;
  std::string_view raw;
  LayerOfAssignment(found, number, &raw);
  *text = STEPUtil::DecodeStepText(std::string(raw).c_str());
  if (assignment != nullptr) *assignment = found;
  return true;
}

void ApplyStyleFallback(S2GDisplayStyle& own, const S2GDisplayStyle& set) {
  if (own.ColorId >= 0) return;
  const int32_t layer = own.Layer;
  const char* text = own.LayerText;
  const int32_t visible = own.Visible && set.Visible;
  // hidden by what holds it as well: then it is hidden by itself
  const int32_t layerHidden = own.LayerHidden && set.Visible;
  own = set;
  own.Layer = layer;
  own.LayerText = text;
  own.Visible = visible;
  own.LayerHidden = layerHidden;
}

S2GDisplayStyle GetStpItemStyleInSet(S2GKeptTexts& texts, stepkit::Instance* item, int32_t kind,
                                     const S2GDisplayStyle& set) {
  S2GDisplayStyle style = GetStpItemStyle(texts, item, kind, -1, nullptr, false);
  const bool ownLayer = style.Layer >= 0;
  const bool hiddenByItself = !style.Visible && !style.LayerHidden;
  ApplyStyleFallback(style, set);
  if (!ownLayer && set.Layer >= 0) {
    style.Layer = set.Layer;
    style.LayerText = set.LayerText;
    style.LayerHidden = set.LayerHidden && !hiddenByItself;
  }
  return style;
}

S2GDisplayStyle GetStpItemStyleOr(S2GKeptTexts& texts, stepkit::Instance* item, int32_t kind, const S2GDisplayStyle& set,
                                  bool curveStyleForSurface) {
  S2GDisplayStyle style = GetStpItemStyle(texts, item, kind, -1, nullptr, curveStyleForSurface);
  ApplyStyleFallback(style, set);
  return style;
}
