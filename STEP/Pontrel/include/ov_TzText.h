// Bounded copy into the fixed text fields of the ov_Tz records.
#pragma once

#include <cstddef>

#include "PontrelApi.h"

// Copies at most maxBytes bytes of text (and never more than fieldSize - 1)
// and terminates the field; a null text empties it.
PONTREL_API void ov_CopyText(char* field, std::size_t fieldSize, const char* text, std::size_t maxBytes);
