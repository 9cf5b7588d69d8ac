/*
 * Makes and recognises the names of sockets that each belong to one node, and carries terminal
 * sizes inside a stream of key bytes. AttachSocketName and AttachNodeOfName are inverses for a
 * valid node name, while SizeReport writes the sequence that TakeSizeReports finds and removes.
 * Nothing here opens a socket or keeps state.
 */
#include "linux/AttachSocket.h"

#include <sys/socket.h>
#include <sys/un.h>

namespace marchfield {

namespace {

constexpr std::string_view kPrefix = "marchfield-";
constexpr std::string_view kSuffix = ".sock";
constexpr std::size_t kLongestNode = 16;

bool IsNodeCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '_';
}

}  // namespace

std::string SizeReport(int rows, int columns) {
    return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
}

namespace {

constexpr std::string_view kSizeReportStart = "\x1b[8;";
constexpr int kLargestSize = 9999;

// A number of 1 to 4 digits at `at`, moved past; -1 when there is none.
int ReadSize(std::string_view text, std::size_t& at) {
    int value = 0;
    std::size_t digits = 0;
    // Stopping at five digits keeps value at 99999 or less, so it cannot overflow; 12345 is then
    // refused as over kLargestSize.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 5) {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++digits;
    }
    return digits == 0 || value < 1 || value > kLargestSize ? -1 : value;
}

}  // namespace

// The sizes change only for a complete report, and the last one wins. ESC [8;30;100t between a and
// b leaves the keys ab and sets 30 rows and 100 columns.
std::string TakeSizeReports(std::string_view bytes, int& rows, int& columns) {
    std::string keys;
    std::size_t from = 0;
    for (;;) {
        const std::size_t start = bytes.find(kSizeReportStart, from);
        if (start == std::string_view::npos) break;
        std::size_t at = start + kSizeReportStart.size();
        const int reportedRows = ReadSize(bytes, at);
        const bool separated = at < bytes.size() && bytes[at] == ';';
        if (separated) ++at;
        const int reportedColumns = separated ? ReadSize(bytes, at) : -1;
        if (reportedRows > 0 && reportedColumns > 0 && at < bytes.size() && bytes[at] == 't') {
            keys.append(bytes.substr(from, start - from));
            rows = reportedRows;
            columns = reportedColumns;
            from = at + 1;
        } else {
            // Only the bytes up to and including the ESC are passed on and the search resumes
            // right behind it, so a complete report that starts inside a broken one is still
            // found.
            keys.append(bytes.substr(from, start + 1 - from));
            from = start + 1;
        }
    }
    keys.append(bytes.substr(from));
    return keys;
}

// Slashes and dots are refused, so a node cannot lead the path out of its folder.
bool IsAttachNodeName(std::string_view node) {
    if (node.empty() || node.size() > kLongestNode) return false;
    for (char c : node) {
        if (!IsNodeCharacter(c)) return false;
    }
    return true;
}

std::string AttachSocketName(std::string_view node) {
    std::string name(kPrefix);
    name += node;
    name += kSuffix;
    return name;
}

std::string AttachSocketPath(const std::string& folder, std::string_view node) {
    if (folder.empty() || folder == ".") return AttachSocketName(node);
    std::string path = folder;
    if (path.back() != '/') path += '/';
    return path + AttachSocketName(node);
}

std::string AttachNodeOfName(std::string_view fileName) {
    // The equal case is an empty node; being longer than both parts also keeps the subtraction
    // below from wrapping.
    if (fileName.size() <= kPrefix.size() + kSuffix.size()) return "";
    if (!fileName.starts_with(kPrefix) || !fileName.ends_with(kSuffix)) return "";
    const std::string_view node =
        fileName.substr(kPrefix.size(), fileName.size() - kPrefix.size() - kSuffix.size());
    return IsAttachNodeName(node) ? std::string(node) : "";
}

std::size_t LongestSocketPath() {
    // The address holds the path and its terminating zero.
    return sizeof(sockaddr_un::sun_path) - 1;
}

}  // namespace marchfield
