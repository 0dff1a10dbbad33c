// Placeholders for conversions that are not built yet: healing.
// A file converts its products, assemblies and shapes without them; where the file holds
// such content (or the run asks for it) the run is told once per kind that it was not
// converted. Delete each one as its real conversion lands.
#include "NotConverted.h"
#include "STEP2GUX.h"
#include "stepkit/stepkit.h"

int32_t STEP2GUX::PostProcessHealing() { return 0; }
int32_t STEP2GUX::CreateGuxSeamBasedOnEdgeSurfGap() { return 0; }
