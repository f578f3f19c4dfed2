// Moved to platform/formats/DesktopEntry.h; this name is kept while callers move over.
#pragma once
#include "platform/formats/DesktopEntry.h"  // IWYU pragma: export
