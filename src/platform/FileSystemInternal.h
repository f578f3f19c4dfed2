// Moved to platform/fs/FileSystemInternal.h; this name is kept while callers move over.
#pragma once
#include "platform/fs/FileSystemInternal.h"  // IWYU pragma: export
