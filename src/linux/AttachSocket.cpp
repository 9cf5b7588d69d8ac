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
