// A kernel module of another version: its table must be refused, never called.
#include "lumo_kernel_table.h"

OK_KERNEL_VERSION_NOTE(OK_KERNEL_VERSION + 1);

extern "C" __attribute__((visibility("default"))) const OkKernelTable* occt_kernel_table() {
  static const OkKernelTable table = {OK_KERNEL_VERSION + 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &table;
}
