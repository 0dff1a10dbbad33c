#include "G2SConversionStore.h"

G2SConversionStore::~G2SConversionStore() = default;
