// Model access and the memory functions of the library.
#include <algorithm>
#include <cstdlib>

#include "gux.h"
#include "gux_env.h"
#include "gux_image.h"
#include "lumo.h"
#include "store/store.h"

// Exposes the store as plain functions that return status codes, 0 meaning done. Body calls pass
// to the store's release queue, and the component versions run the same work over the bodies of a
// component's representations. For parallel reading, a phase is begun first, recording the kernel
// tolerances; a reader thread then enters to adopt them and leaves to get its own back.
GxHandle ax_GetModel() { return gux::model(); }

int v3_GetModel(GxHandle model, GxHandle* model3) {
  if (!model3) return 1;
  *model3 = nullptr;
  if (model != gux::model()) return 2;
  *model3 = model;
  return 0;
}

int ax_clrall() {
  gux::noteWrite(__func__);
  gux::clearModel();
  return 0;
}

// Returning 0 for a body means it was queued: encoding and freeing may come with a later batch. A
// null body pushes through whatever waits, without a batch having to be large enough.
int ax_ReleaseBody(GxHandle body) {
  gux::noteWrite(__func__);
  if (!body) {
    gux::releaseWaiting();
    return 0;
  }
  return gux::releaseBody(body) ? 0 : 1;
}

int ax_GetBodyReleaseCounts(std::size_t* released, std::size_t* reloaded) {
  if (!released || !reloaded) return 1;
  const gux::ReleaseCounts counts = gux::releaseCounts();
  *released = counts.released;
  *reloaded = counts.reloaded;
  return 0;
}

int ax_SetModelThreads(int threads) {
  if (threads < 0) return 1;
  gux::setReleaseThreads(unsigned(threads));
  // Overrides helper counts set earlier, so ax_SetModelHelpers has to be called after this to take
  // effect.
  gux::setModelHelpers(-1, -1);
  return 0;
}

int ax_SetModelHelpers(int crew, int decoders) {
  if (crew < -1 || decoders < -1) return 1;
  gux::setModelHelpers(crew, decoders);
  return 0;
}

int ax_SetModelKeptPlainBytes(std::size_t bytes) {
  gux::setKeptPlainBytes(bytes);
  return 0;
}

int ax_ReleaseComponentBodies(GxHandle component) {
  gux::noteWrite(__func__);
  int count = 0;
  GxHandle* reps = nullptr;
  if (v3_GetComponentAllCompRep(component, &count, &reps) != 0 || !reps) return 1;
  for (int i = 0; i < count; ++i) {
    GxHandle body = nullptr;
    // A body the store refuses is passed over and the result stays 0.
    if (reps[i] && v3_GetCompRepVzt2Body(reps[i], &body) == 0 && body) ax_ReleaseBody(body);
  }
  ax_free(&reps);
  return 0;
}

int ax_LoadComponentBodies(GxHandle component) {
  gux::noteWrite(__func__);
  int count = 0;
  GxHandle* reps = nullptr;
  if (v3_GetComponentAllCompRep(component, &count, &reps) != 0 || !reps) return 1;
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    GxHandle body = nullptr;
    // Asking whether a body is alive is what loads it; one failure gives 2 but the rest are still
    // tried.
    if (reps[i] && v3_GetCompRepVzt2Body(reps[i], &body) == 0 && body && !gux::alive(body)) failed = 2;
  }
  ax_free(&reps);
  return failed;
}

namespace {
// The kernel tolerances of the thread that began the outermost phase; written before any
// reader of the phase starts.
double phaseKernelTol[3] = {0, 0, 0};
// A reader's own tolerances while it reads with the phase's.
thread_local bool reading = false;
thread_local double readerOwnTol[3] = {0, 0, 0};
}  // namespace

int ax_BeginModelReadPhase() {
  // Asked before the phase begins, since afterwards the answer would be true even for the
  // outermost; nested phases keep the first tolerances.
  const bool outermost = !gux::inReadPhase();
  double tol[3];
  nfGetTol(tol, &tol[2]);
  if (!gux::beginReadPhase()) return 1;
  if (outermost) std::copy(tol, tol + 3, phaseKernelTol);
  return 0;
}

int ax_EndModelReadPhase() {
  if (!gux::inReadPhase()) return 1;
  gux::endReadPhase();
  return 0;
}

int ax_InModelReadPhase() { return gux::inReadPhase() ? 1 : 0; }

int ax_EnterModelReader() {
  // A second entry on the same thread would overwrite its saved tolerances with the phase's.
  if (reading || !gux::inReadPhase()) return 1;
  nfGetTol(readerOwnTol, &readerOwnTol[2]);
  nfSetTol(phaseKernelTol, phaseKernelTol[2]);
  reading = true;
  return 0;
}

int ax_LeaveModelReader() {
  if (!reading) return 1;
  nfSetTol(readerOwnTol, readerOwnTol[2]);
  reading = false;
  return 0;
}

void* ax_calloc(std::size_t count, std::size_t size) { return gux::allocZeroed(count, size); }

// Takes the address of the pointer, not the pointer, and nulls it, so repeating the call on the
// same variable does nothing.
int ax_free(void* address_of_pointer) {
  if (!address_of_pointer) return 1;
  void** p = static_cast<void**>(address_of_pointer);
  std::free(*p);
  *p = nullptr;
  return 0;
}

// Frees the array only, not the objects its handles name.
int ax_free_edge(GxHandle** edges) { return ax_free(edges); }
int ax_free_face(GxHandle** faces) { return ax_free(faces); }
int ax_free_vertex(GxHandle** vertices) { return ax_free(vertices); }
