// Moved to platform/formats/rar/URKArchive.h; this name is kept while callers move over.
#pragma once
#include "platform/formats/rar/URKArchive.h"  // IWYU pragma: export
