// Moved to platform/formats/StringsFile.h; this name is kept while callers move over.
#pragma once
#include "platform/formats/StringsFile.h"  // IWYU pragma: export
