// Moved to platform/core/FileURL.h; this name is kept while callers move over.
#pragma once
#include "platform/core/FileURL.h"  // IWYU pragma: export
