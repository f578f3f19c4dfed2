// clarimond junk scan, and the one-click clarimond scan.
#include <algorithm>
#include <iostream>

#include "Cli.h"
#include "app/JunkScan.h"
#include "model/Modules.h"
#include "scan/JunkScanners.h"

namespace clarimond::cli {

namespace {

struct ScanOptions {
    int64_t feature = 0;
    bool json = false;
    bool all = false;
    std::string order = "size";
};

nlohmann::json detailJson(const DetailInfo& d) {
    nlohmann::json j = {
        {"findex", d.findex}, {"title", d.title}, {"path", d.url.path()}, {"size", d.size},
        {"kind", kindName(d.kind)}, {"state", d.state}, {"canModify", d.canModify},
        {"date", isoDate(d.date)},
    };
    nlohmann::json children = nlohmann::json::array();
    for (const auto& c : d.children) children.push_back(detailJson(*c));
    j["children"] = std::move(children);
    return j;
}

nlohmann::json featureJson(const FeatureInfo& f, int64_t total, bool stopped) {
    nlohmann::json cats = nlohmann::json::array();
    for (const auto& c : f.categoryInfo) {
        nlohmann::json details = nlohmann::json::array();
        for (const auto& d : c->details) details.push_back(detailJson(*d));
        cats.push_back({{"finder", c->finder}, {"title", c->title}, {"type", kindName(c->type)},
                        {"size", c->size}, {"state", c->state}, {"details", std::move(details)}});
    }
    nlohmann::json j = {{"finder", f.finder}, {"title", f.title}, {"categories", std::move(cats)},
                        {"total", total}};
    if (stopped) j["stopped"] = true;
    return j;
}

template <class T>
std::vector<std::shared_ptr<T>> ordered(const std::vector<std::shared_ptr<T>>& list, bool bySize) {
    auto out = list;
    if (bySize)
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->size > b->size; });
    return out;
}

size_t countDetails(const FeatureInfo& f) {
    size_t n = 0;
    for (const auto& c : f.categoryInfo) n += c->details.size();
    return n;
}

void printFeature(const FeatureInfo& f, int64_t total, const ScanOptions& opt) {
    bool bySize = opt.order == "size";
    std::cout << f.title << ": " << formatBytes(total) << " in " << countDetails(f) << " items\n";
    for (const auto& c : ordered(f.categoryInfo, bySize)) {
        std::cout << "  " << c->title << "  " << formatBytes(c->size);
        if (c->details.empty()) {
            std::cout << "  (nothing found)\n";
            continue;
        }
        std::cout << "  (" << c->details.size() << (c->details.size() == 1 ? " item" : " items") << ")\n";
        auto details = ordered(c->details, bySize);
        size_t shown = opt.all ? details.size() : std::min<size_t>(details.size(), 10);
        for (size_t i = 0; i < shown; ++i) {
            const auto& d = details[i];
            std::cout << "    " << formatBytes(d->size) << "\t" << d->url.path() << "\n";
            auto children = ordered(d->children, bySize);
            size_t cshown = opt.all ? children.size() : std::min<size_t>(children.size(), 5);
            for (size_t k = 0; k < cshown; ++k)
                std::cout << "      " << formatBytes(children[k]->size) << "\t" << children[k]->title << "\n";
            if (cshown < children.size())
                std::cout << "      ... and " << children.size() - cshown << " more\n";
        }
        if (shown < details.size())
            std::cout << "    ... and " << details.size() - shown << " more (--all lists them)\n";
    }
}

// Loads the catalog or says why it cannot.
const std::vector<ModuleInfoPtr>* catalogOrError() {
    const auto& catalog = Modules::shared();
    if (!catalog.error.empty()) {
        std::cerr << "clarimond: the feature catalog is malformed: " << catalog.error << "\n";
        return nullptr;
    }
    return &catalog.modules;
}

app::JunkScanOutcome scanWithProgress(const std::vector<ModuleInfoPtr>& modules, int64_t finder,
                                      const std::string& label) {
    ProgressLine line;
    int64_t found = 0;
    double fraction = 0;
    app::JunkScanObserver obs;
    obs.progress = [&](const std::string& path, int64_t bytes) {
        found += bytes;
        char pct[16];
        std::snprintf(pct, sizeof pct, "%3d%%", static_cast<int>(fraction * 100));
        line.update(std::string(pct) + " " + label + " " + formatBytes(found) + "  " + path);
    };
    obs.percent = [&](double f) { fraction = f; };
    obs.shouldStop = [] { return interrupted(); };
    auto out = app::runJunkScan(modules, finder, obs);
    line.clear();
    return out;
}

int runJunkScanCommand(const ScanOptions& opt) {
    const auto* modules = catalogOrError();
    if (!modules) return kExitFailure;
    installInterruptHandler();
    ModuleInfoPtr module = cleaningModule(*modules);
    FeatureInfoPtr feature = module ? Modules::featureWithFinder(*module, opt.feature) : nullptr;
    if (!feature || !junkScannerFor(*module, *feature)) {
        std::cerr << "clarimond: no junk scan at feature " << opt.feature << "; junk features:";
        if (module)
            for (const auto& f : app::junkFeatures(*module)) std::cerr << " " << f->finder << " (" << f->title << ")";
        std::cerr << "\n";
        return kExitUsage;
    }
    auto out = scanWithProgress(*modules, opt.feature, feature->title);
    if (!out.error.empty()) {
        std::cerr << "clarimond: " << out.error << "\n";
        return kExitFailure;
    }
    if (opt.json) {
        std::cout << featureJson(*out.feature, out.total, out.stopped).dump(2) << "\n";
    } else {
        printFeature(*out.feature, out.total, opt);
        std::cout << (out.stopped ? "Stopped: " : "") << formatBytes(out.total)
                  << " could be cleaned. Nothing was deleted.\n";
    }
    return kExitOk;
}

int runOneClickScan(const ScanOptions& opt) {
    const auto* modules = catalogOrError();
    if (!modules) return kExitFailure;
    installInterruptHandler();
    ModuleInfoPtr module = cleaningModule(*modules);
    if (!module) {
        std::cerr << "clarimond: the catalog has no cleaning module\n";
        return kExitFailure;
    }
    nlohmann::json all = nlohmann::json::array();
    int64_t grand = 0;
    bool stopped = false;
    for (const auto& feature : app::junkFeatures(*module)) {
        if (interrupted()) break;
        auto out = scanWithProgress(*modules, feature->finder, feature->title);
        if (!out.error.empty()) {
            std::cerr << "clarimond: " << out.error << "\n";
            return kExitFailure;
        }
        grand += out.total;
        stopped = stopped || out.stopped;
        if (opt.json) {
            all.push_back(featureJson(*out.feature, out.total, out.stopped));
        } else {
            printFeature(*out.feature, out.total, opt);
            std::cout << "\n";
        }
    }
    if (opt.json) {
        std::cout << all.dump(2) << "\n";
    } else {
        std::cout << (stopped || interrupted() ? "Stopped: " : "") << "Total: " << formatBytes(grand)
                  << " could be cleaned. Nothing was deleted.\n";
    }
    return kExitOk;
}

void addOutputOptions(CLI::App* sub, ScanOptions& opt) {
    sub->add_flag("--json", opt.json, "Print one JSON document");
    sub->add_flag("--all", opt.all, "List every item, not the ten largest per category");
    sub->add_option("--order", opt.order, "size (largest first) or catalog")
        ->check(CLI::IsMember({"size", "catalog"}))
        ->capture_default_str();
}

}  // namespace

void registerJunk(CLI::App& app, const Runner& run) {
    auto* junk = app.add_subcommand("junk", "Junk scan and clean");
    junk->require_subcommand(1);
    auto opt = std::make_shared<ScanOptions>();
    auto* scan = junk->add_subcommand("scan", "Scan one junk feature and show what would be cleaned");
    scan->add_option("--feature", opt->feature, "The feature's finder in the cleaning module")
        ->capture_default_str();
    addOutputOptions(scan, *opt);
    scan->callback([opt, run] { run([opt] { return runJunkScanCommand(*opt); }); });
}

void registerScan(CLI::App& app, const Runner& run) {
    auto opt = std::make_shared<ScanOptions>();
    auto* scan = app.add_subcommand("scan", "One-click scan: every junk feature, one tree");
    addOutputOptions(scan, *opt);
    scan->callback([opt, run] { run([opt] { return runOneClickScan(*opt); }); });
}

}  // namespace clarimond::cli
