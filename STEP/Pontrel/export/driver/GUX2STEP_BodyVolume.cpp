// Volumes, shells and face uses: a volume becomes a manifold solid, a solid with voids or a
// shell-based surface model; open shells go on their layer.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SIdentificationString.h"
#include "G2SStyle.h"
#include "GUX2STEP.h"
#include "STEPErrorReporter.h"
#include "gux.h"

using Entity = GUX2STEP::Entity;

namespace {

// Turns one volume into STEP topology: ConvertVolume reads its shells and lets the first one
// choose between a solid and a surface model. All three builders take their faces from
// ConvertShell, which calls ConvertFaceUse for each face use and returns a heap vector that the
// caller must delete. A layer number and its text travel by pointer down the same path, with a
// negative number standing for no common layer. Validation or mass properties, material and style
// are handled after the geometry, also when no item came out. WriteLayerAssignments has to wait
// until all parts are converted.
void ReadVolumeLayer(GxHandle volume, std::int32_t* layer, std::string* layerText) {
  int value = -1;
  // On failure the caller's number is left alone, so the -1 that ConvertVolume starts with goes on
  // meaning no layer.
  if (layer && ax_GetVolLayer(volume, &value) == 0) *layer = value;
  char* text = nullptr;
  if (ax_GetVolLayerText(volume, &text) == 0 && text) {
    if (layerText) *layerText = text;
    ax_free(&text);
  }
}

// The further layers every face of the shell is on, which the shell written for them goes on.
std::vector<std::pair<std::int32_t, std::string>> ExtraLayersOfEveryFace(GxHandle shell) {
  int count = 0;
  GxHandle* uses = nullptr;
  AxFreeGuard<GxHandle> guard(&uses);
  std::vector<std::pair<std::int32_t, std::string>> common;
  if (ax_GetShellAllTFace(shell, &count, &uses) != 0 || !uses) return common;
  for (int i = 0; i < count; ++i) {
    GxHandle face = nullptr;
    // One unreadable face empties the result, since nothing can then be said of every face.
    if (ax_GetTFaceFace(uses[i], &face) != 0 || !face) return {};
    auto layers = G2SStyle::ExtraLayersOf(face);
    if (i == 0) {
      // The first face seeds the set and later faces can only shrink it. With (2, A), (3, B) on
      // one face and (3, B), (4, C) on the next, (3, B) remains; number and text must both match.
      common = std::move(layers);
    } else {
      std::erase_if(common, [&](const auto& layer) {
        return std::find(layers.begin(), layers.end(), layer) == layers.end();
      });
    }
    if (common.empty()) break;
  }
  return common;
}

void PushFaces(stepkit::Aggregate& agg, const std::vector<Entity>& faces) {
  for (Entity face : faces) agg.push(face);
}

}  // namespace

Entity GUX2STEP::ConvertVolume(GxHandle volume, const std::string& name, Entity shape, Entity context) {
  if (!volume) return nullptr;
  int count = 0;
  GxHandle* shells = nullptr;
  AxFreeGuard<GxHandle> shellGuard(&shells);
  // A failed read counts as no shells, so item stays null while the property, material and style
  // steps below still run.
  if (ax_GetVolAllShell(volume, &count, &shells) != 0 || !shells) count = 0;
  std::int32_t layer = -1;
  std::string layerText;
  Entity item = nullptr;
  G2SStyle(options_, &modelStore_).BeginVolume(volume);
  if (count >= 1) {
    int closed = 0;
    // Only the first shell is tested. ConvertToSolidModelAll makes a solid of an open shell too,
    // but not when the closed test itself fails.
    const bool solid =
        ax_IsClosedShell(shells[0], &closed) == 0 && (closed == 1 || options_->ConvertToSolidModelAll);
    if (solid) {
      item = count == 1 ? ConvertClosedVolume(shells[0], name, &layer, &layerText)
                        : ConvertVolumeWithVoids(count, shells, name, &layer, &layerText);
    } else {
      // ConvertOpenVolume needs the volume's own layer beforehand, as the fallback for shells
      // without a common face layer. The solid branch starts from -1 and gathers the layer from
      // the faces.
      ReadVolumeLayer(volume, &layer, &layerText);
      int hidden = 0;
      const bool layerHides =
          (options_->ConvertVisibility & 2) && ax_GetElementLayerHidden(volume, &hidden) == 0 && hidden == 1;
      item = ConvertOpenVolume(count, shells, name, &layer, &layerText, layerHides);
    }
  }

  if ((options_->ConvertValidationProperty & 1) && accessor_.IsConvertValidationProperty())
    ConvertVolumeValidationProperty(volume, name, item, shape, context);
  else
    ConvertVolumeMassProperty(volume, name, item, shape, context);

  if (!options_->XConvertMaterial || !accessor_.IsNotAP203FirstEdition()) {
    ReportMaterialLeftOut(volume, nullptr);
  } else {
    char* material = nullptr;
    if (ax_GetVolumeMaterial(volume, &material) == 0) {
      Entity definition = nullptr;
      // The shape's definition may be another kind of entity, so it is passed on only if it is a
      // product_definition; otherwise ConvertMaterial gets null.
      if (shape)
        if (Entity characterized = shape->ref(stepkit::attr::definition))
          definition = characterized->isa(stepkit::entity::product_definition) ? characterized : nullptr;
      ConvertMaterial(definition, item, context, material ? material : "");
    }
    // Stands outside the success test so that text handed back along with an error code is freed
    // as well.
    if (material) ax_free(&material);
  }

  // Open shells are on their layers already.
  G2SStyle(options_, &modelStore_)
      .ConvertVolumeStyle(volume, item, item && !item->isa(stepkit::entity::shell_based_surface_model));
  // Only volumes that gave an item are entered, so a lookup in this map never yields a null item
  // from here.
  if (item) modelStore_.Volumes[volume] = item;
  return item;
}

// The faces are converted before any entity is created, so a shell without faces leaves no
// half-built solid in the design. The result is a manifold_solid_brep whose outer is a new
// closed_shell, both under the volume's name.
Entity GUX2STEP::ConvertClosedVolume(GxHandle shell, const std::string& name, std::int32_t* layer,
                                     std::string* layerText) {
  if (!shell || !design_) return nullptr;
  // A solid whose shell has no faces is no solid: nothing is written and the volume is
  // reported.
  std::unique_ptr<std::vector<Entity>> faces(ConvertShell(shell, name, layer, layerText));
  if (!faces) return nullptr;
  Entity solid = design_->create(stepkit::entity::manifold_solid_brep);
  Entity closed = design_->create(stepkit::entity::closed_shell);
  solid->set(stepkit::attr::name, name);
  closed->set(stepkit::attr::name, name);
  solid->set(stepkit::attr::outer, closed);
  PushFaces(closed->newAgg(stepkit::attr::cfs_faces), *faces);
  // The solid is named by the part's permanent id joined to the solid's name.
  if (accessor_.IsConvertPersistentId()) {
    const G2SUdaGetterFromVzt3 attributes = G2SUdaGetterFromVzt3::OfComponent(currentComponent_);
    WritePersistentId(G2SVolumeIdentificationGetter(name, G2SPersistentIdGetter(&attributes)), {solid});
  }
  return solid;
}

// Shell 0 is the outer boundary and the others are voids. Losing the outer shell gives up the
// whole solid, while a void without faces is merely left out. The solid is created last because
// its entity type depends on how many voids survived.
Entity GUX2STEP::ConvertVolumeWithVoids(std::int32_t count, GxHandle* shells, const std::string& name,
                                        std::int32_t* layer, std::string* layerText) {
  if (!shells || !shells[0] || !design_) return nullptr;
  std::unique_ptr<std::vector<Entity>> outerFaces(ConvertShell(shells[0], name, layer, layerText));
  if (!outerFaces) return nullptr;
  std::vector<Entity> voids;
  for (std::int32_t i = 1; i < count; ++i) {
    std::unique_ptr<std::vector<Entity>> faces(ConvertShell(shells[i], name, layer, layerText));
    // With count 3 and one failed void, a brep_with_voids with a single void results; if both
    // fail, the solid becomes a manifold_solid_brep.
    if (!faces) continue;
    Entity inner = design_->create(stepkit::entity::closed_shell);
    inner->set(stepkit::attr::name, name);
    PushFaces(inner->newAgg(stepkit::attr::cfs_faces), *faces);
    Entity oriented = design_->create(stepkit::entity::oriented_closed_shell);
    oriented->set(stepkit::attr::name, name);
    oriented->set(stepkit::attr::closed_shell_element, inner);
    oriented->set(stepkit::attr::orientation, true);
    voids.push_back(oriented);
  }
  // Without a surviving void the solid is a plain one (an empty set of voids is invalid).
  Entity solid =
      design_->create(voids.empty() ? stepkit::entity::manifold_solid_brep : stepkit::entity::brep_with_voids);
  Entity outer = design_->create(stepkit::entity::closed_shell);
  solid->set(stepkit::attr::name, name);
  outer->set(stepkit::attr::name, name);
  solid->set(stepkit::attr::outer, outer);
  PushFaces(outer->newAgg(stepkit::attr::cfs_faces), *outerFaces);
  if (!voids.empty()) PushFaces(solid->newAgg(stepkit::attr::voids), voids);
  return solid;
}

// On entry layer and layerText hold the volume's own values, which are copied first because both
// are overwritten at the end. On return layer is -1 as soon as one shell had no common layer of
// its own. Each shell that has faces becomes an open_shell in the model's boundary.
Entity GUX2STEP::ConvertOpenVolume(std::int32_t count, GxHandle* shells, const std::string& name,
                                   std::int32_t* layer, std::string* layerText, bool layerHides) {
  if (!shells || !design_) return nullptr;
  Entity model = design_->create(stepkit::entity::shell_based_surface_model);
  model->set(stepkit::attr::name, name);
  stepkit::Aggregate& boundary = model->newAgg(stepkit::attr::sbsm_boundary);
  const std::int32_t volumeLayer = layer ? *layer : -1;
  const std::string volumeText = layerText ? *layerText : std::string();
  std::string text = layerText ? *layerText : std::string();
  std::int32_t p = -1;
  bool allLayered = true;
  for (std::int32_t i = 0; i < count; ++i) {
    // Reset for each shell, or the faces of this one would be compared with the layer of the shell
    // before.
    p = -1;
    // The vector is owned here and deleted once its faces are in the aggregate.
    std::vector<Entity>* faces = ConvertShell(shells[i], name, &p, &text);
    if (faces) {
      Entity shell = design_->create(stepkit::entity::open_shell);
      shell->set(stepkit::attr::name, name);
      PushFaces(shell->newAgg(stepkit::attr::cfs_faces), *faces);
      delete faces;
      boundary.push(shell);
      // For a volume on layer 7, a shell with all faces on 3 goes on layer 3, while one with faces
      // on 3 and 5 comes back as -1 and falls to 7.
      if (p < 0) {
        p = volumeLayer;
        allLayered = false;
      }
      if (options_->ConvertLayer != 0 && p >= 0) {
        const std::string description = !text.empty() ? text : volumeText;
        G2SStyle style(options_, &modelStore_);
        // layerHides was read for the volume's layer, so it counts only when the shell lands on
        // that same layer.
        style.AddItemToLayer(p, &description, shell, layerHides && p == volumeLayer);
        for (const auto& [number, extraText] : ExtraLayersOfEveryFace(shells[i])) style.AddItemToLayer(number, &extraText, shell);
      }
    }
    if (p < 0) allLayered = false;
  }
  if (layer) *layer = allLayered ? p : -1;
  if (layerText) *layerText = text;
  if (boundary.empty()) {
    // The model was created before it was known whether any shell had faces, so an empty one must
    // be taken out of the design again.
    design_->remove(model);
    return nullptr;
  }
  return model;
}

// Returns a vector the caller owns, or null for a null shell, a failed read or a shell from which
// no face could be converted. It never returns an empty vector.
std::vector<Entity>* GUX2STEP::ConvertShell(GxHandle shell, const std::string& name, std::int32_t* layer,
                                            std::string* layerText) {
  if (!shell) return nullptr;
  int count = 0;
  GxHandle* faceUses = nullptr;
  AxFreeGuard<GxHandle> faceUseGuard(&faceUses);
  std::vector<Entity>* faces = nullptr;
  if (ax_GetShellAllTFace(shell, &count, &faceUses) == 0 && count > 0 && faceUses) {
    // The name the shell's faces may inherit, unique within the design: among the names taken
    // before a job and those it took.
    auto claim = [this](const std::string& candidate) {
      // A name used before the job is refused without being entered in shellNames_, which counter
      // relies on to notice its first use.
      if (shellNamesBefore_ && shellNamesBefore_->count(candidate)) return false;
      return shellNames_.emplace(candidate, 1).second;
    };
    auto counter = [this](const std::string& taken) -> std::uint64_t& {
      auto [it, added] = shellNames_.try_emplace(taken, 0);
      // An entry is added here only if claim refused the name because it is in shellNamesBefore_,
      // so at() finds it and numbering continues from the stored count.
      if (added && shellNamesBefore_) it->second = shellNamesBefore_->at(taken);
      return it->second;
    };
    std::string unique;
    const bool first = claim(name);
    // Shells named Body become Body, Body1, Body2, as a claimed name starts its counter at 1.
    // Unnamed shells become 0, 1, 2: the empty name is claimed too, but only to carry the counter.
    if (first && !name.empty()) {
      unique = name;
    } else if (first && claim("0")) {
      unique = "0";
    } else {
      for (;;) {
        std::uint64_t& count = counter(name);
        const std::string candidate = name + std::to_string(count);
        // Advanced before the claim, so a candidate that is already taken leads to the next number
        // instead of being tried forever.
        ++count;
        if (claim(candidate)) {
          unique = candidate;
          break;
        }
      }
    }
    faces = new std::vector<Entity>();
    faces->reserve(static_cast<std::size_t>(count));
    bool track = true;
    for (int i = 0; i < count; ++i) {
      Entity face = ConvertFaceUse(faceUses[i], unique, track, layer, layerText);
      if (face) faces->push_back(face);
      // Once the faces disagree or one has no layer, tracking stops for the rest of the shell;
      // otherwise a later face would set a layer again.
      if (layer && *layer < 0) track = false;
    }
    // A shell without faces is not written as if it were one.
    if (faces->empty()) {
      delete faces;
      faces = nullptr;
    }
  }
  // The hook only adds a report; faces that were converted are still returned.
  if (!faces || ForcedFailureHook("Shell")) LogBrepElementConversionError(nullptr, shell, "a shell", "", 0);
  return faces;
}

// Converts the face behind one use and folds its layer into the caller's. Faces on 4, 4 and 6 take
// the value from -1 to 4, leave it there, then set it back to -1, after which ConvertShell passes
// trackLayer as false.
Entity GUX2STEP::ConvertFaceUse(GxHandle faceUse, const std::string& uniqueName, bool trackLayer,
                                std::int32_t* layer, std::string* layerText) {
  if (!faceUse) return nullptr;
  int direction = 0;
  ax_GetTFaceDirection(faceUse, &direction);
  GxHandle face = nullptr;
  const int rc = ax_GetTFaceFace(faceUse, &face);
  if (trackLayer && layer) {
    const std::int32_t before = *layer;
    // Starts from the current value, and a failed read changes nothing: a face with an unreadable
    // layer does not break an agreement already reached.
    int value = *layer;
    if (ax_GetFaceLayer(face, &value) == 0) *layer = value;
    // The text is taken only from the face that first sets the layer.
    if (before < 0 && *layer >= 0) {
      char* text = nullptr;
      if (ax_GetFaceLayerText(face, &text) == 0 && text) {
        if (layerText) *layerText = text;
        ax_free(&text);
      }
    } else if (before >= 0 && before != *layer) {
      *layer = -1;
    }
  }
  GxHandle surfaceElement = nullptr;
  Entity result = ConvertFace(face, direction, uniqueName.c_str(), &surfaceElement);
  if (!result || ForcedFailureHook("Face"))
    LogBrepElementConversionError(nullptr, face, "a face", "", rc);
  return result;
}

void GUX2STEP::WriteLayerAssignments() {
  // Made once every part is converted: a layer (and the raw-material category) gathers the
  // items of all parts, and the parts converted first may already be out in the file.
  if (G2SStyleStore* styles = G2SStyle::GetStyleStore(&modelStore_)) styles->WriteLayersAndInvisibility();
  // Runs even when the model store has no style store.
  GetRawMaterialCategory();
}
