// Solids and shells: manifold solid B-reps, shell-based surface models and their shells.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "S2GStepQuery.h"
#include "S2GStyle.h"
#include "STEP2GUX.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "stepkit/stepkit.h"

namespace {

using stepkit::Instance;

bool IsNoName(const std::string& n) { return n.empty() || n == "NONE"; }

// The shell's name, else the one name all named faces share.
std::string NameFromShell(const Instance* shell) {
  std::string name = S2GQuery::Text(shell, stepkit::attr::name);
  if (!IsNoName(name)) return name;
  const stepkit::Aggregate* faces = shell ? shell->agg(stepkit::attr::cfs_faces) : nullptr;
  if (faces == nullptr) return name;
  std::string common;
  bool first = true;
  for (Instance* f : faces->refs()) {
    std::string fn = S2GQuery::Text(f, stepkit::attr::name);
    if (fn.empty()) continue;
    if (first) {
      common = fn;
      first = false;
    } else if (fn != common) {
      return name;
    }
  }
  return first ? name : common;
}

// Record 2 without a colour takes record 3 as a whole.
void SurfaceFallback(S2GDisplayStyle* styles) {
  if (styles[S2G_STYLE_SURFACE].ColorId < 0) styles[S2G_STYLE_SURFACE] = styles[S2G_STYLE_SURFACE_BOUNDARY];
}

long NextVolumeId(GxHandle body) {
  long maxIndex = -1;
  ax_GetBodyMaxElementIndex(body, 9, &maxIndex);
  return maxIndex + 1;
}

}  // namespace

void STEP2GUX::LoadManifoldSolidBrep(Entity solid, GxHandle body) {
  if (solid == nullptr || body == nullptr) return;
  std::string name = S2GQuery::Text(solid, stepkit::attr::name);
  ReadItemStyleSet(run_.layerTexts, solid, Store.Styles, -1, nullptr);
  SurfaceFallback(Store.Styles);
  const S2GDisplayStyle& st = Store.Styles[S2G_STYLE_SURFACE];
  const long id = NextVolumeId(body);
  const bool faceted = solid->isa(stepkit::entity::faceted_brep);
  if (faceted && IsNoName(name)) {
    std::string n = NameFromShell(solid->ref(stepkit::attr::outer));
    if (!IsNoName(n)) name = n;
  }
  ax_SetCurrentBody(body);
  GxHandle volume = nullptr;
  const std::string decoded = STEPUtil::DecodeStepText(name.c_str());
  int rc = ax_addvol3(body, id, st.Layer, st.Visible, 1, &st.Colour, -1.0, -1.0, decoded.c_str(), &volume);
  if (rc != 0 || volume == nullptr || ForcedFailureHook("Volume")) {
    ReportEntityFailure(run_, body, FAILURE_VOLUME, solid, "ax_addvol3");
    // Shells without a volume would land in whatever volume has index 0.
    if (rc != 0 || volume == nullptr) return;
  }
  ax_SetVolLayer(volume, st.Layer);
  if (st.LayerText != nullptr && *st.LayerText)
    ax_SetVolLayerText(volume, STEPUtil::DecodeStepText(st.LayerText).c_str());
  AddExtraLayers(solid, volume);
  ax_SetElementLayerHidden(volume, st.LayerHidden && st.Visible == 0 ? 1 : 0);
  if (S2GColourRecord boundary; GetStpBoundaryColour(solid, &boundary)) ax_SetElementBoundaryColor(volume, &boundary);
  if (OptionAccessor.IsConvertPmiOrGeometricalSet()) Store.EntityElementMap[solid] = volume;
  if (Options->AttachKey) AttachEntityKeyNote(solid->id(), "manifold_solid_brep", volume);
  try {
    ConvertSolidProperties(solid, volume);
  } catch (...) {
    // a bad property must not take the built solid with it
    ReportEntityFailure(run_, body, FAILURE_VOLUME, solid, "ConvertSolidProperties");
  }
  if (faceted && Options->ConvertPolyLoop != 1) return;
  Entity outer = solid->ref(stepkit::attr::outer);
  if (outer == nullptr || ForcedFailureHook("outer_shell")) {
    char detail[32];
    std::snprintf(detail, sizeof detail, "%lu", static_cast<unsigned long>(solid->id()));
    ReportMessage("LoadManifoldSolidBrep", 10001, detail);
    ReportEntityFailure(run_, body, FAILURE_SHELL, solid, "a Closed Outer Shell Not Found");
    return;
  }
  LoadConnectedFaceSet(outer, body, volume);
  if (solid->isa(stepkit::entity::brep_with_voids)) {
    const stepkit::Aggregate* voids = solid->agg(stepkit::attr::voids);
    if (voids != nullptr) {
      for (const stepkit::Value& v : *voids) {
        Entity shell = v.asRef();
        LoadConnectedFaceSet(shell, body, volume);
        if (shell == nullptr || ForcedFailureHook("void_shell")) ReportEntityFailure(run_, body, FAILURE_SHELL, solid, "a Void shell Not Found");
      }
    }
  }
}

void STEP2GUX::LoadShellBasedSurfaceModel(Entity model, GxHandle body) {
  if (model == nullptr || body == nullptr) return;
  ReadItemStyleSet(run_.layerTexts, model, Store.Styles, -1, nullptr);
  SurfaceFallback(Store.Styles);
  const stepkit::Aggregate* boundary = model->agg(stepkit::attr::sbsm_boundary);
  if (boundary == nullptr) return;
  const bool pmiMap = OptionAccessor.IsConvertPmiOrGeometricalSet();
  for (const stepkit::Value& v : *boundary) {
    Entity shell = v.untyped().asRef();
    if (shell == nullptr || ForcedFailureHook("Shells")) {
      ReportEntityFailure(run_, body, FAILURE_SHELL, model, "a Shell Not Found");
      continue;
    }
    if (shell->isa(stepkit::entity::vertex_shell)) continue;
    if (shell->isa(stepkit::entity::wire_shell) || ForcedFailureHook("WireShell")) {
      ReportMessage("STEP2GUX", 1001, "wire_shell");
      ReportEntityFailure(run_, body, FAILURE_SHELL, shell, "wire_shell Not Supported");
      continue;
    }
    // Each shell is a volume of its own: without a layer of the model's, it is on its shell's
    // layer, hidden by it when the layer is invisible.
    S2GDisplayStyle st = Store.Styles[S2G_STYLE_SURFACE];
    const bool shellsLayer = st.Layer < 0 && ApplyOwnLayer(run_.layerTexts, shell, st);
    const long id = NextVolumeId(body);
    std::string name = S2GQuery::Text(model, stepkit::attr::name);
    if (IsNoName(name)) {
      std::string n = NameFromShell(shell);
      if (!IsNoName(n)) name = n;
    }
    ax_SetCurrentBody(body);
    GxHandle volume = nullptr;
    const std::string decoded = STEPUtil::DecodeStepText(name.c_str());
    ax_addvol3(body, id, st.Layer, st.Visible, 1, &st.Colour, -1.0, -1.0, decoded.c_str(), &volume);
    if (volume == nullptr) {
      ReportEntityFailure(run_, body, FAILURE_VOLUME, model, "ax_addvol3");
      continue;
    }
    try {
      ConvertSolidProperties(model, volume);
    } catch (...) {
      ReportEntityFailure(run_, body, FAILURE_VOLUME, model, "ConvertSolidProperties");
    }
    if (Options->AttachKey) AttachEntityKeyNote(model->id(), "shell_based_surface_model", volume);
    // a closed shell of a surface model stays a surface: the model holds a volume as solid
    // when all its shells are closed
    LoadConnectedFaceSet(shell, body, volume, true);
    if (pmiMap) Store.EntityElementMap[shell] = volume;
    ax_SetVolLayer(volume, st.Layer);
    if (st.LayerText != nullptr && *st.LayerText)
      ax_SetVolLayerText(volume, STEPUtil::DecodeStepText(st.LayerText).c_str());
    AddExtraLayers(shellsLayer ? shell : model, volume);
    ax_SetElementLayerHidden(volume, st.LayerHidden && st.Visible == 0 ? 1 : 0);
    if (pmiMap) Store.EntityElementMap[model] = volume;
  }
}

GxHandle STEP2GUX::LoadConnectedFaceSet(Entity shell, GxHandle body, GxHandle volume, bool asSurface) {
  if (shell == nullptr) {
    ReportEntityFailure(run_, body, FAILURE_SHELL, nullptr, "LoadConnectedFaceSet");
    return nullptr;
  }
  // The edge boxes of the shell's faces are kept while the shell loads, never longer.
  struct EdgeBoxesScope {
    S2G::EdgeBoxCache& boxes;
    ~EdgeBoxesScope() { boxes.clear(); }
  } edgeBoxesScope{EdgeBoxes};
  EdgeBoxes.clear();
  long id = static_cast<long>(shell->id());
  GxHandle existing = nullptr;
  if (ax_ckshid(id, &existing, body, volume) == 0) id = -1;
  long volumeIndex = 0;
  if (volume != nullptr) ax_getidx(volume, &volumeIndex);

  // The shell takes its solid's or model's look, and its own layer in place of theirs.
  S2GDisplayStyle st = Store.Styles[S2G_STYLE_SURFACE];
  const bool ownLayer = ApplyOwnLayer(run_.layerTexts, shell, st);
  // Hidden by its own layer, where its volume is not hidden: its faces are hidden by that layer.
  int volumeVisible = 1;
  if (volume != nullptr && ax_GetVolDispAttr(volume, GX_DISP_VISIBLE, &volumeVisible) != 0) volumeVisible = 1;
  const bool layerHides = ownLayer && st.LayerHidden && st.Visible == 0 && volumeVisible != 0;

  bool orientation = true;
  const stepkit::Aggregate* faces = nullptr;
  GxHandle result = nullptr;
  const char* kindText = "connected_face_set";
  int closed = -1;
  Entity source = shell;
  if (shell->isa(stepkit::entity::closed_shell)) {
    closed = 1;
    kindText = "closed_shell";
    if (shell->isa(stepkit::entity::oriented_closed_shell)) {
      orientation = shell->boolean(stepkit::attr::orientation).value_or(true);
      source = shell->ref(stepkit::attr::closed_shell_element);
    }
  } else if (shell->isa(stepkit::entity::open_shell)) {
    closed = 0;
    kindText = "open_shell";
    if (shell->isa(stepkit::entity::oriented_open_shell)) {
      orientation = shell->boolean(stepkit::attr::orientation).value_or(true);
      source = shell->ref(stepkit::attr::open_shell_element);
    }
  }
  if (asSurface) closed = 0;
  ax_addshl(volumeIndex, id, closed, &result);
  if (result != nullptr && Options->AttachKey) AttachEntityKeyNote(static_cast<uint64_t>(id), kindText, result);
  faces = source ? source->agg(stepkit::attr::cfs_faces) : nullptr;
  if (result != nullptr && faces != nullptr) {
    const bool pmiMap = OptionAccessor.IsConvertPmiOrGeometricalSet();
    // A face listed again is the same face: converted again it would stand twice in the shell
    // (a shell listing one face 100,000 times wrote as many).
    std::unordered_set<const stepkit::Instance*> listed;
    listed.reserve(faces->size());
    std::size_t repeats = 0;
    for (const stepkit::Value& v : *faces) {
      Entity face = v.asRef();
      if (face != nullptr && !listed.insert(face).second) {
        ++repeats;
        continue;
      }
      GxHandle made = nullptr;
      try {
        made = LoadFace(face, orientation, result, st.Layer, st.LayerText, st.Visible, ownLayer ? shell : nullptr,
                        layerHides);
      } catch (...) {
        made = nullptr;
      }
      if (made == nullptr || ForcedFailureHook("Face")) {
        ReportEntityFailure(run_, body, FAILURE_FACE, face, "LoadFace");
        continue;
      }
      if (pmiMap) Store.EntityElementMap[face] = made;
    }
    if (repeats > 0)
      ShowMessageLineF(STEP_MSG_WARNING, 0, "%s #%llu lists %zu face%s again: each face is converted once",
                       kindText, static_cast<unsigned long long>(shell->id()), repeats, repeats == 1 ? "" : "s");
  }
  const bool hook = ForcedFailureHook("Shell");
  if (result == nullptr || faces == nullptr || hook) ReportEntityFailure(run_, body, FAILURE_SHELL, shell, "LoadConnectedFaceSet");
  return result;
}
