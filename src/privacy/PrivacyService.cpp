#include "privacy/PrivacyService.h"

#include <algorithm>

#include "platform/BrowserStores.h"
#include "platform/Dispatch.h"

namespace clarimond {

namespace {

// The one queue every privacy scan and clean runs on.
const std::shared_ptr<platform::SerialQueue>& privacyQueue() {
    static const auto queue = platform::SerialQueue::create("privacy");
    return queue;
}

void append(PrivacyScanResult& out, const CategoryInfoPtr& category) {
    category->finder = static_cast<int64_t>(out.categories.size());
    category->size = 0;
    for (const auto& d : category->details) category->size += d->size;
    out.total += category->size;
    out.categories.push_back(category);
}

}  // namespace

PrivacyService::PrivacyService(const platform::Layout& layout)
    : layout_(layout), locations_(PrivacyLocations::locate(layout)) {}

PrivacyScanResult PrivacyService::scanNow(const std::function<void(float)>& progress,
                                          const platform::StopToken& stop) const {
    PrivacyScanResult out;
    auto report = [&](float f) {
        if (progress) progress(f);
    };
    if (locations_.hasChrome() && !stop.stopRequested())
        append(out, PrivacyInfos::readChrome(locations_, &out.messages, stop));
    report(1.0f / 3);
    if (locations_.hasFirefox() && !stop.stopRequested())
        append(out, PrivacyInfos::readFirefox(locations_, &out.messages, stop));
    report(2.0f / 3);
    if (locations_.safari && !stop.stopRequested())
        append(out, PrivacyInfos::readSafari(locations_, &out.messages, stop));
    report(1.0f);
    out.stopped = stop.stopRequested();
    return out;
}

PrivacyTally PrivacyService::cleanNow(const std::vector<CategoryInfoPtr>& categories,
                                      const std::function<void(double)>& progress,
                                      const platform::StopToken& stop) const {
    PrivacyTally tally;
    auto each = [&](const char* title, auto cleaner) {
        for (const auto& c : categories)
            if (c->title == title && !stop.stopRequested())
                tally += cleaner(c, locations_, stop);
    };
    if (locations_.hasChrome()) each("Chrome", PrivacyFolderInfo::cleanChrome);
    if (progress) progress(1.0 / 3);
    if (locations_.hasFirefox()) each("Firefox", PrivacyFolderInfo::cleanFirefox);
    if (progress) progress(2.0 / 3);
    if (locations_.safari) each("Safari", PrivacyFolderInfo::cleanSafari);
    for (const auto& c : categories) {
        c->state = derivedState(c->details);
        c->size = 0;
        for (const auto& d : c->details) c->size += d->size;
    }
    if (progress) progress(1.0);
    return tally;
}

void PrivacyService::scan(std::function<void(float)> progress,
                          std::function<void(const PrivacyScanResult&)> completion,
                          platform::StopToken stop) {
    privacyQueue()->async([this, progress = std::move(progress),
                           completion = std::move(completion), stop] {
        auto out = scanNow(
            [&](float f) {
                if (progress) platform::MainQueue::shared().async([progress, f] { progress(f); });
            },
            stop);
        platform::MainQueue::shared().async([completion, out = std::move(out)] {
            if (completion) completion(out);
        });
    });
}

void PrivacyService::clean(std::vector<CategoryInfoPtr> categories,
                           std::function<void(double)> progress,
                           std::function<void(const PrivacyTally&)> completion,
                           platform::StopToken stop) {
    privacyQueue()->async([this, categories = std::move(categories),
                           progress = std::move(progress), completion = std::move(completion),
                           stop] {
        auto tally = cleanNow(
            categories,
            [&](double f) {
                if (progress) platform::MainQueue::shared().async([progress, f] { progress(f); });
            },
            stop);
        platform::MainQueue::shared().async([completion, tally = std::move(tally)] {
            if (completion) completion(tally);
        });
    });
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
    auto running = platform::runningProcessNames(layout_);
    std::vector<std::string> out;
    for (const auto& [browser, list] : names) {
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
