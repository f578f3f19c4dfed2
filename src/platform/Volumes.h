// Moved to platform/system/Volumes.h; this name is kept while callers move over.
#pragma once
#include "platform/system/Volumes.h"  // IWYU pragma: export
