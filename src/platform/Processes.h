// Moved to platform/system/Processes.h; this name is kept while callers move over.
#pragma once
#include "platform/system/Processes.h"  // IWYU pragma: export
