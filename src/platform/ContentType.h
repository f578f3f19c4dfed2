// Moved to platform/fs/ContentType.h; this name is kept while callers move over.
#pragma once
#include "platform/fs/ContentType.h"  // IWYU pragma: export
