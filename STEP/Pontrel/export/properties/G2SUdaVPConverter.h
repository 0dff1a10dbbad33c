// The attribute validation property of a part or assembly: how many user-defined attributes
// were written for it, by owner (product, geometric sets, PMI, faces) and by value type, so
// that a reader can check the count it read back. Written once per component, after every
// attribute of the component, as property "attribute validation property" of its
// product_definition.
#pragma once

#include "G2SModelStore.h"
#include "G2SPropertyConverter.h"

class G2SUdaVPConverter {
 public:
  using Entity = stepkit::Instance*;
  G2SUdaVPConverter(G2SModelStore* store, Entity context, bool ap214ItemFormat)
      : store_(store), properties_(store, context, ap214ItemFormat) {}
  virtual ~G2SUdaVPConverter() = default;

  // The property over the counts; null (and nothing made) without product definition or
  // representation context. Every count is written, zeros too.
  Entity Convert(const G2SUdaTally& counts, Entity productDefinition);

 private:
  G2SModelStore* store_;
  G2SPropertyConverter properties_;
};
