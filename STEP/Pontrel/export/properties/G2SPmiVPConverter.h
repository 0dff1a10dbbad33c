// PMI validation properties ("pmi validation property"), which let a reader check the PMI it
// rebuilt: per part or assembly the numbers of annotations, views and semantic elements by kind;
// per annotation the area and length of the faces and edges it points at (and, for a semantic
// annotation, the number of its presentations; for a geometric tolerance, its datum
// references); per saved view the numbers of annotations it
// shows by kind, its scale and a test cube seen through its camera.
//
// One converter per component: the PMI export counts every annotation it wrote and writes the
// per-annotation properties, the part and assembly writers add the views and write the
// component's property. The saved-view writer uses one of its own per view.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "G2SPmiToleranceRow.h"
#include "G2SPropertyConverter.h"
#include "gux_types.h"

class G2SMeasureMemo;
class G2SModelStore;
class G2SOptionAccessor;
class G2SPmiConverterBase;
class G2SUnit;

class G2SPmiVPConverter {
 public:
  using Entity = stepkit::Instance*;
  // Rows: the camera's x, y and z axes, then its origin (in millimetres).
  using CameraPlacement = std::array<double, 12>;

  // context: the representation context of the component (or view); without one nothing is
  // written. measures, when given, holds the areas of faces the solids' measures integrated.
  G2SPmiVPConverter(G2SModelStore* store, const G2SOptionAccessor* accessor, const G2SUnit* unit, Entity context,
                    const G2SMeasureMemo* measures = nullptr);
  virtual ~G2SPmiVPConverter() = default;
  G2SPmiVPConverter(const G2SPmiVPConverter&) = delete;
  G2SPmiVPConverter& operator=(const G2SPmiVPConverter&) = delete;

  void AddNumberOfViews(int views) { views_ += views; }
  // Counts one written annotation by what its converter wrote.
  void CountAnnotation(const G2SPmiConverterBase& converter);
  // The per-annotation properties of one written annotation.
  void ConvertAnnotation(const G2SPmiConverterBase& converter, GxHandle annotation);
  // The component's property on its product_definition_shape; null when nothing was written.
  Entity Convert(Entity productDefinitionShape);
  // The property of one saved view: its draughting model, camera (may be null), view entity
  // (model_geometric_view, or null) and the annotations it shows.
  Entity ConvertSavedView(Entity draughtingModel, Entity camera, Entity viewObject,
                          const std::vector<GxHandle>& annotations, const CameraPlacement* placement);

  // ---- the measures, in millimetres ----------------------------------------------------------
  // Sum of the areas of the faces among the elements; nullopt when there is none to measure.
  std::optional<double> CalculateAffectedArea(const std::vector<GxHandle>& elements);
  // Sum of the lengths of the edges among the elements (isolated curves of their body only when
  // the options ask for them); nullopt when there is none to measure.
  std::optional<double> CalculateAffectedCurveLength(const std::vector<GxHandle>& elements);

  struct ViewAnnotationCounts {
    int Tolerance = 0, Dimension = 0, Datum = 0, Other = 0;
  };
  static ViewAnnotationCounts CountViewAnnotations(const std::vector<GxHandle>& annotations);

  // A tolerance row's datum references as the property writes them: "A,B-C,D" (compartments
  // by ",", the datums of a common datum by "-", modifiers left out), "none" without any.
  static std::string DatumReferenceFrameText(const G2SGDTRow::Frame& frame);

  // The counters, for what is written from them.
  int GetAnnotationCount() const { return annotations_; }
  int GetSemanticElementCount() const { return semanticElements_; }
  int GetDatumCount() const { return static_cast<int>(datumLabels_.size()); }

 private:
  Entity MakeAffectedAreaItem(const std::vector<GxHandle>& elements, std::int32_t unitSystem);
  Entity MakeAffectedCurveLengthItem(const std::vector<GxHandle>& elements, std::int32_t unitSystem);
  void ConvertSemanticProperty(const G2SPmiConverterBase& converter, const std::vector<GxHandle>& elements,
                               std::int32_t unitSystem);
  // The "datum references" of every row of a tolerance frame written: the first row's among
  // the items of the annotation's semantic property, each later row's in a property of its own.
  void ConvertDatumReferences(const G2SPmiConverterBase& converter, std::vector<Entity>& firstRowItems);
  // The property and representation holding the items, tied to the definition; null (and
  // nothing written) without context, definition or items. A property already made (with
  // another representation of its own) is given the items' representation too.
  Entity WriteProperty(Entity definition, const std::vector<Entity>& items, Entity property = nullptr);
  // The output length unit to write an annotation's measures in.
  std::int32_t UnitSystemOf(GxHandle annotation) const;
  const std::set<GxHandle>& IsolatedEdges(GxHandle body);

  G2SModelStore* store_;
  const G2SOptionAccessor* accessor_;
  const G2SUnit* unit_;
  const G2SMeasureMemo* measures_;
  G2SPropertyConverter properties_;
  std::map<GxHandle, std::set<GxHandle>> isolatedEdges_;
  // Each face's area (nullopt where it cannot be measured), measured once for every annotation
  // that names it: the converter lives for one part, whose faces stay loaded meanwhile.
  std::map<GxHandle, std::optional<double>> faceAreas_;

  int annotations_ = 0;
  int views_ = 0;
  int semanticElements_ = 0;
  int dimensionalLocations_ = 0;
  int dimensionalSizes_ = 0;
  int geometricTolerances_ = 0;
  int compositeTolerances_ = 0;
  std::set<std::string> datumLabels_;
  int datumTargets_ = 0;
  int semanticTextNotes_ = 0;
};
