// Model access and the memory functions of the library.
#include <cstdlib>

#include "gux.h"
#include "gux_env.h"
#include "store/store.h"

GxHandle ax_GetModel() { return gux::model(); }

int v3_GetModel(GxHandle model, GxHandle* model3) {
  if (!model3) return 1;
  *model3 = nullptr;
  if (model != gux::model()) return 2;
  *model3 = model;
  return 0;
}

int ax_clrall() {
  gux::clearModel();
  return 0;
}

int ax_ReleaseBody(GxHandle body) {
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
  return 0;
}

int ax_SetModelKeptPlainBytes(std::size_t bytes) {
  gux::setKeptPlainBytes(bytes);
  return 0;
}

int ax_ReleaseComponentBodies(GxHandle component) {
  int count = 0;
  GxHandle* reps = nullptr;
  if (v3_GetComponentAllCompRep(component, &count, &reps) != 0 || !reps) return 1;
  for (int i = 0; i < count; ++i) {
    GxHandle body = nullptr;
    if (reps[i] && v3_GetCompRepVzt2Body(reps[i], &body) == 0 && body) ax_ReleaseBody(body);
  }
  ax_free(&reps);
  return 0;
}

void* ax_calloc(std::size_t count, std::size_t size) { return gux::allocZeroed(count, size); }

int ax_free(void* address_of_pointer) {
  if (!address_of_pointer) return 1;
  void** p = static_cast<void**>(address_of_pointer);
  std::free(*p);
  *p = nullptr;
  return 0;
}

int ax_free_edge(GxHandle** edges) { return ax_free(edges); }
int ax_free_face(GxHandle** faces) { return ax_free(faces); }
int ax_free_vertex(GxHandle** vertices) { return ax_free(vertices); }
