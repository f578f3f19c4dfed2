// Which junk scanner a scan view runs for a feature of a module.
#pragma once

#include <memory>

#include "model/ResultTree.h"
#include "scan/Service.h"

namespace clarimond {

// The scanner for the feature's finder and the module's version, or null when the feature
// has none (for instance finder 3, whose scan belongs to the similar-image finder).
std::unique_ptr<Service> junkScannerFor(const ModuleInfo& module, const FeatureInfo& feature);

// The cleaning module: the module that holds the junk features (finder 0 system junk).
ModuleInfoPtr cleaningModule(const std::vector<ModuleInfoPtr>& modules);

}  // namespace clarimond
