#pragma once
// Shared by the environment and log parts of the library.
#include <string>
#include <vector>

namespace gux {
// A warning or error of the library itself: to the registered warning callback (kind 0),
// else shown as an ERROR message.
void reportProblem(const std::string& text);
int switchValue(int number);                  // 0 for numbers outside the table
const std::vector<int>& switchTable();
}  // namespace gux
