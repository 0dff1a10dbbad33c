// Bounded copy into the fixed text fields of the ov_Tz records.
#pragma once

#include <cstddef>

#include "PontrelApi.h"

// Lengths of the texts and paths that the option records, the timing record and the neutral
// model keep: the platform's path limit of 260 characters.
namespace ov {
inline constexpr std::size_t kMaxText = 260;                 // bytes (or characters) of a text or path kept
inline constexpr std::size_t kTextField = kMaxText + 1;      // a text field with its terminating null
inline constexpr std::size_t kMaxTextUnits = kMaxText - 1;   // UTF-16 units of a text argument
inline constexpr std::size_t kMaxArgument = kMaxText + 2;    // a whole command-line argument, switch included
inline constexpr std::size_t kMaxTextUtf8 = 4 * kMaxText;    // kMaxText characters of up to four UTF-8 bytes
}  // namespace ov

// Copies at most maxBytes bytes of text (and never more than fieldSize - 1)
// and terminates the field; a null text empties it.
PONTREL_API void ov_CopyText(char* field, std::size_t fieldSize, const char* text, std::size_t maxBytes);
