/*
 * Reads the bundle's property-list catalogs into two shapes: the nested module, feature, category
 * and location records of Modules, and the flatter value records of AppModuleService. Each load
 * finds the catalog file from the product name and the layout's suffix, reads it, and hands the
 * tree to parse. parse walks each level with a Reader that writes only the first missing or
 * mistyped key into the result's error string, and it stops at the check after that level, so a
 * failed result still holds the modules finished before the fault. Each shared() builds its result
 * once per process and returns that same object afterwards.
 */
#include "model/Modules.h"

#include <mutex>

namespace clarimond {

namespace {

using platform::PlistValue;

// Reads required keys of one dictionary, remembering the first missing or mistyped key.
class Reader {
  public:
    // error is held by reference, so every Reader of one parse writes into the same result error;
    // the Reader must not outlive that string or the dictionary.
    Reader(const PlistValue& dict, std::string where, std::string& error)
        : dict_(dict), where_(std::move(where)), error_(error) {}

    // An absent optional key gives an empty string with no error, but a key that is present with
    // another type always fails, even when required is false.
    std::string str(const char* key, bool required = true) {
        const PlistValue* v = dict_.get(key);
        if (!v) {
            if (required) fail(key, "missing");
            return {};
        }
        if (auto s = v->asString()) return *s;
        fail(key, "not a string");
        return {};
    }
    // Booleans are accepted as 1 or 0, so a status written as true reads as 1; absent or failed
    // keys read as 0.
    int64_t integer(const char* key, bool required = true) {
        const PlistValue* v = dict_.get(key);
        if (!v) {
            if (required) fail(key, "missing");
            return 0;
        }
        if (auto i = v->asInteger()) return *i;
        if (auto b = v->asBool()) return *b ? 1 : 0;
        fail(key, "not an integer");
        return 0;
    }
    // Returns null both when the key is absent and on failure; only a required key or a wrong type
    // sets the error.
    const PlistValue::Array* array(const char* key, bool required) {
        const PlistValue* v = dict_.get(key);
        if (!v) {
            if (required) fail(key, "missing");
            return nullptr;
        }
        if (const auto* a = v->asArray()) return a;
        fail(key, "not an array");
        return nullptr;
    }
    bool has(const char* key) const { return dict_.get(key) != nullptr; }

  private:
    // Only the first failure is kept, so the message names the first fault in reading order, such
    // as where + ": key \"title\" missing".
    void fail(const char* key, const char* what) {
        if (error_.empty()) error_ = where_ + ": key \"" + key + "\" " + what;
    }
    const PlistValue& dict_;
    std::string where_;
    std::string& error_;
};

// fileName is set even when the resource is not found, so the caller can name the file it looked
// for; an empty return means not found.
std::string catalogPath(const platform::Bundle& bundle, const platform::Layout& layout,
                        const std::string& suffix, std::string& fileName) {
    std::string name = bundle.productName() + suffix + layout.catalogSuffix();
    fileName = name + ".plist";
    return bundle.pathForResource(name, "plist").value_or("");
}

}  // namespace

// Any other type, including an empty one, gives Status.
ModuleKind Modules::moduleKind(const std::string& type) {
    if (type == "Cleaner") return ModuleKind::SizeAndCapacity;
    if (type == "ToolKit") return ModuleKind::Feature;
    return ModuleKind::Status;
}

// The feature's "type" key is optional, so an absent type reads as empty and gives Clean, as does
// any unknown text.
FeatureKind Modules::featureKind(const std::string& type) {
    if (type == "Similar") return FeatureKind::Similar;
    if (type == "Script") return FeatureKind::Script;
    if (type == "Duplicate") return FeatureKind::Duplicate;
    return FeatureKind::Clean;
}

// A linear search over a fixed table; names not in it, such as "Default" or "Script", give Clean.
CategoryKind Modules::categoryKind(const std::string& type) {
    static const std::pair<const char*, CategoryKind> table[] = {
        {"LargeAndOldFiles", CategoryKind::LargeAndOldFiles},
        {"Localization", CategoryKind::Localization},
        {"SystemCache", CategoryKind::SystemCache},
        {"PhotoCache", CategoryKind::PhotoCache},
        {"Sleep", CategoryKind::Sleep},
        {"Battery", CategoryKind::Battery},
        {"DNS", CategoryKind::DNS},
        {"EmailAttachment", CategoryKind::EmailAttachment},
        {"LargeAndOldFilesLargeThan100", CategoryKind::LargeAndOldFilesLargeThan100},
        {"LargeAndOldFilesBetween5To100", CategoryKind::LargeAndOldFilesBetween5To100},
        {"LargeAndOldFilesOldThan1Year", CategoryKind::LargeAndOldFilesOldThan1Year},
        {"LargeAndOldFilesOldThan30Days", CategoryKind::LargeAndOldFilesOldThan30Days},
        {"WIFISpeed", CategoryKind::WIFISpeed},
        {"WIFISweep", CategoryKind::WIFISweep},
    };
    for (const auto& [text, kind] : table)
        if (type == text) return kind;
    return CategoryKind::Clean;
}

FileURL Modules::expandLocation(const std::string& text, const platform::Layout& layout) {
    static const std::string kTilde = "file://~/";
    std::string home = platform::percentEncodePath(layout.home()) + "/";
    std::string out;
    // A prefix test; with an empty root the text is kept unchanged.
    if (text.rfind("file:///", 0) == 0 && !layout.root().empty()) {
        out = "file://" + platform::percentEncodePath(layout.root()) + text.substr(7);
    } else {
        out = text;
    }
    // Every occurrence is replaced, not only a leading one; pos moves past the inserted text so a
    // home path that itself contains the pattern is not expanded again.
    for (size_t pos = 0; (pos = out.find(kTilde, pos)) != std::string::npos;) {
        std::string repl = "file://" + home;
        out.replace(pos, kTilde.size(), repl);
        pos += repl.size();
    }
    return FileURL::fromString(out);
}

// The top level is a dictionary keyed by module name; modules are appended in its iteration order
// and sorted by finder at the end.
CatalogResult Modules::parse(const PlistValue& catalog, const std::string& fileName,
                             const platform::Layout& layout) {
    CatalogResult result;
    std::string& err = result.error;
    const auto* modules = catalog.asDict();
    if (!modules) {
        err = fileName + ": the catalog is not a dictionary";
        return result;
    }
    for (const auto& [moduleKey, moduleDict] : *modules) {
        std::string where = fileName + ": module \"" + moduleKey + "\"";
        if (!moduleDict.isDict()) {
            err = where + ": not a dictionary";
            return result;
        }
        Reader m(moduleDict, where, err);
        // All keys are read before the single error check, so the reported key is the first
        // failing one in this order.
        int64_t finder = m.integer("finder");
        std::string type = m.str("type");
        std::string title = m.str("title");
        std::string image = m.str("image");
        std::string description = m.str("description");
        std::string version = m.str("version");
        const auto* features = m.array("module", true);
        // Past this check features is not null, because array with required set to true writes an
        // error whenever it returns null.
        if (!err.empty()) return result;

        std::vector<FeatureInfoPtr> featureInfo;
        for (size_t fi = 0; fi < features->size(); ++fi) {
            const PlistValue& fd = (*features)[fi];
            std::string fwhere = where + " feature " + std::to_string(fi);
            if (!fd.isDict()) {
                err = fwhere + ": not a dictionary";
                return result;
            }
            Reader f(fd, fwhere, err);
            int64_t ffinder = f.integer("finder");
            TickState status = tickStateFrom(f.integer("status"));
            std::string fimage = f.str("image");
            std::string ftitle = f.str("title");
            std::string fdesc = f.str("description");
            // An absent or unknown feature type gives Clean.
            FeatureKind fkind = featureKind(f.str("type", false));
            // Optional: a feature without categories gets empty location and category lists.
            const auto* categories = f.array("category", false);
            if (!err.empty()) return result;

            std::vector<CategoryURL> urls;
            std::vector<CategoryInfoPtr> infos;
            if (categories) {
                for (size_t ci = 0; ci < categories->size(); ++ci) {
                    const PlistValue& cd = (*categories)[ci];
                    std::string cwhere = fwhere + " category " + std::to_string(ci);
                    if (!cd.isDict()) {
                        err = cwhere + ": not a dictionary";
                        return result;
                    }
                    Reader c(cd, cwhere, err);
                    int64_t cfinder = c.integer("finder");
                    TickState cstatus = tickStateFrom(c.integer("status"));
                    std::string ctitle = c.str("title");
                    std::string cimage = c.str("image");
                    std::string cdesc = c.str("description");
                    // Unlike the feature's type, a category's type is required.
                    CategoryKind ckind = categoryKind(c.str("type"));
                    const auto* locations = c.array("urls", false);
                    if (!err.empty()) return result;
                    std::vector<urlInfo> locs;
                    if (locations) {
                        for (size_t li = 0; li < locations->size(); ++li) {
                            const PlistValue& ld = (*locations)[li];
                            std::string lwhere = cwhere + " location " + std::to_string(li);
                            if (!ld.isDict()) {
                                err = lwhere + ": not a dictionary";
                                return result;
                            }
                            Reader l(ld, lwhere, err);
                            urlInfo u;
                            u.state = l.integer("status");
                            u.url = expandLocation(l.str("url"), layout);
                            u.type = l.str("type");
                            if (!err.empty()) return result;
                            locs.push_back(std::move(u));
                        }
                    }
                    // Each category gives a location entry and a record with the same finder; both
                    // lists are built in the same order and stable-sorted by the same key, so
                    // entry i of one matches entry i of the other.
                    urls.push_back(CategoryURL{cfinder, std::move(locs), cimage, std::nullopt});
                    // Size starts at 0 with no details; only the catalog's fields are known here.
                    infos.push_back(std::make_shared<CategoryInfo>(cstatus, cfinder, ctitle, cimage,
                                                                   std::nullopt, 0, cdesc, ckind,
                                                                   std::vector<DetailInfoPtr>{}));
                }
            }
            auto feature =
                std::make_shared<FeatureInfo>(ffinder, fkind, status, fimage, std::nullopt, ftitle,
                                              fdesc, std::move(urls), std::move(infos));
            sortCategories(*feature);
            featureInfo.push_back(std::move(feature));
        }
        result.modules.push_back(std::make_shared<ModuleInfo>(finder, moduleKind(type), type, title,
                                                              image, description, version,
                                                              std::move(featureInfo)));
    }
    // Not reached after an error, so a failed result keeps its modules in catalog order.
    sortModules(result.modules);
    return result;
}

// The product-name check comes before the path check, so an empty name is reported as a missing
// Info.plist key rather than as a file not found.
CatalogResult Modules::load(const platform::Bundle& bundle, const platform::Layout& layout) {
    std::string fileName;
    std::string path = catalogPath(bundle, layout, "Feature", fileName);
    if (bundle.productName().empty())
        return {{}, bundle.resourcePath() + "/Info.plist: key \"File Name\" missing"};
    if (path.empty()) return {{}, bundle.resourcePath() + "/" + fileName + ": not found"};
    platform::Error why;
    auto plist = PlistValue::readFile(path, &why);
    if (!plist) return {{}, path + ": not a readable property list (" + why.message() + ")"};
    return parse(*plist, path, layout);
}

// call_once makes concurrent first callers wait for a single load; a failed load is cached too and
// never retried. The result is allocated and never freed, so the returned reference outlives
// static destruction.
const CatalogResult& Modules::shared() {
    static std::once_flag once;
    static CatalogResult* result = nullptr;
    std::call_once(once, [] {
        result = new CatalogResult(load(platform::Bundle::main(), platform::Layout::current()));
    });
    return *result;
}

ModuleInfoPtr Modules::moduleWithFinder(const std::vector<ModuleInfoPtr>& modules, int64_t finder) {
    for (const auto& m : modules)
        if (m->finder == finder) return m;
    return nullptr;
}

FeatureInfoPtr Modules::featureWithFinder(const ModuleInfo& module, int64_t finder) {
    for (const auto& f : module.featureInfo)
        if (f->finder == finder) return f;
    return nullptr;
}

// The older catalog is an array, so modules are named by index in error messages and keep array
// order without sorting.
AppModuleService::Result AppModuleService::parse(const PlistValue& catalog,
                                                 const std::string& fileName,
                                                 const platform::Layout& layout) {
    Result result;
    std::string& err = result.error;
    const auto* modules = catalog.asArray();
    if (!modules) {
        err = fileName + ": the catalog is not an array";
        return result;
    }
    // A location is either a bare string (type "Folder", checked 0) or a dictionary whose url is
    // required and whose type and checked are optional; anything else sets the error if none is
    // set and gives no location.
    auto folderUrl = [&](const PlistValue& v,
                         const std::string& where) -> std::optional<FolderUrl> {
        if (auto s = v.asString())
            return FolderUrl(Modules::expandLocation(*s, layout).absoluteString(), "Folder", 0);
        if (v.isDict()) {
            Reader r(v, where, err);
            std::string url = r.str("url");
            std::string type = r.str("type", false);
            int64_t checked = r.integer("checked", false);
            return FolderUrl(Modules::expandLocation(url, layout).absoluteString(),
                             type.empty() ? "Folder" : type, checked);
        }
        if (err.empty()) err = where + ": not a location";
        return std::nullopt;
    };
    for (size_t mi = 0; mi < modules->size(); ++mi) {
        const PlistValue& md = (*modules)[mi];
        std::string where = fileName + ": module " + std::to_string(mi);
        if (!md.isDict()) {
            err = where + ": not a dictionary";
            return result;
        }
        Reader m(md, where, err);
        Module mod;
        mod.title = m.str("title");
        mod.image = m.str("image");
        mod.tab = m.str("tab");
        mod.description = m.str("description");
        const auto* features = m.array("features", true);
        const auto* categories = m.array("categories", false);
        if (!err.empty()) return result;
        // Feature entries are read without a dictionary check; braced initialisation reads image
        // before description.
        for (size_t fi = 0; fi < features->size(); ++fi) {
            Reader f((*features)[fi], where + " feature " + std::to_string(fi), err);
            mod.features.push_back({f.str("image"), f.str("description")});
        }
        if (categories) {
            // The optional is engaged even for an empty array, so a present but empty "categories"
            // differs from an absent one.
            mod.categories.emplace();
            for (size_t ci = 0; ci < categories->size(); ++ci) {
                const PlistValue& cd = (*categories)[ci];
                std::string cwhere = where + " category " + std::to_string(ci);
                Reader c(cd, cwhere, err);
                Category cat;
                cat.title = c.str("title");
                cat.image = c.str("image");
                cat.description = c.str("description");
                // Read only so that a missing or mistyped state is reported; its value is not
                // kept.
                c.integer("state");
                cat.size = c.integer("size", false);
                cat.type = c.str("type", false);
                if (cat.type.empty()) cat.type = "Folder";
                // Looked up on the dictionary directly, so an absent url is not an error.
                if (const PlistValue* u = cd.get("url")) cat.url = folderUrl(*u, cwhere + " url");
                // A location that fails is left out of urls, and the error it set stops the module
                // at the check below.
                if (const auto* us = c.array("urls", false))
                    for (size_t ui = 0; ui < us->size(); ++ui)
                        if (auto fu = folderUrl((*us)[ui], cwhere + " urls " + std::to_string(ui)))
                            cat.urls.push_back(*fu);
                mod.categories->push_back(std::move(cat));
            }
        }
        // Errors from features and categories are checked once per module, so a faulty module is
        // never appended.
        if (!err.empty()) return result;
        result.modules.push_back(std::move(mod));
    }
    return result;
}

// Unlike Modules::load, an empty product name is not checked here; it only changes the file name
// looked up.
AppModuleService::Result AppModuleService::load(const platform::Bundle& bundle,
                                                const platform::Layout& layout) {
    std::string fileName;
    std::string path = catalogPath(bundle, layout, "Modules", fileName);
    if (path.empty()) return {{}, bundle.resourcePath() + "/" + fileName + ": not found"};
    platform::Error why;
    auto plist = PlistValue::readFile(path, &why);
    if (!plist) return {{}, path + ": not a readable property list (" + why.message() + ")"};
    return parse(*plist, path, layout);
}

const AppModuleService::Result& AppModuleService::shared() {
    static std::once_flag once;
    static Result* result = nullptr;
    std::call_once(once, [] {
        result = new Result(load(platform::Bundle::main(), platform::Layout::current()));
    });
    return *result;
}

// Example: categories of sizes 10 and 20 give 30; a module whose categories are absent gives 0, as
// does an index outside 0..size-1.
int64_t AppModuleService::totalSize(const std::vector<Module>& modules, int64_t moduleIndex) {
    if (moduleIndex < 0 || moduleIndex >= static_cast<int64_t>(modules.size())) return 0;
    const auto& m = modules[moduleIndex];
    if (!m.categories) return 0;
    int64_t total = 0;
    for (const auto& c : *m.categories) total += c.size;
    return total;
}

}  // namespace clarimond
