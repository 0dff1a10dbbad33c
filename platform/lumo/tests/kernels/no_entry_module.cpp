// A library under the kernel module's name without its entry point.
extern "C" __attribute__((visibility("default"))) int not_the_kernel_table() { return 0; }
