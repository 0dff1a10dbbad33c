// Writes the geometric validation properties of one owner (a volume, part, instance or
// assembly): one property_definition "geometric validation property" whose representation
// holds a measure item or point per quantity the source has, in the output unit.
#pragma once

#include <string>

#include "G2SGeometricVP.h"
#include "G2SPropertyConverter.h"
#include "G2SVPErrorHandler.h"
#include "gux_types.h"

class G2SModelStore;
class G2SUnit;

class G2SGeometricVPConverter {
 public:
  using Entity = stepkit::Instance*;
  // valueFactor: output length units per length unit of the source's values.
  G2SGeometricVPConverter(const G2SUnit* unit, double valueFactor, G2SModelStore* store, Entity context,
                          bool ap214ItemFormat, bool avoidError);
  virtual ~G2SGeometricVPConverter() = default;

  // The property on the product_definition_shape, or, with a solid's item, on a shape_aspect
  // made for that solid.
  void Convert(const G2SGeometricVP& source, const std::string& ownerName, Entity shape, G2SModelStore& store,
               Entity solidItem = nullptr);
  // Queries every quantity first, then writes the property and its representation (without
  // its definition); null when no quantity is present.
  Entity ConvertValues(const G2SGeometricVP& source, const std::string& ownerName);
  Entity CreatePropertyDefinition(const std::string& ownerName, Entity& representation);

 private:
  const G2SUnit* unit_;
  double factor_;
  G2SModelStore* store_;
  G2SPropertyConverter properties_;
  G2SVPErrorHandler errors_;
  Entity solidContext_;
};

// A shape_aspect of the product's shape standing for one solid (described by the text), tied to
// a shape representation of the solid alone; the solid's properties are defined on it.
stepkit::Instance* CreateSolidPropertyAspect(G2SModelStore& store, const std::string& description,
                                             stepkit::Instance* shape, stepkit::Instance* solidItem,
                                             stepkit::Instance* context);

// "wetted area measure" for owners from the originating systems that name it so, else
// "surface area measure".
const char* GetSurfaceAreaItemName(GxHandle owner);
std::string MakeValidationPropertyFailureMessage(const std::string& label, const std::string& ownerName);
