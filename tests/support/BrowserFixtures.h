// Browser stores for privacy tests: real SQLite databases made from the browsers' own schemas
// (tests/privacy/fixtures/*.sql), filled through bound statements, and a few standard profiles.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

namespace clarimond::test {

// The SQL of tests/privacy/fixtures/<name>.sql.
std::string browserSchema(const std::string& name);

using SqlValue = std::variant<std::nullptr_t, int64_t, double, std::string>;

// A database file for a fixture. With a schema name it is created (parents too) from that
// schema; without one an existing file is opened.
class FixtureDb {
  public:
    explicit FixtureDb(const std::string& path, const std::string& schemaName = "");
    ~FixtureDb();
    FixtureDb(const FixtureDb&) = delete;
    FixtureDb& operator=(const FixtureDb&) = delete;

    void exec(const std::string& sql);
    // One statement with bound values.
    void run(const std::string& sql, const std::vector<SqlValue>& values);
    // The first column of every row, as text ("" for NULL).
    std::vector<std::string> column(const std::string& sql);
    int64_t count(const std::string& table);
    sqlite3* handle() { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

// Holds a write lock on a database (as a running browser does) until destroyed.
class DatabaseLock {
  public:
    explicit DatabaseLock(const std::string& path);
    ~DatabaseLock();

  private:
    sqlite3* db_ = nullptr;
};

// Browser time units for a moment given in seconds since 1970.
int64_t chromeTime(int64_t unixSeconds);   // microseconds since 1601
int64_t firefoxTime(int64_t unixSeconds);  // microseconds since 1970
double safariTime(int64_t unixSeconds);    // seconds since 2001

// Rows in the browsers' own shapes.
void addChromeVisit(FixtureDb& history, int64_t urlId, const std::string& url,
                    const std::string& title, int64_t visitTime);
void addChromeDownload(FixtureDb& history, int64_t id, const std::string& targetPath,
                       int64_t startTime);
void addChromeCookie(FixtureDb& cookies, const std::string& host, const std::string& name,
                     int64_t creation);
void addChromeLogin(FixtureDb& login, const std::string& origin, const std::string& realm,
                    const std::string& user, int64_t created);
void addFirefoxVisit(FixtureDb& places, int64_t placeId, int64_t visitId, const std::string& url,
                     const std::string& title, int64_t visitDate);

// The standard machine every privacy command test starts from (on the macOS layout under
// root, user login): Chrome's Default profile, a Firefox profile and Safari's stores, with a
// few records of every kind. Returns the home folder.
std::string populateBrowsers(const std::string& root, const std::string& login);

}  // namespace clarimond::test
