#pragma once
// Neutral-model library: model access, memory, environment, configuration, model identity,
// units and tolerances, and the neutral-file entry points. All int results: 0 = success.
#include <cstddef>
#include <cstdint>

#include "gux_types.h"

// ---- model and memory ----------------------------------------------------------------------
GxHandle ax_GetModel();                       // the current (version-2) model; never null
int v3_GetModel(GxHandle model, GxHandle* model3);  // version-3 view: the same object
int ax_clrall();                              // releases every object of the model
// Gives back the memory of a body's contents once the caller is done with them; the body loads
// again, as it was, when next used. Bodies read from a file's section of their own, that
// nothing outside refers into, are given back; others stay. Done for many bodies at once when
// enough wait; a null body gives back every one waiting now. Handles into contents given back
// read as deleted and their addresses are never used again while the model lives. Non-zero
// when the body can never be given back.
int ax_ReleaseBody(GxHandle body);
// The same for every body of a component's representations; non-zero when it has none to read.
int ax_ReleaseComponentBodies(GxHandle component);
// Loads every body of a component's representations that is not loaded yet, so that reading
// them later loads nothing (a read phase, gux_image.h); non-zero when the component has no
// representation to read or a body could not be loaded.
int ax_LoadComponentBodies(GxHandle component);
// Bodies given back, and bodies loaded again after that, since the process began: what a run's
// saving of memory is seen by. Non-zero for a null count.
int ax_GetBodyReleaseCounts(std::size_t* released, std::size_t* reloaded);
// Threads the model's own work (giving bodies back) may use: 1 one, 0 its default (one per
// core). Non-zero for a negative count.
int ax_SetModelThreads(int threads);
// Of those threads, how many helpers the model may keep busy beside its own thread from now on:
// crew, the store's crew (walking the model for a batch given back, encoding and clearing it,
// checksums), and decoders, the workers decoding bodies' sections ahead of their loads; -1
// leaves one as the threads allow, as ax_SetModelThreads leaves both. A caller with helpers of
// its own busy at the same time shares its threads out this way. Non-zero for a count below -1.
int ax_SetModelHelpers(int crew, int decoders);
// Bytes of bodies given back that are kept as they are before the rest are kept deflated, counted
// afresh for each model read or made: what is kept plain is not inflated again to be written or
// loaded, at the cost of the memory deflating saves. 0 (the default) deflates every one.
int ax_SetModelKeptPlainBytes(std::size_t bytes);

void* ax_calloc(std::size_t count, std::size_t size);  // zeroed; null on overflow or count 0
int ax_free(void* address_of_pointer);        // frees *p (library allocation) and nulls it
int ax_free_edge(GxHandle** edges);
int ax_free_face(GxHandle** faces);
int ax_free_vertex(GxHandle** vertices);
const char* ax_strrchr(const char* text, int c);  // last occurrence of c, or null

// ---- environment and configuration ---------------------------------------------------------
int ax_inienv();
int ax_SetCharacterSetMode(int mode);         // 1 UTF-8, 0 local code page
int ax_SetConfigFile(const char* path);       // default file of ax_RecordConfigOption*
// Read a key of a section of an INI-style configuration file (sections and keys without
// regard to case). 0 when present and valid; otherwise non-zero and the value is unchanged.
// A null or empty file means the one named by ax_SetConfigFile.
constexpr int AX_CONFIG_TEXT_MAX = 260;       // text values: at most 260 bytes + terminator
int ax_RecordConfigOption(const char* file, const char* section, const char* key,
                          char* value /* 261 characters */);
int ax_RecordConfigOptionLong(const char* file, const char* section, const char* key,
                              std::int32_t* value);
int ax_RecordConfigOptionDouble(const char* file, const char* section, const char* key,
                                double* value);

int ax_CheckFileStatus2(const char* path);    // 0 when a regular file that can be read
int ax_GetFileSize(const char* path, std::int64_t* size);
int ax_GetFileLastWriteTime(const char* path, std::int64_t* time);  // seconds since 1970 UTC

// ---- product ids (source system * 1000 + target system, codes 0-999) ------------------------
std::int32_t ax_GetProductIDFromSystemID(std::int32_t orgCadId, std::int32_t dstCadId);
int ax_ParseProductID(std::int32_t productId, std::int32_t* source /* may be null */,
                      std::int32_t* target /* may be null */);
int ax_GetProductIdFromVztWithIniEnv(const char* path, std::int32_t* productId);

// ---- model identity ------------------------------------------------------------------------
int ax_GetModelOrgCadId(GxHandle model, std::int32_t* cadId);
int ax_GetModelDstCadId(GxHandle model, std::int32_t* cadId);
int ax_GetModelExecutionType(GxHandle model, std::int32_t* type);
int ax_SetModelProductVer(GxHandle model, int major, int minor, int patch, int build);
int ax_SetModelOrgFileVer(GxHandle model, int protocol, int edition, int reserved1, int reserved2);
int ax_SetSourceSystem(long system);
int ax_SetTargetSystem(long system);
int ax_GetTargetSystem(long* system);
int ax_GetTargetCadIdForHealingFromHealedSwitchInfo(GxHandle model, std::int32_t* cadId);
int ax_GetFileExtension(char* extension /* 257 characters */);
int ax_SetFileExtension(const char* extension);         // with its dot, e.g. ".qelt"
int ax_SetFileExtensionForBody(const char* extension);
int ax_SetOldFileSwitch(int version);                   // neutral-file version to write
int ax_SetOldFileSwitchWithRev(int version, int revision);

// ---- units and tolerances (lengths in millimetres) -----------------------------------------
int ax_GetModelUnit(GxHandle model, double* mmPerUnit);
int ax_SetModelUnit(GxHandle model, double mmPerUnit);
int ax_GetModelOrgUnit(GxHandle model, double* mmPerUnit);
int ax_SetModelOrgUnit(GxHandle model, double mmPerUnit);
// Indexes: 0 point, 1 parameter, 2 approximation, 3 angle (degrees), 5 short curve, 6 merge,
// 7 small segment.
int ax_GetModelTolerance(GxHandle model, int index, double* value);
int ax_SetModelTolerance(GxHandle model, int index, double value);
int ax_SetModelTolCoincOrg(GxHandle model, double tolerance);
int ax_SetDefaultTolerance();
int ax_UpdateTolByOrgModel2(int mode);
int ax_GetTol(double* record /* 3: point, parameter, approximation */);
double ax_GetTolByIndex(int index);                     // 0.0 for an unknown index

// ---- neutral files -------------------------------------------------------------------------
int ax_stflrd(const char* path);              // prepare reading; checks the file's header
int v3_rednut();                              // read the prepared file into the model
int ax_stflwt(const char* path, std::int32_t orgCadId, std::int32_t executionType,
              std::int32_t productId, int versionMajor, int versionMinor, int versionPatch);
int v3_wrtall();                              // write the model to the prepared file
int ax_WriteVztWithPreProcess(int mode);
int ax_CloseNeutralFiles();
int ax_WriteVzt(const char* path);            // write the model to path at once
