/*
 * Keeps process-wide shell state (the registered services provider and the duplicate size limit)
 * behind one mutex, and runs the delegate's launch and termination steps.
 * applicationDidFinishLaunching registers the delegate first. It then starts the outside-click
 * monitor, picks the language, starts the Trash watcher, applies the stored limit, exclusions and
 * custom folders, and records a first launch last. applicationShouldTerminate stops the watchers
 * and asks the helper to quit. The destructor drops the provider registration only while it still
 * points at this delegate.
 */
#include "app/AppDelegate.h"

#include <mutex>

#include "app/Settings.h"
#include "helper/XPCUtil.h"
#include "platform/fs/FileSystem.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/system/Layout.h"
#include "platform/system/Locale.h"

namespace clarimond::app {

namespace {
// One mutex, made on first use, guards both slots below; each slot is a function-local static, so
// it exists from its first call on.
std::mutex& shellMutex() {
    static std::mutex m;
    return m;
}
ServicesProvider*& providerSlot() {
    static ServicesProvider* p = nullptr;
    return p;
}
std::optional<int64_t>& limitSlot() {
    static std::optional<int64_t> v;
    return v;
}
}  // namespace

void registerServicesProvider(ServicesProvider* provider) {
    std::lock_guard lock(shellMutex());
    providerSlot() = provider;
}
ServicesProvider* servicesProvider() {
    std::lock_guard lock(shellMutex());
    return providerSlot();
}
std::optional<int64_t> duplicateLimitSize() {
    std::lock_guard lock(shellMutex());
    return limitSlot();
}
void setDuplicateLimitSize(std::optional<int64_t> bytes) {
    std::lock_guard lock(shellMutex());
    limitSlot() = bytes;
}

AppDelegate::AppDelegate(platform::UserDefaults& defaults, LocalizationServices& localization)
    : defaults_(defaults), localization_(localization) {
    trashMon.trashPath = platform::Layout::current().trash();
}

AppDelegate::~AppDelegate() {
    // Comparing first means destroying a delegate never unregisters another provider registered
    // after it.
    if (servicesProvider() == this) registerServicesProvider(nullptr);
}

void AppDelegate::diagnostic(const std::string& line) const {
    if (log) log(line);
}

LocalizationServices::Selection AppDelegate::applicationDidFinishLaunching(
    const LaunchOptions& options) {
    registerServicesProvider(this);

    // Outside clicks close the status popover while it is shown.
    eventMonitor = std::make_unique<EventMonitor>(
        EventMonitor::kMouseDownMask, [this](const std::optional<InputEvent>&) {
            // Either hook may be empty, so both are tested; without them the click does nothing.
            if (popoverShown && popoverShown() && closePopover) closePopover();
        });
    eventMonitor->start();

    // A user whose home folder is missing (a mistyped --user under a fake root) gets no
    // preferences folder made for him: nothing is stored then.
    bool homeExists = platform::isDirectoryPath(platform::Layout::current().home());

    LocalizationServices::Selection language;
    if (options.language) {
        localization_.useLanguage(*options.language);
        language = {*options.language, LocalizationServices::Source::option};
    } else {
        // A stored code still wins inside selectAtStart; a system choice is stored only when asked
        // and the home exists, so a missing home leaves the defaults untouched.
        language = localization_.selectAtStart(options.preferredLanguages.empty()
                                                   ? platform::preferredLanguages()
                                                   : options.preferredLanguages,
                                               options.storeLanguage && homeExists);
    }

    if (options.watchTrash && !trashMon.start())
        diagnostic("the Trash cannot be watched: " + trashMon.trashPath.value_or(""));
    language_ = language;

    setDuplicateLimitSize(defaults_.integer(kDuplicateLimitSize));
    applyExclusions(options.exclude, defaults_);
    applyCustomFolders(defaults_);

    // Also needs an existing home, so such a run never counts as a first launch and never opens
    // the install page.
    firstLaunch_ = homeExists && !defaults_.boolean(kHasLaunchedOnce).value_or(false);
    if (firstLaunch_) {
        if (std::string e = defaults_.set(kHasLaunchedOnce, true); !e.empty())
            diagnostic("the first launch could not be recorded: " + e);
        // Logged only when openLink returned true, that is, when the opener accepted the page.
        if (openLink(kInstallLink)) diagnostic("successfully opened");
    }
    return language;
}

bool AppDelegate::applicationShouldTerminate() {
    trashMon.stop();
    if (eventMonitor) eventMonitor->stop();
    // quitXPC sends nothing unless the helper answered in this run.
    XPCUtil::shared().quitXPC();
    platform::stopHelpersStartedOnDemand();
    return true;
}

void AppDelegate::openFiles(const std::vector<std::string>& paths) {
    if (onOpenFiles) onOpenFiles(paths);
}

std::string AppDelegate::linkAddress(const std::string& key) const { return localized(key); }

bool AppDelegate::openLink(const std::string& key) {
    std::string address = linkAddress(key);
    // localized returns the key itself when no table holds it, so an address equal to the key
    // means the key has no address.
    if (!openURL || address == key) return false;
    return openURL(address);
}

}  // namespace clarimond::app
