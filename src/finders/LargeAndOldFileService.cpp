/*
 * Finds large or old files under a root with one parallel tree walk and files them into the four
 * size and age categories of a feature. run() fixes the root, the excluded subtree and the
 * reference moment, then walks with folder pruning. On the walker's threads each entry is filtered
 * by isCandidate, the exclusion test and, for the regular variant, its folder's removal rights;
 * survivors are appended under a mutex. After the walk the candidates are sorted by path and
 * numbered, each becomes one DetailInfo, and sortIntoLists and fillCategories put those same
 * records into the size and age lists. start(), scan() and installAsFrameworkEngine() only adapt
 * stop, progress and completion around run().
 */
#include "finders/LargeAndOldFileService.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/core/Path.h"
#include "platform/fs/ParallelWalker.h"
#include "platform/run/Dispatch.h"
#include "platform/run/RunOnPool.h"
#include "platform/system/Layout.h"
#include "scan/ScanningFramework.h"

namespace clarimond {

using platform::ResourceValues;
using platform::StopToken;

namespace {

// What an unknown date counts as: older than every threshold.
const Date kDistantPast{};

// The length check comes first so that substr never starts before the beginning; a tail longer
// than s gives false.
bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The excluded folder itself and everything below it.
bool isExcluded(std::string_view path, std::string_view excluded) {
    // An empty excluded path excludes nothing, so the default Library folder is the only exclusion
    // when the request gives none.
    if (excluded.empty() || path.substr(0, excluded.size()) != excluded) return false;
    // The separator test keeps a sibling with a longer name out: with excluded "/u/Library",
    // "/u/Library/x" and "/u/Library" itself match but "/u/Library2" does not.
    return path.size() == excluded.size() || path[excluded.size()] == '/';
}

// One accepted file as the walk saw it, with the date it will be sorted by and whether the current
// user may delete it.
struct Candidate {
    ResourceValues values;
    Date date;
    // Recorded for both variants; the regular variant has already dropped every candidate for
    // which it is false.
    bool deletable = false;
};

// Shares counters between the walker's threads and forwards them to the request's progress
// function.
class ProgressReporter {
  public:
    explicit ProgressReporter(const std::function<void(const LargeAndOldProgress&)>& sink)
        : sink_(sink) {}
    // Bumped with atomic increments from every walker thread; emit reads each one separately, so a
    // snapshot may mix counts from slightly different moments.
    std::atomic<int64_t> itemsWalked{0}, candidates{0}, candidateBytes{0};

    void tick(const std::string& path) {
        if (!sink_) return;
        auto now = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_, std::try_to_lock);
        // try_to_lock means a worker never waits for another's report: a thread that finds the
        // lock busy, or comes less than 50 ms after the last report, skips its report and goes on
        // walking.
        if (!lock.owns_lock() || now - last_ < std::chrono::milliseconds(50)) return;
        last_ = now;
        emit(path);
    }
    // Takes the lock unconditionally, so the final counts are always delivered once, with an empty
    // path marking the end.
    void finish() {
        if (!sink_) return;
        std::lock_guard lock(mutex_);
        emit({});
    }

  private:
    void emit(const std::string& path) {
        sink_(LargeAndOldProgress{itemsWalked.load(), candidates.load(), candidateBytes.load(),
                                  path});
    }
    // Only a reference to the caller's function is held, so the request must outlive the reporter;
    // in run() both live for the whole call.
    const std::function<void(const LargeAndOldProgress&)>& sink_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point last_{};
};

// Whether an item may be removed depends mostly on its folder: read each folder's side once.
class FolderRights {
  public:
    platform::FolderRemovalRights of(const ResourceValues& item) {
        // The folder is the path minus the item's name and the slash before it: "/u/a/b.txt" with
        // name "b.txt" gives "/u/a". This needs the path to end with "/" followed by the name.
        std::string folder = item.path.substr(0, item.path.size() - item.name.size() - 1);
        std::lock_guard lock(mutex_);
        auto it = cache_.find(folder);
        // The rights are read while the lock is held, so every item of a folder reuses one lookup
        // and threads needing different, uncached folders take turns.
        if (it == cache_.end())
            it = cache_.emplace(folder, platform::folderRemovalRights(folder)).first;
        return it->second;
    }

  private:
    std::mutex mutex_;
    std::unordered_map<std::string, platform::FolderRemovalRights> cache_;
};

// Builds the record shown for one candidate; index is its position in path order.
DetailInfoPtr candidateDetail(const Candidate& c, int64_t index) {
    const ResourceValues& v = c.values;
    DetailInfo::Fields fields;
    // findex, hashValue and childrenInfos.finder all carry the same index, which is what lets one
    // record appear in both a size and an age category and be treated as one file.
    fields.findex = index;
    fields.title = v.localizedName();
    fields.icon = Image{v.effectiveIconName()};
    fields.size = v.fileSize;
    fields.date = c.date;
    fields.url = FileURL::fromPath(v.path, false);
    fields.description = v.localizedTypeDescription();
    fields.isHidden = v.isHidden;
    fields.canModify = c.deletable;
    auto d = std::make_shared<DetailInfo>(std::move(fields));
    d->hashValue = index;
    d->childrenInfos.finder = index;
    d->identity = platform::itemIdentityOf(v);
    return d;
}

struct Lists {
    std::vector<DetailInfoPtr> huge, large, old, recent;
    int64_t hugeSize = 0, largeSize = 0, oldSize = 0, recentSize = 0;
};

// Sizes largest first and ages oldest first (then by path), so that a category's first
// entries are the ones most worth a look; id and id2 are the positions in those lists.
Lists sortIntoLists(const std::vector<DetailInfoPtr>& all, Date now) {
    // Both cut-offs come from the same now that isCandidate used, so membership is consistent
    // across the whole scan.
    Lists l;
    const Date oneYear = now - kLargeAndOldOldAge;
    const Date thirtyDays = now - kLargeAndOldRecentAge;
    for (const auto& d : all) {
        // Only one age list per file: a file dated 400 days ago goes to old only, one dated 100
        // days ago to recent, one dated 10 days ago to neither (it was kept for its size).
        if (d->date < oneYear)
            l.old.push_back(d);
        else if (d->date < thirtyDays)
            l.recent.push_back(d);
        // Likewise only one size list per file: 200 MB goes to huge, 50 MB to large, and a 1 MB
        // file is in no size list, only in an age list.
        if (d->size > kLargeAndOldHugeSize)
            l.huge.push_back(d);
        else if (d->size > kLargeAndOldLargeSize)
            l.large.push_back(d);
    }
    // Ties go by findex, which numbers the candidates in path order.
    auto bySize = [](const DetailInfoPtr& a, const DetailInfoPtr& b) {
        return a->size != b->size ? a->size > b->size : a->findex < b->findex;
    };
    auto byDate = [](const DetailInfoPtr& a, const DetailInfoPtr& b) {
        return a->date != b->date ? a->date < b->date : a->findex < b->findex;
    };
    std::sort(l.huge.begin(), l.huge.end(), bySize);
    std::sort(l.large.begin(), l.large.end(), bySize);
    std::sort(l.old.begin(), l.old.end(), byDate);
    std::sort(l.recent.begin(), l.recent.end(), byDate);
    // Age lists number through setId and size lists through setId2, so a record in one of each
    // keeps both positions without overwriting either; the same loop sums the category's bytes.
    auto number = [](std::vector<DetailInfoPtr>& list, int64_t& total, bool second) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (second)
                list[i]->setId2(std::to_string(i));
            else
                list[i]->setId(std::to_string(i));
            total += list[i]->size;
        }
    };
    number(l.old, l.oldSize, false);
    number(l.recent, l.recentSize, false);
    number(l.huge, l.hugeSize, true);
    number(l.large, l.largeSize, true);
    return l;
}

// Matches categories by kind, not position; categories of other kinds keep their details and size
// untouched.
void fillCategories(FeatureInfo& feature, const Lists& l) {
    for (const auto& c : feature.categoryInfo) {
        switch (c->type) {
            case CategoryKind::LargeAndOldFilesLargeThan100:
                // Copies vectors of shared pointers, so categories that list the same file point
                // to one record.
                c->details = l.huge;
                c->size = l.hugeSize;
                break;
            case CategoryKind::LargeAndOldFilesBetween5To100:
                c->details = l.large;
                c->size = l.largeSize;
                break;
            case CategoryKind::LargeAndOldFilesOldThan1Year:
                c->details = l.old;
                c->size = l.oldSize;
                break;
            case CategoryKind::LargeAndOldFilesOldThan30Days:
                c->details = l.recent;
                c->size = l.recentSize;
                break;
            default:
                break;
        }
    }
}

}  // namespace

// Exact, case-sensitive comparison: "Pro" or "regular " give no variant.
std::optional<LargeAndOldVariant> largeAndOldVariantOf(const std::string& version) {
    if (version == "pro") return LargeAndOldVariant::Pro;
    if (version == "regular") return LargeAndOldVariant::Regular;
    return std::nullopt;
}

bool LargeAndOldFileService::isCandidate(int64_t size, std::optional<Date> modified, Date now) {
    // Examples: a 60 KB file is never a candidate, whatever its date.
    if (size < kLargeAndOldMinimumSize) return false;
    // A 6 MB file is a candidate whatever its date; a file of exactly the large size is not above
    // it and goes on to the date test.
    if (size > kLargeAndOldLargeSize) return true;
    // A 100 KB file modified 40 days ago passes, one modified 10 days ago does not; with no
    // modification date the distant past makes it pass.
    return modified.value_or(kDistantPast) < now - kLargeAndOldRecentAge;
}

Date LargeAndOldFileService::sortingDate(const ResourceValues& item) {
    const auto& born = item.creationDate;
    const auto& modified = item.contentModificationDate;
    // Example: born 10 days ago but last modified 2 years ago (a fresh copy of an old file) sorts
    // as 2 years old.
    if (born && modified) return std::min(*born, *modified);
    if (born) return *born;
    if (modified) return *modified;
    return kDistantPast;
}

platform::Completion<LargeAndOldOutcome> LargeAndOldFileService::run(
    const LargeAndOldRequest& request) {
    LargeAndOldOutcome outcome;
    outcome.feature = request.feature;
    // Without a feature there is no finder; -1 keeps the status table out of the run, as the end
    // of run() shows.
    const int64_t finder = request.feature ? request.feature->finder : -1;
    // Writing 2 into the status table then stops this run.
    auto stop = beginRun(finder, request.stop);
    const auto& layout = platform::Layout::current();
    std::string root = request.root.empty() ? layout.home() : request.root;
    std::string excluded = request.excluded.empty() ? layout.library() : request.excluded;
    // Needed by isExcluded's boundary check: "/u/Library/" would not match "/u/Library/x", whose
    // character after the prefix is not '/'.
    platform::trimTrailingSlashes(excluded);
    // Fixed once so that every file, whenever a worker reaches it, is judged against the same
    // moment.
    const Date now = request.now.value_or(std::chrono::system_clock::now());
    const bool regular = request.variant == LargeAndOldVariant::Regular;

    ProgressReporter progress(request.progress);
    FolderRights rights;
    std::vector<Candidate> found;
    std::mutex mutex;
    platform::WalkOptions options;
    // Hidden items are neither listed nor, when folders, entered.
    options.skipHidden = true;
    options.stop = stop;
    // Package contents, archives named .zip and the Library folder are never entered.
    options.pruneFolder = [&excluded](const platform::WalkEntry& e) {
        return e.values.isPackage || endsWith(e.values.name, ".zip") ||
               isExcluded(e.values.path, excluded);
    };
    // The callback runs on several walker threads at once; counters are atomic, FolderRights and
    // found are guarded by their own mutexes.
    auto summary = platform::walkTree({root}, options, [&](const platform::WalkEntry& e) {
        const ResourceValues& v = e.values;
        // Every entry counts as walked, including folders and the files rejected below.
        ++progress.itemsWalked;
        progress.tick(v.path);
        // Folders (a folder named .zip included: judged as a file, it has no size), links and
        // special files are never candidates.
        if (!v.isRegularFile) return;
        if (!isCandidate(v.fileSize, v.contentModificationDate, now)) return;
        // pruneFolder only keeps excluded folders from being entered; files that reach this
        // callback at or below the excluded path are still dropped here.
        if (isExcluded(v.path, excluded)) return;
        // Looked up only after the cheaper size, date and exclusion tests, so folder rights are
        // read only for folders that hold a candidate.
        bool deletable = platform::isDeletableIn(v, rights.of(v));
        if (regular && !deletable) return;
        ++progress.candidates;
        progress.candidateBytes += v.fileSize;
        // Only the append is locked; the per-file tests above run in parallel.
        std::lock_guard lock(mutex);
        found.push_back(Candidate{v, sortingDate(v), deletable});
    });
    // Called after walkTree has returned, so the final report carries the completed counts.
    progress.finish();

    // One record per candidate, numbered in path order: that number (findex) is the file's
    // identity in every category that lists it.
    std::sort(found.begin(), found.end(),
              [](const Candidate& a, const Candidate& b) { return a.values.path < b.values.path; });
    std::vector<DetailInfoPtr> all;
    all.reserve(found.size());
    // After the path sort the numbering no longer depends on the order in which threads found the
    // files, so two scans of the same tree give the same findex values.
    for (size_t i = 0; i < found.size(); ++i) {
        all.push_back(candidateDetail(found[i], static_cast<int64_t>(i)));
        // Summed from the unique candidates, so a file listed in two categories counts once here,
        // unlike the sum of the category sizes.
        outcome.total += found[i].values.fileSize;
    }
    // Without a feature the candidates are only counted and summed; the sorted lists are dropped.
    if (request.feature) fillCategories(*request.feature, sortIntoLists(all, now));
    outcome.candidates = static_cast<int64_t>(all.size());
    // A stop seen by the walk or requested through the token, even after the walk ended, marks the
    // completion as stopped; the partial results are delivered all the same.
    const bool stopped = summary.stopped || stop.stopRequested();
    platform::appendProblems(outcome.problems, summary.errors);
    // Status finished is written on stopped runs too.
    if (finder >= 0) setScanStatus(finder, kScanFinished);
    return {std::move(outcome), {}, stopped};
}

platform::RunHandlePtr LargeAndOldFileService::start(
    LargeAndOldRequest request, platform::RunObserver<LargeAndOldOutcome> observer) {
    auto handle = std::make_shared<platform::RunHandle>();
    // Reports from run() go through the throttle rather than straight to the observer.
    auto throttle = platform::ProgressThrottle::make(observer.progress);
    request.stop = handle->stopToken();
    // Overrides any progress the caller set; -1 passes no fraction, since the walk does not know
    // the number of entries in advance.
    request.progress = [throttle](const LargeAndOldProgress& p) {
        throttle->update(
            platform::Progress{"Scanning", p.itemsWalked, p.candidateBytes, p.currentPath, -1});
    };
    // The request is moved into the task, so run()'s reference to it stays valid for the whole run
    // on the pool.
    platform::runOnPool<LargeAndOldOutcome>(
        handle, throttle, [request = std::move(request)] { return run(request); },
        std::move(observer.done));
    return handle;
}

void LargeAndOldFileService::scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
                                  platform::ConcurrentQueue& queue) {
    // The variant is copied into the task so the task does not use this object.
    queue.async([feature, callbacks, variant = variant_] {
        LargeAndOldRequest r;
        r.feature = feature;
        r.variant = variant;
        r.stop = callbacks.stop;
        r.progress = [callbacks](const LargeAndOldProgress& p) {
            // found is called on the walker's thread that made the report; progress is hopped to
            // the main queue.
            if (callbacks.found) callbacks.found(p.currentPath, p.candidateBytes);
            platform::MainQueue::shared().async([callbacks, p] {
                if (callbacks.progress) callbacks.progress(p.currentPath, p.candidateBytes);
            });
        };
        run(r);
        // Results are read back from the feature that run() filled.
        ScanResults results = fileResultsOf(*feature);
        platform::MainQueue::shared().async([callbacks, results] {
            // Sent on the main queue after run() returned, in this order: percent 1, categoryDone
            // for each result, then done.
            if (callbacks.percent) callbacks.percent(1.0);
            for (const auto& [index, entry] : results)
                if (callbacks.categoryDone) callbacks.categoryDone(index, entry.second.fileSize);
            if (callbacks.done) callbacks.done(results);
        });
    });
}

void LargeAndOldFileService::installAsFrameworkEngine() {
    framework::LargeAndOldFileService::setEngine([](const FeatureInfoPtr& feature,
                                                    const std::string& version,
                                                    const FrameworkCallbacks& callbacks) {
        // An unknown version gives no variant and no scan.
        auto variant = largeAndOldVariantOf(version);
        LargeAndOldOutcome out;
        if (variant && feature) {
            LargeAndOldRequest r;
            r.feature = feature;
            r.variant = *variant;
            r.progress = [callbacks](const LargeAndOldProgress& p) {
                if (callbacks.progress) callbacks.progress(p.currentPath, p.candidateBytes);
            };
            // Only the outcome is kept; the stopped flag is dropped here.
            out = run(r).results;
        } else if (feature) {
            // Another version starts no scan; the screen still learns that it is over.
            setScanStatus(feature->finder, kScanFinished);
        }
        // These run whether or not a scan ran: for an unknown version singleDone reports the
        // categories' existing sizes and done gets a total of 0.
        if (callbacks.showPercent) callbacks.showPercent(1.0);
        if (callbacks.singleDone && feature)
            for (size_t i = 0; i < feature->categoryInfo.size(); ++i)
                callbacks.singleDone(static_cast<int64_t>(i), feature->categoryInfo[i]->size);
        if (callbacks.done) callbacks.done(feature, out.total);
    });
}

}  // namespace clarimond
