// STEP entities that represent one annotation (PMI).
#pragma once

#include <vector>

namespace stepkit { class Instance; }

struct ov_TzAnnotationData {
  // Annotation occurrences (import); the first gives the annotation its name and style.
  std::vector<stepkit::Instance*> presentationItems;
  stepkit::Instance* annotationPlane = nullptr;     // annotation_plane
  stepkit::Instance* draughtingCallout = nullptr;   // draughting_callout
  // Semantic entities tied to the presentation, chiefly shape_aspects.
  std::vector<stepkit::Instance*> semanticItems;

  ov_TzAnnotationData() = default;
  ov_TzAnnotationData(const ov_TzAnnotationData&) = default;
  ov_TzAnnotationData& operator=(const ov_TzAnnotationData&) = default;
  virtual ~ov_TzAnnotationData() = default;
};
