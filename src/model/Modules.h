// The feature catalog: modules, features, categories and scan locations read once per
// process from the bundle's "<product>Feature.plist" (the Linux layout reads
// "<product>Feature-linux.plist"), and the older "<product>Modules.plist" catalog.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/ResultTree.h"
#include "platform/formats/Plist.h"
#include "platform/system/Bundle.h"
#include "platform/system/Layout.h"

namespace clarimond {

struct CatalogResult {
    std::vector<ModuleInfoPtr> modules;
    std::string error;  // empty on success; names the file and the key otherwise
};

class Modules {
  public:
    // The process-wide catalog, loaded on first use from Bundle::main() for Layout::current(),
    // and never rebuilt. Every caller gets the same record objects.
    static const CatalogResult& shared();
    static const std::vector<ModuleInfoPtr>& modelInfo() { return shared().modules; }

    // Loading as such, for tests and tools.
    static CatalogResult load(const platform::Bundle& bundle, const platform::Layout& layout);
    static CatalogResult parse(const platform::PlistValue& catalog, const std::string& fileName,
                               const platform::Layout& layout);

    static ModuleKind moduleKind(const std::string& type);
    static FeatureKind featureKind(const std::string& type);
    static CategoryKind categoryKind(const std::string& type);
    // "file://~/" becomes the user's folder; other file URLs are placed under the layout's
    // root. Text that is not a valid URL gives a URL with an empty path.
    static FileURL expandLocation(const std::string& text, const platform::Layout& layout);

    // The module with the given finder, or null.
    static ModuleInfoPtr moduleWithFinder(const std::vector<ModuleInfoPtr>& modules,
                                          int64_t finder);
    static FeatureInfoPtr featureWithFinder(const ModuleInfo& module, int64_t finder);
};

// The older catalog's value records.
struct Feature {
    std::string image;
    std::string description;
};

struct Category {
    std::string title;
    std::string image;
    int64_t size = 0;
    std::string description;
    std::optional<FolderUrl> url;
    std::vector<FolderUrl> urls;
    std::string type;
    std::vector<FolderInfoPtr> files;
};

struct Module {
    std::string title;
    std::string image;
    std::string tab;
    std::string description;
    std::vector<Feature> features;
    std::optional<std::vector<Category>> categories;
};

class AppModuleService {
  public:
    struct Result {
        std::vector<Module> modules;
        std::string error;
    };
    static const Result& shared();
    static Result load(const platform::Bundle& bundle, const platform::Layout& layout);
    static Result parse(const platform::PlistValue& catalog, const std::string& fileName,
                        const platform::Layout& layout);
    // Sum of the sizes of a module's categories; 0 without categories or for a bad index.
    static int64_t totalSize(const std::vector<Module>& modules, int64_t moduleIndex);
};

}  // namespace clarimond
