/*
 * Wraps the SQLite C API around one shared connection. open makes db a read-write handle on an
 * existing file, exec runs statements and discards their rows, and query turns each result row
 * into a SQLiteRow of text values. Every call records its SQLite result code in lastCode_, so a
 * caller reads lastResultCode right after the call it cares about, because the next call
 * overwrites it. Rows of one query share a single Columns object, built once from the prepared
 * statement, that maps each result column onto a slot among the distinct names.
 */
#include "privacy/SQLiteUtil.h"

#include <sqlite3.h>

#include <unordered_map>

namespace clarimond {

// Built by columnsOf. For a result with columns id, url, id, names is [id, url], index maps id to
// 0 and url to 1, and slotOfColumn is [0, 1, 0], so the third column's value overwrites the
// first's in slot 0.
struct SQLiteRow::Columns {
    std::vector<std::string> names;                 // distinct, in row order
    std::unordered_map<std::string, size_t> index;  // name -> position in names
    std::vector<int> slotOfColumn;                  // result column -> position (last wins)
};

namespace {

// Returned by reference for absent columns, so it must outlive every row; a function-local static
// gives that.
const std::string& emptyText() {
    static const std::string empty;
    return empty;
}

std::shared_ptr<SQLiteRow::Columns> columnsOf(sqlite3_stmt* stmt) {
    auto columns = std::make_shared<SQLiteRow::Columns>();
    int count = sqlite3_column_count(stmt);
    columns->slotOfColumn.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* n = sqlite3_column_name(stmt, i);
        std::string name = n ? n : "";
        // try_emplace leaves an existing entry alone, so a repeated name keeps the slot of its
        // first occurrence.
        auto [it, inserted] = columns->index.try_emplace(name, columns->names.size());
        if (inserted) columns->names.push_back(name);
        columns->slotOfColumn[static_cast<size_t>(i)] = static_cast<int>(it->second);
    }
    return columns;
}

bool bindAll(sqlite3_stmt* stmt, const std::vector<std::string>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
        // Parameters are numbered from 1. The length is passed so the value's bytes are bound
        // exactly as given, and SQLITE_TRANSIENT has SQLite take its own copy before the call
        // returns.
        if (sqlite3_bind_text(stmt, static_cast<int>(i + 1), values[i].data(),
                              static_cast<int>(values[i].size()), SQLITE_TRANSIENT) != SQLITE_OK)
            return false;
    }
    return true;
}

std::map<bool, std::string> failure(sqlite3* db) {
    const char* m = db ? sqlite3_errmsg(db) : nullptr;
    return {{false, m && *m ? std::string(m) : std::string("Error")}};
}

}  // namespace

const std::string& SQLiteRow::value(std::string_view name) const {
    if (!columns_) return emptyText();
    auto it = columns_->index.find(std::string(name));
    // The size check covers a row that has fewer values than its column names, such as one built
    // by hand.
    if (it == columns_->index.end() || it->second >= values_.size()) return emptyText();
    return values_[it->second];
}

bool SQLiteRow::contains(std::string_view name) const {
    return columns_ && columns_->index.count(std::string(name)) > 0;
}

const std::vector<std::string>& SQLiteRow::names() const {
    static const std::vector<std::string> none;
    return columns_ ? columns_->names : none;
}

std::map<std::string, std::string> SQLiteRow::toMap() const {
    std::map<std::string, std::string> out;
    for (size_t i = 0; i < names().size() && i < values_.size(); ++i) out[names()[i]] = values_[i];
    return out;
}

SQLiteUtil& SQLiteUtil::shared() {
    // Allocated once and never deleted, so the instance is never destroyed at program exit.
    static SQLiteUtil* instance = new SQLiteUtil();  // never released
    return *instance;
}

bool SQLiteUtil::open(const std::string& path) {
    db = nullptr;
    lastCode_ = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (lastCode_ != SQLITE_OK) {
        // A failed open still allocates a handle; nobody would close it.
        sqlite3_close(db);
        db = nullptr;
    }
    return lastCode_ == SQLITE_OK;
}

std::map<bool, std::string> SQLiteUtil::exec(const std::string& statement) {
    char* message = nullptr;
    lastCode_ = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &message);
    if (lastCode_ == SQLITE_OK) {
        sqlite3_free(message);
        return {{true, ""}};
    }
    std::string text = message && *message ? std::string(message) : std::string("Error");
    sqlite3_free(message);
    return {{false, text}};
}

std::map<bool, std::string> SQLiteUtil::exec(const std::string& statement,
                                             const std::vector<std::string>& values) {
    sqlite3_stmt* stmt = nullptr;
    lastCode_ = sqlite3_prepare_v2(db, statement.c_str(), -1, &stmt, nullptr);
    if (lastCode_ != SQLITE_OK || !stmt) {
        auto out = failure(db);
        sqlite3_finalize(stmt);
        return out;
    }
    if (!bindAll(stmt, values)) {
        lastCode_ = sqlite3_errcode(db);
        auto out = failure(db);
        sqlite3_finalize(stmt);
        return out;
    }
    int rc;
    // Any rows the statement yields are stepped through and dropped; only SQLITE_DONE counts as
    // success.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    lastCode_ = rc == SQLITE_DONE ? SQLITE_OK : rc;
    std::map<bool, std::string> out =
        rc == SQLITE_DONE ? std::map<bool, std::string>{{true, ""}} : failure(db);
    sqlite3_finalize(stmt);
    return out;
}

std::vector<SQLiteRow> SQLiteUtil::query(const std::string& statement) {
    return query(statement, {});
}

std::vector<SQLiteRow> SQLiteUtil::query(const std::string& statement,
                                         const std::vector<std::string>& values) {
    std::vector<SQLiteRow> rows;
    if (statement.empty()) return rows;
    sqlite3_stmt* stmt = nullptr;
    lastCode_ = sqlite3_prepare_v2(db, statement.c_str(), -1, &stmt, nullptr);
    if (lastCode_ != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        return rows;
    }
    if (!bindAll(stmt, values)) {
        lastCode_ = sqlite3_errcode(db);
        sqlite3_finalize(stmt);
        return rows;
    }
    auto columns = columnsOf(stmt);
    const size_t width = columns->names.size();
    const int count = static_cast<int>(columns->slotOfColumn.size());
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<std::string> values(width);
        for (int i = 0; i < count; ++i) {
            // sqlite3_column_text is called before sqlite3_column_bytes, so the byte count is for
            // the text form. A NULL column gives a null pointer and leaves the slot empty.
            const unsigned char* text = sqlite3_column_text(stmt, i);
            auto& slot = values[static_cast<size_t>(columns->slotOfColumn[static_cast<size_t>(i)])];
            if (text)
                slot.assign(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
            else
                slot.clear();
        }
        rows.emplace_back(columns, std::move(values));
    }
    // After a step error the rows read so far are still returned, and lastCode_ holds the error.
    lastCode_ = rc == SQLITE_DONE ? SQLITE_OK : rc;
    sqlite3_finalize(stmt);
    return rows;
}

bool SQLiteUtil::isLockedCode(int code) {
    // An extended result code keeps its primary code in the low byte, so a busy or locked variant
    // also counts.
    int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace clarimond
