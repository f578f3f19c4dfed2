// Moved to platform/system/Terminal.h; this name is kept while callers move over.
#pragma once
#include "platform/system/Terminal.h"  // IWYU pragma: export
