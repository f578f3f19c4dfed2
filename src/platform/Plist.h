// Moved to platform/formats/Plist.h; this name is kept while callers move over.
#pragma once
#include "platform/formats/Plist.h"  // IWYU pragma: export
