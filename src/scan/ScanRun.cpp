/*
 * Drives a feature's scan as a set of category jobs. start creates the shared run, and runCategory
 * queues each job with its own Collector. finishCategory stores the job's details and totals and
 * counts the job on the main queue, where the last expected job marks the feature finished and
 * calls done. A Collector takes details from the walker threads through its own serial queue,
 * numbering them in arrival order, and turns walker progress and category fractions into callbacks
 * on the main queue. walkLocations is the shared walk over a category's locations, and it keeps
 * each category out of the locations that belong to its siblings.
 */
#include "scan/ScanRun.h"

#include "platform/core/Path.h"

namespace clarimond {

using platform::MainQueue;

std::shared_ptr<ScanRun> ScanRun::start(FeatureInfoPtr feature, ScanCallbacks callbacks,
                                        int64_t expectedCategories) {
    // Held by a shared_ptr because runCategory and finishCategory call shared_from_this.
    auto run = std::shared_ptr<ScanRun>(
        new ScanRun(std::move(feature), std::move(callbacks), expectedCategories));
    // With nothing expected, no category will ever finish, so the finished status and done, with
    // the run's still-empty results, are posted here.
    if (expectedCategories <= 0) {
        MainQueue::shared().async([run] {
            Service::setScanStatus(run->feature_->finder, kScanFinished);
            if (run->callbacks_.done) run->callbacks_.done(run->results_);
        });
    }
    return run;
}

ScanRun::ScanRun(FeatureInfoPtr feature, ScanCallbacks callbacks, int64_t expected)
    : feature_(std::move(feature)),
      callbacks_(std::move(callbacks)),
      expected_(expected),
      categoryCount_(static_cast<int64_t>(feature_->categoryInfo.size())) {
    // A caller that knows only the status table still stops the run by writing 2 there,
    // before or during the scan.
    if (!callbacks_.stop.stoppable()) callbacks_.stop = platform::StopToken::make();
    Service::attachStop(feature_->finder, callbacks_.stop);
    if (Service::isStopRequested(feature_->finder)) callbacks_.stop.requestStop();
}

void ScanRun::Collector::add(FolderServices::Found found) {
    // Appends run one at a time on the category's serial queue, so findex is the record's position
    // in the list: the third record added gets 2, and hashValue gets the same number.
    handleData_->async([found = std::move(found), list = found_]() mutable {
        found.detail->findex = static_cast<int64_t>(list->size());
        found.detail->hashValue = found.detail->findex;
        list->push_back(std::move(found));
    });
}

FolderServices::DetailSink ScanRun::Collector::sink() {
    // The sink captures this Collector by address, so it can be used only while the job that got
    // it is running.
    return [this](FolderServices::Found f) { add(std::move(f)); };
}

const platform::StopToken& ScanRun::Collector::stop() const { return run_->callbacks_.stop; }

FolderServices::Progress ScanRun::Collector::progress() const {
    auto run = run_;
    // found is called directly on the walking thread, while progress is posted to the main queue
    // with copies of its arguments.
    return [run](const std::string& path, int64_t bytes) {
        if (run->callbacks_.found) run->callbacks_.found(path, bytes);
        if (!run->callbacks_.progress) return;
        MainQueue::shared().async([run, path, bytes] { run->callbacks_.progress(path, bytes); });
    };
}

void ScanRun::Collector::percent(double fraction) {
    auto run = run_;
    // Reported as the progress made since the category's last report, so that the receiver
    // can add the shares of all categories up to the feature's fraction.
    double step = fraction - reported_;
    // Repeated or backward fractions send nothing. With 4 categories, reports of 0.5 and then 1.0
    // send shares of 0.125 and 0.125.
    if (!run->callbacks_.percent || step <= 0) return;
    reported_ = fraction;
    // The step is divided by the number of all the feature's categories, whether or not each one
    // is given a job.
    double share = run->categoryCount_ > 0 ? step / static_cast<double>(run->categoryCount_) : step;
    MainQueue::shared().async([run, share] { run->callbacks_.percent(share); });
}

void ScanRun::scanEachCategory(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
                               platform::ConcurrentQueue& queue, const WorkMaker& makeWork) {
    int64_t n = static_cast<int64_t>(feature->categoryInfo.size());
    // Every category is expected to finish, with one job each.
    auto run = start(feature, std::move(callbacks), n);
    for (int64_t i = 0; i < n; ++i) {
        const CategoryInfo& cat = *feature->categoryInfo[i];
        run->runCategory(queue, i, makeWork(cat, locationsOf(*feature, cat)));
    }
}

void ScanRun::runCategory(platform::ConcurrentQueue& queue, int64_t index, Work work) {
    auto self = shared_from_this();
    queue.async([self, index, work = std::move(work)] {
        Collector c;
        c.run_ = self;
        // Each job gets its own serial queue and its own list, so categories never share records.
        c.handleData_ = platform::SerialQueue::create("handleData");
        c.found_ = std::make_shared<std::vector<FolderServices::Found>>();
        c.finder_ = self->feature_->finder;
        // An index outside the feature's categories runs with no tick state of its own and no
        // overlap list.
        if (index >= 0 && index < static_cast<int64_t>(self->feature_->categoryInfo.size())) {
            const auto& cat = *self->feature_->categoryInfo[index];
            c.state_ = cat.state;
            // The locations of the feature's other categories, for the overlap rule.
            for (const auto& u : self->feature_->categoryURL) {
                // Locations whose finder matches this category are its own and are left out.
                if (u.finder == cat.finder) continue;
                for (const auto& loc : u.url) {
                    std::string p = loc.url.path();
                    // Trailing slashes are removed so that "/a/b/" and "/a/b" compare equal in the
                    // overlap test.
                    platform::trimTrailingSlashes(p);
                    if (!p.empty()) c.otherLocations_.push_back(std::move(p));
                }
            }
        }
        Folder totals = work(c);
        std::vector<DetailInfoPtr> details;
        // sync runs after every add already queued, so all records are in the list before they are
        // read. An access date read during the walk replaces the detail's date.
        c.handleData_->sync([&] {
            details.reserve(c.found_->size());
            for (auto& f : *c.found_) {
                if (f.accessDate) f.detail->date = *f.accessDate;
                details.push_back(std::move(f.detail));
            }
        });
        self->finishCategory(index, std::move(details), totals);
    });
}

void ScanRun::finishCategory(int64_t index, std::vector<DetailInfoPtr> details, Folder totals) {
    // Only folderSize and fileSize count toward the bytes reported for the category.
    int64_t bytes = totals.folderSize + totals.fileSize;
    {
        std::lock_guard lock(mutex_);
        // Jobs finish on different threads, so results_ is written under the mutex.
        results_[index] = {std::move(details), totals};
    }
    auto self = shared_from_this();
    MainQueue::shared().async([self, index, bytes] {
        // The counter is touched only on the main queue, so it needs no lock. done fires once,
        // when the counter reaches expected_.
        ++self->finshDoneCount_;
        if (self->callbacks_.categoryDone) self->callbacks_.categoryDone(index, bytes);
        if (self->finshDoneCount_ == self->expected_) {
            Service::setScanStatus(self->feature_->finder, kScanFinished);
            ScanResults results;
            {
                std::lock_guard lock(self->mutex_);
                results = self->results_;
            }
            if (self->callbacks_.done) self->callbacks_.done(results);
        }
    });
}

const CategoryURL* locationsOf(const FeatureInfo& feature, const CategoryInfo& category) {
    for (const auto& u : feature.categoryURL)
        if (u.finder == category.finder) return &u;
    return nullptr;
}

Folder addTotals(Folder a, const Folder& b) {
    a.folderSize += b.folderSize;
    a.folderNumber += b.folderNumber;
    a.fileSize += b.fileSize;
    a.fileNumber += b.fileNumber;
    return a;
}

Folder walkLocations(const CategoryURL* urls, int options, const ItemFilter& filter,
                     ScanRun::Collector& c, const std::function<bool(const urlInfo&)>& include,
                     const FolderServices::DetailSink& sink) {
    Folder totals;
    if (urls) {
        // i counts every location, skipped ones included, so with 3 locations the fractions go
        // 1/3, 2/3 and 1.
        size_t n = urls->url.size(), i = 0;
        for (const auto& loc : urls->url) {
            ++i;
            if (include && !include(loc)) continue;
            // A location of another category of the feature that lies inside this one belongs
            // to that category: this walk passes it by, with everything that contains it.
            const auto& others = c.otherLocations();
            // Without sibling locations the caller's filter is used unchanged.
            ItemFilter own = filter;
            if (!others.empty()) {
                own = [&filter, &others](const platform::ResourceValues& item,
                                         platform::DirectoryEnumerator* e) {
                    for (const auto& other : others) {
                        if (item.path == other || platform::isPathBelow(other, item.path)) {
                            // Stops the enumerator from descending below the item passed over; a
                            // location that is a single file has no enumerator.
                            if (e) e->skipDescendants();
                            return false;
                        }
                    }
                    return filter(item, e);
                };
            }
            totals =
                addTotals(totals, FolderServices::walk(loc.url, c.state(), options, c.stop(), own,
                                                       sink ? sink : c.sink(), c.progress()));
            c.percent(static_cast<double>(i) / static_cast<double>(n));
        }
    }
    // Reported even when there are no locations, so the category's share is counted in every case.
    c.percent(1.0);
    return totals;
}

}  // namespace clarimond
