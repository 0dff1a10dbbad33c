#pragma once
// Loading of the Open CASCADE module (lumo_kernel_table.h), shared by the geometry library and the
// neutral model. The module is mapped on the first operation that needs it, so a run that
// needs none starts without Open CASCADE's libraries.
#include <string>

struct OkKernelTable;

// The module's table: loaded on the first call from the directory of liblumo.so (by absolute
// path; never from a search path or the working directory). Null when the module is missing
// or refused; that is reported once, as an error of the run, and each caller then fails with
// its own code.
const OkKernelTable* lmKernel();

// Loads the module from dir in place of the one lmKernel() gives, reporting a failure once as
// the first load does; lmKernel() gives the result from then on. An empty dir means the
// directory of liblumo.so.
const OkKernelTable* lmLoadKernelFrom(const std::string& dir);

// Held back on a thread (hold true), lmKernel() there tries no load the process has not tried
// yet: it answers null, as for a module missing, and notes that it was asked. For work whose
// result may be thrown away (a part converted ahead of its turn): the load, and the error a
// failed one says, stay with a thread whose work is kept. Once a load was tried, lmKernel()
// answers as everywhere. Setting the hold forgets whether it was asked.
void lmKernelHoldLoad(bool hold);
// Whether lmKernel() answered null on this thread for the hold since the hold was set.
bool lmKernelAskedWhileHeld();

// True once a load of the module was tried in this process and failed: whatever needed it was
// left out, which a run that otherwise succeeded must not report as success.
bool lmKernelMissing();

// Where a failure to load is reported; standard error ("ERROR: ...") until a caller sets its
// own (the neutral model sends it to its message printer at error level).
void lmSetKernelReporter(void (*report)(const char* text));
