// What makes up one graphic annotation of a STEP design, which kind it is, and the text-only
// annotation that keeps one the import cannot convert.
#pragma once

#include "gux_types.h"
#include "ov_TzAnnotationData.h"

namespace stepkit {
class Instance;
}

// Annotation kind of the name of an annotation's geometry ("datum" 101, "flatness" 104, ...):
// exact and case-sensitive; 0 for null or a name the import does not know.
int GetPmiKindByName(const char* name);
// The kind of an annotation occurrence by the name of the geometry it styles; 0 when none.
int GetPmiKindOfOccurrence(const stepkit::Instance* occurrence);
// The first non-zero kind of the callout's contents.
int GetPmiKindOfCallout(const stepkit::Instance* callout);
// The kind of a semantic PMI entity: a datum feature 101, a datum target 102, a geometric
// tolerance 104, a dimensional size or location 105; 0 for null or anything else.
int GetPmiKindOfSemanticEntity(const stepkit::Instance* entity);

// Gathers the presentation items, the annotation plane, the callout and the associated shape
// aspects of an annotation occurrence or draughting callout. False (out left empty) when it
// cannot be converted; a text-only annotation then keeps the reason in the model, except for
// placeholders and entities of other kinds.
bool GetStpAnnotationData(ov_TzAnnotationData& out, stepkit::Instance* item);

// A text-only annotation (kind 199) with the text as its description, in the model or under
// an element owner. Each also prints the text as a warning, so that what was not converted is
// in the log by kind.
void CreateNotSupportedModelAnnotation(const char* text);
void CreateNotSupportedAnnotation(GxHandle* owner, const char* text);
