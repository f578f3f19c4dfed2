// Moved to platform/system/Localization.h; this name is kept while callers move over.
#pragma once
#include "platform/system/Localization.h"  // IWYU pragma: export
