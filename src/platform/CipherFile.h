// Moved to platform/formats/crypto/CipherFile.h; this name is kept while callers move over.
#pragma once
#include "platform/formats/crypto/CipherFile.h"  // IWYU pragma: export
