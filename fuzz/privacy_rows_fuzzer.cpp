// Browser databases hold whatever the browser (or anyone) wrote into them. The input becomes
// the column values of rows in the browsers' own tables (NUL-separated), read back through the
// readers' queries and mapped by every kind's row mapping. Whatever the rows say, a file
// record that may be removed lies inside the scanned tree.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "privacy/PrivacyInfos.h"
#include "privacy/SQLiteUtil.h"

using namespace clarimond;

namespace {

std::vector<std::string> fields(const uint8_t* data, size_t size) {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size && out.size() < 64; ++i) {
        if (data[i] == 0)
            out.emplace_back();
        else
            out.back().push_back(static_cast<char>(data[i]));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto values = fields(data, size);
    auto at = [&](size_t i) { return values[i % values.size()]; };
    auto& util = SQLiteUtil::shared();
    if (!util.open(":memory:")) return 0;
    util.exec(
        "create table urls(id INTEGER PRIMARY KEY AUTOINCREMENT,url LONGVARCHAR,title LONGVARCHAR,"
        "visit_count INTEGER DEFAULT 0 NOT NULL,typed_count INTEGER DEFAULT 0 NOT NULL,"
        "last_visit_time INTEGER NOT NULL,hidden INTEGER DEFAULT 0 NOT NULL);"
        "create table visits(id INTEGER PRIMARY KEY AUTOINCREMENT,url INTEGER NOT NULL,"
        "visit_time INTEGER NOT NULL,from_visit INTEGER,transition INTEGER DEFAULT 0 NOT NULL);"
        "create table logins(origin_url VARCHAR NOT NULL, username_value VARCHAR,"
        "signon_realm VARCHAR NOT NULL, date_created INTEGER NOT NULL)");
    for (size_t i = 0; i + 3 < values.size() || i == 0; i += 4) {
        util.exec("insert into urls(url, title, last_visit_time) values (?, ?, ?)",
                  {at(i), at(i + 1), at(i + 2)});
        util.exec("insert into visits(url, visit_time) values (last_insert_rowid(), ?)",
                  {at(i + 3)});
        util.exec("insert into logins values (?, ?, ?, ?)",
                  {at(i), at(i + 1), at(i + 2), at(i + 3)});
    }
    auto visits = util.query(
        "select *, visits.rowid as row_key from visits inner join urls on visits.url = urls.id");
    auto logins = util.query("select *, rowid as row_key from logins;");
    sqlite3_close(util.db);
    util.db = nullptr;
    for (int kind = 0; kind < kPrivacyKindCount; ++kind) {
        RowMapping m;
        m.kind = kind;
        m.browserKey = "chrome";
        m.mainColumn = "url";
        m.dateColumn = "visit_time";
        m.divisor = kind % 2 ? 1000000 : 1;
        m.offset = 11644473600;
        m.idColumns =
            kind == kLoginHistory ? "origin_url,signon_realm,username_value" : "visit_time";
        m.keyColumns = kind == kLoginHistory ? "row_key,origin_url,signon_realm,username_value"
                                             : "row_key,visit_time";
        m.urlColumn = "url";
        m.titleColumn = "title";
        // A scanned tree that does not exist: paths in the rows must not reach the machine's
        // real folders (sizing a real /tmp is slow, not wrong, and would read as a hang).
        m.root = "/nonexistent-fuzz";
        m.home = "/nonexistent-home";
        auto mapped = PrivacyInfos::mapRows(kind == kLoginHistory ? logins : visits, m);
        const bool files = kind == kDownloadedFiles || kind == kHTML5LocalStorage;
        for (const auto& r : mapped.records) {
            PrivacyInfos::identifierValues(*r);
            if (!files || !r->canModify) continue;
            std::string path = r->url.path();
            if (path.rfind(m.root + "/", 0) != 0 && path.rfind(m.home + "/", 0) != 0) std::abort();
        }
    }
    return 0;
}
