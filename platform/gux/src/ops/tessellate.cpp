// Tessellation of a B-rep representation into a polygon representation, meshed by Open
// CASCADE (the kernel module, lumo_kernel.h) over shapes built from the body model.
#include "gux_v3.h"
#include "lumo_kernel.h"
#include "lumo_kernel_table.h"
#include "store/store.h"
#include "v3/v3_internal.h"

int v3_MakePolygonFromBrep3(GxHandle brep, double lengthTol, double angleTol, int, int, int, int, int, int, double,
                            int, GxHandle* polygonRep) {
  gux::noteWrite(__func__);
  if (!polygonRep) return 1;
  GxCompRep* rep = gux::v3::repOfType(brep, gux::v3::kBrepRep);
  if (!rep || !gux::alive(rep->component)) return 2;
  auto* body = gux::cast<GxBody>(rep->body);
  if (!body) return 3;
  if (const OkKernelTable* k = lmKernel()) return k->tessellate(rep, body, lengthTol, angleTol, polygonRep);
  return 9;
}
