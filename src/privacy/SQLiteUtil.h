// The one doorway to the browsers' SQLite databases: open a file, run a statement that returns
// no rows, or run a query and get every row back as text keyed by bare column name.
//
// One shared instance holds the connection most recently opened in `db`. It has no lock: the
// privacy scan and clean run their browsers one after another on one queue, and that ordering
// is what keeps two users from interleaving open, query/exec and the close. Callers close the
// connection themselves with sqlite3_close / sqlite3_close_v2 on `db`.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace clarimond {

// One result row: a dictionary from column name to the column's text. A name that appears
// twice in a result (a join of tables that share a column) keeps the later column's value.
// SQL NULL reads as the empty string. Rows of one query share their column names.
class SQLiteRow {
  public:
    // The distinct column names of one result, shared by its rows.
    struct Columns;

    SQLiteRow() = default;
    SQLiteRow(std::shared_ptr<const Columns> columns, std::vector<std::string> values)
        : columns_(std::move(columns)), values_(std::move(values)) {}

    // The value under name; the empty string when the row has no such column.
    const std::string& value(std::string_view name) const;
    bool contains(std::string_view name) const;
    const std::string& at(std::string_view name) const { return value(name); }
    size_t size() const { return values_.size(); }
    // The names, each once, in the order of their last appearance's column.
    const std::vector<std::string>& names() const;
    std::map<std::string, std::string> toMap() const;

  private:
    std::shared_ptr<const Columns> columns_;
    std::vector<std::string> values_;
};

class SQLiteUtil {
  public:
    static SQLiteUtil& shared();

    // The connection most recently opened (absent after construction). open replaces it
    // without closing it; the caller closes what it opened.
    sqlite3* db = nullptr;

    // Opens an existing database file for reading and writing. True on SQLITE_OK. A missing
    // file is not created (a scan must not leave empty databases in a browser's profile). On
    // failure db is absent: the half-made handle is released here.
    bool open(const std::string& path);

    // Runs statement on db. Success gives {true: ""}; failure gives {false: SQLite's message,
    // or "Error" when it gave none}. Callers judge by looking up the key false.
    std::map<bool, std::string> exec(const std::string& statement);

    // The same for one statement whose "?" parameters take values, in order, bound as text.
    // Values never become part of the SQL text, so any text a browser stored is safe here.
    std::map<bool, std::string> exec(const std::string& statement,
                                     const std::vector<std::string>& values);

    // Every row of statement. An empty statement or one that cannot be prepared gives an
    // empty list; a step error ends the list early.
    std::vector<SQLiteRow> query(const std::string& statement);
    // The same with bound text values.
    std::vector<SQLiteRow> query(const std::string& statement,
                                 const std::vector<std::string>& values);

    // The SQLite result code of the last open, exec or query on this instance (SQLITE_OK
    // after success), so a caller can tell a locked database from an empty one.
    int lastResultCode() const { return lastCode_; }
    // Whether a result code means another connection holds the database (busy or locked).
    static bool isLockedCode(int code);

  private:
    SQLiteUtil() = default;
    int lastCode_ = 0;
};

}  // namespace clarimond
