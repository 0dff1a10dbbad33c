// The export driver: one object writes one STEP design from the neutral model.
// Pontrel::WriteStep makes a G2SConversionStore and a driver over the export options and
// calls WriteStep with the output path. In external-reference mode the driver writes one
// file per part through a nested driver per part (sharing the conversion store), then the
// assembly design that refers to those files.
//
// The conversion members are grouped by topic; each group lives in its own source file
// (GUX2STEP_<topic>.cpp). The failure lines of a conversion go through
// LogBrepElementConversionError / LogElementConversionError.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "G2SConversionStore.h"
#include "G2SModelStore.h"
#include "G2SOptionAccessor.h"
#include "G2SPath.h"
#include "G2SProgress.h"
#include "G2SUnit.h"
#include "gux_types.h"
#include "ov_TzAnnotationData.h"
#include "ov_TzProductData.h"
#include "ov_TzVztToStepOpt.h"
#include "ov_time_log_info.h"
#include "runtime/exec.h"
#include "stepkit/name.h"

namespace stepkit {
class Instance;
class Design;
struct Header;
}  // namespace stepkit

struct GxIsolatedNum;
class G2SPoint;
class G2SStyle;
class G2SCurve;
class G2SSurface;
class G2SPointStore;
class G2SPmiConverterBase;
class G2SPmiVPConverter;
class G2SIModelIdentificationStringGetter;

// Kinds of content the AP242 header names a recommended practice for. The header names a kind
// only when the run plans to write it (GUX2STEP::PlannedContent).
enum class G2SContent : unsigned char {
  ValidationProperties,
  Pmi,
  UserAttributes,
  Tessellation,
  StylingAndOrganization,
  PersistentIds,
  Material,
  SupplementalGeometry,
  Count
};
using G2SContentSet = std::bitset<static_cast<std::size_t>(G2SContent::Count)>;
// The header's recommended-practice lines for the content, in header order.
std::vector<const char*> RecommendedPracticeLines(const G2SContentSet& content);

// What the body conversion hands back to the part conversion.
struct G2SBodyResult {
  stepkit::Instance* MainRepresentation = nullptr;
  std::vector<stepkit::Instance*> FurtherRepresentations;
};

// Results of GUX2STEP::WriteStep (Pontrel::WriteStep adds 1000 to any that is not WRITE_OK);
// otherwise WriteStep gives the count of pending items.
enum WriteStepResult : long {
  WRITE_OK = 0,
  WRITE_NO_DESIGN = 1,           // no design name, or an unknown protocol
  WRITE_SAVE_FAILED = 10,
  WRITE_DESIGN_NOT_CREATED = 900,
  WRITE_STOPPED = 999,           // a validation-property exception stopped the export; nothing saved
};

class GUX2STEP {
 public:
  using Entity = stepkit::Instance*;
  using AnnotationTable = std::map<GxHandle, ov_TzAnnotationData>;

  // run: the run of the driver that nests this one; a top driver makes its own.
  GUX2STEP(const ov_TzVztToStepOpt* options, G2SConversionStore* conversionStore, G2SRunContext* run = nullptr);
  virtual ~GUX2STEP();
  GUX2STEP(const GUX2STEP&) = delete;
  GUX2STEP& operator=(const GUX2STEP&) = delete;

  // ---- main road (GUX2STEP.cpp) ---------------------------------------------------------------
  // 0, 1 (no design name or unknown protocol), 10, 20, 900, 999.
  long WriteStep(const std::string& output, _time_log_info* timeLog);
  // 0, 1 (null part), 10 (not saved), 900.
  long WriteExternalPartFile(GxHandle part, const char* directory, const char* extension);

  // ---- design and header (GUX2STEP_Header.cpp) ------------------------------------------------
  long CreateDesign(const char* name);
  void WriteHeader(const char* name);
  // The kinds of content this run will write that the header names a recommended practice for.
  G2SContentSet PlannedContent() const;
  // Warns once per kind of content the model holds that the options or the protocol leave out.
  void ReportLeftOutContent(int componentCount, const GxHandle* components) const;
  // Adds the design's instances by type to the run's count; before the save, which may release them.
  void CountWrittenTypes();
  // "Wrote ... to <path>": products, solids, faces, annotations, views and properties written.
  void ShowWrittenSummary(const std::string& path) const;
  // Notes which parts' bodies (and which assemblies) the next design will hold (before
  // CreateDesign), for the plan.
  void PlanDesignParts(const std::vector<GxHandle>& parts, const std::vector<GxHandle>& assemblies = {});
  // Notes whether the next design will hold validation properties (before CreateDesign): its
  // parts, and whether it holds the assemblies.
  void PlanValidationProperties(const std::vector<GxHandle>& parts, bool withAssemblies);
  // Whether the design defining these parts (none: the assembly file of an external-reference
  // export) will hold user-defined attributes of products.
  bool PlansUserAttributes(const std::vector<GxHandle>& parts) const;
  // The layer assignments and the invisibility of everything converted into the design so far.
  void WriteLayerAssignments();

  // ---- products and PDM data (GUX2STEP_Product.cpp) -------------------------------------------
  Entity CreateProductAP203(GxHandle component, std::int32_t componentType, std::string& name,
                            ov_TzProductData& data);
  Entity CreateProduct(GxHandle component, std::int32_t componentType, std::string& name, ov_TzProductData& data);
  Entity GetProductCategory(const char* name);
  Entity GetAP203ProductDefinitionContext();
  Entity GetProductDefinitionContext();
  Entity GetCurrentDateAndTime();

  // ---- parts and assembly-level data (GUX2STEP_Part.cpp) --------------------------------------
  void ConvertPart(GxHandle component, ov_TzProductData& data, bool external);
  // The output and source length units of the part's geometry, for the geometry writers.
  void SetPartUnits(GxHandle component);
  // The name the part's body is written under: its product's part name when the run writes
  // it, else the component's name.
  std::string PartWrittenName(GxHandle component, const std::string& componentName) const;
  void ConvertAssemblyData(GxHandle assembly, Entity shape, Entity shapeRepresentation, Entity context);
  // buffer: at least 260 characters. 0, 10 (null component) or the library's result code.
  long GetComponentName(GxHandle component, char* buffer);
  Entity CreateProductDefinitionShape(Entity* shape = nullptr);

  // ---- external document references (GUX2STEP_ExternalReference.cpp) -------------------------
  void CreateExternalDocumentReference(GxHandle part, Entity productDefinition, Entity shapeRepresentation,
                                       bool external);

  // ---- units and representation contexts (GUX2STEP_Units.cpp) ---------------------------------
  Entity GetRepresentationContext(GxHandle component);
  Entity CreateRepresentationContext(GxHandle component, double toleranceMm);
  Entity CreateGeometricContext(const std::vector<Entity>& uncertainties, const std::vector<Entity>& units);
  Entity GetConversionBasedLengthUnit(const std::string& name, double factor);
  Entity GetConversionBasedPlaneAngleUnit(const std::string& name, double factor);
  // What tells a length's conversion-based unit from a plane angle's.
  struct ConversionKind {
    stepkit::EntityName unit, measure;  // length_unit and length_measure_with_unit, ...
    const char* measureType;            // the measure's value type
    Entity (GUX2STEP::*exponents)();    // the unit's dimensions
    Entity (GUX2STEP::*baseUnit)();     // the SI unit the factor converts to
  };
  // The unit of that kind, name and factor, made once.
  Entity GetConversionBasedUnit(std::map<std::pair<std::string, double>, Entity>& made, const ConversionKind& kind,
                                const std::string& name, double factor);
  Entity GetMillimetreUnit();
  Entity GetRadianUnit();
  Entity GetSteradianUnit();
  Entity GetGramUnit();
  Entity GetLengthExponents();
  Entity GetDimensionlessExponents();

  // ---- assembly structure (GUX2STEP_Assembly*.cpp) ---------------------------------------------
  void ConvertAssembly(GxHandle component, ov_TzProductData& data);
  Entity CreateAssemblyShapeRepresentation(GxHandle component, const std::string& name, ov_TzProductData& data);

  // ---- body conversion (GUX2STEP_Body*.cpp) ----------------------------------------------------
  void ConvertBody(G2SBodyResult& result, GxHandle component, const std::string& name, ov_TzProductData& data,
                   Entity shape, bool external);
  // volumes, shells and solids
  Entity ConvertVolume(GxHandle volume, const std::string& name, Entity shape, Entity context);
  Entity ConvertClosedVolume(GxHandle shell, const std::string& name, std::int32_t* layer, std::string* layerText);
  Entity ConvertVolumeWithVoids(std::int32_t count, GxHandle* shells, const std::string& name, std::int32_t* layer,
                                std::string* layerText);
  // layerHides: the volume is hidden by its layer, whose assignment then lists the shells as
  // invisible.
  Entity ConvertOpenVolume(std::int32_t count, GxHandle* shells, const std::string& name, std::int32_t* layer,
                           std::string* layerText, bool layerHides);
  // A new set of faces (as a value list) or null.
  std::vector<Entity>* ConvertShell(GxHandle shell, const std::string& name, std::int32_t* layer,
                                    std::string* layerText);
  Entity ConvertFaceUse(GxHandle faceUse, const std::string& uniqueName, bool trackLayer, std::int32_t* layer,
                        std::string* layerText);
  Entity AddItemToShapeRepresentation(const std::string& name, Entity item, Entity context,
                                      std::vector<Entity>& representations, Entity* solidSlot = nullptr,
                                      Entity* surfaceSlot = nullptr, Entity* tessellatedSlot = nullptr);
  // mappable (may be null) gets the one representation holding all the part's shapes, if one does.
  std::vector<Entity> RelateBodyRepresentations(Entity main, Entity solid, Entity surface, Entity tessellated,
                                                const std::vector<Entity>& representations, bool alternative,
                                                bool exactInMain = false, Entity* mappable = nullptr);
  void CreateShapeRepresentationRelationship(Entity first, Entity second);
  void ClearMaterialUsages();
  // faces, loops, edges and vertices
  Entity ConvertFace(GxHandle face, int direction, const char* inheritedName, GxHandle* surfaceElement);
  std::vector<Entity>* ConvertFaceBounds(GxHandle face, bool orientation, Entity surface);
  Entity ConvertLoop(GxHandle loop, Entity surface);
  Entity ConvertLoopEdge(GxHandle loopEdgeUse, Entity surface);
  Entity ConvertEdge(GxHandle edge, GxHandle loopEdgeUse, Entity surface);
  Entity ConvertVertex(GxHandle vertex);
  Entity ConvertSurfaceElement(GxHandle surfaceElement, const char* name);
  // isolated geometry, datums, supplemental geometry
  // held: how many isolated elements of each kind the body holds (ax_GetBodyIsolatedNum), null
  // when unknown; a kind it holds none of is not asked for.
  Entity ConvertIsolatedFaces(GxHandle body, const GxIsolatedNum* held, std::vector<GxHandle>& elements);
  void ConvertIsolatedFacesAsShells(GxHandle body, std::int32_t count, GxHandle* faces, Entity* model,
                                    std::vector<GxHandle>& elements);
  void ConvertIsolatedFacesAsSurfaces(GxHandle body, std::int32_t count, GxHandle* faces, Entity* geometricSet,
                                      std::vector<GxHandle>& elements);
  // The body's isolated edges as the model gave them (rc: the query's result): datum axes and
  // wires are both written from them, asked for once.
  struct IsolatedEdges {
    int rc = 0;
    std::vector<GxHandle> edges;
  };
  static IsolatedEdges ReadIsolatedEdges(GxHandle body, const GxIsolatedNum* held);
  Entity ConvertIsolatedSurfacesAndAxes(GxHandle body, const GxIsolatedNum* held, Entity main,
                                        const IsolatedEdges* isolatedEdges, std::vector<GxHandle>& elements);
  void ConvertIsolatedTrimmedSurfaces(GxHandle body, std::int32_t count, GxHandle* surfaces, Entity main,
                                      std::vector<GxHandle>* supplementalElements, std::vector<Entity>* supplementalItems,
                                      Entity* geometricSet, std::vector<GxHandle>& elements);
  Entity ConvertIsolatedWiresAndPoints(GxHandle body, const GxIsolatedNum* held, const IsolatedEdges& isolatedEdges,
                                       std::vector<GxHandle>& elements);
  Entity CreateSupplementalGeometryRepresentation(Entity main, std::vector<Entity>* items);
  // Whether converting the body and the part representation writes supplemental geometry
  // (the plan's question, answered without writing). looked: set when the body's contents were
  // looked at (which loads it), not only its file section. mayHold: asked in place of
  // ax_BodyMayHoldReferenceGeometry on the body, when given.
  bool WritesSupplementalGeometry(GxHandle body, GxHandle partRepresentation, bool* looked = nullptr,
                                  const std::function<int(int* may)>& mayHold = {}) const;
  void ConvertDatumCoordinateSystems(GxHandle partRepresentation, Entity main);
  // tessellation and polygon representations
  // tessellate: make the tessellation of the main B-rep when the part has none and the options
  // ask for it, and link the polygon faces to the B-rep faces (only the writers of the
  // tessellation do; a plan or a count only looks, and loads no body).
  void GetMainBrepAndPolygonRep(GxHandle component, GxHandle* brep, GxHandle* polygonRep, bool* belongsToBrep,
                                bool tessellate = false);
  GxHandle MakePolygonFromBrep(GxHandle brep);
  void LinkPolygonFacesToBrepFaces(GxHandle body, GxHandle polygonRep);
  Entity ConvertPolygonVolume(GxHandle polygonVolume, const std::string& name);
  Entity ConvertPolygonVolumeFaces(GxHandle polygonVolume, Entity item, const std::string& name, Entity styledItem);
  void LinkTessellatedToExactGeometry(GxHandle polygonRep);
  void ConvertPolygonRep(GxHandle component, const char* description, Entity productDefinition, Entity context);
  // The polygon representation's volumes as one faceted B-rep; null when none is written.
  Entity ConvertFacetedBrep(GxHandle polygonRep);
  // Under AP203 and AP214: warns that polygons are left out, or marks a part whose only shape
  // they are for the faceted B-rep.
  void ReportTessellationLeftOut(GxHandle component, GxHandle brep);
  std::vector<Entity> ConvertPolygonRepElements(GxHandle polygonRep, std::vector<GxHandle>& elements);
  std::vector<Entity> ConvertPolylineElements(GxHandle polygonRep, std::vector<GxHandle>& elements);
  // The representation holds a polygon volume, a polyline or a point element.
  static bool HasPolygonContent(GxHandle polygonRep);
  std::vector<Entity> ConvertPointElements(GxHandle polygonRep);

  // ---- material and density (presentation/GUX2STEP_Material.cpp) -----------------------------
  void ConvertMaterial(Entity partDefinition, Entity item, Entity context, const std::string& material);
  // Says once that the volume's or the component's material is not written, when the options or
  // the protocol leave it out.
  void ReportMaterialLeftOut(GxHandle volume, GxHandle component);
  void ConvertMaterialAsProperty(const std::string& name, Entity definition, Entity context,
                                 const std::string& material);
  void ConvertDensity(const std::string& name, Entity definition, Entity context, double density);
  Entity GetRawMaterialCategory();
  Entity GetMaterialProductDefinition(Entity category, const std::string& material);
  Entity GetMaterialShapeRepresentation(Entity partDefinition, Entity materialDefinition, Entity context);

  // ---- PMI (export/pmi/GUX2STEP_Pmi.cpp) ------------------------------------------------------
  void ConvertPmi(GxHandle component, Entity shape, Entity shapeRepresentation, Entity context,
                  Entity* draughtingModel, AnnotationTable& annotations, G2SPmiVPConverter* vpConverter);
  G2SPmiConverterBase* CreatePmiConverter(GxHandle annotation, G2SModelStore* store);
  void CollectCompositeMembers(GxHandle annotation, std::list<GxHandle>& work);

  // ---- properties and identification ---------------------------------------------------------
  // validation and mass properties (properties/GUX2STEP_ValidationProperty.cpp,
  // properties/GUX2STEP_MassProperty.cpp, properties/GUX2STEP_PmiAttributeVP.cpp)
  void ConvertVolumeValidationProperty(GxHandle volume, const std::string& name, Entity item, Entity shape,
                                       Entity context);
  void ConvertPartValidationProperty(GxHandle component, const std::string& name, Entity shape, Entity context);
  void ConvertAssemblyValidationProperty(GxHandle component, const std::string& name, Entity shape, Entity context);
  void ConvertInstanceValidationProperty(GxHandle instance, const std::string& name, Entity shape, Entity context);
  void EnsureVzt2Assemblies();
  void ConvertPartValidationPropertyVzt2(GxHandle component, const std::string& name, Entity shape, Entity context);
  void ConvertAssemblyValidationPropertyVzt2(GxHandle component, const std::string& name, Entity shape,
                                             Entity context);
  void ConvertInstanceValidationPropertyVzt2(GxHandle instance, const std::string& name, Entity shape,
                                             Entity context);
  void ConvertVolumeMassProperty(GxHandle volume, const std::string& name, Entity item, Entity shape, Entity context);
  void ConvertPartMassProperty(GxHandle partRepresentation, const std::string& name, Entity shape, Entity context);
  void ConvertAssemblyMassProperty(GxHandle occurrenceTree, const std::string& name, Entity shape, Entity context);
  // The values a file stated for an assembly instance, on the shape of its usage.
  void ConvertInstanceMassProperty(GxHandle instance, const std::string& name, Entity shape, Entity context);
  void WriteVolumeMassProperty(const std::string& name, Entity definition, Entity context, double volume);
  void WriteSurfaceAreaMassProperty(const std::string& name, Entity definition, Entity context, double area);
  void WriteCentroidMassProperty(const std::string& name, Entity definition, Entity context, const double* point);
  void CollectIdentificationGroups(GxHandle body);
  void ConvertFacePersistentIds(GxHandle body);
  void ConvertEdgePersistentIds(GxHandle body);
  void ConvertDatumEntityPersistentId(GxHandle edge);
  // The faces (or edges) of a body grouped by their identification string, and the identifier
  // of one face or edge, or of one group sharing a shape aspect and one identifier.
  void CollectIdentificationGroups(GxHandle body, bool faces);
  void ConvertPersistentIds(GxHandle body, bool faces);
  void ConvertElementPersistentId(GxHandle element, bool face);
  void ConvertGroupPersistentId(const std::vector<GxHandle>& group, bool faces);
  // One identifier over the entities, named by the getter's text made unique in the design.
  bool WritePersistentId(const G2SIModelIdentificationStringGetter& getter, const std::vector<Entity>& entities);
  // Attribute counts of the component's product definition: text, integer, real, boolean, measure.
  void ConvertProductUserAttributes(GxHandle component, Entity productDefinition, Entity context);
  // The user attributes of each face of the body written, on a shape aspect of the face.
  void ConvertFaceUserAttributes(GxHandle component, GxHandle body, Entity context);
  void ConvertAssemblyNumberOfChildren(GxHandle component, Entity productDefinition, Entity context);
  void ConvertAssemblyNotionalSolidsCentroid(GxHandle component, Entity shape, Entity context);
  // The counter of the component's PMI validation property, when the run writes them (AP242).
  std::unique_ptr<G2SPmiVPConverter> CreatePmiVPConverter(Entity context);
  // The component's PMI validation property (with the number of views written) and its
  // attribute validation property, each when the run writes them.
  void ConvertComponentPmiAndAttributeVPs(GxHandle component, G2SPmiVPConverter* pmi, int views, Entity shape,
                                          Entity context);

  // ---- accessors for the writers ---------------------------------------------------------------
  stepkit::Design* GetDesign() const { return design_; }
  GxHandle GetModel() const { return model_; }
  GxHandle GetCurrentComponent() const { return currentComponent_; }
  Entity GetApplicationContext() const { return applicationContext_; }
  Entity GetLastProductDefinitionShape() const { return lastShape_; }
  const ov_TzVztToStepOpt* GetOptions() const { return options_; }
  G2SConversionStore* GetConversionStore() const { return conversionStore_; }
  G2SModelStore& GetModelStore() { return modelStore_; }
  const G2SOptionAccessor& GetOptionAccessor() const { return accessor_; }
  G2SProgress& GetProgress() { return progress_; }
  G2SRunContext& Run() { return run_; }
  G2SUnit& GetUnit() { return unit_; }
  G2SPoint* GetPointWriter() const { return point_.get(); }
  G2SCurve* GetCurveWriter() const { return curve_.get(); }
  G2SSurface* GetSurfaceWriter() const { return surface_.get(); }
  AnnotationTable& GetConvertedAnnotations() { return convertedAnnotations_; }

 private:
  friend class GUX2STEPTestAccess;
  // The files of an external-reference export, committed together (or removed) at the end.
  class ExternalFileSet {
   public:
    explicit ExternalFileSet(bool active);
    ~ExternalFileSet();
    ExternalFileSet(const ExternalFileSet&) = delete;
    ExternalFileSet& operator=(const ExternalFileSet&) = delete;
    bool Active() const { return active_; }
    // Moves every file into place and names the files it replaced; false when one could not be.
    bool Commit();
    void Discard();

   private:
    bool active_;
  };

  // Builds and drops the point, curve and surface writers (the geometry sources own them).
  void CreateGeometryWriters();
  // The part loop and assembly loop of WriteStep; false: a validation property stopped the run.
  bool ConvertTopParts(const std::vector<GxHandle>& parts, const std::vector<GxHandle>& assemblies,
                       const std::map<GxHandle, std::uint64_t>& work, const G2SPath& path, long& pending);
  bool ConvertTopAssemblies(const std::vector<GxHandle>& assemblies, long& pending);
  // The stages of WriteStep around the part and assembly loops.
  void CollectTopComponents(std::vector<GxHandle>& parts, std::vector<GxHandle>& assemblies,
                            std::map<GxHandle, std::uint64_t>& work, long& pending);
  long SaveDesign(const G2SPath& path, _time_log_info* timeLog, ExternalFileSet& fileSet, long pending);
  void ReportComponentException(GxHandle component);
  void CreateAP203Management();
  // An isolated surface (listed in elements first, so that a failed one is listed too) into the
  // body's geometric set, made on the first.
  void WriteIsolatedSurface(GxHandle tsur, GxHandle surfaceElement, const std::string& name, Entity* geometricSet,
                            std::vector<GxHandle>& elements);

  // The stages of ConvertAssembly.
  struct PendingInstance;
  void CollectAssemblyChildren(GxHandle component, std::vector<PendingInstance>& pending, GxHandle& splitPart,
                               long& lastLookup);
  Entity CreateAssemblyProduct(GxHandle component, const std::string& name, GxHandle splitPart,
                               ov_TzProductData& data);
  void ConvertAssemblyInstance(const PendingInstance& p, const ov_TzProductData& data, Entity assemblyRepresentation,
                               Entity presentation, Entity mappedStyle, Entity propertyContext);
  // m: the instance's 16-value transformation, row-major.
  void LinkInstanceRepresentation(const PendingInstance& p, const double* m, Entity childRepresentation,
                                  Entity assemblyRepresentation, Entity instanceShape, Entity presentation,
                                  Entity mappedStyle);
  // For an instance on a layer: the occurrence's own shape, holding a mapped item of the child's
  // shape at the target placement, which goes on the layer; null (nothing written) otherwise.
  Entity CreateLayeredInstanceShape(const PendingInstance& p, Entity childRepresentation, Entity assemblyRepresentation,
                                    Entity instanceShape, Entity target, Entity origin);

  // The stages of ConvertBody.
  struct BodyRepresentations;
  class VolumesJob;
  // A part's volumes converted on a worker ahead of the part's turn (GUX2STEP_VolumesAhead.cpp):
  // the job, its runner (a driver of its own, made by the tag's constructor) and the window.
  struct MadeBefore;
  struct AheadJob;
  class VolumesAhead;
  struct VolumesAheadEnd {
    void operator()(VolumesAhead* ahead) const;
  };
  // counts: the owner's store of the run's counters as the job was handed out (the owner
  // counts into a store of its own while it converts a part's volumes itself).
  struct AheadRunner {
    G2SConversionStore* counts = nullptr;
  };
  GUX2STEP(AheadRunner runner, GUX2STEP& owner);
  // Decides whether the run's parts' volumes are converted ahead, and starts the workers.
  // work: what each component weighs (CountConversionWork).
  // The threads the run may use: the setting, or every core.
  unsigned RunThreads() const;
  // How the run's threads are shared out among the layers' helpers (ExportSharesFor).
  ExportThreadShares ThreadShares() const;
  // Whether the parts with faces, edges or volumes have fewer than leastPerPart of them on
  // average; elements: how many they have in all.
  static bool PartsTooSmall(const std::map<GxHandle, std::uint64_t>& work, std::uint64_t leastPerPart,
                            std::uint64_t& elements);
  // The run's threads for the model, on every core (run_.threads).
  void ChooseRunThreads(const std::map<GxHandle, std::uint64_t>& work);
  void StartVolumesAhead(const std::map<GxHandle, std::uint64_t>& work);
  // The window of parts from index from on: the last one's bodies given back, the next's
  // (loaded with the window before, but for the first) converted under a read phase of the
  // model while the jobs of the window after it, loaded and handed out now, run on workers.
  // The index after it.
  std::size_t NextVolumesWindow(const std::vector<GxHandle>& parts, std::size_t from);
  // The window's end (last: the run's, every job held dropped); meanwhile run while it waits for
  // jobs a worker is on, if any (true).
  bool EndVolumesWindow(bool last = false, const std::function<void()>& meanwhile = {});
  // The part's bodies given back at the end of the window it is converted in; false outside one.
  bool ReleaseWithWindow(GxHandle part);
  // The part's B-rep as its job's hand-out found it, when that found no polygons; false when the
  // part has no job held.
  bool HandedOutBrep(GxHandle part, GxHandle* brep);
  void StopVolumesAhead();
  std::unique_ptr<AheadJob> MakeAheadJob(GxHandle part, const std::shared_ptr<const MadeBefore>& before);
  // The design's directions as the jobs handed out now look them up.
  void SnapshotDirections(MadeBefore& before);
  // At the part's turn: its job ahead adopted in place of converting the volumes; false (the
  // job thrown away) when there is none or it cannot give the one-thread file.
  bool TakeVolumesAhead(GxHandle component, const std::string& name, GxHandle body,
                        const std::vector<GxHandle>& volumes, Entity shape, Entity context,
                        GxHandle partRepresentation, BodyRepresentations& reps);
  // Name of a volume; the part name when the volume has none.
  static std::string VolumeName(GxHandle volume, const std::string& partName);
  void ConvertBodyVolumes(const std::vector<GxHandle>& volumes, const std::string& name, Entity shape,
                          Entity context, GxHandle partRepresentation, BodyRepresentations& reps);
  void RegisterBodyVolume(GxHandle volume, const std::string& volumeName, Entity representation,
                          GxHandle partRepresentation);
  bool BeginComponent(GxHandle component, ov_TzProductData& data, std::string& name);
  std::optional<std::vector<GxHandle>> BodyVolumes(GxHandle component, const std::string& name, GxHandle owner,
                                                   int (*query)(GxHandle, int*, GxHandle**));
  void ConvertBrepVolumes(GxHandle component, const std::string& name, GxHandle body, Entity shape, Entity context,
                          GxHandle partRepresentation, BodyRepresentations& reps);
  bool GatherMixedShapesIntoMain(Entity main, BodyRepresentations& reps);
  void ConvertPolygonVolumes(GxHandle component, const std::string& name, GxHandle polygonRep, Entity context,
                             GxHandle partRepresentation, BodyRepresentations& reps);
  void ConvertBodyIsolatedGeometry(GxHandle body, GxHandle polygonRep, Entity main, Entity context,
                                   GxHandle partRepresentation, bool tessellatedSchema, BodyRepresentations& reps);
  void ConvertBodyAnnotations(GxHandle component, GxHandle body, Entity shape, Entity context,
                              GxHandle partRepresentation, Entity main, ov_TzProductData& data,
                              const BodyRepresentations& reps);
  // The steps of ConvertBody around the body's own conversion.
  Entity StartPartShape(GxHandle component, const std::string& name, Entity context, ov_TzProductData& data);
  void StartPartPresentation(Entity context);
  void ReportPolygonsLeftOut(GxHandle component, GxHandle brep, GxHandle polygonRep, bool tessellatedSchema);
  void ReuseWrittenBody(const G2SModelStore::WrittenBody& written, Entity main, ov_TzProductData& data);
  void KeepWrittenBody(G2SModelStore::WrittenBody& record, Entity main, Entity origin, const BodyRepresentations& reps,
                       bool alternative);
  void ConvertPartShapeStyle(GxHandle brep, GxHandle polygonRep, Entity main, const BodyRepresentations& reps);
  void DropEmptyPresentation();

  // The stages of ConvertPolygonRep.
  struct PolygonPoints;
  struct FacetedPolygons;
  Entity WritePolygonFace(GxHandle set, std::int64_t polygon, PolygonPoints& points, FacetedPolygons& faceted);
  void WritePolygonFaceGroup(GxHandle set, GxHandle face, PolygonPoints& points, G2SStyle& style,
                             FacetedPolygons& faceted);

  // Members in the order the driver's data model gives them.
  // First, so that it goes last: a large design is freed on it while the other members are
  // freed on the driver's thread, and it is joined once they are.
  runtime::Beside designFreed_;
  GxHandle model_ = nullptr;
  GxHandle currentComponent_ = nullptr;
  stepkit::Design* design_ = nullptr;
  stepkit::Header* header_ = nullptr;

  // product-management entities of this design
  Entity productContextAP203_ = nullptr;
  Entity productContext_ = nullptr;
  Entity applicationContext_ = nullptr;
  Entity applicationProtocol_ = nullptr;
  Entity productDefinitionContextAP203_ = nullptr;
  Entity productDefinitionContext_ = nullptr;
  Entity productCategory_ = nullptr;
  Entity rawMaterialCategory_ = nullptr;
  // The material left out is said: the elements after need not be asked for theirs.
  bool materialLeftOutSaid_ = false;
  std::vector<Entity> rawMaterials_;  // material products, gathered into the category at the end
  Entity dateAndTime_ = nullptr;

  // unit and context caches
  Entity lengthExponents_ = nullptr;
  Entity dimensionlessExponents_ = nullptr;
  Entity siMillimetre_ = nullptr;
  Entity siRadian_ = nullptr;
  Entity siSteradian_ = nullptr;
  Entity siGram_ = nullptr;
  std::map<std::pair<std::string, double>, Entity> lengthUnits_;
  std::map<std::pair<std::string, double>, Entity> angleUnits_;
  std::map<std::pair<std::int32_t, double>, Entity> uncertainties_;
  // A context per part: looked up by hash, every part adding one to thousands.
  struct ContextKeyHash {
    std::size_t operator()(const std::pair<GxHandle, double>& key) const {
      return std::hash<GxHandle>()(key.first) ^ (std::hash<double>()(key.second) * 0x9E3779B97F4A7C15ull);
    }
  };
  std::unordered_map<std::pair<GxHandle, double>, Entity, ContextKeyHash> contexts_;
  // The context made or found last, and what it was asked for by: a part asks twice in a row
  // (its product, then its body), the second time for what the first made.
  struct {
    GxHandle component = nullptr;
    double scaled = 0.0;
    std::int32_t unitKind = 0;
    stepkit::Design* design = nullptr;
    Entity context = nullptr;
  } lastContext_;

  // AP203 management entities
  Entity person_ = nullptr;
  Entity organization_ = nullptr;
  Entity personAndOrganization_ = nullptr;
  Entity securityClassification_ = nullptr;
  Entity securityLevel_ = nullptr;
  Entity approval_ = nullptr;
  Entity approvalStatus_ = nullptr;
  Entity approvalPersonOrganization_ = nullptr;
  Entity approvalRole_ = nullptr;
  Entity approvalDateTime_ = nullptr;

  Entity parameterContext2D_ = nullptr;
  Entity lastShape_ = nullptr;
  // Some part of the design being written has B-rep faces and edges (PlanDesignParts).
  bool designHasBrepTopology_ = false;
  // The next design holds validation properties (PlanValidationProperties).
  bool plannedValidationProperties_ = false;
  // Some product of the design being written has user-defined attributes to write.
  bool designHasUserAttributes_ = false;
  // Some component of the design being written has an annotation to convert; some assembly
  // of it has (its parts' bodies then stay loaded until the assemblies are written).
  bool designHasPmi_ = false;
  bool assemblyPmi_ = false;
  // Some part of it has tessellated content to write, or a B-rep the options tessellate.
  bool designHasTessellation_ = false;
  // Some part of it has datum planes, axes, infinite lines or coordinate systems to write.
  bool designHasSupplementalGeometry_ = false;
  // Parts whose polygons go out as a faceted B-rep because the protocol holds no tessellation.
  std::set<GxHandle> facetedInPlaceOfTessellation_;

  // name counters of isolated and datum geometry, and the polygon counter
  std::uint64_t isolatedPointCount_ = 0;
  std::uint64_t isolatedCurveCount_ = 0;
  std::uint64_t isolatedSurfaceCount_ = 0;
  std::uint64_t isolatedFaceCount_ = 0;
  std::uint64_t defaultPlaneCount_ = 0;
  std::uint64_t datumPlaneCount_ = 0;
  std::uint64_t datumAxisCount_ = 0;
  std::uint64_t datumCoordinateSystemCount_ = 0;
  std::uint64_t infiniteLineCount_ = 0;
  std::uint64_t polygonCount_ = 0;

  const ov_TzVztToStepOpt* options_;
  G2SConversionStore* conversionStore_;
  std::unique_ptr<G2SRunContext> ownRun_;  // a top driver's run
  G2SRunContext& run_;
  G2SModelStore modelStore_;
  G2SOptionAccessor accessor_;
  G2SProgress progress_;
  G2SUnit unit_;
  std::shared_ptr<G2SSurface> surface_;
  std::shared_ptr<G2SCurve> curve_;
  std::shared_ptr<G2SPoint> point_;
  std::map<std::string, std::uint64_t> shellNames_;
  // While a part's volumes job runs: the shell names taken before it (shellNames_ then holds
  // the job's own).
  const std::map<std::string, std::uint64_t>* shellNamesBefore_ = nullptr;

  // Annotations converted so far in this design (saved views read them).
  AnnotationTable convertedAnnotations_;

  // The parts' volumes converted ahead on workers (null: at each part's turn).
  std::unique_ptr<VolumesAhead, VolumesAheadEnd> ahead_;

  // geometry and assembly
};

// Failure lines of the conversion members.
void LogBrepElementConversionError(GxHandle compRep, GxHandle brepElement, const char* kind, const char* name,
                                   long rc);
void LogElementConversionError(GxHandle model, GxHandle element, const char* kind, const char* name, long rc);
// Work count of each component, summed into the progress total.
void CountConversionWork(GUX2STEP* driver, std::int32_t count, GxHandle* components,
                         std::map<GxHandle, std::uint64_t>& work);
