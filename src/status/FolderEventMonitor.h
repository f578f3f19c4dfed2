// The Trash watcher: when an application is moved into the user's Trash it posts one user
// notification offering to remove the files the application left elsewhere.
//
// An application is a bundle top (a path whose last component has the extension "app" and
// which does not lie inside a bundle's Contents), and on the Linux layout also an AppImage.
// The program's own bundle (its product name in the last component) is never reported.
// Everything here runs on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/FileURL.h"
#include "platform/fs/FolderWatcher.h"
#include "platform/system/Layout.h"

namespace clarimond {

// What the uninstaller knows of an application's leftovers (caches, preferences, support
// folders). The Trash watcher asks it when the user wants to clean; the default knows none.
class TrashedAppLeftovers {
  public:
    virtual ~TrashedAppLeftovers() = default;
    virtual std::vector<std::string> leftoversOf(const platform::FileURL& application) const {
        return {};
    }
    // The process's provider; the uninstaller installs its own.
    static std::shared_ptr<TrashedAppLeftovers> provider();
    static void setProvider(std::shared_ptr<TrashedAppLeftovers> provider);
};

class FolderEventMonitor {
  public:
    static constexpr const char* kNotificationTitle = "New App move to Trash";
    static constexpr const char* kNotificationSubtitle = "Open our app to clean association file";

    // The watcher follows layout's rules (AppImages count on the Linux layout); productName is
    // excluded from reports (default: the bundle's "File Name").
    explicit FolderEventMonitor(const platform::Layout& layout = platform::Layout::current(),
                                std::string productName = {});
    ~FolderEventMonitor();  // stops
    FolderEventMonitor(const FolderEventMonitor&) = delete;
    FolderEventMonitor& operator=(const FolderEventMonitor&) = delete;

    // The watched folder (the shell sets the layout's Trash).
    std::optional<std::string> trashPath;

    // Starts watching trashPath. False when no watch can be made: then nothing is watched and
    // nothing is posted.
    bool start();
    void stop();
    bool isRunning() const { return watcher_ != nullptr; }

    // Handles one batch of changed paths (what the watch reports; public so that a caller
    // with its own event source can feed it).
    void handleEvents(const std::vector<std::string>& paths);

    // Called for every application reported (after its notification was delivered or not:
    // deliveryError is no failure on success), and for one that left the Trash again (the
    // shell's pending-items update). Both run on the main queue.
    std::function<void(const platform::FileURL& application, const platform::Error& deliveryError)>
        onReported;
    std::function<void(const platform::FileURL& application)> pendingItemsUpdate;

    // Whether path counts as an application under this watcher's rules.
    bool isApplication(const std::string& path) const;

    // Applications reported in this run, and those reported and not yet handled by the
    // uninstaller. Process-wide, by path.
    static std::set<std::string>& trashedApps();
    static std::set<std::string>& pendingUninstalls();

  private:
    platform::LayoutKind layoutKind_;
    std::string productName_;
    std::unique_ptr<platform::FolderWatcher> watcher_;
};

// The bundle-top rule alone: extension "app" on the last component, not inside ".app/Contents/".
bool isBundleTop(const std::string& path);

}  // namespace clarimond
