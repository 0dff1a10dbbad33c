// The C library's heap as the program's busy threads use it.
#pragma once

// Whether threads that call wcThreadHeapOnHugePages put their heap in huge pages; off until the
// program turns it on (a program that runs many allocating threads, once its heap is set up).
void wcSetThreadHeapsOnHugePages(bool on);

// Called by a thread as it begins its work, when turned on: the heap the C library serves this
// thread from, unless it is the program's main heap (the break's, which the program advises
// itself), takes huge pages where it grows from here on; what it holds already stays as it is.
// Several threads that share a heap advise it once. Nothing when turned off, under a sanitizer's
// own allocator, or on a system without huge pages.
void wcThreadHeapOnHugePages();
