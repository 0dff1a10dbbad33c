// Open CASCADE keeps process-lifetime allocations of its own; they are not ours to report.
// Compiled into each test that loads it (a definition in an archive would never be linked).
extern "C" const char* __lsan_default_suppressions() { return "leak:libTK\n"; }
