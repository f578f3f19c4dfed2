// Moved to platform/core/Log.h; this name is kept while callers move over.
#pragma once
#include "platform/core/Log.h"  // IWYU pragma: export
