// Moved to platform/system/Locale.h; this name is kept while callers move over.
#pragma once
#include "platform/system/Locale.h"  // IWYU pragma: export
