// Moved to platform/run/Dispatch.h; this name is kept while callers move over.
#pragma once
#include "platform/run/Dispatch.h"  // IWYU pragma: export
