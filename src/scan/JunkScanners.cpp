#include "scan/JunkScanners.h"

#include "scan/MediaJunkServices.h"
#include "scan/SystemJunkService.h"

namespace clarimond {

std::unique_ptr<Service> junkScannerFor(const ModuleInfo& module, const FeatureInfo& feature) {
    const bool pro = module.version == "pro";
    switch (feature.finder) {
        case 0:
            if (pro) return std::make_unique<SystemJunkService>(SystemJunkService::Variant::full);
            if (module.version == "regular")
                return std::make_unique<SystemJunkService>(SystemJunkService::Variant::reduced);
            return nullptr;
        case 1:
            return pro ? std::make_unique<iPhotoJunkService>() : nullptr;
        case 2:
            return pro ? std::make_unique<EmailJunkService>() : nullptr;
        case 4:
            return pro ? std::make_unique<iTunesJunkService>() : nullptr;
        case 5:
            return pro ? std::make_unique<TrashBinService>() : nullptr;
        default:
            return nullptr;
    }
}

ModuleInfoPtr cleaningModule(const std::vector<ModuleInfoPtr>& modules) {
    for (const auto& m : modules)
        if (m->kind == ModuleKind::SizeAndCapacity) return m;
    return nullptr;
}

}  // namespace clarimond
