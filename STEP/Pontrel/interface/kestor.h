// Interface of the PMI optimisation plug-in (kestor): its two entry points, the objects they
// return and the exceptions it throws. The plug-in owns its objects.
#pragma once

#include <stdexcept>
#include <string>

// The plug-in throws these exceptions into the library and implements these interfaces: their
// type information must be the same on both sides, so they keep default visibility in a
// library otherwise built hidden.
#pragma GCC visibility push(default)
namespace kestor {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text) : std::runtime_error(text) {}
};

class ConfigurationError : public Error {
 public:
  explicit ConfigurationError(const std::string& text) : Error(text) {}
};

// Virtual slots in this order: 0 set the target system, 1 reserved, 2 set the policy file,
// 3 get the policy.
class PolicyCreator {
 public:
  virtual void SetTarget(int systemId) = 0;
  virtual void Reserved() = 0;
  virtual void SetPolicyFile(const char* path) = 0;
  virtual void* GetPolicy() = 0;

 protected:
  ~PolicyCreator() = default;
};

// Slots: 0 run on the model held by the neutral-model library, 1 set the policy.
class Optimizer {
 public:
  virtual void Optimize() = 0;
  virtual void SetPolicy(void* policy) = 0;

 protected:
  ~Optimizer() = default;
};

using GetPolicyCreatorImplFunc = PolicyCreator* (*)();
using GetOptimizerImplFunc = Optimizer* (*)();

}  // namespace kestor
#pragma GCC visibility pop

// Entry point of the plug-in by name ("GetPolicyCreatorImpl", "GetOptimizerImpl"), or null.
// The plug-in is looked for once per process, by its Linux file name, in the directory of the
// running program and then in that of this library; a failure is reported on standard error.
void* LoadPmiPluginFunction(const char* name);
