// A PMI optimisation plug-in for the tests. KESTOR_TEST_MODE chooses what it does when the
// optimizer runs: "ok", "config" (configuration error), "error" (optimizer error), "std"
// (another standard exception) or "other" (not an exception class at all). Every call is
// written to a journal that the test reads through KestorTestJournal.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kestor.h"

namespace {

std::string g_journal;

std::string Mode() {
  const char* m = std::getenv("KESTOR_TEST_MODE");
  return m ? m : "ok";
}

class Creator : public kestor::PolicyCreator {
 public:
  void SetTarget(int systemId) override { g_journal += "target " + std::to_string(systemId) + ";"; }
  void Reserved() override {}
  void SetPolicyFile(const char* path) override { g_journal += std::string("policy file ") + path + ";"; }
  void* GetPolicy() override {
    g_journal += "get policy;";
    return &policy_;
  }

 private:
  int policy_ = 0;
};

class Optimizer : public kestor::Optimizer {
 public:
  void Optimize() override {
    g_journal += "optimize;";
    std::string mode = Mode();
    if (mode == "config") throw kestor::ConfigurationError("bad policy");
    if (mode == "error") throw kestor::Error("boom");
    if (mode == "std") throw std::runtime_error("oops");
    if (mode == "other") throw 42;
  }
  void SetPolicy(void* policy) override { g_journal += policy ? "set policy;" : "set null policy;"; }
};

Creator g_creator;
Optimizer g_optimizer;

}  // namespace

extern "C" __attribute__((visibility("default"))) kestor::PolicyCreator* GetPolicyCreatorImpl() { return &g_creator; }
extern "C" __attribute__((visibility("default"))) kestor::Optimizer* GetOptimizerImpl() { return &g_optimizer; }
extern "C" __attribute__((visibility("default"))) const char* KestorTestJournal() { return g_journal.c_str(); }
extern "C" __attribute__((visibility("default"))) void KestorTestClearJournal() { g_journal.clear(); }
