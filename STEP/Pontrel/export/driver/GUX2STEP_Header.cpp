// Design creation, the Part 21 header and the application protocol of each design.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <unordered_set>

#include <stepkit/stepkit.h>

#include "AxFreeGuard.h"
#include "G2SPmiKinds.h"
#include "G2SStyle.h"
#include "G2SViewConverter.h"
#include "GUX2STEP.h"
#include "STEPErrorReporter.h"
#include "STEPUtil.h"
#include "gux.h"
#include "gux_image.h"

namespace {

struct ProtocolTexts {
  const char* firstLine;
  const char* application;
  const char* schemaName;
  int year;
};

const char* const kAP203Application = "configuration controlled 3D designs of mechanical parts and assemblies";
const char* const kAP242Application = "managed model based 3d engineering";
const char* const kAP242Schema = "ap242_managed_model_based_3d_engineering_mim_lf";
const char* const kAP203e2Schema = "ap203_configuration_controlled_3d_design_of_mechanical_parts_and_assemblies_mim_lf";

ProtocolTexts TextsFor(const ov_TzVztToStepOpt& o) {
  int code = o.Protocol;
  // AP203 with external references is written as edition 2, whose FILE_SCHEMA the hook
  // gives; the rest of the header says the same.
  const bool asEdition2 = code == 2 || (code == 1 && (o.ExternalReference == 1 || o.ExternalReference == 2));
  if (code == 1 || code == 2) {
    ProtocolTexts t;
    t.firstLine = (asEdition2 || o.FileVersion == 2) ? "AP203 edition2 STEP file" : "AP203 STEP file";
    t.application = kAP203Application;
    bool e2Schema = (o.FileVersion == 2 && o.ExternalReference != -1) ||
                    (code == 1 && asEdition2);
    t.schemaName = e2Schema ? kAP203e2Schema : "config_control_design";
    t.year = (o.FileVersion == 2 || asEdition2) ? 2001 : o.FileVersion == 1 ? 1996 : 1994;
    return t;
  }
  if (code == 3) return {"AP214 STEP file", "automotive design", "automotive_design", 2001};
  return {"AP242 STEP file", kAP242Application, kAP242Schema, 2011};
}

// The recommended practice each kind of content follows, in the order the header lists them.
struct PracticeLine {
  G2SContent kind;
  const char* line;
};
const PracticeLine kPracticeLines[] = {
    {G2SContent::ValidationProperties,
     "CAx-IF Rec.Pracs.---Geometric and Assembly Validation Properties---4.4--2015-08-17"},
    {G2SContent::Pmi,
     "CAx-IF Rec.Pracs.---Representation and Presentation of Product Manufacturing Information (PMI)---4.1---"
     "2024-06-20"},
    {G2SContent::UserAttributes, "CAx-IF Rec.Pracs.---User Defined Attributes---1.8---2021-02-18"},
    {G2SContent::Tessellation, "CAx-IF Rec.Pracs.---3D Tessellated Geometry---1.0---2015-12-17"},
    {G2SContent::StylingAndOrganization, "CAx-IF Rec.Pracs.---Model Styling and Organization---1.9---2021-03-08"},
    {G2SContent::PersistentIds, "CAx-IF Rec.Pracs.---Persistent IDs---1.20---2024-12-12"},
    {G2SContent::Material, "CAx-IF Rec.Pracs.---Material Identification and Properties---2.99.1---2024-11-27"},
    {G2SContent::SupplementalGeometry, "CAx-IF Rec.Pracs.---Supplemental Geometry---1.1---2019-08-23"},
};

// AP203 and AP214 headers name no recommended practice.
bool NamesPractices(const ov_TzVztToStepOpt& o) { return o.Protocol != 1 && o.Protocol != 2 && o.Protocol != 3; }

}  // namespace

std::vector<const char*> RecommendedPracticeLines(const G2SContentSet& content) {
  std::vector<const char*> lines;
  for (const PracticeLine& p : kPracticeLines)
    if (content.test(static_cast<std::size_t>(p.kind))) lines.push_back(p.line);
  return lines;
}

// The header goes out before the first part is converted (the streamed save writes it when the
// stream begins, and a save written whole must give the same file), so what it claims is
// decided here, up front, from the options and the model. A kind is planned only where its
// writer exists and will write it: a writer that lands adds its kind here, decided from the
// model's content, and must then write what it planned. Layers are written (at the end of the
// run) but whether the model has any is known only once every body is loaded, so styling and
// organization is claimed only where an instance style is sure to be written; the header
// under-claims rather than names what is absent. Persistent identifiers are written for every
// edge (and, when asked, face) of each B-rep body converted, so they are planned when the
// design's parts have B-rep topology. User-defined attributes are planned when a product the
// design defines has one to write.
G2SContentSet GUX2STEP::PlannedContent() const {
  G2SContentSet content;
  if (run_.plansInstanceStyles < 0) run_.plansInstanceStyles = G2SStyle::PlansInstanceStyles(options_, model_);
  if (run_.plansInstanceStyles) content.set(static_cast<std::size_t>(G2SContent::StylingAndOrganization));
  // Saved views follow the PMI practice, which describes them.
  if (run_.plansViews < 0) run_.plansViews = G2SViewConverter::PlansViews(options_, accessor_, model_);
  if (run_.plansViews) content.set(static_cast<std::size_t>(G2SContent::Pmi));
  if (accessor_.IsConvertPersistentId() && options_->ConvertGeometryType != 2 && designHasBrepTopology_)
    content.set(static_cast<std::size_t>(G2SContent::PersistentIds));
  if (plannedValidationProperties_) content.set(static_cast<std::size_t>(G2SContent::ValidationProperties));
  if (designHasUserAttributes_) content.set(static_cast<std::size_t>(G2SContent::UserAttributes));
  if (designHasPmi_) content.set(static_cast<std::size_t>(G2SContent::Pmi));
  if (accessor_.IsAP242() && options_->ConvertGeometryType != 1 && designHasTessellation_)
    content.set(static_cast<std::size_t>(G2SContent::Tessellation));
  if (designHasSupplementalGeometry_) content.set(static_cast<std::size_t>(G2SContent::SupplementalGeometry));
  return content;
}

namespace {
// A part whose B-rep body has a volume or wire geometry: it has something to measure.
bool HasMeasurableBody(GUX2STEP& driver, GxHandle part) {
  GxHandle brep = nullptr, body = nullptr;
  driver.GetMainBrepAndPolygonRep(part, &brep, nullptr, nullptr);
  if (!brep || v3_GetBrepVzt2Body(brep, &body) != 0 || !body) return false;
  int volumes = 0, wires = 0;
  GxHandle* array = nullptr;
  AxFreeGuard<GxHandle> guard(&array);
  if (ax_GetAllVolume(body, &volumes, &array) == 0 && volumes > 0) return true;
  return ax_CalculateBodyWireLengthAndGravityPoint(body, 0, &wires, nullptr, nullptr) == 0 && wires > 0;
}
}  // namespace

// Validation properties (or, without them, mass properties under the same property name) are
// written for every measurable volume and part of the design, for every assembly instance and
// assembly over such parts, the number of children for every assembly, and the PMI and
// attribute counts for every part and assembly.
void GUX2STEP::PlanValidationProperties(const std::vector<GxHandle>& parts, bool withAssemblies) {
  plannedValidationProperties_ = false;
  if (!accessor_.IsAP242()) return;
  const bool validation = accessor_.IsConvertValidationProperty();
  const int vp = options_->ConvertValidationProperty;
  const bool geometric = validation && (vp & 1);
  const bool mass = !geometric && options_->ConvertMassProperty && accessor_.IsNotAP203FirstEdition();
  if (withAssemblies && validation && (vp & 2)) {
    plannedValidationProperties_ = true;
    return;
  }
  // The PMI and attribute properties are written for every part and assembly the design
  // defines, with counts of zero too.
  if (validation && (vp & 12) && (withAssemblies || !parts.empty())) {
    plannedValidationProperties_ = true;
    return;
  }
  if (!geometric && !mass) return;
  std::vector<GxHandle> measured = parts;
  // Assembly values sum up the parts below, which may be written in files of their own.
  if (geometric && withAssemblies && measured.empty()) {
    int count = 0;
    GxHandle* components = nullptr;
    AxFreeGuard<GxHandle> guard(&components);
    if (v3_CollectAllComponentInModel(model_, &count, &components) == 0 && components)
      for (int i = 0; i < count; ++i) {
        int type = 0;
        if (components[i] && v3_GetComponentType(components[i], &type) == 0 && type == V3_COMPONENT_PART)
          measured.push_back(components[i]);
      }
  }
  for (GxHandle part : measured)
    if (part && HasMeasurableBody(*this, part)) {
      plannedValidationProperties_ = true;
      return;
    }
}

// Whether the plan's bodies may hold reference geometry (ax_BodyMayHoldReferenceGeometry),
// asked ahead of the plan's walk on the run's threads. Each answer walks a body's file section
// record by record: on a large assembly those walks were most of the plan, on one thread
// before any part converted. They only read the sections, under a read phase of the model, so
// each answer is the one the body gives at its turn, unless the walk loaded the body since (a
// body two parts share, looked at for the first): that one is asked again, and so is a body
// whose section does not tell, which only a load outside the phase answers. The first bodies
// are asked at their turn, on the converting thread: a plan of a few bodies costs less than
// starting threads. Then windows of bodies are asked together, each twice the last, so that a
// walk that stops early (a body holding some) has had at most as many asked for nothing as it
// used.
class ReferenceProbes {
 public:
  ReferenceProbes(const std::vector<GxHandle>& bodies, unsigned threads)
      : bodies_(bodies), answers_(bodies.size(), kUnasked), helpers_(threads > 1 ? threads - 1 : 0) {}
  ~ReferenceProbes() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    crew_.Join();
  }
  ReferenceProbes(const ReferenceProbes&) = delete;
  ReferenceProbes& operator=(const ReferenceProbes&) = delete;

  // What ax_BodyMayHoldReferenceGeometry gives for the body of the walk's turn-th part now.
  int Ask(std::size_t turn, int* may) {
    GxHandle body = bodies_[turn];
    if (turn >= askedTo_ && turn >= kAlone && helpers_ > 0) AskWindow(turn);
    int rc = 0;
    if (turn >= askedFrom_ && turn < askedTo_ && answers_[turn] >= 0 && !loadable_.count(body)) *may = answers_[turn];
    else rc = ax_BodyMayHoldReferenceGeometry(body, may);
    // The walk may load it now.
    if (rc != 0 || *may) loadable_.insert(body);
    return rc;
  }

 private:
  static constexpr int kUnasked = -1, kNotTold = -2;
  static constexpr std::size_t kAlone = 32, kFirstWindow = 64;

  // The window from the walk's turn on. Its end waits only for the answers helpers took: a
  // helper the machine has not run yet takes none, and the windows go on without it.
  void AskWindow(std::size_t from) {
    GxModelReadPhase phase;
    if (!phase.begun()) return;  // on a private model: each asked at its turn
    const std::size_t to = std::min(bodies_.size(), from + window_);
    window_ *= 2;
    if (crew_.Size() < helpers_) {
      crew_.Start(helpers_ - crew_.Size(), [this](std::size_t) { Help(); });
      helpers_ = crew_.Size();  // fewer ask when threads ran out
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      to_ = to;
      answered_ = 0;
      next_.store(from, std::memory_order_relaxed);
      ++round_;
    }
    wake_.notify_all();
    Probe(to);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return answered_ == to - from; });
    askedFrom_ = from;
    askedTo_ = to;
  }
  void Help() {
    std::uint64_t seen = 0;
    for (;;) {
      std::size_t to = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || round_ != seen; });
        if (stopping_) return;
        seen = round_;
        to = to_;
      }
      GxModelReader reader;
      Probe(to);
    }
  }
  // Answers bodies of the window ending at to until none is left. A helper late for its window
  // finds the next one's first body past the end it knows, and takes nothing.
  void Probe(std::size_t to) {
    std::size_t answered = 0;
    for (std::size_t i = next_.load(std::memory_order_relaxed); i < to;) {
      if (!next_.compare_exchange_weak(i, i + 1, std::memory_order_relaxed)) continue;
      int may = 0;
      answers_[i] = bodies_[i] && ax_BodyMayHoldReferenceGeometry(bodies_[i], &may) == 0 ? may : kNotTold;
      ++answered;
      i = next_.load(std::memory_order_relaxed);
    }
    if (!answered) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      answered_ += answered;
    }
    done_.notify_one();
  }

  const std::vector<GxHandle>& bodies_;
  std::vector<int> answers_;  // each written by the thread that took its index
  std::unordered_set<GxHandle> loadable_;
  std::size_t helpers_;
  std::size_t askedFrom_ = 0, askedTo_ = 0, window_ = kFirstWindow;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::size_t to_ = 0, answered_ = 0;  // under mutex_
  std::uint64_t round_ = 0;
  bool stopping_ = false;
  runtime::Crew crew_;
};

// A part's tessellation is written when it has polygon content, or when its B-rep has faces to
// tessellate and the options ask for it. Only what is known without loading a body is looked
// at (the counts are in the file's index): the plan must not hold every body in memory at
// once. Supplemental geometry is written from a body's reference geometry, which only a loaded
// body shows in full: the few bodies whose file section holds some are loaded for the plan and
// given back at once, the rest are answered from their sections.
void GUX2STEP::PlanDesignParts(const std::vector<GxHandle>& parts, const std::vector<GxHandle>& assemblies) {
  designHasUserAttributes_ = PlansUserAttributes(parts);
  // The design holds the nested assemblies of its top assemblies too.
  assemblyPmi_ = !assemblies.empty() && accessor_.IsConvertAnyPmi() &&
                 HasConvertiblePmi(accessor_, CollectModelAssemblies(model_));
  designHasPmi_ = assemblyPmi_ || HasConvertiblePmi(accessor_, parts);
  designHasBrepTopology_ = false;
  designHasTessellation_ = false;
  designHasSupplementalGeometry_ = false;
  std::vector<GxHandle> bodies(parts.size(), nullptr), polygonReps(parts.size(), nullptr);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    GxHandle brep = nullptr, body = nullptr;
    GetMainBrepAndPolygonRep(parts[i], &brep, &polygonReps[i], nullptr);
    if (brep && v3_GetBrepVzt2Body(brep, &body) == 0 && body) bodies[i] = body;
  }
  const unsigned threads = RunThreads();
  std::optional<ReferenceProbes> probes;
  // Only a header that names practices needs to know; the others load nothing for it.
  if (NamesPractices(*options_) && threads > 1) probes.emplace(bodies, threads);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    GxHandle body = bodies[i], polygonRep = polygonReps[i];
    int edges = 0, faces = 0;
    const bool hasBody = body != nullptr;
    if (hasBody && ax_GetBodyEdgeNum(body, &edges) == 0 && edges > 0) designHasBrepTopology_ = true;
    if (HasPolygonContent(polygonRep) ||
        (!polygonRep && options_->TessellateGeometry && hasBody && ax_GetBodyFaceNum(body, &faces) == 0 && faces > 0))
      designHasTessellation_ = true;
    if (!designHasSupplementalGeometry_ && NamesPractices(*options_)) {
      bool looked = false;
      std::function<int(int*)> ask;
      if (probes) ask = [&](int* may) { return probes->Ask(i, may); };
      designHasSupplementalGeometry_ =
          WritesSupplementalGeometry(body, STEPUtil::GetComponentUsedRepresentation(parts[i]), &looked, ask);
      if (looked && run_.releasesBodies) ax_ReleaseBody(body);
    }
    if (designHasBrepTopology_ && designHasTessellation_ &&
        (designHasSupplementalGeometry_ || !NamesPractices(*options_)))
      return;
  }
}

long GUX2STEP::CreateDesign(const char* name) {
  if (!name) return WRITE_NO_DESIGN;
  std::string base = std::filesystem::path(name).filename().string();
  auto* design = new (std::nothrow) stepkit::Design(base);
  if (!design) {
    LogError(model_, 8, 0, nullptr, "failed to create a new Design");
    return WRITE_DESIGN_NOT_CREATED;
  }
  delete design_;
  design_ = design;
  modelStore_.SetDesign(design_);
  // Identifiers are unique per file, and the entities identified belong to the old design.
  modelStore_.WrittenUuids.clear();
  modelStore_.NextIdentificationSuffix.clear();
  modelStore_.IdentifiedEntities.clear();
  WriteHeader(name);
  return 0;
}

void GUX2STEP::WriteHeader(const char* name) {
  stepkit::Header& header = design_->header();
  header_ = &header;
  header.hasDescription = true;
  header.hasName = true;
  header.name = name ? name : "";
  header.author = {options_->Author};
  header.organization = {options_->Organization};
  header.originatingSystem = std::string("Orvane STEP Translator") + " v" + "11.0.0.5";
  header.authorization = options_->Authorization;

  applicationContext_ = design_->create(stepkit::entity::application_context);
  applicationProtocol_ = design_->create(stepkit::entity::application_protocol_definition);

  const ProtocolTexts texts = TextsFor(*options_);
  header.description.clear();
  header.description.push_back(texts.firstLine);
  if (NamesPractices(*options_))
    for (const char* line : RecommendedPracticeLines(PlannedContent())) header.description.push_back(line);

  applicationContext_->set(stepkit::attr::application, texts.application);
  applicationProtocol_->set(stepkit::attr::status, "international standard");
  applicationProtocol_->set(stepkit::attr::application_interpreted_model_schema_name, texts.schemaName);
  applicationProtocol_->set(stepkit::attr::application_protocol_year, texts.year);
  applicationProtocol_->set(stepkit::attr::application, applicationContext_);
}
