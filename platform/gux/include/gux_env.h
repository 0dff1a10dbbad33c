#pragma once
// Neutral-model library: model access, memory, environment, configuration, model identity,
// units and tolerances, and the neutral-file entry points.
#include <cstddef>
#include <cstdint>

#include "gux_types.h"

// ---- model and memory ----------------------------------------------------------------------
GxHandle ax_GetModel();                       // the current (version-2) model; never null
int v3_GetModel(GxHandle model, GxHandle* model3);  // version-3 view: the same object
int ax_clrall();                              // releases every object of the model

void* ax_calloc(std::size_t count, std::size_t size);  // zeroed; null on overflow or count 0
int ax_free(void* address_of_pointer);        // frees *p (library allocation) and nulls it
int ax_free_edge(GxHandle** edges);
int ax_free_face(GxHandle** faces);
int ax_free_vertex(GxHandle** vertices);
