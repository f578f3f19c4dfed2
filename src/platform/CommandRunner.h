// Moved to platform/system/CommandRunner.h; this name is kept while callers move over.
#pragma once
#include "platform/system/CommandRunner.h"  // IWYU pragma: export
