// What the translator library exports. The library is built with hidden visibility: only
// declarations marked PONTREL_API (the Pontrel class and the records and helpers it takes from
// its callers) are seen from outside; drivers, converters and helpers stay inside.
#pragma once

#define PONTREL_API __attribute__((visibility("default")))
