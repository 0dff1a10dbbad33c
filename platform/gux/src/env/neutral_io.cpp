// Neutral-file entry points: prepare, read, write, close.
#include <unistd.h>

#include <cctype>
#include <string>

#include "env/env_internal.h"
#include "file/vzt_file.h"
#include "gux_env.h"
#include "log/log_internal.h"
#include "store/store.h"

namespace {

struct Pending {
  std::string readPath;
  std::string writePath;
  gux::VztHeader header;
};

Pending& pending() {
  static Pending p;
  return p;
}

bool endsWithQelt(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "qelt";
}

int write(const std::string& path, gux::VztHeader header) {
  GxModel* m = gux::model();
  // The file keeps the switch table the model was made under, unless it already has one.
  if (m->orgSwitches.empty()) m->orgSwitches = gux::switchTable();
  header.version = gux::writeVersion();
  header.revision = gux::writeRevision();
  header.qelt = endsWithQelt(path);
  header.productVer[0] = m->productVer[0];
  header.productVer[1] = m->productVer[1];
  header.productVer[2] = m->productVer[2];
  header.productVer[3] = m->productVer[3];
  std::string err;
  if (gux::writeModelFile(path, header, &err) != 0) {
    gux::reportProblem("Cannot write neutral file: " + err);
    return 1;
  }
  return 0;
}

}  // namespace

int ax_stflrd(const char* path) {
  gux::noteWrite(__func__);
  pending().readPath.clear();
  if (!path || !*path) return 1;
  gux::VztHeader h;
  std::string err;
  if (gux::peekModelFile(path, &h, &err) != 0) {
    gux::reportProblem(std::string("Cannot read neutral file ") + path + ": " + err);
    return 2;
  }
  pending().readPath = path;
  return 0;
}

int v3_rednut() {
  gux::noteWrite(__func__);
  if (pending().readPath.empty()) return 1;
  std::string err;
  gux::VztHeader h;
  if (gux::readModelFile(pending().readPath, &err, &h) != 0) {
    gux::reportProblem("Cannot read neutral file " + pending().readPath + ": " + err);
    return 2;
  }
  return 0;
}

int ax_stflwt(const char* path, std::int32_t orgCadId, std::int32_t executionType,
              std::int32_t productId, int versionMajor, int versionMinor, int versionPatch) {
  Pending& p = pending();
  p.writePath.clear();
  if (!path || !*path) return 1;
  std::string dir = path;
  std::size_t slash = dir.find_last_of('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    gux::reportProblem(std::string("Cannot write into the directory of ") + path);
    return 2;
  }
  p.writePath = path;
  p.header = gux::VztHeader{};
  p.header.productId = productId;
  p.header.orgCadId = orgCadId;
  p.header.executionType = executionType;
  GxModel* m = gux::model();
  m->orgCadId = orgCadId;
  m->executionType = executionType;
  if (versionMajor > 0) m->productVer = {versionMajor, versionMinor, versionPatch, m->productVer[3]};
  return 0;
}

int v3_wrtall() {
  if (pending().writePath.empty()) return 1;
  return write(pending().writePath, pending().header);
}

int ax_WriteVztWithPreProcess(int) {
  // Deleted objects are never written; the store needs no other preparation.
  return v3_wrtall();
}

int ax_CloseNeutralFiles() {
  pending().writePath.clear();
  pending().readPath.clear();
  return 0;
}

int ax_WriteVzt(const char* path) {
  if (!path || !*path) return 1;
  gux::VztHeader h;
  GxModel* m = gux::model();
  h.orgCadId = m->orgCadId;
  h.executionType = m->executionType;
  h.productId = ax_GetProductIDFromSystemID(m->orgCadId, m->dstCadId);
  return write(path, h);
}
