// Moved to platform/system/Resolver.h; this name is kept while callers move over.
#pragma once
#include "platform/system/Resolver.h"  // IWYU pragma: export
