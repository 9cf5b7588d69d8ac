// What the records' tests share: the real binary's read-only commands run on a folder, and the
// store's rows read back through them.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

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
    const std::string command = environment + " " + std::string(MARCHFIELD_BINARY) + " " +
                                arguments + (withErrors ? " 2>&1" : " 2>/dev/null");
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

}  // namespace marchfield::test
