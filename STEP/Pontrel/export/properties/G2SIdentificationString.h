// Identification strings of model elements: the texts hashed into persistent identifiers. A
// text is built from what the neutral model keeps about the element (a permanent id given as
// a user attribute, the originating system's identification, its element id), so the same
// model gives the same texts, hence the same identifiers, on every export.
#pragma once

#include <string>
#include <vector>

#include "G2SPersistentId.h"
#include "gux_types.h"

struct ov_TzVztToStepOpt;

// Lists the user attributes of one element.
class G2SIUdaGetter {
 public:
  virtual ~G2SIUdaGetter() = default;
  virtual std::vector<GxHandle> GetUserAttributes() const = 0;
};

// The user attributes of a body-model element (a body, face, edge, ...).
class G2SUdaGetterFromVzt2 : public G2SIUdaGetter {
 public:
  explicit G2SUdaGetterFromVzt2(GxHandle element) : element_(element) {}
  std::vector<GxHandle> GetUserAttributes() const override;

 private:
  GxHandle element_;
};

// The user attributes of a version-3 element, or of a component taken as its element.
class G2SUdaGetterFromVzt3 : public G2SIUdaGetter {
 public:
  explicit G2SUdaGetterFromVzt3(GxHandle element) : element_(element) {}
  static G2SUdaGetterFromVzt3 OfComponent(GxHandle component);
  std::vector<GxHandle> GetUserAttributes() const override;

 private:
  GxHandle element_;
};

// The permanent id of an element: the value of its first user attribute named exactly
// "OrvPermanentId", or "".
class G2SPersistentIdGetter {
 public:
  explicit G2SPersistentIdGetter(const G2SIUdaGetter* attributes) : attributes_(attributes) {}
  virtual ~G2SPersistentIdGetter() = default;
  std::string GetPermanentId() const;

 private:
  const G2SIUdaGetter* attributes_;
};

// Prefix and text joined by one space; the text alone when the prefix is empty.
std::string JoinIdentification(const std::string& prefix, const std::string& text);

// The name of the component owning a body-model element followed by " Part" or " Assembly"
// (a part split from an assembly file counts as an assembly); "" when it cannot be found.
std::string GetOwnerComponentNameWithKind(GxHandle element);

// The name of a component followed by " Part" (" Assembly" when split from an assembly file)
// or " Assembly"; its bare name for other kinds; "" when the name cannot be read.
std::string GetComponentNameWithKind(GxHandle component);

// The component owning an annotation (through its component representation or occurrence
// tree), or null.
GxHandle GetAnnotationOwnerComponent(GxHandle annotation);
// The name and kind of the component owning an annotation, as GetComponentNameWithKind gives
// it except that a part is always " Part": an annotation names the part it was made in, whatever
// file the part came from. "" when it cannot be found.
std::string GetAnnotationOwnerComponentName(GxHandle annotation);

// A datum axis (an isolated edge whose reference status is 1): the permanent id of its body
// (or, when asked, the owning component's name and kind), then the edge's name property, its
// identification or its element id.
class G2SDatumEntityIdentificationGetter : public G2SIModelIdentificationStringGetter {
 public:
  G2SDatumEntityIdentificationGetter(GxHandle element, const G2SIUdaGetter* bodyAttributes,
                                     const ov_TzVztToStepOpt* options)
      : element_(element), permanentId_(bodyAttributes), options_(options) {}
  std::string GetString() const override;

 private:
  GxHandle element_;
  G2SPersistentIdGetter permanentId_;
  const ov_TzVztToStepOpt* options_;
};

// The permanent id joined to a text the caller owns: the name written for a solid, or the name
// of a user-defined attribute's property.
class G2SNamedIdentificationGetter : public G2SIModelIdentificationStringGetter {
 public:
  G2SNamedIdentificationGetter(std::string text, G2SPersistentIdGetter permanentId)
      : text_(std::move(text)), permanentId_(permanentId) {}
  std::string GetString() const override;

 private:
  std::string text_;
  G2SPersistentIdGetter permanentId_;
};
using G2SVolumeIdentificationGetter = G2SNamedIdentificationGetter;
using G2SUDAIdentificationGetter = G2SNamedIdentificationGetter;

// A product: its component's permanent id, else the component's name and kind.
class G2SProductIdentificationGetter : public G2SIModelIdentificationStringGetter {
 public:
  G2SProductIdentificationGetter(G2SPersistentIdGetter permanentId, GxHandle component)
      : permanentId_(permanentId), component_(component) {}
  std::string GetString() const override;

 private:
  G2SPersistentIdGetter permanentId_;
  GxHandle component_;
};

// The semantic entities of an annotation (a datum feature, a dimension, a note's property, a
// tolerance): the permanent id of the owning component (or, when asked, its name and kind),
// then the annotation's originating-system id ("$OrgCadElemId") or its feature name. Holds the
// owner's attribute list itself, so it is not copied.
class G2SSemanticPmiIdentificationGetter : public G2SIModelIdentificationStringGetter {
 public:
  G2SSemanticPmiIdentificationGetter(GxHandle annotation, const ov_TzVztToStepOpt* options);
  G2SSemanticPmiIdentificationGetter(const G2SSemanticPmiIdentificationGetter&) = delete;
  G2SSemanticPmiIdentificationGetter& operator=(const G2SSemanticPmiIdentificationGetter&) = delete;
  std::string GetString() const override;

 private:
  GxHandle annotation_;
  G2SUdaGetterFromVzt3 ownerAttributes_;
  G2SPersistentIdGetter permanentId_;
  const ov_TzVztToStepOpt* options_;
};

// A face or an edge of a B-rep body (set one of the two): the permanent id of the body (or,
// when asked, the owning component's name and kind), then the element's identification, its
// "$OrgCadElemId" or its element id.
class G2SGeometryIdentificationGetter : public G2SIModelIdentificationStringGetter {
 public:
  G2SGeometryIdentificationGetter(GxHandle face, GxHandle edge, const G2SIUdaGetter* bodyAttributes,
                                  const ov_TzVztToStepOpt* options)
      : face_(face), edge_(edge), permanentId_(bodyAttributes), options_(options) {}
  std::string GetString() const override;

 private:
  GxHandle face_;
  GxHandle edge_;
  G2SPersistentIdGetter permanentId_;
  const ov_TzVztToStepOpt* options_;
};

class G2SModelStore;
// The persistent identifier of one face (face true) or edge written for a B-rep body, named by
// its body's permanent id and its own identification (G2SGeometryIdentificationGetter), unless
// its STEP entity already carries one; the entity is then recorded as identified. False when
// nothing was written (no entity, already identified, no body or no text).
bool WriteTopologyPersistentId(G2SModelStore& store, GxHandle element, bool face, const ov_TzVztToStepOpt* options);
