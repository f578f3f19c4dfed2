// Moved to platform/fs/FileIO.h; this name is kept while callers move over.
#pragma once
#include "platform/fs/FileIO.h"  // IWYU pragma: export
