// The privacy scan and clean over Chrome, Firefox and Safari.
//
// Both run on one serial background queue and handle the browsers strictly one after another,
// because every database access shares SQLiteUtil's single connection. Callbacks arrive on the
// main queue. The synchronous forms (scanNow, cleanNow) do the same work on the calling thread,
// for callers that already run off the main queue; never run them while the queue is busy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/ResultTree.h"
#include "platform/Layout.h"
#include "platform/StopToken.h"
#include "privacy/PrivacyFolderInfo.h"
#include "privacy/PrivacyInfos.h"
#include "scan/Service.h"

namespace clarimond {

struct PrivacyScanResult {
    // In the order Chrome, Firefox, Safari; browsers not found are left out.
    std::vector<CategoryInfoPtr> categories;
    int64_t total = 0;
    std::vector<std::string> messages;  // databases that could not be read, and why
    bool stopped = false;
};

class PrivacyService : public Services {
  public:
    // Locations follow the layout given (default: the running layout), computed once here.
    explicit PrivacyService(const platform::Layout& layout = platform::Layout::current());

    const PrivacyLocations& locations() const { return locations_; }

    // Scans on the privacy queue. progress gets the fraction done after each browser;
    // completion gets the categories and their total size. Both on the main queue.
    void scan(std::function<void(float)> progress,
              std::function<void(const PrivacyScanResult&)> completion,
              platform::StopToken stop = {});
    // Cleans the ticked parts of categories (edited in place) on the privacy queue.
    void clean(std::vector<CategoryInfoPtr> categories, std::function<void(double)> progress,
               std::function<void(const PrivacyTally&)> completion, platform::StopToken stop = {});

    PrivacyScanResult scanNow(const std::function<void(float)>& progress = {},
                              const platform::StopToken& stop = {}) const;
    PrivacyTally cleanNow(const std::vector<CategoryInfoPtr>& categories,
                          const std::function<void(double)>& progress = {},
                          const platform::StopToken& stop = {}) const;

    // The browsers among categories' titles that are running now (their databases may be
    // locked), by display name.
    std::vector<std::string> runningBrowsers() const;

  private:
    platform::Layout layout_;
    PrivacyLocations locations_;
};

}  // namespace clarimond
