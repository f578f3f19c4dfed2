// Moved to platform/formats/rar/RarPlainStream.h; this name is kept while callers move over.
#pragma once
#include "platform/formats/rar/RarPlainStream.h"  // IWYU pragma: export
