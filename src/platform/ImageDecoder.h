// Moved to platform/formats/ImageDecoder.h; this name is kept while callers move over.
#pragma once
#include "platform/formats/ImageDecoder.h"  // IWYU pragma: export
