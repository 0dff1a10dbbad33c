#include "QSTStatistics.h"

#include <set>
#include <string_view>
#include <vector>

#include "AxFreeGuard.h"
#include "PontrelModelOps.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux_ann.h"
#include "gux_attr.h"
#include "gux_camera.h"
#include "gux_env.h"
#include "gux_v2.h"
#include "gux_v3.h"

namespace {

// The file name without its folders and its last extension. Windows paths are the ones the
// test rounds name, so '\' wins over '/', and a drive letter's ':' ends a folder too.
std::string_view BaseName(std::string_view path) {
  std::size_t start = path.rfind('\\');
  if (start == std::string_view::npos) start = path.rfind('/');
  if (start == std::string_view::npos) start = path.rfind(':');
  start = start == std::string_view::npos ? 0 : start + 1;
  std::string_view rest = path.substr(start);
  std::size_t dot = rest.rfind('.');
  return dot == std::string_view::npos ? rest : rest.substr(0, dot);
}

// Split at every '-'; a trailing '-' leaves no empty last token.
std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t dash = text.find('-', from);
    if (dash == std::string_view::npos) dash = text.size();
    tokens.push_back(text.substr(from, dash - from));
    from = dash + 1;
  }
  return tokens;
}

// A getter succeeded: it returned 0 and marked the value set. Takes the flag by address so
// that it is read after the call, not before.
bool Succeeded(int rc, const int* set) { return rc == 0 && *set != 0; }

}  // namespace

// ---- options -------------------------------------------------------------------------------

void QSTOptionCreator::Create(QSTOption& option, const std::string& path) const {
  option = QSTOption();
  std::string_view base = BaseName(path);
  if (base.empty()) return;

  std::vector<std::string_view> tokens = Tokens(base);
  auto token = [&tokens](std::size_t i) { return i < tokens.size() ? std::string(tokens[i]) : std::string(); };
  if (!tokens.empty() && tokens[0] == "jpmi") {
    option.model = "jpmi_" + token(1);
    option.systemN = token(2);
  } else {
    option.model = std::string(base.substr(0, 6));
    std::string_view system = base.size() > 7 ? base.substr(7) : std::string_view();
    option.systemN = std::string(system.substr(0, system.find('-')));
  }

  if (!option.systemN.empty() && option.systemN[0] == 'e') {
    option.systemT = "stp";
    for (std::string* text : {&option.pmiSemanticTxt, &option.pmiSemanticValprop, &option.elemVisibility,
                              &option.pmiGraphicPres, &option.pmiPresentValprop, &option.pmiLinkedPresRep})
      *text = "full supp.";
    option.pmiSavedviewValprop = "ltd. supp.";
    option.pmiPresPlaceholder = "ltd. supp.";
  }
}

// ---- counts and views ----------------------------------------------------------------------

QSTPmiCounts& QSTPmiCounts::operator+=(const QSTPmiCounts& other) {
  dimensions += other.dimensions;
  datums += other.datums;
  datumTargets += other.datumTargets;
  tolerances += other.tolerances;
  composTols += other.composTols;
  labels += other.labels;
  return *this;
}

bool SavedViewLess(const QSTSavedView& a, const QSTSavedView& b) {
  bool aMbd = a.name.compare(0, 3, "MBD") == 0;
  bool bMbd = b.name.compare(0, 3, "MBD") == 0;
  if (aMbd != bMbd) return aMbd;
  return a.name < b.name;
}

QSTPmiCounts QSTCAxIFSPCalculator::CountComponentPmi(GxHandle component) const {
  QSTPmiCounts counts;
  if (component == nullptr) return counts;
  GxHandle representation = STEPUtil::GetComponentUsedRepresentation(component);
  if (representation == nullptr) return counts;

  int occurrenceCount = 0;
  GxHandle* occurrences = nullptr;
  AxFreeGuard<GxHandle> freeOccurrences(&occurrences);
  if (v3_GetCompRepAllUsingOccurrence(representation, &occurrenceCount, &occurrences) != 0 || occurrenceCount <= 0 ||
      occurrences == nullptr)
    return counts;

  int count = 0;
  GxHandle* attributes = nullptr;
  AxFreeGuard<GxHandle> freeAttributes(&attributes);
  if (v3_GetOccurrenceAllAttributeOfTypeInMainOwner(occurrences[0], GX_ATTR_ANNOTATION, &count, &attributes) != 0 ||
      attributes == nullptr)
    return counts;

  for (int i = 0; i < count; ++i) {
    GxHandle annotation = nullptr;
    if (v3_GetAttributeVzt2Attribute(attributes[i], &annotation) != 0 || annotation == nullptr) continue;
    int complete = 0;
    if (v3_IsCompletedCompositeAnnotation(annotation, &complete) != 0 || complete == 0) continue;
    int type = 0, set = 0;
    if (!Succeeded(v3_GetAnnType(annotation, &type, &set), &set)) continue;

    switch (type) {
      case V3_ANN_NOTE: {
        GxHandle label = nullptr;
        if (Succeeded(v3_GetNoteLabelText(annotation, &label, &set), &set) && label != nullptr) ++counts.labels;
        break;
      }
      case V3_ANN_DATUM: {
        char* label = nullptr;
        int length = 0;
        AxFreeGuard<char> freeLabel(&label);
        if (Succeeded(v3_GetDatumLabelString(annotation, &label, &length, &set), &set) && label != nullptr)
          ++counts.datums;
        break;
      }
      case V3_ANN_DATUM_TARGET: {
        GxHandle datum = nullptr;
        if (Succeeded(v3_GetDatumTargetDatum(annotation, &datum, &set), &set) && datum != nullptr) ++counts.datumTargets;
        break;
      }
      case V3_ANN_GDT: {
        int rows = 0;
        if (Succeeded(v3_GetGdtNumRows(annotation, &rows, &set), &set) && rows > 0) {
          counts.tolerances += rows;
          counts.composTols += rows - 1;
        }
        break;
      }
      case V3_ANN_DIMENSION: {
        // a semantic dimension: one whose size or location the file gave; a callout read
        // without semantics draws a dimension the column does not count
        int form = 0;
        if (!Succeeded(v3_GetDimensionForm(annotation, &form, &set), &set) || form == 0) break;
        int elementCount = 0;
        GxHandle* elements = nullptr;
        AxFreeGuard<GxHandle> freeElements(&elements);
        if (Succeeded(v3_GetAnnRelElem(annotation, &elementCount, &elements, &set), &set) && elements != nullptr &&
            elementCount > 0)
          ++counts.dimensions;
        break;
      }
      default:
        break;  // roughness and the presentation-only kinds are not columns of the line
    }
  }
  return counts;
}

QSTSavedView QSTCAxIFSPCalculator::GetViewInfo(GxHandle camera) const {
  char name[257] = {};
  int length = 0;
  if (ax_GetCameraName(camera, &length, name) != 0 || length <= 0 || name[0] == '\0') return {};
  int count = 0;
  GxHandle* annotations = nullptr;
  AxFreeGuard<GxHandle> freeAnnotations(&annotations);
  if (ax_GetCameraVisibilitySpecifiedPmi(camera, V3_VIEW_SHOWN, &count, &annotations) != 0 || count < 0) return {};
  return {name, count};
}

QSTSavedView QSTCAxIFSPCalculator::GetSavedView(GxHandle component) const {
  int type = 0;
  if (v3_GetComponentType(component, &type) != 0) return {};
  int treeCount = 0;
  GxHandle* trees = nullptr;
  AxFreeGuard<GxHandle> freeTrees(&trees);
  if (v3_GetComponentAllOccTree(component, &treeCount, &trees) != 0 || treeCount < 1 || trees == nullptr) return {};

  GxHandle first = nullptr;
  if (type == V3_COMPONENT_PART) {
    GxHandle root = nullptr, representation = nullptr;
    if (v3_GetOccTreeRootOccurrence(trees[0], &root) != 0 || root == nullptr) return {};
    if (v3_GetOccurrenceUsedRepresentation(root, &representation) != 0 || representation == nullptr) return {};
    if (v3_GetCompRepFirstAttribute(representation, &first) != 0) return {};
  } else if (type == V3_COMPONENT_ASSEMBLY) {
    if (v3_GetOccTreeFirstAttribute(trees[0], &first) != 0) return {};
  } else {
    return {};
  }
  if (first == nullptr) return {};

  // The ring of the owner's attributes; the earlier of two equal names stays.
  std::set<QSTSavedView, decltype(&SavedViewLess)> views(&SavedViewLess);
  GxHandle attribute = first;
  do {
    GxHandle attribute2 = v3_GetVzt2Attribute(attribute);
    int attributeType = 0;
    if (attribute2 != nullptr && ax_GetAttrType(attribute2, &attributeType) == 0 && attributeType == GX_ATTR_CAMERA) {
      QSTSavedView view = GetViewInfo(attribute2);
      if (!view.name.empty()) views.insert(view);
    }
    GxHandle next = nullptr;
    if (v3_GetAttributeNextInOwner(attribute, &next) != 0 || next == nullptr) break;
    attribute = next;
  } while (attribute != first);
  return views.empty() ? QSTSavedView() : *views.begin();
}

// ---- lines ---------------------------------------------------------------------------------

namespace {

struct Column {
  const char* name;
  QSTOption::Switch enabledBy;
};

// The fixed column order of the test rounds; view_annot and view_placeholders share a switch.
constexpr Column kColumns[] = {
    {"model", QSTOption::kModel},
    {"system_n", QSTOption::kSystemN},
    {"system_t", QSTOption::kSystemT},
    {"scope", QSTOption::kScope},
    {"dimensions", QSTOption::kDimensions},
    {"datums", QSTOption::kDatums},
    {"datum_targets", QSTOption::kDatumTargets},
    {"tolerances", QSTOption::kTolerances},
    {"compos_tols", QSTOption::kComposTols},
    {"labels", QSTOption::kLabels},
    {"pmi_semantic_txt", QSTOption::kPmiSemanticTxt},
    {"pmi_semantic_valprop", QSTOption::kPmiSemanticValprop},
    {"saved_view", QSTOption::kSavedView},
    {"view_annot", QSTOption::kViewAnnot},
    {"view_placeholders", QSTOption::kViewAnnot},
    {"view_pos", QSTOption::kViewPos},
    {"elem_visibility", QSTOption::kElemVisibility},
    {"pmi_savedview_valprop", QSTOption::kPmiSavedviewValprop},
    {"pmi_graphic_pres", QSTOption::kPmiGraphicPres},
    {"pmi_present_valprop", QSTOption::kPmiPresentValprop},
    {"pmi_linked_pres_rep", QSTOption::kPmiLinkedPresRep},
    {"pmi_pres_placeholder", QSTOption::kPmiPresPlaceholder},
    {"date", QSTOption::kDate},
    {"issues", QSTOption::kIssues},
};

}  // namespace

std::string QSTCAxIFSPCalculator::CreateHeaderLine() const {
  std::string line;
  for (const Column& column : kColumns) {
    if (!option_->On(column.enabledBy)) continue;
    if (!line.empty()) line += ',';
    line += column.name;
  }
  return line;
}

std::string QSTCAxIFSPCalculator::CreateValueLine(const QSTPmiCounts& sums, const QSTSavedView& view) const {
  const QSTOption& o = *option_;
  const std::string viewCount = std::to_string(view.name.empty() ? 0 : view.pmiCount);
  const std::string values[] = {o.model,
                                o.systemN,
                                o.systemT,
                                o.scope,
                                std::to_string(sums.dimensions),
                                std::to_string(sums.datums),
                                std::to_string(sums.datumTargets),
                                std::to_string(sums.tolerances),
                                std::to_string(sums.composTols),
                                std::to_string(sums.labels),
                                o.pmiSemanticTxt,
                                o.pmiSemanticValprop,
                                view.name.empty() ? std::string("none") : view.name,
                                viewCount,
                                viewCount,
                                o.viewPos,
                                o.elemVisibility,
                                o.pmiSavedviewValprop,
                                o.pmiGraphicPres,
                                o.pmiPresentValprop,
                                o.pmiLinkedPresRep,
                                o.pmiPresPlaceholder,
                                std::string(),
                                std::string()};
  static_assert(std::size(values) == std::size(kColumns));
  std::string line;
  bool firstColumn = true;
  for (std::size_t i = 0; i < std::size(kColumns); ++i) {
    if (!o.On(kColumns[i].enabledBy)) continue;
    if (!firstColumn) line += ',';
    firstColumn = false;
    line += values[i];
  }
  return line;
}

std::string QSTCAxIFSPCalculator::Calculate() const {
  ActivePontrelModelOps().ChangeCameraAndCaptureOwnerFromModelIntoEachComponent();
  GxHandle model = nullptr;
  if (v3_GetModel(ax_GetModel(), &model) != 0 || model == nullptr) return {};
  int count = 0;
  GxHandle* components = nullptr;
  AxFreeGuard<GxHandle> freeComponents(&components);
  if (v3_CollectAllComponentInModel(model, &count, &components) != 0 || count < 1 || components == nullptr) return {};

  QSTPmiCounts sums;
  for (int i = 0; i < count; ++i)
    if (components[i] != nullptr) sums += CountComponentPmi(components[i]);
  QSTSavedView view;
  if (components[0] != nullptr) view = GetSavedView(components[0]);

  std::string text;
  if (option_->On(QSTOption::kHeaderLine)) text = CreateHeaderLine() + "\n";
  return text + CreateValueLine(sums, view);
}

int QSTExporter::Export(const QSTOption& option) const {
  std::string text = QSTCAxIFSPCalculator(&option).Calculate();
  if (text.empty()) return 10;
  std::string message = "Export GUX Statistics for CAx-IF SP.\n" + text;
  return WriteMessageLine(STEP_MSG_INFO, 0, message.c_str()) ? 0 : 10;
}
