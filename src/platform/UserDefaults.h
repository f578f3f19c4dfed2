// Moved to platform/system/UserDefaults.h; this name is kept while callers move over.
#pragma once
#include "platform/system/UserDefaults.h"  // IWYU pragma: export
