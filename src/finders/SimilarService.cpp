/*
 * Scans folders for pictures, hashes them and turns groups of look-alikes into the categories of a
 * feature, then helps pick which group members to remove. run() goes through three phases reported
 * by one ProgressReporter: walk lists the top-level entries of each root and walks each in turn,
 * keeping accepted picture files sorted and unique by path; hashing decodes every picture on the
 * shared pool, appending hashes and failures under one mutex; grouping calls groupSimilar on a
 * serial queue and builds one category per group. The similarity level lives in a process-wide
 * atomic that loadSimilarityLevel refreshes from user defaults. start(), scanSimilar(), scan() and
 * installAsFrameworkEngine() wrap run() for different callers.
 */
#include "finders/SimilarService.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <mutex>
#include <tuple>

#include "finders/DHAAlgorithm.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/ParallelWalker.h"
#include "platform/run/Dispatch.h"
#include "platform/run/RunOnPool.h"
#include "platform/system/Layout.h"
#include "platform/system/UserDefaults.h"
#include "scan/FolderServices.h"
#include "scan/ScanningFramework.h"

namespace clarimond {

using platform::ResourceValues;
using platform::StopToken;

namespace {

// The level run() uses when the request gives a negative one; atomic because it may be set and
// read from different threads.
std::atomic<int64_t> gSimilarityLevel{5};

// Matched anywhere in the name, not only at its end, and case by case: ".Jpg" is in none of these
// forms.
const char* const kPictureMarks[] = {".JPG", ".JPEG", ".jpeg", ".jpg", ".PNG", ".png"};

class ProgressReporter {
  public:
    // Holds a reference to the request, which must outlive it; run() keeps both for the whole
    // call.
    ProgressReporter(const SimilarRequest& request) : request_(request) {}
    std::atomic<int64_t> itemsWalked{0}, pictures{0}, hashed{0};
    std::atomic<int64_t> entries{0}, entriesDone{0};

    // A phase change is reported at once, bypassing the 50 ms gate, so every phase's start is
    // seen.
    void phase(const std::string& name) {
        std::lock_guard lock(mutex_);
        phase_ = name;
        emitLocked({});
    }
    // Throttled to about 20 a second.
    void tick(const std::string& path) {
        if (!request_.progress) return;
        auto now = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_, std::try_to_lock);
        // A worker never waits: when the lock is busy or the last report was under 50 ms ago, this
        // report is skipped.
        if (!lock.owns_lock() || now - last_ < std::chrono::milliseconds(50)) return;
        emitLocked(path);
    }

  private:
    void emitLocked(const std::string& path) {
        last_ = std::chrono::steady_clock::now();
        if (!request_.progress) return;
        SimilarProgress p;
        p.phase = phase_;
        p.itemsWalked = itemsWalked.load();
        p.pictures = pictures.load();
        p.hashed = hashed.load();
        p.currentPath = path;
        // Walking progress counts top-level entries, not files: with 4 entries and 1 done the
        // fraction is 0.25 whatever their sizes.
        if (phase_ == "Walking")
            p.fraction = entries > 0 ? static_cast<double>(entriesDone.load()) /
                                           static_cast<double>(entries.load())
                                     : 0;
        else if (phase_ == "Hashing")
            p.fraction = p.pictures > 0
                             ? static_cast<double>(p.hashed) / static_cast<double>(p.pictures)
                             : 1;
        else
            p.fraction = 1;
        request_.progress(p);
    }
    const SimilarRequest& request_;
    std::mutex mutex_;
    std::string phase_;
    std::chrono::steady_clock::time_point last_{};
};

struct Walked {
    std::vector<ResourceValues> pictures;  // sorted by path, each path once
    std::vector<platform::Error> errors;
};

// The top-level entries of each root (a root that is a file is its own entry), then each
// entry's tree, keeping the accepted pictures.
Walked walk(const SimilarRequest& request, const std::vector<std::string>& roots,
            ProgressReporter& progress, const StopToken& stop) {
    // keep runs on several threads while folders are walked, so out.pictures is appended under
    // mutex.
    Walked out;
    std::mutex mutex;
    auto keep = [&](const ResourceValues& v) {
        ++progress.itemsWalked;
        if (!v.isRegularFile || !isAcceptedPicture(v.name)) return;
        ++progress.pictures;
        std::lock_guard lock(mutex);
        out.pictures.push_back(v);
    };
    std::vector<std::string> folders;
    std::vector<ResourceValues> files;
    // This first pass is single-threaded and prunes every folder, so it only lists each root's
    // direct entries; folders and files need no lock.
    for (const auto& root : roots) {
        platform::WalkOptions top;
        top.skipHidden = true;
        top.stop = stop;
        top.threads = 1;
        top.pruneFolder = [](const platform::WalkEntry&) { return true; };
        auto summary = platform::walkTree({root}, top, [&](const platform::WalkEntry& e) {
            if (e.values.isDirectory)
                folders.push_back(e.values.path);
            else
                files.push_back(e.values);
        });
        out.errors.insert(out.errors.end(), summary.errors.begin(), summary.errors.end());
    }
    // Set before the second pass so the walking fraction has its total from the first report.
    progress.entries = static_cast<int64_t>(folders.size() + files.size());
    auto entryDone = [&] {
        ++progress.entriesDone;
        progress.tick({});
        // Reported once per top-level entry with -1 and 0.
        if (request.entryDone) request.entryDone(-1, 0);
    };
    // Top-level files are handled first, then folders; a stop between entries leaves the rest
    // unwalked.
    for (const auto& f : files) {
        if (stop.stopRequested()) break;
        keep(f);
        entryDone();
    }
    for (const auto& folder : folders) {
        if (stop.stopRequested()) break;
        platform::WalkOptions options;
        options.skipHidden = true;  // package contents are walked
        options.stop = stop;
        // A full, possibly parallel walk of one top-level folder, with no pruning.
        auto summary = platform::walkTree({folder}, options, [&](const platform::WalkEntry& e) {
            keep(e.values);
            progress.tick(e.values.path);
        });
        out.errors.insert(out.errors.end(), summary.errors.begin(), summary.errors.end());
        entryDone();
    }
    // Roots that overlap give some pictures twice.
    std::sort(out.pictures.begin(), out.pictures.end(),
              [](const ResourceValues& a, const ResourceValues& b) { return a.path < b.path; });
    out.pictures.erase(std::unique(out.pictures.begin(), out.pictures.end(),
                                   [](const ResourceValues& a, const ResourceValues& b) {
                                       return a.path == b.path;
                                   }),
                       out.pictures.end());
    // Reset to the deduplicated count so the hashing fraction can reach exactly 1.
    progress.pictures = static_cast<int64_t>(out.pictures.size());
    return out;
}

DetailInfoPtr pictureDetail(const ResourceValues& v, int64_t findex) {
    auto d = FolderServices::foundRecord(v, v.fileSize);
    // Both are the picture's position within its group, not across the scan.
    d->findex = d->hashValue = findex;
    return d;
}

// The file name without its last extension.
std::string titleOf(const std::string& path) {
    std::string name = platform::lastPathComponent(path);
    auto dot = name.rfind('.');
    // The dot test keeps a leading dot: "photo.big.jpg" gives "photo.big", ".hidden" stays
    // ".hidden".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace

std::optional<SimilarVariant> similarVariantOf(const std::string& version) {
    if (version == "pro") return SimilarVariant::Pro;
    if (version == "regular") return SimilarVariant::Regular;
    return std::nullopt;
}

// Thumbnail markers are rejected before any extension is looked at, so "a_thumb_1.jpg" is refused.
bool isAcceptedPicture(std::string_view name) {
    if (name.find("_thumb_") != std::string_view::npos ||
        name.find("_mini_") != std::string_view::npos)
        return false;
    // Substring match: "x.jpg.bak" is accepted, "x.gif" is not.
    for (const char* mark : kPictureMarks)
        if (name.find(mark) != std::string_view::npos) return true;
    return false;
}

int64_t similarityLevel() { return gSimilarityLevel.load(); }

void setSimilarityLevel(int64_t level) { gSimilarityLevel.store(level); }

// Examples: " 7 " gives 7; "7x", "-1" and an empty or blank text give 3.
int64_t similarityLevelFromText(const std::string& text) {
    std::string_view t = text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // end must reach the end of the trimmed text, so trailing characters reject the whole value.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || value < 0) return 3;
    return value;
}

int64_t loadSimilarityLevel() {
    auto& defaults = platform::UserDefaults::standard();
    // A missing key leaves the current level as it is.
    if (auto v = defaults.object(kSimilarityLevelKey)) {
        // An integer value is preferred; a negative one becomes 3, as do values of any type other
        // than integer or text.
        if (auto n = defaults.integer(kSimilarityLevelKey))
            setSimilarityLevel(*n >= 0 ? *n : 3);
        else if (auto s = defaults.string(kSimilarityLevelKey))
            setSimilarityLevel(similarityLevelFromText(*s));
        else
            setSimilarityLevel(3);
    }
    return similarityLevel();
}

platform::Completion<SimilarOutcome> SimilarService::run(const SimilarRequest& request) {
    SimilarOutcome outcome;
    outcome.feature = request.feature;
    // A negative request level means the process-wide level at the start of this run.
    outcome.level = request.level >= 0 ? request.level : similarityLevel();
    const int64_t finder = request.feature ? request.feature->finder : -1;
    // Writing 2 into the status table then stops this run.
    auto stop = beginRun(finder, request.stop);
    std::vector<std::string> roots = request.roots;
    // Regular searches the desktop, Pro the pictures folder, when no roots are given.
    if (roots.empty()) {
        const auto& layout = platform::Layout::current();
        roots.push_back(request.variant == SimilarVariant::Regular ? layout.desktop()
                                                                   : layout.pictures());
    }
    ProgressReporter progress(request);
    progress.phase("Walking");
    Walked walked = walk(request, roots, progress, stop);
    platform::appendProblems(outcome.problems, walked.errors);
    // Walk errors are already in the problems list; decode failures are appended after this index
    // so only they get sorted.
    const size_t firstUndecoded = outcome.problems.size();
    outcome.pictures = static_cast<int64_t>(walked.pictures.size());

    // Decoding is the cost: every processor takes pictures in turn; the shared map is updated
    // one picture at a time.
    progress.phase("Hashing");
    std::vector<HashedPicture> hashes;
    hashes.reserve(walked.pictures.size());
    std::mutex mapMutex;
    // Pictures finish in any order; hashes order does not matter since groupSimilar sorts by path.
    platform::concurrentPerform(walked.pictures.size(), [&](size_t i) {
        if (stop.stopRequested()) return;
        const ResourceValues& v = walked.pictures[i];
        // status is called on the pool's threads, before each picture is decoded.
        if (request.status) request.status(v.path, v.fileSize);
        platform::Error error;
        auto bits = DHAAlgorithm::differenceBits(v.path, 9, 8, &error);
        {
            std::lock_guard lock(mapMutex);
            // Anything other than exactly 64 bits counts as not decoded.
            if (bits && bits->size() == 64)
                hashes.push_back({v.path, DHAAlgorithm::hashValue(*bits)});
            else
                outcome.problems.push_back(
                    {v.path, error.message(), platform::Problem::Kind::notDecoded});
        }
        ++progress.hashed;
        progress.tick(v.path);
    });
    outcome.hashed = static_cast<int64_t>(hashes.size());
    // Sorted by path and then reason, so the problem list is the same on every run whatever order
    // the threads ran in.
    std::sort(outcome.problems.begin() + static_cast<std::ptrdiff_t>(firstUndecoded),
              outcome.problems.end(), [](const platform::Problem& a, const platform::Problem& b) {
                  return std::tie(a.path, a.reason) < std::tie(b.path, b.reason);
              });

    // Searches run one after another in path order: which group takes a picture depends on it.
    progress.phase("Grouping");
    auto analysis = platform::SerialQueue::create("Similar-AnalyzingData-Serial-Queue1");
    analysis->sync([&] {
        // The block index groups 100,000 pictures in well under a second, so a stop that came
        // during hashing still gets the groups of what was hashed; the tree index can take
        // much longer and honours it.
        outcome.groups = groupSimilar(std::move(hashes), outcome.level, request.index,
                                      request.index == SimilarIndex::BKTree ? stop : StopToken{});
    });

    // Organise: one category per group, in the map's order.
    std::vector<CategoryInfoPtr> categories;
    std::vector<CategoryURL> locations;
    // Binary search that depends on walked.pictures being sorted by path, which walk guarantees.
    auto valuesOf = [&](const std::string& path) -> const ResourceValues* {
        auto it = std::lower_bound(
            walked.pictures.begin(), walked.pictures.end(), path,
            [](const ResourceValues& v, const std::string& p) { return v.path < p; });
        return it != walked.pictures.end() && it->path == path ? &*it : nullptr;
    };
    for (const auto& [key, members] : outcome.groups) {
        const int64_t i = static_cast<int64_t>(categories.size());
        std::vector<DetailInfoPtr> details;
        int64_t size = 0;
        for (const auto& path : members) {
            const ResourceValues* v = valuesOf(path);
            if (!v) continue;
            // Each member's findex is its position in the group, counted among members actually
            // found.
            details.push_back(pictureDetail(*v, static_cast<int64_t>(details.size())));
            size += v->fileSize;
            // Recorded for the Largest keep rule of chooseSimilarToRemove; a picture without
            // readable dimensions is left out.
            if (auto d = platform::pictureSize(path)) outcome.dimensions[path] = *d;
        }
        // The category's index equals its position, and groups come in key order.
        categories.push_back(
            std::make_shared<CategoryInfo>(TickState::unticked, i, titleOf(key), "", std::nullopt,
                                           size, "", CategoryKind::Similar, std::move(details)));
        // A group has no scan location of its own; its one location is a placeholder.
        CategoryURL location;
        location.finder = i;
        location.url.push_back(urlInfo{0, FileURL{}, ""});
        locations.push_back(std::move(location));
        // A picture is in at most one group, so total counts each grouped picture once.
        outcome.total += size;
    }
    // Unlike the large-and-old finder this replaces every category and location of the feature.
    if (request.feature) {
        request.feature->categoryInfo = std::move(categories);
        request.feature->categoryURL = std::move(locations);
    }
    // Only the token decides; a stop during grouping with the block index still returns complete
    // groups.
    const bool stopped = stop.stopRequested();
    if (finder >= 0) setScanStatus(finder, kScanFinished);
    return {std::move(outcome), {}, stopped};
}

platform::RunHandlePtr SimilarService::start(SimilarRequest request,
                                             platform::RunObserver<SimilarOutcome> observer) {
    auto handle = std::make_shared<platform::RunHandle>();
    auto throttle = platform::ProgressThrottle::make(observer.progress);
    request.stop = handle->stopToken();
    // Unlike the large-and-old start(), the caller's own progress is kept and called before the
    // throttle.
    request.progress = [throttle, own = request.progress](const SimilarProgress& p) {
        if (own) own(p);
        bool hashing = p.phase == "Hashing";
        // While hashing the item count is pictures hashed and a fraction is passed; in other
        // phases it is entries walked and -1 passes no fraction.
        throttle->update(platform::Progress{p.phase, hashing ? p.hashed : p.itemsWalked, 0,
                                            p.currentPath, hashing ? p.fraction : -1});
    };
    platform::runOnPool<SimilarOutcome>(
        handle, throttle, [request = std::move(request)] { return run(request); },
        std::move(observer.done));
    return handle;
}

void SimilarService::scanSimilar(const FeatureInfoPtr& feature, const std::string& version,
                                 std::function<void(const std::string&, int64_t)> status,
                                 std::function<void(float)> progress,
                                 std::function<void(int64_t, int64_t)> entryDone,
                                 std::function<void(const FeatureInfoPtr&, int64_t)> completion,
                                 platform::ConcurrentQueue& queue) {
    auto variant = similarVariantOf(version);
    // An unknown version returns at once: nothing is queued and completion is never called.
    if (!variant) return;
    queue.async([=] {
        SimilarRequest r;
        r.feature = feature;
        r.variant = *variant;
        r.status = status;
        r.entryDone = entryDone;
        if (progress)
            r.progress = [progress](const SimilarProgress& p) {
                // Narrowed from double to float for this callback.
                progress(static_cast<float>(p.fraction));
            };
        auto out = run(r).results;
        // Completion is posted to the main queue after run() returned, with the outcome copied
        // into the task.
        platform::MainQueue::shared().async([completion, out] {
            if (completion) completion(out.feature, out.total);
        });
    });
}

void SimilarService::scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
                          platform::ConcurrentQueue& queue) {
    queue.async([feature, callbacks, variant = variant_] {
        SimilarRequest r;
        r.feature = feature;
        r.variant = variant;
        r.stop = callbacks.stop;
        // Every report hops to the main queue, where progress and percent are called one after the
        // other.
        r.progress = [callbacks](const SimilarProgress& p) {
            platform::MainQueue::shared().async([callbacks, p] {
                if (callbacks.progress) callbacks.progress(p.currentPath, p.hashed);
                if (callbacks.percent) callbacks.percent(p.fraction);
            });
        };
        run(r);
        ScanResults results = fileResultsOf(*feature);
        platform::MainQueue::shared().async([callbacks, results] {
            if (callbacks.done) callbacks.done(results);
        });
    });
}

void SimilarService::installAsFrameworkEngine() {
    SimilarScanService::setEngine([](const std::vector<std::string>& scanPaths,
                                     const FeatureInfoPtr& feature, const std::string& version,
                                     int64_t thresholdValue, const FrameworkCallbacks& callbacks) {
        auto variant = similarVariantOf(version);
        SimilarRequest r;
        r.feature = feature;
        // An unknown version still needs a request value, but with no variant no run is made
        // below.
        r.variant = variant.value_or(SimilarVariant::Pro);
        r.roots = scanPaths;
        // Negative thresholds become 0, so this front end never falls back to the process-wide
        // level.
        r.level = std::max<int64_t>(thresholdValue, 0);
        r.progress = [callbacks](const SimilarProgress& p) {
            if (callbacks.progress) callbacks.progress(p.currentPath, p.hashed);
            if (callbacks.showPercent) callbacks.showPercent(p.fraction);
        };
        SimilarOutcome out;
        // singleDone and done below are called either way; with no run done gets a total of 0.
        if (variant) {
            out = run(r).results;
        } else if (feature) {
            Service::setScanStatus(feature->finder, kScanFinished);
        }
        if (callbacks.singleDone && feature)
            for (size_t i = 0; i < feature->categoryInfo.size(); ++i)
                callbacks.singleDone(static_cast<int64_t>(i), feature->categoryInfo[i]->size);
        if (callbacks.done) callbacks.done(feature, out.total);
    });
}

std::pair<int64_t, int64_t> chooseSimilarToRemove(
    FeatureInfo& feature, SimilarKeepRule rule,
    const std::map<std::string, platform::PictureSize>& dimensions, bool allMembers) {
    // Missing dimensions count as 0 pixels, so any measured picture beats an unmeasured one.
    auto pixels = [&](const DetailInfo& d) -> int64_t {
        auto it = dimensions.find(d.url.path());
        return it == dimensions.end() ? 0 : int64_t{it->second.width} * it->second.height;
    };
    int64_t ticked = 0, bytes = 0;
    for (const auto& c : feature.categoryInfo) {
        if (c->details.empty()) continue;
        size_t keep = 0;
        // Keeps a running best, starting at the first member; each rule ends with a path
        // comparison, so the keeper does not depend on member order unless paths repeat.
        for (size_t k = 1; k < c->details.size(); ++k) {
            const DetailInfo& a = *c->details[k];
            const DetailInfo& b = *c->details[keep];
            bool better = false;
            switch (rule) {
                case SimilarKeepRule::Largest:
                    // Largest: more pixels, then more bytes, then the smaller path. Example: two
                    // 4000 by 3000 pictures of 3 MB and 5 MB and one unmeasured: the 5 MB one is
                    // kept.
                    better = pixels(a) != pixels(b) ? pixels(a) > pixels(b)
                             : a.size != b.size     ? a.size > b.size
                                                    : a.url.path() < b.url.path();
                    break;
                case SimilarKeepRule::Newest:
                    // Newest: the later date, then the smaller path.
                    better = a.date != b.date ? a.date > b.date : a.url.path() < b.url.path();
                    break;
                case SimilarKeepRule::First:
                    better = a.url.path() < b.url.path();
                    break;
            }
            if (better) keep = k;
        }
        for (size_t k = 0; k < c->details.size(); ++k) {
            // With allMembers every member, keeper included, is ticked; otherwise all but one per
            // group.
            const bool remove = allMembers || k != keep;
            c->details[k]->state = tickedIf(remove);
            if (remove) {
                ++ticked;
                bytes += c->details[k]->size;
            }
        }
        // The category's tick state follows its members, recomputed after they change.
        c->state = derivedState(c->details);
    }
    // Count and bytes of the members ticked for removal across all categories; empty categories
    // add nothing.
    return {ticked, bytes};
}

}  // namespace clarimond
