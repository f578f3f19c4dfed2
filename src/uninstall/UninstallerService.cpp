/*
 * Finds installed applications, measures each one together with its leftovers, and removes what
 * the person ticks. On macOS, applications are bundles in /Applications and below the home folder.
 * On linux, they are AppImages in the application folders, /opt folders that no Debian package
 * owns, and Flatpaks listed by the flatpak tool. run turns each application into a category whose
 * first detail is the application itself when it can be read, followed by its leftovers from
 * UninstallFolderInfo. planOfTicked turns ticks into a file plan that leaves Flatpak folders out,
 * and UninstallRun removes the Flatpaks one at a time, through the tool or the privileged helper,
 * before starting the file clean. Flatpak details carry an id starting with "flatpak:", which
 * later steps use to tell them apart.
 */
#include "uninstall/UninstallerService.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

#include "helper/HelperProtocol.h"
#include "helper/XPCUtil.h"
#include "platform/core/Path.h"
#include "platform/formats/AppImage.h"
#include "platform/formats/AppStream.h"
#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/NoFollowRemove.h"
#include "platform/run/Dispatch.h"
#include "platform/run/RunOnPool.h"
#include "platform/system/CommandRunner.h"
#include "scan/FolderServices.h"
#include "scan/ScanningFramework.h"
#include "uninstall/UninstallFolderInfo.h"

namespace clarimond {

namespace {

using platform::DirectoryEnumerator;
using platform::Layout;
using platform::LayoutKind;

// Direct, non-hidden entries only. The home walk in findBundles uses its own flags so that it can
// descend.
constexpr int kDirectEntries = DirectoryEnumerator::SkipsSubdirectoryDescendants |
                               DirectoryEnumerator::SkipsPackageDescendants |
                               DirectoryEnumerator::SkipsHiddenFiles;
// The module index the helper's answer to a Flatpak removal comes back under.
constexpr int64_t kFlatpakModuleIndex = -3;
// The prefix of a Flatpak detail's id. isFlatpakDetail tests for it, so any detail whose id starts
// this way is treated as a Flatpak.
constexpr const char* kFlatpakMarker = "flatpak:";

std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// parentOf("/a/b") is "/a" and parentOf("/a") is "/"; a path without a slash has no parent.
std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The last "."-separated piece of a path.
std::string lastDotPiece(const std::string& path) {
    // Dots in earlier components count too: "/a.b/c" gives "b/c", which is never "app". Only a
    // path whose last component ends in ".app" passes the tests below.
    auto dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

// A real folder, not a link, named *.app, and not lying inside another bundle's Contents.
bool isApplicationBundle(const platform::ResourceValues& item) {
    return item.isDirectory && !item.isSymbolicLink && lastDotPiece(item.path) == "app" &&
           item.path.find(".app/Contents/") == std::string::npos;
}

InstalledApplication bundleApplication(const std::string& path) {
    InstalledApplication app;
    app.path = path;
    app.name = lastComponent(path);
    if (app.name.size() > 4 && app.name.compare(app.name.size() - 4, 4, ".app") == 0)
        app.name.resize(app.name.size() - 4);
    app.identifier = UninstallFolderInfo::bundleIdentifier(path);
    app.kind = ApplicationKind::Bundle;
    return app;
}

void keepErrors(std::vector<platform::Error>& errors, const DirectoryEnumerator& e) {
    errors.insert(errors.end(), e.errors().begin(), e.errors().end());
}

// macOS: /Applications, then the home walk. found(inApplications) is told of each one; errors
// receives the folders that could not be read.
void findBundles(const Layout& layout, const platform::StopToken& stop,
                 std::vector<InstalledApplication>& out,
                 const std::function<void(int64_t entries)>& foundInApplications,
                 std::vector<platform::Error>& errors) {
    std::string applications = layout.applications();
    int64_t entries = 0;
    {
        // A separate first pass only counts the direct entries, so the progress callback can
        // spread its third of the work over them.
        DirectoryEnumerator count(applications, kDirectEntries, stop);
        while (count.next()) ++entries;
    }
    DirectoryEnumerator top(applications, kDirectEntries, stop);
    while (const auto* item = top.next()) {
        if (!isApplicationBundle(*item)) continue;
        // Told of every bundle, protected ones included, so the fraction still reaches its share
        // when the folder holds only system applications.
        if (foundInApplications) foundInApplications(entries);
        if (UninstallFolderInfo::isProtectedApplication(item->name)) continue;
        out.push_back(bundleApplication(item->path));
    }
    keepErrors(errors, top);
    // This walk descends, skipping only package contents and hidden items, so bundles kept
    // anywhere below the home folder are found.
    DirectoryEnumerator walk(
        layout.home(),
        DirectoryEnumerator::SkipsPackageDescendants | DirectoryEnumerator::SkipsHiddenFiles, stop);
    while (const auto* item = walk.next()) {
        if (lastDotPiece(item->path) == "app" &&
            item->path.find(".app/Contents/") == std::string::npos) {
            // The walk never goes into any .app path, even one that is a link, so bundles inside
            // bundles are never listed; only a real bundle is kept.
            walk.skipDescendants();
            if (isApplicationBundle(*item) &&
                !UninstallFolderInfo::isProtectedApplication(item->name))
                out.push_back(bundleApplication(item->path));
            continue;
        }
        // Entries deeper than level 5 are listed but not entered, which bounds the walk through a
        // large home folder.
        if (walk.level() > 5) walk.skipDescendants();
    }
    keepErrors(errors, walk);
}

// The top-level /opt entries some Debian package installed files into, from dpkg's file lists.
std::set<std::string> optEntriesOwnedByPackages(const Layout& layout) {
    std::set<std::string> owned;
    // Each dpkg *.list file names one path per line. "/opt/foo/bin/x" adds "foo", while a line of
    // just "/opt/" adds nothing, since no name follows the prefix.
    DirectoryEnumerator lists(layout.dpkgInfoFolder(), kDirectEntries);
    while (const auto* item = lists.next()) {
        if (!item->isRegularFile || item->name.size() < 5 ||
            item->name.compare(item->name.size() - 5, 5, ".list") != 0)
            continue;
        auto text = platform::readWholeFile(item->path);
        if (!text) continue;
        size_t pos = 0;
        while (pos < text->size()) {
            size_t end = text->find('\n', pos);
            if (end == std::string::npos) end = text->size();
            if (text->compare(pos, 5, "/opt/") == 0 && end > pos + 5) {
                size_t stop = text->find('/', pos + 5);
                // A slash beyond this line's end belongs to a later line, so the name runs to the
                // end of this line.
                if (stop == std::string::npos || stop > end) stop = end;
                owned.insert(text->substr(pos + 5, stop - pos - 5));
            }
            pos = end + 1;
        }
    }
    return owned;
}

std::string flatpakTool(const Layout& layout) {
    std::string tool = layout.flatpakTool();
    if (platform::fileExists(tool)) return tool;
    // On the real root, the program is also looked up on the search path. A layout rooted anywhere
    // else never falls back to the host's tool.
    if (layout.root().empty() || layout.root() == "/") return platform::findProgram("flatpak");
    return {};
}

std::vector<InstalledApplication> findFlatpaks(const Layout& layout) {
    std::vector<InstalledApplication> out;
    std::string tool = flatpakTool(layout);
    if (tool.empty()) return out;
    auto result =
        platform::runCommand(tool, {"list", "--app", "--columns=application,installation"});
    // A tool that cannot start, or that fails, yields no Flatpaks instead of an error.
    if (!result.launched || result.exitCode != 0) return out;
    std::set<std::pair<std::string, bool>> seen;
    size_t pos = 0;
    const std::string& text = result.output;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t sep = line.find_first_of("\t ");
        if (sep == std::string::npos) continue;
        std::string id = line.substr(0, sep);
        size_t from = line.find_first_not_of("\t ", sep);
        std::string installation = from == std::string::npos ? "" : line.substr(from);
        while (!installation.empty() &&
               std::isspace(static_cast<unsigned char>(installation.back())))
            installation.pop_back();
        // Other named installations are left to flatpak itself.
        if (!UninstallerService::isFlatpakId(id) ||
            (installation != "user" && installation != "system"))
            continue;
        bool system = installation == "system";
        // Each (id, installation) pair is kept once, so an application installed for both the user
        // and the system appears twice, once per installation.
        if (!seen.insert({id, system}).second) continue;
        InstalledApplication app;
        app.name = id;
        app.identifier = id;
        app.kind = ApplicationKind::Flatpak;
        app.systemInstallation = system;
        // The path points into the installation's app folder, where flatpakVersion and
        // permissionsOf also read.
        app.path =
            (system ? layout.flatpakSystemInstallation() : layout.flatpakUserInstallation()) +
            "/app/" + id;
        out.push_back(std::move(app));
    }
    return out;
}

void findLinuxApplications(const Layout& layout, const platform::StopToken& stop,
                           std::vector<InstalledApplication>& out,
                           std::vector<platform::Error>& errors) {
    for (const auto& folder : layout.applicationFolders()) {
        DirectoryEnumerator e(folder, kDirectEntries, stop);
        while (const auto* item = e.next()) {
            // Only regular files that are not links and that isAppImage accepts are kept;
            // appImageName strips version and machine from the name.
            if (!item->isRegularFile || item->isSymbolicLink || !platform::isAppImage(item->path))
                continue;
            InstalledApplication app;
            app.path = item->path;
            app.name = UninstallerService::appImageName(item->name);
            app.kind = ApplicationKind::AppImage;
            out.push_back(std::move(app));
        }
        keepErrors(errors, e);
    }
    std::optional<std::set<std::string>> owned;
    DirectoryEnumerator opt(layout.optFolder(), kDirectEntries, stop);
    while (const auto* item = opt.next()) {
        if (!item->isDirectory || item->isSymbolicLink) continue;
        // The dpkg lists are read at most once, and only when /opt holds a real folder to check.
        if (!owned) owned = optEntriesOwnedByPackages(layout);
        if (owned->count(item->name)) continue;
        InstalledApplication app;
        app.path = item->path;
        app.name = item->name;
        app.kind = ApplicationKind::OptFolder;
        out.push_back(std::move(app));
    }
    keepErrors(errors, opt);
    // Flatpaks are listed last, and not at all once a stop has been requested.
    if (!stop.stopRequested())
        for (auto& app : findFlatpaks(layout)) out.push_back(std::move(app));
}

// Null when the path cannot be read. A symbolic link counts as zero bytes, so what it points to is
// not charged to it. measured is false when the size walk did not finish.
DetailInfoPtr detailFor(const std::string& path, const platform::StopToken& stop) {
    auto values = platform::resourceValues(path);
    if (!values) return nullptr;
    DetailKind kind = FolderServices::kindOf(*values);
    bool complete = true;
    int64_t size =
        values->isSymbolicLink ? 0 : FolderServices::folderSize(path, kind, stop, &complete);
    auto d = FolderServices::makeDetail(*values, TickState::unticked, size, kind);
    d->measured = complete;
    // Removed from its folder down, and only while that is still the folder found now.
    std::string parent = parentOf(path);
    // Without an identity for the parent, the detail gets no anchor.
    if (auto id = platform::directoryIdentity(parent))
        d->location =
            std::make_shared<platform::LocationAnchor>(platform::LocationAnchor{parent, *id});
    return d;
}

DetailInfoPtr flatpakDetail(const InstalledApplication& app, const platform::StopToken& stop) {
    DetailInfoPtr d = detailFor(app.path, stop);
    // A Flatpak whose folder cannot be read still gets a detail, marked as a package, so it can be
    // listed and chosen.
    if (!d) {
        DetailInfo::Fields fields;
        fields.title = app.name;
        fields.icon = Image{"package"};
        fields.kind = DetailKind::Package;
        fields.date = std::chrono::system_clock::now();
        fields.url = FileURL::fromPath(app.path, true);
        fields.description = "Flatpak application";
        fields.canModify = false;
        d = std::make_shared<DetailInfo>(std::move(fields));
    }
    // Whatever detailFor found, the detail is titled by the id, marked by its id, not modifiable,
    // and has no anchor, since flatpak removes it, not the file plan.
    d->title = app.name;
    d->setId(std::string(kFlatpakMarker) + app.name);
    d->canModify = false;
    d->location.reset();
    return d;
}

bool isFlatpakDetail(const DetailInfo& d) {
    // rfind at position 0 tests only for the prefix.
    return d.id() && d.id()->rfind(kFlatpakMarker, 0) == 0;
}

}  // namespace

const char* kindName(ApplicationKind kind) {
    switch (kind) {
        case ApplicationKind::Bundle:
            return "Bundle";
        case ApplicationKind::AppImage:
            return "AppImage";
        case ApplicationKind::Flatpak:
            return "Flatpak";
        case ApplicationKind::OptFolder:
            return "OptFolder";
    }
    // Every enumerator has a case above; this line serves only a value outside them.
    return "Bundle";
}

namespace {

// The machine names AppImages carry after the program's name, longest first where one begins
// another.
constexpr const char* kArchitectures[] = {
    "x86_64", "x86-64",  "amd64",   "x64",     "x86",   "i386",        "i486",   "i586",
    "i686",   "aarch64", "arm64",   "armhf",   "armel", "armv7l",      "armv7",  "armv6l",
    "arm",    "ppc64le", "ppc64el", "riscv64", "s390x", "loongarch64", "loong64"};

bool isSeparator(char c) { return c == '-' || c == '_'; }

// Whether text at pos starts a version ("1.2", "v2") or an architecture that ends there or at
// a separator or ".".
bool startsSuffix(const std::string& text, size_t pos) {
    auto digit = [&](size_t i) {
        return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
    };
    // A digit starts a version at once ("Foo-2.0"), and so does v or V followed by a digit
    // ("Foo-v3").
    if (digit(pos)) return true;
    if ((text[pos] == 'v' || text[pos] == 'V') && digit(pos + 1)) return true;
    // Each architecture is compared case-insensitively against the lower-case table and must end
    // at the text's end, a separator or a dot. "Foo-ARM64" matches "arm64", but "Foo-armory"
    // matches nothing.
    for (const char* arch : kArchitectures) {
        std::string a = arch;
        if (text.size() - pos < a.size()) continue;
        bool same = true;
        for (size_t k = 0; k < a.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(text[pos + k])) == a[k];
        size_t end = pos + a.size();
        if (same && (end == text.size() || isSeparator(text[end]) || text[end] == '.')) return true;
    }
    return false;
}

}  // namespace

std::string UninstallerService::appImageName(const std::string& fileName) {
    std::string name = fileName;
    static const std::string suffix = ".appimage";
    if (platform::hasAppImageName(name)) name.resize(name.size() - suffix.size());
    // Cuts at the first - or _ whose next character starts a suffix.
    // "Foo-Bar-1.2.3-x86_64.AppImage" gives "Foo-Bar". A separator at the first or last position
    // is never a cut point.
    for (size_t i = 1; i + 1 < name.size(); ++i)
        if (isSeparator(name[i]) && startsSuffix(name, i + 1)) {
            name.resize(i);
            break;
        }
    // When nothing is left, the file name is returned unchanged.
    return name.empty() ? fileName : name;
}

std::string UninstallerService::flatpakVersion(const InstalledApplication& app) {
    if (app.kind != ApplicationKind::Flatpak || !isFlatpakId(app.name)) return {};
    // The metadata is small; a larger file is not read whole.
    constexpr size_t kLargestMetadata = 1 << 20;
    // Looks in the active deployment's exported share folder, under metainfo and appdata with both
    // file names. The first file that yields a release version wins.
    const std::string files = app.path + "/current/active/files/share/";
    for (const std::string& name :
         {"metainfo/" + app.name + ".metainfo.xml", "metainfo/" + app.name + ".appdata.xml",
          "appdata/" + app.name + ".appdata.xml", "appdata/" + app.name + ".metainfo.xml"}) {
        auto text = platform::readFilePrefix(files + name, kLargestMetadata);
        if (!text) continue;
        if (auto version = platform::appStreamReleaseVersion(*text)) return *version;
    }
    return {};
}

// Needs at least three dot-separated parts. Each part must be non-empty, must not start with a
// digit or '-', and may hold only letters, digits, '_' and '-'. "org.gnome.Maps" passes;
// "org.gnome", "org..x" and "org.2d.App" fail. The whole text is capped at 255 characters.
bool UninstallerService::isFlatpakId(const std::string& text) {
    if (text.empty() || text.size() > 255) return false;
    int parts = 0;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        std::string part =
            text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || std::isdigit(static_cast<unsigned char>(part[0])) || part[0] == '-')
            return false;
        for (char c : part)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts >= 3;
}

std::vector<InstalledApplication> UninstallerService::findApplications(
    const Layout& layout, const platform::StopToken& stop) {
    std::vector<InstalledApplication> out;
    std::vector<platform::Error> errors;  // the listing alone tells no one
    if (layout.kind() == LayoutKind::macOS)
        findBundles(layout, stop, out, {}, errors);
    else
        findLinuxApplications(layout, stop, out, errors);
    return out;
}

std::vector<std::string> UninstallerService::keywordsOf(const InstalledApplication& app,
                                                        const Layout& layout) {
    std::vector<std::string> keywords;
    // The identifier comes first, because categoryOf lets only the first keyword use the
    // identifier rule.
    if (app.identifier) keywords.push_back(*app.identifier);
    if (std::find(keywords.begin(), keywords.end(), app.name) == keywords.end())
        keywords.push_back(app.name);
    // A Flatpak's name is its identifier, so it gets no lower-case form.
    if (layout.kind() == LayoutKind::linux && app.kind != ApplicationKind::Flatpak) {
        // Linux programs mostly name their folders in lower case ("Foo" keeps ~/.config/foo).
        std::string lower = app.name;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (std::find(keywords.begin(), keywords.end(), lower) == keywords.end())
            keywords.push_back(lower);
    }
    return keywords;
}

// Accepts only a bundle or an AppImage file. An /opt folder, a Flatpak path or anything else gives
// nothing.
std::optional<InstalledApplication> UninstallerService::applicationAt(const std::string& path) {
    auto item = platform::resourceValues(path);
    if (!item) return std::nullopt;
    if (isApplicationBundle(*item)) return bundleApplication(path);
    if (item->isRegularFile && !item->isSymbolicLink && platform::isAppImage(path)) {
        InstalledApplication app;
        app.path = path;
        app.name = appImageName(lastComponent(path));
        app.kind = ApplicationKind::AppImage;
        return app;
    }
    return std::nullopt;
}

CategoryInfoPtr UninstallerService::categoryOf(const InstalledApplication& app, int64_t position,
                                               const Layout& layout,
                                               const platform::StopToken& stop) {
    // Bundles go through leftovers, which also adds the Chrome list. The other kinds allow the
    // identifier rule for the first keyword only, and only when there is an identifier, so an
    // AppImage's name never takes every entry it prefixes.
    std::set<std::string> found =
        app.kind == ApplicationKind::Bundle
            ? UninstallFolderInfo::leftovers(app.path, layout)
            : UninstallFolderInfo::leftoversOf(keywordsOf(app, layout),
                                               UninstallFolderInfo::locationList(layout), layout,
                                               app.identifier ? 1 : 0);
    std::vector<DetailInfoPtr> details;
    if (app.kind == ApplicationKind::Flatpak)
        details.push_back(flatpakDetail(app, stop));
    else if (auto d = detailFor(app.path, stop))
        details.push_back(d);
    for (const auto& path : found) {
        // A leftover at or inside the application is already counted in the application's own
        // size.
        if (path == app.path || platform::isPathBelow(path, app.path)) continue;
        if (auto d = detailFor(path, stop)) details.push_back(d);
    }
    int64_t size = 0;
    // findex and hashValue both hold the detail's position; position 0 is the application whenever
    // it could be read, which removalPlan relies on.
    for (size_t i = 0; i < details.size(); ++i) {
        details[i]->findex = static_cast<int64_t>(i);
        details[i]->hashValue = details[i]->findex;
        size += details[i]->size;
    }
    std::string title = details.empty() ? std::string() : details.front()->title;
    return std::make_shared<CategoryInfo>(TickState::unticked, position, title, "", std::nullopt,
                                          size, "", CategoryKind::Clean, std::move(details));
}

platform::Completion<UninstallOutcome> UninstallerService::run(const UninstallRequest& request) {
    UninstallOutcome out;
    out.feature = request.feature;
    // -1 when there is no feature; no scan status is written then.
    const int64_t finder = request.feature ? request.feature->finder : -1;
    // Writing 2 into the status table then stops this run.
    auto stop = beginRun(finder, request.stop);
    auto report = [&](const std::string& phase, int64_t items, int64_t bytes,
                      const std::string& path, double fraction) {
        if (request.progress)
            request.progress(platform::Progress{phase, items, bytes, path, fraction});
    };
    double searched = 0;
    int64_t found = 0;
    std::vector<InstalledApplication> apps;
    std::vector<platform::Error> errors;
    report("Searching", 0, 0, request.layout.home(), 0);
    if (request.layout.kind() == LayoutKind::macOS) {
        // Each application of /Applications is a third of its share of the work.
        findBundles(
            request.layout, stop, apps,
            [&](int64_t entries) {
                // Each bundle adds 1/(3 × entries), and entries counts every direct entry, bundle
                // or not. With 6 entries, each bundle adds 1/18, so six bundles reach 1/3. The
                // value is capped at 1/3.
                searched += 1.0 / (3.0 * static_cast<double>(std::max<int64_t>(entries, 1)));
                report("Searching", ++found, 0, {}, std::min(searched, 1.0 / 3.0));
            },
            errors);
    } else {
        findLinuxApplications(request.layout, stop, apps, errors);
    }
    // Extra paths in the request are added when they are a bundle or AppImage and not already
    // listed.
    for (const auto& path : request.alsoApplications) {
        bool listed = std::any_of(apps.begin(), apps.end(),
                                  [&](const InstalledApplication& a) { return a.path == path; });
        if (auto app = applicationAt(path); app && !listed) apps.push_back(*app);
    }
    std::vector<CategoryInfoPtr> categories;
    int64_t total = 0;
    UninstallFolderInfo::ListingScope listings;  // every application searches the same folders
    for (size_t i = 0; i < apps.size() && !stop.stopRequested(); ++i) {
        // Sizing fills the last two thirds. With 3 applications, the second (i = 1) starts at 1/3
        // + 2/3 × 1/3 = 5/9.
        double fraction =
            1.0 / 3.0 + 2.0 / 3.0 * static_cast<double>(i) / static_cast<double>(apps.size());
        report("Sizing", static_cast<int64_t>(i), total, apps[i].path, fraction);
        auto category =
            categoryOf(apps[i], static_cast<int64_t>(categories.size()), request.layout, stop);
        total += category->size;
        categories.push_back(category);
        out.applications.push_back(apps[i]);
    }
    const bool stopped = stop.stopRequested();
    out.total = total;
    // Leftover folders that could not be read join the listing errors, each folder once.
    for (auto& e : listings.errors()) errors.push_back(std::move(e));
    platform::appendProblems(out.problems, errors);
    report(stopped ? "Stopped" : "Done", static_cast<int64_t>(categories.size()), total, {}, 1);
    if (request.feature) request.feature->categoryInfo = std::move(categories);
    if (finder >= 0) setScanStatus(finder, kScanFinished);
    // The stopped flag tells the caller whether the list is partial.
    return {std::move(out), {}, stopped};
}

platform::RunHandlePtr UninstallerService::start(UninstallRequest request,
                                                 platform::RunObserver<UninstallOutcome> observer) {
    auto handle = std::make_shared<platform::RunHandle>();
    auto throttle = platform::ProgressThrottle::make(observer.progress);
    // The request's own stop and progress are replaced: the handle stops the run, and progress
    // passes through a throttle before reaching the observer.
    request.stop = handle->stopToken();
    request.progress = [throttle](const platform::Progress& p) { throttle->update(p); };
    platform::runOnPool<UninstallOutcome>(
        handle, throttle, [request = std::move(request)] { return run(request); },
        std::move(observer.done));
    return handle;
}

void UninstallerService::scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
                              platform::ConcurrentQueue& queue) {
    // Runs on the given queue and reports each progress path with its bytes. It then builds one
    // result per category, keyed by index, and delivers them on the main queue.
    queue.async([feature, callbacks] {
        UninstallRequest r;
        r.feature = feature;
        r.stop = callbacks.stop;
        r.progress = [callbacks](const platform::Progress& p) {
            if (callbacks.found) callbacks.found(p.path, p.bytes);
        };
        run(r);
        ScanResults results;
        if (feature)
            for (size_t i = 0; i < feature->categoryInfo.size(); ++i) {
                const auto& c = feature->categoryInfo[i];
                Folder totals;
                totals.folderSize = c->size;
                totals.folderNumber = static_cast<int64_t>(c->details.size());
                results[static_cast<int64_t>(i)] = {c->details, totals};
            }
        platform::MainQueue::shared().async([callbacks, results] {
            if (callbacks.percent) callbacks.percent(1.0);
            if (callbacks.done) callbacks.done(results);
        });
    });
}

CleanPlan UninstallerService::removalPlan(FeatureInfo& feature, const std::vector<int64_t>& chosen,
                                          bool keepApp, int64_t moduleIndex) {
    for (const auto& c : feature.categoryInfo) {
        // Chosen categories get every detail ticked except Flatpak details and, with keepApp, the
        // first detail, which is the application. Details of categories not chosen are unticked.
        bool on = std::find(chosen.begin(), chosen.end(), c->finder) != chosen.end();
        for (size_t k = 0; k < c->details.size(); ++k) {
            const auto& d = c->details[k];
            bool bundle = k == 0;
            d->state = tickedIf(on && !isFlatpakDetail(*d) && !(bundle && keepApp));
        }
        // The category's state follows its details, so a partly ticked category shows as such.
        c->state = derivedState(c->details);
    }
    return planOfTicked(feature, moduleIndex);
}

CleanPlan UninstallerService::planOfTicked(const FeatureInfo& feature, int64_t moduleIndex) {
    auto trimmed = [](std::string path) {
        platform::trimTrailingSlashes(path);
        return path;
    };
    // flatpak removes Flatpak folders, so their paths leave the file plan. Paths are compared with
    // trailing slashes trimmed, so "/x/" and "/x" match.
    std::set<std::string> flatpaks;
    for (const auto& c : feature.categoryInfo)
        for (const auto& d : c->details)
            if (isFlatpakDetail(*d)) flatpaks.insert(trimmed(d->url.path()));
    CleanPlan plan = CleanPlan::fromTicked(feature.categoryInfo, moduleIndex);
    plan.dropEntries([&](const PlanEntry& e) { return flatpaks.count(trimmed(e.path)) > 0; });
    // Each path once, and nothing inside a folder the plan already removes.
    std::set<std::string> taken;
    for (const auto& e : plan.entries) taken.insert(trimmed(e.path));
    std::set<std::string> kept;
    // An entry inside another entry of the plan is dropped, since removing the folder removes it.
    // Of two equal paths, only the first stays.
    plan.dropEntries([&](const PlanEntry& e) {
        std::string path = trimmed(e.path);
        bool inside = std::any_of(taken.begin(), taken.end(), [&](const std::string& t) {
            return platform::isPathBelow(path, t);
        });
        return inside || !kept.insert(path).second;
    });
    return plan;
}

namespace {

// Receives the helper's answer to a Flatpak removal.
class FlatpakReceiver : public DeleteFilesProgressProtocol {
  public:
    explicit FlatpakReceiver(std::function<void(const std::string&)> completion)
        : completion_(std::move(completion)) {}
    void installFailWithError(const std::string& error, int64_t) override {
        // An empty error gets a message, because the completion takes "" to mean success.
        finish(error.empty() ? "the privileged helper could not be reached" : error);
    }
    // Per-item progress is not used for a Flatpak removal.
    void processedWithUrl(const std::string&, int64_t, int64_t) override {}
    void finishedWithResult(bool result, const platform::PlistValue::Dict&, int64_t) override {
        finish(result ? "" : "flatpak could not uninstall it");
    }

  private:
    // The completion is taken out under the lock and cleared, so only the first answer is
    // delivered, once, on the main queue; later answers find it empty.
    void finish(std::string error) {
        std::function<void(const std::string&)> completion;
        {
            std::lock_guard lock(mutex_);
            completion = std::move(completion_);
            completion_ = nullptr;
        }
        if (completion)
            platform::MainQueue::shared().async(
                [completion, error = std::move(error)] { completion(error); });
    }
    std::mutex mutex_;
    std::function<void(const std::string&)> completion_;
};

}  // namespace

void UninstallerService::uninstallFlatpak(const InstalledApplication& app, const Layout& layout,
                                          std::function<void(const std::string&)> completion) {
    // Every answer reaches completion on the main queue, even an answer decided here at once.
    auto answer = [completion](std::string error) {
        platform::MainQueue::shared().async(
            [completion, error = std::move(error)] { completion(error); });
    };
    if (app.kind != ApplicationKind::Flatpak || !isFlatpakId(app.name))
        return answer(app.name + ": not a Flatpak application");
    // A system installation goes through the privileged helper. The request names the id with an
    // empty array, and the receiver turns the helper's reply into the answer.
    if (app.systemInstallation) {
        auto receiver = std::make_shared<FlatpakReceiver>(completion);
        platform::PlistValue::Dict folders;
        folders.emplace_back(app.name, platform::PlistValue::array());
        XPCUtil::shared().operationWithFolder(folders, receiver, kHelperUninstallFlatpak,
                                              kFlatpakModuleIndex);
        return;
    }
    std::string tool = flatpakTool(layout);
    if (tool.empty()) return answer("flatpak is not installed");
    // A user installation is removed by running the tool non-interactively on the global queue. On
    // failure, the tool's trimmed error output is appended to the message.
    platform::globalQueue().async([tool, id = app.name, answer] {
        auto r = platform::runCommand(tool, {"uninstall", "--user", "--noninteractive", "-y", id});
        if (!r.launched) return answer("flatpak could not be started");
        if (r.exitCode != 0) {
            std::string why = r.errorOutput;
            while (!why.empty() && std::isspace(static_cast<unsigned char>(why.back())))
                why.pop_back();
            return answer("flatpak uninstall failed" + (why.empty() ? "" : ": " + why));
        }
        answer("");
    });
}

int64_t UninstallPlan::bytes() const {
    // File bytes plus the recorded size of every Flatpak in the plan.
    int64_t total = files.bytes();
    for (const auto& f : flatpaks) total += f.size;
    return total;
}

UninstallPlan UninstallerService::uninstallPlanOfTicked(
    const FeatureInfo& feature, const std::vector<InstalledApplication>& applications,
    int64_t moduleIndex) {
    UninstallPlan plan;
    plan.files = planOfTicked(feature, moduleIndex);
    // Applications and categories are paired by index, as run builds them in the same order. A
    // Flatpak enters the plan only when its first detail is a ticked Flatpak detail, and that
    // detail's size becomes its size.
    for (size_t i = 0; i < applications.size() && i < feature.categoryInfo.size(); ++i) {
        const auto& details = feature.categoryInfo[i]->details;
        if (applications[i].kind == ApplicationKind::Flatpak && !details.empty() &&
            isFlatpakDetail(*details.front()) && details.front()->state == TickState::ticked)
            plan.flatpaks.push_back({applications[i], details.front()->size});
    }
    return plan;
}

namespace {

// An uninstall run: each Flatpak in turn, then the files, one step a turn of the main queue.
// Each step that waits holds the run; nothing else does once the observer has its answer.
class UninstallRun : public std::enable_shared_from_this<UninstallRun> {
  public:
    UninstallRun(UninstallPlan plan, std::vector<CategoryInfoPtr> categories,
                 platform::RunObserver<CleanReport> observer)
        : plan_(std::move(plan)),
          categories_(std::move(categories)),
          observer_(std::move(observer)) {}

    platform::RunHandlePtr start() {
        // The cancel hook holds the run weakly and cancels the file clean if one has started. A
        // cancel that comes before then is seen by next or by removeFiles.
        handle_->setOnCancel([weak = weak_from_this()] {
            if (auto run = weak.lock()) {
                std::lock_guard lock(run->mutex_);
                if (run->clean_) run->clean_->cancel();
            }
        });
        // The first step runs on a later turn of the main queue, after the caller already has the
        // handle.
        platform::MainQueue::shared().async([run = shared_from_this()] { run->next(); });
        return handle_;
    }

    // The next step: the next Flatpak, or the files.
    void next() {
        if (handle_->cancelled()) {
            platform::Completion<CleanReport> c;
            c.stopped = true;
            return finish(std::move(c));
        }
        // flatpak_ moves only after a Flatpak succeeds, so each call takes the next one. An empty
        // file plan then finishes with an empty report.
        if (flatpak_ < plan_.flatpaks.size()) return removeFlatpak(plan_.flatpaks[flatpak_]);
        if (plan_.files.empty()) return finish({});
        removeFiles();
    }

  private:
    void removeFlatpak(const UninstallPlan::Flatpak& f) {
        if (observer_.progress) observer_.progress({"Removing", removed_, freed_, f.app.path, -1});
        UninstallerService::uninstallFlatpak(
            f.app, platform::Layout::current(),
            [run = shared_from_this(), &f](const std::string& error) {
                // The first Flatpak that fails ends the run, and the files are not touched.
                if (!error.empty()) {
                    platform::Completion<CleanReport> c;
                    c.error = f.app.name + ": " + error;
                    return run->finish(std::move(c));
                }
                ++run->removed_;
                run->freed_ += f.size;
                ++run->flatpak_;
                run->next();
            });
    }

    void removeFiles() {
        platform::RunObserver<CleanReport> files;
        // The file clean's counts are offset by the Flatpaks already removed, so progress keeps
        // rising across both phases.
        files.progress = [run = shared_from_this()](const platform::Progress& p) {
            if (!run->observer_.progress) return;
            platform::Progress q = p;
            q.items += run->removed_;
            q.bytes += run->freed_;
            run->observer_.progress(q);
        };
        files.done = [run = shared_from_this()](platform::Completion<CleanReport> c) {
            run->finish(std::move(c));
        };
        auto clean = startClean(plan_.files, categories_, std::move(files));
        // clean_ is set under the lock the cancel hook takes. Checking cancelled afterwards
        // catches a cancel that arrived before clean_ was set.
        std::lock_guard lock(mutex_);
        clean_ = clean;
        if (handle_->cancelled()) clean->cancel();
    }

    void finish(platform::Completion<CleanReport> c) {
        // Adds the Flatpaks' counts to the report and falls back on the run's categories when the
        // clean reported none. The handle is marked done before the observer hears.
        c.results.removed += removed_;
        c.results.freed += freed_;
        if (c.results.categories.empty()) c.results.categories = categories_;
        handle_->markDone();
        if (observer_.done) observer_.done(std::move(c));
    }

    const UninstallPlan plan_;
    const std::vector<CategoryInfoPtr> categories_;
    const platform::RunObserver<CleanReport> observer_;
    const platform::RunHandlePtr handle_ = std::make_shared<platform::RunHandle>();
    size_t flatpak_ = 0;  // the next Flatpak to remove
    // Count and size of the Flatpaks removed so far.
    int64_t removed_ = 0, freed_ = 0;
    std::mutex mutex_;
    platform::RunHandlePtr clean_;  // the files' run, once started
};

}  // namespace

platform::RunHandlePtr UninstallerService::startUninstall(
    UninstallPlan plan, std::vector<CategoryInfoPtr> categories,
    platform::RunObserver<CleanReport> observer) {
    return std::make_shared<UninstallRun>(std::move(plan), std::move(categories),
                                          std::move(observer))
        ->start();
}

std::map<std::string, std::set<std::string>> UninstallerService::permissionsOf(
    const std::string& id, const Layout& layout) {
    std::map<std::string, std::set<std::string>> out;
    // Reads the metadata of the user installation first, then the system one, and returns the keys
    // of its [Context] group with their ';'-separated values trimmed. "shared=network;ipc;" gives
    // shared → {ipc, network}. An invalid id or no readable file gives an empty map.
    if (!isFlatpakId(id)) return out;
    std::optional<std::string> text;
    for (const auto& installation :
         {layout.flatpakUserInstallation(), layout.flatpakSystemInstallation()})
        if (!text)
            text = platform::readSmallFile(installation + "/app/" + id + "/current/active/metadata",
                                           1 << 20);
    if (!text) return out;
    bool inContext = false;
    size_t pos = 0;
    while (pos < text->size()) {
        size_t end = text->find('\n', pos);
        if (end == std::string::npos) end = text->size();
        std::string line = platform::trimmedText(text->substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[') {
            // Every group header switches the context on or off, so only keys under [Context] are
            // kept.
            inContext = line == "[Context]";
            continue;
        }
        size_t eq = line.find('=');
        if (!inContext || eq == std::string::npos) continue;
        std::string key = platform::trimmedText(line.substr(0, eq));
        // A key whose values are all empty still appears, with an empty set.
        std::set<std::string>& values = out[key];
        std::string list = line.substr(eq + 1);
        // from <= size lets the piece after the last ';' be read; empty pieces are dropped.
        for (size_t from = 0; from <= list.size();) {
            size_t semi = list.find(';', from);
            if (semi == std::string::npos) semi = list.size();
            std::string value = platform::trimmedText(list.substr(from, semi - from));
            if (!value.empty()) values.insert(value);
            from = semi + 1;
        }
    }
    return out;
}

void UninstallerService::installAsFrameworkEngine() {
    UninstallScanService::Engine engine;
    // Runs the whole search synchronously, forwarding paths and fractions, then each category's
    // size by index, then the total.
    engine.listApplications = [](const FeatureInfoPtr& feature, const std::string&,
                                 const FrameworkCallbacks& callbacks) {
        UninstallRequest r;
        r.feature = feature;
        r.progress = [callbacks](const platform::Progress& p) {
            if (callbacks.progress && !p.path.empty()) callbacks.progress(p.path, p.bytes);
            if (callbacks.showPercent && p.fraction >= 0) callbacks.showPercent(p.fraction);
        };
        auto out = run(r).results;
        if (callbacks.singleDone && feature)
            for (size_t i = 0; i < feature->categoryInfo.size(); ++i)
                callbacks.singleDone(static_cast<int64_t>(i), feature->categoryInfo[i]->size);
        if (callbacks.done) callbacks.done(feature, out.total);
    };
    engine.listFromApp = [](const FeatureInfoPtr& feature, const CategoryInfoPtr& app,
                            const std::vector<std::string>& paths,
                            const FrameworkCallbacks& callbacks) {
        // Measures one application again: it is found anew by the path of its first detail, and
        // its category is rebuilt. An application no longer found keeps its old details and size.
        const Layout& layout = Layout::current();
        if (feature) setScanStatus(feature->finder, kScanRunning);
        std::string path = app->details.empty() ? std::string() : app->details.front()->url.path();
        platform::trimTrailingSlashes(path);
        InstalledApplication found;
        bool known = false;
        // When two applications share the path, the last one listed wins.
        for (auto& a : findApplications(layout))
            if (a.path == path) {
                found = std::move(a);
                known = true;
            }
        if (known) {
            auto fresh = categoryOf(found, app->finder, layout);
            // Only what lies in the locations asked for, besides the application itself.
            std::vector<DetailInfoPtr> details;
            for (size_t i = 0; i < fresh->details.size(); ++i) {
                std::string p = fresh->details[i]->url.path();
                bool inPaths = paths.empty() ||
                               std::any_of(paths.begin(), paths.end(), [&](const std::string& l) {
                                   return platform::isPathBelow(p, l);
                               });
                // i == 0 keeps the application's own detail whatever its location; with no
                // locations given, every leftover stays.
                if (i == 0 || inPaths) details.push_back(fresh->details[i]);
            }
            app->size = 0;
            for (size_t i = 0; i < details.size(); ++i) {
                details[i]->findex = static_cast<int64_t>(i);
                app->size += details[i]->size;
                if (callbacks.progress)
                    callbacks.progress(details[i]->url.path(), details[i]->size);
            }
            app->details = std::move(details);
        }
        if (callbacks.showPercent) callbacks.showPercent(1.0);
        if (callbacks.singleDone) callbacks.singleDone(app->finder, app->size);
        if (feature) setScanStatus(feature->finder, kScanFinished);
        if (callbacks.done) callbacks.done(feature, app->size);
    };
    engine.commonPaths = [] { return UninstallFolderInfo::locationList(Layout::current()); };
    UninstallScanService::setEngine(std::move(engine));
    // The optimisation engine looks up a Flatpak's permissions by id through permissionsOf.
    OptimizationService::setEngine(
        [](const std::string& id) { return permissionsOf(id, Layout::current()); });
}

}  // namespace clarimond
