// Generates a large Part 21 file with B-rep content, then measures, each in a fresh child process:
// read to a linked design, the first pass with values on demand (on one thread and on every
// core), read plus back references, and write. Prints MB/s and peak memory.
#include <stepkit/schema.h>
#include <stepkit/stepkit.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Gen {
  FILE* f = nullptr;
  uint64_t id = 1;
  std::mt19937_64 rng{42};
  std::uniform_real_distribution<double> u{-500.0, 500.0};
  std::vector<char> buf = std::vector<char>(1 << 20);

  uint64_t put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::snprintf(buf.data(), buf.size(), "#%llu=", static_cast<unsigned long long>(id));
    n += std::vsnprintf(buf.data() + n, buf.size() - size_t(n), fmt, ap);
    va_end(ap);
    std::fwrite(buf.data(), 1, size_t(n), f);
    std::fputc('\n', f);
    return id++;
  }
  uint64_t point() { return put("CARTESIAN_POINT('',(%.15g,%.15g,%.15g));", u(rng), u(rng), u(rng)); }
  uint64_t dir() { return put("DIRECTION('',(%.15g,%.15g,%.15g));", u(rng) / 500, u(rng) / 500, 1.0); }
  uint64_t axis() {
    uint64_t p = point(), z = dir(), x = dir();
    return put("AXIS2_PLACEMENT_3D('',#%llu,#%llu,#%llu);", (unsigned long long)p, (unsigned long long)z,
               (unsigned long long)x);
  }
  uint64_t surface(int k) {
    if (k % 3) {
      uint64_t a = axis();
      return put("PLANE('',#%llu);", (unsigned long long)a);
    }
    std::string net = "(";
    for (int i = 0; i < 4; ++i) {
      net += i ? ",(" : "(";
      for (int j = 0; j < 4; ++j) net += (j ? ",#" : "#") + std::to_string(point());
      net += ")";
    }
    net += ")";
    if (k % 2)
      return put("(BOUNDED_SURFACE()B_SPLINE_SURFACE(3,3,%s,.UNSPECIFIED.,.F.,.F.,.F.)"
                 "B_SPLINE_SURFACE_WITH_KNOTS((4,4),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.)GEOMETRIC_REPRESENTATION_ITEM()"
                 "RATIONAL_B_SPLINE_SURFACE(((1.,0.8,0.8,1.),(1.,0.8,0.8,1.),(1.,0.8,0.8,1.),(1.,0.8,0.8,1.)))"
                 "REPRESENTATION_ITEM('')SURFACE());",
                 net.c_str());
    return put("B_SPLINE_SURFACE_WITH_KNOTS('',3,3,%s,.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),(0.,1.),(0.,1.),"
               ".UNSPECIFIED.);",
               net.c_str());
  }
  uint64_t face(int k) {
    uint64_t s = surface(k);
    uint64_t v[4];
    for (auto& x : v) {
      uint64_t p = point();
      x = put("VERTEX_POINT('',#%llu);", (unsigned long long)p);
    }
    std::string oes;
    for (int e = 0; e < 4; ++e) {
      uint64_t p = point(), d = dir();
      uint64_t vec = put("VECTOR('',#%llu,1.);", (unsigned long long)d);
      uint64_t line = put("LINE('',#%llu,#%llu);", (unsigned long long)p, (unsigned long long)vec);
      uint64_t ec = put("EDGE_CURVE('',#%llu,#%llu,#%llu,.T.);", (unsigned long long)v[e],
                        (unsigned long long)v[(e + 1) % 4], (unsigned long long)line);
      uint64_t oe = put("ORIENTED_EDGE('',*,*,#%llu,.T.);", (unsigned long long)ec);
      oes += (e ? ",#" : "#") + std::to_string(oe);
    }
    uint64_t loop = put("EDGE_LOOP('',(%s));", oes.c_str());
    uint64_t fb = put("FACE_OUTER_BOUND('',#%llu,.T.);", (unsigned long long)loop);
    return put("ADVANCED_FACE('',(#%llu),#%llu,.F.);", (unsigned long long)fb, (unsigned long long)s);
  }
};

void generate(const fs::path& p, size_t megabytes) {
  Gen g;
  g.f = std::fopen(p.c_str(), "wb");
  if (!g.f) return;
  std::fputs("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('bench'),'2;1');\n"
             "FILE_NAME('bench','2024-01-01T00:00:00',(''),(''),'','','');\n"
             "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n",
             g.f);
  uint64_t mm = g.put("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));");
  uint64_t rad = g.put("(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));");
  uint64_t sr = g.put("(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());");
  uint64_t unc = g.put("UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#%llu,'distance_accuracy_value','');",
                       (unsigned long long)mm);
  uint64_t ctx = g.put("(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#%llu))"
                       "GLOBAL_UNIT_ASSIGNED_CONTEXT((#%llu,#%llu,#%llu))REPRESENTATION_CONTEXT('',''));",
                       (unsigned long long)unc, (unsigned long long)mm, (unsigned long long)rad,
                       (unsigned long long)sr);
  std::string faces;
  size_t limit = megabytes << 20;
  int k = 0;
  while (size_t(std::ftell(g.f)) < limit) {
    faces += (faces.empty() ? "#" : ",#") + std::to_string(g.face(k++));
    if (faces.size() > 60000) {
      uint64_t sh = g.put("OPEN_SHELL('',(%s));", faces.c_str());
      g.put("SHELL_BASED_SURFACE_MODEL('',(#%llu));", (unsigned long long)sh);
      faces.clear();
    }
  }
  if (!faces.empty()) g.put("OPEN_SHELL('',(%s));", faces.c_str());
  (void)ctx;
  std::fputs("ENDSEC;\nEND-ISO-10303-21;\n", g.f);
  std::fclose(g.f);
}

double seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// User plus system time: on a loaded machine the wall clock says little about one core.
double cpuSeconds(const rusage& ru) {
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// Runs f in a child so that its peak memory is its own.
void measure(const char* what, double mb, const std::function<bool()>& f) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    auto t = std::chrono::steady_clock::now();
    bool ok = f();
    double s = seconds(t);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    double peak = double(ru.ru_maxrss) / 1024.0;
    double cpu = cpuSeconds(ru);
    // MB per second of CPU time is the speed per core, whatever the machine's load and however
    // many threads took part.
    std::printf("%-24s %8.2f s  %8.1f MB/s  cpu %6.2f s %8.1f MB/s per core  peak %8.1f MB (%.2fx file)%s\n", what,
                s, mb / s, cpu, mb / cpu, peak, peak / mb, ok ? "" : "  FAILED");
    std::fflush(stdout);
    _exit(ok ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
}

}  // namespace

int main(int argc, char** argv) {
  // A first argument naming an existing file measures that file instead of a generated one.
  bool given = argc > 1 && fs::is_regular_file(argv[1]);
  size_t megabytes = argc > 1 && !given ? std::strtoul(argv[1], nullptr, 10) : 100;
  fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  fs::path in = given ? fs::path(argv[1]) : dir / "stepkit_bench.stp";
  fs::path out = dir / "stepkit_bench_out.stp";
  auto t = std::chrono::steady_clock::now();
  if (!given) generate(in, megabytes);
  double mb = double(fs::file_size(in)) / (1024.0 * 1024.0);
  std::printf("%s %.1f MB in %.1f s: %s\n", given ? "using" : "generated", mb, seconds(t), in.c_str());

  measure("read (linked design)", mb, [&] {
    stepkit::NullMessages m;
    auto d = stepkit::read(in, {}, m);
    if (d) std::printf("  %zu instances\n", d->size());
    return d && !d->damaged();
  });
  // The first pass of a large import: values are left in the file and parsed on first use, so
  // this is the speed of finding statements, types and references: on one thread, then in
  // pieces on every core.
  for (unsigned threads : {1u, 0u}) {
    measure(threads == 1 ? "on demand, one thread" : "on demand, every core", mb, [&] {
      stepkit::NullMessages m;
      stepkit::ReadOptions o;
      o.valuesOnDemand = true;
      o.threads = threads;
      auto d = stepkit::read(in, o, m);
      return d && !d->damaged();
    });
  }
  measure("read + back references", mb, [&] {
    stepkit::NullMessages m;
    auto d = stepkit::read(in, {}, m);
    if (!d) return false;
    d->buildBackRefs();
    return true;
  });
  // Write throughput: the read happens before the clock starts. Plain, then with the write-time
  // check (as the export writes), then the check alone on the design read.
  auto timed = [&](const char* what, const std::function<bool(const stepkit::Design&, double&)>& f) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      stepkit::NullMessages m;
      auto d = stepkit::read(in, {}, m);
      rusage r0{}, r1{};
      getrusage(RUSAGE_SELF, &r0);
      auto w0 = std::chrono::steady_clock::now();
      double outMb = 0;
      bool ok = d && f(*d, outMb);
      double s = seconds(w0);
      getrusage(RUSAGE_SELF, &r1);
      double cpu = cpuSeconds(r1) - cpuSeconds(r0);
      std::printf("%-24s %8.2f s  %8.1f MB/s  cpu %6.2f s %8.1f MB/s per core  (%.1f MB)%s\n", what, s, outMb / s,
                  cpu, outMb / cpu, outMb, ok ? "" : "  FAILED");
      std::fflush(stdout);
      _exit(ok ? 0 : 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
  };
  auto writeWith = [&](bool check) {
    return [&, check](const stepkit::Design& d, double& outMb) {
      stepkit::NullMessages m;
      stepkit::WriteOptions o;
      o.check = check;
      bool ok = stepkit::write(d, out, o, m);
      outMb = ok ? double(fs::file_size(out)) / (1024.0 * 1024.0) : 0;
      return ok;
    };
  };
  timed("write", writeWith(false));
  timed("write, checked", writeWith(true));
  timed("check alone", [&](const stepkit::Design& d, double& outMb) {
    stepkit::CollectMessages m;
    size_t n = stepkit::check(d, stepkit::SchemaId::AP214e3, m);
    if (n) std::printf("  %zu violation(s): %s\n", n, m.all().empty() ? "" : m.all()[0].text.c_str());
    outMb = mb;  // MB/s of the file's size, comparable with the write's
    return n == 0;
  });
  if (!given && !std::getenv("KEEP")) fs::remove(in);
  fs::remove(out);
  return 0;
}
