// Small string functions shared by both directions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Tokens up to each delimiter, as a line reader would: "a//b" gives a, "", b; a trailing
// delimiter gives no empty last token; an empty text gives no token.
std::vector<std::string> SplitString(const std::string& text, char delimiter);

// True when two unit expressions such as "kg/m^3" denote the same unit product: the parts
// around '/' in order, the factors around '*' in any order, each factor counted.
bool IsSameUnitExpression(const std::string& a, const std::string& b);

// FNV-1a, 64 bits, over the bytes of the text: a hash that stays the same from run to run.
std::uint64_t Fnv1a(const std::string& text);
