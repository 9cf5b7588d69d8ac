/*
 * Turns a node's address into the outbound paths of its flow and busy files, and appends file
 * names to that flow file under the busy lock. FlowPathsOf only computes text; HandToMailer makes
 * the folder, takes the lock, reads the names already listed, appends the missing ones and
 * releases the lock. FlowLines is the one reader of the format, used both to avoid naming a file
 * twice and by FilesNamedIn, which takes no lock. The only state shared between calls is on the
 * disk.
 */
#include "league/mail/Bso.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "league/mail/FileSystem.h"

namespace marchfield::league {

namespace {

// Pads to at least `digits` lower-case hex digits and never cuts a larger value: 38 with 4 digits
// gives "0026".
std::string Hex(int value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, static_cast<unsigned>(value));
    return text;
}

// The flow file's lines that name a file, with the prefix that says what to do after sending.
std::vector<std::string> FlowLines(const std::string& flowFile) {
    std::vector<std::string> lines;
    bool whole = false;
    std::string failure;
    const std::optional<std::string> bytes =
        ReadRegularFile(flowFile, static_cast<std::size_t>(16) << 20, whole, failure);
    if (!bytes) return lines;
    std::size_t from = 0;
    while (from < bytes->size()) {
        std::size_t end = bytes->find('\n', from);
        // A last line without its line end still counts; `from` then becomes size + 1, which ends
        // the loop.
        if (end == std::string::npos) end = bytes->size();
        std::string line = bytes->substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines are dropped here, so callers may look at `line[0]` without a check of their
        // own.
        if (!line.empty()) lines.push_back(line);
        from = end + 1;
    }
    return lines;
}

std::string WithoutPrefix(const std::string& line) {
    if (!line.empty() && (line[0] == '^' || line[0] == '#' || line[0] == '~' || line[0] == '-' ||
                          line[0] == '!' || line[0] == '@')) {
        return line.substr(1);
    }
    return line;
}

}  // namespace

std::string AddressText(const NodeAddress& address) {
    std::string text = std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
                       std::to_string(address.node);
    if (address.point != 0) text += "." + std::to_string(address.point);
    return text;
}

// With outbound "/out/", default zone 2 and node 1:261/38.5 the flow file is
// "/out.001/01050026.pnt/00000005.flo". The same node without a point gives
// "/out.001/01050026.flo", and in zone 2 the ".001" is left out. Trailing slashes go first because
// the zone suffix belongs to the folder's own name.
FlowPaths FlowPathsOf(const std::string& outbound, int defaultZone, const NodeAddress& node) {
    std::string zoneFolder = outbound;
    while (zoneFolder.size() > 1 && zoneFolder.back() == '/') zoneFolder.pop_back();
    if (node.zone != defaultZone) zoneFolder += "." + Hex(node.zone, 3);
    const std::string netNode = Hex(node.net, 4) + Hex(node.node, 4);
    FlowPaths paths;
    if (node.point != 0) {
        paths.folder = zoneFolder + "/" + netNode + ".pnt";
        const std::string base = paths.folder + "/" + Hex(node.point, 8);
        paths.flow = base + ".flo";
        paths.busy = base + ".bsy";
    } else {
        paths.folder = zoneFolder;
        paths.flow = zoneFolder + "/" + netNode + ".flo";
        paths.busy = zoneFolder + "/" + netNode + ".bsy";
    }
    return paths;
}

HandOver HandToMailer(const FlowPaths& paths, const std::vector<std::string>& files,
                      std::string& failure) {
    if (!MakeFolders(paths.folder, failure)) return HandOver::kFailed;
    // O_EXCL makes the test and the taking of the lock one step, so of two processes only one
    // succeeds. From here on every path must reach the unlink at the end, or the node stays busy
    // for later calls.
    const int busy = ::open(paths.busy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (busy < 0) {
        if (errno == EEXIST) return HandOver::kBusy;
        failure = "'" + paths.busy + "' cannot be made: " + std::strerror(errno);
        return HandOver::kFailed;
    }
    // Whoever finds a .bsy left behind can tell from its process number whose it was.
    const std::string owner = std::to_string(::getpid()) + "\n";
    if (::write(busy, owner.data(), owner.size()) < 0) {
        // The lock holds by its name alone; what it says is only for the sysop.
    }
    ::close(busy);

    // Read only after the lock is held, so that another holder cannot add the same names in
    // between. Lines marked `~` count as named too.
    std::set<std::string> named;
    for (const std::string& line : FlowLines(paths.flow)) named.insert(WithoutPrefix(line));
    std::string added;
    for (const std::string& file : files) {
        // The insert also catches a path given twice in `files`. When nothing is new, the flow
        // file is neither opened nor created and the result is still kHanded.
        if (named.insert(file).second) added += "^" + file + "\n";
    }
    HandOver result = HandOver::kHanded;
    if (!added.empty()) {
        // Appending leaves the existing lines as they are; read access is needed for the look at
        // the last byte below.
        const int flow = ::open(paths.flow.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        bool good = flow >= 0;
        if (good) {
            // A flow file the mailer left without its last line end must not run two paths
            // together.
            const off_t size = ::lseek(flow, 0, SEEK_END);
            if (size > 0) {
                char last = '\n';
                // Must come before `data` and `left` are taken from `added`, since the insert
                // changes both.
                if (::pread(flow, &last, 1, size - 1) == 1 && last != '\n') added.insert(0, "\n");
            }
            const char* data = added.data();
            std::size_t left = added.size();
            while (good && left > 0) {
                const ssize_t n = ::write(flow, data, left);
                if (n < 0 && errno == EINTR) continue;
                good = n > 0;
                if (good) {
                    data += n;
                    left -= static_cast<std::size_t>(n);
                }
            }
            good = good && ::fsync(flow) == 0;
            // close may overwrite errno, so the number of the write or flush is kept for the
            // message below.
            const int number = errno;
            ::close(flow);
            errno = number;
        }
        if (!good) {
            failure = "flow file '" + paths.flow + "' cannot be written: " + std::strerror(errno);
            result = HandOver::kFailed;
        }
    }
    ::unlink(paths.busy.c_str());
    return result;
}

std::vector<std::string> FilesNamedIn(const std::string& flowFile) {
    std::vector<std::string> files;
    for (const std::string& line : FlowLines(flowFile)) {
        // Tested before the prefix is stripped, as afterwards a sent line would look like a
        // waiting one.
        if (line[0] == '~') continue;
        files.push_back(WithoutPrefix(line));
    }
    return files;
}

}  // namespace marchfield::league
