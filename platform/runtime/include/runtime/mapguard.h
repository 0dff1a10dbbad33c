// Guards over read-only mappings of files that another process may cut short while they are
// mapped: a read of a page past the file's new end would fault with SIGBUS. Inside a guarded
// mapping such a fault puts zero pages in place of the rest of the mapping and notes it, so
// the reader goes on over zeros and its caller reports the file as changed.
#pragma once

#include <cstddef>

namespace runtime {

struct MapGuard;

// The guard over [map, map + size), or null when none is free (the caller then reads the file
// into memory instead). Faults elsewhere go to the SIGBUS handler there was before.
MapGuard* GuardMapping(void* map, std::size_t size);
// True once a read in the guarded mapping met the file's new end.
bool MappingCutShort(const MapGuard* guard);
// Before the mapping is unmapped.
void ReleaseMapGuard(MapGuard* guard);
// The pages of [p, p + n) of a file's mapping put in place in one call, on the calling thread:
// read a fault at a time, a few pages each, they cost more than the reading. Pages that are
// there already, or memory that is no file's, are left as they are; pages past a file cut
// short are not touched.
void PopulateMapping(const void* p, std::size_t n);

}  // namespace runtime
