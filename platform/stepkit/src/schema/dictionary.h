// The hand-written dictionary texts, one per area, parsed once by schema.cpp.
// The notation is described in docs/step-dictionary.md.
#pragma once

#include <string_view>

namespace stepkit::dict {

extern const std::string_view kTypes;         // defined types, selects, enumerations
extern const std::string_view kProduct;       // product, PDM, assembly, AP203 approvals
extern const std::string_view kRepresentation;// representations, contexts, units, measures
extern const std::string_view kGeometry;      // points, curves, surfaces
extern const std::string_view kTopology;      // vertices .. solids, tessellation
extern const std::string_view kPresentation;  // styles, colours, layers, views, annotations
extern const std::string_view kPmi;           // shape aspects, datums, tolerances, dimensions
extern const std::string_view kProperties;    // properties, identification, documents

}  // namespace stepkit::dict
