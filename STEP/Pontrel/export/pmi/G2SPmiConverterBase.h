// The converter of one neutral-model annotation into AP242 PMI, as the CAx-IF practice for
// PMI representation and presentation lays it out. Convert writes what every kind shares:
// the draughting callout, the annotation plane, the tessellated presentation, the shape
// aspects of the annotated geometry and the association between presentation and
// definition; each kind reads its semantics (GetGuxSemantic) and writes them
// (SetStpSemantic) with the services offered here: placeholder, "semantic text" property and
// presentation link. Once a kind's semantics are written, Convert gives its semantic entities
// what every kind shares: their anchor, persistent identifiers and the annotation's
// user-defined attributes, and identifies the annotated faces and edges. One object converts
// one annotation.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "G2SPmiGeometricPresentation.h"
#include "gux_ann.h"
#include "gux_types.h"
#include "ov_TzAnnotationData.h"

namespace stepkit {
class Instance;
}
class G2SModelStore;
class G2SOptionAccessor;
class G2SUnit;
class G2SPoint;
class G2SIModelIdentificationStringGetter;
struct G2SUdaCounts;
struct ov_TzVztToStepOpt;

// One key/value entry of a "semantic text" property (named apart from the user-attribute
// record, which carries typed values).
struct G2SPmiSemanticText {
  std::string Key;
  std::string Value;
};

class G2SPmiConverterBase {
 public:
  using Entity = stepkit::Instance*;
  // (occurrence, element): the occurrence is null for an element of the component itself.
  using RelatedElement = std::pair<GxHandle, GxHandle>;

  G2SPmiConverterBase(G2SModelStore* store, const G2SOptionAccessor* accessor, G2SUnit* unit, G2SPoint* points);
  virtual ~G2SPmiConverterBase() = default;
  G2SPmiConverterBase(const G2SPmiConverterBase&) = delete;
  G2SPmiConverterBase& operator=(const G2SPmiConverterBase&) = delete;

  // 0, 10 (a null argument), 20 (no graphic presentation, or none of its semantics to write
  // in its place), 30 (written without callout, its semantics failed), 999 (exception).
  virtual int Convert(Entity shape, GxHandle annotation, Entity draughtingModel, Entity context,
                      ov_TzAnnotationData& data);

  // Name of the tessellated sets, e.g. "datum" or "general note".
  virtual std::string PmiGeometryType() = 0;
  virtual int GetPmiGeometry(std::vector<G2SPmiGeometricPresentation>& pieces);
  virtual bool HasPmiGeometry();
  virtual int ConvertTessellatedPresentation(Entity* occurrence);
  // Shape aspects of the related elements, each once, in the order first met.
  virtual int ConvertCrossHighlightingElement(Entity shape, std::vector<Entity>& aspects);
  virtual Entity ConvertRelatedElement(const RelatedElement& related);
  virtual Entity ConvertComponentPathShapeAspect(Entity aspect, const std::vector<Entity>& path);
  virtual RelatedElement ResolveElementReference(GxHandle element);
  // 0 when the annotation's semantics were read.
  virtual int GetGuxSemantic(GxHandle annotation) = 0;
  // The callout is null when the semantics stand without presentation (kinds for which
  // HasSemanticsWithoutCallout holds).
  virtual int SetStpSemantic(Entity callout, Entity shapeAspect, bool& created) = 0;
  // False for a kind whose semantic entities name the related geometry themselves (the datum
  // feature): written without a callout, it needs no shape aspect of the related elements.
  virtual bool SemanticsUseShapeAspect() const { return true; }
  Entity CreateDraughtingModelItemAssociation(const char* name, Entity item, Entity definition,
                                              Entity placeholder = nullptr);
  virtual Entity ConvertPlaceholder(Entity callout);
  virtual bool IsAllAroundZone() const { return false; }
  virtual bool IsAllOverZone() const { return false; }
  virtual const char* GetPmiTypeName() const { return ""; }
  virtual int GetPmiKind() const = 0;
  Entity GetItemWithinRepresentation() const { return itemWithinRepresentation_; }
  virtual Entity GetSemanticEntity() const = 0;
  // The semantic entities that get persistent identifiers: the semantic entity unless a kind
  // writes several (one tolerance per row).
  virtual std::vector<Entity> GetIdentifiedSemanticEntities() const;

  void SetSemanticPartDisabled(bool disabled) { semanticPartDisabled_ = disabled; }
  bool IsSemanticPartDisabled() const { return semanticPartDisabled_; }
  bool IsSemanticEntityCreated() const { return semanticEntityCreated_; }
  const std::vector<RelatedElement>& GetRelatedElements() const { return relatedElements_; }
  int GetSemanticTextPropertyCount() const { return semanticTextProperties_; }

  // A draughting_callout_relationship from each annotation to each converted annotation it is
  // stacked with or that it relates as graphic PMI or free symbol. 0 or 999.
  static int ConvertStackAnnotation(std::map<GxHandle, ov_TzAnnotationData> annotations, G2SModelStore& store);

  // The "semantic text" property of the entries (null for none); the caller sets its
  // definition.
  Entity CreateSemanticTextProperty(const std::vector<G2SPmiSemanticText>& entries);
  // The placeholder is made once per annotation; a later call gives the one made.
  // The "PMI representation to presentation link"; true when written.
  bool CreatePresentationLink(Entity callout, Entity definition, Entity placeholder);
  // What a kind with a semantic entity writes after it: the placeholder (from AP242 edition
  // 2), the notice on user attributes, the "semantic text" property of the entity and the
  // presentation link, for the entity and for the others the callout presents with it (the
  // rows of a composite frame). Without a callout of its own, an annotation presented by
  // another's callout links its entity to that callout.
  void FinishSemanticEntity(Entity callout, Entity semantic, const std::vector<Entity>& alsoPresented = {});
  // The custom semantic texts stored on the annotation's element.
  static std::vector<G2SPmiSemanticText> GetCustomSemanticText(GxHandle annotation);
  // The user-defined attributes of the annotation's element as properties of the definition
  // (a characterized_definition: a datum feature, dimension, tolerance, ...), counted for the
  // annotation's owner component. Convert calls it for the semantic entity of every kind.
  G2SUdaCounts ConvertUserAttributes(Entity definition, GxHandle annotation);
  // "Failed to convert PMI property [<property>]." with the feature name in front.
  void ReportPropertyLoss(const char* property) const;

 protected:
  // A new shape_aspect of the product definition shape, identified: by a persistent
  // identifier when a getter with a text is given, else by its id_attribute.
  Entity NewShapeAspect(std::string_view type, const char* description, bool productDefinitional = true,
                        const G2SIModelIdentificationStringGetter* identification = nullptr);
  // Persistent identifiers of the related faces and edges that carry none yet.
  void ConvertRelatedPersistentIds();
  // The multi-element aspect ("multiple elements") over the members; null for none.
  Entity CreateMultipleElementShapeAspect(const std::vector<Entity>& members);
  // The group ("pattern of features") of the features the annotation's related elements form,
  // each feature the aspect of its one element or a "unified geometric item" over several;
  // null when the annotation names no pattern its written elements hold.
  Entity CreatePatternShapeAspect();

  GxHandle annotation_ = nullptr;
  std::string featureName_;
  bool semanticPartDisabled_ = false;
  G2SModelStore* store_;
  const ov_TzVztToStepOpt* options_;
  const G2SOptionAccessor* accessor_;
  G2SUnit* unit_;
  G2SPoint* points_;
  Entity shape_ = nullptr;
  Entity draughtingModel_ = nullptr;
  Entity itemWithinRepresentation_ = nullptr;
  Entity context_ = nullptr;
  std::vector<RelatedElement> relatedElements_;
  // The aspect of each related element, by its place in the annotation's list (null: none).
  std::vector<Entity> relatedAspects_;
  bool semanticEntityCreated_ = false;
  std::vector<G2SPmiSemanticText> semanticTexts_;
  int semanticTextProperties_ = 0;
  Entity placeholder_ = nullptr;
  bool placeholderTried_ = false;

 private:
  // What follows written semantics for every kind: the anchor, the persistent identifiers and
  // the user-defined attributes of the semantic entities.
  void FinishSemantics(bool created);
  // The callout's annotation plane in the draughting model, and the callout's link to it.
  void WriteCalloutPlane(Entity callout, ov_TzAnnotationData& data);
  // The aspect the semantics stand on and the presentation is associated with (definition),
  // made from the annotated elements' aspects: a pattern, a group of several, the one, or a
  // new aspect for none.
  Entity AssociatedAspect(const std::vector<Entity>& aspects, Entity* definition);
};

// Appends the member to the owner's aggregate attribute, made when missing.
void AppendTo(stepkit::Instance* owner, std::string_view attribute, stepkit::Instance* member);
// The annotation's element view, or null.
GxHandle GetAnnotationElement(GxHandle annotation);
// A kernel text getter's value ("" when it is not set).
std::string ReadAnnotationText(int (*getter)(GxHandle, char**, int*, int*), GxHandle handle, bool* found = nullptr);
