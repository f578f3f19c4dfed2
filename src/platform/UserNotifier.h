// Moved to platform/system/UserNotifier.h; this name is kept while callers move over.
#pragma once
#include "platform/system/UserNotifier.h"  // IWYU pragma: export
