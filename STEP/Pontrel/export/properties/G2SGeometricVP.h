// Geometric validation property values of the neutral model: volume, surface area and centroid
// of the solids, area and centroid of the sheets, length and centroid of the wires, for one
// volume, one part, one assembly instance or one assembly, in both model generations (the
// body model through ax_ functions, the component model through v3_ functions).
//
// The per-volume figures come from the neutral model (stored when a file gave them, otherwise
// computed from the exact geometry); this layer adds them up, weights the centroids and places
// them by the instance transforms. Volume-level figures are in the coordinates of the body;
// from the body up they are in millimetres (a body keeps the length unit its file had).
//
// Every calculator clears `has` and the value first, and returns true on success with `has`
// telling whether the quantity exists for the owner, false on failure. `flag` is 1 for the
// closed volumes (solids) and 0 for the open ones (sheets). Nothing here logs or throws.
#pragma once

#include <array>

#include "gux_types.h"

using G2SVPPoint = std::array<double, 3>;

// Millimetres per coordinate unit of a body: a part keeps the length unit its file had.
double G2SBodyLengthUnit(GxHandle body);

// Answers are computed once and kept. The export forgets them all when it starts (the model is
// another) and those of volumes before each part or assembly it converts (a body given back
// after a part may be loaded again elsewhere in memory).
void G2SForgetMeasures();
void G2SForgetVolumeMeasures();

// volume
bool CalculateVolumeVolume(GxHandle volume, int flag, bool& has, double& value);
bool CalculateVolumeSurfaceArea(GxHandle volume, int flag, bool& has, double& value);
bool CalculateVolumeCentroid(GxHandle volume, int flag, bool& has, G2SVPPoint& point);
// body (version 2)
bool CalculateBodyVolume(GxHandle body, int flag, bool& has, double& value);
bool CalculateBodySurfaceArea(GxHandle body, int flag, bool& has, double& value);
bool CalculateBodyCentroid(GxHandle body, int flag, bool& has, G2SVPPoint& point);
bool CalculateBodyWireLength(GxHandle body, bool& has, double& value);
bool CalculateBodyWireCentroid(GxHandle body, bool& has, G2SVPPoint& point);
// assembly instance (version 2): the centroids placed in the parent assembly
bool CalculateInstanceVolume(GxHandle instance, int flag, bool& has, double& value);
bool CalculateInstanceSurfaceArea(GxHandle instance, int flag, bool& has, double& value);
bool CalculateInstanceCentroid(GxHandle instance, int flag, bool& has, G2SVPPoint& point);
bool CalculateInstanceWireLength(GxHandle instance, bool& has, double& value);
bool CalculateInstanceWireCentroid(GxHandle instance, bool& has, G2SVPPoint& point);
// assembly (version 2)
bool CalculateAssemblyVolume(GxHandle assembly, int flag, bool& has, double& value);
bool CalculateAssemblySurfaceArea(GxHandle assembly, int flag, bool& has, double& value);
bool CalculateAssemblyCentroid(GxHandle assembly, int flag, bool& has, G2SVPPoint& point);
bool CalculateAssemblyWireLength(GxHandle assembly, bool& has, double& value);
bool CalculateAssemblyWireCentroid(GxHandle assembly, bool& has, G2SVPPoint& point);
// part component (version 3): the body of its first B-rep
bool CalculateComponentVolume(GxHandle component, int flag, bool& has, double& value);
bool CalculateComponentSurfaceArea(GxHandle component, int flag, bool& has, double& value);
bool CalculateComponentCentroid(GxHandle component, int flag, bool& has, G2SVPPoint& point);
bool CalculateComponentWireLength(GxHandle component, bool& has, double& value);
bool CalculateComponentWireCentroid(GxHandle component, bool& has, G2SVPPoint& point);
// occurrence instance (version 3): the centroids placed in the parent assembly
bool CalculateOccInstVolume(GxHandle instance, int flag, bool& has, double& value);
bool CalculateOccInstSurfaceArea(GxHandle instance, int flag, bool& has, double& value);
bool CalculateOccInstCentroid(GxHandle instance, int flag, bool& has, G2SVPPoint& point);
bool CalculateOccInstWireLength(GxHandle instance, bool& has, double& value);
bool CalculateOccInstWireCentroid(GxHandle instance, bool& has, G2SVPPoint& point);
// assembly component (version 3)
bool CalculateAssemblyComponentVolume(GxHandle component, int flag, bool& has, double& value);
bool CalculateAssemblyComponentSurfaceArea(GxHandle component, int flag, bool& has, double& value);
bool CalculateAssemblyComponentCentroid(GxHandle component, int flag, bool& has, G2SVPPoint& point);
bool CalculateAssemblyComponentWireLength(GxHandle component, bool& has, double& value);
bool CalculateAssemblyComponentWireCentroid(GxHandle component, bool& has, G2SVPPoint& point);

// A source of the seven quantities of one owner, in the order the writer asks for them. A
// quantity the owner kind does not have answers true without value.
class G2SIGeometricVP {
 public:
  virtual ~G2SIGeometricVP() = default;
  // The owner's element, for messages and error records.
  virtual GxHandle GetOwnerElement() const = 0;
  virtual bool GetVolume(bool& has, double& value) const { return None(has, value); }
  virtual bool GetSurfaceArea(bool& has, double& value) const { return None(has, value); }
  virtual bool GetCentroid(bool& has, G2SVPPoint& value) const { return None(has, value); }
  virtual bool GetIndependentSurfaceArea(bool& has, double& value) const { return None(has, value); }
  virtual bool GetIndependentSurfaceCentroid(bool& has, G2SVPPoint& value) const { return None(has, value); }
  virtual bool GetIndependentCurveLength(bool& has, double& value) const { return None(has, value); }
  virtual bool GetIndependentCurveCentroid(bool& has, G2SVPPoint& value) const { return None(has, value); }

 protected:
  static bool None(bool& has, double& value) {
    has = false;
    value = 0.0;
    return true;
  }
  static bool None(bool& has, G2SVPPoint& value) {
    has = false;
    value = {};
    return true;
  }
};

// One volume of a body (values in the body's coordinates).
class G2SVzt2VolumeGeometricVP : public G2SIGeometricVP {
 public:
  explicit G2SVzt2VolumeGeometricVP(GxHandle volume);
  GxHandle GetOwnerElement() const override;
  bool GetVolume(bool& has, double& value) const override;
  bool GetSurfaceArea(bool& has, double& value) const override;
  bool GetCentroid(bool& has, G2SVPPoint& value) const override;
  bool GetIndependentSurfaceArea(bool& has, double& value) const override;
  bool GetIndependentSurfaceCentroid(bool& has, G2SVPPoint& value) const override;

 private:
  GxHandle volume_;
  int state_ = -1;  // 1 closed, 0 open, read once
};

// A part through its version-2 body.
class G2SVzt2PartGeometricVP : public G2SIGeometricVP {
 public:
  explicit G2SVzt2PartGeometricVP(GxHandle body) : body_(body) {}
  GxHandle GetOwnerElement() const override;
  bool GetVolume(bool& has, double& value) const override;
  bool GetSurfaceArea(bool& has, double& value) const override;
  bool GetCentroid(bool& has, G2SVPPoint& value) const override;
  bool GetIndependentSurfaceArea(bool& has, double& value) const override;
  bool GetIndependentSurfaceCentroid(bool& has, G2SVPPoint& value) const override;
  bool GetIndependentCurveLength(bool& has, double& value) const override;
  bool GetIndependentCurveCentroid(bool& has, G2SVPPoint& value) const override;

 private:
  GxHandle body_;
};

// An instance of a version-2 assembly: centroids only.
class G2SVzt2InstanceGeometricVP : public G2SIGeometricVP {
 public:
  explicit G2SVzt2InstanceGeometricVP(GxHandle instance) : instance_(instance) {}
  GxHandle GetOwnerElement() const override;
  bool GetCentroid(bool& has, G2SVPPoint& value) const override;
  bool GetIndependentSurfaceCentroid(bool& has, G2SVPPoint& value) const override;
  bool GetIndependentCurveCentroid(bool& has, G2SVPPoint& value) const override;

 private:
  GxHandle instance_;
};

class G2SVzt2AssemblyGeometricVP : public G2SIGeometricVP {
 public:
  explicit G2SVzt2AssemblyGeometricVP(GxHandle assembly) : assembly_(assembly) {}
  GxHandle GetOwnerElement() const override;
  bool GetVolume(bool& has, double& value) const override;
  bool GetSurfaceArea(bool& has, double& value) const override;
  bool GetCentroid(bool& has, G2SVPPoint& value) const override;
  bool GetIndependentSurfaceArea(bool& has, double& value) const override;
  bool GetIndependentSurfaceCentroid(bool& has, G2SVPPoint& value) const override;
  bool GetIndependentCurveLength(bool& has, double& value) const override;
  bool GetIndependentCurveCentroid(bool& has, G2SVPPoint& value) const override;

 private:
  GxHandle assembly_;
};

class G2SVzt3PartGeometricVP : public G2SIGeometricVP {
 public:
  explicit G2SVzt3PartGeometricVP(GxHandle component) : component_(component) {}
  GxHandle GetOwnerElement() const override;
  bool GetVolume(bool& has, double& value) const override;
  bool GetSurfaceArea(bool& has, double& value) const override;
  bool GetCentroid(bool& has, G2SVPPoint& value) const override;
  bool GetIndependentSurfaceArea(bool& has, double& value) const override;
  bool GetIndependentSurfaceCentroid(bool& has, G2SVPPoint& value) const override;
  bool GetIndependentCurveLength(bool& has, double& value) const override;
  bool GetIndependentCurveCentroid(bool& has, G2SVPPoint& value) const override;

 private:
  GxHandle component_;
};

// An occurrence instance: centroids only.
class G2SVzt3InstanceGeometricVP : public G2SIGeometricVP {
 public:
  explicit G2SVzt3InstanceGeometricVP(GxHandle instance) : instance_(instance) {}
  GxHandle GetOwnerElement() const override;
  bool GetCentroid(bool& has, G2SVPPoint& value) const override;
  bool GetIndependentSurfaceCentroid(bool& has, G2SVPPoint& value) const override;
  bool GetIndependentCurveCentroid(bool& has, G2SVPPoint& value) const override;

 private:
  GxHandle instance_;
};

class G2SVzt3AssemblyGeometricVP : public G2SIGeometricVP {
 public:
  explicit G2SVzt3AssemblyGeometricVP(GxHandle component) : component_(component) {}
  GxHandle GetOwnerElement() const override;
  bool GetVolume(bool& has, double& value) const override;
  bool GetSurfaceArea(bool& has, double& value) const override;
  bool GetCentroid(bool& has, G2SVPPoint& value) const override;
  bool GetIndependentSurfaceArea(bool& has, double& value) const override;
  bool GetIndependentSurfaceCentroid(bool& has, G2SVPPoint& value) const override;
  bool GetIndependentCurveLength(bool& has, double& value) const override;
  bool GetIndependentCurveCentroid(bool& has, G2SVPPoint& value) const override;

 private:
  GxHandle component_;
};
