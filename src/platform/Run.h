// Moved to platform/run/Run.h; this name is kept while callers move over.
#pragma once
#include "platform/run/Run.h"  // IWYU pragma: export
