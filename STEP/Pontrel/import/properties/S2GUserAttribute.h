// User-defined attributes: general properties of a product, face, geometric set or PMI
// element become user attributes (name, value text, value type, type word) of the neutral
// model. A converter and its target live on the caller's stack for one conversion.
#pragma once

#include <cstdint>
#include <string>

#include "gux_types.h"

namespace stepkit {
class Instance;
}

// Where the values go. Every setter returns whether the model took the attribute.
class S2GIUdaSettable {
 public:
  virtual ~S2GIUdaSettable() = default;
  // The component representation that owns the target (for error records), or null.
  virtual GxHandle GetCompRep() = 0;
  // An attribute of value type 0 with the given type word.
  virtual bool CreateUda(const char* name, const char* value, const char* typeWord) = 0;
  virtual bool SetTextUda(const char* name, const char* text) = 0;
  virtual bool SetIntegerUda(const char* name, int32_t value) = 0;
  virtual bool SetRealUda(const char* name, double value) = 0;
  virtual bool SetBooleanUda(const char* name, bool value) = 0;
};

// Shared value formatting of the three targets; each says only how one attribute is made.
class S2GUdaSetterBase : public S2GIUdaSettable {
 public:
  bool CreateUda(const char* name, const char* value, const char* typeWord) override;
  bool SetTextUda(const char* name, const char* text) override;
  bool SetIntegerUda(const char* name, int32_t value) override;
  bool SetRealUda(const char* name, double value) override;
  bool SetBooleanUda(const char* name, bool value) override;

 protected:
  virtual bool HasTarget() const = 0;
  virtual bool Create(int valueType, const char* name, const char* value, const char* typeWord) = 0;
};

// Attributes of a version-3 component (not owned).
class S2GComponentUdaSetter : public S2GUdaSetterBase {
 public:
  explicit S2GComponentUdaSetter(GxHandle component) : component_(component) {}
  GxHandle GetCompRep() override;

 protected:
  bool HasTarget() const override { return component_ != nullptr; }
  bool Create(int valueType, const char* name, const char* value, const char* typeWord) override;

 private:
  GxHandle component_;
};

// Attributes of a neutral-model attribute: a PMI annotation or a feature group (not owned).
class S2GAttributeUdaSetter : public S2GUdaSetterBase {
 public:
  explicit S2GAttributeUdaSetter(GxHandle attribute) : attribute_(attribute) {}
  GxHandle GetCompRep() override;

 protected:
  bool HasTarget() const override { return attribute_ != nullptr; }
  bool Create(int valueType, const char* name, const char* value, const char* typeWord) override;

 private:
  GxHandle attribute_;
};

// Attributes of a version-2 element such as a face (not owned).
class S2GElementUdaSetter : public S2GUdaSetterBase {
 public:
  explicit S2GElementUdaSetter(GxHandle element) : element_(element) {}
  GxHandle GetCompRep() override { return nullptr; }

 protected:
  bool HasTarget() const override { return element_ != nullptr; }
  bool Create(int valueType, const char* name, const char* value, const char* typeWord) override;

 private:
  GxHandle element_;
};

class S2GUdaConverter {
 public:
  explicit S2GUdaConverter(S2GIUdaSettable* target) : target_(target) {}
  virtual ~S2GUdaConverter() = default;

  // One value per property_definition of the entity; with includeExcluded false the
  // "semantic text" properties are passed over.
  void ConvertUda(const stepkit::Instance* entity, bool includeExcluded);
  // Every item of the properties whose general property has that name, each under its own name.
  void ConvertUdaByName(const stepkit::Instance* entity, const char* generalPropertyName);
  // Converts one item; a refused one is logged.
  void ConvertUdaItem(const char* name, const stepkit::Instance* item);
  bool SetUdaValue(const char* name, const stepkit::Instance* item);

  const std::string ExcludedName = "semantic text";

 private:
  S2GIUdaSettable* target_;
};

// The general_property of a property_definition in the general form, or null.
stepkit::Instance* GetUdaGeneralProperty(const stepkit::Instance* propertyDefinition);
bool IsUserDefinedAttribute(const stepkit::Instance* propertyDefinition);
