/*
 * Keeps the process's single helper connection and its proxy behind one mutex, and installs or
 * removes the helper through an authorizer. helperProxy installs first when isHelperCurrent fails,
 * then reuses a valid proxy or wraps a fresh connection. An ended connection's invalidation
 * handler posts dropIfCurrent to the main queue, which clears the stored pair only if it still
 * belongs to that connection. Install and uninstall forget the pair, and the "<label>-Install"
 * default records the running version that installed.
 */
#include "helper/PrivilegeHelper.h"

#include "platform/fs/FileSystem.h"
#include "platform/run/Dispatch.h"
#include "platform/system/Bundle.h"
#include "platform/system/Layout.h"
#include "platform/system/ServiceManager.h"
#include "platform/system/UserDefaults.h"

namespace clarimond {

using platform::Layout;
using platform::ServiceManager;

namespace {
const char* kUnreachable = "HelperTool as? HelperProtocol";

std::string runningVersion() {
    std::string v = platform::Bundle::main().bundleVersion();
    // An empty bundle version falls back to kDefaultVersion, so the recorded and compared versions
    // match even without one.
    return v.empty() ? PrivilegeHelper::kDefaultVersion : v;
}
}  // namespace

PrivilegeHelper& PrivilegeHelper::shared() {
    // Held by a shared_ptr so weak_from_this in connection() yields a usable weak pointer.
    static std::shared_ptr<PrivilegeHelper> instance(new PrivilegeHelper());
    return *instance;
}

std::shared_ptr<platform::XPCConnection> PrivilegeHelper::helpConnect() const {
    std::lock_guard lock(mutex_);
    return helpConnect_;
}

std::shared_ptr<HelperProtocol> PrivilegeHelper::helpTool() const {
    std::lock_guard lock(mutex_);
    return helpTool_;
}

void PrivilegeHelper::setAuthorizer(std::shared_ptr<platform::Authorizer> authorizer) {
    std::lock_guard lock(mutex_);
    authorizer_ = std::move(authorizer);
}

std::shared_ptr<platform::Authorizer> PrivilegeHelper::authorizer() {
    std::lock_guard lock(mutex_);
    // Built lazily and kept until setAuthorizer replaces it or reset() clears it.
    if (!authorizer_) authorizer_ = platform::Authorizer::forLayout(Layout::current());
    return authorizer_;
}

void PrivilegeHelper::forget() {
    std::shared_ptr<platform::XPCConnection> connection;
    std::shared_ptr<HelperProtocol> tool;
    {
        std::lock_guard lock(mutex_);
        // Swapping into locals moves the last references out, so their destructors run after the
        // lock is released.
        connection.swap(helpConnect_);
        tool.swap(helpTool_);
    }
    // Released outside the lock: ending a connection joins its reader.
}

void PrivilegeHelper::reset() {
    forget();
    std::lock_guard lock(mutex_);
    authorizer_.reset();
}

std::pair<std::shared_ptr<HelperProtocol>, std::string> PrivilegeHelper::helperProxy(
    const std::string& label, const std::string& domain) {
    if (!isHelperCurrent(label)) {
        std::string message = installHelper(domain, label);
        if (!message.empty()) return {nullptr, message};
    }
    // A stored proxy is reused only while its connection is still valid.
    if (auto tool = helpTool(); tool && tool->isValid()) return {tool, ""};
    auto conn = connection(label);
    if (!conn) return {nullptr, kUnreachable};
    auto proxy = std::make_shared<HelperProxy>(conn);
    std::lock_guard lock(mutex_);
    helpTool_ = proxy;
    return {proxy, ""};
}

void PrivilegeHelper::dropIfCurrent(const std::weak_ptr<PrivilegeHelper>& weakHelper,
                                    const std::weak_ptr<platform::XPCConnection>& weakConnection) {
    // This runs later on the main queue, so the singleton or the connection may already be gone;
    // either case leaves nothing to do.
    auto helper = weakHelper.lock();
    if (!helper) return;
    std::shared_ptr<platform::XPCConnection> connection;
    std::shared_ptr<HelperProtocol> tool;
    {
        std::lock_guard lock(helper->mutex_);
        // A later connection may have replaced the one that ended; leave that one alone.
        auto ended = weakConnection.lock();
        if (!ended || helper->helpConnect_ != ended) return;
        connection.swap(helper->helpConnect_);
        tool.swap(helper->helpTool_);
    }
}

std::shared_ptr<platform::XPCConnection> PrivilegeHelper::connection(const std::string& label) {
    if (auto existing = helpConnect(); existing && existing->isValid()) return existing;
    const Layout& layout = Layout::current();
    auto files = ServiceManager::files(layout, label);
    auto conn = platform::XPCConnection::create(files.socket,
                                                ServiceManager::onDemandCommand(layout, label));
    std::weak_ptr<PrivilegeHelper> weakSelf = weak_from_this();
    std::weak_ptr<platform::XPCConnection> weakConn = conn;
    // Weak captures stop the handler from keeping the helper or its own connection alive.
    conn->setInvalidationHandler([weakSelf, weakConn] {
        platform::MainQueue::shared().async(
            [weakSelf, weakConn] { dropIfCurrent(weakSelf, weakConn); });
    });
    // A connection that fails to start is not stored, so any earlier one stays in place.
    if (!conn->resume()) return nullptr;
    std::shared_ptr<platform::XPCConnection> old;
    {
        std::lock_guard lock(mutex_);
        // Keeping the replaced connection in old delays its release until the lock is dropped.
        old = helpConnect_;
        helpConnect_ = conn;
    }
    return conn;
}

bool PrivilegeHelper::isHelperCurrent(const std::string& label) {
    const Layout& layout = Layout::current();
    auto files = ServiceManager::files(layout, label);
    // The five tests in order: the service description exists, the tool's attributes can be read,
    // the tool is at most kMaxHelperToolSize bytes, ReInstallHelper is true, and the recorded
    // install version equals the running version. A missing or false ReInstallHelper makes every
    // call reinstall.
    if (!platform::fileExists(files.serviceDescription)) return false;
    auto tool = platform::resourceValues(files.tool);
    if (!tool) return false;
    if (tool->fileSize > kMaxHelperToolSize) return false;
    const platform::PlistValue* reinstall =
        platform::Bundle::main().infoDictionary().get("ReInstallHelper");
    if (!reinstall || !reinstall->asBool().value_or(false)) return false;
    auto recorded = platform::UserDefaults::standard().string(label + "-Install");
    return recorded && *recorded == runningVersion();
}

PrivilegeInstallResult PrivilegeHelper::install(const std::string& domain,
                                                const std::string& label) {
    PrivilegeInstallResult result = PrivilegeInstallResult::success();
    // A failing step only picks the result; control still reaches forget() below.
    auto auth = authorizer();
    if (!auth->createAuthorization()) {
        result = PrivilegeInstallResult::authorizationFail();
    } else if (!auth->acquireRight(domain)) {
        result = PrivilegeInstallResult::getAdmainFail();
    } else {
        // A private root's helper is started on demand by this very process, so it serves
        // this process's user whatever SUDO_UID or the layout's login say; the real system's
        // serves the user the administrator installs it for.
        const Layout& layout = Layout::current();
        uid_t served = layout.root().empty() ? platform::servedUserID(layout.login())
                                             : platform::currentUserID();
        auto outcome = ServiceManager::bless(domain, label, *auth, layout, served);
        if (!outcome.authorized)
            result = PrivilegeInstallResult::getAdmainFail();
        else if (outcome.code != 0)
            result = PrivilegeInstallResult::blessError(outcome.code);
        else
            platform::UserDefaults::standard().set(label + "-Install", runningVersion());
    }
    // Dropped even on success, so the next connection() reaches the newly installed tool.
    forget();
    return result;
}

std::string PrivilegeHelper::installHelper(const std::string& domain, const std::string& label) {
    return install(domain, label).message();
}

std::string PrivilegeHelper::uninstallHelper(const std::string& label) {
    // Forgotten first so no stored connection outlives the helper being removed.
    forget();
    auto auth = authorizer();
    if (!auth->createAuthorization()) return PrivilegeInstallResult::authorizationFail().message();
    if (!auth->acquireRight(ServiceManager::kSystemDomain))
        return PrivilegeInstallResult::getAdmainFail().message();
    auto outcome = ServiceManager::unbless(label, *auth, Layout::current());
    if (!outcome.authorized) return PrivilegeInstallResult::getAdmainFail().message();
    if (outcome.code != 0) return PrivilegeInstallResult::blessError(outcome.code).message();
    // Without the record, isHelperCurrent fails until the next install.
    platform::UserDefaults::standard().remove(label + "-Install");
    return "";
}

}  // namespace clarimond
