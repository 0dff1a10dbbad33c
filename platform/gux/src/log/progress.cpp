// Progress meters, optionally published to a controlling process through shared memory.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "gux_log.h"
#include "log/log_internal.h"

namespace {

// Layout of the shared block (see docs/logs.md).
struct SharedProgress {
  char magic[8];            // "GUXPROG"
  std::uint32_t version;    // 1
  std::int32_t main;        // 0-100
  std::int32_t sub;         // 0-100
  std::uint32_t updates;    // incremented on every change
};

struct Meters {
  bool mainActive = false, subActive = false;
  int main = 0, sub = 0;
  SharedProgress* shared = nullptr;
  std::string name;
};

Meters& meters() {
  static Meters m;
  return m;
}

int clampPercent(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

void publish() {
  Meters& m = meters();
  if (!m.shared) return;
  m.shared->main = m.main;
  m.shared->sub = m.sub;
  __atomic_add_fetch(&m.shared->updates, 1, __ATOMIC_RELEASE);
}

}  // namespace

int ax_ActivateProcessMeterMain(int on) {
  if (AxLogRecord* record = gux::threadLogRecord()) {
    gux::recordMeterCall(*record, gux::MeterCall::ActivateMain, on);
    return 0;
  }
  meters().mainActive = on != 0;
  return 0;
}

int ax_ActivateProcessMeterSub(int on) {
  if (AxLogRecord* record = gux::threadLogRecord()) {
    gux::recordMeterCall(*record, gux::MeterCall::ActivateSub, on);
    return 0;
  }
  meters().subActive = on != 0;
  return 0;
}

int ax_SetProcessMeterMain(int percent) {
  if (AxLogRecord* record = gux::threadLogRecord()) {
    gux::recordMeterCall(*record, gux::MeterCall::SetMain, percent);
    return 0;
  }
  if (!meters().mainActive) return 1;
  meters().main = clampPercent(percent);
  publish();
  return 0;
}

int ax_SetProcessMeterSub(int percent) {
  if (AxLogRecord* record = gux::threadLogRecord()) {
    gux::recordMeterCall(*record, gux::MeterCall::SetSub, percent);
    return 0;
  }
  if (!meters().subActive) return 1;
  meters().sub = clampPercent(percent);
  publish();
  return 0;
}

int ax_StartShareProgressInfoFromKernelSide(const char* name) {
  if (!name || !*name) return 1;
  std::size_t n = std::strlen(name);
  if (n > 200) return 1;
  for (const char* c = name; *c; ++c) {  // the name is outside input: no paths
    bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
              *c == '.' || *c == '_' || *c == '-';
    if (!ok) return 1;
  }
  ax_EndShareProgressInfoFromKernelSide();
  std::string shmName = std::string("/") + name;
  int fd = shm_open(shmName.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return 2;
  if (ftruncate(fd, sizeof(SharedProgress)) != 0) {
    close(fd);
    shm_unlink(shmName.c_str());
    return 3;
  }
  void* p = mmap(nullptr, sizeof(SharedProgress), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) {
    shm_unlink(shmName.c_str());
    return 4;
  }
  Meters& m = meters();
  m.shared = static_cast<SharedProgress*>(p);
  m.name = shmName;
  std::memcpy(m.shared->magic, "GUXPROG", 8);
  m.shared->version = 1;
  publish();
  return 0;
}

int ax_EndShareProgressInfoFromKernelSide() {
  Meters& m = meters();
  if (m.shared) {
    munmap(m.shared, sizeof(SharedProgress));
    shm_unlink(m.name.c_str());
    m.shared = nullptr;
    m.name.clear();
  }
  return 0;
}
