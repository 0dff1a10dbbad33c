#include "guard.h"

#include <csignal>
#include <exception>
#include <iterator>
#include <mutex>

#include <OSD.hxx>
#include <Standard_ErrorHandler.hxx>
#include <Standard_Failure.hxx>

#include "gux_kernel.h"
#include "gux_log.h"

namespace occtkernel {
namespace {

// Signals Open CASCADE's handling sets; only the first four are faults of its own code, the
// others are the run's and get their handlers back at once.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kOthers[] = {SIGHUP, SIGINT, SIGQUIT, SIGTRAP, SIGABRT, SIGSYS, SIGPIPE, SIGALRM,
                           SIGTERM, SIGCHLD, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2};

// The handlers are the process's, the guarded calls each thread's: the first guarded call of
// any thread sets Open CASCADE's handling and the last one to end puts the run's back, so that
// a thread's fault between another thread's calls still comes back as an exception.
// Static TLS: the module is loaded at run time, and the leak checker's walk of dynamically
// allocated TLS blocks faults on the one this variable alone would make.
__attribute__((tls_model("initial-exec"))) thread_local int depth = 0;
std::mutex handlersMutex;
int threadsGuarded = 0;
struct sigaction savedFaults[std::size(kFaults)];

}  // namespace

SignalScope::SignalScope() {
  if (depth++ > 0) return;
  std::lock_guard<std::mutex> lock(handlersMutex);
  if (threadsGuarded++ > 0) return;
  for (std::size_t i = 0; i < std::size(kFaults); ++i) sigaction(kFaults[i], nullptr, &savedFaults[i]);
  struct sigaction others[std::size(kOthers)];
  for (std::size_t i = 0; i < std::size(kOthers); ++i) sigaction(kOthers[i], nullptr, &others[i]);
  // Floating-point traps stay as the run has them: an overflow in an integration is a value
  // the callers check, not a fault.
  OSD::SetSignal(OSD_SignalMode_Set, Standard_False);
  for (std::size_t i = 0; i < std::size(kOthers); ++i) sigaction(kOthers[i], &others[i], nullptr);
}

SignalScope::~SignalScope() {
  if (--depth > 0) return;
  std::lock_guard<std::mutex> lock(handlersMutex);
  if (--threadsGuarded > 0) return;
  for (std::size_t i = 0; i < std::size(kFaults); ++i) sigaction(kFaults[i], &savedFaults[i], nullptr);
}

bool runGuarded(void (*call)(void*), void* ctx, std::string& what) {
  SignalScope signals;
  try {
    // A signal raised below comes back here as Open CASCADE's exception.
    OCC_CATCH_SIGNALS
    call(ctx);
    return true;
  } catch (const Standard_Failure& e) {
    what = e.DynamicType()->Name();
    const char* text = e.GetMessageString();
    if (text && *text) what += std::string(": ") + text;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  return false;
}

void reportFault(const char* operation, const GxObject* subject, const std::string& what) {
  std::string text = std::string("Geometry kernel fault in ") + operation;
  std::string name, volume;
  long id = 0;
  if (gxkBodyOf(subject, &name, &id, &volume)) {
    // A body without a name of its own is known by its volume's, as the reports of its
    // measures name it.
    if (!name.empty() || volume.empty())
      text += " of body '" + name + "'";
    else
      text += " of the body of volume '" + volume + "'";
    if (id != 0) text += " (id " + std::to_string(id) + ")";
  }
  // The text may be Open CASCADE's own: no line breaks in one message.
  std::string reason = what;
  for (char& c : reason)
    if (c == '\n' || c == '\r') c = ' ';
  text += ", left out: " + reason;
  ax_ShowMessageString(2, 0, text.c_str());
}

}  // namespace occtkernel
