/*
 * Wires the engines above the scan library into it at start-up. registerServices adds one Finder
 * entry to ScannerRegistry for each of the duplicate, similar, and large and old features. Each
 * entry's factory builds its service from the variant that the module's version maps to. It then
 * installs those services and the uninstaller as framework engines. It also gives the Trash
 * watcher a TrashedLeftovers provider, which asks the uninstaller what a trashed application
 * leaves behind.
 */
#include "app/Services.h"

#include <memory>

#include "finders/DuplicateService.h"
#include "finders/LargeAndOldFileService.h"
#include "finders/SimilarService.h"
#include "platform/core/Path.h"
#include "scan/JunkScanners.h"
#include "scan/ScanningFramework.h"
#include "status/FolderEventMonitor.h"
#include "uninstall/UninstallerService.h"

namespace clarimond::app {

namespace {

// What the uninstaller finds of a trashed application's leftovers, for the Trash watcher.
class TrashedLeftovers : public TrashedAppLeftovers {
  public:
    // Trailing slashes are trimmed so that the path compares equal to the details' URL paths.
    std::vector<std::string> leftoversOf(const platform::FileURL& application) const override {
        std::string path = application.path();
        platform::trimTrailingSlashes(path);
        auto app = UninstallerService::applicationAt(path);
        // A path the uninstaller does not see as an application has no leftovers.
        if (!app) return {};
        std::vector<std::string> out;
        auto category = UninstallerService::categoryOf(*app, 0, platform::Layout::current());
        for (const auto& d : category->details)
            if (d->url.path() != path) out.push_back(d->url.path());
        return out;
    }
};

}  // namespace

void registerServices() {
    ScannerRegistry::add(ScannerEntry{kDuplicateFeatureFinder, ScannerKind::Finder,
                                      [](const ModuleInfo& module) -> std::unique_ptr<Service> {
                                          // A module version with no known variant gets no
                                          // service: the factory returns nullptr instead of a
                                          // service built for another version.
                                          auto variant = duplicateVariantOf(module.version);
                                          if (!variant) return nullptr;
                                          return std::make_unique<DuplicateService>(*variant);
                                      }});
    DuplicateService::installAsFrameworkEngine();
    ScannerRegistry::add(ScannerEntry{kSimilarFeatureFinder, ScannerKind::Finder,
                                      [](const ModuleInfo& module) -> std::unique_ptr<Service> {
                                          auto variant = similarVariantOf(module.version);
                                          if (!variant) return nullptr;
                                          return std::make_unique<SimilarService>(*variant);
                                      }});
    SimilarService::installAsFrameworkEngine();
    ScannerRegistry::add(ScannerEntry{kLargeAndOldFeatureFinder, ScannerKind::Finder,
                                      [](const ModuleInfo& module) -> std::unique_ptr<Service> {
                                          auto variant = largeAndOldVariantOf(module.version);
                                          if (!variant) return nullptr;
                                          return std::make_unique<LargeAndOldFileService>(*variant);
                                      }});
    LargeAndOldFileService::installAsFrameworkEngine();
    UninstallerService::installAsFrameworkEngine();
    // The provider is shared, so the Trash watcher asks it directly when an application is
    // trashed.
    TrashedAppLeftovers::setProvider(std::make_shared<TrashedLeftovers>());
}

}  // namespace clarimond::app
