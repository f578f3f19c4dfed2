// Moved to platform/fs/FileSystem.h; this name is kept while callers move over.
#pragma once
#include "platform/fs/FileSystem.h"  // IWYU pragma: export
