/*
 * Builds a temporary machine with the macOS layout, made current for the whole process while it
 * lives, turns catalog plist dictionaries into parsed features, and drives a scan over one of them
 * to its end. catalogLocation and catalogCategory feed catalogFeature, which wraps the categories
 * in a single "Cleaner" module and parses it against the given layout; runScan then records every
 * callback the scanner makes.
 */
#include "support/FakeMachine.h"

#include <gtest/gtest.h>

namespace clarimond::test {

using platform::PlistValue;

// tmp_ is declared before layout_, so the temporary root exists before the layout is built from
// its path.
FakeMachine::FakeMachine(const std::string& login)
    : layout_(platform::Layout::macOS(tmp_.path(), login)) {
    makeDir(layout_.home());
    platform::Layout::setCurrent(layout_);
}

// Resets to the system default rather than to whatever layout was current before, so two
// overlapping FakeMachines leave the default in place.
FakeMachine::~FakeMachine() { platform::Layout::setCurrent(platform::Layout::systemDefault()); }

PlistValue catalogLocation(const std::string& url, const std::string& type) {
    PlistValue l = PlistValue::dict();
    l.set("status", 1);
    l.set("url", url);
    l.set("type", type);
    return l;
}

PlistValue catalogCategory(int finder, const std::string& title, const std::string& type,
                           std::vector<PlistValue> locations, int status) {
    PlistValue c = PlistValue::dict();
    c.set("finder", finder);
    c.set("status", status);
    c.set("title", title);
    c.set("image", "img");
    c.set("description", "");
    c.set("type", type);
    c.set("urls", PlistValue(PlistValue::Array(locations.begin(), locations.end())));
    return c;
}

FeatureInfoPtr catalogFeature(const platform::Layout& layout, int featureFinder,
                              std::vector<PlistValue> categories, const std::string& version,
                              ModuleInfoPtr* moduleOut) {
    PlistValue f = PlistValue::dict();
    f.set("finder", featureFinder);
    f.set("status", 1);
    f.set("image", "i");
    f.set("title", "Feature");
    f.set("description", "");
    f.set("category", PlistValue(PlistValue::Array(categories.begin(), categories.end())));
    PlistValue m = PlistValue::dict();
    m.set("finder", 1);
    m.set("type", "Cleaner");
    m.set("title", "Cleaner");
    m.set("image", "i");
    m.set("description", "");
    m.set("version", version);
    m.set("module", PlistValue(PlistValue::Array{f}));
    PlistValue catalog = PlistValue::dict();
    catalog.set("Cleaner", m);
    // A parse error fails the test but does not stop it; nullptr comes back only when no module
    // was parsed.
    auto r = Modules::parse(catalog, "test", layout);
    EXPECT_EQ(r.error, "");
    if (r.modules.empty()) return nullptr;
    if (moduleOut) *moduleOut = r.modules[0];
    return r.modules[0]->featureInfo[0];
}

ScanRecord runScan(Service& scanner, const FeatureInfoPtr& feature,
                   const std::function<void(const std::string&)>& onProgress) {
    ScanRecord rec;
    ScanCallbacks cb;
    // Every callback captures rec by reference, so the scanner must have stopped calling them
    // before rec is returned.
    cb.progress = [&](const std::string& path, int64_t) {
        rec.progressPaths.push_back(path);
        if (onProgress) onProgress(path);
    };
    // percent is the sum of every fraction reported, e.g. four reports of 0.25 give 1.0.
    cb.percent = [&](double f) { rec.percent += f; };
    cb.categoryDone = [&](int64_t index, int64_t bytes) {
        rec.categoryDone.emplace_back(index, bytes);
    };
    cb.done = [&](const ScanResults& r) {
        rec.results = r;
        ++rec.doneCalls;
    };
    // One static queue serves every runScan call in the process.
    static platform::ConcurrentQueue queue("scanDispatch");
    Service::setScanStatus(feature->finder, kScanRunning);
    scanner.scan(feature, cb, queue);
    // After 10 seconds without done the test fails, but the partial record is still returned.
    EXPECT_TRUE(platform::MainQueue::shared().runUntil([&] { return rec.doneCalls > 0; },
                                                       std::chrono::seconds(10)));
    platform::MainQueue::shared().drain();  // nothing may follow done
    return rec;
}

}  // namespace clarimond::test
