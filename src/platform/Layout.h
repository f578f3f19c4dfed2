// Moved to platform/system/Layout.h; this name is kept while callers move over.
#pragma once
#include "platform/system/Layout.h"  // IWYU pragma: export
