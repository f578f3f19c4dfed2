/*
 * Finds what an application leaves behind by matching its keywords against the direct entries of
 * each leftover location, with rules of their own for icon themes, preference panes, the shared
 * folder and linux desktop entries. Folder listings go through a thread-local cache: the outermost
 * ListingScope on a thread creates and destroys it, and nested scopes, including the one each
 * search opens, reuse it. A whole scan therefore reads each folder once and gathers the unreadable
 * ones in one list. leftovers builds a bundle's keywords (its Info.plist identifier, then its name
 * without ".app") and hands them to leftoversOf. leftoversOf passes each candidate through the
 * guarded folders, the desktop's own data and an existence check before keeping it.
 */
#include "uninstall/UninstallFolderInfo.h"

#include <algorithm>
#include <map>

#include "platform/formats/Plist.h"
#include "platform/fs/Exclusions.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/NoFollowRemove.h"
#include "scan/SystemJunkService.h"
#include "uninstall/DesktopData.h"

namespace clarimond {

namespace {

using platform::Layout;
using platform::LayoutKind;

// Only direct entries are listed: the enumerator does not descend into subfolders or package
// contents, and it skips hidden entries, so a dotfile is never a candidate.
const int kDirectEntries = platform::DirectoryEnumerator::SkipsSubdirectoryDescendants |
                           platform::DirectoryEnumerator::SkipsPackageDescendants |
                           platform::DirectoryEnumerator::SkipsHiddenFiles;

// A listed entry: its full path, and its last path component, which the matching rules compare.
struct Entry {
    std::string path;
    std::string name;
};

// The listings read under the thread's outermost ListingScope, and the folders that could not
// be read.
struct Listings {
    // Keyed by the folder path exactly as asked for. The empty string maps to an empty listing.
    std::map<std::string, std::vector<Entry>> folders;
    std::vector<platform::Error> errors;
};
// Null while no ListingScope lives on this thread. directEntries dereferences it, so every caller
// must hold a scope.
thread_local Listings* tListings = nullptr;

// The folder's direct entries; read once per ListingScope (every search opens one).
const std::vector<Entry>& directEntries(const std::string& folder) {
    // try_emplace inserts an empty listing only on the first request, so fresh is true once per
    // folder per scope. Later calls, and an empty folder path, return the stored listing without
    // touching the file system.
    auto [it, fresh] = tListings->folders.try_emplace(folder);
    if (fresh && !folder.empty()) {
        platform::DirectoryEnumerator e(folder, kDirectEntries);
        const auto excluded = platform::currentExclusions();
        while (const auto* item = e.next())
            // A place excluded from every tool, or a folder holding one, is no leftover.
            if (!platform::touchesExcludedPath(item->path, excluded))
                it->second.push_back({item->path, item->name});
        // A location that does not exist, or a file where a theme folder might be, holds
        // nothing; one that cannot be read may hold leftovers the person should hear about.
        for (const auto& err : e.errors())
            if (err.code != platform::ErrorCode::NotFound &&
                err.code != platform::ErrorCode::NotADirectory)
                tListings->errors.push_back(err);
    }
    return it->second;
}

// The text after the last slash, or the whole path when it has none. "/a/b/" gives an empty
// string.
std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// This is a substring test, not a prefix test: "org.example.App" counts, and so does "net.co.app",
// through "co.".
bool hasIdentifierPrefix(const std::string& keyword) {
    const auto& prefixes = UninstallFolderInfo::identifierPrefixes();
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& p) { return keyword.find(p) != std::string::npos; });
}

// What a leftover may never be: a searched folder, an application folder, a package
// installation, the Trash, the home folder, or a folder holding any of them.
std::vector<std::string> guardedFolders(const std::vector<std::string>& locations,
                                        const Layout& layout) {
    // The search locations come first, followed by the folders the layout protects. isGuarded
    // checks a path against every one of them.
    std::vector<std::string> out = locations;
    for (const auto& f : layout.applicationFolders()) out.push_back(f);
    for (const auto& f : layout.leftoverLocations()) out.push_back(f);
    out.push_back(layout.flatpakUserInstallation());
    out.push_back(layout.flatpakSystemInstallation());
    out.push_back(layout.trash());
    out.push_back(layout.home());
    return out;
}

// True when path equals a guarded folder or holds one, so removing path would take a guarded
// folder with it.
bool isGuarded(const std::string& path, const std::vector<std::string>& guarded) {
    return std::any_of(guarded.begin(), guarded.end(), [&](const std::string& g) {
        return g == path || platform::isPathBelow(g, path);
    });
}

// The icon themes' application folders below an icons folder (<theme>/<size>/apps), and the
// icons folder itself.
std::vector<std::string> iconFolders(const std::string& icons) {
    // The icons folder itself is listed first, so icons lying loose in it match too. Each theme's
    // size folders come from the cache, and a size folder adds its apps subfolder only when that
    // subfolder is a directory.
    std::vector<std::string> out = {icons};
    for (const auto& theme : directEntries(icons))
        for (const auto& size : directEntries(theme.path))
            if (platform::isDirectoryPath(size.path + "/apps")) out.push_back(size.path + "/apps");
    return out;
}

// Drops the last extension: "foo.png" gives "foo" and "a.b.c" gives "a.b". A name with no dot, or
// with only a leading dot such as ".foo", stays whole.
std::string stem(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

// Only the first scope on a thread owns the cache. Nested scopes find tListings already set and
// leave it alone, so listings and errors last until the outermost scope ends.
UninstallFolderInfo::ListingScope::ListingScope() : owner_(tListings == nullptr) {
    if (owner_) tListings = new Listings();
}

// A copy of the errors gathered by every search on this thread since the outermost scope opened.
std::vector<platform::Error> UninstallFolderInfo::ListingScope::errors() const {
    return tListings->errors;
}

// A nested scope returns without freeing, so the owner's listings stay valid for its callers.
UninstallFolderInfo::ListingScope::~ListingScope() {
    if (!owner_) return;
    delete tListings;
    tListings = nullptr;
}

std::vector<std::string> UninstallFolderInfo::locationList(const Layout& layout) {
    return layout.leftoverLocations();
}

std::vector<std::string> UninstallFolderInfo::userLocationList(const Layout& layout) {
    return layout.userLeftoverLocations();
}

// Each path is appended to the home folder, so these are the user's own Library entries; other
// layouts get an empty list.
std::vector<std::string> UninstallFolderInfo::chromeList(const Layout& layout) {
    if (layout.kind() != LayoutKind::macOS) return {};
    std::vector<std::string> out;
    for (const char* p :
         {"/Library/Preferences/com.google.Chrome.plist",
          "/Library/Preferences/com.google.Keystone.Agent.plist",
          "/Library/Saved Application State/com.google.Chrome.savedState",
          "/Library/Application Support/Google/Chrome", "/Library/Caches/com.google.Keystone",
          "/Library/Caches/com.google.Keystone.Agent",
          "/Library/LaunchAgents/com.google.keystone.agent.plist",
          "/Library/Google/Google Chrome Brand.plist", "/Library/Google/GoogleSoftwareUpdate",
          "/Library/WebKit/com.google.Chrome"})
        out.push_back(layout.home() + p);
    return out;
}

const std::vector<std::string>& UninstallFolderInfo::systemApplications() {
    // The same names the junk scan never touches.
    return SystemJunkService::protectedApplications();
}

// An exact, case-sensitive match on the whole name, so the caller must pass the bundle's last path
// component as it is listed.
bool UninstallFolderInfo::isProtectedApplication(const std::string& bundleName) {
    const auto& names = systemApplications();
    return std::find(names.begin(), names.end(), bundleName) != names.end();
}

const std::vector<std::string>& UninstallFolderInfo::identifierPrefixes() {
    static const std::vector<std::string> prefixes = {"com.", "org.", "cx.c3", "co."};
    return prefixes;
}

std::set<std::string> UninstallFolderInfo::keywordSearch(const std::string& keyword,
                                                         const std::string& folder) {
    std::set<std::string> out;
    if (keyword.empty()) return out;
    // The search opens its own scope so it can be called alone. Inside leftoversOf, this scope
    // only joins the one already open.
    ListingScope scope;
    // An entry matches by its whole name or by its name without the last extension. Keyword "Go"
    // keeps "Go" and "Go.log" but not "Go.tar.gz", whose stem is "Go.tar".
    for (const auto& e : directEntries(folder))
        if ((e.name == keyword || stem(e.name) == keyword) && platform::fileExists(e.path))
            out.insert(e.path);
    return out;
}

std::optional<std::string> UninstallFolderInfo::bundleIdentifier(const std::string& bundlePath) {
    // The nested Contents/Info.plist is tried first, then an Info.plist at the bundle's top. The
    // first file that reads and holds a non-empty CFBundleIdentifier string wins.
    for (const char* info : {"/Contents/Info.plist", "/Info.plist"}) {
        auto values = platform::resourceValues(bundlePath + info);
        // A path that is missing or is not a regular file is skipped before the plist reader is
        // asked for it.
        if (!values || !values->isRegularFile) continue;
        auto plist = platform::PlistValue::readFile(bundlePath + info);
        if (!plist) continue;
        if (const auto* id = plist->get("CFBundleIdentifier"))
            if (auto text = id->asString(); text && !text->empty()) return text;
    }
    return std::nullopt;
}

std::set<std::string> UninstallFolderInfo::preferencePaneSearch(const std::string& keyword,
                                                                const std::string& folder) {
    std::set<std::string> out;
    if (keyword.find('.') == std::string::npos) return out;
    // The trailing dot keeps "com.baz" from taking "com.bazaar". Only identifiers equal to the
    // keyword, or starting with "com.baz.", match.
    const std::string below = keyword + ".";
    ListingScope scope;
    for (const auto& e : directEntries(folder)) {
        auto values = platform::resourceValues(e.path);
        // Only packages are asked for an identifier; plain files and plain folders are skipped.
        if (!values || !values->isPackage) continue;
        auto id = bundleIdentifier(e.path);
        if (!id || *id == "com.apple") continue;
        if (*id == keyword || id->compare(0, below.size(), below) == 0) out.insert(e.path);
    }
    return out;
}

std::set<std::string> UninstallFolderInfo::leftoversOf(const std::vector<std::string>& keywords,
                                                       const std::vector<std::string>& locations,
                                                       const Layout& layout,
                                                       size_t identifierKeywords) {
    std::set<std::string> found;
    // One scope covers the whole call, so every keyword reuses the same listing of every location.
    ListingScope scope;
    const bool linuxLayout = layout.kind() == LayoutKind::linux;
    const std::string shared = layout.sharedFolder();
    const std::string icons = layout.userIcons();
    const std::string desktopEntries = layout.userApplications();
    const std::string autostart = layout.userAutostart();
    // Computed once per call. keep rejects any path that is, or holds, one of these folders.
    auto guarded = guardedFolders(locations, layout);
    // Every candidate goes through the same three checks. found is a set, so an entry matched by
    // several keywords or rules is kept once.
    auto keep = [&](const std::string& path) {
        if (!isGuarded(path, guarded) && !isDesktopData(path, layout) && platform::fileExists(path))
            found.insert(path);
    };
    for (size_t n = 0; n < keywords.size(); ++n) {
        const std::string& k = keywords[n];
        // An empty keyword, or one containing a slash, names no single entry, so it is skipped.
        if (k.empty() || k.find('/') != std::string::npos) continue;
        // Callers list the identifier first. With identifierKeywords 1, only keywords[0] may use
        // the k + "." rule; with 0, no keyword may.
        const bool prefixed = n < identifierKeywords && hasIdentifierPrefix(k);
        const std::string dotted = k + ".", desktopEntry = k + ".desktop";
        for (const auto& location : locations) {
            // Each location is recognised by exact string equality with the layout's folders. A
            // location spelled differently falls back to the exact-name rule.
            const bool iconLocation = linuxLayout && location == icons;
            const bool panes = lastComponent(location) == "PreferencePanes";
            const bool sharedLocation = !shared.empty() && location == shared;
            const bool entryLocation =
                linuxLayout && (location == desktopEntries || location == autostart);
            // The icons location expands into itself plus every theme's <size>/apps folder; any
            // other location is searched on its own.
            std::vector<std::string> folders =
                iconLocation ? iconFolders(location) : std::vector<std::string>{location};
            for (const auto& folder : folders)
                for (const auto& e : directEntries(folder)) {
                    // The identifier rule applies in every kind of location, and it is a substring
                    // test. "com.foo" keeps "com.foo.plist" and also "group.com.foo.shared".
                    if (prefixed && e.name.find(dotted) != std::string::npos) keep(e.path);
                    if (iconLocation) {
                        // In icon folders the extension is dropped before comparing, so keyword
                        // "foo" keeps "foo", "foo.png" and "foo.svg".
                        if (stem(e.name) == k) keep(e.path);
                    } else if (panes || sharedLocation) {
                        // Searched as a whole below.
                    } else if (e.name == k || (entryLocation && e.name == desktopEntry)) {
                        keep(e.path);
                    }
                }
            // These two kinds of location are matched as a whole after the listing loop, each by
            // its own search.
            if (panes)
                for (const auto& p : preferencePaneSearch(k, location)) keep(p);
            else if (sharedLocation)
                for (const auto& p : keywordSearch(k, location)) keep(p);
        }
    }
    return found;
}

std::set<std::string> UninstallFolderInfo::leftovers(const std::string& appPath,
                                                     const Layout& layout) {
    std::string name = lastComponent(appPath);
    // A trailing ".app" is stripped only from a longer name: "Foo.app" gives "Foo", while a name
    // of just ".app" stays as it is.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0)
        name.resize(name.size() - 4);
    std::vector<std::string> keywords;
    // With the default identifierKeywords, every keyword may use the identifier rule. A name that
    // itself contains a prefix such as "co." gets that rule too.
    if (auto id = bundleIdentifier(appPath)) keywords.push_back(*id);
    keywords.push_back(name);
    auto found = leftoversOf(keywords, locationList(layout), layout);
    // Chrome's files skip the guarded and desktop checks; of them, only those that exist are
    // added.
    if (name.find("Chrome") != std::string::npos)
        for (const auto& p : chromeList(layout))
            if (platform::fileExists(p)) found.insert(p);
    // The bundle is never its own leftover, even when a searched location holds it.
    found.erase(appPath);
    return found;
}

}  // namespace clarimond
