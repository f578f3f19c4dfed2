// Moved to platform/formats/BinaryCookies.h; this name is kept while callers move over.
#pragma once
#include "platform/formats/BinaryCookies.h"  // IWYU pragma: export
