/*
 * Holds the scanner table, keyed by feature finder, in which junk scans look up their scanner.
 * Built-in entries cover the system, photo, mail, music, Trash and custom-folder scanners, and
 * ScannerRegistry::add contributes further entries. Each entry's factory decides from the module's
 * version whether to make a scanner. make filters by kind and returns null for anything it cannot
 * build, and cleaningModule picks the catalog module that holds the junk features.
 */
#include "scan/JunkScanners.h"

#include <map>

#include "scan/CustomFolderService.h"
#include "scan/MediaJunkServices.h"
#include "scan/SystemJunkService.h"

namespace clarimond {

namespace {

// The built-in junk scanners. Only "pro" catalogs have the media and Trash scanners; system
// junk also has the reduced variant of "regular" catalogs.
template <class T>
ScannerFactory proOnly() {
    // Any version other than "pro" gets no scanner from this factory.
    return [](const ModuleInfo& m) -> std::unique_ptr<Service> {
        return m.version == "pro" ? std::make_unique<T>() : nullptr;
    };
}

std::map<int64_t, ScannerEntry> builtIn() {
    std::map<int64_t, ScannerEntry> t;
    // Finder 0 makes the full variant for "pro", the reduced variant for "regular", and nothing
    // for any other version.
    t[0] = {0, ScannerKind::Junk, [](const ModuleInfo& m) -> std::unique_ptr<Service> {
                if (m.version == "pro")
                    return std::make_unique<SystemJunkService>(SystemJunkService::Variant::full);
                if (m.version == "regular")
                    return std::make_unique<SystemJunkService>(SystemJunkService::Variant::reduced);
                return nullptr;
            }};
    t[1] = {1, ScannerKind::Junk, proOnly<iPhotoJunkService>()};
    t[2] = {2, ScannerKind::Junk, proOnly<EmailJunkService>()};
    t[4] = {4, ScannerKind::Junk, proOnly<iTunesJunkService>()};
    t[5] = {5, ScannerKind::Junk, proOnly<TrashBinService>()};
    // Finder 8 makes a custom-folder scanner for every module version.
    t[8] = {8, ScannerKind::Junk, [](const ModuleInfo&) -> std::unique_ptr<Service> {
                return std::make_unique<CustomFolderService>();
            }};
    return t;
}

std::map<int64_t, ScannerEntry>& registry() {
    // Built once from the built-in table. The map is never freed, so it is still usable while
    // statics are torn down at exit.
    static auto* r = new std::map<int64_t, ScannerEntry>(builtIn());
    return *r;
}

}  // namespace

// A second entry for the same finder replaces the first.
void ScannerRegistry::add(ScannerEntry entry) { registry()[entry.finder] = std::move(entry); }

std::unique_ptr<Service> ScannerRegistry::make(const ModuleInfo& module, const FeatureInfo& feature,
                                               std::optional<ScannerKind> kind) {
    auto it = registry().find(feature.finder);
    // An unknown finder or an entry with an empty factory gives null, as does an entry whose kind
    // differs from the one asked for.
    if (it == registry().end() || !it->second.make) return nullptr;
    if (kind && it->second.kind != *kind) return nullptr;
    return it->second.make(module);
}

std::unique_ptr<Service> junkScannerFor(const ModuleInfo& module, const FeatureInfo& feature) {
    return ScannerRegistry::make(module, feature, ScannerKind::Junk);
}

ModuleInfoPtr cleaningModule(const std::vector<ModuleInfoPtr>& modules) {
    // The first module of that kind wins; a catalog without one gives null.
    for (const auto& m : modules)
        if (m->kind == ModuleKind::SizeAndCapacity) return m;
    return nullptr;
}

}  // namespace clarimond
