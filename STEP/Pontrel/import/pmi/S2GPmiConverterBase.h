// Import of one graphic annotation (PMI) of a STEP design into a neutral-model annotation.
//
// S2GPmiConverterBase::Convert is the one road every kind takes: the reference plane, the
// presentation (polylines and triangulated surfaces with their style), the kind's semantic
// properties, the placeholder (text placement and leaders), the related geometry and the links
// in the import store. A kind supplies its semantics through the virtual operations.
#pragma once

#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "S2GPolygonConverter.h"
#include "gux_ann.h"
#include "gux_types.h"
#include "ov_TzAnnotationData.h"
#include "ov_TzDispAtrr.h"
#include "ov_TzStepToVztOpt.h"
#include "PmiResult.h"
#include "S2GModelStore.h"

struct S2GRunContext;

class S2GModelStore;
namespace stepkit {
class Instance;
}

// Logs that a property of an imported annotation was refused by the model: the loss goes to the
// model's loss log and a warning names the annotation's feature name. Nothing for rc 0.
void LogPmiPropertyLoss(GxHandle annotation, const char* property);
inline void CheckPmiProperty(int rc, GxHandle annotation, const char* property) {
  if (rc != 0) LogPmiPropertyLoss(annotation, property);
}

// One polyline, points in the neutral model's length unit.
class S2GPolyline {
 public:
  void Add(double x, double y, double z) { points_.insert(points_.end(), {x, y, z}); }
  std::vector<double> GetPoints() const { return points_; }
  const std::vector<double>& Coordinates() const { return points_; }
  std::size_t PointCount() const { return points_.size() / 3; }

 private:
  std::vector<double> points_;
};

// The presentation geometry of one graphic PMI item: its style, polylines and triangulated
// surfaces.
class S2GPmiGeometricPresentation {
 public:
  using Entity = stepkit::Instance*;

  int GetGeometryOfPolyline(const S2GRunContext& run, Entity polyline);
  // Any other bounded curve (a circle, a trimmed arc or line, a B-spline) as one polyline of
  // points along it, close enough for display; 0 done, 10 no curve, 20 the curve does not read
  // as a bounded curve (an unbounded line).
  int GetGeometryOfCurve(S2GRunContext& run, Entity curve);
  int GetGeometryOfCurveSet(const S2GRunContext& run, Entity curveSet, Entity placement);
  int GetGeometryOfSurfaceSet(const S2GRunContext& run, Entity surfaceSet, Entity placement);
  int GetPresentationStyle(Entity occurrence);

  ov_TzDispAtrr Display;
  std::vector<S2GPolyline> Polylines;
  S2GPolygonConverter Polygons;
};
// A presentation is gathered piece by piece into vectors: a piece must move, not be copied,
// when its vector grows (a declared destructor would take the moves away).
static_assert(std::is_nothrow_move_constructible_v<S2GPolyline> &&
              std::is_nothrow_move_constructible_v<S2GPmiGeometricPresentation>);

// The plane an annotation lies on: origin (model units), U, V = N x U and the normal N, unit and
// square to each other.
class S2GPmiRefPlane {
 public:
  virtual ~S2GPmiRefPlane() = default;
  // 0 read; 10 no plane entity, 20 no item, 30 the item is not a plane, 40 no position, 999.
  int GetPlane(const S2GRunContext& run, stepkit::Instance* annotationPlane);
  // (u, v, w) with point = origin + u U + v V + w N.
  void ToPlaneCoordinates(const double* point, double* uvw) const;

  double Origin[3] = {0, 0, 0};
  double U[3] = {0, 0, 0};
  double V[3] = {0, 0, 0};
  double N[3] = {0, 0, 0};
};

class S2GPmiConverterBase {
 public:
  using Entity = stepkit::Instance*;

  S2GPmiConverterBase(S2GModelStore* store, const ov_TzStepToVztOpt* options) : Store(store), Options(options) {}
  virtual ~S2GPmiConverterBase() = default;
  S2GPmiConverterBase(const S2GPmiConverterBase&) = delete;
  S2GPmiConverterBase& operator=(const S2GPmiConverterBase&) = delete;

  // 0 done (also when the presentation was converted already), 10 no presentation item, 20 no
  // annotation plane, 50 plane unreadable, 60 style unreadable, 70 no element owner, 80 the
  // annotation was not made, 999 exception.
  virtual long Convert(ov_TzAnnotationData data, GxHandle owner, GxHandle* out);
  // An annotation without graphics from a semantic entity that no presentation reached (a datum
  // feature, a dimension, ...): the kind's semantics, its related elements from the entity's own
  // shape aspects, and the links. 0 done (also when the entity was converted already), 10 no
  // entity, 20 its semantics do not read (nothing would be left to show), 70 no element owner,
  // 80 the annotation was not made, 999 exception.
  long ConvertSemantic(Entity semantic, GxHandle owner, GxHandle* out);
  // Related elements of the annotation from its shape aspects: 0, 10 empty list, 20 no
  // annotation, 30 annotation without owner, 999.
  virtual long ConvertRelation(const std::vector<Entity>& shapeAspects, GxHandle* annotation);
  virtual long GetStpSemantic(const ov_TzAnnotationData& data) = 0;
  virtual long SetGuxSemantic(GxHandle* owner, GxHandle* annotation) = 0;
  // The definition of the "PMI representation to presentation link" association that is this
  // kind's semantic entity; null when there is none. Converting a semantic entity without
  // presentation, the entity itself when IsSemanticEntity accepts it: a kind that reads its
  // entity through here converts both ways.
  virtual Entity GetSemanticItem(const ov_TzAnnotationData& data);
  virtual bool IsSemanticEntity(Entity definition) = 0;
  virtual void RegisterLinks(const ov_TzAnnotationData& data, GxHandle* annotation);
  virtual int GetLeaderZoneType() { return LeaderZoneType; }
  virtual int GetPmiKind() = 0;
  virtual std::string GetPmiTypeName() { return {}; }
  virtual Entity GetSemanticEntity() = 0;

  // Datum presentation of a datum met by another kind before the driver reached it; null when
  // none converts (or it was converted already).
  GxHandle ConvertRelatingDatum(GxHandle* owner, Entity datum);

  // Stacks and related annotations of draughting callouts: for each (callout, annotation) pair,
  // the callouts related to it give the annotation's stack (or, for graphic PMI and free
  // symbols, its related elements). 0 or 999.
  static long ConvertStackAnnotationToVzt(const decltype(S2GModelStore::LinkedElements)& links);

 protected:
  bool IsAlreadyConverted(const ov_TzAnnotationData& data) const;
  // The annotation of the kind under the owner with the feature name set; null when not made.
  GxHandle CreateKindAnnotation(GxHandle owner, GxHandle* out);
  void CollectPresentations(Entity item, std::vector<S2GPmiGeometricPresentation>& pieces) const;
  void SetAnnotationDisplayStyle(const S2GPmiGeometricPresentation& piece, GxHandle target, GxHandle annotation) const;
  void WritePiece(S2GPmiGeometricPresentation& piece, GxHandle owner, GxHandle annotation) const;
  // The user-defined attributes of the semantic entity onto the annotation, when asked for.
  void ConvertUserAttributes(Entity semantic, GxHandle annotation) const;
  // ConvertRelation that also gives how many related elements it wrote and how many of them,
  // from the first, came from the first shape aspect (a dimensional location's relating side).
  long RelateToShapeAspects(const std::vector<Entity>& shapeAspects, GxHandle* annotation, int* firstAspectElements,
                            int* allElements);

  std::string FeatureName;
  // Set while converting a semantic entity without presentation: the entity the kind reads.
  Entity SemanticOnly = nullptr;
  S2GModelStore* Store;
  const ov_TzStepToVztOpt* Options;
  int LeaderZoneType = 0;

 private:
  void CollectOccurrencePresentations(Entity occurrence, std::vector<S2GPmiGeometricPresentation>& pieces,
                                      std::vector<Entity>& used) const;
};

// Kinds whose semantics are read from the presentation's link, and those imported from their
// presentation alone.
class S2GPmiDatumConverter : public S2GPmiConverterBase {
 public:
  using S2GPmiConverterBase::S2GPmiConverterBase;
  long ConvertRelation(const std::vector<Entity>& shapeAspects, GxHandle* annotation) override;
  long GetStpSemantic(const ov_TzAnnotationData& data) override;
  long SetGuxSemantic(GxHandle* owner, GxHandle* annotation) override;
  bool IsSemanticEntity(Entity definition) override;
  int GetPmiKind() override { return V3_ANN_DATUM; }
  std::string GetPmiTypeName() override { return "DATUM"; }
  Entity GetSemanticEntity() override { return DatumFeature ? DatumFeature : Datum; }

  Entity DatumFeature = nullptr;
  Entity Datum = nullptr;
  int FrameCode = 0;
  std::string Identification;
};

class S2GPmiNoteConverter : public S2GPmiConverterBase {
 public:
  using S2GPmiConverterBase::S2GPmiConverterBase;
  long ConvertRelation(const std::vector<Entity>& shapeAspects, GxHandle* annotation) override;
  long GetStpSemantic(const ov_TzAnnotationData& data) override;
  long SetGuxSemantic(GxHandle* owner, GxHandle* annotation) override;
  bool IsSemanticEntity(Entity definition) override;
  int GetPmiKind() override { return V3_ANN_NOTE; }
  std::string GetPmiTypeName() override { return "NOTE"; }
  Entity GetSemanticEntity() override { return PropertyDefinition; }

  Entity PropertyDefinition = nullptr;
  std::string NoteText;
  std::string Url;
};

// Free symbols, line and spot welds, locators and roughness: no semantic entity.
class S2GPmiPresentationOnlyConverter : public S2GPmiConverterBase {
 public:
  S2GPmiPresentationOnlyConverter(S2GModelStore* store, const ov_TzStepToVztOpt* options, int kind, const char* typeName)
      : S2GPmiConverterBase(store, options), kind_(kind), typeName_(typeName) {}
  long GetStpSemantic(const ov_TzAnnotationData&) override { return PMI_NOT_APPLICABLE; }
  long SetGuxSemantic(GxHandle*, GxHandle*) override { return PMI_NOT_APPLICABLE; }
  bool IsSemanticEntity(Entity) override { return false; }
  int GetPmiKind() override { return kind_; }
  std::string GetPmiTypeName() override { return typeName_; }
  Entity GetSemanticEntity() override { return nullptr; }

 private:
  int kind_;
  const char* typeName_;
};

#define S2G_PRESENTATION_ONLY(Class, kind, name)                                                       \
  class Class : public S2GPmiPresentationOnlyConverter {                                                \
   public:                                                                                              \
    Class(S2GModelStore* store, const ov_TzStepToVztOpt* options)                                       \
        : S2GPmiPresentationOnlyConverter(store, options, kind, name) {}                                \
  };
S2G_PRESENTATION_ONLY(S2GPmiFreeSymbolConverter, V3_ANN_FREE_SYMBOL, "FREE SYMBOL PMI")
S2G_PRESENTATION_ONLY(S2GPmiLineWeldConverter, V3_ANN_LINE_WELD, "LINE WELD")
S2G_PRESENTATION_ONLY(S2GPmiLocatorConverter, V3_ANN_LOCATOR, "LOCATOR")
S2G_PRESENTATION_ONLY(S2GPmiRoughnessConverter, V3_ANN_ROUGHNESS, "ROUGHNESS")
S2G_PRESENTATION_ONLY(S2GPmiSpotWeldConverter, V3_ANN_SPOT_WELD, "SPOT WELD")
#undef S2G_PRESENTATION_ONLY

// The datum annotation of a datum made directly (no presentation); null when it is not made.
GxHandle CreateDatumAnnotation(GxHandle* owner, stepkit::Instance* datum);
// The datum feature related to the datum, or null.
stepkit::Instance* GetDatumFeatureOfDatum(stepkit::Instance* datum);
