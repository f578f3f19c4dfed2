// Moved to platform/system/ServiceManager.h; this name is kept while callers move over.
#pragma once
#include "platform/system/ServiceManager.h"  // IWYU pragma: export
