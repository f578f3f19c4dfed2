// The privacy scan and clean over Chrome, Firefox and Safari.
//
// Both run on one serial background queue and handle the browsers strictly one after another,
// because every database access shares SQLiteUtil's single connection. They are runs
// (platform/Run.h): started, watched, cancelled; callbacks arrive on the main queue. A clean
// is first a plan held as data (PrivacyPlan), which front ends print before executing it. The
// synchronous forms (scanNow, cleanNow) do the same work on the calling thread, for callers
// that already run off the main queue; never run them while a run is going.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/ResultTree.h"
#include "platform/core/Problem.h"
#include "platform/core/StopToken.h"
#include "platform/run/Run.h"
#include "platform/system/Layout.h"
#include "privacy/PrivacyFolderInfo.h"
#include "privacy/PrivacyInfos.h"
#include "scan/Service.h"

namespace clarimond {

struct PrivacyScanResult {
    // In the order Chrome, Firefox, Safari; browsers not found are left out.
    std::vector<CategoryInfoPtr> categories;
    int64_t total = 0;
    std::vector<platform::Problem> problems;  // databases that could not be read, and why
};

// One record of a plan: its title, the file it removes (files only) and the bytes it counts.
struct PrivacyPlanEntry {
    std::string title;
    std::string path;
    int64_t size = 0;
};

// One kind's share of a clean: the whole kind (one statement) or its ticked records.
struct PrivacyPlanKind {
    std::string browser;
    int kind = 0;
    std::string kindTitle;
    bool whole = false;
    int64_t count = 0;
    int64_t bytes = 0;
    std::vector<std::string> titles;        // the records', in list order
    std::vector<PrivacyPlanEntry> entries;  // the same records in full
    // Ticked records that are never removed (paths outside the scanned tree), by their text
    // as the store holds it; they count nothing.
    std::vector<std::string> outside;
};

// What a clean of a ticked tree will remove, kind by kind, in tree order.
struct PrivacyPlan {
    std::vector<PrivacyPlanKind> kinds;

    static PrivacyPlan fromTicked(const std::vector<CategoryInfoPtr>& categories);
    int64_t count() const;
    int64_t bytes() const;
    bool empty() const { return kinds.empty(); }
    // The browsers the plan touches, in order.
    std::vector<std::string> browsers() const;
};

class PrivacyService : public Services {
  public:
    // Locations follow the layout given (default: the running layout), computed once here.
    explicit PrivacyService(const platform::Layout& layout = platform::Layout::current());

    const PrivacyLocations& locations() const { return locations_; }

    // The scan as a run. Progress: phase "Reading", the browser at hand as path, browsers done
    // as items, and the fraction. A cancel is honoured between kinds.
    platform::RunHandlePtr startScan(platform::RunObserver<PrivacyScanResult> observer) const;
    // The clean of the ticked parts of categories (edited in place) as a run. Progress: phase
    // "Removing", the browser at hand, and the fraction. A cancel is honoured between kinds, so
    // no kind is left half done; the tally says what went.
    platform::RunHandlePtr startClean(std::vector<CategoryInfoPtr> categories,
                                      platform::RunObserver<PrivacyTally> observer) const;

    // The same runs for callers that want only a fraction and the outcome: progress gets the
    // fraction done, completion the categories (with their total size) or the tally.
    platform::RunHandlePtr scan(std::function<void(float)> progress,
                                std::function<void(const PrivacyScanResult&)> completion) const;
    platform::RunHandlePtr clean(std::vector<CategoryInfoPtr> categories,
                                 std::function<void(double)> progress,
                                 std::function<void(const PrivacyTally&)> completion) const;

    // progress gets the fraction done and the browser about to be handled.
    PrivacyScanResult scanNow(const std::function<void(float, const std::string&)>& progress = {},
                              const platform::StopToken& stop = {}) const;
    PrivacyTally cleanNow(const std::vector<CategoryInfoPtr>& categories,
                          const std::function<void(double, const std::string&)>& progress = {},
                          const platform::StopToken& stop = {}) const;

    // The browsers among categories' titles that are running now (their databases may be
    // locked), by display name.
    std::vector<std::string> runningBrowsers() const;

  private:
    platform::Layout layout_;
    PrivacyLocations locations_;
};

}  // namespace clarimond
