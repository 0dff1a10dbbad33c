// Memory of the neutral model read from a file: resident size before and after the read,
// and the peak, so the model's own footprint shows apart from the program's; then the same once
// every body has been used (bodies are loaded from their sections on first use).
// Target: the programs' peak <= 4 x the STEP file; this gives the model's share of it.
// Usage: vzt_read_mem model.vzt [model.stp]
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "gux.h"
#include "gux_env.h"

namespace {

// kB of a "Name:" line of /proc/self/status, 0 when unknown.
long statusKb(const char* name) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  const std::size_t n = std::strlen(name);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, name, n) == 0) kb = std::strtol(line + n, nullptr, 10);
  std::fclose(f);
  return kb;
}

double cpuNow() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: vzt_read_mem model.vzt [model.stp]\n");
    return 2;
  }
  if (ax_inienv() != 0) return 1;
  const long before = statusKb("VmRSS:");
  const double c0 = cpuNow();
  if (ax_stflrd(argv[1]) != 0 || v3_rednut() != 0) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const double cpu = cpuNow() - c0;
  const long after = statusKb("VmRSS:"), peak = statusKb("VmHWM:");
  std::error_code ec;
  const double fileKb = double(std::filesystem::file_size(argv[1], ec)) / 1024.0;
  std::printf("file        %10.0f kB\n", fileKb);
  std::printf("read cpu    %10.3f s\n", cpu);
  std::printf("model       %10ld kB resident after the read (%.2f x the file)\n", after - before,
              double(after - before) / fileKb);
  std::printf("read peak   %10ld kB above the start\n", peak - before);
  // Bodies come in from their sections when first used: walking them all gives the whole model.
  GxHandle body = nullptr;
  int faces = 0;
  for (int rc = ax_GetModelFirstBody(ax_GetModel(), &body); rc == 0 && body; body = ax_GetBodyNext(body)) {
    int n = 0;
    if (ax_GetBodyFaceNum(body, &n) == 0) faces += n;
  }
  const long whole = statusKb("VmRSS:"), wholePeak = statusKb("VmHWM:");
  std::printf("whole model %10ld kB resident once every body is used (%d faces), peak %ld kB\n",
              whole - before, faces, wholePeak - before);
  if (argc == 3) {
    const double stepKb = double(std::filesystem::file_size(argv[2], ec)) / 1024.0;
    if (!ec && stepKb > 0)
      std::printf("model / STEP file: %.2f after the read, %.2f whole\n", double(after - before) / stepKb,
                  double(whole - before) / stepKb);
  }
  return 0;
}
