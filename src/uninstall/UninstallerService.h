// The uninstaller: the applications a user installed, each with the files it left elsewhere,
// delivered into the Uninstaller feature as one category per application (the bundle first,
// then the leftovers, each a path with its logical size).
//
// Where applications are looked for:
// - macOS layout: the ".app" entries directly in /Applications, then the home folder walked
//   (hidden items and package contents skipped) with the depth rule (folders deeper than 5
//   levels are listed but not entered) and the nested-bundle rule (nothing inside an
//   application's Contents); the 37 system applications are never listed.
// - linux layout: AppImages in ~/Applications, ~/.local/bin and /opt; Flatpak applications of
//   the user and system installations (asked of the flatpak tool); folders in /opt that no
//   Debian package owns. The distribution's packages are not listed.
// Leftovers follow UninstallFolderInfo's rules.
//
// Thread-safety and ownership: run() fills the feature it is given (new category records) and
// must not race with other writers of that feature. Stop: request.stop, or a 2 written into
// the scan-status table for the feature's finder; what was found by then is delivered in a
// completion with stopped = true.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "clean/CleanPlan.h"
#include "model/ResultTree.h"
#include "platform/core/Problem.h"
#include "platform/core/StopToken.h"
#include "platform/run/Run.h"
#include "platform/system/Layout.h"
#include "scan/Service.h"

namespace clarimond {

enum class ApplicationKind { Bundle, AppImage, Flatpak, OptFolder };
const char* kindName(ApplicationKind kind);

struct InstalledApplication {
    std::string name;  // as listed: the bundle name without ".app", the AppImage's name, the
                       // Flatpak application id, the /opt folder's name
    std::string path;  // the bundle, AppImage or folder; a Flatpak's deployment folder
    std::optional<std::string> identifier;
    ApplicationKind kind = ApplicationKind::Bundle;
    bool systemInstallation = false;  // a Flatpak of the system installation
};

// An uninstall as both front ends run it: the Flatpak applications to remove with flatpak
// (first, so their data stays while they are still installed) and the files to remove.
struct UninstallPlan {
    struct Flatpak {
        InstalledApplication app;
        int64_t size = 0;
    };
    std::vector<Flatpak> flatpaks;
    CleanPlan files;

    int64_t count() const { return files.count() + static_cast<int64_t>(flatpaks.size()); }
    int64_t bytes() const;
};

struct UninstallRequest {
    FeatureInfoPtr feature;  // its categories are replaced
    platform::Layout layout = platform::Layout::current();
    platform::StopToken stop;
    std::function<void(const platform::Progress&)> progress;  // any thread
    // Applications outside the searched places (one moved to the Trash), listed after the
    // others; paths that are no bundle or AppImage are passed over.
    std::vector<std::string> alsoApplications;
};

struct UninstallOutcome {
    FeatureInfoPtr feature;
    std::vector<InstalledApplication> applications;  // one per category, in order
    int64_t total = 0;
    // Folders the search for applications and leftovers could not read.
    std::vector<platform::Problem> problems;
};

class UninstallerService : public Service {
  public:
    // Runs a whole search on the calling thread; sets the feature's scan status to 0 at the
    // start and 1 at the end.
    static platform::Completion<UninstallOutcome> run(const UninstallRequest& request);
    // The run-handle form: returns at once; progress and the completion on the main queue.
    static platform::RunHandlePtr start(UninstallRequest request,
                                        platform::RunObserver<UninstallOutcome> observer);

    // Service: runs on queue, replaces the feature's categories, delivers them in done.
    void scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
              platform::ConcurrentQueue& queue) override;

    // The applications alone, without leftovers or sizes, in listing order.
    static std::vector<InstalledApplication> findApplications(const platform::Layout& layout,
                                                              const platform::StopToken& stop = {});
    // The application at path (a bundle, or an AppImage file), or none.
    static std::optional<InstalledApplication> applicationAt(const std::string& path);
    // The AppImage name rule: the file name without ".AppImage", up to the first "-" or "_"
    // that starts a version ("1.2", "v2") or a machine name ("x86_64", "aarch64", ...):
    // "Foo-1.2-x86_64.AppImage" and "Editor-x86_64.AppImage" are "Foo" and "Editor".
    static std::string appImageName(const std::string& fileName);
    // Whether text is a Flatpak application id (reverse-DNS, at least three parts).
    static bool isFlatpakId(const std::string& text);
    // The version a Flatpak application's installed AppStream metadata states for its newest
    // release (files/share/metainfo or share/appdata of the active deployment); empty for
    // another kind of application or when none is stated.
    static std::string flatpakVersion(const InstalledApplication& app);
    // What a Flatpak application's sandbox grants, from the [Context] group of its metadata
    // (the user installation's, else the system's): key -> the values of its list. Empty for
    // an id that is no installed Flatpak.
    static std::map<std::string, std::set<std::string>> permissionsOf(
        const std::string& id, const platform::Layout& layout);
    // The keywords leftovers are searched by: [identifier, name], and on linux the name in
    // lower case too.
    static std::vector<std::string> keywordsOf(const InstalledApplication& app,
                                               const platform::Layout& layout);
    // The application's category: the bundle (a Flatpak's carries the id "flatpak:ID" and is
    // never removed by path) and its leftovers, sized, with finder = position.
    static CategoryInfoPtr categoryOf(const InstalledApplication& app, int64_t position,
                                      const platform::Layout& layout,
                                      const platform::StopToken& stop = {});

    // The removal of the chosen applications as a clean plan: every detail of their
    // categories, without the bundles when keepApp (and never a Flatpak's folder, which only
    // flatpak removes), each path once (a leftover two applications share is removed once;
    // the first application names it) and nothing inside another entry of the plan.
    static CleanPlan removalPlan(FeatureInfo& feature, const std::vector<int64_t>& chosen,
                                 bool keepApp, int64_t moduleIndex);
    // The removal plan of what is ticked, by the same rules (never a Flatpak's folder, each path
    // once, nothing inside another entry), leaving the ticks as they are: for a screen where
    // the person ticks leftovers one by one.
    static CleanPlan planOfTicked(const FeatureInfo& feature, int64_t moduleIndex);

    // The uninstall of what is ticked: planOfTicked's files, and the Flatpak applications whose
    // own line is ticked. applications is the scan's list, one per category.
    static UninstallPlan uninstallPlanOfTicked(
        const FeatureInfo& feature, const std::vector<InstalledApplication>& applications,
        int64_t moduleIndex);

    // Runs an uninstall: each Flatpak with uninstallFlatpak, then the files as startClean does.
    // The first Flatpak that fails ends the run with its error ("NAME: why"), and no file is
    // removed; a cancel is honoured between the steps. The report counts each Flatpak removed
    // with its size.
    static platform::RunHandlePtr startUninstall(UninstallPlan plan,
                                                 std::vector<CategoryInfoPtr> categories,
                                                 platform::RunObserver<CleanReport> observer);

    // Removes a Flatpak application with "flatpak uninstall" (the system installation's
    // through the privileged helper). completion runs on the main queue with an empty text on
    // success, else why.
    static void uninstallFlatpak(const InstalledApplication& app, const platform::Layout& layout,
                                 std::function<void(const std::string& error)> completion);

    // Serves the scanning framework's UninstallScanService with this engine.
    static void installAsFrameworkEngine();
};

// The empty holder of the uninstaller's screens.
class UninstallService : public Services {};

}  // namespace clarimond
