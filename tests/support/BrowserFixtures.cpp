/*
 * Builds browser profile fixtures on disk: SQLite databases created from schema files in the
 * source tree, plus a JSON logins file, a property list of downloads and a binary cookie file.
 * FixtureDb opens or creates a database, applies a named schema in one transaction, and offers
 * single statements with bound values, one-column reads and row counts. DatabaseLock holds an
 * exclusive transaction for its lifetime. The time helpers turn Unix seconds into each store's own
 * clock, the add helpers insert rows into the schema tables, and populateBrowsers combines them
 * under a root, returning the home directory it filled.
 */
#include "support/BrowserFixtures.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>

#include "platform/core/FileURL.h"
#include "platform/formats/BinaryCookies.h"
#include "platform/formats/Plist.h"
#include "platform/fs/FileIO.h"
#include "support/TempDir.h"

namespace clarimond::test {

// A missing schema file throws, so a wrong name fails at setup instead of producing an empty
// database.
std::string browserSchema(const std::string& name) {
    auto text =
        platform::readWholeFile(CLARIMOND_SOURCE_DIR "/tests/privacy/fixtures/" + name + ".sql");
    if (!text) throw std::runtime_error("no fixture schema " + name);
    return *text;
}

// An empty schema name opens an existing file only: no directories and no SQLITE_OPEN_CREATE, so a
// missing file throws.
FixtureDb::FixtureDb(const std::string& path, const std::string& schemaName) {
    if (!schemaName.empty()) platform::makeDirectories(platform::parentPath(path));
    int flags = SQLITE_OPEN_READWRITE | (schemaName.empty() ? 0 : SQLITE_OPEN_CREATE);
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    // Fixtures need no crash safety; without syncs the suite runs in a fraction of the time.
    exec("PRAGMA synchronous = OFF");
    // The schema runs inside a single BEGIN/COMMIT, so its statements apply as one transaction.
    if (!schemaName.empty()) exec("BEGIN; " + browserSchema(schemaName) + "; COMMIT;");
}

FixtureDb::~FixtureDb() { sqlite3_close(db_); }

// Runs any number of statements without bound values. The error text is copied before
// sqlite3_free, and "?" is used when SQLite gives none.
void FixtureDb::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string m = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error("fixture SQL failed: " + m);
    }
}

namespace {
// SQL parameters are 1-based, so values[0] binds to the first ?. Text is bound with
// SQLITE_TRANSIENT, so SQLite copies it and the caller's strings need not outlive the call.
sqlite3_stmt* prepare(sqlite3* db, const std::string& sql, const std::vector<SqlValue>& values) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("fixture SQL failed: ") + sqlite3_errmsg(db));
    for (size_t i = 0; i < values.size(); ++i) {
        int at = static_cast<int>(i + 1);
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::nullptr_t>)
                    sqlite3_bind_null(st, at);
                else if constexpr (std::is_same_v<T, int64_t>)
                    sqlite3_bind_int64(st, at, v);
                else if constexpr (std::is_same_v<T, double>)
                    sqlite3_bind_double(st, at, v);
                else
                    sqlite3_bind_text(st, at, v.data(), static_cast<int>(v.size()),
                                      SQLITE_TRANSIENT);
            },
            values[i]);
    }
    // The caller owns the statement and must finalize it.
    return st;
}
}  // namespace

// Steps only once. SQLITE_ROW is also accepted, so a statement returning rows can be run for its
// side effect.
void FixtureDb::run(const std::string& sql, const std::vector<SqlValue>& values) {
    sqlite3_stmt* st = prepare(db_, sql, values);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string("fixture SQL failed: ") + sqlite3_errmsg(db_));
}

// Collects column 0 of every row as text, with NULL read as an empty string. A step error simply
// ends the loop without throwing.
std::vector<std::string> FixtureDb::column(const std::string& sql) {
    sqlite3_stmt* st = prepare(db_, sql, {});
    std::vector<std::string> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        out.push_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    sqlite3_finalize(st);
    return out;
}

// Returns -1 when no row comes back. The table name is pasted into the SQL because identifiers
// cannot be bound.
int64_t FixtureDb::count(const std::string& table) {
    auto v = column("select count(*) from " + table);
    return v.empty() ? -1 : std::stoll(v[0]);
}

// Opens an existing database and holds an exclusive transaction on it until the destructor runs.
DatabaseLock::DatabaseLock(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot lock " + path);
}

// Rolling back releases the lock without writing anything.
DatabaseLock::~DatabaseLock() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
}

// Microseconds from a fixed epoch earlier than Unix time: chromeTime(0) is 11644473600000000.
int64_t chromeTime(int64_t s) { return (s + 11644473600LL) * 1000000LL; }
// Plain Unix microseconds: 1700000000 becomes 1700000000000000.
int64_t firefoxTime(int64_t s) { return s * 1000000LL; }
// Seconds from a later fixed epoch, as a double: safariTime(978307200) is 0.
double safariTime(int64_t s) { return static_cast<double>(s - 978307200LL); }

// "insert or ignore" keeps the first urls row for an id, so a repeated call only adds a visits
// row, while title, visit_count 1 and last_visit_time stay from the first call.
void addChromeVisit(FixtureDb& h, int64_t urlId, const std::string& url, const std::string& title,
                    int64_t visitTime) {
    h.run(
        "insert or ignore into urls(id, url, title, visit_count, last_visit_time) "
        "values (?, ?, ?, 1, ?)",
        {urlId, url, title, visitTime});
    h.run("insert into visits(url, visit_time) values (?, ?)", {urlId, visitTime});
}

// Fills every downloads column by position: target fills both path columns, start fills three time
// columns, and the guid is "guid-" plus the id.
void addChromeDownload(FixtureDb& h, int64_t id, const std::string& target, int64_t start) {
    h.run(
        "insert into downloads values (?, ?, ?, ?, ?, 10, 10, 1, 0, 0, x'', ?, 0, ?, 0, '', '', "
        "'', '', '', 'GET', '', '', '', '', '', 'application/octet-stream', "
        "'application/octet-stream')",
        {id, "guid-" + std::to_string(id), target, target, start, start, start});
}

// creation fills the first column and the last two bound slots. The expiry is creation + 1000000,
// one second later in chromeTime's microseconds.
void addChromeCookie(FixtureDb& c, const std::string& host, const std::string& name,
                     int64_t creation) {
    c.run(
        "insert into cookies values (?, ?, '', ?, 'v', x'', '/', ?, 1, 1, ?, 1, 1, 1, 0, 2, 443, "
        "?, 0, 0)",
        {creation, host, name, creation + 1000000, creation, creation});
}

void addChromeLogin(FixtureDb& l, const std::string& origin, const std::string& realm,
                    const std::string& user, int64_t created) {
    l.run(
        "insert into logins(origin_url, action_url, username_element, username_value, "
        "password_element, password_value, signon_realm, date_created, blacklisted_by_user, "
        "scheme) values (?, ?, 'user', ?, 'pass', x'00', ?, ?, 0, 0)",
        {origin, origin, user, realm, created});
}

// Like addChromeVisit, a repeated placeId only adds a visit row. The guid is "guid" plus the
// placeId.
void addFirefoxVisit(FixtureDb& p, int64_t placeId, int64_t visitId, const std::string& url,
                     const std::string& title, int64_t visitDate) {
    p.run(
        "insert or ignore into moz_places(id, url, title, visit_count, last_visit_date, guid) "
        "values (?, ?, ?, 1, ?, ?)",
        {placeId, url, title, visitDate, "guid" + std::to_string(placeId)});
    p.run("insert into moz_historyvisits(id, place_id, visit_date, visit_type) values (?, ?, ?, 1)",
          {visitId, placeId, visitDate});
}

std::string populateBrowsers(const std::string& root, const std::string& login) {
    // The stores hold paths as the browsers wrote them on that machine: home is where the
    // files lie below root, machineHome how the stores name it.
    const std::string machineHome = "/Users/" + login;
    // home is where the files are created under root; machineHome is the form the stores record in
    // their paths.
    const std::string home = root + machineHome;
    const int64_t t0 = 1700000000;  // 2023-11-14
    // These files exist on disk, while gone.zip below is referenced by a download row but never
    // created.
    makeFile(home + "/Downloads/report.pdf", 1000);
    makeFile(home + "/Downloads/fx.bin", 2000);
    makeFile(home + "/Downloads/safari.dmg", 3000);

    const std::string chrome = home + "/Library/Application Support/Google/Chrome/Default";
    {
        // Each block's closing brace closes its databases before the next files are written.
        FixtureDb h(chrome + "/History", "chrome_history");
        // The title mixes a semicolon, quotes and a double dash; bound parameters keep it intact.
        addChromeVisit(h, 1, "https://news.example/", "News; today's \"top\" -- stories",
                       chromeTime(t0 + 100));
        addChromeVisit(h, 2, "https://plain.example/", "Plain", chromeTime(t0 + 200));
        // Adds a second visit only; the urls row keeps the first call's time.
        addChromeVisit(h, 2, "https://plain.example/", "Plain", chromeTime(t0 + 300));
        addChromeVisit(h, 3, "https://search.example/?q=kittens", "kittens - Search",
                       chromeTime(t0 + 400));
        h.run("insert into keyword_search_terms values (1, 3, 'kittens', 'kittens')", {});
        addChromeDownload(h, 1, machineHome + "/Downloads/report.pdf", chromeTime(t0 + 500));
        addChromeDownload(h, 2, machineHome + "/Downloads/gone.zip", chromeTime(t0 + 600));
        FixtureDb c(chrome + "/Network/Cookies", "chrome_cookies");
        addChromeCookie(c, ".a.example", "sid", chromeTime(t0 + 10));
        addChromeCookie(c, ".b.example", "sid", chromeTime(t0 + 20));
        FixtureDb l(chrome + "/Login Data", "chrome_login_data");
        // The two logins share origin and realm and differ only in the username.
        addChromeLogin(l, "https://login.example/", "https://login.example/", "ann",
                       chromeTime(t0));
        addChromeLogin(l, "https://login.example/", "https://login.example/", "bob",
                       chromeTime(t0));
        FixtureDb w(chrome + "/Web Data", "chrome_web_data");
        w.run(
            "insert into autofill values ('email', 'ann@example.com', 'ann@example.com', ?, ?, 1)",
            {t0, t0});
        w.run("insert into autofill values ('name', 'Ann', 'ann', ?, ?, 1)", {t0, t0});
    }
    makeFile(chrome + "/Local Storage/leveldb/000003.log", 300);

    const std::string firefox =
        home + "/Library/Application Support/Firefox/Profiles/abcd1234.default-release";
    {
        FixtureDb p(firefox + "/places.sqlite", "firefox_places");
        addFirefoxVisit(p, 1, 1, "https://fx.example/", "Fx", firefoxTime(t0 + 100));
        addFirefoxVisit(p, 1, 2, "https://fx.example/", "Fx", firefoxTime(t0 + 200));
        // Place 2 has no visits and only carries the keyword added next; its url contains %s.
        p.run(
            "insert into moz_places(id, url, title, last_visit_date, guid) values "
            "(2, 'https://kw.example/?q=%s', 'Keyword page', ?, 'guidkw')",
            {firefoxTime(t0)});
        p.run("insert into moz_keywords(keyword, place_id) values ('kw', 2)", {});
        p.run("insert into moz_anno_attributes values (1, 'downloads/destinationFileURI')", {});
        // The annotation on place 1 gives the download target as a file URL built from the
        // machineHome path.
        p.run(
            "insert into moz_annos(place_id, anno_attribute_id, content, dateAdded) "
            "values (1, 1, ?, ?)",
            {platform::FileURL::fromPath(machineHome + "/Downloads/fx.bin").absoluteString(),
             firefoxTime(t0 + 300)});
        FixtureDb c(firefox + "/cookies.sqlite", "firefox_cookies");
        // expiry is in plain seconds, while lastAccessed and creationTime are in firefoxTime
        // microseconds.
        c.run(
            "insert into moz_cookies(name, value, host, path, expiry, lastAccessed, creationTime) "
            "values ('sid', 'v', '.fx.example', '/', ?, ?, ?)",
            {t0 + 1000, firefoxTime(t0), firefoxTime(t0)});
        FixtureDb f(firefox + "/formhistory.sqlite", "firefox_formhistory");
        f.run(
            "insert into moz_formhistory(fieldname, value, timesUsed, firstUsed, lastUsed, guid) "
            "values ('searchbar-history', 'kittens', 1, ?, ?, 'g1')",
            {firefoxTime(t0), firefoxTime(t0)});
    }
    // Two logins whose times are in milliseconds: t0 * 1000, and one second later for the second.
    writeText(
        firefox + "/logins.json",
        R"({"nextId":3,"logins":[)"
        R"({"id":1,"hostname":"https://a.example","httpRealm":null,"formSubmitURL":"https://a.example/login","usernameField":"u","passwordField":"p","encryptedUsername":"MD","encryptedPassword":"MD","guid":"{aaaa}","encType":1,"timeCreated":1700000000000,"timeLastUsed":1700000000000,"timePasswordChanged":1700000000000,"timesUsed":1},)"
        R"({"id":2,"hostname":"https://b.example","httpRealm":null,"formSubmitURL":"https://b.example/login","usernameField":"u","passwordField":"p","encryptedUsername":"MD","encryptedPassword":"MD","guid":"{bbbb}","encType":1,"timeCreated":1700000001000,"timeLastUsed":1700000001000,"timePasswordChanged":1700000001000,"timesUsed":1}],)"
        R"("potentiallyVulnerablePasswords":[],"dismissedBreachAlertsByLoginGUID":{},"version":3})");
    makeFile(firefox + "/storage/default/https+++fx.example/ls/data.sqlite", 400);

    const std::string safari = home + "/Library/Safari";
    {
        FixtureDb h(safari + "/History.db", "safari_history");
        h.run(
            "insert into history_items(id, url, visit_count, daily_visit_counts, "
            "should_recompute_derived_visit_counts, visit_count_score) "
            "values (1, 'https://www.apple.example/', 2, x'', 0, 0)",
            {});
        h.run("insert into history_visits(history_item, visit_time, title) values (1, ?, 'Apple')",
              {safariTime(t0 + 100)});
        h.run("insert into history_visits(history_item, visit_time, title) values (1, ?, 'Apple')",
              {safariTime(t0 + 200)});
        // A path relative to Library/Safari, used both to create the file and for the tracker's
        // stored machineHome path.
        const std::string origin = "/LocalStorage/https_www.apple.example_0.localstorage";
        makeFile(safari + origin, 500);
        FixtureDb s(safari + "/LocalStorage/StorageTracker.db", "safari_storage_tracker");
        s.run("insert into Origins values ('https_www.apple.example_0', ?)",
              {machineHome + "/Library/Safari" + origin});
    }
    platform::PlistValue downloads = platform::PlistValue::dict();
    platform::PlistValue entry = platform::PlistValue::dict();
    entry.set("DownloadEntryIdentifier", "5C2F8A10-0000-4000-8000-000000000001");
    // The download path is stored with ~ instead of either home form.
    entry.set("DownloadEntryPath", "~/Downloads/safari.dmg");
    entry.set("DownloadEntryURL", "https://www.apple.example/safari.dmg");
    entry.set("DownloadEntryDateFinishedKey",
              platform::PlistValue::date(std::chrono::system_clock::from_time_t(t0)));
    downloads.set("DownloadHistory", platform::PlistValue::Array{entry});
    downloads.writeFile(safari + "/Downloads.plist", true);

    // A single page of two cookies that are identical except for their domain.
    platform::BinaryCookieStore jar;
    platform::BinaryCookie a, b;
    a.domain = ".apple.example";
    a.name = "s";
    a.path = "/";
    a.value = "1";
    a.expiry = safariTime(t0 + 86400);
    a.creation = safariTime(t0);
    b = a;
    b.domain = ".icloud.example";
    jar.pages = {{a, b}};
    makeDir(home + "/Library/Cookies");
    platform::writeBinaryCookies(home + "/Library/Cookies/Cookies.binarycookies", jar);
    // Returns the root-side home so that callers can find the files created above.
    return home;
}

}  // namespace clarimond::test
