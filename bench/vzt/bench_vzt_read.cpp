// Times, in alternating rounds, for one model held both as a neutral file and as a STEP file:
//   (a) reading the neutral file into the model, (b) reading the STEP file to a linked design,
//   (c) writing the model back to a neutral file, (d) loading every body of the model read in
//   (a): a reader of a whole model pays (a) + (d).
// CPU time (user + sys) is reported as well as wall time: the machine may be shared.
// Target: (a) <= 0.2 x (b).
// Usage: bench_vzt_read model.vzt model.stp [runs=5]
#include <stepkit/stepkit.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gux.h"
#include "gux_env.h"

namespace fs = std::filesystem;

namespace {

struct Sample {
  double cpu = 0, wall = 0;
};

double cpuNow() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

// Runs f between two clock reads; false when f failed.
bool timed(const std::function<bool()>& f, Sample& s) {
  double c0 = cpuNow();
  auto w0 = std::chrono::steady_clock::now();
  bool ok = f();
  s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  s.cpu = cpuNow() - c0;
  return ok;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double minOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

struct Series {
  const char* name;
  std::vector<double> cpu, wall;
  void add(const Sample& s) {
    cpu.push_back(s.cpu);
    wall.push_back(s.wall);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: bench_vzt_read model.vzt model.stp [runs=5]\n");
    return 2;
  }
  const std::string vzt = argv[1], stp = argv[2];
  long runs = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 5;
  if (runs < 1 || runs > 1000) {
    std::fprintf(stderr, "runs must be between 1 and 1000\n");
    return 2;
  }
  std::error_code ec;
  if (!fs::is_regular_file(vzt, ec) || !fs::is_regular_file(stp, ec)) {
    std::fprintf(stderr, "cannot find %s or %s\n", vzt.c_str(), stp.c_str());
    return 2;
  }
  if (ax_inienv() != 0) {
    std::fprintf(stderr, "cannot set up the neutral model\n");
    return 1;
  }
  const std::string out = (fs::temp_directory_path() / ("bench_vzt_" + std::to_string(::getpid()) + ".vzt")).string();

  Series readVzt{"(a) read .vzt", {}, {}}, readStep{"(b) read STEP", {}, {}}, writeVzt{"(c) write .vzt", {}, {}},
      loadBodies{"(d) load bodies", {}, {}};
  size_t instances = 0;
  for (long r = 0; r < runs; ++r) {
    Sample s;
    ax_clrall();  // an empty model before each read, outside the clock
    if (!timed([&] { return ax_stflrd(vzt.c_str()) == 0 && v3_rednut() == 0; }, s)) {
      std::fprintf(stderr, "cannot read %s\n", vzt.c_str());
      return 1;
    }
    readVzt.add(s);
    timed([&] {
      // Walking the bodies loads each one; the face count makes sure.
      GxHandle body = nullptr;
      int faces = 0, n = 0;
      for (int rc = ax_GetModelFirstBody(ax_GetModel(), &body); rc == 0 && body; body = ax_GetBodyNext(body))
        if (ax_GetBodyFaceNum(body, &n) == 0) faces += n;
      return faces >= 0;
    }, s);
    loadBodies.add(s);
    if (!timed([&] { return ax_WriteVzt(out.c_str()) == 0; }, s)) {
      std::fprintf(stderr, "cannot write %s\n", out.c_str());
      return 1;
    }
    writeVzt.add(s);
    ax_clrall();  // the STEP read runs without the neutral model in memory
    std::unique_ptr<stepkit::Design> design;
    stepkit::NullMessages msgs;
    if (!timed([&] { return (design = stepkit::read(stp, {}, msgs)) && !design->damaged(); }, s)) {
      std::fprintf(stderr, "cannot read %s\n", stp.c_str());
      return 1;
    }
    instances = design->size();
    design.reset();  // freeing is not part of the read
    readStep.add(s);
  }
  fs::remove(out, ec);

  std::printf(".vzt : %s  %.1f MB\n", vzt.c_str(), double(fs::file_size(vzt)) / 1048576.0);
  std::printf("STEP : %s  %.1f MB, %zu instances\n", stp.c_str(), double(fs::file_size(stp)) / 1048576.0, instances);
  std::printf("%ld alternating rounds; seconds\n", runs);
  std::printf("%-16s %10s %10s %10s %10s\n", "", "cpu med", "cpu min", "wall med", "wall min");
  for (const Series* s : {&readVzt, &readStep, &writeVzt, &loadBodies})
    std::printf("%-16s %10.3f %10.3f %10.3f %10.3f\n", s->name, median(s->cpu), minOf(s->cpu), median(s->wall),
                minOf(s->wall));
  double ratio = median(readVzt.cpu) / std::max(median(readStep.cpu), 1e-9);
  std::printf("ratio (a)/(b), cpu medians: %.3f  (target <= 0.200)  %s\n", ratio, ratio <= 0.2 ? "MET" : "MISSED");
  std::printf("ratio ((a)+(d))/(b), the whole model: %.3f\n",
              (median(readVzt.cpu) + median(loadBodies.cpu)) / std::max(median(readStep.cpu), 1e-9));
  return 0;
}
