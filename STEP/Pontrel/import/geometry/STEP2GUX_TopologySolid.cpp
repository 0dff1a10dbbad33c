// Solids and shells: manifold solid B-reps, shell-based surface models and their shells.
#include <cstdio>
#include <cstring>
#include <string>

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
  std::string name = S2GQuery::Text(shell, "name");
  if (!IsNoName(name)) return name;
  const stepkit::Aggregate* faces = shell ? shell->agg("cfs_faces") : nullptr;
  if (faces == nullptr) return name;
  std::string common;
  bool first = true;
  for (Instance* f : faces->refs()) {
    std::string fn = S2GQuery::Text(f, "name");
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
  std::string name = S2GQuery::Text(solid, "name");
  ReadItemStyleSet(run_.layerTexts, solid, Store.Styles, -1, nullptr);
  SurfaceFallback(Store.Styles);
  const S2GDisplayStyle& st = Store.Styles[S2G_STYLE_SURFACE];
  const long id = NextVolumeId(body);
  const bool faceted = solid->isa("faceted_brep");
  if (faceted && IsNoName(name)) {
    std::string n = NameFromShell(solid->ref("outer"));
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
  Entity outer = solid->ref("outer");
  if (outer == nullptr || ForcedFailureHook("outer_shell")) {
    char detail[32];
    std::snprintf(detail, sizeof detail, "%lu", static_cast<unsigned long>(solid->id()));
    ReportMessage("LoadManifoldSolidBrep", 10001, detail);
    ReportEntityFailure(run_, body, FAILURE_SHELL, solid, "a Closed Outer Shell Not Found");
    return;
  }
  LoadConnectedFaceSet(outer, body, volume);
  if (solid->isa("brep_with_voids")) {
    const stepkit::Aggregate* voids = solid->agg("voids");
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
  const stepkit::Aggregate* boundary = model->agg("sbsm_boundary");
  if (boundary == nullptr) return;
  const bool pmiMap = OptionAccessor.IsConvertPmiOrGeometricalSet();
  for (const stepkit::Value& v : *boundary) {
    Entity shell = v.untyped().asRef();
    if (shell == nullptr || ForcedFailureHook("Shells")) {
      ReportEntityFailure(run_, body, FAILURE_SHELL, model, "a Shell Not Found");
      continue;
    }
    if (shell->isa("vertex_shell")) continue;
    if (shell->isa("wire_shell") || ForcedFailureHook("WireShell")) {
      ReportMessage("STEP2GUX", 1001, "wire_shell");
      ReportEntityFailure(run_, body, FAILURE_SHELL, shell, "wire_shell Not Supported");
      continue;
    }
    const S2GDisplayStyle& st = Store.Styles[S2G_STYLE_SURFACE];
    const long id = NextVolumeId(body);
    std::string name = S2GQuery::Text(model, "name");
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
    int32_t shellLayer = -1;
    // a closed shell of a surface model stays a surface: the model holds a volume as solid
    // when all its shells are closed
    LoadConnectedFaceSet(shell, body, volume, &shellLayer, true);
    if (pmiMap) Store.EntityElementMap[shell] = volume;
    ax_SetVolLayer(volume, st.Layer);
    if (st.LayerText != nullptr && *st.LayerText)
      ax_SetVolLayerText(volume, STEPUtil::DecodeStepText(st.LayerText).c_str());
    AddExtraLayers(model, volume);
    if (st.Layer < 0 && boundary->size() == 1) ax_SetVolLayer(volume, shellLayer);
    ax_SetElementLayerHidden(volume, st.LayerHidden && st.Visible == 0 ? 1 : 0);
    if (pmiMap) Store.EntityElementMap[model] = volume;
  }
}

GxHandle STEP2GUX::LoadConnectedFaceSet(Entity shell, GxHandle body, GxHandle volume, int32_t* layerOut,
                                        bool asSurface) {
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

  const S2GDisplayStyle& st = Store.Styles[S2G_STYLE_SURFACE];
  int32_t layer = st.Layer;
  std::string layerText = st.LayerText ? st.LayerText : "";
  int32_t visible = st.Visible;
  if (Options->ConvertLayer) {
    Entity assignment = STEPUtil::FindReferencingEntity(shell, "presentation_layer_assignment");
    if (assignment != nullptr) {
      std::string n = S2GQuery::Text(assignment, "name");
      layer = static_cast<int32_t>(std::strtol(n.c_str(), nullptr, 10));
      layerText = S2GQuery::Text(assignment, "description");
      if (Options->ConvertVisibility && !IsVisibleItem(assignment)) visible = 0;
    }
  }
  if (layerOut != nullptr) *layerOut = layer;

  bool orientation = true;
  const stepkit::Aggregate* faces = nullptr;
  GxHandle result = nullptr;
  const char* kindText = "connected_face_set";
  int closed = -1;
  Entity source = shell;
  if (shell->isa("closed_shell")) {
    closed = 1;
    kindText = "closed_shell";
    if (shell->isa("oriented_closed_shell")) {
      orientation = shell->boolean("orientation").value_or(true);
      source = shell->ref("closed_shell_element");
    }
  } else if (shell->isa("open_shell")) {
    closed = 0;
    kindText = "open_shell";
    if (shell->isa("oriented_open_shell")) {
      orientation = shell->boolean("orientation").value_or(true);
      source = shell->ref("open_shell_element");
    }
  }
  if (asSurface) closed = 0;
  ax_addshl(volumeIndex, id, closed, &result);
  if (result != nullptr && Options->AttachKey) AttachEntityKeyNote(static_cast<uint64_t>(id), kindText, result);
  faces = source ? source->agg("cfs_faces") : nullptr;
  if (result != nullptr && faces != nullptr) {
    const bool pmiMap = OptionAccessor.IsConvertPmiOrGeometricalSet();
    for (const stepkit::Value& v : *faces) {
      Entity face = v.asRef();
      GxHandle made = nullptr;
      try {
        made = LoadFace(face, orientation, result, layer, layerText.empty() ? nullptr : layerText.c_str(), visible);
      } catch (...) {
        made = nullptr;
      }
      if (made == nullptr || ForcedFailureHook("Face")) {
        ReportEntityFailure(run_, body, FAILURE_FACE, face, "LoadFace");
        continue;
      }
      if (pmiMap) Store.EntityElementMap[face] = made;
    }
  }
  const bool hook = ForcedFailureHook("Shell");
  if (result == nullptr || faces == nullptr || hook) ReportEntityFailure(run_, body, FAILURE_SHELL, shell, "LoadConnectedFaceSet");
  return result;
}
