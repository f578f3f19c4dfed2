// Moved to platform/system/HostStatistics.h; this name is kept while callers move over.
#pragma once
#include "platform/system/HostStatistics.h"  // IWYU pragma: export
