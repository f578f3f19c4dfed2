// The scanning-framework calls of the second interface generation, served by our own engines.
// The duplicate and similar-image engines live above this folder (finders); they install
// themselves here through setEngine, so these call sites never depend on them. Engines that are
// not installed yet answer an empty feature.
//
// Threading: the scan calls return at once and run on the dispatch queue given; callbacks
// come from that queue (the caller hops to the main queue before touching an interface).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/ResultTree.h"
#include "platform/core/Error.h"
#include "platform/run/Dispatch.h"

namespace clarimond {

enum class QualityOfService { userInteractive, userInitiated, utility, background };

// Catalog feature finders the second generation uses (looked up by finder, never position).
constexpr int64_t kSimilarFeatureFinder = 3;
constexpr int64_t kLargeAndOldFeatureFinder = 6;
constexpr int64_t kDuplicateFeatureFinder = 7;

class ModuleInformation {
  public:
    // The module list of the catalog file at moduleFile; empty (with error set) when the file
    // is missing or malformed.
    static std::vector<ModuleInfoPtr> getModule(const std::string& moduleFile,
                                                platform::Error* error = nullptr);
    // The feature with the finder in the first module that has it, or null.
    static FeatureInfoPtr featureWithFinder(const std::vector<ModuleInfoPtr>& modules,
                                            int64_t finder);
};

struct FrameworkCallbacks {
    std::function<void(const std::string& path, int64_t bytes)> progress;
    std::function<void(double fraction)> showPercent;
    std::function<void(int64_t categoryIndex, int64_t bytes)> singleDone;
    std::function<void(const FeatureInfoPtr& feature, int64_t total)> done;
};

class DuplicateScanService {
  public:
    // Category titles of the framework's results by index: 0 "File", 1 "Folder", 2 "Document",
    // 3 "Media", 4 "Picture", 5 "Other", 6 "Archive". Set by the caller before a scan.
    static std::map<int64_t, std::string> childrenCateogryDict;
    // Smallest file size considered, in kilobytes.
    static int64_t limitSize;
    // Sets limitSize from the user default "DuplicateLitmitSize" when one is stored.
    static void loadLimitSize();
    // A limit in kilobytes as bytes; a limit too large to count in bytes stays the largest
    // size there is (it admits no file) instead of wrapping around to a small one.
    static int64_t limitBytes(int64_t kilobytes);
    // The stored "DuplicateLitmitSize" as bytes, when a positive one is stored.
    static std::optional<int64_t> storedLimitBytes();
    static std::map<int64_t, std::string> defaultCategoryDict();

    using Engine = std::function<void(
        const FeatureInfoPtr& feature, const std::vector<std::string>& scanPaths,
        const std::string& version, int64_t limitBytes, const FrameworkCallbacks& callbacks)>;
    // Installs the engine that does the work (the duplicate finder installs itself).
    static void setEngine(Engine engine);

    static void scanDuplicate(const FeatureInfoPtr& featureInfo,
                              const std::vector<std::string>& scanPaths, const std::string& version,
                              FrameworkCallbacks callbacks,
                              const std::shared_ptr<platform::SerialQueue>& dispatch,
                              QualityOfService qosClass = QualityOfService::utility);
};

class SimilarScanService {
  public:
    using Engine = std::function<void(const std::vector<std::string>& scanPaths,
                                      const FeatureInfoPtr& feature, const std::string& version,
                                      int64_t thresholdValue, const FrameworkCallbacks& callbacks)>;
    // Installs the engine that does the work (the similar-image finder installs itself).
    static void setEngine(Engine engine);

    // thresholdValue: the largest hash distance at which two pictures are alike.
    static void scanSimilar(const std::vector<std::string>& scanPaths,
                            const FeatureInfoPtr& featureInfo, const std::string& version,
                            int64_t thresholdValue, FrameworkCallbacks callbacks,
                            const std::shared_ptr<platform::SerialQueue>& dispatch,
                            QualityOfService qosClass = QualityOfService::utility);
};

// The framework's class shares its name with the in-app engine (finders), as the two
// frameworks' classes do; its namespace tells them apart.
namespace framework {
class LargeAndOldFileService {
  public:
    // Searches the home folder (no scan path is passed); fills the feature's four categories.
    static void scanLargeAndOldFile(const FeatureInfoPtr& featureInfo, const std::string& version,
                                    FrameworkCallbacks callbacks,
                                    const std::shared_ptr<platform::SerialQueue>& dispatch);

    using Engine = std::function<void(const FeatureInfoPtr& feature, const std::string& version,
                                      const FrameworkCallbacks& callbacks)>;
    // Installs the engine that does the work (the large-and-old finder installs itself).
    static void setEngine(Engine engine);
};
}  // namespace framework

class UninstallScanService {
  public:
    // The work behind the calls (the uninstaller installs itself). listApplications fills the
    // feature with one category per application; listFromApp fills the one application's
    // category with its bundle and the leftovers found in paths (every leftover location when
    // empty); both run on the dispatch queue and end with done. commonPaths answers
    // getAllCommonPath.
    struct Engine {
        std::function<void(const FeatureInfoPtr& feature, const std::string& version,
                           const FrameworkCallbacks& callbacks)>
            listApplications;
        std::function<void(const FeatureInfoPtr& feature, const CategoryInfoPtr& app,
                           const std::vector<std::string>& paths,
                           const FrameworkCallbacks& callbacks)>
            listFromApp;
        std::function<std::vector<std::string>()> commonPaths;
    };
    static void setEngine(Engine engine);

    static void scanUninstallerSoftware(const FeatureInfoPtr& featureInfo,
                                        const std::string& version, FrameworkCallbacks callbacks,
                                        const std::shared_ptr<platform::SerialQueue>& dispatch);
    // One application's related files, into app's details; done receives the feature and the
    // application's total.
    static void scanListFromApps(const FeatureInfoPtr& featureInfo, const CategoryInfoPtr& app,
                                 FrameworkCallbacks callbacks,
                                 const std::vector<std::string>& paths,
                                 const std::shared_ptr<platform::SerialQueue>& dispatch);
    // The leftover locations searched.
    static std::vector<std::string> getAllCommonPath();
    static void suspendFinish(const FeatureInfoPtr& featureInfo);
};

class SuperScanService {
  public:
    // Asks the running scan of the feature to stop (scan status 2); it still completes.
    static void stopScan(const FeatureInfoPtr& featureInfo);
};

class OptimizationService {
  public:
    // What one application may reach, by kind of access -> the things granted (for a Flatpak,
    // its sandbox: "shared" -> {"network", "ipc"}, "filesystems" -> {"home"}, ...). The
    // uninstaller installs the reader, as it reads the same records for its applications.
    using Permissions = std::map<std::string, std::set<std::string>>;
    using Engine = std::function<Permissions(const std::string& bundleID)>;
    static void setEngine(Engine engine);
    // Empty for an application that records none, or before an engine is installed.
    static Permissions singleApplicationPermission(const std::string& bundleID);
};

// The shared logger: lines to the program's one logging facility (standard error, or the
// capture tests set there).
class LogService {
  public:
    static LogService& shard();
    // One line; the line end is added.
    void log(std::string_view line);

  private:
    LogService() = default;
    std::mutex mutex_;
};

}  // namespace clarimond
