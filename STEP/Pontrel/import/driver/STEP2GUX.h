// The import driver: one object reads one STEP file and builds the neutral model from it.
// Pontrel::ReadStep makes one on the stack over its option record, calls ReadStep with the
// input path (UTF-8) and adds 1000 to a non-zero result.
//
// Read road: file checks (130, 140), toolkit read with one retry through a copy (501), header
// analysis, top products or selected entities, healing (990). Products become components,
// assemblies occurrence trees with placed instances, and every shape representation goes
// to the loader of its kind.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "S2GDisplayStyle.h"
#include "S2GEntityBox.h"
#include "S2GExpansionBudget.h"
#include "S2GImportState.h"
#include "S2GModelStore.h"
#include "S2GOptionAccessor.h"
#include "S2GRunContext.h"
#include "gux_types.h"
#include "ov_TzStepToVztOpt.h"
#include "runtime/exec.h"

namespace stepkit {
class Instance;
class Aggregate;
class Design;
struct Messages;
}  // namespace stepkit

class S2GPmiConverterBase;
class S2GSurface;

// Part cache key: (design name, product instance number), name first.
struct PartShapeCacheKeyLess {
  bool operator()(const std::pair<std::string, int32_t>& a, const std::pair<std::string, int32_t>& b) const {
    int c = a.first.compare(b.first);
    return c != 0 ? c < 0 : a.second < b.second;
  }
};

// Results of STEP2GUX::ReadStep (Pontrel::ReadStep adds 1000 to any that is not READ_OK).
enum ReadStepResult : long {
  READ_OK = 0,
  READ_INPUT_NOT_FOUND = 130,
  READ_INPUT_NOT_OPENED = 140,
  READ_FAILED = 501,          // neither the file nor a fresh copy of it could be read, or converting it threw
  READ_HEALING_FAILED = 990,  // post-process healing failed; the model stays as converted
};

struct NativeFileData;
namespace runtime {
class OutputFile;
}

class STEP2GUX {
 public:
  using Entity = stepkit::Instance*;

  explicit STEP2GUX(const ov_TzStepToVztOpt& options);
  explicit STEP2GUX(const ov_TzStepToVztOpt* options) : STEP2GUX(*options) {}
  virtual ~STEP2GUX();
  STEP2GUX(const STEP2GUX&) = delete;
  STEP2GUX& operator=(const STEP2GUX&) = delete;

  // What this run has read and counted so far.
  S2GRunContext& Run() { return run_; }
  const S2GRunContext& Run() const { return run_; }

  // ---- read road, statistics, progress, header -------------------------------------------
  // 0, the code of v3_GetModel, 130, 140, 501 or 990.
  long ReadStep(const std::string& path);
  void CountEntityTypes(stepkit::Design* design);
  // Warns once per kind of content the file holds that the options leave out (PMI, views).
  void ReportLeftOutContent(const std::map<std::string, long>& typeCounts) const;
  void ReportBodySummary();
  void ShowTranslatedPercent(int32_t percent);
  void AnalyseStepHeader();

  // ---- top-level conversion --------------------------------------------------------------
  GxHandle ConvertTopProducts(const char* baseName);
  bool HasExternalStepDocument(Entity productDefinition);
  void ConvertGroups();

  // ---- products, assemblies, instances ---------------------------------------------------
  GxHandle LoadProductDefinition(Entity productDefinition, Entity usage, const char* instanceName,
                                 const double* matrix, GxHandle parentOccurrence);
  void SetPartSource(GxHandle component, Entity formation);
  GxHandle GetMainCompRep(GxHandle component);
  GxHandle GetComponentRootOccurrence(GxHandle component);
  // matrix: 16 doubles, row-major; display may be null. mappedItem (may be null) gets the
  // mapped item that places the instance, if one does.
  void GetInstanceTransform(Entity usage, double* matrix, int32_t* display, Entity* mappedItem = nullptr);
  // Placement by a mapped item of the child's shape inside the occurrence's own shape (only
  // the representation onlyIn, when given): that item, or null.
  Entity OccurrenceMappedItem(Entity usage, double* matrix, Entity onlyIn = nullptr);
  Entity GetUsageRepresentationRelationship(Entity usage);
  GxHandle LoadMappedItem(Entity mappedItem, GxHandle parentComponent);
  // What a mapped item places: the product definition whose shape its representation is, or
  // the representation alone when no product defines it (product null); both null for neither.
  struct MappedSource {
    Entity representation = nullptr;
    Entity product = nullptr;
  };
  static MappedSource MappedItemSource(Entity mappedItem);
  // The part made of a mapped representation no product is defined by, made once however many
  // mapped items place it; null when it holds no shape.
  GxHandle LoadMappedRepresentationPart(Entity representation, const std::string& name);
  // The part itself, made afresh; null when it holds no shape.
  GxHandle MakeMappedRepresentationPart(Entity representation, const std::string& name);
  // Whether a representation holds mapped items: then, mapped itself, it is an assembly.
  static bool HoldsMappedItems(const stepkit::Instance* representation);
  // The assembly made of a mapped representation no product is defined by that maps others in
  // turn, made once however many mapped items place it; null when it places nothing.
  GxHandle LoadMappedRepresentationAssembly(Entity representation, const std::string& name);
  GxHandle PlaceMappedRepresentation(Entity mappedItem, Entity representation, const std::string& name,
                                     const double* matrix, GxHandle parentComponent);

  // ---- parts, units, component queries ---------------------------------------------------
  GxHandle LoadPart(Entity productDefinition, int32_t productId, const char* name, bool isAssemblyBody);
  // Gives back the memory of a converted part's bodies, when nothing later looks into them.
  void ReleasePartBodies(GxHandle part);
  void GetProductDefinitionUnits(Entity productDefinition, double* lengthFactor, double* angleFactor,
                                 double* pointTolerance);
  // sourceTolerance: the context's own uncertainty in file units, before the allowed range
  // applies; left as it was when the context gives none
  void GetContextUnits(Entity context, double* lengthFactor, double* angleFactor, double* pointTolerance,
                       double* sourceTolerance = nullptr);
  void ApplyContextTolerance(GxHandle model, GxHandle representation, double lengthFactor, double toleranceMm);
  void SyncKernelTolerances();
  GxHandle FindBrep(GxHandle component);
  GxHandle FindPolygonRep(GxHandle component);
  bool IsBrepEmpty(GxHandle brep);
  bool IsPolygonRepEmpty(GxHandle polygonRep);
  bool IsComponentEmpty(GxHandle component);

  // ---- shape-representation dispatch -----------------------------------------------------
  void LoadShapeRepresentation(const std::vector<Entity>& representations, Entity productDefinitionShape,
                               GxHandle component);
  GxHandle GetOrCreateBrep(GxHandle component);
  GxHandle CreateBrep(GxHandle component);
  GxHandle GetOrCreatePolygonRep(GxHandle component);
  GxHandle CreatePolygonRep(GxHandle component);
  void ScanRepresentationKinds(const std::vector<Entity>& representations, bool* hasExact, bool* hasTessellated);
  void SettleBrepAndPolygonReps(const std::vector<Entity>& representations, GxHandle brep, GxHandle polygonRep);
  void LoadFacetedBrepAsPolygons(Entity solid, GxHandle volume, GxHandle polygonSet);
  // The name of the loader that takes a representation's items, null when none does.
  static const char* ShapeLoaderName(const stepkit::Instance* representation);

  // ---- external STEP files and documents -------------------------------------------------
  std::string GetExternalFileName(Entity document);
  std::string MakeExternalFilePath(const std::string& name);
  bool LoadExternalStepFile(Entity document, GxHandle* component);
  bool LoadExternalPartDocument(Entity entity, GxHandle* component);
  bool ReadExternalStepFile(const std::string& name, GxHandle* component);
  // ReadExternalStepFile behind the guard against reference cycles and deep nesting.
  bool ReadReferencedFile(const std::string& name, GxHandle* component);

  // ---- selected entities -----------------------------------------------------------------
  GxHandle LoadSelectedEntities(const std::set<int32_t>& entityIds, const char* componentName);

  // ---- isolated geometry, geometric sets, tessellation, poly loops -----------------------
  void LoadIsolatedCurves(GxHandle body);
  void LoadIsolatedSurfaces(GxHandle body);
  void LoadInfiniteLines(GxHandle body);
  void LoadCoordinateSystem(Entity placement, GxHandle elementOwner);
  void LoadRepresentationCoordinateSystems(Entity representation, GxHandle elementOwner);
  void LoadDatumPlane(Entity plane, bool bounded, const double* box);
  void LoadGeometricSet(Entity geometricSet, GxHandle body, int32_t entityFilter);
  void LoadTessellatedSolidOrShell(Entity item, GxHandle polygonRep);
  void LoadTessellatedFaces(const std::vector<Entity>& faces, GxHandle volume, GxHandle polygonSet,
                            int32_t defaultLayer);
  void LoadTessellatedWire(Entity wire, GxHandle polygonRep);
  void LoadTessellatedEdge(Entity edge, GxHandle polylineElement);
  void LoadTessellatedPointSet(Entity pointSet, GxHandle polygonRep);
  // A polygon face of the volume over the polygons, in the face entity's own style (its layer,
  // else defaultLayer); its colour record is set always, or only when the style has a colour.
  GxHandle CreateStyledPolygonFace(Entity face, GxHandle volume, GxHandle polygonSet,
                                   const std::vector<int64_t>& polygons, int32_t defaultLayer, bool colourAlways);
  // Tessellated faces listed straight in a representation's items: one polygon volume for them.
  void LoadTessellatedFaceItems(const std::vector<Entity>& faces, GxHandle polygonRep);
  // pointMap: point instance number -> polygon-set index, shared by the faces of one solid.
  void LoadPolyLoopFace(Entity face, GxHandle volume, GxHandle polygonSet, int32_t layer,
                        std::map<uint64_t, int64_t>* pointMap);

  // ---- healing ---------------------------------------------------------------------------
  int32_t PostProcessHealing();
  // Heals the bodies of a part once it is converted, while they are in memory; PostProcessHealing
  // heals the bodies no part healed. Each body is healed once.
  void HealPartBodies(GxHandle part);
  void HealBody(GxHandle body);

  // ---- PMI ----------------------------------------------------------------------------
  std::vector<Entity> CollectAnnotations(Entity productDefinitionShape);
  std::vector<Entity> CollectDraughtingModelAnnotations(Entity draughtingModel, Entity productDefinitionShape);
  int32_t ConvertAnnotation(Entity item, GxHandle owner);
  S2GPmiConverterBase* CreatePmiConverter(Entity annotationItem, S2GModelStore* store);
  // The converter of a PMI kind, null when its option is off; a kind without one is kept as a
  // model annotation "Not supported type.(name)".
  S2GPmiConverterBase* CreatePmiConverterOfKind(int kind, const std::string& name, S2GModelStore* store);
  // Semantic PMI of the product's shape that no converted presentation reached: datum features,
  // dimensions, geometric tolerances and datum targets, datums first, each kind in file order.
  // independentPending: the top product's pass over independent annotations is still to come,
  // and reaches the entities they present.
  std::vector<Entity> CollectSemanticPmi(Entity productDefinitionShape, bool independentPending);
  int32_t ConvertSemanticPmi(Entity semantic, GxHandle owner);
  // Runs one annotation's conversion; a failure (or an exception) leaves a text-only annotation
  // naming the kind and the code: 0 or 50.
  int32_t RunPmiConverter(S2GPmiConverterBase& converter, GxHandle owner, const char* caller,
                          const std::function<long(GxHandle*)>& convert);
  std::set<Entity> GetItemShapeAspects(Entity item);

  // ---- properties ------------------------------------------------------------------------
  void ConvertAssemblyProperties(Entity productDefinition, GxHandle component);
  void ConvertPartProperties(Entity productDefinitionShape, Entity materialProductDefinition, GxHandle part,
                             bool ownShape);
  void ConvertSolidProperties(Entity solid, GxHandle volume);
  bool ReadVolumeProperty(Entity representation, double* value);
  bool ReadSurfaceAreaProperty(Entity representation, double* value);
  bool ReadCentroidProperty(Entity representation, double* point);
  bool ReadDensityProperty(Entity representation, double* value);
  bool ReadMaterialNameProperty(Entity representation, std::string* name);

  // topology and geometry loaders
  // (bodies in the solid/shell, face/loop/edge/vertex, point and style files; members may be
  // added here)
  void LoadManifoldSolidBrep(Entity solid, GxHandle body);
  void LoadShellBasedSurfaceModel(Entity model, GxHandle body);
  // asSurface: the shell bounds a surface model, never a solid, even when it is closed.
  GxHandle LoadConnectedFaceSet(Entity shell, GxHandle body, GxHandle volume, bool asSurface = false);
  // layerOwner: the shell whose own layer is the one given; a face without a layer of its own is
  // then on the shell's further layers too, and hidden by that layer when layerHides.
  GxHandle LoadFace(Entity face, bool orientation, GxHandle shell, int32_t layer, const char* layerText,
                    int32_t visible, Entity layerOwner = nullptr, bool layerHides = false);
  GxHandle LoadFaceSurface(Entity faceSurface, int32_t layer, const char* layerText);
  // face is set to null when the loader deletes it; faceSurface is the STEP face, on whose
  // surface its edges' parameter curves are looked for.
  void LoadFaceBounds(const stepkit::Aggregate* bounds, Entity faceSurface, GxHandle* face, int32_t layer,
                      int32_t visible, const char* layerText);
  void SetBoundLoopType(GxHandle face, GxHandle loop, Entity bound, size_t bi, size_t n, int& outerCount);
  void LoadVertexLoopBounds(const stepkit::Aggregate* bounds, GxHandle face, GxHandle tsur, int32_t layer,
                            int32_t visible, const char* layerText);
  void LoadPolyLoopBound(Entity loopEntity, bool loopSense, GxHandle face, GxHandle tsur, GxHandle loop,
                         int32_t layer, int32_t visible, const char* layerText);
  void LoadEdgeLoopBound(Entity loopEntity, bool loopSense, GxHandle face, GxHandle tsur, GxHandle loop,
                         Entity surface, bool exchangedUV, bool pmiMap, int32_t layer, int32_t visible,
                         const char* layerText, bool* hasEdge, bool* broken);
  // otherSense: the curve is run against its stated sense (the other arc of a closed curve).
  GxHandle LoadEdge(Entity edge, int32_t layer, int32_t visible, const char* layerText, bool otherSense = false);
  bool EdgeLoaded(Entity edge) const;
  static bool OnClosedCurve(Entity edge);
  GxHandle LoadVertexPoint(Entity vertexPoint, int32_t layer, int32_t visible, const char* layerText);
  GxHandle LoadCartesianPointVertex(Entity point, int32_t layer, int32_t visible, const char* layerText);
  // Adds the vertex of a STEP point at xyz with its layer text and entity key; null when the
  // model refuses it.
  GxHandle AddPointVertex(Entity source, const char* kind, const double* xyz, int32_t layer, int32_t visible,
                          const char* layerText);
  void LoadPoint(GxHandle body, Entity point, bool registerElement);
  void LoadEdgeBasedWireframeModel(Entity model, GxHandle body);
  void LoadFaceList(const stepkit::Aggregate* faces, bool orientation, GxHandle shell);
  // On success writes the style's visibility and 144-byte colour record; else leaves them.
  void GetInstanceStyle(Entity relationship, int32_t* visible, void* colourRecord);
  void ConvertLegacyUserAttributes(Entity propertyDefinition, Entity representation, GxHandle component);
  // The general-form user-defined attributes of a product definition, onto its component.
  void ConvertProductUserAttributes(Entity productDefinition, GxHandle component);
  // The neutral model has no place for the user-defined attributes of an assembly instance:
  // a usage that carries some says so once per run instead of dropping them silently.
  void ReportInstanceUserAttributes(Entity usage);
  // A layer holding a mapped item (or its style) is the layer of the instance the item placed;
  // one that no instance keeps (the item placed none, or the instance keeps another layer) is
  // said, once per run.
  void ReportMappedItemLayers(stepkit::Design& design);
  // Puts the instance on the layer of the mapped item that placed it, if the item has one.
  void SetInstanceLayer(GxHandle instance, Entity mappedItem);
  // What converts the older-form attributes of a component's properties; empty when off.
  std::function<void(Entity, Entity)> LegacyAttributesOf(GxHandle component);
  // A further use of the face already made for that face entity, added to the shell; null
  // when none was made (or it is gone, or lies in another body).
  GxHandle AddFaceUseOfLoadedFace(Entity face, bool orientation, GxHandle shell);
  // Faces made per face entity, for reuse by later shells.
  std::map<Entity, GxHandle> FaceByEntity;
  // Boxes of the edges of the shell being loaded; emptied when its load ends.
  S2G::EdgeBoxCache EdgeBoxes;
  // end of topology and geometry loaders

  // ---- state shared by the loaders -------------------------------------------------------
  GxHandle ModelHandle = nullptr;
  std::map<int32_t, GxHandle> ComponentByInstanceId;
  std::set<GxHandle> PmiConvertedComponents;
  // Draughting models of a design that are not characterized representations, found once per
  // design (by its address and name), and the items each model's associations tie to a shape,
  // per shape in association order, indexed on the model's first use: a product's annotations
  // are then found without going over every association of the model again.
  struct DesignDraughtingModels {
    std::vector<Entity> models;
    std::map<Entity, std::map<Entity, std::vector<Entity>>> itemsByShape;
  };
  std::map<std::pair<const void*, std::string>, DesignDraughtingModels> FileDraughtingModels;
  DesignDraughtingModels& DraughtingModelsOf(const stepkit::Design& design);
  std::set<GxHandle> ViewConvertedComponents;
  // Products the ConvertStepProductName filter let through and turned away.
  long ProductsNamed = 0;
  long ProductsNotNamed = 0;
  bool LoopTypeCheck = false;
  int32_t SeamMode = 1;
  // Healing so far: the code of the latest step in healing order that failed, the bodies healed,
  // and whether the gap-based seams have fallen back to the legacy tolerance.
  int32_t HealingResult = 0;
  std::set<GxHandle> HealedBodies;
  bool GapSeamsFellBack = false;
  std::string InputDirectory;
  S2GModelStore Store{run_};
  std::vector<Entity> IsolatedCurves;
  std::vector<Entity> IsolatedCurveStyleItems;
  std::set<Entity> DatumAxisCurves;
  // Supplemental geometry of the dispatch under way: the curves of each geometric set it holds
  // (curve -> its set, whose name and grouping the edges keep) and its surfaces other than
  // planes, which become reference surfaces.
  std::map<Entity, Entity> SupplementalCurveSets;
  std::set<Entity> SupplementalSurfaces;
  std::vector<Entity> IsolatedSurfaces;
  std::vector<Entity> IsolatedSurfaceStyleItems;
  std::vector<Entity> InfiniteLines;
  std::set<Entity> UsedMappedItems;
  // Mapped items whose layer an instance keeps, with the assignment kept.
  std::map<Entity, Entity> KeptMappedItemLayers;
  // The mapped item LoadMappedItem places a product by, for that product's instance.
  Entity PlacingMappedItem = nullptr;
  // What placing an instance asks of a representation, found once per representation: an
  // assembly's shape is asked again for each of its instances, and it may hold thousands.
  struct PlacementFacts {
    std::unordered_map<Entity, bool> hidden;                          // named by an invisibility
    std::unordered_map<Entity, std::unordered_set<Entity>> itemsOf;  // its items, as a set
    // an assembly's product definition -> its shape definition representation (or null); the
    // definition is referred to by every one of its usages
    std::unordered_map<Entity, Entity> sdrOf;
    // a representation -> the first shape definition representation using it (or null); an
    // assembly's is related to every one of its placed children
    std::unordered_map<Entity, Entity> sdrUsing;
  };
  PlacementFacts Placement;
  std::map<std::string, GxHandle> ExternalFileComponents;
  // How many product levels each file read nests, the files it names included: a file placed
  // again is bounded where it is placed as it was where it was read.
  std::map<std::string, uint32_t> ExternalFileDepths;
  const ov_TzStepToVztOpt* Options;
  // What the input may expand to, for the run: the file named and every file it names.
  S2G::ExpansionBudget Budget;
  S2GOptionAccessor OptionAccessor;
  std::map<std::pair<std::string, int32_t>, GxHandle, PartShapeCacheKeyLess> PartShapeCache;
  // The context a part's conversion last read its units from: the product and its shape
  // representations read one context in turn, and its tolerance reset is said once a part.
  Entity unitsContextRead_ = nullptr;
  std::map<Entity, GxHandle> MappedRepresentationParts;
  // Parts whose shapes are solids or surface models only, by those items (in address order):
  // a later part whose shapes list the very same items uses this part's representation
  // instead of loading them again.
  struct SharedShapePart {
    GxHandle component = nullptr;
    double lengthFactor = 1.0;
  };
  std::map<std::vector<Entity>, SharedShapePart> SharedShapeParts;

 private:
  S2GRunContext run_;
  // Instance data of one new occurrence instance (name, placement, display, colour).
  struct InstanceData;
  void SetUpInstance(GxHandle instance, const InstanceData& data, double unitFactor, Entity usage,
                     Entity relationship);
  // v3_AddOccurrenceChildFromOccTree once the occurrences it makes are taken from the budget
  // (placed at the entity `at`); 5 when the budget refuses them.
  int PlaceOccTree(GxHandle parent, GxHandle tree, Entity at, GxHandle* instance);

  // The stages of LoadProductDefinition, over what one reading of a product definition gathers.
  struct ProductRead;
  // Its shape representation, and whether it is an assembly (it uses products or maps items).
  void FindProductShape(ProductRead& read);
  // Whether a product definition reads as an assembly, and the shape representation whose mapped
  // items place its parts (null when none does), as FindProductShape decides them.
  struct ProductKind {
    bool isAssembly = false;
    Entity mappingShape = nullptr;
  };
  ProductKind ReadProductKind(Entity productDefinition);
  // Its product, name and component number; false (reported) when it has no product.
  bool FindProduct(ProductRead& read);
  // Name, placement and style of the instance that places it under its usage.
  void ReadInstanceData(ProductRead& read, const char* instanceName, const double* matrix);
  // Counts the product against the ConvertStepProductName filter; true when the filter turns it away.
  bool RejectedByProductName(const std::string& name);
  // The assembly's component met before, or a new one with its representation and tree; null
  // (reported) on failure.
  GxHandle OpenAssemblyComponent(const ProductRead& read, bool reused, GxHandle& representation,
                                 GxHandle& tree);
  // A new assembly's properties, children, mapped items and own shape; false when the name
  // filter turns it away.
  bool LoadAssemblyContents(const ProductRead& read, GxHandle component, GxHandle tree);
  void PlaceAssemblyOwnShape(const ProductRead& read, GxHandle root, GxHandle body);
  // false: LoadProductDefinition returns *result as it stands, without annotations or views.
  bool LoadAssemblyDefinition(const ProductRead& read, GxHandle* result, GxHandle* owner);
  bool LoadPartDefinition(const ProductRead& read, GxHandle* result, GxHandle* owner);
  void ConvertProductAnnotations(const ProductRead& read, GxHandle owner);
  void ConvertProductViews(const ProductRead& read, GxHandle owner);

  // The loaders of LoadShapeRepresentation, one per kind of shape representation.
  struct ShapeDispatch;
  using ShapeItemsLoader = void (STEP2GUX::*)(ShapeDispatch&, const std::vector<Entity>& items);
  struct ShapeLoaderRow {
    const char* type;
    bool notDraughting;  // a draughting model of the type is left to the next row
    const char* name;
    ShapeItemsLoader load;
  };
  static const ShapeLoaderRow ShapeLoaders[];
  static const ShapeLoaderRow* ShapeLoaderOf(const stepkit::Instance* representation);
  void LoadAdvancedBrepItems(ShapeDispatch& d, const std::vector<Entity>& items);
  void LoadManifoldSurfaceItems(ShapeDispatch& d, const std::vector<Entity>& items);
  void LoadEdgeWireframeItems(ShapeDispatch& d, const std::vector<Entity>& items);
  void LoadGeometricSetItems(ShapeDispatch& d, const std::vector<Entity>& items);
  void LoadConstructiveGeometryItems(ShapeDispatch& d, const std::vector<Entity>& items);
  void LoadShellWireframeItems(ShapeDispatch& d, const std::vector<Entity>& items);
  void LoadFacetedBrepItems(ShapeDispatch& d, const std::vector<Entity>& items);
  void LoadTessellatedShapeItems(ShapeDispatch& d, const std::vector<Entity>& items);
  void LoadPlainShapeItems(ShapeDispatch& d, const std::vector<Entity>& items);
  void FinishShapeDispatch(ShapeDispatch& d, Entity productDefinitionShape);

  // The stages of ConvertTopProducts.
  void CountExternalFiles(stepkit::Design* design);
  std::vector<Entity> CollectTopProducts(stepkit::Design* design);
  bool LoadProductlessFile(stepkit::Design* design, const char* baseName, const NativeFileData& native,
                           GxHandle* last);
  GxHandle LoadLooseGeometry(stepkit::Design* design, const std::string& name, const NativeFileData& native);

  // The stages of ReadStep.
  // Records where the input lies (for external files and the components' native file); its base name.
  std::string SetUpInputPaths(const std::string& path);
  // A STEP file of the input, as stored: the budget grows with it, and so does what bodies given
  // back may keep undeflated.
  void CountInput(const std::string& path);
  void ChooseFileToRead(const std::string& path, runtime::OutputFile& firstCopy, std::string& fileToRead,
                        std::string& temporary, bool& temporaryUsed);
  stepkit::Design* ReadInputDesign(const std::string& fileToRead, runtime::OutputFile& secondCopy, std::string& temporary,
                                   bool& temporaryUsed, long& result);
  void TranslateDesign(stepkit::Design* design, const std::string& baseName, long& result);
  void ConvertDesign(stepkit::Design* design, const std::string& baseName, long& result);

  // The stages of LoadSelectedEntities.
  GxHandle CreateSelectionComponent(stepkit::Design* design, const char* componentName, GxHandle* brep,
                                    GxHandle* body);
  // The units and tolerance of a representation a selected entity lies in.
  void ApplySelectionContext(Entity representation, GxHandle brepRep);
  bool QueueSelectedCurve(const stepkit::Design& design, int32_t n);
  void LoadSelectedVolume(Entity face, Entity shell, Entity owner, GxHandle body);
  void LoadSelectedSetSurface(stepkit::Design* design, int32_t n, GxHandle body, GxHandle brepRep);

  // The stages of LoadIsolatedSurfaces; edge and vertex numbers go on from the body's highest.
  void LoadIsolatedSurface(size_t i, GxHandle body, double* box, bool boxValid, double* tolerances,
                           long& edgeNumber, long& vertexNumber);
  void LoadSurfaceBoundaryLoops(const S2GSurface& converted, const S2GDisplayStyle& style,
                                const std::string& layerText, bool implicitOuter, GxHandle face, GxHandle trimmed,
                                GxHandle body, long& edgeNumber, long& vertexNumber);

  // The stages of LoadPart.
  // What a part's product definition leads to: the representations of its shape, a raw material,
  // and a component read from a referenced file.
  struct PartShapes {
    std::vector<Entity> list;
    std::vector<Entity> dependentShapes;
    GxHandle external = nullptr;
    Entity material = nullptr;
    Entity productDefinitionShape = nullptr;
  };
  void TakePartShape(Entity shape, bool isAssemblyBody, PartShapes& shapes);
  bool CollectPartShapes(Entity productDefinition, bool isAssemblyBody, PartShapes& shapes);
  void DropComponent(GxHandle component);
  // The solids and surface models a part's representations list, when they list nothing else
  // but placements; empty otherwise.
  static std::vector<Entity> SharedShapeItems(const std::vector<Entity>& representations);
  // Makes the part use the representation of the part loaded before with the same items;
  // false when there is none, and the part's shapes are to be loaded.
  bool UseSharedShape(const std::vector<Entity>& items, GxHandle part);
  GxHandle KeepPartOrExternal(GxHandle part, GxHandle external, bool isAssemblyBody);
  // Whether a part's shape is converted as a job: its bodies are given
  // back with the part, and nothing of the run's earlier parts is held by element.
  // why, when given, gets the road of a part that does not.
  bool PartRunsApart(GxHandle external, bool isAssemblyBody, S2GRunContext::PartRoad* why = nullptr);
  // Converts the part's shapes, its properties and the healing of its bodies in a model of its
  // own and has part take over the result; false, with the model and the run as they were,
  // when the result cannot be taken over (the part is then converted in the model). empty
  // gets whether the part holds no shape.
  bool ConvertPartApart(const PartShapes& shapes, GxHandle part, const char* name, bool* empty);
  // A part taken over from a job was healed there: its bodies are not healed again.
  void NoteBodiesHealed(GxHandle part);
  // The bodies of a part's component representations, in their order.
  static std::vector<GxHandle> PartBodies(GxHandle part);

  // Parts converted as jobs on worker threads ahead of their turn (Threads not 1), each by a
  // converter of its own copied from this one as the job is handed out, taken over at the
  // part's turn when the model and the run stand as the job started from.
  struct PartJob;
  class PartJobs;
  struct PartJobsEnd {
    void operator()(PartJobs* jobs) const;
  };
  std::unique_ptr<PartJobs, PartJobsEnd> Jobs;
  // The part definitions the walk of the product structure from tops meets first, in order,
  // that may take the job road; the jobs start.
  void StartPartJobs(const std::vector<Entity>& tops);
  // What the converting thread reads at every product, parsed ahead on every thread.
  void HoldProductStructure(stepkit::Design& design);
  // The threads part jobs may use, and why parts convert on the converting thread alone ("" when
  // they may go to workers): asked when jobs start.
  unsigned PartJobThreads() const;
  const char* PartJobsOffBecause();
  // Why parts is too few bytes of the input each, or the input too small, for jobs to gain
  // ("" when neither).
  const char* PartJobsTooSmall(std::uint64_t parts) const;
  void StopPartJobs();
  void HandOutPartJobs();
  // A part the walk meets: its product definition, or a mapped representation no product
  // defines with the first mapped item that places it.
  struct PlannedPart {
    Entity key = nullptr;
    Entity mappedItem = nullptr;
  };
  std::unique_ptr<PartJob> MakePartJob(const PlannedPart& planned);
  static void RunPartJob(PartJob& job);
  // The job of productDefinition (or of a mapped representation no product defines) taken over
  // by part; false (the job thrown away, saying nothing) when there is none done or it started
  // from another state than the run's now.
  bool AdoptPartJob(Entity productDefinition, GxHandle part, const char* name, bool* empty);
  // At debug level 2: how many parts converted on workers, and why the others did not.
  void SayPartRoads() const;

  // The stages of ReadExternalStepFile.
  std::string ExternalFileToRead(const std::string& full, const std::string& name);
  void ConvertNestedDesign(stepkit::Design* nested, const std::string& name, const std::string& full,
                           const std::string& key, uint32_t depthAbove, GxHandle* component);
};

namespace S2G {
// Reads a design and makes it the current one, spending the run's budget; null when nothing
// usable was read.
stepkit::Design* ReadDesign(S2GRunContext& run, const std::string& path, stepkit::Messages& messages,
                            ExpansionBudget& budget);
// Where the toolkit's reading messages go.
stepkit::Messages& KitMessages();
// Creates a scratch file for a copy of an input in the temporary folder; its path, or empty when
// it cannot be made.
std::string MakeScratchCopy(runtime::OutputFile& scratch);
// Whether the design holds anything the PMI import converts or links to the shapes' elements:
// a draughting model, an annotation, a tolerance, a dimension or a datum.
bool DesignHoldsPmi(const stepkit::Design& design);
// Whether the file part of a name (after its last "\\", else "/", else ":") ends in the
// extension of a STEP file: .stp, .step, .ste, .stpZ, .xml or .p28, in any letter case.
bool HasStepFileExtension(const std::string& name);
}  // namespace S2G

// Collects the representations that carry a part's shape, following representation
// relationships; 1 for a null representation.
int CollectShapeRepresentations(bool isAssemblyBody, std::vector<stepkit::Instance*>& list,
                                stepkit::Instance* representation);

// Loose-geometry part: made on first need.
struct LooseGeometryBody;

// Attaches "IGES_KEY" and "ID" notes to an element (option AttachKey): last kernel result,
// -1 when nothing was done.
int AttachEntityKeyNote(uint64_t instanceNumber, const char* kindText, GxHandle element);
