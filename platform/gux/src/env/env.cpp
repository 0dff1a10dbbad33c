// Environment, model identity, units, tolerances, file helpers and product ids.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "env/env_internal.h"
#include "file/vzt_file.h"
#include "gux_env.h"
#include "store/store.h"

namespace {

int g_charMode = 1;
std::string g_extension = ".vzt";
std::string g_bodyExtension = ".vzt";
int g_oldVersion = 0;        // 0: the current version
int g_oldRevision = 0;

GxModel* theModel(GxHandle h) { return gux::cast<GxModel>(h); }

constexpr double kDefaultTol[8] = {0.001, 1e-6, 0.01, 0.5, 0.0, 0.01, 0.001, 0.01};

bool validExtension(const char* e) {
  if (!e || e[0] != '.' || std::strlen(e) > 256) return false;
  return std::strpbrk(e, "/\\") == nullptr;
}

}  // namespace

namespace gux {
std::uint16_t writeVersion() { return g_oldVersion ? static_cast<std::uint16_t>(g_oldVersion) : kVztVersion; }
std::uint16_t writeRevision() { return static_cast<std::uint16_t>(g_oldRevision); }
}  // namespace gux

const char* ax_strrchr(const char* text, int c) { return text ? std::strrchr(text, c) : nullptr; }

int ax_inienv() {
  gux::model();
  return 0;
}

int ax_SetCharacterSetMode(int mode) {
  if (mode != 0 && mode != 1) return 1;
  g_charMode = mode;
  return 0;
}

// ---- files ---------------------------------------------------------------------------------
int ax_CheckFileStatus2(const char* path) {
  struct stat st;
  if (!path || !*path || stat(path, &st) != 0) return 1;
  if (!S_ISREG(st.st_mode)) return 2;
  return access(path, R_OK) == 0 ? 0 : 3;
}

int ax_GetFileSize(const char* path, std::int64_t* size) {
  struct stat st;
  if (!path || !size || stat(path, &st) != 0) return 1;
  *size = static_cast<std::int64_t>(st.st_size);
  return 0;
}

int ax_GetFileLastWriteTime(const char* path, std::int64_t* time) {
  struct stat st;
  if (!path || !time || stat(path, &st) != 0) return 1;
  *time = static_cast<std::int64_t>(st.st_mtime);
  return 0;
}

// ---- product ids ---------------------------------------------------------------------------
std::int32_t ax_GetProductIDFromSystemID(std::int32_t orgCadId, std::int32_t dstCadId) {
  if (orgCadId < 0 || orgCadId > 999 || dstCadId < 0 || dstCadId > 999) return -1;
  return orgCadId * 1000 + dstCadId;
}

int ax_ParseProductID(std::int32_t productId, std::int32_t* source, std::int32_t* target) {
  if (productId < 0 || productId > 999999) return 1;
  if (source) *source = productId / 1000;
  if (target) *target = productId % 1000;
  return 0;
}

int ax_GetProductIdFromVztWithIniEnv(const char* path, std::int32_t* productId) {
  if (!path || !productId) return 1;
  gux::VztHeader h;
  std::string err;
  if (gux::peekModelFile(path, &h, &err) != 0) return 2;
  *productId = h.productId;
  return 0;
}

// ---- model identity ------------------------------------------------------------------------
int ax_GetModelOrgCadId(GxHandle model, std::int32_t* cadId) {
  GxModel* m = theModel(model);
  if (!m || !cadId) return 1;
  *cadId = m->orgCadId;
  return 0;
}

int ax_GetModelDstCadId(GxHandle model, std::int32_t* cadId) {
  GxModel* m = theModel(model);
  if (!m || !cadId) return 1;
  *cadId = m->dstCadId;
  return 0;
}

int ax_GetModelExecutionType(GxHandle model, std::int32_t* type) {
  GxModel* m = theModel(model);
  if (!m || !type) return 1;
  *type = m->executionType;
  return 0;
}

int ax_SetModelProductVer(GxHandle model, int major, int minor, int patch, int build) {
  gux::noteWrite(__func__);
  // Callers also pass no model: the stamp belongs to the one model either way.
  GxModel* m = model ? theModel(model) : gux::model();
  if (!m) return 1;
  m->productVer = {major, minor, patch, build};
  return 0;
}

int ax_SetModelOrgFileVer(GxHandle model, int protocol, int edition, int r1, int r2) {
  gux::noteWrite(__func__);
  GxModel* m = theModel(model);
  if (!m) return 1;
  m->orgFileVer = {protocol, edition, r1, r2};
  return 0;
}

int ax_SetSourceSystem(long system) {
  gux::noteWrite(__func__);
  gux::model()->sourceSystem = static_cast<std::int32_t>(system);
  return 0;
}

int ax_SetTargetSystem(long system) {
  gux::noteWrite(__func__);
  gux::model()->targetSystem = static_cast<std::int32_t>(system);
  return 0;
}

int ax_GetTargetSystem(long* system) {
  if (!system) return 1;
  *system = gux::model()->targetSystem;
  return 0;
}

int ax_GetTargetCadIdForHealingFromHealedSwitchInfo(GxHandle model, std::int32_t* cadId) {
  GxModel* m = theModel(model);
  if (!m || !cadId) return 1;
  if (m->healTargetCadId < 0) return 2;  // the model was never healed for a system
  *cadId = m->healTargetCadId;
  return 0;
}

int ax_GetFileExtension(char* extension) { return gux::copyText(g_extension, extension, 257); }

int ax_SetFileExtension(const char* extension) {
  if (!validExtension(extension)) return 1;
  g_extension = extension;
  return 0;
}

int ax_SetFileExtensionForBody(const char* extension) {
  if (!validExtension(extension)) return 1;
  g_bodyExtension = extension;
  return 0;
}

int ax_SetOldFileSwitch(int version) { return ax_SetOldFileSwitchWithRev(version, 0); }

int ax_SetOldFileSwitchWithRev(int version, int revision) {
  if (version <= 0 || version >= gux::kVztVersion) {  // the current version
    g_oldVersion = 0;
    g_oldRevision = revision > 0 && revision <= 65535 && version == gux::kVztVersion ? revision : 0;
    return 0;
  }
  if (version < gux::kVztOldestVersion || revision < 0 || revision > 65535) return 2;
  g_oldVersion = version;
  g_oldRevision = revision;
  return 0;
}

// ---- units and tolerances ------------------------------------------------------------------
int ax_GetModelUnit(GxHandle model, double* mmPerUnit) {
  GxModel* m = theModel(model);
  if (!m || !mmPerUnit) return 1;
  *mmPerUnit = m->unit;
  return 0;
}

int ax_SetModelUnit(GxHandle model, double mmPerUnit) {
  gux::noteWrite(__func__);
  GxModel* m = theModel(model);
  if (!m || !(mmPerUnit > 0.0)) return 1;  // also refuses NaN
  m->unit = mmPerUnit;
  return 0;
}

int ax_GetModelOrgUnit(GxHandle model, double* mmPerUnit) {
  GxModel* m = theModel(model);
  if (!m || !mmPerUnit) return 1;
  *mmPerUnit = m->orgUnit;
  return 0;
}

int ax_SetModelOrgUnit(GxHandle model, double mmPerUnit) {
  gux::noteWrite(__func__);
  GxModel* m = theModel(model);
  if (!m || !(mmPerUnit > 0.0)) return 1;
  m->orgUnit = mmPerUnit;
  return 0;
}

int ax_GetModelTolerance(GxHandle model, int index, double* value) {
  GxModel* m = theModel(model);
  if (!m || !value || index < 0 || index >= 8) return 1;
  *value = m->tol[static_cast<std::size_t>(index)];
  return 0;
}

int ax_SetModelTolerance(GxHandle model, int index, double value) {
  gux::noteWrite(__func__);
  GxModel* m = theModel(model);
  if (!m || index < 0 || index >= 8 || !(value >= 0.0)) return 1;
  m->tol[static_cast<std::size_t>(index)] = value;
  return 0;
}

int ax_SetModelTolCoincOrg(GxHandle model, double tolerance) {
  gux::noteWrite(__func__);
  GxModel* m = theModel(model);
  if (!m || tolerance != tolerance) return 1;
  m->tolCoincOrg = tolerance;
  return 0;
}

int ax_SetDefaultTolerance() {
  gux::noteWrite(__func__);
  GxModel* m = gux::model();
  for (std::size_t i = 0; i < 8; ++i) m->tol[i] = kDefaultTol[i];
  return 0;
}

int ax_UpdateTolByOrgModel2(int) {
  gux::noteWrite(__func__);
  // The source's coincidence tolerance (millimetres) becomes the point tolerance.
  GxModel* m = gux::model();
  if (m->tolCoincOrg > 0.0) m->tol[0] = m->tolCoincOrg;
  return 0;
}

int ax_GetTol(double* record) {
  if (!record) return 1;
  const GxModel* m = gux::model();
  record[0] = m->tol[0];
  record[1] = m->tol[1];
  record[2] = m->tol[2];
  return 0;
}

double ax_GetTolByIndex(int index) {
  if (index < 0 || index >= 8) return 0.0;
  return gux::model()->tol[static_cast<std::size_t>(index)];
}
