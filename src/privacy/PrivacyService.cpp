/*
 * The privacy service runs the browser readers and cleaners on one serial queue and hands results
 * back on the main queue. scanNow reads Chrome, Firefox, then Safari, but only the browsers whose
 * stores were located, and appends each category with its summed size. cleanNow gives each
 * matching category to that browser's cleaner, then recomputes every category's state and size.
 * startScan and startClean queue these calls on a copy of the service, while scan and clean wrap
 * plain callbacks into run observers. PrivacyPlan condenses the ticked details into one summary
 * per kind.
 */
#include "privacy/PrivacyService.h"

#include <algorithm>

#include "platform/run/Dispatch.h"
#include "privacy/BrowserStores.h"

namespace clarimond {

namespace {

// The one queue every privacy scan and clean runs on.
const std::shared_ptr<platform::SerialQueue>& privacyQueue() {
    // A function-local static, so the queue is created once, on first use. Running every scan and
    // clean here keeps the readers, which share one SQLite connection, from running at the same
    // time.
    static const auto queue = platform::SerialQueue::create("privacy");
    return queue;
}

// finder becomes the category's index in out.categories. The size is recomputed from the details,
// so a Chrome category with details of 1024 and 512 bytes adds 1536 to out.total.
void append(PrivacyScanResult& out, const CategoryInfoPtr& category) {
    category->finder = static_cast<int64_t>(out.categories.size());
    category->size = 0;
    for (const auto& d : category->details) category->size += d->size;
    out.total += category->size;
    out.categories.push_back(category);
}

// Runs work on the privacy queue as a run: progress through a throttle, one completion.
template <class Result, class Work>
platform::RunHandlePtr startOnPrivacyQueue(platform::RunObserver<Result> observer,
                                           const char* phase, Work work) {
    auto handle = std::make_shared<platform::RunHandle>();
    auto throttle = platform::ProgressThrottle::make(std::move(observer.progress));
    privacyQueue()->async(
        [handle, throttle, phase, work = std::move(work), done = std::move(observer.done)] {
            int64_t items = 0;
            std::string last;
            auto progress = [&](double fraction, const std::string& browser) {
                // items counts the browsers already finished. With reports for Chrome, Firefox,
                // Safari and then "", items is 0, 1, 2 and 3, because the first report has no
                // previous name.
                if (browser != last && !last.empty()) ++items;
                last = browser;
                throttle->update({phase, items, 0, browser, fraction});
            };
            platform::Completion<Result> c;
            // The work runs synchronously on the queue. stopped records whether the handle was
            // cancelled while the work ran, even if the work returned a full result.
            c.results = work(progress, handle->stopToken());
            c.stopped = handle->cancelled();
            // Delivers whatever the throttle still holds before the completion is posted to the
            // main queue.
            throttle->flush();
            platform::MainQueue::shared().async([handle, done, c = std::move(c)]() mutable {
                // The handle is marked done before the observer's callback runs, and that callback
                // runs even when done is empty.
                handle->markDone();
                if (done) done(std::move(c));
            });
        });
    return handle;
}

}  // namespace

int64_t PrivacyPlan::count() const {
    int64_t n = 0;
    for (const auto& k : kinds) n += k.count;
    return n;
}

int64_t PrivacyPlan::bytes() const {
    int64_t n = 0;
    for (const auto& k : kinds) n += k.bytes;
    return n;
}

// Each browser is listed once, in the order its first kind appears.
std::vector<std::string> PrivacyPlan::browsers() const {
    std::vector<std::string> out;
    for (const auto& k : kinds)
        if (std::find(out.begin(), out.end(), k.browser) == out.end()) out.push_back(k.browser);
    return out;
}

PrivacyPlan PrivacyPlan::fromTicked(const std::vector<CategoryInfoPtr>& categories) {
    PrivacyPlan plan;
    for (const auto& c : categories)
        for (const auto& d : c->details) {
            // A partly ticked detail still counts, but only its ticked records go into the plan.
            if (d->state == TickState::unticked) continue;
            PrivacyPlanKind k;
            k.browser = c->title;
            k.kind = static_cast<int>(d->findex);
            k.kindTitle = d->title;
            k.whole = d->state == TickState::ticked;
            for (const auto& r : d->children) {
                // What a chosen kind holds that is never removed is listed with it, ticked
                // or not, so the plan says why it stays.
                if (!r->canModify) {
                    k.outside.push_back(r->title);
                    continue;
                }
                if (!k.whole && r->state != TickState::ticked) continue;
                ++k.count;
                k.bytes += r->size;
                k.titles.push_back(r->title);
                k.entries.push_back(
                    {r->title, r->url.empty() ? std::string() : r->url.path(), r->size});
            }
            // For example, a fully ticked Cookies kind with one outside path is no longer whole. A
            // kind with no countable records and no outside paths is dropped.
            k.whole = k.whole && k.outside.empty();
            if (k.count || !k.outside.empty()) plan.kinds.push_back(std::move(k));
        }
    return plan;
}

PrivacyService::PrivacyService(const platform::Layout& layout)
    : layout_(layout), locations_(PrivacyLocations::locate(layout)) {}

PrivacyScanResult PrivacyService::scanNow(
    const std::function<void(float, const std::string&)>& progress,
    const platform::StopToken& stop) const {
    PrivacyScanResult out;
    std::vector<std::string> messages;  // whole sentences that name the browser and the store
    auto report = [&](float f, const std::string& browser) {
        if (progress) progress(f, browser);
    };
    // The stop token is checked before each browser, and the readers also receive it. The progress
    // fractions are 0, 1/3 and 2/3, and 1 is always reported at the end, even after a stop.
    if (locations_.hasChrome() && !stop.stopRequested()) {
        report(0, "Chrome");
        append(out, PrivacyInfos::readChrome(locations_, &messages, stop));
    }
    if (locations_.hasFirefox() && !stop.stopRequested()) {
        report(1.0f / 3, "Firefox");
        append(out, PrivacyInfos::readFirefox(locations_, &messages, stop));
    }
    if (locations_.safari && !stop.stopRequested()) {
        report(2.0f / 3, "Safari");
        append(out, PrivacyInfos::readSafari(locations_, &messages, stop));
    }
    report(1.0f, "");
    // Each reader message becomes a problem with an empty first field.
    for (auto& m : messages) out.problems.push_back({{}, std::move(m)});
    return out;
}

PrivacyTally PrivacyService::cleanNow(
    const std::vector<CategoryInfoPtr>& categories,
    const std::function<void(double, const std::string&)>& progress,
    const platform::StopToken& stop) const {
    PrivacyTally tally;
    auto each = [&](const char* title, double fraction, auto cleaner) {
        for (const auto& c : categories)
            if (c->title == title && !stop.stopRequested()) {
                if (progress) progress(fraction, title);
                tally += cleaner(c, locations_, stop);
            }
    };
    if (locations_.hasChrome()) each("Chrome", 0.0, PrivacyFolderInfo::cleanChrome);
    if (locations_.hasFirefox()) each("Firefox", 1.0 / 3, PrivacyFolderInfo::cleanFirefox);
    if (locations_.safari) each("Safari", 2.0 / 3, PrivacyFolderInfo::cleanSafari);
    // Runs over every category passed in, cleaned or not. Each state is derived from its details
    // and each size re-summed, so the tree reflects what the cleaners removed.
    for (const auto& c : categories) {
        c->state = derivedState(c->details);
        c->size = 0;
        for (const auto& d : c->details) c->size += d->size;
    }
    if (progress) progress(1.0, "");
    return tally;
}

platform::RunHandlePtr PrivacyService::startScan(
    platform::RunObserver<PrivacyScanResult> observer) const {
    // The queued work calls through its own copy of the service, made here, instead of through
    // this object.
    auto self = std::make_shared<const PrivacyService>(*this);
    return startOnPrivacyQueue<PrivacyScanResult>(
        std::move(observer), "Reading", [self](auto& progress, const platform::StopToken& stop) {
            // Adapts scanNow's float progress to the queue's progress callback.
            return self->scanNow([&](float f, const std::string& browser) { progress(f, browser); },
                                 stop);
        });
}

platform::RunHandlePtr PrivacyService::startClean(
    std::vector<CategoryInfoPtr> categories, platform::RunObserver<PrivacyTally> observer) const {
    auto self = std::make_shared<const PrivacyService>(*this);
    return startOnPrivacyQueue<PrivacyTally>(std::move(observer), "Removing",
                                             [self, categories = std::move(categories)](
                                                 auto& progress, const platform::StopToken& stop) {
                                                 return self->cleanNow(categories, progress, stop);
                                             });
}

platform::RunHandlePtr PrivacyService::scan(
    std::function<void(float)> progress,
    std::function<void(const PrivacyScanResult&)> completion) const {
    platform::RunObserver<PrivacyScanResult> o;
    if (progress)
        o.progress = [progress](const platform::Progress& p) {
            progress(static_cast<float>(p.fraction));
        };
    // Only the results reach completion. Whether the run was stopped is not passed on.
    o.done = [completion](platform::Completion<PrivacyScanResult> c) {
        if (completion) completion(c.results);
    };
    return startScan(std::move(o));
}

platform::RunHandlePtr PrivacyService::clean(
    std::vector<CategoryInfoPtr> categories, std::function<void(double)> progress,
    std::function<void(const PrivacyTally&)> completion) const {
    platform::RunObserver<PrivacyTally> o;
    if (progress) o.progress = [progress](const platform::Progress& p) { progress(p.fraction); };
    o.done = [completion](platform::Completion<PrivacyTally> c) {
        if (completion) completion(c.results);
    };
    return startClean(std::move(categories), std::move(o));
}

std::vector<std::string> PrivacyService::runningBrowsers() const {
    // Process names each browser runs under, on Linux and on macOS.
    static const std::vector<std::pair<std::string, std::vector<std::string>>> names = {
        {"Chrome",
         {"chrome", "google-chrome", "google-chrome-stable", "chromium", "chromium-browser",
          "chromium-browse", "Google Chrome"}},
        {"Firefox", {"firefox", "firefox-bin", "firefox-esr", "firefox.real"}},
        {"Safari", {"Safari"}},
    };
    // std::binary_search needs running sorted in ascending order.
    auto running = platform::runningProcessNames(layout_);
    std::vector<std::string> out;
    for (const auto& [browser, list] : names) {
        // Safari is skipped on a layout with no Safari stores. The break adds each browser at most
        // once, however many of its process names are running.
        if (browser == "Safari" && !locations_.safari) continue;
        for (const auto& n : list)
            if (std::binary_search(running.begin(), running.end(), n)) {
                out.push_back(browser);
                break;
            }
    }
    return out;
}

}  // namespace clarimond
