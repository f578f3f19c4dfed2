/*
 * Routes features' operations to the privileged helper and their replies back to per-module
 * receivers. operationWithFolder registers the receiver under its module index, reuses the stored
 * proxy or gets one from PrivilegeHelper, then sends. Each reply passes through handleReply to one
 * of three forwarders, which hand it to the registered receiver or, when there is none, to the
 * console callback. A process-wide flag records whether any reply was handled, and quitXPC checks
 * it.
 */
#include "helper/XPCUtil.h"

#include "helper/PrivilegeHelper.h"
#include "platform/system/Bundle.h"
#include "platform/system/ServiceManager.h"

namespace clarimond {

using platform::PlistValue;

namespace {
std::atomic<bool>& idleFlag() {
    // Starts true and turns false on the first progress or result reply; only reset() sets it
    // back.
    static std::atomic<bool> idle{true};
    return idle;
}
}  // namespace

XPCUtil& XPCUtil::shared() {
    // Allocated once and not freed, so the this captured by reply callbacks stays valid.
    static XPCUtil* instance = new XPCUtil(platform::Bundle::main().productName());
    return *instance;
}

std::string XPCUtil::helperLabel(const std::string& serviceName) {
    std::string brand;
    if (serviceName == "Clarimond")
        brand = "kestrova";
    else if (serviceName == "ClarimondDunmerrow")
        brand = "dunmerrow";
    else if (serviceName == "Tallowmere")
        brand = "pellinor";
    // An unrecognised name leaves brand empty, giving "com..Clarimond.NewHelperTool".
    return "com." + brand + ".Clarimond.NewHelperTool";
}

bool XPCUtil::helperIdle() { return idleFlag().load(); }

void XPCUtil::setConsole(std::function<void(const std::string&)> console) {
    std::lock_guard lock(mutex_);
    console_ = std::move(console);
}

void XPCUtil::console(const std::string& line) {
    std::function<void(const std::string&)> out;
    {
        std::lock_guard lock(mutex_);
        // The callback is copied and called outside the lock, so a console that calls setConsole
        // cannot deadlock.
        out = console_;
    }
    if (out) out(line);
}

std::shared_ptr<DeleteFilesProgressProtocol> XPCUtil::receiver(int64_t moduleIndex) const {
    std::lock_guard lock(mutex_);
    auto it = customerProgress_.find(moduleIndex);
    return it == customerProgress_.end() ? nullptr : it->second;
}

std::shared_ptr<HelperProtocol> XPCUtil::helperTool() const {
    std::lock_guard lock(mutex_);
    return helperTool_;
}

void XPCUtil::reset() {
    std::shared_ptr<HelperProtocol> tool;
    std::map<int64_t, std::shared_ptr<DeleteFilesProgressProtocol>> receivers;
    {
        std::lock_guard lock(mutex_);
        tool.swap(helperTool_);
        receivers.swap(customerProgress_);
    }
    idleFlag() = true;
}

void XPCUtil::operationWithFolder(const PlistValue::Dict& folders,
                                  std::shared_ptr<DeleteFilesProgressProtocol> progress,
                                  int64_t type, int64_t moduleIndex,
                                  std::shared_ptr<const HelperAttachment> attachment) {
    // The displaced receiver waits in replaced, so it is released after the lock is dropped.
    std::shared_ptr<DeleteFilesProgressProtocol> replaced;
    {
        std::lock_guard lock(mutex_);
        auto it = customerProgress_.find(moduleIndex);
        if (it != customerProgress_.end()) replaced = std::move(it->second);
        // A null progress removes the module's earlier receiver, and its later replies go to the
        // console.
        if (progress)
            customerProgress_[moduleIndex] = std::move(progress);
        else if (it != customerProgress_.end())
            customerProgress_.erase(it);
    }
    auto tool = helperTool();
    // A proxy whose connection has ended can carry nothing: connect afresh instead.
    if (!tool || !tool->isValid()) {
        // On failure, the message goes to the receiver just registered for moduleIndex.
        auto [proxy, message] =
            PrivilegeHelper::shared().helperProxy(label(), platform::ServiceManager::kSystemDomain);
        if (!proxy) {
            installFailWithError(message, moduleIndex);
            return;
        }
        tool = proxy;
        std::lock_guard lock(mutex_);
        helperTool_ = proxy;
    }
    // The callback keeps the request's moduleIndex for replies that omit their own index.
    tool->operationWithFolders(
        folders, [this, moduleIndex](const PlistValue& reply) { handleReply(reply, moduleIndex); },
        type, moduleIndex, std::move(attachment));
}

void XPCUtil::handleReply(const PlistValue& reply, int64_t requestModuleIndex) {
    if (const PlistValue* result = reply.get("result"); result && result->asArray()) {
        const auto& a = *result->asArray();
        // Missing or malformed parts take defaults: false, an empty folder dictionary and the
        // request's module index. For example, {"result": [true, {}]} on a module 3 request calls
        // finishedWithResult(true, {}, 3).
        bool ok = !a.empty() && a[0].asBool().value_or(false);
        static const PlistValue::Dict empty;
        const PlistValue::Dict* folders = a.size() > 1 && a[1].asDict() ? a[1].asDict() : &empty;
        int64_t index =
            a.size() > 2 ? a[2].asInteger().value_or(requestModuleIndex) : requestModuleIndex;
        finishedWithResult(ok, *folders, index);
        return;
    }
    if (const PlistValue* progress = reply.get("progress"); progress && progress->asArray()) {
        const auto& a = *progress->asArray();
        // For example, the progress entry ["/tmp/a", 42] sent for module 2 becomes
        // processedWithUrl("/tmp/a", 42, 2).
        std::string path = !a.empty() ? a[0].asString().value_or("") : "";
        int64_t size = a.size() > 1 ? a[1].asInteger().value_or(0) : 0;
        int64_t index =
            a.size() > 2 ? a[2].asInteger().value_or(requestModuleIndex) : requestModuleIndex;
        processedWithUrl(path, size, index);
        return;
    }
    // A non-string error falls back to the text PrivilegeHelper gives when the helper cannot be
    // reached. Any other reply is ignored.
    if (const PlistValue* error = reply.get("error"))
        installFailWithError(error->asString().value_or("HelperTool as? HelperProtocol"),
                             requestModuleIndex);
}

void XPCUtil::processedWithUrl(const std::string& url, int64_t size, int64_t moduleIndex) {
    idleFlag() = false;
    if (auto r = receiver(moduleIndex))
        r->processedWithUrl(url, size, moduleIndex);
    else
        console("Deleted file: " + url);
}

void XPCUtil::finishedWithResult(bool result, const PlistValue::Dict& folders,
                                 int64_t moduleIndex) {
    idleFlag() = false;
    if (auto r = receiver(moduleIndex))
        r->finishedWithResult(result, folders, moduleIndex);
    else
        console(result ? "true" : "false");
}

void XPCUtil::installFailWithError(const std::string& error, int64_t moduleIndex) {
    // Unlike the other two forwarders, this leaves the idle flag alone.
    if (auto r = receiver(moduleIndex))
        r->installFailWithError(error, moduleIndex);
    else
        console(error);
}

void XPCUtil::quitXPC() {
    auto tool = helperTool();
    if (helperIdle() || !tool) return;
    // Sent with no folders, no reply callback and module index -1.
    tool->operationWithFolders({}, {}, kHelperQuit, -1);
}

}  // namespace clarimond
