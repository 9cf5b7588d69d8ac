// LEAGUE.CFG: `key = value` lines beside PINEWOOD.CFG. Keys are read without letter case, a line
// whose first mark is `#` is a comment, and anything the door does not know is an error: a
// mistyped key must not leave a league quietly half configured.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "league/League.h"
#include "league/LeagueText.h"

namespace marchfield::league {

namespace {

// Reads the league's configuration in two stages: ReadLeagueConfig loads the file under a size
// limit, and ParseLeagueConfig takes the text line by line, then checks that the keys given fit
// the role. The parser starts with status kBad and sets kRead at its very end, so an early return
// carries a failure. The first error ends the reading.
constexpr std::size_t kFileBytesAtMost = 64 * 1024;
constexpr std::size_t kLineBytesAtMost = 4096;

// A key added here also needs a branch in ParseLeagueConfig; without one it would be accepted and
// its value dropped.
const char* const kKeys[] = {"league", "role", "address", "hub", "hub-key", "outbound", "inbound"};

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // The carriage return is cut at the end of the text, so a file with CRLF line ends reads the
    // same as one with LF.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Changes A to Z by hand, so the result does not depend on the locale and other bytes pass
// unchanged.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Shown in an error: the bytes of the file as printable ASCII only, so a hostile file cannot
// steer the sysop's terminal through the message.
std::string Shown(std::string_view text) {
    std::string shown;
    // A text of 61 bytes shows its first 60, and the dots added below mark that it was longer.
    for (const char c : text.substr(0, 60)) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte >= 0x20 && byte < 0x7f ? c : '?';
    }
    if (text.size() > 60) shown += "...";
    return shown;
}

bool LeagueName(std::string_view name) {
    if (name.empty() || name.size() > 8) return false;
    for (const char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

// Judges the spelling alone; whether the folder exists is not looked at here.
bool FolderPath(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    for (const char c : path) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be taken
        // for control characters, which would refuse folder names in UTF-8.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace

ConfigResult ParseLeagueConfig(std::string_view text, const std::string& fileName) {
    ConfigResult result;
    result.status = ConfigResult::Status::kBad;
    LeagueConfig& config = result.config;
    std::map<std::string, int> seen;  // key -> line it was first given on
    std::string hubText;
    // Fills in the error and returns a copy of result, whose status is still the kBad set at the
    // start.
    const auto bad = [&](int line, const std::string& what) {
        result.error = fileName + " line " + std::to_string(line) + ": " + what;
        return result;
    };
    int number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        ++number;
        std::size_t end = text.find('\n', start);
        // The last line may lack its newline: end then falls on the end of the text and start
        // moves past it, which ends the loop.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        // Measured before trimming, so blanks at the ends count towards the limit.
        if (raw.size() > kLineBytesAtMost) return bad(number, "the line is too long");
        const std::string_view line = Trimmed(raw);
        // Skipped lines have been counted already, so the numbers in errors match the file. A #
        // further along a line belongs to the value.
        if (line.empty() || line.front() == '#') continue;
        // The first equals sign splits the line, so a value may hold more of them: 'outbound =
        // /a=b' gives /a=b.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return bad(number, "expected 'key = value', not '" + Shown(line) + "'");
        }
        const std::string key = Lower(Trimmed(line.substr(0, equals)));
        const std::string_view value = Trimmed(line.substr(equals + 1));
        bool known = false;
        for (const char* name : kKeys) known = known || key == name;
        if (!known) return bad(number, "unknown key '" + Shown(key) + "'");
        if (value.empty()) return bad(number, "'" + key + "' has no value");
        // inbound may be given several times, adding a folder each time. It stays out of seen, so
        // its absence is found by the empty list after the loop.
        if (key != "inbound") {
            // emplace leaves an existing entry alone, so first still holds the line the key was
            // first given on.
            const auto [first, fresh] = seen.emplace(key, number);
            if (!fresh) {
                return bad(number, "'" + key + "' is given twice (first on line " +
                                       std::to_string(first->second) + ")");
            }
        }
        if (key == "league") {
            if (!LeagueName(value)) {
                return bad(number, "the league's name must be 1 to 8 letters and digits, not '" +
                                       Shown(value) + "'");
            }
            config.league = std::string(value);
        } else if (key == "role") {
            const std::string role = Lower(value);
            if (role == "member") {
                config.role = Role::kMember;
            } else if (role == "hub") {
                config.role = Role::kHub;
            } else {
                return bad(number, "role must be member or hub, not '" + Shown(value) + "'");
            }
        } else if (key == "address" || key == "hub") {
            const std::optional<FtnAddress> address = ParseFtnAddress(value);
            if (!address) {
                return bad(number, "'" + Shown(value) +
                                       "' is not an address zone:net/node or zone:net/node.point "
                                       "(zone 1-4095, the others 0-65535)");
            }
            (key == "address" ? config.address : config.hub) = *address;
        } else if (key == "hub-key") {
            config.hubKey = ParseKeyText(value);
            if (!config.hubKey) return bad(number, "the hub's key must be 64 hexadecimal digits");
        } else if (key == "outbound" || key == "inbound") {
            if (!FolderPath(value)) {
                return bad(number, "'" + key + "' must be a folder's absolute path, not '" +
                                       Shown(value) + "'");
            }
            if (key == "outbound") {
                config.outbound = std::string(value);
            } else {
                config.inbounds.emplace_back(value);
            }
        }
    }
    const auto missing = [&](const std::string& key) {
        result.error = fileName + ": '" + key + "' is missing";
        return result;
    };
    // Checked after the loop, since the keys may come in any order in the file. If several are
    // absent, the first in this list is named.
    for (const char* key : {"league", "role", "address", "outbound"}) {
        if (seen.count(key) == 0) return missing(key);
    }
    if (config.inbounds.empty()) return missing("inbound");
    if (config.role == Role::kMember) {
        if (seen.count("hub") == 0) return missing("hub");
        if (seen.count("hub-key") == 0) return missing("hub-key");
        if (config.hub == config.address) {
            return bad(seen["hub"], "a member's address cannot be the hub's (role = hub?)");
        }
    } else {
        if (seen.count("hub-key") != 0) {
            return bad(seen["hub-key"], "the hub has no hub-key: its own key signs the list");
        }
        // hub is optional on the hub itself. Its own address is filled in, so config.hub is set
        // for both roles once the parse succeeds.
        if (seen.count("hub") == 0) {
            config.hub = config.address;
        } else if (!(config.hub == config.address)) {
            return bad(seen["hub"],
                       "on the hub, 'hub' is its own address " + config.address.Text());
        }
    }
    result.status = ConfigResult::Status::kRead;
    result.error.clear();
    return result;
}

ConfigResult ReadLeagueConfig(const std::string& dir) {
    const std::string name = kConfigFileName;
    // An empty dir means the current directory; without the dot the path would start at the root.
    const std::string path = (dir.empty() ? std::string(".") : dir) + "/" + name;
    ConfigResult result;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The type is checked afterwards on the
    // descriptor, so the file judged is the file opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A missing file has its own status, so a caller can tell a board without a league from
        // one whose file cannot be opened.
        result.status =
            errno == ENOENT ? ConfigResult::Status::kMissing : ConfigResult::Status::kBad;
        result.error =
            errno == ENOENT ? "no league: there is no " + path : path + ": " + std::strerror(errno);
        return result;
    }
    struct stat status {};
    std::string text;
    bool tooLong = false;
    bool failed = false;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        failed = true;
    } else {
        char bytes[4096];
        while (true) {
            const ssize_t got = ::read(fd, bytes, sizeof bytes);
            // A read interrupted by a signal is tried again, not reported.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) failed = true;
            if (got <= 0) break;
            text.append(bytes, static_cast<std::size_t>(got));
            // Checked after each block, so text passes the limit by at most one block. A file of
            // exactly 65536 bytes is still accepted.
            if (text.size() > kFileBytesAtMost) {
                tooLong = true;
                break;
            }
        }
    }
    // close may change errno, so the reason for a failed read is saved first.
    const int readError = errno;
    ::close(fd);
    if (failed || tooLong) {
        result.status = ConfigResult::Status::kBad;
        result.error = path + ": " +
                       (tooLong                    ? std::string("longer than 64 KB")
                        : !S_ISREG(status.st_mode) ? std::string("not a regular file")
                                                   : std::string(std::strerror(readError)));
        return result;
    }
    return ParseLeagueConfig(text, path);
}

}  // namespace marchfield::league
