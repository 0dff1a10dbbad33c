#include "S2GRunContext.h"

#include "gux.h"

void S2GRunContext::SetModelUnit() const { ax_SetModelUnit(ax_GetModel(), units.lengthFactor); }
