// Moved to platform/core/StopToken.h; this name is kept while callers move over.
#pragma once
#include "platform/core/StopToken.h"  // IWYU pragma: export
