// A small fake machine under a temporary root with the macOS layout, and a driver that runs a
// junk scanner to its done callback on the main queue.
#pragma once

#include <string>
#include <vector>

#include "model/Modules.h"
#include "scan/Service.h"
#include "support/TempDir.h"

namespace clarimond::test {

class FakeMachine {
  public:
    explicit FakeMachine(const std::string& login = "alice");
    ~FakeMachine();
    const platform::Layout& layout() const { return layout_; }
    const std::string& root() const { return tmp_.path(); }
    std::string home() const { return layout_.home(); }
    // An absolute path of the fake machine ("/Library/Caches" -> <root>/Library/Caches).
    std::string at(const std::string& path) const { return layout_.under(path); }

  private:
    TempDir tmp_;
    platform::Layout layout_;
};

// A catalog location dictionary and a category dictionary, for building features in tests.
platform::PlistValue catalogLocation(const std::string& url, const std::string& type = "Folder");
platform::PlistValue catalogCategory(int finder, const std::string& title, const std::string& type,
                                     std::vector<platform::PlistValue> locations, int status = 1);
// One module (finder 1, "Cleaner", the given version) with one feature holding the categories.
FeatureInfoPtr catalogFeature(const platform::Layout& layout, int featureFinder,
                              std::vector<platform::PlistValue> categories,
                              const std::string& version = "pro",
                              ModuleInfoPtr* moduleOut = nullptr);

struct ScanRecord {
    ScanResults results;
    std::vector<std::pair<int64_t, int64_t>> categoryDone;  // index, bytes
    std::vector<std::string> progressPaths;
    double percent = 0;
    int doneCalls = 0;
};

// Sets the status to 0, runs the scanner and drives the main queue until done (10 s at most).
// onProgress runs on the main queue for every progress report.
ScanRecord runScan(Service& scanner, const FeatureInfoPtr& feature,
                   const std::function<void(const std::string&)>& onProgress = {});

}  // namespace clarimond::test
