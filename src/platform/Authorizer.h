// Moved to platform/system/Authorizer.h; this name is kept while callers move over.
#pragma once
#include "platform/system/Authorizer.h"  // IWYU pragma: export
