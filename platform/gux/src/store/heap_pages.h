// Huge pages for the heap a large model's lists grow into.
#pragma once

namespace gux {
// Once the heap has grown well past where it stood at the first call (a large model being
// read), asks for huge pages on what it has grown by since the last call. A small model never
// gets there, so its few touched pages do not each bring in a whole huge page.
void adviseHeapGrowth();
}  // namespace gux
