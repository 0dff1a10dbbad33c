// Density and material name of a part or assembly, written on the product definition that its
// product_definition_shape describes, each under its own option.
#pragma once

#include <string>

#include "GUX2STEP.h"

// density: the component's density, negative when it has none.
void ConvertComponentDensityAndMaterial(GUX2STEP& driver, GxHandle component, double density, const std::string& name,
                                        GUX2STEP::Entity shape, GUX2STEP::Entity context);
