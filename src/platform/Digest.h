// Moved to platform/formats/Digest.h; this name is kept while callers move over.
#pragma once
#include "platform/formats/Digest.h"  // IWYU pragma: export
