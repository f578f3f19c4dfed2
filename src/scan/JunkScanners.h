// The scanner registry: which scanner a scan view runs for a feature of the cleaning module,
// keyed by the feature's finder. The junk scanners are built in; the finders' libraries add
// theirs at start-up (app::registerServices), so no switch has to know every scanner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/ResultTree.h"
#include "scan/Service.h"

namespace clarimond {

enum class ScannerKind {
    Junk,    // part of the one-click scan and of `junk scan`
    Finder,  // run from its own screen or command (duplicates, similar, large and old)
};

// Makes the scanner for a module, or null when the module's version has none.
using ScannerFactory = std::function<std::unique_ptr<Service>(const ModuleInfo& module)>;

struct ScannerEntry {
    int64_t finder = 0;
    ScannerKind kind = ScannerKind::Junk;
    ScannerFactory make;
};

class ScannerRegistry {
  public:
    // Adds or replaces the scanner of finder. Call before scans start (not thread-safe
    // against concurrent lookups).
    static void add(ScannerEntry entry);
    // The scanner for the feature in the module, or null.
    static std::unique_ptr<Service> make(const ModuleInfo& module, const FeatureInfo& feature,
                                         std::optional<ScannerKind> kind = std::nullopt);
};

// The junk scanner for the feature's finder and the module's version, or null when the
// feature has none (for instance finder 3, whose scan belongs to the similar-image finder).
std::unique_ptr<Service> junkScannerFor(const ModuleInfo& module, const FeatureInfo& feature);

// The cleaning module: the module that holds the junk features (finder 0 system junk).
ModuleInfoPtr cleaningModule(const std::vector<ModuleInfoPtr>& modules);

}  // namespace clarimond
