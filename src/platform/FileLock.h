// Moved to platform/fs/FileLock.h; this name is kept while callers move over.
#pragma once
#include "platform/fs/FileLock.h"  // IWYU pragma: export
