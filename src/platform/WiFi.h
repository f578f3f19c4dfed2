// Moved to platform/system/WiFi.h; this name is kept while callers move over.
#pragma once
#include "platform/system/WiFi.h"  // IWYU pragma: export
