/*
 * Builds the system-junk scan. Each category of the feature becomes a work closure that
 * ScanRun::scanEachCategory runs: either a plain walk of the category's locations, or, for the
 * Localization category, a search of applications for language folders the user does not need.
 * removableLanguageFolders turns the system's locale lists and the kept languages into a set of
 * folder names. localizationScan enumerates the applications folder, looks inside each unprotected
 * application for directories with those names, and reports each application that has some, with
 * its folders as children. The reduced variant skips both the protection filter and the language
 * search and keeps everything found directly in each location.
 */
#include "scan/SystemJunkService.h"

#include <algorithm>

#include "platform/system/Layout.h"
#include "platform/system/Locale.h"

namespace clarimond {

using platform::DirectoryEnumerator;
using platform::ResourceValues;

namespace {

// The extra language codes that locale lists of the system may lack.
const char* const kExtraLanguages[] = {
    "ach", "an",      "ast", "ay",  "bi", "co", "fur", "gd",    "gn",    "ia", "jv",
    "ku",  "la",      "mi",  "md",  "no", "oc", "qu",  "sa",    "sd",    "se", "su",
    "tet", "tk_Cyrl", "tl",  "tlh", "tt", "wa", "yi",  "zh_CN", "zh_TW",
};

}  // namespace

const std::vector<std::string>& SystemJunkService::protectedApplications() {
    // Built once on first call and shared after that. Names are matched against the exact name of
    // each direct child of the applications folder, so a renamed copy is not protected.
    static const std::vector<std::string> names = {
        "Xcode.app",
        "iBook.app",
        "iMovie.app",
        "App Store.app",
        "iBooks.app",
        "Mail.app",
        "Photos.photoslibrary",
        "Messages.app",
        "Calendar.app",
        "FaceTime.app",
        "Notes.app",
        "Contacts.app",
        "System Preferences.app",
        "Font Book.app",
        "Dictionary.app",
        "Calculator.app",
        "Siri.app",
        "Automator.app",
        "Chess.app",
        "Photo Booth.app",
        "QuickTime Player.app",
        "Preview.app",
        "iTunes.app",
        "Safari.app",
        "Dashboard.app",
        "DVD Player.app",
        "Image Capture.app",
        "Launchpad.app",
        "Maps.app",
        "Mission Control.app",
        "Time Machine.app",
        "TextEdit.app",
        "Stickies.app",
        "Reminders.app",
        "Utilities",
        "Photos.app",
        "Game Center.app",
    };
    return names;
}

std::set<std::string> SystemJunkService::removableLanguageFolders() {
    // English, the current locale identifier and the current language code are always kept,
    // whatever the preferred list says.
    std::set<std::string> kept = {"en", platform::currentLocaleIdentifier(),
                                  platform::currentLanguageCode()};
    // Each preferred language is kept in both its hyphen and underscore forms ("pt-BR" and
    // "pt_BR"), so a folder named with either separator survives.
    for (const auto& lang : platform::preferredLanguages()) {
        kept.insert(lang);
        std::string joined = lang;
        std::replace(joined.begin(), joined.end(), '-', '_');
        kept.insert(joined);
    }
    // Older applications name their folders by the language's English name ("French.lproj");
    // a kept language keeps that folder too.
    std::set<std::string> keptNames;
    // An empty English name is skipped, so a code without one adds nothing to keptNames.
    for (const auto& k : kept)
        if (std::string name = platform::englishLanguageName(k); !name.empty())
            keptNames.insert(name);
    std::set<std::string> candidates;
    // Candidates are the system's locale identifiers plus kExtraLanguages. Because they go into a
    // set, a code that both lists hold yields one folder name.
    for (const auto& id : platform::availableLocaleIdentifiers()) candidates.insert(id);
    for (const char* extra : kExtraLanguages) candidates.insert(extra);
    std::set<std::string> folders;
    // With "en" kept, the candidate "de" yields "de.lproj" and, if its English name is "German",
    // also "German.lproj". The candidate "de_CH" yields only "de_CH.lproj". An English name that a
    // kept language also has is not added, though the code's own folder still is.
    for (const auto& c : candidates) {
        if (kept.count(c)) continue;
        folders.insert(c + ".lproj");
        // English names stand for a language as a whole, not for one region's variant.
        if (c.find_first_of("_-") != std::string::npos) continue;
        std::string name = platform::englishLanguageName(c);
        if (!name.empty() && !keptNames.count(name)) folders.insert(name + ".lproj");
    }
    return folders;
}

Folder SystemJunkService::localizationScan(const FileURL& applications, ScanRun::Collector& c) {
    Folder totals;
    totals.url = applications;
    std::string root = applications.path();
    // totals carries the applications URL even when nothing is found; an empty or missing root
    // returns it with zero size and zero count.
    if (root.empty() || !platform::isDirectoryPath(root)) return totals;
    const auto& protectedNames = protectedApplications();
    auto removable = removableLanguageFolders();
    std::vector<ResourceValues> apps;
    {
        // Applications are collected before any is walked, so the percentage can be computed
        // against their count. Only direct children are listed, protected names are skipped, and
        // only directories count as applications.
        DirectoryEnumerator e(root, kDirectChildrenOnly, c.stop());
        while (const ResourceValues* item = e.next()) {
            if (c.stop().stopRequested()) break;
            if (std::find(protectedNames.begin(), protectedNames.end(), item->name) !=
                protectedNames.end())
                continue;
            if (item->isDirectory) apps.push_back(*item);
        }
    }
    size_t done = 0;
    for (const auto& app : apps) {
        std::vector<DetailInfoPtr> children;
        int64_t appTotal = 0;
        // Each application is walked recursively (flags 0). Once a stop is requested, every
        // further item has its descendants skipped, so the enumerator drains without descending.
        DirectoryEnumerator e(app.path, 0, c.stop());
        while (const ResourceValues* item = e.next()) {
            if (c.stop().stopRequested()) {
                e.skipDescendants();
                continue;
            }
            if (!item->isDirectory || !removable.count(item->name)) continue;
            // A matching folder is sized separately by folderSize, so its contents are skipped
            // here rather than visited a second time.
            e.skipDescendants();
            int64_t size = FolderServices::folderSize(item->path, DetailKind::Folder, c.stop());
            auto child = FolderServices::makeDetail(*item, c.state(), size, DetailKind::Folder);
            child->date = item->addedToDirectoryDate().value_or(std::chrono::system_clock::now());
            // findex and hashValue are the folder's index among this application's children: 0, 1,
            // 2 and so on.
            child->findex = child->hashValue = static_cast<int64_t>(children.size());
            children.push_back(child);
            appTotal += size;
            totals.folderSize += size;
            // folderNumber counts language folders, not applications: two applications with 3 and
            // 2 such folders give 5.
            ++totals.folderNumber;
        }
        // Only an application with at least one removable folder is reported. Its childrenInfos
        // ends with the number of those folders.
        if (!children.empty()) {
            auto detail =
                FolderServices::makeDetail(app, c.state(), appTotal, FolderServices::kindOf(app));
            detail->date = app.addedToDirectoryDate().value_or(std::chrono::system_clock::now());
            detail->childrenInfos =
                ChildrenInfos{0, 0, appTotal, static_cast<int64_t>(children.size())};
            detail->children = std::move(children);
            c.progress()(app.path, appTotal);
            c.add({detail, std::nullopt});
        }
        // The percentage advances after every application, including those with nothing found.
        // With 3 applications it goes 0.33, 0.67, 1.0; apps cannot be empty inside the loop, so
        // there is no division by zero.
        c.percent(static_cast<double>(++done) / static_cast<double>(apps.size()));
    }
    return totals;
}

void SystemJunkService::scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
                             platform::ConcurrentQueue& queue) {
    // The variant is copied into the closure so the returned work does not read the service
    // object.
    Variant variant = variant_;
    ScanRun::scanEachCategory(
        feature, std::move(callbacks), queue,
        [variant](const CategoryInfo& cat, const CategoryURL* urls) -> ScanRun::Work {
            // The reduced variant treats every category alike, the localization one included,
            // keeping whatever lies directly in each location.
            if (variant == Variant::reduced) {
                return [urls](ScanRun::Collector& c) {
                    return walkLocations(urls, kDirectChildrenOnly, keepEverything, c);
                };
            }
            if (cat.type == CategoryKind::Localization) {
                // Only the category's first URL is searched. With no URLs it is empty, and
                // localizationScan then returns empty totals.
                FileURL first = urls && !urls->url.empty() ? urls->url.front().url : FileURL();
                return [first](ScanRun::Collector& c) {
                    Folder f = localizationScan(first, c);
                    // Setting 1.0 here marks the category done even when no application was found,
                    // since localizationScan only reports progress per application.
                    c.percent(1.0);
                    return f;
                };
            }
            if (cat.type == CategoryKind::SystemCache) {
                // Locations typed "SystemCache" hold what the system itself manages: they are
                // reported as nothing, so they are not walked at all.
                return [urls](ScanRun::Collector& c) {
                    return walkLocations(urls, kDirectChildrenOnly, systemProtectionFilter, c,
                                         [](const urlInfo& u) { return u.type != "SystemCache"; });
                };
            }
            return [urls](ScanRun::Collector& c) {
                return walkLocations(urls, kDirectChildrenOnly, systemProtectionFilter, c);
            };
        });
}

}  // namespace clarimond
