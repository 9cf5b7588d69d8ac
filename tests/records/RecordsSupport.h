// What the records' tests share: the real binary's read-only commands run on a folder, and the
// store's rows read back through them.
#pragma once

#include <sqlite3.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "records/Store.h"

namespace marchfield::test {

inline std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline constexpr int kStoreMissing = 66;
inline constexpr int kStoreUnreadable = 74;

struct CommandResult {
    int status = -1;
    std::string out;
};

// Runs the real binary with `arguments` (already quoted for the shell) and the shell's variable
// settings `environment` ("TZ=America/Chicago"); standard error joins standard output only when
// `withErrors`.
inline CommandResult RunMarchfield(const std::string& arguments, bool withErrors = false,
                                   const std::string& environment = "") {
    const std::string command = environment + " timeout 60 " + std::string(MARCHFIELD_BINARY) +
                                " " + arguments + (withErrors ? " 2>&1" : " 2>/dev/null");
    CommandResult result;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.out.append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        lines.push_back(text.substr(from, end - from));
    }
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

// The --log rows of the store in `folder`, without the header line above them.
inline std::vector<std::string> LogOf(const std::string& folder, int count = 100) {
    std::vector<std::string> lines =
        LinesOf(RunMarchfield("-C " + Quoted(folder) + " --log " + std::to_string(count)).out);
    if (!lines.empty() && lines.front().starts_with("Started ")) lines.erase(lines.begin());
    return lines;
}

// The end of a --log row: how the run ended, and the battles won and lost.
inline std::string Logged(const std::string& ending, int won, int lost) {
    std::string text = ending;
    text.resize(19, ' ');
    const std::string wins = std::to_string(won), losses = std::to_string(lost);
    return text + " " + std::string(3 - wins.size(), ' ') + wins + " " +
           std::string(4 - losses.size(), ' ') + losses;
}

// A board's store of `runs` runs of `callers` callers, one in a hundred a campaign surrendered
// with two battles lost, the rest hung up, made in one transaction; the callers' best campaigns are
// drawn from them when the store is next opened for writing, as for a store of an older version.
// False when it could not be made.
inline bool MakeBoardStore(const std::string& path, int runs, int callers) {
    {
        Store store;
        if (store.Open(path, Store::Mode::kWrite, 1000) != Store::OpenResult::kOpen) return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    const std::string sql =
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(runs) +
        ")"
        " INSERT INTO runs (started, started_at, node, caller, city, drop_file, line, ended,"
        " ended_at, ending, battles_won, battles_lost, caller_key)"
        " SELECT '2026-01-01T10:00:00+00:00', 1767261600 + i * 60, '1',"
        " CAST('Old Caller ' || (i % " +
        std::to_string(callers) +
        ") AS BLOB), CAST('RICHMOND, VA' AS BLOB), 'DOOR32.SYS', 'socket',"
        " '2026-01-01T10:10:00+00:00', 1767261600 + i * 60 + 600,"
        " CASE WHEN i % 100 = 0 THEN 'surrendered' ELSE 'hung up' END, i % 3,"
        " CASE WHEN i % 100 = 0 THEN 2 ELSE i % 5 END,"
        " CAST('old caller ' || (i % " +
        std::to_string(callers) +
        ") AS BLOB) FROM n;"
        "PRAGMA user_version = 4;"
        "COMMIT;";
    const bool made = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!made) return false;
    Store store;
    return store.Open(path, Store::Mode::kWrite, 1000) == Store::OpenResult::kOpen;
}

}  // namespace marchfield::test
