// The application shell: the start-up sequence (services provider, language, watchers,
// duplicate size limit, first launch) and the termination step. Window work (main window,
// status item, popover, menus) belongs to the desktop front end, which supplies the hooks
// below; the command line runs the same sequence without them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/LocalizationServices.h"
#include "platform/system/UserDefaults.h"
#include "status/EventMonitor.h"
#include "status/FolderEventMonitor.h"

namespace clarimond::app {

// Answers what the system hands the program (documents to open). One per process.
class ServicesProvider {
  public:
    virtual ~ServicesProvider() = default;
    virtual void openFiles(const std::vector<std::string>& paths) = 0;
};
void registerServicesProvider(ServicesProvider* provider);
ServicesProvider* servicesProvider();

// The duplicate scan's size limit as applied at start-up from "DuplicateLitmitSize";
// nullopt leaves the scanner's own default.
std::optional<int64_t> duplicateLimitSize();
void setDuplicateLimitSize(std::optional<int64_t> bytes);

struct LaunchOptions {
    // The window stores a system-derived language choice; the command line follows each run's
    // environment and does not.
    bool storeLanguage = true;
    // A language for this run only (the command line's --lang), a code of the table.
    std::optional<std::string> language;
    // The system's preferred languages; empty: the environment's.
    std::vector<std::string> preferredLanguages;
    // Starts the Trash watcher (the window and `clarimond watch` do).
    bool watchTrash = true;
    // Places excluded from every tool for this run, beside the stored list (--exclude).
    std::vector<std::string> exclude;
};

class AppDelegate : public ServicesProvider {
  public:
    static constexpr const char* kHasLaunchedOnce = "HasLaunchedOnce";
    static constexpr const char* kDuplicateLimitSize = "DuplicateLitmitSize";
    static constexpr const char* kLinkKeys[] = {"support_link", "home_link",     "product_link",
                                                "help_link",    "feedback_link", "facebook_link"};
    static constexpr const char* kInstallLink = "install_link";

    explicit AppDelegate(platform::UserDefaults& defaults = platform::UserDefaults::standard(),
                         LocalizationServices& localization = LocalizationServices::shared());
    ~AppDelegate() override;

    // The start-up sequence. Returns the language chosen.
    LocalizationServices::Selection applicationDidFinishLaunching(const LaunchOptions& options);
    // Whether this launch was the first (and so opened the install page where it could).
    bool wasFirstLaunch() const { return firstLaunch_; }
    // The language chosen at launch and where it came from.
    const LocalizationServices::Selection& languageSelection() const { return language_; }

    // Termination: asks the privileged helper to quit when this run used it. Returns true
    // (the program may end).
    bool applicationShouldTerminate();

    // Documents handed to the program go to onOpenFiles (the archive tool).
    void openFiles(const std::vector<std::string>& paths) override;

    // The address behind a link key, in the current language.
    std::string linkAddress(const std::string& key) const;
    // Opens the key's page through openURL; false when there is no opener or it refused.
    bool openLink(const std::string& key);

    // Hooks a front end supplies. openURL opens a page in the default browser and says whether
    // it was accepted (the command line has none: it never opens a browser). popoverShown and
    // closePopover let the event monitor close the status popover on outside clicks. log
    // receives the shell's diagnostic lines.
    std::function<bool(const std::string& url)> openURL;
    std::function<bool()> popoverShown;
    std::function<void()> closePopover;
    std::function<void(const std::vector<std::string>&)> onOpenFiles;
    std::function<void(const std::string&)> log;

    FolderEventMonitor trashMon;
    std::unique_ptr<EventMonitor> eventMonitor;

  private:
    void diagnostic(const std::string& line) const;
    platform::UserDefaults& defaults_;
    LocalizationServices& localization_;
    bool firstLaunch_ = false;
    LocalizationServices::Selection language_{"en", LocalizationServices::Source::system};
};

}  // namespace clarimond::app
