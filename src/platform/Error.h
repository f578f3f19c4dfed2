// Moved to platform/core/Error.h; this name is kept while callers move over.
#pragma once
#include "platform/core/Error.h"  // IWYU pragma: export
