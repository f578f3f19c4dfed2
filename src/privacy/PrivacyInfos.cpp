/*
 * Finds each browser's stores on disk and reads them into a category of eight kind details, one
 * record per database row, property-list entry, cookie, saved login or file. The path runs from
 * PrivacyLocations::locate, which resolves the paths, to readChrome, readFirefox or readSafari.
 * These feed each query through readInto, which calls readRows (open, query, close on the shared
 * SQLiteUtil), then mapRows, then setKind, which replaces a kind's children and totals. Each
 * record keeps the values it is later deleted by: id as one column or several joined by commas,
 * and id2 as a length-prefixed pack that identifierValues unpacks in preference to id. Kinds that
 * stand for files go through fileRecord, which confines the path to the scanned tree and stores
 * the file's identity.
 */
#include "privacy/PrivacyInfos.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/core/FileURL.h"
#include "platform/formats/BinaryCookies.h"
#include "platform/formats/Plist.h"
#include "platform/fs/Exclusions.h"
#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/NoFollowRemove.h"
#include "platform/fs/OutsidePath.h"

namespace clarimond {

// makeRecord and makeCategory index this array by kind number, so its order must follow the kind
// numbers.
const std::array<const char*, kPrivacyKindCount> kPrivacyKindNames = {
    "Visit History", "Downloads History", "Downloaded Files",  "Search History",
    "Cookies",       "Login History",     "Auto Fill History", "HTML5 Local Storage",
};

namespace {

using platform::FileURL;

// Chrome counts microseconds from 1601-01-01; this many seconds lie between 1601 and 1970.
constexpr double kChromeOffset = 11644473600.0;
// Safari counts seconds from 2001-01-01 00:00 UTC.
constexpr double kSafariOffset = -978307200.0;
// More than any saved-login file holds; a larger one is not read.
constexpr size_t kLoginsFileCap = 64u << 20;

// Always yields at least one piece, and empty pieces are kept: "a,b" gives {"a","b"}, "a,,b" gives
// {"a","","b"}, "" gives {""}, and "a," gives {"a",""}.
std::vector<std::string> splitAt(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        // The last piece, after the final separator, takes the rest of the text (length npos).
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return out;
}

std::string trimmed(const std::string& s) { return platform::trimmedText(s); }

// kindIndex must lie in 0 to kPrivacyKindCount-1, because it indexes the kind names that become
// the record's description.
DetailInfoPtr makeRecord(int64_t findex, std::string title, const std::string& icon, int64_t size,
                         DetailKind kind, Date date, FileURL url, int kindIndex,
                         std::optional<std::string> id) {
    DetailInfo::Fields fields;
    fields.findex = findex;
    fields.title = std::move(title);
    fields.icon = Image{icon};
    fields.size = size;
    fields.kind = kind;
    fields.date = date;
    fields.url = std::move(url);
    fields.description = kPrivacyKindNames[static_cast<size_t>(kindIndex)];
    fields.id = std::move(id);
    return std::make_shared<DetailInfo>(std::move(fields));
}

// Where a store's file text points on this machine. Only a "file://" URL is percent-decoded:
// Chrome's and Safari's paths are plain paths, so "a%20b.pdf" names that very file, never
// "a b.pdf". The path is then confined to the scanned tree (a leading "~" is the home folder).
platform::ConfinedPath filePathFromText(const std::string& text, const RowMapping& m) {
    std::string path = text.rfind("file://", 0) == 0 ? platform::pathFromURLText(text) : text;
    return platform::confineOutsidePath(path, m.root, m.home);
}

// The file rule: a record only for a file that exists and may be removed. A store names
// files; a folder it names (a damaged or planted row: "/", the home folder) is never taken,
// or the clean would remove the whole folder. A path leaving the scanned tree is listed
// under its text as written, never removable (canModify false), and counts nothing.
DetailInfoPtr fileRecord(const std::string& text, const RowMapping& m, int64_t findex) {
    // Text that names no file at all (another annotation's value) makes no record.
    if (text.empty() || (text[0] != '/' && text[0] != '~' && text.rfind("file://", 0) != 0))
        return nullptr;
    // The confined result has three outcomes here: missing (no record), outside the tree (listed
    // but never removable), or an inside path that must still pass the checks below.
    auto where = filePathFromText(text, m);
    if (where.status == platform::ConfinedPath::Status::Missing) return nullptr;
    if (!where.inside()) {
        // An outside record uses the raw text as its title, size 0, the default date and an empty
        // URL, so it adds nothing to the kind's total.
        auto rec = makeRecord(findex, text, m.browserKey, 0, DetailKind::PrivacyFile, Date{},
                              FileURL{}, m.kind, std::nullopt);
        rec->canModify = false;
        return rec;
    }
    const std::string& path = where.path;
    if (platform::isExcludedPath(path)) return nullptr;  // no tool lists or removes it
    // A file that is gone or cannot be deleted makes no record at all, so it is neither listed nor
    // counted.
    if (!platform::fileExists(path) || !platform::isDeletableFile(path)) return nullptr;
    auto rv = platform::resourceValues(path);
    // A folder is refused even after the deletable check, because removing a named folder would
    // take everything inside it.
    if (!rv || rv->isDirectory) return nullptr;
    int64_t size = rv->fileSize;
    // The title is the file's own name rather than the store's text, and the last access date
    // stands in for the record's date.
    auto rec = makeRecord(findex, rv->name, m.browserKey, size, DetailKind::PrivacyFile,
                          rv->contentAccessDate.value_or(Date{}),
                          FileURL::fromPath(path, rv->isDirectory), m.kind, std::nullopt);
    // The clean removes the file only while it is still the one seen now.
    rec->identity = platform::itemIdentityOf(*rv);
    return rec;
}

// Identifier values kept losslessly, whatever bytes they hold: each as its length, ":" and
// the bytes themselves.
std::string packedValues(const std::vector<std::string>& values) {
    // Example: {"a,b","7"} packs to "3:a,b1:7". The length prefix keeps commas and colons inside
    // values intact, unlike the comma-joined id.
    std::string out;
    for (const auto& v : values) out += std::to_string(v.size()) + ":" + v;
    return out;
}

// Runs one query on one database the way every database kind is read: open, query, close
// with sqlite3_close_v2, and keep the rows only when the close succeeded. A database another
// program holds locked adds a message.
std::optional<std::vector<SQLiteRow>> readRows(const std::string& database,
                                               const std::string& statement,
                                               const std::string& browser,
                                               std::vector<std::string>* messages) {
    // A store in a place excluded from every tool is not read, and its records stay.
    if (database.empty() || !platform::fileExists(database) || platform::isExcludedPath(database))
        return std::nullopt;
    // The single shared SQLiteUtil is used for every read, so each read opens, queries and closes
    // in turn and leaves no handle behind.
    auto& util = SQLiteUtil::shared();
    if (!util.open(database)) return std::nullopt;
    auto rows = util.query(statement);
    // The result code is taken before the close, because it describes the query and is needed for
    // the lock check after the database is closed.
    int code = util.lastResultCode();
    // A failed close throws the rows away, so a kind is only filled from a read that ended
    // cleanly.
    if (sqlite3_close_v2(util.db) != SQLITE_OK) return std::nullopt;
    // Clearing the handle keeps the shared helper from holding a closed connection for the next
    // read.
    util.db = nullptr;
    // A lock is checked after closing, so the database is released whether or not its rows are
    // kept.
    if (SQLiteUtil::isLockedCode(code)) {
        if (messages) {
            std::string note = browser + ": " + platform::lastPathComponent(database) +
                               " is locked by another program (is " + browser +
                               " running?); its records could not be read";
            // Chrome's history database is read three times, so one lock would otherwise add the
            // same note three times.
            if (std::find(messages->begin(), messages->end(), note) == messages->end())
                messages->push_back(note);
        }
        return std::nullopt;
    }
    return rows;
}

// Storage that add-ons keep for themselves (their settings and data), not a trace of browsing.
bool isAddOnStorage(const std::string& name) {
    // Prefix tests: "moz-extension+++…" and "chrome-extension_…" entries are skipped, and every
    // other name is kept.
    return name.rfind("moz-extension+++", 0) == 0 || name.rfind("chrome-extension_", 0) == 0;
}

// Top-level entries of a local-storage folder, as removable file records. A "-journal"
// companion goes with its file, so it is not listed on its own; add-on storage is left out.
MappedRecords localStorageRecords(const std::string& folder, const platform::StopToken& stop) {
    MappedRecords out;
    if (folder.empty() || !platform::isDirectoryPath(folder)) return out;
    // Only the folder's top level is listed; a subfolder becomes one record whose size is the
    // total of everything inside it.
    platform::DirectoryEnumerator e(folder,
                                    platform::DirectoryEnumerator::SkipsSubdirectoryDescendants);
    while (const auto* rv = e.next()) {
        // Stopping keeps the records gathered so far, and they are still returned and set.
        if (stop.stopRequested()) break;
        const std::string& name = rv->name;
        if (isAddOnStorage(name)) continue;
        // A name of more than eight characters ending in "-journal" whose file without the suffix
        // exists, such as "x.sqlite-journal" beside "x.sqlite", is skipped. A journal with no file
        // beside it is listed on its own.
        if (name.size() > 8 && name.compare(name.size() - 8, 8, "-journal") == 0 &&
            platform::fileExists(rv->path.substr(0, rv->path.size() - 8)))
            continue;
        if (!platform::isDeletableFile(rv->path)) continue;
        // A folder's size is summed over its contents, and a file's size comes from its own
        // metadata.
        int64_t size = rv->isDirectory ? platform::totalFileSize(rv->path) : rv->fileSize;
        std::string journal = rv->path + "-journal";
        // The journal's bytes are added to its file's record, because the journal is skipped above
        // and would otherwise never be counted.
        if (!rv->isDirectory && platform::fileExists(journal))
            size += platform::itemFileSize(journal);
        // findex is the record's position in the output, so skipped entries leave no gaps.
        auto rec = makeRecord(
            static_cast<int64_t>(out.records.size()), name, rv->effectiveIconName(), size,
            DetailKind::PrivacyDownloadFile, rv->contentModificationDate.value_or(Date{}),
            FileURL::fromPath(rv->path, rv->isDirectory), kHTML5LocalStorage, std::nullopt);
        rec->identity = platform::itemIdentityOf(*rv);
        out.records.push_back(std::move(rec));
        out.total += size;
    }
    return out;
}

// One "[name]" block of an INI text and its key=value pairs. Within a section, a repeated key
// keeps its last value.
struct IniSection {
    std::string name;
    std::map<std::string, std::string> values;
};

// Lines before the first section header, blank lines and lines starting with ";" or "#" are
// dropped. A repeated section name makes a second section, not a merge.
std::vector<IniSection> parseIni(const std::string& text) {
    std::vector<IniSection> sections;
    for (auto line : splitAt(text, '\n')) {
        line = trimmed(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            sections.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos || sections.empty()) continue;
        // Only the first "=" splits the line, so "Path=a=b" stores "a=b" under "Path"; both sides
        // are trimmed.
        sections.back().values[trimmed(line.substr(0, eq))] = trimmed(line.substr(eq + 1));
    }
    return sections;
}

}  // namespace

// ---- locations -------------------------------------------------------------------------

std::string PrivacyInfos::chromeProfileName(const std::string& dataFolder,
                                            std::vector<std::string>* log) {
    using E = platform::DirectoryEnumerator;
    // Names are gathered first and examined afterwards, so the enumeration is finished before any
    // early return.
    E e(dataFolder,
        E::SkipsSubdirectoryDescendants | E::SkipsPackageDescendants | E::SkipsHiddenFiles);
    std::vector<std::string> profiles;
    std::vector<std::string> names;
    while (const auto* rv = e.next()) names.push_back(rv->name);
    for (const auto& name : names) {
        // Any entry whose name contains "Default" anywhere returns the fixed name "Default", not
        // the entry's own name. It returns at the first such name in enumeration order, ignoring
        // Profile folders already seen.
        if (name.find("Default") != std::string::npos) return "Default";
        if (name.rfind("Profile", 0) == 0) profiles.push_back(name);
    }
    // With neither a Default nor a Profile entry, "Default" is still returned; the paths built
    // from it then fail to resolve downstream.
    if (profiles.empty()) return "Default";
    // The sort is byte order, so "Profile 10" comes before "Profile 2" and is the one chosen. Only
    // this branch writes the log line.
    std::sort(profiles.begin(), profiles.end());
    if (log) {
        std::string line = "Profile:";
        for (const auto& p : profiles) line += " " + p;
        log->push_back(line);
    }
    return profiles.front();
}

// Picks among folders named with ".default" by what remains of the second dot-separated piece once
// every "default" is removed.
std::string PrivacyInfos::firefoxProfilePath(const std::string& profilesFolder) {
    using E = platform::DirectoryEnumerator;
    E e(profilesFolder,
        E::SkipsSubdirectoryDescendants | E::SkipsPackageDescendants | E::SkipsHiddenFiles);
    std::map<std::string, std::string> byRest;  // sorted ascending
    while (const auto* rv = e.next()) {
        if (!rv->isDirectory || rv->name.find(".default") == std::string::npos) continue;
        // Example: "abc.default-release" splits into {"abc","default-release"}, so rest is
        // "-release"; "xyz.default" gives rest "". The empty rest sorts first, so the plain
        // ".default" folder wins.
        auto pieces = splitAt(rv->name, '.');
        std::string rest = pieces.size() > 1 ? pieces[1] : "";
        // Each search starts again from the front after an erase, so overlapping or repeated
        // "default" runs are all removed.
        for (auto at = rest.find("default"); at != std::string::npos; at = rest.find("default"))
            rest.erase(at, 7);
        // Two folders with the same rest keep only the later one enumerated.
        byRest[rest] = rv->path;
    }
    return byRest.empty() ? std::string() : byRest.begin()->second;
}

std::string PrivacyInfos::firefoxProfileFromIni(const std::string& iniPath,
                                                const std::string& profilesFolder) {
    // An unreadable ini file skips both passes and falls through to the folder-name choice at the
    // end.
    auto text = platform::readWholeFile(iniPath);
    if (text) {
        auto sections = parseIni(*text);
        // A relative path, or any path not starting with "/", is joined to the profiles folder.
        // Only a path that names an existing folder is accepted; otherwise the result is empty.
        auto resolve = [&](const std::string& path, bool relative) -> std::string {
            if (path.empty()) return {};
            std::string full = relative || path.front() != '/' ? profilesFolder + "/" + path : path;
            return platform::isDirectoryPath(full) ? full : std::string();
        };
        // The profile the installed Firefox opens by default.
        for (const auto& s : sections) {
            // First pass: sections whose name starts with "Install" and hold a Default key are
            // treated as relative paths, and the first that resolves to a folder wins.
            if (s.name.rfind("Install", 0) != 0) continue;
            auto it = s.values.find("Default");
            if (it == s.values.end()) continue;
            // An install section names a profile path; one written as 1 names none.
            if (auto p = resolve(it->second, true); !p.empty() && it->second != "1") return p;
        }
        // Second pass: a Profile section needs Default=1 and a Path. IsRelative counts as relative
        // unless it is exactly "0".
        for (const auto& s : sections) {
            if (s.name.rfind("Profile", 0) != 0) continue;
            auto d = s.values.find("Default");
            auto path = s.values.find("Path");
            if (d == s.values.end() || d->second != "1" || path == s.values.end()) continue;
            auto rel = s.values.find("IsRelative");
            if (auto p = resolve(path->second, rel == s.values.end() || rel->second != "0");
                !p.empty())
                return p;
        }
    }
    // Reached when neither pass found an existing folder.
    return firefoxProfilePath(profilesFolder);
}

PrivacyLocations PrivacyLocations::locate(const platform::Layout& layout) {
    using platform::findIgnoringCase;
    using platform::resolveIgnoringCase;
    PrivacyLocations loc;
    loc.stores = platform::BrowserStores::forLayout(layout);
    const auto& s = loc.stores;

    auto& c = loc.chrome;
    c.dataFolder = s.chromeDataFolder;
    c.profile = PrivacyInfos::chromeProfileName(c.dataFolder, &loc.log);
    // The profile folder's name is matched without regard to case. Every Chrome store below is
    // then resolved inside it the same way.
    std::string profile = resolveIgnoringCase(c.dataFolder, c.profile);
    c.history = resolveIgnoringCase(profile, "History");
    // Chrome moved its cookie database into "Network/"; the old place still serves older ones.
    c.cookies = findIgnoringCase(profile + "/Network", "Cookies");
    // The older location is used only when nothing was found under "Network".
    if (c.cookies.empty()) c.cookies = resolveIgnoringCase(profile, "cookies");
    c.login = resolveIgnoringCase(profile, "login Data");
    c.formFill = resolveIgnoringCase(profile, "Web Data");
    c.localStorage = resolveIgnoringCase(profile, "Local Storage");

    auto& f = loc.firefox;
    // On macOS a folder named "profiles" beside the configured profiles folder, in its parent, is
    // used instead of the configured folder itself.
    f.profilesFolder =
        s.layout == platform::LayoutKind::macOS
            ? resolveIgnoringCase(platform::parentPath(s.firefoxProfilesFolder), "profiles")
            : s.firefoxProfilesFolder;
    // profiles.ini is consulted only when its path is known; otherwise the choice rests on folder
    // names alone.
    f.profile = s.firefoxProfilesIni.empty()
                    ? PrivacyInfos::firefoxProfilePath(f.profilesFolder)
                    : PrivacyInfos::firefoxProfileFromIni(s.firefoxProfilesIni, f.profilesFolder);
    // With no profile every Firefox store path stays empty, and readRows and the helpers treat an
    // empty path as nothing to read.
    if (!f.profile.empty()) {
        f.history = resolveIgnoringCase(f.profile, "places.sqlite");
        f.cookies = resolveIgnoringCase(f.profile, "cookies.sqlite");
        f.logins = resolveIgnoringCase(f.profile, "logins.json");
        f.formHistory = resolveIgnoringCase(f.profile, "formhistory.sqlite");
        f.localStorage = resolveIgnoringCase(f.profile, "storage/default");
    }

    // loc.safari stays unset without Safari, and readSafari then returns an empty category.
    if (s.hasSafari()) {
        SafariStores sa;
        sa.history = resolveIgnoringCase(s.safariFolder, "History.db");
        sa.downloads = resolveIgnoringCase(s.safariFolder, "Downloads.plist");
        sa.localStorageIndex =
            resolveIgnoringCase(s.safariFolder, "LocalStorage/StorageTracker.db");
        // The cookie file's own name is matched without regard to case inside its parent folder.
        sa.cookies = s.safariCookies.empty()
                         ? std::string()
                         : resolveIgnoringCase(platform::parentPath(s.safariCookies),
                                               platform::lastPathComponent(s.safariCookies));
        loc.safari = sa;
    }
    return loc;
}

// True only while the data folder exists on disk, checked at each call.
bool PrivacyLocations::hasChrome() const { return platform::isDirectoryPath(chrome.dataFolder); }
// The profile path must be set and still name a folder.
bool PrivacyLocations::hasFirefox() const {
    return !firefox.profile.empty() && platform::isDirectoryPath(firefox.profile);
}

// ---- mapping ---------------------------------------------------------------------------

Date PrivacyInfos::dateFromText(const std::string& text, int64_t divisor, double offset) {
    // Text that is not a number parses as 0, and NaN or infinity is turned into 0 on the next
    // line.
    double v = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(v)) v = 0;
    // Seconds since 1970 are value / divisor - offset. A Chrome time of 13300000000000000 µs gives
    // 13300000000 - 11644473600 = 1655526400. A Safari value v gives v + 978307200. A divisor of 0
    // yields -offset.
    double seconds = (divisor != 0 ? v / static_cast<double>(divisor) : 0) - offset;
    // A date holds about 292 years either side of 1970; hostile values are held inside that.
    constexpr double kLimit = 9.2e9;
    // 9.2e9 seconds stays within the range of a 64-bit count of nanoseconds, about 292 years, so
    // the conversion below cannot overflow.
    seconds = std::clamp(seconds, -kLimit, kLimit);
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

MappedRecords PrivacyInfos::mapRows(const std::vector<SQLiteRow>& rows, const RowMapping& m) {
    MappedRecords out;
    out.records.reserve(rows.size());
    // Used only by the login and form kinds; the other kinds read idColumns as one column name.
    const auto idColumns = splitAt(m.idColumns, ',');
    const auto keyColumns =
        m.keyColumns.empty() ? std::vector<std::string>{} : splitAt(m.keyColumns, ',');
    // These two kinds list files instead of rows, so their date, title and id come from the file,
    // not the row.
    const bool fileRule = m.kind == kDownloadedFiles || m.kind == kHTML5LocalStorage;
    const bool loginOrForm = m.kind == kLoginHistory || m.kind == kAutoFillHistory;
    // The values a record is deleted by, read now: the row's own key first, so that two rows
    // sharing a date, a name or a path never go together.
    auto keyOf = [&](const SQLiteRow& row) -> std::optional<std::string> {
        // With no key columns, id2 is left empty, and identifierValues then falls back to
        // splitting id.
        if (keyColumns.empty()) return std::nullopt;
        std::vector<std::string> values;
        for (const auto& c : keyColumns) values.push_back(row.value(c));
        // Example: keys "row_key,visit_time" with values "42" and "13300000000000000" pack to
        // "2:4217:13300000000000000".
        return packedValues(values);
    };
    for (const auto& row : rows) {
        // The position among kept records, so rows dropped by the file rule leave no gap.
        const int64_t findex = static_cast<int64_t>(out.records.size());
        if (fileRule) {
            const std::string& text = row.value(m.urlColumn);
            auto rec = fileRecord(text, m, findex);
            if (!rec) continue;
            // Only a removable local-storage file gets deletion ids: its path as id and the row
            // key as id2. An outside record has neither.
            if (m.kind == kHTML5LocalStorage && rec->canModify) {
                rec->setId(rec->url.path());
                rec->setId2(keyOf(row));
            }
            out.total += rec->size;
            out.records.push_back(std::move(rec));
            continue;
        }
        std::string dateText;
        if (!m.dateColumn.empty()) {
            dateText = row.value(m.dateColumn);
            // A login or form row lacking the date column gets "1". For Chrome autofill (divisor
            // 1, offset 0) that is one second after 1970.
            if (loginOrForm && !row.contains(m.dateColumn)) dateText = "1";
        }
        // Kinds with no date column get the default Date, whatever the divisor.
        Date date = m.dateColumn.empty() ? Date{} : dateFromText(dateText, m.divisor, m.offset);
        std::string title;
        FileURL url;
        std::optional<std::string> id;
        switch (m.kind) {
            case kVisitHistory:
                title = row.value(m.titleColumn);
                // A page with no title is listed under its URL column.
                if (title.empty()) title = row.value(m.mainColumn);
                url = FileURL::fromString(row.value(m.urlColumn));
                // For visits idColumns names a single column, so the id is that one value.
                id = row.value(m.idColumns);
                break;
            case kSearchHistory:
                title = row.value(m.mainColumn);
                if (title.empty()) title = "Unknown";
                // Search history reads the fixed columns "id" and "url" whatever the mapping
                // names.
                id = row.value("id");
                url = FileURL::fromString(row.value("url"));
                break;
            case kLoginHistory:
            case kAutoFillHistory: {
                title = row.value(m.mainColumn);
                std::string joined;
                // Example: "origin,realm,user". A comma inside a value cannot be told apart here,
                // which is why identifierValues prefers id2 when it is set. Firefox's "id,id"
                // gives "7,7".
                for (size_t i = 0; i < idColumns.size(); ++i)
                    joined += (i ? "," : "") + row.value(idColumns[i]);
                id = joined;
                break;
            }
            default:
                title = row.value(m.mainColumn);
                id = row.value(m.idColumns);
                break;
        }
        auto rec = makeRecord(findex, std::move(title), m.browserKey, m.recordSize,
                              DetailKind::PrivacyFile, date, std::move(url), m.kind, std::move(id));
        rec->setId2(keyOf(row));
        // An address is set only when the mapping names a column and the row's value is not empty.
        if (!m.addressColumn.empty())
            if (auto address = row.value(m.addressColumn); !address.empty())
                rec->setAddress(std::move(address));
        out.total += rec->size;
        out.records.push_back(std::move(rec));
    }
    return out;
}

// Returns the values a record is deleted by, in key-column order, preferring the packed id2.
std::vector<std::string> PrivacyInfos::identifierValues(const DetailInfo& record) {
    if (record.id2()) {
        std::vector<std::string> out;
        const std::string& p = *record.id2();
        size_t at = 0;
        while (at < p.size()) {
            size_t colon = p.find(':', at);
            // A missing colon or an empty length ends the parse and keeps what was read so far.
            if (colon == std::string::npos || colon == at) break;
            size_t length = 0;
            for (size_t i = at; i < colon; ++i) {
                // A non-digit anywhere in the length gives an empty result. Checking the length
                // against the text size before each step keeps the running sum from overflowing.
                if (p[i] < '0' || p[i] > '9' || length > p.size()) return {};
                length = length * 10 + static_cast<size_t>(p[i] - '0');
            }
            // A length running past the end of the text rejects the whole pack.
            if (length > p.size() - colon - 1) return {};
            out.push_back(p.substr(colon + 1, length));
            // Example: "2:4217:…" yields "42", then continues at the next length prefix.
            at = colon + 1 + length;
        }
        return out;
    }
    // Without id2, the id is split on commas; a record with no id yields {""}.
    return splitAt(record.id().value_or(""), ',');
}

// ---- categories ------------------------------------------------------------------------

CategoryInfoPtr PrivacyInfos::makeCategory(const std::string& title, const std::string& image,
                                           const std::string& description) {
    // One detail per kind, with findex equal to the kind number, so setKind can reach a kind by
    // details[kind].
    std::vector<DetailInfoPtr> kinds;
    for (int k = 0; k < kPrivacyKindCount; ++k) {
        DetailInfo::Fields fields;
        fields.findex = k;
        fields.title = kPrivacyKindNames[static_cast<size_t>(k)];
        fields.icon = Image{image};
        fields.kind = DetailKind::PrivacyHistory;
        kinds.push_back(std::make_shared<DetailInfo>(std::move(fields)));
    }
    // A new category starts unticked with size 0, and every kind is empty until setKind fills it.
    return std::make_shared<CategoryInfo>(TickState::unticked, 0, title, image, std::nullopt, 0,
                                          description, CategoryKind::Default, std::move(kinds));
}

// kind must lie within the category's details.
void PrivacyInfos::setKind(CategoryInfo& category, int kind, MappedRecords mapped) {
    auto& d = *category.details[static_cast<size_t>(kind)];
    for (size_t i = 0; i < mapped.records.size(); ++i)
        mapped.records[i]->findex = mapped.records[i]->hashValue = static_cast<int64_t>(i);
    // The kind's children are replaced, not added to. An empty MappedRecords empties the kind.
    d.children = std::move(mapped.records);
    d.size = mapped.total;
    d.childrenInfos.totalSize = mapped.total;
    d.childrenInfos.totalNumber = static_cast<int64_t>(d.children.size());
}

namespace {

// The reads tables initialise these fields by position: kind, main, date, divisor, offset,
// idColumns, url, title, then the optional key and address columns.
struct DatabaseKind {
    int kind;
    std::string mainColumn;
    std::string dateColumn;
    int64_t divisor;
    double offset;
    std::string idColumns;
    std::string urlColumn;
    std::string titleColumn;
    std::string keyColumns = {};
    std::string addressColumn = {};
};

RowMapping mappingFor(const DatabaseKind& k, const std::string& key,
                      const platform::BrowserStores& stores) {
    RowMapping m;
    m.kind = k.kind;
    // The key passed in is the category's image name, so records carry the browser's icon.
    m.browserKey = key;
    m.mainColumn = k.mainColumn;
    m.dateColumn = k.dateColumn;
    m.divisor = k.divisor;
    m.offset = k.offset;
    m.idColumns = k.idColumns;
    m.urlColumn = k.urlColumn;
    m.titleColumn = k.titleColumn;
    m.keyColumns = k.keyColumns;
    m.addressColumn = k.addressColumn;
    m.root = stores.root;
    m.home = stores.home;
    return m;
}

// Reads one query and maps it into each of the kinds listed (the downloads query feeds two).
void readInto(CategoryInfo& category, const std::string& database, const std::string& statement,
              const std::vector<DatabaseKind>& kinds, const platform::BrowserStores& stores,
              std::vector<std::string>* messages) {
    // A read that fails, is locked or is excluded leaves these kinds exactly as they were, which
    // for a new category means empty.
    auto rows = readRows(database, statement, category.title, messages);
    if (!rows) return;
    // Each kind maps the same rows independently; the downloads query fills both the downloads
    // history and the downloaded files.
    for (const auto& k : kinds)
        PrivacyInfos::setKind(category, k.kind,
                              PrivacyInfos::mapRows(*rows, mappingFor(k, category.image, stores)));
}

}  // namespace

// Each query also reads the row's own key as row_key ("rowid" of the table deleted from), for
// tables whose columns hold no unique key: a record is deleted by it, never by a date or name
// another row may share.
CategoryInfoPtr PrivacyInfos::readChrome(const PrivacyLocations& loc,
                                         std::vector<std::string>* messages,
                                         const platform::StopToken& stop) {
    auto cat = makeCategory("Chrome", "chrome", "");
    const auto& c = loc.chrome;
    struct Read {
        std::string database;
        std::string statement;
        std::vector<DatabaseKind> kinds;
    };
    // Entries run in table order, each with its own database; the last field of a DatabaseKind,
    // when given, names the address column.
    const std::vector<Read> reads = {
        {c.history,
         "select *, visits.rowid as row_key from visits inner join urls on visits.url = urls.id",
         {{kVisitHistory, "url", "visit_time", 1000000, kChromeOffset, "visit_time", "url", "title",
           "row_key,visit_time", "url"}}},
        // A download's source is the last address of its redirect chain.
        {c.history,
         "select *, (select url from downloads_url_chains where downloads_url_chains.id = "
         "downloads.id order by chain_index desc limit 1) as source_url from downloads order by "
         "start_time desc;",
         {{kDownloadsHistory, "target_path", "start_time", 1000000, kChromeOffset, "id", "", "",
           "id", "source_url"},
          {kDownloadedFiles, "", "", 1000000, kChromeOffset, "", "target_path", ""}}},
        // The query has no date column of its own; the page's last visit stands in.
        {c.history,
         "select *, keyword_search_terms.rowid as row_key from urls inner join "
         "keyword_search_terms on keyword_search_terms.url_id = urls.id;",
         {{kSearchHistory, "title", "last_visit_time", 1000000, kChromeOffset, "id", "url", "",
           "row_key,url_id", "url"}}},
        {c.cookies,
         "select *, rowid as row_key from cookies order by creation_utc desc;",
         {{kCookies, "host_key", "creation_utc", 1000000, kChromeOffset, "creation_utc", "", "",
           "row_key,creation_utc"}}},
        {c.login,
         "select *, rowid as row_key from logins;",
         {{kLoginHistory, "signon_realm", "date_created", 1000000, kChromeOffset,
           "origin_url,signon_realm,username_value", "", "",
           "row_key,origin_url,signon_realm,username_value"}}},
        // date_created of autofill counts seconds since 1970, unlike Chrome's other dates.
        {c.formFill,
         "select *, rowid as row_key from autofill;",
         {{kAutoFillHistory, "name", "date_created", 1, 0, "name,value", "", "",
           "row_key,name,value"}}},
    };
    // Stopping returns the category with the kinds read so far filled and the rest empty.
    for (const auto& r : reads) {
        if (stop.stopRequested()) return cat;
        readInto(*cat, r.database, r.statement, r.kinds, loc.stores, messages);
    }
    // Local storage is read from the folder itself, not from a database, and only when no stop is
    // pending.
    if (!stop.stopRequested())
        setKind(*cat, kHTML5LocalStorage, localStorageRecords(c.localStorage, stop));
    return cat;
}

namespace {

// The saved-login file is read only as the regular file it should be: a link there is not
// followed (the clean refuses it too).
MappedRecords firefoxLogins(const std::string& path, std::vector<std::string>* messages) {
    MappedRecords out;
    if (path.empty()) return out;
    // A symbolic link yields no records and a message; the link is never opened.
    if (auto rv = platform::resourceValues(path); rv && rv->isSymbolicLink) {
        if (messages)
            messages->push_back("Firefox: logins.json is a symbolic link; it was not followed");
        return out;
    }
    // Reading stops at the cap, so a file beyond it is not read in full.
    auto text = platform::readFilePrefix(path, kLoginsFileCap);
    if (!text) return out;
    // Parsing without exceptions gives a discarded value on bad text, which fails the object test
    // below and yields no records.
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (!doc.is_object() || !doc.contains("logins") || !doc["logins"].is_array()) return out;
    for (const auto& entry : doc["logins"]) {
        if (!entry.is_object()) continue;
        auto text = [&](const char* key) -> std::string {
            auto it = entry.find(key);
            return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        // The form's submit address is the title, and the site's hostname is used when that is
        // missing.
        std::string title = text("formSubmitURL");
        if (title.empty()) title = text("hostname");
        double created = 0;
        if (auto it = entry.find("timeCreated"); it != entry.end() && it->is_number())
            created = it->get<double>();
        std::string id = text("guid");
        // Without a guid, the "id" field's JSON text is used: a number 5 gives "5" and a string
        // gives its quoted form.
        if (id.empty())
            if (auto it = entry.find("id"); it != entry.end() && !it->is_null()) id = it->dump();
        // Each saved login counts 0 bytes and gets no id2, so the clean deletes it by this id
        // alone.
        out.records.push_back(makeRecord(
            static_cast<int64_t>(out.records.size()), title, "firefox", 0, DetailKind::PrivacyFile,
            PrivacyInfos::dateFromText(std::to_string(created), 1000, 0), FileURL{}, kLoginHistory,
            id));
    }
    return out;
}

}  // namespace

CategoryInfoPtr PrivacyInfos::readFirefox(const PrivacyLocations& loc,
                                          std::vector<std::string>* messages,
                                          const platform::StopToken& stop) {
    // Same read order and stop handling as Chrome, with logins and local storage read outside
    // SQLite at the end.
    auto cat = makeCategory("Firefox", "firefox", "");
    const auto& f = loc.firefox;
    struct Read {
        std::string database;
        std::string statement;
        std::vector<DatabaseKind> kinds;
    };
    // The visits query joins pages to their visits, one row per visit.
    const std::vector<Read> reads = {
        {f.history,
         "select * from  moz_places inner join moz_historyvisits on moz_historyvisits.place_id = "
         "moz_places.id order by id,visit_date desc;",
         {{kVisitHistory, "url", "visit_date", 1000000, 0, "id", "url", "title", "id", "url"}}},
        // A download's annotation belongs to the page it came from.
        {f.history,
         "select moz_annos.*, moz_places.url as source_url from moz_annos left join moz_places "
         "on moz_places.id = moz_annos.place_id;",
         {{kDownloadsHistory, "content", "dateAdded", 1000000, 0, "id", "", "", "id", "source_url"},
          {kDownloadedFiles, "", "", 1, 0, "", "content", ""}}},
        {f.cookies,
         "select * from moz_cookies;",
         {{kCookies, "host", "creationTime", 1000000, 0, "id", "", "", "id"}}},
        {f.formHistory,
         "select * from moz_formhistory;",
         {{kAutoFillHistory, "fieldname", "firstUsed", 1000000, 0, "id,id", "", "", "id"}}},
    };
    for (const auto& r : reads) {
        if (stop.stopRequested()) return cat;
        readInto(*cat, r.database, r.statement, r.kinds, loc.stores, messages);
    }
    // Firefox keeps its searches with the form history (Auto Fill History); moz_keywords holds
    // the keywords the user gave bookmarks, which are settings, not traces.
    if (stop.stopRequested()) return cat;
    // Logins replace the Login History kind wholesale; a missing, linked or unparsable file
    // empties it.
    setKind(*cat, kLoginHistory, firefoxLogins(f.logins, messages));
    setKind(*cat, kHTML5LocalStorage, localStorageRecords(f.localStorage, stop));
    return cat;
}

namespace {

// Fills both Downloads History and Downloaded Files from one property list, one history record per
// entry plus a file record where the entry's path passes the file rule.
void safariDownloads(CategoryInfo& cat, const std::string& path,
                     const platform::BrowserStores& stores) {
    RowMapping fileRule;
    fileRule.kind = kDownloadedFiles;
    fileRule.browserKey = "safari";
    fileRule.root = stores.root;
    fileRule.home = stores.home;
    auto plist = platform::PlistValue::readFile(path);
    // An unreadable plist or one without a DownloadHistory array leaves both kinds as they were.
    if (!plist || !plist->isDict()) return;
    const auto* history = plist->get("DownloadHistory");
    if (!history || !history->isArray()) return;
    MappedRecords entries, files;
    for (const auto& entry : *history->asArray()) {
        if (!entry.isDict()) continue;
        auto str = [&](const char* key) {
            const auto* v = entry.get(key);
            return v ? v->asString().value_or("") : std::string();
        };
        std::string entryPath = str("DownloadEntryPath");
        const auto* finished = entry.get("DownloadEntryDateFinishedKey");
        // An entry with no finished date is dated at read time.
        Date date =
            finished && finished->asDate() ? *finished->asDate() : std::chrono::system_clock::now();
        // Every dictionary entry becomes a history record of kPrivacyRecordSize bytes, with the
        // entry identifier as its id, whether or not its file exists.
        auto entryRecord = makeRecord(static_cast<int64_t>(entries.records.size()), entryPath,
                                      "safari", kPrivacyRecordSize, DetailKind::PrivacyFile, date,
                                      FileURL{}, kDownloadsHistory, str("DownloadEntryIdentifier"));
        if (auto address = str("DownloadEntryURL"); !address.empty())
            entryRecord->setAddress(std::move(address));
        entries.records.push_back(std::move(entryRecord));
        entries.total += kPrivacyRecordSize;
        // The file record's findex counts only the files kept, so the two kinds are numbered
        // independently.
        if (auto rec =
                fileRecord(entryPath, fileRule, static_cast<int64_t>(files.records.size()))) {
            files.total += rec->size;
            files.records.push_back(std::move(rec));
        }
    }
    PrivacyInfos::setKind(cat, kDownloadsHistory, std::move(entries));
    PrivacyInfos::setKind(cat, kDownloadedFiles, std::move(files));
}

// 17 significant digits round-trip a double, so the expiry packed into id2 reads back to the same
// value.
std::string numberText(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Builds one record per cookie across all pages of the binary cookie file, replacing the Cookies
// kind.
void safariCookies(CategoryInfo& cat, const std::string& path) {
    if (path.empty()) return;
    auto store = platform::readBinaryCookies(path);
    if (!store) return;
    MappedRecords out;
    for (const auto& page : store->pages)
        for (const auto& c : page) {
            // Only a positive expiry is converted, by adding the cookie file's epoch through a
            // negated offset with divisor 1. Other cookies are dated at read time.
            Date date = c.expiry > 0 ? PrivacyInfos::dateFromText(numberText(c.expiry), 1,
                                                                  -platform::kBinaryCookieEpoch)
                                     : std::chrono::system_clock::now();
            auto rec = makeRecord(static_cast<int64_t>(out.records.size()), c.domain, "safari",
                                  kPrivacyRecordSize, DetailKind::PrivacyFile, date, FileURL{},
                                  kCookies, c.domain);
            // Packing domain, name, path and expiry tells apart cookies that share a domain, which
            // is all the id holds.
            rec->setId2(packedValues({c.domain, c.name, c.path, numberText(c.expiry)}));
            out.total += kPrivacyRecordSize;
            out.records.push_back(std::move(rec));
        }
    PrivacyInfos::setKind(cat, kCookies, std::move(out));
}

}  // namespace

// Reads history, downloads, cookies, then local storage, checking for a stop between each.
CategoryInfoPtr PrivacyInfos::readSafari(const PrivacyLocations& loc,
                                         std::vector<std::string>* messages,
                                         const platform::StopToken& stop) {
    auto cat = makeCategory("Safari", "safari", "");
    if (!loc.safari) return cat;
    const auto& s = *loc.safari;
    // Safari visit times count seconds (divisor 1), and the negative offset moves them from 2001
    // to 1970.
    readInto(
        *cat, s.history,
        "select * from history_items inner join history_visits on "
        "history_visits.history_item = history_items.id order by id,visit_time desc;",
        {{kVisitHistory, "url", "visit_time", 1, kSafariOffset, "id", "url", "title", "id", "url"}},
        loc.stores, messages);
    if (stop.stopRequested()) return cat;
    safariDownloads(*cat, s.downloads, loc.stores);
    if (stop.stopRequested()) return cat;
    safariCookies(*cat, s.cookies);
    if (stop.stopRequested()) return cat;
    // The local-storage index goes through the file rule: each row's path column names a file, and
    // row_key,path becomes its id2.
    readInto(*cat, s.localStorageIndex, "select *, rowid as row_key from origins;",
             {{kHTML5LocalStorage, "", "", 1, kSafariOffset, "id", "path", "", "row_key,path"}},
             loc.stores, messages);
    return cat;
}

}  // namespace clarimond
