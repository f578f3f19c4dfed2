#include "privacy/PrivacyFolderInfo.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/core/FileURL.h"
#include "platform/formats/BinaryCookies.h"
#include "platform/formats/Plist.h"
#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/NoFollowRemove.h"

namespace clarimond {

PrivacyTally& PrivacyTally::operator+=(const PrivacyTally& other) {
    count += other.count;
    bytes += other.bytes;
    for (const auto& m : other.messages)
        if (std::find(messages.begin(), messages.end(), m) == messages.end()) messages.push_back(m);
    return *this;
}

std::string PrivacyFolderInfo::execute(const std::string& statement, const std::string& database) {
    auto& util = SQLiteUtil::shared();
    if (!util.open(database)) return "OpenDB Fail";
    auto result = util.exec(statement);
    int closed = sqlite3_close(util.db);
    util.db = nullptr;
    if (auto it = result.find(false); it != result.end() && !it->second.empty()) return it->second;
    if (closed != SQLITE_OK) return "CloseDB Fail";
    return {};
}

namespace {

using Targets = std::vector<DetailInfoPtr>;
// Removes what targets stand for (every record of the kind when whole is set) and says, per
// target, whether it is gone. Messages say why something stayed.
using KindAction = std::function<std::vector<bool>(const Targets& targets, bool whole,
                                                   std::vector<std::string>& messages)>;

void note(std::vector<std::string>& messages, const std::string& m) {
    if (std::find(messages.begin(), messages.end(), m) == messages.end()) messages.push_back(m);
}

bool failed(const std::map<bool, std::string>& result) {
    auto it = result.find(false);
    return it != result.end() && !it->second.empty();
}

// One database kind: a bound per-record statement and a whole-kind statement. A record counts
// as removed only when its statement removed a row: a row that changed or went since the
// scan no longer matches its key and values, and stays out of the tally. Rows that belong to
// a record (a download's URL chain) go first, by the same values. Pages left with no trace
// are swept in the same transaction: noteRecord/noteWhole put the pages a deletion touches
// into temp.leftover_pages (with the record's values), the sweeps remove those left bare.
struct DatabaseAction {
    std::string browser;
    std::string database;
    bool historyClose = false;  // sqlite3_close_v2 for the history database, sqlite3_close else
    std::string recordStatement;
    std::function<std::vector<std::string>(const DetailInfo&)> values;
    std::string wholeStatement;
    std::string noteRecord = {};
    std::string noteWhole = {};
    std::vector<std::string> sweeps = {};
    std::vector<std::string> recordCompanions = {};
    std::vector<std::string> wholeCompanions = {};
};

std::string lockedMessage(const std::string& browser, const std::string& database) {
    return browser + ": " + platform::lastPathComponent(database) +
           " is locked by another program (is " + browser +
           " running?); nothing in it was removed and its records stay listed";
}

std::vector<bool> runDatabase(const DatabaseAction& a, const Targets& targets, bool whole,
                              std::vector<std::string>& messages) {
    std::vector<bool> done(targets.size(), false);
    auto& util = SQLiteUtil::shared();
    if (a.database.empty() || !util.open(a.database)) {
        note(messages, a.browser + ": cannot open " + platform::lastPathComponent(a.database) +
                           "; its records stay listed");
        return done;
    }
    // Ride over a write the browser is finishing; a browser that holds the file stays refused.
    sqlite3_busy_timeout(util.db, 100);
    auto close = [&] {
        if (a.historyClose)
            sqlite3_close_v2(util.db);
        else
            sqlite3_close(util.db);
        util.db = nullptr;
    };
    auto refuse = [&](int code, const std::string& why) {
        note(messages, SQLiteUtil::isLockedCode(code)
                           ? lockedMessage(a.browser, a.database)
                           : a.browser + ": " + platform::lastPathComponent(a.database) +
                                 " could not be changed (" + why + "); its records stay listed");
        close();
        return std::vector<bool>(targets.size(), false);
    };

    if (auto r = util.exec("BEGIN IMMEDIATE"); failed(r))
        return refuse(util.lastResultCode(), r[false]);
    bool sweeping =
        !a.sweeps.empty() && !failed(util.exec("CREATE TEMP TABLE IF NOT EXISTS leftover_pages("
                                               "id INTEGER PRIMARY KEY)"));
    int abortCode = 0;
    std::string abortWhy;
    // A companion table another version of the browser lacks is no reason to keep the record;
    // a lock is.
    auto companion = [&](const std::string& statement, const std::vector<std::string>* values) {
        auto r = values ? util.exec(statement, *values) : util.exec(statement);
        if (failed(r) && SQLiteUtil::isLockedCode(util.lastResultCode())) {
            abortCode = util.lastResultCode();
            abortWhy = r[false];
        }
    };
    size_t changed = 0;
    if (whole) {
        if (sweeping) util.exec(a.noteWhole);
        for (const auto& c : a.wholeCompanions)
            if (!abortCode) companion(c, nullptr);
        if (!abortCode) {
            auto r = util.exec(a.wholeStatement);
            if (failed(r)) {
                abortCode = util.lastResultCode();
                abortWhy = r[false];
            } else {
                done.assign(targets.size(), true);
            }
        }
    } else {
        for (size_t i = 0; i < targets.size() && !abortCode; ++i) {
            auto values = a.values(*targets[i]);
            if (sweeping) util.exec(a.noteRecord, values);
            for (const auto& c : a.recordCompanions)
                if (!abortCode) companion(c, &values);
            if (abortCode) break;
            auto r = util.exec(a.recordStatement, values);
            if (!failed(r)) {
                done[i] = sqlite3_changes(util.db) > 0;
                if (!done[i]) ++changed;
                continue;
            }
            // Another program took the database: undo everything rather than leave it half
            // cleaned. Any other failure leaves just this record.
            if (SQLiteUtil::isLockedCode(util.lastResultCode())) {
                abortCode = util.lastResultCode();
                abortWhy = r[false];
                break;
            }
        }
    }
    if (!abortCode && sweeping && std::find(done.begin(), done.end(), true) != done.end()) {
        for (const auto& sweep : a.sweeps) {
            auto r = util.exec(sweep);
            if (failed(r) && SQLiteUtil::isLockedCode(util.lastResultCode())) {
                abortCode = util.lastResultCode();
                abortWhy = r[false];
                break;
            }
        }
    }
    if (changed && !abortCode)
        note(messages, a.browser + ": " + std::to_string(changed) +
                           (changed == 1 ? " record" : " records") + " of " +
                           platform::lastPathComponent(a.database) + " left in place (" +
                           platform::kChangedSinceScan + ")");
    if (abortCode) {
        util.exec("ROLLBACK");
        return refuse(abortCode, abortWhy);
    }
    if (whole && std::find(done.begin(), done.end(), true) == done.end()) {
        util.exec("ROLLBACK");
        return refuse(abortCode, abortWhy.empty() ? "the statement failed" : abortWhy);
    }
    if (auto r = util.exec("COMMIT"); failed(r)) {
        int code = util.lastResultCode();
        util.exec("ROLLBACK");
        return refuse(code, r[false]);
    }
    close();
    return done;
}

KindAction database(DatabaseAction a) {
    return [a = std::move(a)](const Targets& t, bool whole, std::vector<std::string>& m) {
        return runDatabase(a, t, whole, m);
    };
}

// The first n identifier values of a record (missing ones empty).
std::function<std::vector<std::string>(const DetailInfo&)> firstValues(size_t n) {
    return [n](const DetailInfo& d) {
        auto v = PrivacyInfos::identifierValues(d);
        v.resize(n);
        return v;
    };
}

// A file goes through the guarded remover, only while it is still what the scan saw (a file
// swapped or rewritten since stays, and says so); the last component is never followed. It
// counts as removed only when it was removed now: one already gone, or one that may not be
// removed, stays out of the tally.
bool removeFile(const DetailInfo& record, std::vector<std::string>& messages) {
    std::string path = record.url.path();
    if (!record.canModify || !record.identity || path.empty() || path.front() != '/') return false;
    auto outcome = platform::removeGuarded(path, *record.identity);
    if (outcome.changed) note(messages, path + ": " + platform::kChangedSinceScan);
    return outcome.ok();
}

// A companion file (a journal beside its database) goes with it; only a regular file, as it
// is at that moment, never a folder or a link's target put in its place.
void removeCompanion(const std::string& path) {
    auto seen = platform::itemIdentityNoFollow(path);
    if (seen && seen->type == platform::ItemIdentity::Type::File)
        platform::removeGuarded(path, *seen);
}

// Files: each record's file, then its companions. Whole kinds attempt every record the same
// way, and only what was removed leaves the list.
KindAction files(std::vector<std::string> companions = {}) {
    return [companions](const Targets& targets, bool, std::vector<std::string>& messages) {
        std::vector<bool> done;
        for (const auto& t : targets) {
            bool ok = removeFile(*t, messages);
            if (ok)
                for (const auto& c : companions) removeCompanion(t->url.path() + c);
            done.push_back(ok);
        }
        return done;
    };
}

mode_t modeOf(const std::string& path, mode_t fallback) {
    auto rv = platform::resourceValues(path);
    return rv ? static_cast<mode_t>(rv->mode & 07777) : fallback;
}

std::string loginIdentity(const nlohmann::ordered_json& entry) {
    if (!entry.is_object()) return {};
    if (auto it = entry.find("guid");
        it != entry.end() && it->is_string() && !it->get<std::string>().empty())
        return it->get<std::string>();
    if (auto it = entry.find("id"); it != entry.end() && !it->is_null()) return it->dump();
    return {};
}

// Firefox's saved logins: the entries go from the "logins" array and the file is replaced
// atomically, so a failure leaves it as it was. The file is only ever the regular file it
// should be: a link there is refused, never followed nor replaced, and the new file keeps
// the old one's mode (0600 when it cannot be read).
KindAction firefoxLogins(std::string path) {
    return [path](const Targets& targets, bool whole, std::vector<std::string>& messages) {
        std::vector<bool> done(targets.size(), false);
        auto rv = platform::resourceValues(path);
        if (rv && !rv->isRegularFile) {
            note(messages, "Firefox: logins.json is not a regular file (" +
                               std::string(rv->isSymbolicLink ? "a symbolic link" : "a folder") +
                               "); it was left alone and its records stay listed");
            return done;
        }
        auto text = platform::readFilePrefix(path, 64u << 20);
        auto doc =
            text ? nlohmann::ordered_json::parse(*text, nullptr, false) : nlohmann::ordered_json();
        if (!doc.is_object() || !doc.contains("logins") || !doc["logins"].is_array()) {
            note(messages, "Firefox: logins.json cannot be read; its records stay listed");
            return done;
        }
        auto& logins = doc["logins"];
        std::set<std::string> present;
        for (const auto& e : logins) present.insert(loginIdentity(e));
        if (whole) {
            logins = nlohmann::ordered_json::array();
        } else {
            std::set<std::string> ids;
            for (const auto& t : targets) ids.insert(t->id().value_or(""));
            nlohmann::ordered_json kept = nlohmann::ordered_json::array();
            for (auto& e : logins)
                if (!ids.count(loginIdentity(e))) kept.push_back(std::move(e));
            logins = std::move(kept);
        }
        std::string out =
            doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        mode_t mode = rv ? static_cast<mode_t>(rv->mode & 0777) : 0600;
        if (auto err = platform::writeFileAtomically(path, out, mode); !err.empty()) {
            note(messages, "Firefox: logins.json could not be written (" + err + ")");
            return done;
        }
        // Only entries that were there when the file was written count as removed.
        for (size_t i = 0; i < targets.size(); ++i)
            done[i] = present.count(targets[i]->id().value_or("")) > 0;
        return done;
    };
}

// Safari's download list: matching entries leave "DownloadHistory", the rest keep their
// order, and the whole list is written back atomically in the format it was read in.
KindAction safariDownloads(std::string path) {
    return [path](const Targets& targets, bool whole, std::vector<std::string>& messages) {
        std::vector<bool> done(targets.size(), false);
        auto bytes = platform::readWholeFile(path);
        auto plist = bytes ? platform::PlistValue::parse(*bytes) : std::nullopt;
        auto* history = plist && plist->isDict() ? plist->get("DownloadHistory") : nullptr;
        if (!history || !history->isArray()) {
            note(messages, "Safari: Downloads.plist cannot be read; its records stay listed");
            return done;
        }
        platform::PlistValue::Array kept;
        if (!whole) {
            std::set<std::string> ids;
            for (const auto& t : targets) ids.insert(t->id().value_or(""));
            for (const auto& e : *history->asArray()) {
                const auto* id = e.isDict() ? e.get("DownloadEntryIdentifier") : nullptr;
                if (id && id->asString() && ids.count(*id->asString())) continue;
                kept.push_back(e);
            }
        }
        plist->set("DownloadHistory", platform::PlistValue(std::move(kept)));
        bool binary = bytes->rfind("bplist", 0) == 0;
        std::string out;
        if (binary) {
            auto b = plist->toBinary();
            out.assign(b.begin(), b.end());
        } else {
            out = plist->toXML();
        }
        if (auto err = platform::writeFileAtomically(path, out, modeOf(path, 0644)); !err.empty()) {
            note(messages, "Safari: Downloads.plist could not be written (" + err + ")");
            return done;
        }
        done.assign(targets.size(), true);
        return done;
    };
}

std::string numberText(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Safari's cookie store: the matching cookies (domain, name, path and expiry) go and the store
// is written back atomically.
KindAction safariCookies(std::string path) {
    return [path](const Targets& targets, bool whole, std::vector<std::string>& messages) {
        std::vector<bool> done(targets.size(), false);
        platform::Error why;
        auto store = platform::readBinaryCookies(path, &why);
        if (!store) {
            note(messages, "Safari: the cookie store cannot be read (" + why.message() +
                               "); its records stay listed");
            return done;
        }
        if (whole) {
            store->pages.clear();
        } else {
            std::vector<std::vector<std::string>> keys;
            for (const auto& t : targets) keys.push_back(PrivacyInfos::identifierValues(*t));
            store->removeIf([&](const platform::BinaryCookie& c) {
                std::vector<std::string> key = {c.domain, c.name, c.path, numberText(c.expiry)};
                return std::find(keys.begin(), keys.end(), key) != keys.end();
            });
        }
        if (auto err = platform::writeBinaryCookies(path, *store); !err.empty()) {
            note(messages, "Safari: the cookie store could not be written (" + err + ")");
            return done;
        }
        done.assign(targets.size(), true);
        return done;
    };
}

// Applies one kind's action and updates the kind and the tally.
void cleanKind(DetailInfo& kind, const KindAction& action, PrivacyTally& tally) {
    if (kind.state == TickState::unticked || !action) return;
    // A record that may not be removed (a path outside the scanned tree) is never a target,
    // and a kind holding one is cleaned record by record.
    const bool whole = kind.state == TickState::ticked &&
                       std::all_of(kind.children.begin(), kind.children.end(),
                                   [](const DetailInfoPtr& c) { return c->canModify; });
    Targets targets;
    for (const auto& c : kind.children)
        if (c->canModify && (kind.state == TickState::ticked || c->state == TickState::ticked))
            targets.push_back(c);
    if (targets.empty()) return;
    auto done = action(targets, whole, tally.messages);
    bool all = std::all_of(done.begin(), done.end(), [](bool b) { return b; });
    if (whole && all) {
        tally.count += static_cast<int64_t>(kind.children.size());
        tally.bytes += kind.size;
        kind.children.clear();
        kind.size = 0;
        kind.state = TickState::unticked;
        kind.childrenInfos.totalSize = 0;
        kind.childrenInfos.totalNumber = 0;
        return;
    }
    int64_t count = 0, bytes = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (!done[i]) continue;
        targets[i]->removeFromCategory = true;
        ++count;
        bytes += targets[i]->size;
    }
    if (count == 0) return;
    std::erase_if(kind.children, [](const DetailInfoPtr& d) { return d->removeFromCategory; });
    for (size_t i = 0; i < kind.children.size(); ++i)
        kind.children[i]->findex = static_cast<int64_t>(i);
    kind.state = derivedState(kind.children);
    kind.size -= bytes;
    kind.childrenInfos.totalSize -= bytes;
    kind.childrenInfos.totalNumber -= count;
    tally.count += count;
    tally.bytes += bytes;
}

PrivacyTally cleanCategory(CategoryInfo& category,
                           const std::array<KindAction, kPrivacyKindCount>& actions,
                           const platform::StopToken& stop) {
    PrivacyTally tally;
    for (size_t k = 0; k < category.details.size() && k < actions.size(); ++k) {
        if (stop.stopRequested()) break;
        cleanKind(*category.details[k], actions[k], tally);
    }
    category.size -= tally.bytes;
    category.state = derivedState(category.details);
    return tally;
}

// Chrome pages (urls rows) that a removed visit or search term leaves with neither.
const char* kChromeSweep =
    "delete from urls where id in (select id from temp.leftover_pages)"
    " and not exists (select 1 from visits where visits.url = urls.id)"
    " and not exists (select 1 from keyword_search_terms where keyword_search_terms.url_id = "
    "urls.id)";

// Firefox pages with no visit left, no bookmark or keyword (foreign_count) and no annotation;
// then what only such a page kept: its typed inputs and its origin.
const std::vector<std::string> kFirefoxSweeps = {
    "CREATE TEMP TABLE IF NOT EXISTS leftover_origins(id INTEGER PRIMARY KEY)",
    "insert or ignore into temp.leftover_origins select origin_id from moz_places"
    " where id in (select id from temp.leftover_pages) and origin_id is not null",
    "delete from moz_places where id in (select id from temp.leftover_pages)"
    " and foreign_count = 0"
    " and not exists (select 1 from moz_historyvisits where moz_historyvisits.place_id = "
    "moz_places.id)"
    " and not exists (select 1 from moz_annos where moz_annos.place_id = moz_places.id)",
    "delete from moz_inputhistory where place_id in (select id from temp.leftover_pages)"
    " and not exists (select 1 from moz_places where moz_places.id = moz_inputhistory.place_id)",
    "delete from moz_origins where id in (select id from temp.leftover_origins)"
    " and not exists (select 1 from moz_places where moz_places.origin_id = moz_origins.id)",
};

// Safari pages (history_items rows) with no visit left.
const char* kSafariSweep =
    "delete from history_items where id in (select id from temp.leftover_pages)"
    " and not exists (select 1 from history_visits where history_visits.history_item = "
    "history_items.id)";

}  // namespace

// Every per-record statement names the row by the key read at scan time (rowid, or the id
// that is the table's primary key) and, where the row has no key of its own among its
// columns, also by the values shown, so a row that changed since the scan is left alone.
PrivacyTally PrivacyFolderInfo::cleanChrome(const CategoryInfoPtr& category,
                                            const PrivacyLocations& loc,
                                            const platform::StopToken& stop) {
    const auto& c = loc.chrome;
    std::array<KindAction, kPrivacyKindCount> actions;
    actions[kVisitHistory] =
        database({"Chrome",
                  c.history,
                  true,
                  "delete from visits where rowid = ? and visit_time = ?",
                  firstValues(2),
                  "delete from visits;",
                  "insert or ignore into temp.leftover_pages"
                  " select url from visits where rowid = ? and visit_time = ?",
                  "insert or ignore into temp.leftover_pages select url from visits",
                  {kChromeSweep}});
    // A download's redirect chain and its partial slices are part of it.
    actions[kDownloadsHistory] =
        database({"Chrome",
                  c.history,
                  true,
                  "delete from downloads where id = ?",
                  firstValues(1),
                  "delete from downloads;",
                  "",
                  "",
                  {},
                  {"delete from downloads_url_chains where id = ?",
                   "delete from downloads_slices where download_id = ?"},
                  {"delete from downloads_url_chains;", "delete from downloads_slices;"}});
    actions[kDownloadedFiles] = files();
    // keyword_search_terms has no id column: a search record's id is its page's urls.id, and
    // the row goes by its rowid and that page.
    actions[kSearchHistory] = database(
        {"Chrome",
         c.history,
         true,
         "delete from keyword_search_terms where rowid = ? and url_id = ?",
         firstValues(2),
         "delete from keyword_search_terms;",
         "insert or ignore into temp.leftover_pages"
         " select url_id from keyword_search_terms where rowid = ? and url_id = ?",
         "insert or ignore into temp.leftover_pages select url_id from keyword_search_terms",
         {kChromeSweep}});
    actions[kCookies] = database({"Chrome", c.cookies, false,
                                  "delete from cookies where rowid = ? and creation_utc = ?",
                                  firstValues(2), "delete from cookies;"});
    // A saved login is the one row of its origin, realm and user name, not every login of
    // the origin.
    actions[kLoginHistory] =
        database({"Chrome", c.login, false,
                  "delete from logins where rowid = ? and origin_url = ? and signon_realm = ?"
                  " and ifnull(username_value, '') = ?",
                  firstValues(4), "delete from logins;"});
    actions[kAutoFillHistory] = database(
        {"Chrome", c.formFill, false,
         "delete from autofill where rowid = ? and ifnull(name, '') = ? and ifnull(value, '') = ?",
         firstValues(3), "delete from autofill;"});
    actions[kHTML5LocalStorage] = files({"-journal"});
    return cleanCategory(*category, actions, stop);
}

PrivacyTally PrivacyFolderInfo::cleanFirefox(const CategoryInfoPtr& category,
                                             const PrivacyLocations& loc,
                                             const platform::StopToken& stop) {
    const auto& f = loc.firefox;
    std::array<KindAction, kPrivacyKindCount> actions;
    actions[kVisitHistory] =
        database({"Firefox", f.history, true, "delete from moz_historyvisits where id = ?",
                  firstValues(1), "delete from moz_historyvisits;",
                  "insert or ignore into temp.leftover_pages"
                  " select place_id from moz_historyvisits where id = ?",
                  "insert or ignore into temp.leftover_pages"
                  " select place_id from moz_historyvisits",
                  kFirefoxSweeps});
    actions[kDownloadsHistory] =
        database({"Firefox", f.history, true, "delete from moz_annos where id = ?", firstValues(1),
                  "delete from moz_annos;"});
    actions[kDownloadedFiles] = files();
    // Bookmark keywords (moz_keywords) are the user's settings: Firefox lists no search kind.
    actions[kCookies] =
        database({"Firefox", f.cookies, false, "delete from moz_cookies where id = ?",
                  firstValues(1), "delete from moz_cookies;"});
    actions[kLoginHistory] = firefoxLogins(f.logins);
    actions[kAutoFillHistory] =
        database({"Firefox", f.formHistory, false, "delete from moz_formhistory where id = ?",
                  firstValues(1), "delete from moz_formhistory;"});
    actions[kHTML5LocalStorage] = files();
    return cleanCategory(*category, actions, stop);
}

PrivacyTally PrivacyFolderInfo::cleanSafari(const CategoryInfoPtr& category,
                                            const PrivacyLocations& loc,
                                            const platform::StopToken& stop) {
    if (!loc.safari) return {};
    const auto& s = *loc.safari;
    std::array<KindAction, kPrivacyKindCount> actions;
    actions[kVisitHistory] = database(
        {"Safari",
         s.history,
         true,
         "delete from history_visits where id = ?",
         firstValues(1),
         "delete from history_visits;",
         "insert or ignore into temp.leftover_pages"
         " select history_item from history_visits where id = ?",
         "insert or ignore into temp.leftover_pages select history_item from history_visits",
         {kSafariSweep}});
    actions[kDownloadsHistory] = safariDownloads(s.downloads);
    actions[kDownloadedFiles] = files();
    actions[kCookies] = safariCookies(s.cookies);
    // The index row goes first; the origin's database and its companions follow it.
    auto index = database({"Safari", s.localStorageIndex, false,
                           "delete from origins where rowid = ? and path = ?", firstValues(2),
                           "delete from origins;"});
    auto storageFiles = files({"-shm", "-wal"});
    actions[kHTML5LocalStorage] = [index, storageFiles](const Targets& t, bool whole,
                                                        std::vector<std::string>& m) {
        auto done = index(t, whole, m);
        Targets gone;
        for (size_t i = 0; i < t.size(); ++i)
            if (done[i]) gone.push_back(t[i]);
        storageFiles(gone, whole, m);
        return done;
    };
    return cleanCategory(*category, actions, stop);
}

}  // namespace clarimond
