#include "StringUtil.h"

#include <algorithm>
#include <sstream>

std::vector<std::string> SplitString(const std::string& text, char delimiter) {
  std::vector<std::string> tokens;
  std::istringstream stream(text);
  std::string token;
  while (std::getline(stream, token, delimiter)) tokens.push_back(token);
  return tokens;
}

bool IsSameUnitExpression(const std::string& a, const std::string& b) {
  const std::vector<std::string> partsA = SplitString(a, '/');
  const std::vector<std::string> partsB = SplitString(b, '/');
  if (partsA.size() != partsB.size()) return false;
  for (std::size_t i = 0; i < partsA.size(); ++i) {
    if (partsA[i] == partsB[i]) continue;
    std::vector<std::string> factorsA = SplitString(partsA[i], '*');
    std::vector<std::string> factorsB = SplitString(partsB[i], '*');
    if (factorsA.size() != factorsB.size()) return false;
    // Each factor counts: mm*mm*s is not mm*s*s.
    std::sort(factorsA.begin(), factorsA.end());
    std::sort(factorsB.begin(), factorsB.end());
    if (factorsA != factorsB) return false;
  }
  return true;
}

std::uint64_t Fnv1a(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}
