// Moved to platform/fs/FolderWatcher.h; this name is kept while callers move over.
#pragma once
#include "platform/fs/FolderWatcher.h"  // IWYU pragma: export
