// Moved to platform/system/Bundle.h; this name is kept while callers move over.
#pragma once
#include "platform/system/Bundle.h"  // IWYU pragma: export
