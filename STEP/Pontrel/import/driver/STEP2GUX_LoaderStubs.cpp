// Placeholders for the topology and geometry loaders so that the driver links and its
// dispatch can be exercised. Delete each one as its real loader lands; delete the file
// when it is empty.
#include "STEP2GUX.h"

void STEP2GUX::ConvertLegacyUserAttributes(Entity, Entity, GxHandle) {}
