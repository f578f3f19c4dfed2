// Moved to platform/formats/AppImage.h; this name is kept while callers move over.
#pragma once
#include "platform/formats/AppImage.h"  // IWYU pragma: export
