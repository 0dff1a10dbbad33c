// The switch table of the library and the copy stored with the model.
#include <cstdlib>
#include <string>
#include <vector>

#include "gux_log.h"
#include "log/log_internal.h"
#include "store/store.h"

extern char** environ;

namespace {
constexpr int kSwitchCount = 1000;
std::vector<int>& table() {
  static std::vector<int> t(kSwitchCount, 0);
  return t;
}
}  // namespace

int gux::switchValue(int number) {
  return (number >= 0 && number < kSwitchCount) ? table()[number] : 0;
}
const std::vector<int>& gux::switchTable() { return table(); }

int ax_SetSwitch(int number, int value) {
  gux::noteWrite(__func__);
  if (number < 0 || number >= kSwitchCount) return 1;
  table()[number] = value;
  return 0;
}

int ax_SetDefaultSwitch() {
  gux::noteWrite(__func__);
  table().assign(kSwitchCount, 0);
  return 0;
}

int ax_SetSwitchByEnv() {
  gux::noteWrite(__func__);
  static const std::string kPrefix = "GUX_SWITCH_";
  for (char** e = environ; e && *e; ++e) {
    std::string var = *e;
    if (var.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    std::size_t eq = var.find('=');
    std::string num = var.substr(kPrefix.size(), eq - kPrefix.size());
    if (num.empty() || num.size() > 3 || num.find_first_not_of("0123456789") != std::string::npos)
      continue;
    char* end = nullptr;
    const char* val = var.c_str() + eq + 1;
    long v = std::strtol(val, &end, 10);
    if (end == val || *end) continue;  // not a whole number: ignored
    ax_SetSwitch(std::atoi(num.c_str()), static_cast<int>(v));
  }
  return 0;
}

int ax_GetOrgSwitch(int number, int* value) {
  if (!value) return 1;
  const auto& org = gux::model()->orgSwitches;
  if (number < 0 || static_cast<std::size_t>(number) >= org.size()) return 2;
  *value = org[static_cast<std::size_t>(number)];
  return 0;
}
