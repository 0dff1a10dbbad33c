// The body conversion: the part's main shape representation, its B-rep and polygon volumes,
// isolated geometry, the relations between the representations, then the part-level writers
// (feature groups, PMI, properties). Also the point, curve and surface writers of the driver.
#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SCurve.h"
#include "G2SGeometricalSetConverter.h"
#include "G2SIdentificationString.h"
#include "G2SPmiVPConverter.h"
#include "G2SStyle.h"
#include "G2SStyleStore.h"
#include "G2SPoint.h"
#include "G2SSurface.h"
#include "G2SViewConverter.h"
#include "GUX2STEP.h"
#include "GUX2STEP_VolumesJob.h"
#include "MessageRecord.h"
#include "NotConverted.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"

using Entity = GUX2STEP::Entity;

void GUX2STEP::CreateGeometryWriters() {
  point_ = std::make_shared<G2SPoint>(&design_, &unit_, &modelStore_.Directions, &modelStore_.DefaultAxis2Placement3D);
  curve_ = std::make_shared<G2SCurve>(&unit_, point_.get());
  surface_ = std::make_shared<G2SSurface>(&unit_, curve_.get(), point_.get());
}

void GUX2STEP::ClearMaterialUsages() { modelStore_.MaterialShapeRepresentations.clear(); }

// Name of a volume; the part name when the volume has none.
std::string GUX2STEP::VolumeName(GxHandle volume, const std::string& partName) {
  int length = 0;
  std::string name;
  if (ax_GetVolName2(volume, 0, &length, nullptr) == 0 && length > 0) {
    char* block = static_cast<char*>(ax_calloc(static_cast<std::size_t>(length) + 1, 1));
    if (block) {
      int written = 0;
      if (ax_GetVolName2(volume, length + 1, &written, block) == 0) name.assign(block, std::strlen(block));
      ax_free(&block);
    }
  }
  return name.empty() ? partName : name;
}

void GUX2STEP::RegisterBodyVolume(GxHandle volume, const std::string& volumeName, Entity representation,
                                  GxHandle partRepresentation) {
  if (representation && !ForcedFailureHook("Volume")) {
    modelStore_.SetVolumeItem(volume, representation);
    ++conversionStore_->VolumeCount;
    progress_.Increment();
  } else {
    LogBrepElementConversionError(partRepresentation, volume, "a volume", volumeName.c_str(), 0);
  }
}

// A body's volumes through its list query; nothing, with the failure logged against the
// component, when the query fails.
std::optional<std::vector<GxHandle>> GUX2STEP::BodyVolumes(GxHandle component, const std::string& name, GxHandle owner,
                                                           int (*query)(GxHandle, int*, GxHandle**)) {
  int count = 0;
  GxHandle* volumes = nullptr;
  AxFreeGuard<GxHandle> volumeGuard(&volumes);
  const int rc = query(owner, &count, &volumes);
  if (rc != 0 || ForcedFailureHook("BodyVolumes")) {
    LogElementConversionError(model_, v3_CastComponentToElement(component), "body volumes", name.c_str(), rc);
    return std::nullopt;
  }
  std::vector<GxHandle> found;
  for (int i = 0; i < count; ++i)
    if (volumes[i]) found.push_back(volumes[i]);
  return found;
}

// A part's volumes as a job: what it makes goes into a fragment of the design, which the design
// adopts whole at the end, numbered from the design's next id in the order made, so the file
// is the one the volumes would give made in the design itself. Whatever makes instances
// meanwhile makes them there: the converting driver and its geometry writers (through its
// design) and the model store. What the job changes of the export's shared state is its own
// until the adoption, and given to the design's state then, in order:
// - the rows of the body's elements (faces, edges, vertices, surfaces, volumes and their
//   representations): no part before wrote an element of this body (a body two parts share is
//   written once);
// - the shared styles (a store of the job's own, knowing those made before), the layer contents
//   and the invisibility, and the styled items for the part's presentation;
// - the directions and the shell names, looked up among those made before and the job's own;
// - the 2D parameter context;
// - the run's counters of volumes, faces and curves;
// - what it says (recorded on its thread, said at the adoption), its progress with it.
// A shared entity the job made that the design came to hold meanwhile is given up for the
// design's before the adoption (stepkit::DesignFragment::replace), so the file is the one of
// parts made one after another. An exception on the way out adopts what was made before it,
// as the design would have kept it.
GUX2STEP::VolumesJob::VolumesJob(GUX2STEP& owner, const MadeBefore* before)
    : owner_(owner), before_(before), design_(owner.design_) {
  if (!design_) return;
  // The shared store of this design, made now if need be: the job's knows what it holds.
  G2SStyleStore* styles = G2SStyle::GetStyleStore(&owner.modelStore_);
  sharedStyles_ = owner.modelStore_.StyleStore;
  sharedCounts_ = owner.conversionStore_;
  if (ahead()) {
    // The fragment and the job's style store are made where the job runs, of what is taken
    // now: the window's copy of the shared styles.
    start_.emplace(*design_);
    parameterContextBefore_ = owner.parameterContext2D_;
    defaultPlacementBefore_ = owner.modelStore_.DefaultAxis2Placement3D;
  } else {
    fragment_.emplace(*design_);
    if (styles) jobStyles_ = styles->ForJob(*fragment_);
  }
}

void GUX2STEP::VolumesJob::Bind(GUX2STEP& runner) {
  runner_ = &runner;
  if (start_) {
    fragment_.emplace(std::move(*start_));
    start_.reset();
    if (before_->styles) jobStyles_ = before_->styles->ForJob(*fragment_);
  }
  if (!fragment_) return;
  G2SModelStore& store = runner.modelStore_;
  if (ahead()) store.SetDesign(design_);
  Redirect(design_, &*fragment_);
  if (jobStyles_) store.StyleStore = std::move(jobStyles_);
  store.PendingPresentationItems = &presentationItems_;
  if (ahead()) {
    // The runner's rows are the job's from the start; what was made before is looked up in
    // the window's copy.
    runner.parameterContext2D_ = parameterContextBefore_;
    store.DefaultAxis2Placement3D = defaultPlacementBefore_;
    runner.point_->SetSharedDirections(before_->directions.get(), &before_->newerDirections);
    runner.shellNamesBefore_ = &before_->shellNames;
  } else {
    SwapOwnState();
    runner.point_->SetSharedDirections(&directionsAside_);
    runner.shellNamesBefore_ = &shellNamesAside_;
  }
  runner.conversionStore_ = &counts_;
  runner.progress_.CountInto(&counts_);
  if (ahead()) runner.progress_.ReplayInto(&owner_.progress_);
}

GUX2STEP::VolumesJob::~VolumesJob() {
  if (finished_) return;
  // A job ahead is adopted only at its part's turn.
  if (ahead())
    Discard();
  else
    Finish();
}

void GUX2STEP::VolumesJob::Run(const std::function<void()>& convert) {
  if (!fragment_) {
    convert();
    return;
  }
  auto job = [&] {
    // A job ahead asks no forced failure: it is handed out only while none is named.
    said_.forcesNoFailure = ahead();
    MessageRecorder recorder(said_);
    try {
      convert();
    } catch (...) {
      failed_ = std::current_exception();
    }
  };
  if (!ahead() && owner_.run_.partJobsOnThread)
    runtime::RunApart(job);
  else
    job();
  if (failed_ && !ahead()) std::rethrow_exception(failed_);
}

bool GUX2STEP::VolumesJob::StillValid() const {
  if (!fragment_ || !ahead()) return true;
  if (!runner_) return false;
  const G2SModelStore& store = runner_->modelStore_;
  // A name the job took or counted on must stand as it stood when the job began.
  for (const auto& [name, count] : runner_->shellNames_) {
    const auto now = owner_.shellNames_.find(name);
    const auto then = before_->shellNames.find(name);
    const bool inNow = now != owner_.shellNames_.end(), inThen = then != before_->shellNames.end();
    if (inNow != inThen || (inNow && now->second != then->second)) return false;
  }
  if (owner_.modelStore_.StyleStore != sharedStyles_) return false;
  if (sharedStyles_ && store.StyleStore && sharedStyles_->JobRepeatsOnceOnlyWarning(*store.StyleStore)) return false;
  return store.DefaultAxis2Placement3D == defaultPlacementBefore_;
}

bool GUX2STEP::VolumesJob::ReplaceStandIns(const std::vector<std::pair<Entity, Entity>>& standIns) {
  if (!fragment_) return false;
  for (const auto& [made, by] : standIns)
    if (made && (!by || &made->design() != &*fragment_)) return false;
  standIns_ = standIns;
  return true;
}

void GUX2STEP::VolumesJob::Discard() {
  if (finished_) return;
  finished_ = true;
  // Only a job ahead is thrown away: its runner, if it was given one, goes with it.
  if (runner_) {
    runner_->point_->SetSharedDirections(nullptr);
    runner_->shellNamesBefore_ = nullptr;
    runner_->conversionStore_ = sharedCounts_;
    runner_->modelStore_.PendingPresentationItems = nullptr;
    runner_->modelStore_.StyleStore.reset();
    runner_->design_ = nullptr;
    runner_->modelStore_.SetDesign(nullptr);
  }
  fragment_.reset();
}

bool GUX2STEP::VolumesJob::Finish() {
  if (finished_ || !fragment_) return true;
  if (!runner_) {
    Discard();
    return false;
  }
  finished_ = true;
  GUX2STEP& driver = owner_;
  GUX2STEP& runner = *runner_;
  G2SModelStore& store = driver.modelStore_;
  G2SModelStore& runs = runner.modelStore_;
  runner.point_->SetSharedDirections(nullptr);
  runner.shellNamesBefore_ = nullptr;
  runner.conversionStore_ = sharedCounts_;
  // What the job made: in its runner's state ahead (joined from there), here once swapped back.
  struct {
    G2SModelStore::ElementRow *faces, *edgeCurves, *vertexPoints, *surfaces, *volumes, *volumeRepresentations;
    G2SPoint::DirectionCache* directions;
    std::map<std::string, std::uint64_t>* shellNames;
  } made{&own_.faces, &own_.edgeCurves, &own_.vertexPoints, &own_.surfaces, &own_.volumes,
         &own_.volumeRepresentations, &directionsAside_, &shellNamesAside_};
  if (ahead()) {
    made = {&runs.Faces, &runs.EdgeCurves, &runs.VertexPoints, &runs.Surfaces, &runs.Volumes,
            &runs.VolumeRepresentations, &runs.Directions, &runner.shellNames_};
    own_.parameterContext2D = runner.parameterContext2D_;
  } else {
    SwapOwnState();
  }
  std::shared_ptr<G2SStyleStore> jobStyles = std::move(runs.StyleStore);
  if (!ahead()) store.StyleStore = sharedStyles_;
  runs.PendingPresentationItems = nullptr;
  Redirect(&*fragment_, design_);
  if (ahead()) {
    runner.design_ = nullptr;
    runs.SetDesign(nullptr);
  }

  // Given up for the design's what it came to hold meanwhile, and the stand-ins for what the
  // part's turn made, all in one look over the fragment.
  std::vector<std::pair<Entity, Entity>> givenUp = std::move(standIns_);
  const auto newDirections = ResolveJobDirections(store.Directions, *made.directions, givenUp);
  Entity& context2D = driver.parameterContext2D_;
  if (own_.parameterContext2D != context2D && context2D && own_.parameterContext2D &&
      &own_.parameterContext2D->design() == &*fragment_)
    givenUp.emplace_back(own_.parameterContext2D, context2D);
  if (sharedStyles_ && jobStyles) sharedStyles_->ResolveJob(*jobStyles, *fragment_, givenUp);
  // A give-up refused changes nothing: the fragment is then not taken, rather than taken with its
  // stand-ins and twins in it.
  const bool adopted = fragment_->replace(givenUp) && design_->adopt(*fragment_);
  // Done with, whether taken or not. The fragment of a job ahead, which holds nothing of the
  // design's by now, goes with the rest of the job, freed by a worker, and so does its style
  // store; that of a job on this thread goes now.
  if (!ahead()) fragment_.reset();
  else spentStyles_ = jobStyles;
  // The job's progress is shown as it said it, with what it had counted by then.
  if (ahead()) driver.progress_.CountInto(&counts_);
  said_.Replay();
  driver.progress_.TakeJobCounts();
  driver.progress_.CountInto(nullptr);
  if (!adopted) {
    ShowMessageLine(STEP_MSG_ERROR, 0, "The instances of a part's volumes could not be taken into the design.");
    return false;
  }
  store.Faces.Join(std::move(*made.faces));
  store.EdgeCurves.Join(std::move(*made.edgeCurves));
  store.VertexPoints.Join(std::move(*made.vertexPoints));
  store.Surfaces.Join(std::move(*made.surfaces));
  store.Volumes.Join(std::move(*made.volumes));
  store.VolumeRepresentations.Join(std::move(*made.volumeRepresentations));
  for (const auto& [key, direction] : newDirections) store.Directions.emplace(key, direction);
  // The job's names are moved, not made again; one the design held already takes the job's count.
  driver.shellNames_.merge(*made.shellNames);
  for (const auto& [name, count] : *made.shellNames) driver.shellNames_[name] = count;
  if (!context2D) context2D = own_.parameterContext2D;
  if (sharedStyles_ && jobStyles) sharedStyles_->JoinJob(*jobStyles);
  Entity presentation = store.CurrentPresentation;
  if (presentation && !presentationItems_.empty()) {
    const stepkit::Value* listed = presentation->get(stepkit::attr::items);
    stepkit::Aggregate* items = listed && !listed->isUnset() ? const_cast<stepkit::Value*>(listed)->asAggregate()
                                                             : &presentation->newAgg(stepkit::attr::items);
    if (items)
      for (Entity item : presentationItems_) items->push(item);
  }
  return true;
}

void GUX2STEP::VolumesJob::Redirect(stepkit::Design* from, stepkit::Design* to) {
  runner_->design_ = to;
  if (runner_->modelStore_.GetDesign() == from) runner_->modelStore_.SetDesign(to);
}

void GUX2STEP::VolumesJob::SwapRowsWithRunner() {
  G2SModelStore& store = runner_->modelStore_;
  swap(store.Faces, own_.faces);
  swap(store.EdgeCurves, own_.edgeCurves);
  swap(store.VertexPoints, own_.vertexPoints);
  swap(store.Surfaces, own_.surfaces);
  swap(store.Volumes, own_.volumes);
  swap(store.VolumeRepresentations, own_.volumeRepresentations);
  std::swap(store.Directions, directionsAside_);
  std::swap(runner_->shellNames_, shellNamesAside_);
}

// The job's own state in the driver's place while it runs (empty when it begins but for the
// parameter context, the design's), the design's kept here; swapped back after.
void GUX2STEP::VolumesJob::SwapOwnState() {
  // The design's directions and shell names are looked up aside while the job runs; after,
  // what is aside is the job's.
  SwapRowsWithRunner();
  if (!swapped_) own_.parameterContext2D = runner_->parameterContext2D_;
  std::swap(runner_->parameterContext2D_, own_.parameterContext2D);
  swapped_ = !swapped_;
}

void GUX2STEP::ConvertBodyVolumes(const std::vector<GxHandle>& volumes, const std::string& name, Entity shape,
                                  Entity context, GxHandle partRepresentation, BodyRepresentations& reps) {
  if (run_.atPartVolumes) run_.atPartVolumes(name.c_str());
  for (GxHandle volume : volumes) {
    const std::string volumeName = VolumeName(volume, name);
    // Points are shared within one volume only.
    auto store = std::make_shared<G2SPointStore>();
    point_->SetPointStore(store);
    Entity item = ConvertVolume(volume, volumeName, shape, context);
    Entity representation = AddItemToShapeRepresentation(volumeName, item, context, reps.representations,
                                                          &reps.solidRep, &reps.surfaceRep, &reps.tessellatedRep);
    RegisterBodyVolume(volume, volumeName, representation, partRepresentation);
  }
  point_->SetPointStore(nullptr);
}

// B-rep volumes.
void GUX2STEP::ConvertBrepVolumes(GxHandle component, const std::string& name, GxHandle body, Entity shape,
                                  Entity context, GxHandle partRepresentation, BodyRepresentations& reps) {
  CollectIdentificationGroups(body);
  if (auto volumes = BodyVolumes(component, name, body, &ax_GetAllVolume)) {
    if (!TakeVolumesAhead(component, name, body, *volumes, shape, context, partRepresentation, reps)) {
      VolumesJob job(*this);
      job.Run([&] { ConvertBodyVolumes(*volumes, name, shape, context, partRepresentation, reps); });
    }
  }
  // Once the volumes' representations are known: a face's attributes hang on a shape aspect
  // that names the face within its representation.
  if (options_->XConvertUserProperty && accessor_.IsAP242()) ConvertFaceUserAttributes(component, body, context);
  if (accessor_.IsConvertPersistentId()) {
    if (options_->ConvertUuidForAllAdvancedFaces) ConvertFacePersistentIds(body);
    ConvertEdgePersistentIds(body);
  }
}

// A part with shapes of more than one kind (solids, surface models, wireframe, surface sets)
// keeps them all as items of its own shape representation. Written as representations of
// their own kinds, related to the part's by plain relationships, readers take each for a
// component of an assembly the part never was. One kind keeps its own representation.
bool GUX2STEP::GatherMixedShapesIntoMain(Entity main, BodyRepresentations& reps) {
  std::vector<Entity> kinds;
  for (Entity representation : {reps.solidRep, reps.surfaceRep})
    if (representation) kinds.push_back(representation);
  for (Entity representation : reps.representations)
    if (representation && std::find(kinds.begin(), kinds.end(), representation) == kinds.end())
      kinds.push_back(representation);
  if (kinds.size() < 2 || !main || !design_) return false;
  const stepkit::Value* listed = main->get(stepkit::attr::items);
  stepkit::Aggregate* mainItems = listed ? const_cast<stepkit::Value*>(listed)->asAggregate() : nullptr;
  if (!mainItems) return false;
  for (Entity representation : kinds) {
    if (const stepkit::Aggregate* items = representation->agg(stepkit::attr::items))
      for (stepkit::Instance* item : items->refs()) mainItems->push(item);
    // What was registered against the kind's representation, or names an item in it, now
    // names the part's.
    modelStore_.VolumeRepresentations.ForEach([&](G2SModelStore::ElementRow::value_type& entry) {
      if (entry.second == representation) entry.second = main;
    });
    for (Entity usage : modelStore_.BodyItemUsages)
      if (usage->ref(stepkit::attr::used_representation) == representation)
        usage->set(stepkit::attr::used_representation, main);
    if (reps.lastIsolatedRepresentation == representation) reps.lastIsolatedRepresentation = main;
    design_->remove(representation);
  }
  reps.solidRep = nullptr;
  reps.surfaceRep = nullptr;
  reps.representations.clear();
  reps.gathered = true;
  return true;
}

// Polygon volumes.
void GUX2STEP::ConvertPolygonVolumes(GxHandle component, const std::string& name, GxHandle polygonRep,
                                     Entity context, GxHandle partRepresentation, BodyRepresentations& reps) {
  auto volumes = BodyVolumes(component, name, polygonRep, &v3_GetPolygonRepAllVolume);
  if (!volumes) return;
  for (GxHandle volume : *volumes) {
    char buffer[ov::kMaxText] = {};
    int length = 0;
    v3_GetPolygonVolumeName(volume, ov::kMaxText, &length, buffer);
    const std::string volumeName = buffer[0] ? std::string(buffer) : name;
    Entity item = ConvertPolygonVolume(volume, volumeName);
    Entity representation = AddItemToShapeRepresentation(volumeName, item, context, reps.representations,
                                                          &reps.solidRep, &reps.surfaceRep, &reps.tessellatedRep);
    RegisterBodyVolume(volume, volumeName, representation, partRepresentation);
  }
}

// Isolated geometry; each block registers what it wrote against the representation that
// received it.
void GUX2STEP::ConvertBodyIsolatedGeometry(GxHandle body, GxHandle polygonRep, Entity main, Entity context,
                                           GxHandle partRepresentation, bool tessellatedSchema,
                                           BodyRepresentations& reps) {
  std::vector<Entity>& representations = reps.representations;
  Entity& lastIsolatedRepresentation = reps.lastIsolatedRepresentation;
  const std::int32_t geometryType = options_->ConvertGeometryType;
  std::vector<GxHandle> isolated;
  auto registerIsolated = [&](Entity representation) {
    if (representation)
      for (GxHandle element : isolated) modelStore_.VolumeRepresentations[element] = representation;
    isolated.clear();
  };
  // One walk of the body tells which kinds it holds: most bodies hold none of any, and a query
  // per kind walked the body each time. Unknown when it cannot tell: each kind is then asked.
  // A job ahead that converted the body's volumes counted them already.
  GxIsolatedNum counted;
  const GxIsolatedNum* held = reps.isolated                                              ? &*reps.isolated
                              : body && ax_GetBodyIsolatedNum(body, &counted) == 0 ? &counted
                                                                                   : nullptr;
  {
    Entity item = ConvertIsolatedFaces(body, held, isolated);
    Entity representation = AddItemToShapeRepresentation("isolated_face", item, context, representations);
    // A surface model of isolated faces is related to the part like the other representations.
    if (representation && std::find(representations.begin(), representations.end(), representation) ==
                              representations.end())
      representations.push_back(representation);
    registerIsolated(representation);
  }
  // Datum axes and wires are both written from the isolated edges; nothing asks for them when
  // neither is.
  const bool writesAxes = options_->ConvertDatumAxis && accessor_.IsNotAP203FirstEdition();
  const IsolatedEdges isolatedEdges =
      body && design_ && (writesAxes || geometryType != 2) ? ReadIsolatedEdges(body, held) : IsolatedEdges{};
  {
    Entity item = ConvertIsolatedSurfacesAndAxes(body, held, main, writesAxes ? &isolatedEdges : nullptr, isolated);
    lastIsolatedRepresentation = AddItemToShapeRepresentation("isolated_surface", item, context, representations);
    registerIsolated(lastIsolatedRepresentation);
  }
  ConvertDatumCoordinateSystems(partRepresentation, main);
  if (geometryType != 2) {
    Entity item = ConvertIsolatedWiresAndPoints(body, held, isolatedEdges, isolated);
    lastIsolatedRepresentation = AddItemToShapeRepresentation("wire", item, context, representations);
    registerIsolated(lastIsolatedRepresentation);
  }
  if (geometryType != 1 && tessellatedSchema) {
    Entity representation = nullptr;
    for (Entity item : ConvertPolygonRepElements(polygonRep, isolated))
      representation = AddItemToShapeRepresentation("", item, context, representations, nullptr, nullptr,
                                                    &reps.tessellatedRep);
    lastIsolatedRepresentation = representation;
    registerIsolated(representation);
  }
}

// The part-level writers over the body's representations: geometric sets, PMI and saved views.
void GUX2STEP::ConvertBodyAnnotations(GxHandle component, GxHandle body, Entity shape, Entity context,
                                      GxHandle partRepresentation, Entity main, ov_TzProductData& data,
                                      const BodyRepresentations& reps) {
  Entity solidRep = reps.solidRep, surfaceRep = reps.surfaceRep, tessellatedRep = reps.tessellatedRep;
  Entity lastIsolatedRepresentation = reps.lastIsolatedRepresentation;
  // Geometric sets of the CATIA families (originating systems 117 and 195).
  if (accessor_.IsAP242() && options_->ConvertGeometricalSet) {
    // A representation that records no originating system has the model's.
    std::int32_t modelCadId = 100;
    ax_GetModelOrgCadId(ax_GetModel(), &modelCadId);
    int cadId = modelCadId;
    const int rc = partRepresentation ? v3_GetCompRepOrgCadId(partRepresentation, &cadId) : 1;
    if ((rc == 0 || rc == 2) && (cadId == 117 || cadId == 195))
      G2SGeometricalSetConverter(&modelStore_, &accessor_, options_).Convert(component, body, shape, context);
  }

  if (accessor_.IsAP242()) {
    Entity pmiRepresentation = reps.gathered ? main
                               : solidRep     ? solidRep
                               : surfaceRep ? surfaceRep
                               : tessellatedRep ? tessellatedRep
                               : lastIsolatedRepresentation ? lastIsolatedRepresentation
                                                            : main;
    AnnotationTable annotations;
    Entity draughtingModel = nullptr;
    std::unique_ptr<G2SPmiVPConverter> pmiVp = CreatePmiVPConverter(context);
    ConvertPmi(component, shape, pmiRepresentation, context, &draughtingModel, annotations, pmiVp.get());
    for (const auto& entry : annotations) modelStore_.Annotations.emplace(entry.first, entry.second);
    int views = 0;
    if (options_->XConvertView) {
      G2SViewConverter converter(options_, &accessor_, &unit_, &modelStore_);
      converter.Convert(component, context, shape, data.shapeRepresentation, draughtingModel, modelStore_.Annotations);
      views = converter.GetNumberOfViews();
    }
    ConvertComponentPmiAndAttributeVPs(component, pmiVp.get(), views, shape, context);
  }
}

// The part's main shape representation, holding its origin: made for every part, external
// ones too, with attributes set by keys resolved once.
Entity GUX2STEP::StartPartShape(GxHandle component, const std::string& name, Entity context, ov_TzProductData& data) {
  static const stepkit::AttrKey kName(stepkit::entity::shape_representation, stepkit::attr::name),
      kItems(stepkit::entity::shape_representation, stepkit::attr::items),
      kContext(stepkit::entity::shape_representation, stepkit::attr::context_of_items);
  Entity origin = point_->GetDefaultAxis2Placement3D();
  Entity main = design_->create(stepkit::entity::shape_representation);
  main->set(kName, name);
  main->newAgg(kItems).push(origin);
  main->set(kContext, context);
  data.originPlacement = origin;
  data.shapeRepresentation = main;
  modelStore_.SetProductData(component, data);
  return main;
}

// The presentation representation the part's styled items gather in (not in AP203's first edition).
void GUX2STEP::StartPartPresentation(Entity context) {
  if (!accessor_.IsNotAP203FirstEdition()) return;
  static const stepkit::AttrKey kPresentationName(
      stepkit::entity::mechanical_design_geometric_presentation_representation, stepkit::attr::name),
      kPresentationContext(stepkit::entity::mechanical_design_geometric_presentation_representation,
                           stepkit::attr::context_of_items),
      kPresentationItems(stepkit::entity::mechanical_design_geometric_presentation_representation,
                         stepkit::attr::items);
  Entity presentation = design_->create(stepkit::entity::mechanical_design_geometric_presentation_representation);
  presentation->set(kPresentationName, "");
  presentation->set(kPresentationContext, context);
  presentation->newAgg(kPresentationItems);
  modelStore_.CurrentPresentation = presentation;
}

// Tessellated items exist in AP242 only; elsewhere the polygons go out as a faceted B-rep
// when that is asked for (the part conversion writes it), else not at all.
// The program asks for exact geometry only under AP203 and AP214 (ConvertGeometryType 1), so
// there the geometry type does not tell whether the user gave up the polygons.
void GUX2STEP::ReportPolygonsLeftOut(GxHandle component, GxHandle brep, GxHandle polygonRep, bool tessellatedSchema) {
  if (!tessellatedSchema && !options_->ConvertPolygon && HasPolygonContent(polygonRep))
    ReportTessellationLeftOut(component, brep);
  else if (tessellatedSchema && options_->ConvertGeometryType == 1 && HasPolygonContent(polygonRep))
    ReportLeftOut("Tessellated geometry",
                  "Tessellated geometry not written: ConvertGeometryType=1 writes exact geometry only; "
                  "ConvertGeometryType=3 writes both");
}

// A body another part has written already: this part's representations list the items
// written for the other, each part keeping representations of its own.
void GUX2STEP::ReuseWrittenBody(const G2SModelStore::WrittenBody& w, Entity main, ov_TzProductData& data) {
  if (stepkit::Aggregate* items = const_cast<stepkit::Value*>(main->get(stepkit::attr::items))->asAggregate())
    for (Entity item : w.mainItems) items->push(item);
  auto sameItems = [this](const G2SModelStore::WrittenRepresentation& representation) -> Entity {
    Entity copy = representation.type.empty() ? nullptr : design_->create(representation.type);
    if (!copy) return nullptr;
    copy->set(stepkit::attr::name, representation.name);
    stepkit::Aggregate& items = copy->newAgg(stepkit::attr::items);
    for (Entity item : representation.items) items.push(item);
    copy->set(stepkit::attr::context_of_items, representation.context);
    return copy;
  };
  std::vector<Entity> representations;
  for (const G2SModelStore::WrittenRepresentation& r : w.representations) representations.push_back(sameItems(r));
  data.relatedRepresentations =
      RelateBodyRepresentations(main, sameItems(w.solid), sameItems(w.surface), sameItems(w.tessellated),
                                representations, w.alternative, w.gathered, &data.mappableRepresentation);
}

// What a shared body was written as, for the other parts that use it.
void GUX2STEP::KeepWrittenBody(G2SModelStore::WrittenBody& record, Entity main, Entity origin,
                               const BodyRepresentations& reps, bool alternative) {
  if (const stepkit::Aggregate* items = main->agg(stepkit::attr::items))
    for (Entity item : items->refs())
      if (item && item != origin) record.mainItems.push_back(item);
  auto kept = [](Entity representation) {
    G2SModelStore::WrittenRepresentation r;
    if (!representation) return r;
    r.type = std::string(representation->typeName());
    r.name = std::string(representation->str(stepkit::attr::name).value_or(""));
    if (const stepkit::Aggregate* items = representation->agg(stepkit::attr::items)) r.items = items->refs();
    r.context = representation->ref(stepkit::attr::context_of_items);
    return r;
  };
  record.solid = kept(reps.solidRep);
  record.surface = kept(reps.surfaceRep);
  record.tessellated = kept(reps.tessellatedRep);
  for (Entity representation : reps.representations)
    if (representation) record.representations.push_back(kept(representation));
  record.alternative = alternative;
  record.gathered = reps.gathered;
}

// The part's colour: the import keeps it on the main B-rep; a part written from its
// polygons alone has it there. It styles the representation of the part's shapes, which
// readers map onto the part itself (the main one only relates to it).
void GUX2STEP::ConvertPartShapeStyle(GxHandle brep, GxHandle polygonRep, Entity main,
                                     const BodyRepresentations& reps) {
  G2SStyle style(options_, &modelStore_);
  Entity shapes = reps.gathered ? main
                  : reps.solidRep ? reps.solidRep
                  : reps.surfaceRep ? reps.surfaceRep
                  : reps.tessellatedRep ? reps.tessellatedRep
                                        : main;
  style.ConvertPartStyle(brep ? v3_CastBrepToCompRep(brep) : nullptr, polygonRep, shapes);
}

// An empty presentation representation would be a dangling entity in the file.
void GUX2STEP::DropEmptyPresentation() {
  Entity presentation = modelStore_.CurrentPresentation;
  if (!presentation) return;
  const stepkit::Aggregate* items = presentation->agg(stepkit::attr::items);
  if (!items || items->empty()) {
    design_->remove(presentation);
    modelStore_.CurrentPresentation = nullptr;
  }
}

void GUX2STEP::ConvertBody(G2SBodyResult& result, GxHandle component, const std::string& name,
                           ov_TzProductData& data, Entity shape, bool external) {
  result = G2SBodyResult();
  if (!component) return;
  ClearMaterialUsages();
  int type = 0;
  if (v3_GetComponentType(component, &type) != 0 || type != V3_COMPONENT_PART) return;
  Entity context = GetRepresentationContext(component);
  if (!design_) return;

  Entity main = StartPartShape(component, name, context, data);
  Entity origin = data.originPlacement;
  if (external) {
    result.MainRepresentation = main;
    return;
  }
  StartPartPresentation(context);

  GxHandle partRepresentation = STEPUtil::GetComponentUsedRepresentation(component);
  GxHandle brep = nullptr, polygonRep = nullptr;
  bool alternative = false;
  // A part whose job was handed out found its representations then, and nothing has changed
  // them since (the model changes only between windows, by the bodies it loads and gives back;
  // jobs are handed out only where no tessellation is made): without polygons, the B-rep found
  // is all this would find, each query of the component's representations a list made and freed.
  if (!HandedOutBrep(component, &brep)) GetMainBrepAndPolygonRep(component, &brep, &polygonRep, &alternative, true);
  const bool tessellatedSchema = accessor_.IsAP242();
  ReportPolygonsLeftOut(component, brep, polygonRep, tessellatedSchema);

  BodyRepresentations reps;
  const std::int32_t geometryType = options_->ConvertGeometryType;
  modelStore_.BodyItemUsages.clear();

  auto partProperties = [&] {
    int split = 0;
    v3_IsComponentSplitFromAssembly(component, &split, 0);
    if (split || geometryType == 2) return;
    if ((options_->ConvertValidationProperty & 1) && accessor_.IsConvertValidationProperty())
      ConvertPartValidationProperty(component, name, shape, context);
    else
      ConvertPartMassProperty(partRepresentation, name, shape, context);
  };

  // A body another part has written already (the two parts use one representation) is
  // written once; readers take a part for each set of representations.
  const std::pair<GxHandle, GxHandle> bodyKey(brep, polygonRep);
  const auto written = (brep || polygonRep) ? modelStore_.WrittenBodies.find(bodyKey) : modelStore_.WrittenBodies.end();
  if (written != modelStore_.WrittenBodies.end()) {
    ReuseWrittenBody(written->second, main, data);
    modelStore_.SetProductData(component, data);
    partProperties();
  } else {
    GxHandle body = nullptr;
    if (brep && v3_GetBrepVzt2Body(brep, &body) != 0) body = nullptr;
    if (body && geometryType != 2) ConvertBrepVolumes(component, name, body, shape, context, partRepresentation, reps);
    if (polygonRep && geometryType != 1 && tessellatedSchema)
      ConvertPolygonVolumes(component, name, polygonRep, context, partRepresentation, reps);

    if (body && polygonRep && geometryType == 3) LinkTessellatedToExactGeometry(polygonRep);

    partProperties();

    ConvertBodyIsolatedGeometry(body, polygonRep, main, context, partRepresentation, tessellatedSchema, reps);
    GatherMixedShapesIntoMain(main, reps);
    modelStore_.BodyItemUsages.clear();

    data.relatedRepresentations =
        RelateBodyRepresentations(main, reps.solidRep, reps.surfaceRep, reps.tessellatedRep, reps.representations,
                                  alternative, reps.gathered, &data.mappableRepresentation);
    modelStore_.SetProductData(component, data);

    ConvertBodyAnnotations(component, body, shape, context, partRepresentation, main, data, reps);

    const std::set<GxHandle>& shared = conversionStore_->SharedRepresentations;
    if ((brep && shared.count(brep)) || (polygonRep && shared.count(polygonRep)))
      KeepWrittenBody(modelStore_.WrittenBodies[bodyKey], main, origin, reps, alternative);
  }

  // The part's shape is named by its permanent id, or by its name and kind.
  if (accessor_.IsConvertPersistentId() && shape) {
    const G2SUdaGetterFromVzt3 attributes = G2SUdaGetterFromVzt3::OfComponent(component);
    WritePersistentId(G2SProductIdentificationGetter(G2SPersistentIdGetter(&attributes), component), {shape});
  }
  ConvertPartShapeStyle(brep, polygonRep, main, reps);
  DropEmptyPresentation();

  result.MainRepresentation = data.shapeRepresentation;
  result.FurtherRepresentations = data.relatedRepresentations;
}

Entity GUX2STEP::AddItemToShapeRepresentation(const std::string& name, Entity item, Entity context,
                                              std::vector<Entity>& representations, Entity* solidSlot,
                                              Entity* surfaceSlot, Entity* tessellatedSlot) {
  if (!item || !context || !design_) return nullptr;
  Entity* slot = nullptr;
  const char* type = nullptr;
  bool listed = false;
  if (item->isa(stepkit::entity::manifold_solid_brep)) {
    type = "advanced_brep_shape_representation";
    slot = solidSlot;
  } else if (item->isa(stepkit::entity::shell_based_surface_model)) {
    type = "manifold_surface_shape_representation";
    slot = surfaceSlot;
  } else if (item->isa(stepkit::entity::tessellated_solid) || item->isa(stepkit::entity::tessellated_shell) ||
             item->isa(stepkit::entity::tessellated_wire) || item->isa(stepkit::entity::tessellated_point_set)) {
    type = "tessellated_shape_representation";
    slot = tessellatedSlot;
  } else if (item->isa(stepkit::entity::geometric_curve_set)) {
    type = "geometrically_bounded_wireframe_shape_representation";
    listed = true;
  } else if (item->isa(stepkit::entity::geometric_set)) {
    type = "geometrically_bounded_surface_shape_representation";
    listed = true;
  } else {
    return nullptr;
  }
  Entity representation = (slot && *slot) ? *slot : nullptr;
  if (!representation) {
    representation = design_->create(type);
    if (!representation) return nullptr;
    if (slot) *slot = representation;
    if (listed) representations.push_back(representation);
  }
  const bool tessellated = std::strcmp(type, "tessellated_shape_representation") == 0;
  representation->set(stepkit::attr::name, tessellated ? std::string() : name);
  const stepkit::Value* items = representation->get(stepkit::attr::items);
  if (!items || items->isUnset())
    representation->newAgg(stepkit::attr::items).push(item);
  else if (stepkit::Aggregate* agg = const_cast<stepkit::Value*>(items)->asAggregate())
    agg->push(item);
  representation->set(stepkit::attr::context_of_items, context);
  return representation;
}

std::vector<Entity> GUX2STEP::RelateBodyRepresentations(Entity main, Entity solid, Entity surface, Entity tessellated,
                                                        const std::vector<Entity>& representations,
                                                        bool alternative, bool exactInMain, Entity* mappable) {
  std::vector<Entity> further;
  if (mappable) *mappable = nullptr;
  if (!main) return further;
  std::vector<Entity> related;
  auto relate = [&](Entity representation) {
    CreateShapeRepresentationRelationship(main, representation);
    related.push_back(representation);
  };
  if (solid) relate(solid);
  if (surface) relate(surface);
  for (Entity representation : representations)
    if (representation) relate(representation);
  if (tessellated) {
    if (alternative && (exactInMain || solid || surface || !representations.empty()))
      further.push_back(tessellated);
    else
      relate(tessellated);
  }
  if (mappable && further.empty()) {
    bool mainHoldsShapes = false;
    if (const stepkit::Aggregate* items = main->agg(stepkit::attr::items))
      for (Entity item : items->refs())
        mainHoldsShapes = mainHoldsShapes || (item && !item->isa(stepkit::entity::placement));
    if (related.empty() && mainHoldsShapes) *mappable = main;
    if (related.size() == 1 && !mainHoldsShapes) *mappable = related.front();
  }
  return further;
}

void GUX2STEP::CreateShapeRepresentationRelationship(Entity first, Entity second) {
  if (!design_ || !first || !second) return;
  static const stepkit::AttrKey kName(stepkit::entity::shape_representation_relationship, stepkit::attr::name),
      kDescription(stepkit::entity::shape_representation_relationship, stepkit::attr::description),
      kRep1(stepkit::entity::shape_representation_relationship, stepkit::attr::rep_1),
      kRep2(stepkit::entity::shape_representation_relationship, stepkit::attr::rep_2);
  Entity relationship = design_->create(stepkit::entity::shape_representation_relationship);
  relationship->set(kName, "");
  relationship->set(kDescription, "");
  relationship->set(kRep1, first);
  relationship->set(kRep2, second);
}
