// One running scan of a feature: the category work items, their "handleData" collectors, the
// finished-category counter and the final done. Shared by every junk scanner.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "scan/FolderServices.h"
#include "scan/Service.h"

namespace clarimond {

class ScanRun : public std::enable_shared_from_this<ScanRun> {
  public:
    // expectedCategories: how many categories will report; with none, done is sent at once.
    static std::shared_ptr<ScanRun> start(FeatureInfoPtr feature, ScanCallbacks callbacks,
                                          int64_t expectedCategories);

    // What a category's work sees: add details, report its own progress fraction.
    class Collector {
      public:
        // Appends through the category's serial queue; findex becomes the position.
        void add(FolderServices::Found found);
        FolderServices::DetailSink sink();
        FolderServices::Progress progress() const;
        // The category's own progress fraction (0..1); the growth since the last report goes
        // to the percent callback divided by the category count.
        void percent(double fraction);
        TickState state() const { return state_; }
        int64_t finder() const { return finder_; }
        // The run's stop: every walk and folder size of the category watches it.
        const platform::StopToken& stop() const;
        // The locations of the feature's other categories (paths without a trailing slash).
        const std::vector<std::string>& otherLocations() const { return otherLocations_; }

      private:
        friend class ScanRun;
        std::shared_ptr<ScanRun> run_;
        std::shared_ptr<platform::SerialQueue> handleData_;
        std::shared_ptr<std::vector<FolderServices::Found>> found_;
        TickState state_ = TickState::unticked;
        int64_t finder_ = 0;
        double reported_ = 0;
        std::vector<std::string> otherLocations_;
    };

    using Work = std::function<Folder(Collector& collector)>;
    // Runs work for the category at index as one work item on queue. When it returns, every
    // detail found with a content-access date takes that date, and the category reports.
    void runCategory(platform::ConcurrentQueue& queue, int64_t index, Work work);

    // Starts a run in which every category of the feature reports: makeWork gives each
    // category's work from the category and its locations.
    using WorkMaker = std::function<Work(const CategoryInfo& category, const CategoryURL* urls)>;
    static void scanEachCategory(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
                                 platform::ConcurrentQueue& queue, const WorkMaker& makeWork);

    const FeatureInfoPtr& feature() const { return feature_; }

  private:
    ScanRun(FeatureInfoPtr feature, ScanCallbacks callbacks, int64_t expected);
    void finishCategory(int64_t index, std::vector<DetailInfoPtr> details, Folder totals);

    FeatureInfoPtr feature_;
    ScanCallbacks callbacks_;
    int64_t expected_;
    int64_t categoryCount_;
    std::mutex mutex_;
    ScanResults results_;
    int64_t finshDoneCount_ = 0;  // touched on the main queue only
};

// Options 7: a location's direct, visible children only.
constexpr int kDirectChildrenOnly = platform::DirectoryEnumerator::SkipsSubdirectoryDescendants |
                                    platform::DirectoryEnumerator::SkipsPackageDescendants |
                                    platform::DirectoryEnumerator::SkipsHiddenFiles;

// The scan locations of a category (matched by finder), or null.
const CategoryURL* locationsOf(const FeatureInfo& feature, const CategoryInfo& category);

// Walks the locations include() accepts, in order, into the collector (or into sink when
// given); reports the category's fraction after each location and returns the summed totals.
Folder walkLocations(const CategoryURL* urls, int options, const ItemFilter& filter,
                     ScanRun::Collector& c, const std::function<bool(const urlInfo&)>& include = {},
                     const FolderServices::DetailSink& sink = {});
// The sum of two totals.
Folder addTotals(Folder a, const Folder& b);

}  // namespace clarimond
