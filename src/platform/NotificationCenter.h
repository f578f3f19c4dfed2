// Moved to platform/run/NotificationCenter.h; this name is kept while callers move over.
#pragma once
#include "platform/run/NotificationCenter.h"  // IWYU pragma: export
