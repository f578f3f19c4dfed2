// Moved to platform/formats/rar/RarFormat.h; this name is kept while callers move over.
#pragma once
#include "platform/formats/rar/RarFormat.h"  // IWYU pragma: export
