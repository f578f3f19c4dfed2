// Moved to platform/system/PowerSource.h; this name is kept while callers move over.
#pragma once
#include "platform/system/PowerSource.h"  // IWYU pragma: export
