// One prepared statement of the league's tables, finalised however the caller leaves.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace marchfield::league {

// Statements prepared once and used again: a packet's every line runs the same few, and
// preparing them anew would cost more than running them.
class StatementCache {
  public:
    // Entries are found by the statement's text alone, so one cache must serve one connection
    // only. Clear it before that connection is closed, as SQLite will not close fully over open
    // statements, and not while an Sql still borrows from it.
    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() { Clear(); }
    void Clear() {
        for (auto& [sql, entry] : entries_) sqlite3_finalize(entry.statement);
        entries_.clear();
    }

  private:
    friend class Sql;
    struct Entry {
        sqlite3_stmt* statement = nullptr;
        bool inUse = false;
    };
    // Map nodes stay where they are when others are added, so the pointer a borrowing Sql keeps to
    // its entry remains valid. The transparent comparison allows a lookup by string_view without
    // building a string.
    std::map<std::string, Entry, std::less<>> entries_;
};

class Sql {
  public:
    Sql(sqlite3* db, const char* sql) {
        result_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    }
    // Borrowed from the cache while no other Sql holds the same statement.
    Sql(StatementCache& cache, sqlite3* db, const char* sql) {
        // Three outcomes: an unknown text is prepared and stored, a known idle statement is
        // borrowed, and one in use gets a private twin. Sharing one in use would let an inner
        // query reset the outer one's rows.
        auto found = cache.entries_.find(std::string_view(sql));
        if (found == cache.entries_.end()) {
            sqlite3_stmt* statement = nullptr;
            result_ = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
            if (result_ != SQLITE_OK) {
                sqlite3_finalize(statement);
                return;
            }
            found = cache.entries_.emplace(sql, StatementCache::Entry{statement, false}).first;
        } else if (found->second.inUse) {
            result_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
            return;
        }
        entry_ = &found->second;
        entry_->inUse = true;
        statement_ = entry_->statement;
    }
    ~Sql() {
        // A borrowed statement goes back reset and without its values, so it holds no read open
        // and the next borrower starts from nothing. A private one is finalised, which does
        // nothing for the null left by a failed prepare.
        if (entry_ != nullptr) {
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
            entry_->inUse = false;
        } else {
            sqlite3_finalize(statement_);
        }
    }
    Sql(const Sql&) = delete;
    Sql& operator=(const Sql&) = delete;

    // Meaningful only straight after construction, since each step overwrites result_ with
    // SQLITE_ROW, SQLITE_DONE or an error.
    bool Prepared() const { return result_ == SQLITE_OK; }
    Sql& Bind(int index, std::int64_t value) {
        sqlite3_bind_int64(statement_, index, value);
        return *this;
    }
    Sql& BindText(int index, std::string_view text) {
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Sql& BindBytes(int index, std::string_view bytes) {
        // A null pointer would bind NULL, which equals nothing in a WHERE clause; the empty
        // literal binds a blob of length zero instead.
        sqlite3_bind_blob(statement_, index, bytes.empty() ? "" : bytes.data(),
                          static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Sql& BindBytes(int index, const unsigned char* bytes, std::size_t size) {
        sqlite3_bind_blob(statement_, index, bytes, static_cast<int>(size), SQLITE_TRANSIENT);
        return *this;
    }
    void Reset() {
        sqlite3_reset(statement_);
        // sqlite3_reset alone keeps the old bindings, so a parameter left unbound the next time
        // would silently reuse its last value.
        sqlite3_clear_bindings(statement_);
    }
    // SQLITE_ROW, SQLITE_DONE or the failure.
    int Step() { return result_ = sqlite3_step(statement_); }
    // Runs a statement that returns no row.
    bool Done() {
        const bool done = Step() == SQLITE_DONE;
        // Ends the statement at once instead of at destruction. The bindings stay until Reset is
        // called.
        sqlite3_reset(statement_);
        return done;
    }
    std::int64_t Integer(int column) const { return sqlite3_column_int64(statement_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    // Valid until the next step.
    std::string_view View(int column) const {
        // The pointer is fetched before the size, the order SQLite asks for. NULL and a
        // zero-length blob both come out as an empty view; IsNull tells them apart.
        const void* data = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return data == nullptr ? std::string_view()
                               : std::string_view(static_cast<const char*>(data), size);
    }
    std::string Bytes(int column) const { return std::string(View(column)); }

  private:
    sqlite3_stmt* statement_ = nullptr;
    StatementCache::Entry* entry_ = nullptr;
    int result_ = SQLITE_OK;
};

}  // namespace marchfield::league
