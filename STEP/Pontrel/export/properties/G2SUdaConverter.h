// User-defined attributes of a neutral-model element written as STEP properties, as the CAx-IF
// practice for user defined attributes asks: per attribute a property_definition named by the
// attribute and described "user defined attribute", whose representation holds one typed or
// measure item, tied to a general_property of the same name and marked by the id_attribute
// "general property". The caller says what the properties characterise (a product definition,
// or the shape aspect of a face or feature group) and gets the counts by value kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "G2SPropertyConverter.h"
#include "gux_types.h"

class G2SModelStore;
class G2SIUdaGetter;
struct G2SUdaTally;
class G2SPropertyKeyValue;

// Properties written, by value kind.
struct G2SUdaCounts {
  std::int32_t Text = 0;
  std::int32_t Integer = 0;
  std::int32_t Real = 0;
  std::int32_t Boolean = 0;
  std::int32_t Measure = 0;
  std::int32_t Total() const { return Text + Integer + Real + Boolean + Measure; }
};

class G2SUdaConverterImplementation {
 public:
  using Entity = stepkit::Instance*;
  G2SUdaConverterImplementation(G2SModelStore* store, Entity context, bool ap214ItemFormat, bool measureAttributes)
      : store_(store), items_(store, context, ap214ItemFormat), measureAttributes_(measureAttributes) {}
  virtual ~G2SUdaConverterImplementation() = default;

  // One property_definition per attribute that reads, its definition set to the given one.
  // Nothing without a definition or without a representation context (a property without
  // representation would carry no value).
  std::vector<Entity> ConvertAll(const std::vector<GxHandle>& attributes, Entity definition);
  // The property of one attribute, or null; counts what it wrote.
  Entity ConvertOne(GxHandle attribute);
  // One property named name whose representation holds an item per record (each named by its
  // key); null when none makes an item or there is no context. Counts nothing; the caller sets
  // the description and definition.
  Entity ConvertProperties(const std::string& name, const std::vector<G2SPropertyKeyValue>& records);

  Entity MakeTypedProperty(const G2SPropertyKeyValue& record);
  Entity MakeMeasureProperty(const G2SPropertyKeyValue& record);
  // Names the property, puts the item into a new representation of it and ties a general
  // property to it. False without a context: nothing is made then.
  bool AttachItem(Entity property, const std::string& name, Entity item);
  Entity CreateGroupProperty(const std::string& name, const std::vector<Entity>& items);
  void CreateGeneralProperty(Entity property, const std::string& name);

  const G2SUdaCounts& Counts() const { return counts_; }

 private:
  Entity UnnamedTypedItem(const G2SPropertyKeyValue& record);

  G2SModelStore* store_;
  G2SPropertyConverter items_;
  bool measureAttributes_;
  G2SUdaCounts counts_;
};

class G2SUdaConverter {
 public:
  using Entity = stepkit::Instance*;
  G2SUdaConverter(G2SModelStore* store, const G2SIUdaGetter* attributes, Entity context, bool ap214ItemFormat,
                  bool measureAttributes)
      : store_(store), attributes_(attributes), implementation_(store, context, ap214ItemFormat, measureAttributes) {}
  virtual ~G2SUdaConverter() = default;

  // The element's attributes as properties of the definition (a characterized_definition).
  // withIds: each property gets a persistent identifier named by the element's permanent id
  // and the attribute's name. Running totals of this converter.
  G2SUdaCounts Convert(Entity definition, bool withIds);
  G2SUdaCounts ConvertProductDefinition(Entity productDefinition, bool withIds);
  G2SUdaCounts ConvertShapeAspect(Entity shapeAspect);

  G2SUdaConverterImplementation& Implementation() { return implementation_; }

 private:
  G2SModelStore* store_;
  const G2SIUdaGetter* attributes_;
  G2SUdaConverterImplementation implementation_;
};

// Adds what one element's conversion wrote to its component's tally; ownerCount names the
// count of the element's kind (part, face, geometric set).
void AddUdaCounts(G2SUdaTally& tally, std::int32_t G2SUdaTally::*ownerCount, const G2SUdaCounts& counts);

// True when the element has an attribute that would be written as a property.
bool HasExportableUserAttributes(const G2SIUdaGetter& attributes);
