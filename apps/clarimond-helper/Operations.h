// The helper's operation handlers, one file each, keyed by operation type. A handler file adds
// itself with CLARIMOND_HELPER_OPERATION; the service looks the type up and answers "result"
// false for a type nobody registered. Each handler owns its own rule of what it accepts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "HelperTool.h"
#include "platform/formats/Plist.h"
#include "platform/system/Layout.h"
#include "platform/system/Processes.h"

namespace clarimond::helper {

struct OperationRequest {
    const platform::PlistValue::Dict& folders;  // path -> the caller's integer locations
    int64_t type = 0;
    int64_t moduleIndex = 0;
    const ServeOptions& options;
    // Sends one {"progress": ...} reply (or any non-final reply dictionary) to the client.
    std::function<void(const platform::PlistValue&)> progress;
    // The request's entries, and the open files the client passed with it (entries name them
    // by index). Files the client opened carry the client's rights, not the helper's.
    const platform::PlistValue& items;
    std::vector<platform::UniqueFd>& descriptors;
};

struct OperationResult {
    bool ok = false;
    platform::PlistValue::Dict folders;  // path -> locations followed by the item's status
};

using OperationHandler = OperationResult (*)(const OperationRequest&);

// How one item went: a progress reply to the client with its path, bytes and module, and its
// entry in the result (its locations followed by its status, 1 done); a status other than 1
// makes the whole result false.
inline void reportItem(const OperationRequest& request, OperationResult& result,
                       const std::string& path, const platform::PlistValue& location,
                       int64_t status, int64_t bytes) {
    using platform::PlistValue;
    if (status != 1) result.ok = false;
    PlistValue p = PlistValue::dict();
    p.set("progress",
          PlistValue(PlistValue::Array{PlistValue(path), PlistValue(static_cast<long long>(bytes)),
                                       PlistValue(static_cast<long long>(request.moduleIndex))}));
    request.progress(p);
    PlistValue list = location.isArray() ? location : PlistValue::array();
    list.append(PlistValue(static_cast<long long>(status)));
    result.folders.emplace_back(path, std::move(list));
}

// What an operation did with one item it reached: done or not (the reason already logged), and
// the bytes it handled for the progress reply.
struct ItemOutcome {
    bool done = false;
    int64_t bytes = 0;
};

using ReachedItemAction = std::function<ItemOutcome(
    const ReachedItem& item, const std::string& path, const platform::PlistValue& location)>;

// Answers each path of the request once: reached under reach without following a link (a
// refusal is logged as "refused to <verb>" and answered with status 0), then handed to act.
OperationResult actOnEachReachedPath(const OperationRequest& request, const Reach& reach,
                                     const char* verb, const ReachedItemAction& act);

// The layout the helper was installed for, seen as the user it serves (whose home the
// user-level paths name).
inline platform::Layout helperLayout(const ServeOptions& options) {
    const auto& plan = options.installed;
    std::string login = platform::loginNameOf(options.servedUid);
    if (login.empty()) login = std::to_string(options.servedUid);
    return plan.kind == platform::LayoutKind::macOS ? platform::Layout::macOS(plan.root, login)
                                                    : platform::Layout::linux(plan.root, login);
}

// The handler of a type, or null.
OperationHandler findOperation(int64_t type);

struct OperationRegistration {
    OperationRegistration(int64_t type, OperationHandler handler);
};

#define CLARIMOND_HELPER_OPERATION(type, handler) \
    static const ::clarimond::helper::OperationRegistration kOperation_##handler { type, handler }

}  // namespace clarimond::helper
