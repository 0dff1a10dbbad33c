#pragma once
// Private models and part images: a part's shape converted on a thread into a model of that
// thread's own, then taken over by the shared model, whole, in the order of the parts.
//
//   std::vector<std::uint8_t> image;
//   {
//     GxPrivateModel own;                  // this thread's calls now work on a model of its own
//     GxHandle part = nullptr;
//     v3_CreateComponent(ax_GetModel(), 3, &part);
//     ... convert the part's shape into it ...
//     ax_TakePartImage(part, &image, &why);
//   }                                      // the private model and all it held are freed
//   ax_AdoptPartImage(sharedPart, image.data(), image.size(), &why);
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gux_types.h"

// Every later call of this thread works on a store and model of its own, apart from the shared
// model and from every other thread's: the model starts with the shared model's stored values
// (units, tolerances, identity, switches), no object and no part list. Non-zero when the thread
// is on a private model already.
int ax_EnterPrivateModel();
// Frees everything the thread's private model holds (the thread keeps the store's memory for its
// next private model); the thread is back on the shared model, with the geometry kernel's tolerances it had when it entered (the kernel's tolerances
// are each thread's own). Non-zero when the thread has no private model.
int ax_LeavePrivateModel();

// The stored values of the calling thread's current model as they are now, kept apart from it:
// a thread that converts a part ahead of its turn starts its private model from the values the
// converting thread kept for it, never reading the shared model while that thread changes it.
struct GxModelValues;
// Null when out of memory.
GxModelValues* ax_CopyModelValues();
void ax_FreeModelValues(GxModelValues* values);
// As ax_EnterPrivateModel, the private model starting with the values kept.
int ax_EnterPrivateModelFrom(const GxModelValues* values);
// 1 when the current model's stored values are the ones kept, else 0.
int ax_ModelValuesAre(const GxModelValues* values);

// A private model for the life of the object.
class GxPrivateModel {
 public:
  GxPrivateModel() : entered_(ax_EnterPrivateModel() == 0) {}
  explicit GxPrivateModel(const GxModelValues* values) : entered_(ax_EnterPrivateModelFrom(values) == 0) {}
  ~GxPrivateModel() {
    if (entered_) ax_LeavePrivateModel();
  }
  GxPrivateModel(const GxPrivateModel&) = delete;
  GxPrivateModel& operator=(const GxPrivateModel&) = delete;
  // False when the thread was on a private model already (nothing is changed then).
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

// Encodes what the thread's private model holds for a part: the component's values and every
// object made under it (representations, bodies, occurrence trees, attributes), each body's
// contents as the section a body given back keeps, the model's stored values and the thread's
// kernel tolerances, the entries it logged on the model. A body whose contents refer outside it,
// or that something else refers into, is carried whole, as the file writer keeps such a body.
// Refused (non-zero, the reason in *why) when the private model holds anything an image cannot
// carry faithfully: another component, a model-level object or attribute, a change of the
// model's parts, an object referring outside what is carried.
int ax_TakePartImage(GxHandle component, std::vector<std::uint8_t>* image, std::string* why);
// Makes the image's objects again in the current model, after the rest and in the image's
// order, under component (which takes the image component's values), each body given back with
// its section kept plain or deflated by the allowance of ax_SetModelKeptPlainBytes (never
// decoded here), the entries logged after the model's own; sets the model's stored values and
// the thread's kernel tolerances as the image has them. A damaged image, or one the model cannot take, is refused (non-zero, the
// reason in *why) with nothing changed.
int ax_AdoptPartImage(GxHandle component, const std::uint8_t* image, std::size_t size, std::string* why);

// ---- the shared model read by several threads at once ---------------------------------------
// A loaded model (its components, and the bodies already loaded with their elements and
// geometry) may be read from any number of threads at once while no thread changes it, as the
// standard containers promise. A read phase says so and holds the model to it: beginning one
// does first what a reader would otherwise do behind its caller's back (settles the bodies
// being given back, makes the model's lists) and notes the calling thread's kernel
// tolerances for the readers; from then until it ends, any change of the shared model (an
// object made or deleted, a value set, an id given, a body loaded or given back, contents
// decoded ahead taken over) stops the process with a message naming it. Reading a body not
// loaded would load it: what the readers will read is loaded before (ax_LoadComponentBodies).
// A thread on a private model is not held. Phases nest. docs/threads-and-memory.md lists the calls
// that are reads. Non-zero on a thread that is on a private model.
int ax_BeginModelReadPhase();
int ax_EndModelReadPhase();  // non-zero when no phase lasts
int ax_InModelReadPhase();   // 1 while a phase lasts, else 0
// A thread reading for a phase: its kernel tolerances (each thread's own) are those of the
// thread that began the phase until it leaves, then its own again, so that geometry reads the
// same on every reader. Non-zero when no phase lasts or the thread reads already.
int ax_EnterModelReader();
int ax_LeaveModelReader();  // non-zero when the thread does not read

// A read phase for the life of the object, held by the thread that would change the model.
class GxModelReadPhase {
 public:
  GxModelReadPhase() : begun_(ax_BeginModelReadPhase() == 0) {}
  ~GxModelReadPhase() {
    if (begun_) ax_EndModelReadPhase();
  }
  GxModelReadPhase(const GxModelReadPhase&) = delete;
  GxModelReadPhase& operator=(const GxModelReadPhase&) = delete;
  // False on a private model (no phase begun).
  bool begun() const { return begun_; }

 private:
  bool begun_;
};

// A reader of the phase for the life of the object, held by each thread that reads for it.
class GxModelReader {
 public:
  GxModelReader() : entered_(ax_EnterModelReader() == 0) {}
  ~GxModelReader() {
    if (entered_) ax_LeaveModelReader();
  }
  GxModelReader(const GxModelReader&) = delete;
  GxModelReader& operator=(const GxModelReader&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_;
};
