// Moved to platform/fs/Shred.h; this name is kept while callers move over.
#pragma once
#include "platform/fs/Shred.h"  // IWYU pragma: export
