// A library under the kernel module's name, of the loader's version, without its entry point.
#include "lumo_kernel_table.h"

OK_KERNEL_VERSION_NOTE(OK_KERNEL_VERSION);

extern "C" __attribute__((visibility("default"))) int not_the_kernel_table() { return 0; }
