// Moved to platform/ipc/XPCConnection.h; this name is kept while callers move over.
#pragma once
#include "platform/ipc/XPCConnection.h"  // IWYU pragma: export
