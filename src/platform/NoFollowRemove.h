// Moved to platform/fs/NoFollowRemove.h; this name is kept while callers move over.
#pragma once
#include "platform/fs/NoFollowRemove.h"  // IWYU pragma: export
