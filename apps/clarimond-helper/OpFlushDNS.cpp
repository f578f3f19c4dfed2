// Type 32: empties the resolver cache. Takes no paths (any dictionary given is ignored). The
// answer names the resolver found, as resolver -> [1 flushed | 0 not]; an empty dictionary
// when no resolver cache was found.
#include "Operations.h"
#include "helper/HelperProtocol.h"
#include "platform/system/Resolver.h"

namespace clarimond::helper {

using platform::PlistValue;

namespace {

OperationResult flushDNS(const OperationRequest& request) {
    auto flush = platform::flushResolverCache(helperLayout(request.options));
    OperationResult result;
    result.ok = flush.flushed;
    if (!flush.resolver.empty())
        result.folders.emplace_back(
            flush.resolver, PlistValue(PlistValue::Array{PlistValue(flush.flushed ? 1 : 0)}));
    return result;
}

}  // namespace

CLARIMOND_HELPER_OPERATION(kHelperFlushDNS, flushDNS);

}  // namespace clarimond::helper
