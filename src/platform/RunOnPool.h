// Moved to platform/run/RunOnPool.h; this name is kept while callers move over.
#pragma once
#include "platform/run/RunOnPool.h"  // IWYU pragma: export
