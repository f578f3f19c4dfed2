#include "app/Services.h"

#include <memory>

#include "finders/DuplicateService.h"
#include "finders/LargeAndOldFileService.h"
#include "finders/SimilarService.h"
#include "scan/JunkScanners.h"
#include "scan/ScanningFramework.h"
#include "uninstall/UninstallerService.h"

namespace clarimond::app {

void registerServices() {
    ScannerRegistry::add(ScannerEntry{kDuplicateFeatureFinder, ScannerKind::Finder,
                                      [](const ModuleInfo& module) -> std::unique_ptr<Service> {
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
}

}  // namespace clarimond::app
