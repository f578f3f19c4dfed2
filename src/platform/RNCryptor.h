// Moved to platform/formats/crypto/RNCryptor.h; this name is kept while callers move over.
#pragma once
#include "platform/formats/crypto/RNCryptor.h"  // IWYU pragma: export
