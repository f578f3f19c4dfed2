/*
 * Implements four junk scanners that follow one pattern: each builds a ScanRun over the feature's
 * categories and gives each category a job that walks locations through FolderServices::walk and
 * returns the totals. Photo libraries are found by name in the pictures folder and walked below
 * three fixed subfolders. Mail attachments are matched against the account folders named in the
 * store's property list. Music and backup locations are walked with each backup retitled from its
 * own property list. The Trash scanner first adds a category for each qualifying mounted volume
 * and then walks every category.
 */
#include "scan/MediaJunkServices.h"

#include <algorithm>

#include "platform/formats/Plist.h"
#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"
#include "platform/system/Volumes.h"

namespace clarimond {

using platform::DirectoryEnumerator;
using platform::ResourceValues;

namespace {

// Skips hidden items and sets no other enumeration option.
constexpr int kSkipHiddenOnly = DirectoryEnumerator::SkipsHiddenFiles;

}  // namespace

// ---- photo libraries ----

bool iPhotoJunkService::imageFilter(const ResourceValues& item, DirectoryEnumerator*) {
    // Items without a path are dropped. The test is a substring match, so "a.png.bak" is kept too.
    if (item.path.empty()) return false;
    const std::string& n = item.name;
    return n.find(".png") != std::string::npos || n.find(".jpg") != std::string::npos ||
           n.find(".jpeg") != std::string::npos;
}

std::vector<std::string> iPhotoJunkService::libraries(const platform::Layout& layout) {
    std::vector<std::string> out;
    // Lists the pictures folder itself, hidden items included, and keeps entries whose name
    // contains "photoslibrary". Sorting makes the order of the libraries, and so of the progress,
    // the same on every call.
    DirectoryEnumerator e(layout.pictures(),
                          kDirectChildrenOnly & ~DirectoryEnumerator::SkipsHiddenFiles);
    while (const ResourceValues* item = e.next())
        if (item->name.find("photoslibrary") != std::string::npos) out.push_back(item->path);
    std::sort(out.begin(), out.end());
    return out;
}

void iPhotoJunkService::scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
                             platform::ConcurrentQueue& queue) {
    // Indexes of the PhotoCache categories. Only these get a job, and the run expects exactly that
    // many to finish.
    std::vector<int64_t> photoCategories;
    for (size_t i = 0; i < feature->categoryInfo.size(); ++i)
        if (feature->categoryInfo[i]->type == CategoryKind::PhotoCache)
            photoCategories.push_back(i);
    auto run =
        ScanRun::start(feature, std::move(callbacks), static_cast<int64_t>(photoCategories.size()));
    platform::Layout layout = platform::Layout::current();
    for (int64_t index : photoCategories) {
        // Every photo category walks the same libraries. The layout is copied into the job so that
        // it outlives this call.
        run->runCategory(queue, index, [layout](ScanRun::Collector& c) {
            Folder totals;
            auto libs = libraries(layout);
            size_t done = 0;
            for (const auto& lib : libs) {
                for (const char* sub :
                     {"resources/media/face", "resources/media/master", "resources/Version"}) {
                    // The library is passed as the trusted base, so a subfolder is walked only
                    // when it can be reached from the library without following a link.
                    totals = addTotals(
                        totals, FolderServices::walk(FileURL::fromPath(lib + "/" + sub, true),
                                                     c.state(), kSkipHiddenOnly, c.stop(),
                                                     imageFilter, c.sink(), c.progress(), lib));
                }
                // Progress moves one library at a time: with 4 libraries it reports 0.25, 0.5,
                // 0.75 and 1.
                c.percent(static_cast<double>(++done) / static_cast<double>(libs.size()));
            }
            // Needed when there are no libraries, because the loop then never reports.
            c.percent(1.0);
            return totals;
        });
    }
}

// ---- mail ----

// The store's "PersistenceInfo.plist" names its accounts under "Accounts": an array whose
// elements are folder names, or dictionaries giving the folder as "AccountFolder", "FolderName"
// or "AccountPath" (a path whose last component is the folder) or, failing those, the account's
// "AccountIdentifier" / "UUID" (mail stores name account folders by their identifier).
std::vector<std::string> EmailJunkService::accountFolders(const std::string& mailStore,
                                                          std::string* problem) {
    std::vector<std::string> out;
    const std::string path = mailStore + "/PersistenceInfo.plist";
    platform::Error why;
    auto plist = platform::PlistValue::readFile(path, &why);
    if (!plist) {
        // A missing list is the usual case (no mail store); anything else is worth saying.
        if (problem && platform::fileExists(path)) *problem = path + ": " + why.message();
        return out;
    }
    const platform::PlistValue* accounts = plist->get("Accounts");
    if (!accounts || !accounts->asArray()) return out;
    // Each entry is either a plain folder name or a dictionary; other value types leave the name
    // empty and are dropped.
    for (const auto& a : *accounts->asArray()) {
        std::string name;
        if (auto s = a.asString()) {
            name = *s;
        } else if (a.isDict()) {
            // The keys are tried in this order and the first non-empty string wins. Every value is
            // cut to its last path component, so an AccountPath of "/a/b/Acct" gives "Acct".
            for (const char* key :
                 {"AccountFolder", "FolderName", "AccountPath", "AccountIdentifier", "UUID"}) {
                if (const auto* v = a.get(key); v && v->asString() && !v->asString()->empty()) {
                    name = platform::lastPathComponent(*v->asString());
                    break;
                }
            }
        }
        // A name is one folder: nothing that could step elsewhere in the path.
        if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..")
            out.push_back(name);
    }
    return out;
}

void EmailJunkService::scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
                            platform::ConcurrentQueue& queue) {
    ScanRun::scanEachCategory(
        feature, std::move(callbacks), queue,
        [](const CategoryInfo& cat, const CategoryURL* urls) -> ScanRun::Work {
            // Categories other than attachments are walked as plain locations under the
            // system-protection filter.
            if (cat.type != CategoryKind::EmailAttachment) {
                return [urls](ScanRun::Collector& c) {
                    return walkLocations(urls, kDirectChildrenOnly, systemProtectionFilter, c);
                };
            }
            // Only the category's first location is read, as the mail store. A category with no
            // locations gives an empty URL.
            FileURL store = urls && !urls->url.empty() ? urls->url.front().url : FileURL();
            return [store](ScanRun::Collector& c) {
                std::vector<std::string> fragments;
                // An account named "Work" yields the fragment "/Work/Data/Attachments", which may
                // match anywhere in an item's path.
                for (const auto& name : accountFolders(store.path()))
                    fragments.push_back("/" + name + "/Data/Attachments");
                Folder totals;
                // With no account names nothing is walked and the totals stay zero.
                if (!fragments.empty()) {
                    auto filter = [&fragments](const ResourceValues& item, DirectoryEnumerator*) {
                        // Directories are dropped, so only files become details.
                        if (item.path.empty() || item.isDirectory) return false;
                        for (const auto& f : fragments)
                            if (item.path.find(f) != std::string::npos) return true;
                        return false;
                    };
                    totals = FolderServices::walk(store, c.state(), kSkipHiddenOnly, c.stop(),
                                                  filter, c.sink(), c.progress());
                }
                // Reported even when nothing was walked, so the category's share is still counted.
                c.percent(1.0);
                return totals;
            };
        });
}

// ---- music library and device backups ----

std::optional<std::string> iTunesJunkService::backupDisplayName(const std::string& backupFolder) {
    // Read from a scratch copy in a private folder, never in place.
    std::string scratch = platform::Layout::current().makeScratchFolder();
    // Without a scratch folder there is nowhere to copy to, so there is no name.
    if (scratch.empty()) return std::nullopt;
    // The copy's name joins the last component of the backup folder with "Info.plist": a backup
    // folder ".../ABC" gives "ABCInfo.plist".
    std::string copy = scratch + "/" + platform::lastPathComponent(backupFolder) + "Info.plist";
    std::optional<std::string> name;
    if (auto bytes = platform::readWholeFile(backupFolder + "/Info.plist")) {
        // An empty return from the write is taken as success; if the write fails, nothing is
        // parsed.
        if (platform::writeFileAtomically(copy, *bytes, 0600).empty()) {
            if (auto plist = platform::PlistValue::readFile(copy)) {
                // Only a non-empty string under "Display Name" becomes the name. A missing, empty
                // or non-string value leaves nullopt.
                if (const auto* v = plist->get("Display Name"))
                    if (auto s = v->asString(); s && !s->empty()) name = *s;
            }
            platform::removeItem(copy);
        }
    }
    // Reached on every path after the scratch folder was made, so the scratch folder never
    // outlives the call.
    platform::removeItem(scratch);
    return name;
}

void iTunesJunkService::scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
                             platform::ConcurrentQueue& queue) {
    ScanRun::scanEachCategory(
        feature, std::move(callbacks), queue,
        [](const CategoryInfo&, const CategoryURL* urls) -> ScanRun::Work {
            return [urls](ScanRun::Collector& c) {
                // Backups are retitled as they are found, before they reach the collector.
                auto retitle = [sink = c.sink()](FolderServices::Found f) {
                    // The match is made on the URL's absolute string, where the space in
                    // "Application Support" appears encoded as %20.
                    if (f.detail->url.absoluteString().find(
                            "/Application%20Support/MobileSync/Backup") != std::string::npos)
                        if (auto name = backupDisplayName(f.detail->url.path()))
                            f.detail->title = *name;
                    sink(std::move(f));
                };
                // No include predicate is given, so every location of the category is walked.
                return walkLocations(urls, kDirectChildrenOnly, systemProtectionFilter, c, {},
                                     retitle);
            };
        });
}

// ---- Trash ----

void TrashBinService::addVolumeTrashBins(FeatureInfo& feature, const platform::Layout& layout) {
    for (const auto& v : platform::mountedVolumes(layout)) {
        // Only volumes that are both removable and unmountable qualify, and any volume type
        // containing "hfs" is passed over.
        if (!v.removable || !v.unmountable) continue;
        if (v.type.find("hfs") != std::string::npos) continue;
        std::string name = platform::lastPathComponent(v.path);
        if (name.empty() || name == "/") continue;
        // If a category already has the volume's name as its title, the volume is passed over, so
        // calling this again adds nothing for that volume.
        bool held = std::any_of(feature.categoryInfo.begin(), feature.categoryInfo.end(),
                                [&](const CategoryInfoPtr& c) { return c->title == name; });
        if (held) continue;
        // For the root volume the path is "/" followed by the trash name, not a double slash;
        // "/Volumes/Stick" gives "/Volumes/Stick/" followed by the name.
        std::string trash = (v.path == "/" ? "" : v.path) + "/" + layout.volumeTrashName();
        // Each new record is numbered by the current length of its own list. The new category
        // starts unticked, with size 0 and no details.
        CategoryURL urls{static_cast<int64_t>(feature.categoryURL.size()),
                         {urlInfo{0, FileURL::fromPath(trash, true), "Folder"}},
                         "SystemTrash",
                         std::nullopt};
        feature.categoryURL.push_back(std::move(urls));
        feature.categoryInfo.push_back(std::make_shared<CategoryInfo>(
            TickState::unticked, static_cast<int64_t>(feature.categoryInfo.size()), name,
            "SystemTrash", std::nullopt, 0,
            "Trash Bin stores the items you have previously deleted, which still use your disk "
            "space.",
            CategoryKind::OtherDiskTrashBins, std::vector<DetailInfoPtr>{}));
    }
}

void TrashBinService::scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
                           platform::ConcurrentQueue& queue) {
    // Must run before scanEachCategory, which counts the categories once and expects every one of
    // them to finish, the added ones included.
    addVolumeTrashBins(*feature, platform::Layout::current());
    ScanRun::scanEachCategory(
        feature, std::move(callbacks), queue,
        [](const CategoryInfo& cat, const CategoryURL* urls) -> ScanRun::Work {
            // A volume's Trash holds one folder per user: everything in it is the user's rubbish,
            // so it is taken whole; the user's own Trash is a generic location.
            bool volume = cat.type == CategoryKind::OtherDiskTrashBins;
            return [urls, volume](ScanRun::Collector& c) {
                return walkLocations(urls, kDirectChildrenOnly,
                                     volume ? keepEverything : systemProtectionFilter, c);
            };
        });
}

}  // namespace clarimond
