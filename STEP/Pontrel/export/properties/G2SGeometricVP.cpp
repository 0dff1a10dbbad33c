#include "G2SGeometricVP.h"

#include <map>
#include <utility>
#include <vector>

#include "AxFreeGuard.h"
#include "STEPUtil.h"
#include "gux.h"

double G2SBodyLengthUnit(GxHandle body) {
  GxHandle rep = nullptr;
  double unit = 1.0;
  if (!body || v3_GetBodyVzt3CompRep(body, &rep) != 0 || !rep || v3_GetCompRepLengthUnit(rep, &unit) != 0 ||
      !(unit > 0.0))
    return 1.0;
  return unit;
}

namespace {

// Assemblies nest; a model whose structure loops must still end.
constexpr int kMaxAssemblyDepth = 256;
int assemblyDepth = 0;
struct DepthGuard {
  DepthGuard() { ++assemblyDepth; }
  ~DepthGuard() { --assemblyDepth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  static bool TooDeep() { return assemblyDepth > kMaxAssemblyDepth; }
};

std::vector<GxHandle> BodyVolumes(GxHandle body, bool& ok) {
  std::vector<GxHandle> volumes;
  int count = 0;
  GxHandle* array = nullptr;
  AxFreeGuard<GxHandle> guard(&array);
  ok = body && ax_GetAllVolume(body, &count, &array) == 0;
  if (ok && array)
    for (int i = 0; i < count; ++i) volumes.push_back(array[i]);
  return volumes;
}

std::vector<GxHandle> AssemblyChildren(GxHandle assembly, bool& ok) {
  std::vector<GxHandle> children;
  int count = 0;
  GxHandle* array = nullptr;
  AxFreeGuard<GxHandle> guard(&array);
  ok = assembly && ax_GetAssemblyChildInstance(assembly, &count, &array) == 0;
  if (ok && array)
    for (int i = 0; i < count; ++i) children.push_back(array[i]);
  return children;
}

double BodyUnit(GxHandle body) { return G2SBodyLengthUnit(body); }

// The sum of one quantity over the items; a null item is skipped or, where `nullFails`, a
// failure, as is any item's failure.
template <class F>
bool Sum(const std::vector<GxHandle>& items, bool nullFails, F f, bool& has, double& value) {
  for (GxHandle item : items) {
    if (!item) {
      if (nullFails) return false;
      continue;
    }
    bool h = false;
    double v = 0.0;
    if (!f(item, h, v)) return false;
    if (h) {
      has = true;
      value += v;
    }
  }
  return true;
}

// The mean of the items' centroids weighted by their volume, area or length. A failed or
// negative weight fails the mean but the other items are still visited; a failed centroid
// stops at once. Without any positive weight there is no mean.
template <class W, class C>
bool WeightedCentroid(const std::vector<GxHandle>& items, W weightOf, C centreOf, bool& has, G2SVPPoint& point) {
  G2SVPPoint sum{};
  double total = 0.0;
  bool failed = false;
  for (GxHandle item : items) {
    if (!item) continue;
    bool hasWeight = false;
    double weight = 0.0;
    if (!weightOf(item, hasWeight, weight) || weight < 0.0) {
      failed = true;
      continue;
    }
    if (!hasWeight) continue;
    bool hasCentre = false;
    G2SVPPoint centre{};
    if (!centreOf(item, hasCentre, centre)) return false;
    if (!hasCentre) continue;
    for (int k = 0; k < 3; ++k) sum[k] += centre[k] * weight;
    total += weight;
  }
  if (total > 0.0) {
    for (int k = 0; k < 3; ++k) point[k] = sum[k] / total;
    has = true;
  }
  return !failed;
}

void Clear(bool& has, double& value) {
  has = false;
  value = 0.0;
}
void Clear(bool& has, G2SVPPoint& point) {
  has = false;
  point = {};
}

// Scales a value of a body by its unit's power (1 length, 2 area, 3 volume).
bool ScaleBody(GxHandle body, int power, bool ok, double& value) {
  const double u = BodyUnit(body);
  double f = 1.0;
  for (int i = 0; i < power; ++i) f *= u;
  value *= f;
  return ok;
}
bool ScaleBody(GxHandle body, bool ok, G2SVPPoint& point) {
  const double u = BodyUnit(body);
  for (double& c : point) c *= u;
  return ok;
}

// A row-major transform with the translation in the last column (12 or 16 values).
G2SVPPoint Transform(const double* m, const G2SVPPoint& p) {
  G2SVPPoint r{};
  for (int i = 0; i < 3; ++i) r[i] = m[4 * i] * p[0] + m[4 * i + 1] * p[1] + m[4 * i + 2] * p[2] + m[4 * i + 3];
  return r;
}
// Axes A, B, C and origin D, each a triple: p.x A + p.y B + p.z C + D.
G2SVPPoint Place(const double* placement, const G2SVPPoint& p) {
  G2SVPPoint r{};
  for (int i = 0; i < 3; ++i)
    r[i] = p[0] * placement[i] + p[1] * placement[3 + i] + p[2] * placement[6 + i] + placement[9 + i];
  return r;
}

// Every quantity is asked for several times over (a centroid is weighted by the volume, an
// assembly sums its parts, each instance places its part's centroid) and each answer of the
// model integrates over the geometry again. Answers are kept: those of volumes until their
// bodies may be given back (each part or assembly conversion), those of parts for the run.
struct Answer {
  bool ok = false, has = false;
  double value = 0.0;
  G2SVPPoint point{};
};
using Memo = std::map<std::pair<GxHandle, int>, Answer>;
Memo componentMemo;

void Keep(Answer& a, bool ok, bool has, double value) {
  a.ok = ok;
  a.has = has;
  a.value = value;
}
void Keep(Answer& a, bool ok, bool has, const G2SVPPoint& point) {
  a.ok = ok;
  a.has = has;
  a.point = point;
}
void Give(const Answer& a, bool& has, double& value) {
  has = a.has;
  value = a.value;
}
void Give(const Answer& a, bool& has, G2SVPPoint& point) {
  has = a.has;
  point = a.point;
}

// The answer of `compute` for (handle, code), computed once.
template <class T, class F>
bool Remembered(Memo& memo, GxHandle handle, int code, bool& has, T& value, F compute) {
  if (!handle) return compute(has, value);
  auto [it, fresh] = memo.try_emplace({handle, code});
  if (fresh) {
    const bool ok = compute(has, value);
    Keep(it->second, ok, has, value);
  }
  Give(it->second, has, value);
  return it->second.ok;
}

}  // namespace

// ---- volume ------------------------------------------------------------------------------------

namespace {
// Volume, area and centroid of a volume come from one integration of its faces (where the model
// stored none), asked for once per volume and kept with the other answers of volumes.
struct VolumeFigures {
  int state = -1;  // 1 closed, 0 open, -1 unknown
  int has = 0;     // AX_VOLUME_HAS_* bits
  double volume = 0.0, area = 0.0;
  G2SVPPoint centroid{};
};
std::map<GxHandle, VolumeFigures> volumeFigures;

const VolumeFigures& FiguresOf(GxHandle volume) {
  auto [it, fresh] = volumeFigures.try_emplace(volume);
  if (fresh) {
    VolumeFigures& f = it->second;
    ax_GetVolOpenClose(volume, &f.state);
    if (ax_GetVolumeMeasures(volume, &f.has, &f.volume, &f.area, f.centroid.data()) != 0) f.has = 0;
  }
  return it->second;
}
}  // namespace

bool CalculateVolumeVolume(GxHandle volume, int flag, bool& has, double& value) {
  Clear(has, value);
  if (!volume) return false;
  const VolumeFigures& f = FiguresOf(volume);
  if (f.state != flag) return true;
  has = true;
  if (!(f.has & AX_VOLUME_HAS_VOLUME) || !(f.volume > 0.0)) return false;
  value = f.volume;
  return true;
}

bool CalculateVolumeSurfaceArea(GxHandle volume, int flag, bool& has, double& value) {
  Clear(has, value);
  if (!volume) return false;
  const VolumeFigures& f = FiguresOf(volume);
  if (f.state != flag) return true;
  has = true;
  if (!(f.has & AX_VOLUME_HAS_AREA) || !(f.area > 0.0)) return false;
  value = f.area;
  return true;
}

bool CalculateVolumeCentroid(GxHandle volume, int flag, bool& has, G2SVPPoint& point) {
  Clear(has, point);
  if (!volume) return false;
  const VolumeFigures& f = FiguresOf(volume);
  if (f.state != flag) return true;
  has = true;
  if (!(f.has & AX_VOLUME_HAS_CENTROID)) return false;
  point = f.centroid;
  // Where a solid's volume cannot be measured the model gives the centroid of its faces, which
  // is not the solid's.
  return flag != 1 || ((f.has & AX_VOLUME_HAS_VOLUME) && f.volume > 0.0);
}

// ---- body --------------------------------------------------------------------------------------

bool CalculateBodyVolume(GxHandle body, int flag, bool& has, double& value) {
  Clear(has, value);
  bool ok = false;
  const auto volumes = BodyVolumes(body, ok);
  if (!ok) return false;
  auto f = [flag](GxHandle v, bool& h, double& x) { return CalculateVolumeVolume(v, flag, h, x); };
  return ScaleBody(body, 3, Sum(volumes, false, f, has, value), value);
}

bool CalculateBodySurfaceArea(GxHandle body, int flag, bool& has, double& value) {
  Clear(has, value);
  bool ok = false;
  const auto volumes = BodyVolumes(body, ok);
  if (!ok) return false;
  auto f = [flag](GxHandle v, bool& h, double& x) { return CalculateVolumeSurfaceArea(v, flag, h, x); };
  return ScaleBody(body, 2, Sum(volumes, false, f, has, value), value);
}

bool CalculateBodyCentroid(GxHandle body, int flag, bool& has, G2SVPPoint& point) {
  Clear(has, point);
  bool ok = false;
  const auto volumes = BodyVolumes(body, ok);
  if (!ok) return false;
  auto weight = [flag](GxHandle v, bool& h, double& x) {
    return flag == 1 ? CalculateVolumeVolume(v, 1, h, x) : CalculateVolumeSurfaceArea(v, 0, h, x);
  };
  auto centre = [flag](GxHandle v, bool& h, G2SVPPoint& p) { return CalculateVolumeCentroid(v, flag, h, p); };
  return ScaleBody(body, WeightedCentroid(volumes, weight, centre, has, point), point);
}

namespace {
// Total length and length-weighted centroid of the body's wires; wires of no length have no
// centroid to weight, so they give no value.
bool BodyWire(GxHandle body, bool& has, double& length, G2SVPPoint& point) {
  int count = 0;
  if (!body || ax_CalculateBodyWireLengthAndGravityPoint(body, 0, &count, &length, point.data()) != 0) return false;
  if (length < 0.0) return false;
  has = count > 0 && length > 0.0;
  return true;
}
}  // namespace

bool CalculateBodyWireLength(GxHandle body, bool& has, double& value) {
  Clear(has, value);
  G2SVPPoint point{};
  return ScaleBody(body, 1, BodyWire(body, has, value, point), value);
}

bool CalculateBodyWireCentroid(GxHandle body, bool& has, G2SVPPoint& point) {
  Clear(has, point);
  double length = 0.0;
  return ScaleBody(body, BodyWire(body, has, length, point), point);
}

// ---- version-2 instance ------------------------------------------------------------------------

namespace {
// The body or assembly the instance places, its element type (10 or 16) and placement.
bool InstanceTarget(GxHandle instance, GxHandle& element, unsigned char& type, double* placement) {
  element = nullptr;
  type = 255;
  if (!instance || ax_GetInstanceData(instance, &element, 0, placement) != 0 || !element) return false;
  if (ax_GetElementType(element, &type) != 0) return false;
  return type == GX_ET_BODY || type == GX_ET_ASSEMBLY;
}

template <class T, class BodyF, class AssemblyF>
bool OnInstance(GxHandle instance, BodyF onBody, AssemblyF onAssembly, bool& has, T& value, double* placement) {
  Clear(has, value);
  GxHandle element = nullptr;
  unsigned char type = 255;
  if (!InstanceTarget(instance, element, type, placement)) return false;
  return type == GX_ET_BODY ? onBody(element, has, value) : onAssembly(element, has, value);
}

template <class BodyF, class AssemblyF>
bool InstanceCentre(GxHandle instance, BodyF onBody, AssemblyF onAssembly, bool& has, G2SVPPoint& point) {
  double placement[12] = {};
  if (!OnInstance(instance, onBody, onAssembly, has, point, placement)) return false;
  if (has) point = Place(placement, point);
  return true;
}
}  // namespace

bool CalculateInstanceVolume(GxHandle instance, int flag, bool& has, double& value) {
  return OnInstance(
      instance, [flag](GxHandle b, bool& h, double& v) { return CalculateBodyVolume(b, flag, h, v); },
      [flag](GxHandle a, bool& h, double& v) { return CalculateAssemblyVolume(a, flag, h, v); }, has, value, nullptr);
}

bool CalculateInstanceSurfaceArea(GxHandle instance, int flag, bool& has, double& value) {
  return OnInstance(
      instance, [flag](GxHandle b, bool& h, double& v) { return CalculateBodySurfaceArea(b, flag, h, v); },
      [flag](GxHandle a, bool& h, double& v) { return CalculateAssemblySurfaceArea(a, flag, h, v); }, has, value,
      nullptr);
}

bool CalculateInstanceCentroid(GxHandle instance, int flag, bool& has, G2SVPPoint& point) {
  return InstanceCentre(
      instance, [flag](GxHandle b, bool& h, G2SVPPoint& p) { return CalculateBodyCentroid(b, flag, h, p); },
      [flag](GxHandle a, bool& h, G2SVPPoint& p) { return CalculateAssemblyCentroid(a, flag, h, p); }, has, point);
}

bool CalculateInstanceWireLength(GxHandle instance, bool& has, double& value) {
  return OnInstance(instance, CalculateBodyWireLength, CalculateAssemblyWireLength, has, value, nullptr);
}

bool CalculateInstanceWireCentroid(GxHandle instance, bool& has, G2SVPPoint& point) {
  return InstanceCentre(instance, CalculateBodyWireCentroid, CalculateAssemblyWireCentroid, has, point);
}

// ---- version-2 assembly ------------------------------------------------------------------------
// A child list that cannot be read is a failure for the sums as for the centroids: reporting
// it as "no value" would drop the assembly's property without a word.

namespace {
template <class F>
bool AssemblySum(GxHandle assembly, F f, bool& has, double& value) {
  Clear(has, value);
  DepthGuard depth;
  bool ok = false;
  const auto children = AssemblyChildren(assembly, ok);
  return ok && !DepthGuard::TooDeep() && Sum(children, true, f, has, value);
}
template <class W, class C>
bool AssemblyCentre(GxHandle assembly, W weight, C centre, bool& has, G2SVPPoint& point) {
  Clear(has, point);
  DepthGuard depth;
  bool ok = false;
  const auto children = AssemblyChildren(assembly, ok);
  return ok && !DepthGuard::TooDeep() && WeightedCentroid(children, weight, centre, has, point);
}
}  // namespace

bool CalculateAssemblyVolume(GxHandle assembly, int flag, bool& has, double& value) {
  return AssemblySum(
      assembly, [flag](GxHandle c, bool& h, double& v) { return CalculateInstanceVolume(c, flag, h, v); }, has, value);
}

bool CalculateAssemblySurfaceArea(GxHandle assembly, int flag, bool& has, double& value) {
  return AssemblySum(
      assembly, [flag](GxHandle c, bool& h, double& v) { return CalculateInstanceSurfaceArea(c, flag, h, v); }, has,
      value);
}

bool CalculateAssemblyCentroid(GxHandle assembly, int flag, bool& has, G2SVPPoint& point) {
  auto weight = [flag](GxHandle c, bool& h, double& v) {
    return flag == 1 ? CalculateInstanceVolume(c, 1, h, v) : CalculateInstanceSurfaceArea(c, 0, h, v);
  };
  auto centre = [flag](GxHandle c, bool& h, G2SVPPoint& p) { return CalculateInstanceCentroid(c, flag, h, p); };
  return AssemblyCentre(assembly, weight, centre, has, point);
}

bool CalculateAssemblyWireLength(GxHandle assembly, bool& has, double& value) {
  return AssemblySum(assembly, CalculateInstanceWireLength, has, value);
}

bool CalculateAssemblyWireCentroid(GxHandle assembly, bool& has, G2SVPPoint& point) {
  return AssemblyCentre(assembly, CalculateInstanceWireLength, CalculateInstanceWireCentroid, has, point);
}

// ---- part component ----------------------------------------------------------------------------

namespace {
template <class T, class F>
bool OnComponentBody(GxHandle component, int code, F f, bool& has, T& value) {
  Clear(has, value);
  if (!component) return false;
  return Remembered(componentMemo, component, code, has, value, [&](bool& h, T& v) {
    GxHandle body = STEPUtil::GetComponentBody(component);
    return body ? f(body, h, v) : true;
  });
}
}  // namespace

bool CalculateComponentVolume(GxHandle component, int flag, bool& has, double& value) {
  return OnComponentBody(
      component, 0 + flag, [flag](GxHandle b, bool& h, double& v) { return CalculateBodyVolume(b, flag, h, v); },
      has, value);
}

bool CalculateComponentSurfaceArea(GxHandle component, int flag, bool& has, double& value) {
  return OnComponentBody(
      component, 2 + flag,
      [flag](GxHandle b, bool& h, double& v) { return CalculateBodySurfaceArea(b, flag, h, v); }, has, value);
}

bool CalculateComponentCentroid(GxHandle component, int flag, bool& has, G2SVPPoint& point) {
  return OnComponentBody(
      component, 4 + flag,
      [flag](GxHandle b, bool& h, G2SVPPoint& p) { return CalculateBodyCentroid(b, flag, h, p); }, has, point);
}

bool CalculateComponentWireLength(GxHandle component, bool& has, double& value) {
  return OnComponentBody(component, 6, CalculateBodyWireLength, has, value);
}

bool CalculateComponentWireCentroid(GxHandle component, bool& has, G2SVPPoint& point) {
  return OnComponentBody(component, 7, CalculateBodyWireCentroid, has, point);
}

// ---- occurrence instance -----------------------------------------------------------------------

namespace {
template <class T, class PartF, class AssemblyF>
bool OnOccInst(GxHandle instance, PartF onPart, AssemblyF onAssembly, bool& has, T& value, double* transform) {
  Clear(has, value);
  GxHandle component = instance ? STEPUtil::GetOccInstComponent(instance) : nullptr;
  int type = 0;
  if (!component || v3_GetComponentType(component, &type) != 0) return false;
  if (type != V3_COMPONENT_PART && type != V3_COMPONENT_ASSEMBLY) return false;
  if (transform && v3_GetOccInstTransform(instance, transform) != 0) return false;
  return type == V3_COMPONENT_PART ? onPart(component, has, value) : onAssembly(component, has, value);
}

template <class PartF, class AssemblyF>
bool OccInstCentre(GxHandle instance, PartF onPart, AssemblyF onAssembly, bool& has, G2SVPPoint& point) {
  double m[16] = {};
  if (!OnOccInst(instance, onPart, onAssembly, has, point, m)) return false;
  if (has) point = Transform(m, point);
  return true;
}
}  // namespace

bool CalculateOccInstVolume(GxHandle instance, int flag, bool& has, double& value) {
  return OnOccInst(
      instance, [flag](GxHandle c, bool& h, double& v) { return CalculateComponentVolume(c, flag, h, v); },
      [flag](GxHandle c, bool& h, double& v) { return CalculateAssemblyComponentVolume(c, flag, h, v); }, has, value,
      nullptr);
}

bool CalculateOccInstSurfaceArea(GxHandle instance, int flag, bool& has, double& value) {
  return OnOccInst(
      instance, [flag](GxHandle c, bool& h, double& v) { return CalculateComponentSurfaceArea(c, flag, h, v); },
      [flag](GxHandle c, bool& h, double& v) { return CalculateAssemblyComponentSurfaceArea(c, flag, h, v); }, has,
      value, nullptr);
}

bool CalculateOccInstCentroid(GxHandle instance, int flag, bool& has, G2SVPPoint& point) {
  return OccInstCentre(
      instance, [flag](GxHandle c, bool& h, G2SVPPoint& p) { return CalculateComponentCentroid(c, flag, h, p); },
      [flag](GxHandle c, bool& h, G2SVPPoint& p) { return CalculateAssemblyComponentCentroid(c, flag, h, p); }, has,
      point);
}

bool CalculateOccInstWireLength(GxHandle instance, bool& has, double& value) {
  return OnOccInst(instance, CalculateComponentWireLength, CalculateAssemblyComponentWireLength, has, value, nullptr);
}

bool CalculateOccInstWireCentroid(GxHandle instance, bool& has, G2SVPPoint& point) {
  return OccInstCentre(instance, CalculateComponentWireCentroid, CalculateAssemblyComponentWireCentroid, has, point);
}

// ---- assembly component ------------------------------------------------------------------------

namespace {
template <class F>
bool AssemblyComponentSum(GxHandle component, F f, bool& has, double& value) {
  Clear(has, value);
  DepthGuard depth;
  if (!component || DepthGuard::TooDeep()) return false;
  return Sum(STEPUtil::GetAssemblyChildInstances(component), true, f, has, value);
}
template <class W, class C>
bool AssemblyComponentCentre(GxHandle component, W weight, C centre, bool& has, G2SVPPoint& point) {
  Clear(has, point);
  DepthGuard depth;
  if (!component || DepthGuard::TooDeep()) return false;
  return WeightedCentroid(STEPUtil::GetAssemblyChildInstances(component), weight, centre, has, point);
}
}  // namespace

bool CalculateAssemblyComponentVolume(GxHandle component, int flag, bool& has, double& value) {
  return AssemblyComponentSum(
      component, [flag](GxHandle c, bool& h, double& v) { return CalculateOccInstVolume(c, flag, h, v); }, has, value);
}

bool CalculateAssemblyComponentSurfaceArea(GxHandle component, int flag, bool& has, double& value) {
  return AssemblyComponentSum(
      component, [flag](GxHandle c, bool& h, double& v) { return CalculateOccInstSurfaceArea(c, flag, h, v); }, has,
      value);
}

bool CalculateAssemblyComponentCentroid(GxHandle component, int flag, bool& has, G2SVPPoint& point) {
  auto weight = [flag](GxHandle c, bool& h, double& v) {
    return flag == 1 ? CalculateOccInstVolume(c, 1, h, v) : CalculateOccInstSurfaceArea(c, 0, h, v);
  };
  auto centre = [flag](GxHandle c, bool& h, G2SVPPoint& p) { return CalculateOccInstCentroid(c, flag, h, p); };
  return AssemblyComponentCentre(component, weight, centre, has, point);
}

bool CalculateAssemblyComponentWireLength(GxHandle component, bool& has, double& value) {
  return AssemblyComponentSum(component, CalculateOccInstWireLength, has, value);
}

bool CalculateAssemblyComponentWireCentroid(GxHandle component, bool& has, G2SVPPoint& point) {
  return AssemblyComponentCentre(component, CalculateOccInstWireLength, CalculateOccInstWireCentroid, has, point);
}

void G2SForgetMeasures() {
  volumeFigures.clear();
  componentMemo.clear();
}
void G2SForgetVolumeMeasures() { volumeFigures.clear(); }

// ---- sources -----------------------------------------------------------------------------------

G2SVzt2VolumeGeometricVP::G2SVzt2VolumeGeometricVP(GxHandle volume) : volume_(volume) {
  if (volume_) ax_GetVolOpenClose(volume_, &state_);
}

GxHandle G2SVzt2VolumeGeometricVP::GetOwnerElement() const { return v3_GetElementFromBrepElement(volume_, 1); }

// A closed volume answers the solid quantities, an open one the sheet quantities.
#define G2S_VOLUME_QUANTITY(Method, Type, State, Call)                          \
  bool G2SVzt2VolumeGeometricVP::Method(bool& has, Type& value) const {         \
    if (!volume_) {                                                             \
      Clear(has, value);                                                        \
      return false;                                                             \
    }                                                                           \
    if (state_ != (State)) return None(has, value);                             \
    return Call(volume_, State, has, value);                                    \
  }
G2S_VOLUME_QUANTITY(GetVolume, double, 1, CalculateVolumeVolume)
G2S_VOLUME_QUANTITY(GetSurfaceArea, double, 1, CalculateVolumeSurfaceArea)
G2S_VOLUME_QUANTITY(GetCentroid, G2SVPPoint, 1, CalculateVolumeCentroid)
G2S_VOLUME_QUANTITY(GetIndependentSurfaceArea, double, 0, CalculateVolumeSurfaceArea)
G2S_VOLUME_QUANTITY(GetIndependentSurfaceCentroid, G2SVPPoint, 0, CalculateVolumeCentroid)
#undef G2S_VOLUME_QUANTITY

// The five answers of a part or assembly source from the five calculators of its owner kind.
#define G2S_OWNER_QUANTITIES(Class, Member, Volume, Area, Centroid, Length, WireCentroid)                       \
  bool Class::GetVolume(bool& has, double& value) const { return Volume(Member, 1, has, value); }               \
  bool Class::GetSurfaceArea(bool& has, double& value) const { return Area(Member, 1, has, value); }            \
  bool Class::GetCentroid(bool& has, G2SVPPoint& value) const { return Centroid(Member, 1, has, value); }       \
  bool Class::GetIndependentSurfaceArea(bool& has, double& value) const { return Area(Member, 0, has, value); } \
  bool Class::GetIndependentSurfaceCentroid(bool& has, G2SVPPoint& value) const {                               \
    return Centroid(Member, 0, has, value);                                                                     \
  }                                                                                                             \
  bool Class::GetIndependentCurveLength(bool& has, double& value) const { return Length(Member, has, value); }  \
  bool Class::GetIndependentCurveCentroid(bool& has, G2SVPPoint& value) const {                                 \
    return WireCentroid(Member, has, value);                                                                    \
  }
G2S_OWNER_QUANTITIES(G2SVzt2PartGeometricVP, body_, CalculateBodyVolume, CalculateBodySurfaceArea,
                     CalculateBodyCentroid, CalculateBodyWireLength, CalculateBodyWireCentroid)
G2S_OWNER_QUANTITIES(G2SVzt2AssemblyGeometricVP, assembly_, CalculateAssemblyVolume, CalculateAssemblySurfaceArea,
                     CalculateAssemblyCentroid, CalculateAssemblyWireLength, CalculateAssemblyWireCentroid)
G2S_OWNER_QUANTITIES(G2SVzt3PartGeometricVP, component_, CalculateComponentVolume, CalculateComponentSurfaceArea,
                     CalculateComponentCentroid, CalculateComponentWireLength, CalculateComponentWireCentroid)
G2S_OWNER_QUANTITIES(G2SVzt3AssemblyGeometricVP, component_, CalculateAssemblyComponentVolume,
                     CalculateAssemblyComponentSurfaceArea, CalculateAssemblyComponentCentroid,
                     CalculateAssemblyComponentWireLength, CalculateAssemblyComponentWireCentroid)
#undef G2S_OWNER_QUANTITIES

// Instances answer the centroids only.
#define G2S_INSTANCE_CENTROIDS(Class, Centroid, WireCentroid)                                                    \
  bool Class::GetCentroid(bool& has, G2SVPPoint& value) const { return Centroid(instance_, 1, has, value); }    \
  bool Class::GetIndependentSurfaceCentroid(bool& has, G2SVPPoint& value) const {                               \
    return Centroid(instance_, 0, has, value);                                                                  \
  }                                                                                                             \
  bool Class::GetIndependentCurveCentroid(bool& has, G2SVPPoint& value) const {                                 \
    return WireCentroid(instance_, has, value);                                                                 \
  }
G2S_INSTANCE_CENTROIDS(G2SVzt2InstanceGeometricVP, CalculateInstanceCentroid, CalculateInstanceWireCentroid)
G2S_INSTANCE_CENTROIDS(G2SVzt3InstanceGeometricVP, CalculateOccInstCentroid, CalculateOccInstWireCentroid)
#undef G2S_INSTANCE_CENTROIDS

GxHandle G2SVzt2PartGeometricVP::GetOwnerElement() const {
  GxHandle rep = nullptr, component = nullptr;
  if (!body_ || v3_GetBodyVzt3CompRep(body_, &rep) != 0 || !rep) return nullptr;
  if (v3_GetCompRepOwnerComponent(rep, &component) != 0 || !component) return nullptr;
  return v3_CastComponentToElement(component);
}

GxHandle G2SVzt2InstanceGeometricVP::GetOwnerElement() const {
  GxHandle instance = nullptr;
  if (!instance_ || v3_GetAsmInstVzt3OccInst(instance_, &instance) != 0) return nullptr;
  return v3_CastOccInstToElement(instance);
}

GxHandle G2SVzt2AssemblyGeometricVP::GetOwnerElement() const {
  GxHandle component = nullptr;
  if (!assembly_ || v3_GetAssemblyVzt3Component(assembly_, &component) != 0) return nullptr;
  return v3_CastComponentToElement(component);
}

GxHandle G2SVzt3PartGeometricVP::GetOwnerElement() const { return v3_CastComponentToElement(component_); }
GxHandle G2SVzt3InstanceGeometricVP::GetOwnerElement() const { return v3_CastOccInstToElement(instance_); }
GxHandle G2SVzt3AssemblyGeometricVP::GetOwnerElement() const { return v3_CastComponentToElement(component_); }
