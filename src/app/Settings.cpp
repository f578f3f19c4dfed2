/*
 * Reads, checks and stores the settings that the front ends change in UserDefaults, and applies
 * each one to its engine at once. Each save returns an empty string on success; otherwise it
 * returns the store's message, and nothing is applied. Path lists are stored as arrays, and only
 * absolute entries are kept, both when saving and when loading. Exclusions combine the stored list
 * with this run's extras, which a static keeps so that a later save applies them again. Custom
 * folders are all checked before anything is stored.
 */
#include "app/Settings.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "app/AppDelegate.h"
#include "app/LocalizationServices.h"
#include "finders/SimilarService.h"
#include "platform/core/Path.h"
#include "platform/fs/Exclusions.h"
#include "scan/CustomFolderService.h"
#include "scan/ScanningFramework.h"

namespace clarimond::app {

std::optional<int64_t> duplicateLimitFromText(const std::string& text) {
    std::string_view t = text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    // " 2048\t" gives 2048; "", "+5", "-1", "1.5" and "2 KB" give nullopt.
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // Digits that overflow int64_t make from_chars fail, so the result is nullopt.
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    // A limit whose bytes do not fit would admit no file at all.
    if (value > std::numeric_limits<int64_t>::max() / 1024) return std::nullopt;
    return value;
}

int64_t duplicateLimitKilobytes(platform::UserDefaults& defaults) {
    // A missing or negative stored value falls back to the scanner's current limitSize.
    if (auto v = defaults.integer(AppDelegate::kDuplicateLimitSize); v && *v >= 0) return *v;
    return DuplicateScanService::limitSize;
}

std::string saveDuplicateLimit(int64_t kilobytes, platform::UserDefaults& defaults) {
    // A negative size is refused before anything is stored, with the same message key as text that
    // is not an integer.
    if (kilobytes < 0) return kIntegerOnly;
    if (std::string e = defaults.set(AppDelegate::kDuplicateLimitSize,
                                     platform::PlistValue(static_cast<long long>(kilobytes)));
        !e.empty())
        return e;
    // The scanner's limit changes only after the store succeeded.
    DuplicateScanService::limitSize = kilobytes;
    setDuplicateLimitSize(kilobytes);
    return {};
}

std::string saveSimilarityLevel(int64_t level, platform::UserDefaults& defaults) {
    // 70 is stored as 64 and -3 as 0, so the stored value and the applied value always agree.
    level = std::clamp<int64_t>(level, 0, 64);
    if (std::string e =
            defaults.set(kSimilarityLevelKey, platform::PlistValue(static_cast<long long>(level)));
        !e.empty())
        return e;
    setSimilarityLevel(level);
    return {};
}

std::optional<std::chrono::system_clock::time_point> lastCleanTime(
    platform::UserDefaults& defaults) {
    if (auto v = defaults.object(kLastCleanKey)) return v->asDate();
    return std::nullopt;
}

std::string recordClean(std::chrono::system_clock::time_point when,
                        platform::UserDefaults& defaults) {
    return defaults.set(kLastCleanKey, platform::PlistValue::date(when));
}

namespace {

// A stored list of absolute paths; other entries are ignored.
std::vector<std::string> storedPaths(const char* key, platform::UserDefaults& defaults) {
    // A missing key or a value that is not an array gives an empty list; entries that are not
    // strings, are empty, or are not absolute are skipped, and "/home/a/" is read as "/home/a".
    std::vector<std::string> out;
    auto value = defaults.object(key);
    if (!value || !value->asArray()) return out;
    for (const auto& item : *value->asArray())
        if (auto path = item.asString(); path && !path->empty() && (*path)[0] == '/')
            out.push_back(platform::withoutTrailingSlashes(*path));
    return out;
}

std::string savePaths(const char* key, const std::vector<std::string>& paths,
                      platform::UserDefaults& defaults) {
    // Empty and relative entries are dropped without a message; the new array replaces the whole
    // stored list.
    platform::PlistValue list = platform::PlistValue::array();
    for (const auto& p : paths)
        if (!p.empty() && p[0] == '/') list.append(platform::PlistValue(p));
    return defaults.set(key, list);
}

}  // namespace

std::vector<std::string> storedExclusions(platform::UserDefaults& defaults) {
    return storedPaths(kExcludedPathsKey, defaults);
}

namespace {
// This run's own exclusions, kept so that saving the stored list does not drop them.
std::vector<std::string>& runExclusions() {
    static std::vector<std::string> extra;
    return extra;
}
}  // namespace

void applyExclusions(const std::vector<std::string>& extra, platform::UserDefaults& defaults) {
    // The extras replace the earlier ones rather than being added; duplicates between the two
    // lists are not removed.
    runExclusions() = extra;
    auto all = storedExclusions(defaults);
    all.insert(all.end(), extra.begin(), extra.end());
    platform::setExcludedPaths(all);
}

std::string saveExclusions(const std::vector<std::string>& paths,
                           platform::UserDefaults& defaults) {
    // When storing fails, the exclusions already in effect stay as they are.
    if (std::string why = savePaths(kExcludedPathsKey, paths, defaults); !why.empty()) return why;
    applyExclusions(runExclusions(), defaults);
    return {};
}

std::vector<std::string> storedCustomFolders(platform::UserDefaults& defaults) {
    return storedPaths(kCustomFoldersKey, defaults);
}

std::string customFolderRefusal(const std::string& path) {
    return CustomFolderService::refusal(path, platform::Layout::current());
}

std::string saveCustomFolders(const std::vector<std::string>& paths,
                              platform::UserDefaults& defaults) {
    // The first refused path stops the save, so nothing is stored; the message is "PATH: "
    // followed by the localized reason.
    for (const auto& p : paths)
        if (std::string why = customFolderRefusal(p); !why.empty())
            return p + ": " + localized(why);
    if (std::string why = savePaths(kCustomFoldersKey, paths, defaults); !why.empty()) return why;
    // The list applied is read back from defaults, so it is filtered the same way a load is.
    applyCustomFolders(defaults);
    return {};
}

void applyCustomFolders(platform::UserDefaults& defaults) {
    CustomFolderService::setPlaces(storedCustomFolders(defaults));
}

}  // namespace clarimond::app
