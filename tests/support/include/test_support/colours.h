// A neutral-model colour record for tests that dress elements. Header-only: it builds against
// the neutral model's headers the test links.
#pragma once

#include "gux.h"

namespace test_support {

// An RGB colour record (components 0 to 1; tests may pass more to check the clamp).
inline GxColorRecord RgbColour(double r, double g, double b) {
  GxColorRecord c{};
  c.kind = 1;
  c.c[0] = r;
  c.c[1] = g;
  c.c[2] = b;
  return c;
}

}  // namespace test_support
