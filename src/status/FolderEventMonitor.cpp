/*
 * Watches the Trash folder and turns each batch of changed paths into reports. An application path
 * that is newly present is recorded in the process-wide trashedApps and pendingUninstalls sets,
 * triggers one notification, and is passed to onReported. A recorded path that is gone is dropped
 * from trashedApps and passed to pendingItemsUpdate. Applications are recognised by the bundle-top
 * rule and, on the Linux layout, also by AppImage checks. A separate mutex-guarded slot holds the
 * process's TrashedAppLeftovers provider.
 */
#include "status/FolderEventMonitor.h"

#include <mutex>

#include "platform/core/Path.h"
#include "platform/formats/AppImage.h"
#include "platform/fs/FileSystem.h"
#include "platform/system/Bundle.h"
#include "status/NotificationService.h"

namespace clarimond {

namespace {
std::mutex& providerMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<TrashedAppLeftovers>& providerSlot() {
    static std::shared_ptr<TrashedAppLeftovers> p = std::make_shared<TrashedAppLeftovers>();
    return p;
}
}  // namespace

std::shared_ptr<TrashedAppLeftovers> TrashedAppLeftovers::provider() {
    std::lock_guard lock(providerMutex());
    return providerSlot();
}

void TrashedAppLeftovers::setProvider(std::shared_ptr<TrashedAppLeftovers> provider) {
    std::lock_guard lock(providerMutex());
    // A null argument restores the default, so provider() never hands out null.
    providerSlot() = provider ? std::move(provider) : std::make_shared<TrashedAppLeftovers>();
}

// "/T/Foo.app/" is a bundle top once trimmed. "/T/.app" is not, since its dot is first.
// "/T/Foo.app/Contents/Helper.app" is not either, since it lies inside a bundle's Contents.
bool isBundleTop(const std::string& path) {
    std::string p = path;
    platform::trimTrailingSlashes(p);
    std::string last = platform::lastPathComponent(p);
    auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0 || last.substr(dot + 1) != "app") return false;
    return p.find(".app/Contents/") == std::string::npos;
}

FolderEventMonitor::FolderEventMonitor(const platform::Layout& layout, std::string productName)
    : layoutKind_(layout.kind()),
      productName_(productName.empty() ? platform::Bundle::main().productName()
                                       : std::move(productName)) {}

FolderEventMonitor::~FolderEventMonitor() { stop(); }

std::set<std::string>& FolderEventMonitor::trashedApps() {
    static std::set<std::string> s;
    return s;
}

std::set<std::string>& FolderEventMonitor::pendingUninstalls() {
    static std::set<std::string> s;
    return s;
}

bool FolderEventMonitor::start() {
    // Starting twice keeps the existing watch, and with no Trash path nothing is started.
    if (watcher_) return true;
    if (!trashPath || trashPath->empty()) return false;
    auto watcher = std::make_unique<platform::FolderWatcher>(
        *trashPath, [this](const std::vector<platform::FolderEvent>& events) {
            std::vector<std::string> paths;
            paths.reserve(events.size());
            for (const auto& e : events) paths.push_back(e.path);
            handleEvents(paths);
        });
    // The watcher is kept only once its start succeeds, so isRunning stays false after a failure.
    if (!watcher->start()) return false;
    watcher_ = std::move(watcher);
    return true;
}

void FolderEventMonitor::stop() {
    if (watcher_) watcher_->stop();
    watcher_.reset();
}

bool FolderEventMonitor::isApplication(const std::string& path) const {
    if (isBundleTop(path)) return true;
    // On other layouts only bundle tops count.
    if (layoutKind_ != platform::LayoutKind::linux) return false;
    // An AppImage is one file; one that is gone is known by name or by an earlier report.
    if (path.find(".app/Contents/") != std::string::npos) return false;
    return platform::hasAppImageName(platform::lastPathComponent(path)) ||
           trashedApps().count(path) != 0 || platform::isAppImage(path);
}

void FolderEventMonitor::handleEvents(const std::vector<std::string>& paths) {
    // Each path is copied so its trailing slashes can be trimmed before matching against the
    // recorded paths.
    for (std::string path : paths) {
        platform::trimTrailingSlashes(path);
        if (!isApplication(path)) continue;
        bool present = platform::fileExists(path);
        auto& reported = trashedApps();
        platform::FileURL url = platform::FileURL::fromPath(path, platform::isDirectoryPath(path));
        if (!reported.count(path)) {
            // Only an application that is in the Trash now is news; a change that is already
            // undone is not.
            if (!present) continue;
            // The match is a substring test: a product name "Foo" also skips "Foo Helper.app". An
            // empty product name skips nothing.
            if (!productName_.empty() &&
                platform::lastPathComponent(path).find(productName_) != std::string::npos)
                continue;
            reported.insert(path);
            // pendingUninstalls is only added to here; this watcher never removes from it.
            pendingUninstalls().insert(path);
            // Each newly recorded path posts one notification, and its delivery error is handed on
            // to onReported.
            platform::Error error = NotificationService::shared().deliver(
                kNotificationTitle, kNotificationTitle, kNotificationSubtitle);
            if (onReported) onReported(url, error);
        } else if (!present) {
            // It left the Trash (put back, moved elsewhere, or deleted for good). A change to an
            // application that stays in the Trash is not a departure.
            reported.erase(path);
            if (pendingItemsUpdate) pendingItemsUpdate(url);
        }
    }
}

}  // namespace clarimond
