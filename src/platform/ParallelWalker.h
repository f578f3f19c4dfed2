// Moved to platform/fs/ParallelWalker.h; this name is kept while callers move over.
#pragma once
#include "platform/fs/ParallelWalker.h"  // IWYU pragma: export
