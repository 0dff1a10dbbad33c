#pragma once
// The table through which the geometry library (lumo) and the neutral model (gux) reach the
// operations that need Open CASCADE. Those operations live in one module, libocctkernel.so,
// loaded on first use from the directory of liblumo.so (never from a search path), so that a
// run that measures, meshes or heals nothing never maps Open CASCADE's libraries.
//
// The geometry library owns the table: the module (platform/occtkernel) fills it and builds
// against this header and the public headers of lumo and gux. Plain C calling convention; the
// module hands out one table and the loader refuses a table whose version differs from its own.
struct LmCurve;
struct LmSurface;
struct GxObject;
struct GxBody;
struct GxCompRep;
struct GxEdge;
struct GxFace;
struct GxLoop;
struct GxVolume;

#define OK_KERNEL_VERSION 3
#define OK_KERNEL_FILE "libocctkernel.so"
#define OK_KERNEL_ENTRY "occt_kernel_table"

// The module's version once more, as an ELF note ("Pontrel", type OK_KERNEL_NOTE_TYPE, one
// 32-bit word): the loader reads it from the file with plain reads before mapping anything, so
// that a module of another version or a damaged one is refused without running its code or
// touching pages the file does not hold. Each module places the note once, at file scope.
#define OK_KERNEL_NOTE_NAME "Pontrel"
#define OK_KERNEL_NOTE_TYPE 0x4b4f
#define OK_KERNEL_TEXT_(x) #x
#define OK_KERNEL_TEXT(x) OK_KERNEL_TEXT_(x)
#define OK_KERNEL_VERSION_NOTE(version)                                                                   \
  __asm__(".pushsection .note.pontrel.kernel,\"a\",@note\n.balign 4\n.long 8\n.long 4\n.long " \
          OK_KERNEL_TEXT(OK_KERNEL_NOTE_TYPE) "\n.asciz \"" OK_KERNEL_NOTE_NAME "\"\n.balign 4\n.long " \
          OK_KERNEL_TEXT(version) "\n.popsection\n")

extern "C" {

// What can be computed of a volume from its faces: volume only when closed; the centroid is
// the solid's (closed) or the faces' (open).
struct OkVolumeMeasures {
  int hasVolume;
  double volume;
  double area;
  double centroid[3];
};

// A face as built from the model: whether it builds, is valid, and its area.
struct OkFaceState {
  int built;
  int valid;
  double area;
};

struct OkKernelTable {
  int version;  // OK_KERNEL_VERSION of the module
  // NURBS operations of the geometry library; results and codes as their lumo.h callers'.
  int (*curveOnSurface)(const double* tol, const LmSurface* s, const LmCurve* uv, int formParams, LmCurve** out);
  int (*elevateCurve)(const LmCurve* c, int order, LmCurve** out);
  int (*approximateSurface)(const double* tol, double angTol, int mode, const LmSurface* s, LmSurface** out);
  int (*offsetSurface)(const LmSurface* s, int side, double distance, LmSurface** out);
  // Measures of the neutral model. 0 on success; the codes of the accessors that call them. A
  // volume with a face that does not build has no measure.
  int (*measureVolume)(GxVolume* v, OkVolumeMeasures* out);
  int (*faceArea)(GxFace* f, double* area);
  // Length and length-weighted centre sum of the wire edges among edges (datum axes and
  // degenerate edges skipped).
  int (*wireMeasures)(GxObject* const* edges, int n, int* wires, double* length, double sum[3]);
  int (*curveLength)(const LmCurve* c, double* length);
  int (*vertexFaceGap)(GxFace* f, const double point[3], double* gap);
  // Polygon representation of a B-rep representation's body, made under rep's component.
  int (*tessellate)(GxCompRep* rep, GxBody* body, double lengthTol, double angleTol, GxObject** out);
  // Healing: the face as built, and the largest distance of n points (x, y, z each) from the
  // face's surface (3 when the surface cannot be built).
  void (*measureFace)(GxFace* f, OkFaceState* out);
  int (*surfaceGap)(GxFace* f, const double* points, int n, double* gap);
  // Loops of a face followed in its parameter plane, samples points per edge use. 1 when the
  // face's surface cannot be built. wraps[i]: -1 when loop i cannot be traced, 1 when it runs
  // around the surface, else 0 with area[i] its signed area (positive counter-clockwise).
  // *reversed: the kernel's surface normal is opposite to the model surface's own. When depth
  // and parent are given and every loop traced without wrapping: the number of loops each
  // lies inside, and the one it lies directly inside (-1 for none).
  int (*traceLoops)(GxFace* f, GxLoop* const* loops, int n, int samples, double tol, int* wraps, double* area,
                    int* depth, int* parent, int* reversed);
  // measureVolume, handing each face it integrated to faceArea (with ctx) with its area, so
  // that a caller measuring the faces too need not build and integrate them again.
  int (*measureVolumeFaces)(GxVolume* v, OkVolumeMeasures* out, void (*faceArea)(void* ctx, GxFace* f, double area),
                            void* ctx);
  // The voids of a volume (its live shells after the first), in order, n at most: senses[i] is 1
  // when the faces of void i, as its shell uses them, point out of the space they enclose (into
  // the material around it), 0 when they point into it, -1 when that cannot be told (a face that
  // does not build, faces that do not close, nothing enclosed).
  int (*voidSenses)(GxVolume* v, int* senses, int n);
};

typedef const OkKernelTable* (*OkKernelEntry)(void);

}  // extern "C"

// What the module may call of the geometry library besides its public functions (lumo.h):
// the closed flag, type and analytic form of from given to a curve the module made of the same
// shape (a degree raised). 0 on success.
int lmKernelAdoptCurveForm(LmCurve* to, const LmCurve* from);
