// Emptying the system's DNS resolver cache (needs root).
#pragma once

#include <string>

#include "platform/system/Layout.h"

namespace clarimond::platform {

struct ResolverFlush {
    std::string resolver;  // the cache found: "systemd-resolved", "nscd", "mDNSResponder"; empty
                           // when none was found
    bool flushed = false;
    std::string detail;  // the tool's complaint when it failed
};

// Linux: resolvectl flush-caches, else (or when that fails) nscd --invalidate=hosts.
// macOS: dscacheutil -flushcache, then killall -HUP mDNSResponder.
// The tools are the layout's (under its root).
ResolverFlush flushResolverCache(const Layout& layout);

}  // namespace clarimond::platform
