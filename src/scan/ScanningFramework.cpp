/*
 * Fronts the scanning-framework calls with replaceable engines. Each service keeps one engine
 * function in a function-local static slot guarded by a mutex, and setEngine replaces it. A scan
 * call copies the engine out under the lock, then runs it on the given dispatch queue, or inline
 * when none is given, so no lock is held while an engine works. When no engine is installed,
 * answerEmpty completes the feature with nothing found. The file also reads module catalogs, loads
 * the duplicate size limit from user defaults, and serializes log lines.
 */
#include "scan/ScanningFramework.h"

#include <limits>
#include <mutex>

#include "model/Modules.h"
#include "platform/core/Log.h"
#include "platform/formats/Plist.h"
#include "platform/system/Layout.h"
#include "platform/system/UserDefaults.h"
#include "scan/Service.h"

namespace clarimond {

namespace {

// Guards the duplicate engine slot and also, further down, the large-and-old engine slot.
std::mutex engineMutex;
DuplicateScanService::Engine& engineSlot() {
    static DuplicateScanService::Engine engine;
    return engine;
}

std::mutex similarEngineMutex;
SimilarScanService::Engine& similarEngineSlot() {
    static SimilarScanService::Engine engine;
    return engine;
}

// An engine that is not there yet: the feature comes back empty, and completes.
void answerEmpty(const FeatureInfoPtr& feature, const FrameworkCallbacks& callbacks,
                 const std::shared_ptr<platform::SerialQueue>& dispatch) {
    // Feature and callbacks are captured by value so the queued work does not depend on the
    // caller's arguments. Every category loses its details and its size is set to 0, then percent
    // reports 1.0, the finder is marked finished and done gets a total of 0. With a null feature
    // the clearing and status are skipped, and done receives null.
    auto run = [feature, callbacks] {
        if (feature)
            for (const auto& c : feature->categoryInfo) {
                c->details.clear();
                c->size = 0;
            }
        if (callbacks.showPercent) callbacks.showPercent(1.0);
        if (feature) Service::setScanStatus(feature->finder, kScanFinished);
        if (callbacks.done) callbacks.done(feature, 0);
    };
    // With no dispatch queue the whole empty answer, callbacks included, happens before the scan
    // call returns.
    if (dispatch)
        dispatch->async(run);
    else
        run();
}

}  // namespace

std::vector<ModuleInfoPtr> ModuleInformation::getModule(const std::string& moduleFile,
                                                        platform::Error* error) {
    auto plist = platform::PlistValue::readFile(moduleFile);
    // Null when the file cannot be read as a property list; error then names moduleFile.
    if (!plist) {
        if (error)
            *error = platform::Error::because("missing or not a property list",
                                              platform::ErrorCode::Other, moduleFile);
        return {};
    }
    // On a parse error the whole list is dropped, even modules that parsed, and error carries the
    // message. On success error is reset to an empty Error.
    auto result = Modules::parse(*plist, moduleFile, platform::Layout::current());
    if (error)
        *error = result.error.empty() ? platform::Error{} : platform::Error::because(result.error);
    return result.error.empty() ? result.modules : std::vector<ModuleInfoPtr>{};
}

FeatureInfoPtr ModuleInformation::featureWithFinder(const std::vector<ModuleInfoPtr>& modules,
                                                    int64_t finder) {
    // Modules are searched in order and the first match wins, so a finder present in two modules
    // resolves to the earlier module's feature.
    for (const auto& m : modules)
        if (auto f = Modules::featureWithFinder(*m, finder)) return f;
    return nullptr;
}

std::map<int64_t, std::string> DuplicateScanService::childrenCateogryDict;
// 512 KB, which limitBytes turns into 524288 bytes, until loadLimitSize replaces it.
int64_t DuplicateScanService::limitSize = 512;

std::map<int64_t, std::string> DuplicateScanService::defaultCategoryDict() {
    return {{0, "File"},    {1, "Folder"}, {2, "Document"}, {3, "Media"},
            {4, "Picture"}, {5, "Other"},  {6, "Archive"}};
}

void DuplicateScanService::loadLimitSize() {
    // Only a stored value of zero or more replaces limitSize; a negative one keeps the old limit.
    // A stored 0 is accepted and later becomes a 0-byte limit.
    if (auto v = platform::UserDefaults::standard().integer("DuplicateLitmitSize"))
        if (*v >= 0) limitSize = *v;
}

int64_t DuplicateScanService::limitBytes(int64_t kilobytes) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // Zero or negative kilobytes mean no lower size limit: 0 bytes.
    if (kilobytes <= 0) return 0;
    // The check against max/1024 comes before multiplying so the product cannot overflow. For
    // example, 512 gives 524288, and anything above about 9.0e15 KB gives INT64_MAX.
    return kilobytes > kMax / 1024 ? kMax : kilobytes * 1024;
}

std::optional<int64_t> DuplicateScanService::storedLimitBytes() {
    auto kb = platform::UserDefaults::standard().integer("DuplicateLitmitSize");
    // Unlike loadLimitSize, a stored 0 here counts as nothing stored.
    if (!kb || *kb <= 0) return std::nullopt;
    return limitBytes(*kb);
}

void DuplicateScanService::setEngine(Engine engine) {
    std::lock_guard lock(engineMutex);
    engineSlot() = std::move(engine);
}

void DuplicateScanService::scanDuplicate(const FeatureInfoPtr& featureInfo,
                                         const std::vector<std::string>& scanPaths,
                                         const std::string& version, FrameworkCallbacks callbacks,
                                         const std::shared_ptr<platform::SerialQueue>& dispatch,
                                         QualityOfService) {
    // The engine is copied under the lock and called unlocked. A setEngine that races this call
    // swaps the slot without touching the copy, and a slow engine never blocks setEngine.
    Engine engine;
    {
        std::lock_guard lock(engineMutex);
        engine = engineSlot();
    }
    if (!engine) return answerEmpty(featureInfo, callbacks, dispatch);
    // limitSize is read at call time, so a later loadLimitSize does not change a scan that is
    // already queued.
    const int64_t bytes = limitBytes(limitSize);
    auto run = [=] { engine(featureInfo, scanPaths, version, bytes, callbacks); };
    if (dispatch)
        dispatch->async(run);
    else
        run();
}

void SimilarScanService::setEngine(Engine engine) {
    std::lock_guard lock(similarEngineMutex);
    similarEngineSlot() = std::move(engine);
}

void SimilarScanService::scanSimilar(const std::vector<std::string>& scanPaths,
                                     const FeatureInfoPtr& featureInfo, const std::string& version,
                                     int64_t thresholdValue, FrameworkCallbacks callbacks,
                                     const std::shared_ptr<platform::SerialQueue>& dispatch,
                                     QualityOfService) {
    Engine engine;
    {
        std::lock_guard lock(similarEngineMutex);
        engine = similarEngineSlot();
    }
    // Same copy-then-call pattern as scanDuplicate; thresholdValue is passed through unchanged.
    if (!engine) return answerEmpty(featureInfo, callbacks, dispatch);
    auto run = [=] { engine(scanPaths, featureInfo, version, thresholdValue, callbacks); };
    if (dispatch)
        dispatch->async(run);
    else
        run();
}

namespace {
framework::LargeAndOldFileService::Engine& largeAndOldEngineSlot() {
    static framework::LargeAndOldFileService::Engine engine;
    return engine;
}
}  // namespace

void framework::LargeAndOldFileService::setEngine(Engine engine) {
    // Locks engineMutex, the same mutex used for the duplicate engine slot.
    std::lock_guard lock(engineMutex);
    largeAndOldEngineSlot() = std::move(engine);
}

void framework::LargeAndOldFileService::scanLargeAndOldFile(
    const FeatureInfoPtr& featureInfo, const std::string& version, FrameworkCallbacks callbacks,
    const std::shared_ptr<platform::SerialQueue>& dispatch) {
    Engine engine;
    {
        std::lock_guard lock(engineMutex);
        engine = largeAndOldEngineSlot();
    }
    if (!engine) return answerEmpty(featureInfo, callbacks, dispatch);
    auto run = [=] { engine(featureInfo, version, callbacks); };
    if (dispatch)
        dispatch->async(run);
    else
        run();
}

namespace {
std::mutex uninstallEngineMutex;
UninstallScanService::Engine& uninstallEngineSlot() {
    static UninstallScanService::Engine engine;
    return engine;
}
// Copies all three functions under one lock, so the caller gets them as a single consistent
// Engine.
UninstallScanService::Engine uninstallEngine() {
    std::lock_guard lock(uninstallEngineMutex);
    return uninstallEngineSlot();
}
}  // namespace

void UninstallScanService::setEngine(Engine engine) {
    std::lock_guard lock(uninstallEngineMutex);
    uninstallEngineSlot() = std::move(engine);
}

void UninstallScanService::scanUninstallerSoftware(
    const FeatureInfoPtr& featureInfo, const std::string& version, FrameworkCallbacks callbacks,
    const std::shared_ptr<platform::SerialQueue>& dispatch) {
    auto engine = uninstallEngine();
    // Only listApplications is checked, so an Engine that has just listFromApp still answers this
    // call empty.
    if (!engine.listApplications) return answerEmpty(featureInfo, callbacks, dispatch);
    auto run = [=] { engine.listApplications(featureInfo, version, callbacks); };
    if (dispatch)
        dispatch->async(run);
    else
        run();
}

void UninstallScanService::scanListFromApps(
    const FeatureInfoPtr& featureInfo, const CategoryInfoPtr& app, FrameworkCallbacks callbacks,
    const std::vector<std::string>& paths, const std::shared_ptr<platform::SerialQueue>& dispatch) {
    auto engine = uninstallEngine();
    // The check runs inside the queued work. With no listFromApp or no app, this reports 1.0,
    // marks the finder finished and calls done with the app's current size (0 without an app).
    // Unlike answerEmpty, it leaves the app's details untouched.
    auto run = [=] {
        if (engine.listFromApp && app)
            return engine.listFromApp(featureInfo, app, paths, callbacks);
        if (callbacks.showPercent) callbacks.showPercent(1.0);
        if (featureInfo) Service::setScanStatus(featureInfo->finder, kScanFinished);
        if (callbacks.done) callbacks.done(featureInfo, app ? app->size : 0);
    };
    if (dispatch)
        dispatch->async(run);
    else
        run();
}

std::vector<std::string> UninstallScanService::getAllCommonPath() {
    auto engine = uninstallEngine();
    // Empty when no commonPaths function is installed.
    return engine.commonPaths ? engine.commonPaths() : std::vector<std::string>{};
}

void UninstallScanService::suspendFinish(const FeatureInfoPtr& featureInfo) {
    // Same as stopScan: sets status 2 for the feature's finder.
    SuperScanService::stopScan(featureInfo);
}

void SuperScanService::stopScan(const FeatureInfoPtr& featureInfo) {
    // Through setScanStatus, status 2 also fires the stop token attached to this finder. A null
    // feature does nothing.
    if (featureInfo) Service::setScanStatus(featureInfo->finder, kScanStopRequested);
}

namespace {
std::mutex optimizationEngineMutex;
OptimizationService::Engine& optimizationEngineSlot() {
    static OptimizationService::Engine engine;
    return engine;
}
}  // namespace

void OptimizationService::setEngine(Engine engine) {
    std::lock_guard lock(optimizationEngineMutex);
    optimizationEngineSlot() = std::move(engine);
}

OptimizationService::Permissions OptimizationService::singleApplicationPermission(
    const std::string& bundleID) {
    Engine engine;
    {
        std::lock_guard lock(optimizationEngineMutex);
        engine = optimizationEngineSlot();
    }
    // Without an installed engine the answer is an empty map.
    return engine ? engine(bundleID) : Permissions{};
}

LogService& LogService::shard() {
    // Allocated once and never deleted, so the logger stays usable while other statics are
    // destroyed at exit.
    static LogService* service = new LogService();
    return *service;
}

void LogService::log(std::string_view line) {
    // The text and its newline are built before the lock is taken, so the locked section holds
    // only the write.
    std::string text(line);
    text += '\n';
    // Whole lines: two threads logging at once never interleave within a line.
    std::lock_guard lock(mutex_);
    platform::logToStandardError(text);
}

}  // namespace clarimond
