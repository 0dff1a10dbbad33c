#pragma once
// Version-3 component model: components and their product texts, component representations,
// occurrence trees, occurrences and occurrence instances, element aliases and references,
// casts between views and bridges to the version-2 body model.
//
// Conventions: int result 0 = success; results through out-parameters; arrays handed out are
// allocated by the library and released by the caller with ax_free. Casts return the same
// handle when it is of the asked kind and null otherwise. Handles of deleted objects stay
// harmless: every function refuses them with a non-zero result (casts give null).
//
// Text getters take (handle, buffer size, out length or null, buffer): the text is cut to the
// buffer and always terminated; the length is that of the copied text. An unset text is "".
#include <cstdint>

#include "gux_types.h"

// Component types.
constexpr int V3_COMPONENT_ASSEMBLY = 2;
constexpr int V3_COMPONENT_PART = 3;

// ---------------------------------------------------------------------------------------------
// Components
int v3_CreateComponent(GxHandle model, int type, GxHandle* component);
int v3_DeleteComponent(GxHandle component);
int v3_CollectAllComponentInModel(GxHandle model, int* count, GxHandle** components);
int v3_GetComponentType(GxHandle component, int* type);

int v3_GetComponentName(GxHandle component, int bufferSize, int* length, char* buffer);
int v3_SetComponentName(GxHandle component, const char* name);
int v3_GetComponentPartNumber(GxHandle component, int bufferSize, int* length, char* buffer);
int v3_SetComponentPartNumber(GxHandle component, const char* text);
int v3_GetComponentPartName(GxHandle component, int bufferSize, int* length, char* buffer);
int v3_SetComponentPartName(GxHandle component, const char* text);
int v3_GetComponentDescription(GxHandle component, int bufferSize, int* length, char* buffer);
int v3_SetComponentDescription(GxHandle component, const char* text);
int v3_GetComponentPartRevision(GxHandle component, int bufferSize, int* length, char* buffer);
int v3_SetComponentPartRevision(GxHandle component, const char* text);
int v3_GetComponentPartVersion(GxHandle component, int bufferSize, int* length, char* buffer);
int v3_GetComponentPartComment(GxHandle component, int bufferSize, int* length, char* buffer);
int v3_SetComponentPartComment(GxHandle component, const char* text);
int v3_GetComponentPartSource(GxHandle component, int bufferSize, int* length, char* buffer);
int v3_SetComponentPartSource(GxHandle component, const char* text);
int v3_GetComponentPartDefinition(GxHandle component, int bufferSize, int* length, char* buffer);
int v3_SetComponentPartDefinition(GxHandle component, const char* text);
// Target file name, into a buffer of 260 characters.
int v3_GetComponentTargetFileName(GxHandle component, char* buffer);

int v3_GetComponentMaterial(GxHandle component, int bufferSize, int* length, char* buffer);
int v3_SetComponentMaterial(GxHandle component, const char* text);
int v3_GetComponentNativeCADSystem(GxHandle component, int bufferSize, int* length, char* buffer);
int v3_SetComponentNativeCADSystem(GxHandle component, const char* text);
int v3_SetComponentNativeFileName(GxHandle component, const char* utf8Path);
int v3_SetComponentNativeFileSize(GxHandle component, std::int64_t size);
int v3_SetComponentNativeFileLastWriteTime(GxHandle component, std::int64_t time);
int v3_SetModelNativeFileName(GxHandle model, const char* path);

int v3_MarkComponentSplitFromAssembly(GxHandle component);
int v3_IsComponentSplitFromAssembly(GxHandle component, int* flag, int reserved);

// ---------------------------------------------------------------------------------------------
// Component representations (generic, B-rep, polygon)
int v3_CreateComponentRepresentation(GxHandle component, GxHandle* representation);
// A B-rep comes with an empty version-2 body attached to the model.
int v3_CreateBrep(GxHandle component, GxHandle* brep);
int v3_CreatePolygonRep(GxHandle component, GxHandle* polygonRep);
int v3_DeleteBrep(GxHandle brep);
int v3_DeletePolygonRep(GxHandle polygonRep);

// In creation order; the first is the main one.
int v3_GetComponentAllCompRep(GxHandle component, int* count, GxHandle** representations);
int v3_GetCompRepOwnerComponent(GxHandle representation, GxHandle* component);
int v3_GetCompRepLengthUnit(GxHandle representation, double* factor);
int v3_SetCompRepLengthUnit(GxHandle representation, double factor);
int v3_GetCompRepTolCoincOrg(GxHandle representation, double* tolerance);
int v3_SetCompRepTolCoincOrg(GxHandle representation, double tolerance);
int v3_GetCompRepOrgCadId(GxHandle representation, int* cadId);
int v3_SetCompRepNominalFlag(GxHandle representation, int flag);
// 144-byte colour record of the part as a whole, beside its elements' own colours (a reader
// shows it where an element has none); all zero (no colour) by default.
int v3_GetCompRepColor(GxHandle representation, void* colourRecord);
int v3_SetCompRepColor(GxHandle representation, const void* colourRecord);
// Declares two representations equal: both join one equality group.
int v3_AddCompRepEqualCompRep(GxHandle representation, GxHandle other);
// The other members of the representation's equality group.
int v3_GetCompRepAllEqualCompRep(GxHandle representation, int* count, GxHandle** representations);
// Main B-rep (the nominal one, else the first) and main polygon representation (the first) of
// the group; either may come back null. Both outputs are always written.
int v3_GetCompRepMainCompRep(GxHandle representation, GxHandle* mainBrep, GxHandle* mainPolygonRep);
int v3_GetCompRepAllUsingOccurrence(GxHandle representation, int* count, GxHandle** occurrences);

// ---------------------------------------------------------------------------------------------
// Occurrence trees, occurrences, instances
// A tree's root occurrence uses the given representation (may be null).
int v3_CreateComponentOccTree(GxHandle component, GxHandle representation, GxHandle* tree);
int v3_GetComponentAllOccTree(GxHandle component, int* count, GxHandle** trees);
// The first of them, without a list handed out; 3 when the component has none.
int v3_GetComponentFirstOccTree(GxHandle component, GxHandle* tree);
int v3_GetOccTreeComponent(GxHandle tree, GxHandle* component);
int v3_GetOccTreeRootOccurrence(GxHandle tree, GxHandle* occurrence);
int v3_GetOccTreeLengthUnit(GxHandle tree, double* factor);
int v3_SetOccTreeLengthUnit(GxHandle tree, double factor);
int v3_AttachModelOccTree(GxHandle model, GxHandle tree);
int v3_DetachModelOccTree(GxHandle model, GxHandle tree);
int v3_CollectModelTopComponentOccTree(GxHandle model, int* count, GxHandle** trees);

// Places the child tree's component under the parent occurrence. The child tree's structure is
// mirrored below the new occurrence (derived occurrences and instances), now and whenever the
// child tree grows later.
int v3_AddOccurrenceChildFromOccTree(GxHandle parent, GxHandle childTree, GxHandle* instance);
// The occurrences v3_AddOccurrenceChildFromOccTree(parent, childTree) would make: the child
// tree's occurrences once below the parent and once below every occurrence that mirrors it. The
// count stops once past `most` (the caller's budget), so asking costs no more than the budget.
int v3_CountOccurrencesOfPlacement(GxHandle parent, GxHandle childTree, std::uint64_t most, std::uint64_t* count);

int v3_GetOccurrenceOccTree(GxHandle occurrence, GxHandle* tree);
GxHandle v3_GetOccurrenceOccTree(GxHandle occurrence);
int v3_GetOccurrenceOriginalComponent(GxHandle occurrence, GxHandle* component);
int v3_GetOccurrenceParentOccInst(GxHandle occurrence, GxHandle* instance);
int v3_GetOccurrenceFirstChildOccInst(GxHandle occurrence, GxHandle* instance);
// Every live child instance in the order the occurrence lists them, in one call: walking them
// one by one with v3_GetOccInstNextInParentOccurrence searches the list at each step.
int v3_GetOccurrenceAllChildOccInst(GxHandle occurrence, int* count, GxHandle** instances);
// Attributes of a type (30001 annotations, 26 cameras, ...) of the occurrence's main owner:
// for an assembly the tree the occurrence comes from, for a part the main representation of
// the representation it uses.
int v3_GetOccurrenceAllAttributeOfTypeInMainOwner(GxHandle occurrence, int type, int* count, GxHandle** attributes);
int v3_GetOccurrenceAllDerivedOccurrence(GxHandle occurrence, int* count, GxHandle** occurrences);
int v3_SetOccurrenceRepresentation(GxHandle occurrence, GxHandle representation);
// The representation set on the occurrence itself.
int v3_GetOccurrenceRepresentation(GxHandle occurrence, GxHandle* representation);
GxHandle v3_GetOccurrenceRepresentation(GxHandle occurrence);
// The representation set on it, else the one its source occurrence uses.
int v3_GetOccurrenceUsedRepresentation(GxHandle occurrence, GxHandle* representation);
GxHandle v3_GetOccurrenceUsedRepresentation(GxHandle occurrence);

// Sibling walk: circular (the last instance's next is the first).
int v3_GetOccInstNextInParentOccurrence(GxHandle instance, GxHandle* next);
int v3_GetOccInstParentOccurrence(GxHandle instance, GxHandle* occurrence);
int v3_GetOccInstChildOccurrence(GxHandle instance, GxHandle* occurrence);
// The instance made by v3_AddOccurrenceChildFromOccTree this one mirrors (itself for those).
int v3_GetOccInstOriginalConfiguredOccInst(GxHandle instance, GxHandle* configured);
int v3_GetOccInstName(GxHandle instance, int bufferSize, int* length, char* buffer);
int v3_SetOccInstName(GxHandle instance, const char* name);
// 16 doubles, row by row; rotation in columns 0-2, translation in column 3; identity by default.
int v3_GetOccInstTransform(GxHandle instance, double matrix[16]);
int v3_SetOccInstTransform(GxHandle instance, const double matrix[16]);
// Visibility: 1 shown (default), 0 hidden.
int v3_GetOccInstDisplay(GxHandle instance, int* display);
int v3_SetOccInstDisplay(GxHandle instance, int display);
// 144-byte colour record; all zero (no colour) by default.
int v3_GetOccInstColor(GxHandle instance, void* colourRecord);
int v3_SetOccInstColor(GxHandle instance, const void* colourRecord);
// Layer: -1 (none) by default. The text is an allocated copy, released with ax_free; failure
// when the instance has none.
int v3_GetOccInstLayer(GxHandle instance, int* layer);
int v3_SetOccInstLayer(GxHandle instance, int layer);
int v3_GetOccInstLayerText(GxHandle instance, char** text);
int v3_SetOccInstLayerText(GxHandle instance, const char* text);
// The id a file gave the usage the instance stands for: a key, where the name is what readers
// show. An allocated copy, released with ax_free; failure (2) when the instance has none. An
// empty text removes it.
int v3_GetOccInstUsageId(GxHandle instance, char** text);
int v3_SetOccInstUsageId(GxHandle instance, const char* text);

// ---------------------------------------------------------------------------------------------
// Element aliases and references
// Gets or creates the alias of an element inside a representation owner (representation or tree).
int v3_PrepareElementAliasFor(GxHandle owner, GxHandle element, GxHandle* alias);
int v3_ResolveElementAlias(GxHandle alias, int* count, GxHandle** elements);
int v3_CreateElementReference(GxHandle treeOwner, GxHandle occurrence, GxHandle alias, GxHandle* reference);
int v3_GetElementReferenceAlias(GxHandle reference, GxHandle* alias);
int v3_GetElementReferenceOccurrence(GxHandle reference, GxHandle* occurrence);

// ---------------------------------------------------------------------------------------------
// Casts: the same handle when it is of that kind, else null.
GxHandle v3_CastBrepToCompRep(GxHandle brep);
GxHandle v3_CastCompRepToBrep(GxHandle representation);
GxHandle v3_CastCompRepToPolygonRep(GxHandle representation);
GxHandle v3_CastCompRepToElementOwner(GxHandle representation);
GxHandle v3_CastOccTreeToElementOwner(GxHandle tree);
GxHandle v3_CastElementOwnerToCompRep(GxHandle owner);
GxHandle v3_CastElementOwnerToOccTree(GxHandle owner);
GxHandle v3_CastComponentToElement(GxHandle component);
GxHandle v3_CastElementToComponent(GxHandle element);
GxHandle v3_CastOccurrenceToElement(GxHandle occurrence);
GxHandle v3_CastElementToOccurrence(GxHandle element);
GxHandle v3_CastOccInstToElement(GxHandle instance);
GxHandle v3_CastElementToElementReference(GxHandle element);
GxHandle v3_CastElementReferenceToElement(GxHandle reference);

// ---------------------------------------------------------------------------------------------
// Bridges to the version-2 body model. A bridge never copies: where a version-2 and a
// version-3 object stand for the same thing they are one store object, and the bridge hands
// back the same handle (an element is its own version-2 element; a B-rep's body is its `body`
// field; a body's B-rep is found by a walk over the model's components). An assembly
// component is the version-2 assembly (ax_GetElementType answers 16 for it) and an occurrence
// instance the version-2 instance. Cameras (attribute type 26), captures (30026) and the
// polygon-face link to its B-rep face (1000061, integer property "$Id" = the face id) are
// attributes of the store's attribute mechanism, so the version-2 walks see them.
int v3_GetBrepVzt2Body(GxHandle brep, GxHandle* body);
int v3_GetCompRepVzt2Body(GxHandle representation, GxHandle* body);
int v3_GetBodyVzt3CompRep(GxHandle body, GxHandle* representation);
int v3_GetElementVzt2Element(GxHandle element, GxHandle* element2);
int v3_GetElementFromBrepElement(GxHandle element2, int mode, GxHandle* element);
GxHandle v3_GetElementFromBrepElement(GxHandle element2, int mode);
// Version-2 assembly view: an assembly component is its own version-2 assembly and an
// occurrence instance its own version-2 instance.
int v3_GetAssemblyVzt3Component(GxHandle assembly, GxHandle* component);
int v3_GetAsmInstVzt3OccInst(GxHandle instance2, GxHandle* instance);
int v3_GetOccInstVzt2AsmInst(GxHandle instance, GxHandle* instance2);
GxHandle v3_GetOccInstVzt2AsmInst(GxHandle instance);
// A tree owner gives its assembly component, a B-rep owner its body.
int v3_GetAttributeVzt2Owner(GxHandle owner, GxHandle* owner2);
GxHandle v3_GetAttributeVzt2Owner(GxHandle owner);
// The version-2 view needs no building: 0 for the model.
int v3_CnvOccTreeToV2AssemblyAll(GxHandle model);
int ax_GetAssemblyChildInstance(GxHandle assembly, int* count, GxHandle** instances);
// Element: the body of a part's B-rep (element type 10) or the child assembly (16). Placement:
// 12 doubles, the child's x, y, z axes and origin in the parent's coordinates.
int ax_GetInstanceData(GxHandle instance2, GxHandle* element, int reserved, double* placement);

// ---------------------------------------------------------------------------------------------
// Layer filters of the model, in layer-index order.
int v3_GetAllLayerFilterInModel(GxHandle model, int* count, GxHandle** filters);
// Allocated copy of the name, released with ax_free.
int v3_GetLayerFilterName(GxHandle filter, char** name);
