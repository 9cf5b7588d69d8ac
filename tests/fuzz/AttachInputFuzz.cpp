// What an attached terminal sends, on random bytes: the size reports taken out of the key bytes
// and the detach key taken out of what is typed. Fed whole or in the pieces the input chooses,
// the detach filter sends the same bytes and detaches at the same point; a size taken is always
// one a terminal can have; nothing is ever added to the bytes.
//
// The input's first byte cuts the rest into pieces, whose lengths cycle through
// 1 + (byte >> k & 7).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "linux/attach/AttachClient.h"
#include "linux/attach/AttachSocket.h"

namespace {

using marchfield::DetachKeyFilter;

void Require(bool condition) {
    if (!condition) std::abort();
}

std::vector<std::string_view> InPieces(std::string_view bytes, std::uint8_t cuts) {
    std::vector<std::string_view> pieces;
    for (int k = 0; !bytes.empty(); k = (k + 1) % 6) {
        const std::size_t length = std::min<std::size_t>(bytes.size(), 1 + (cuts >> k & 7));
        pieces.push_back(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return pieces;
}

// What the filter sends for `pieces`, and whether it detached.
std::string Filtered(const std::vector<std::string_view>& pieces, bool& detached) {
    DetachKeyFilter filter;
    std::string sent;
    detached = false;
    for (std::string_view piece : pieces) {
        bool detach = false;
        sent += filter.Feed(piece, detach);
        if (detach) {
            detached = true;
            break;
        }
    }
    return sent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    int rows = 25;
    int columns = 80;
    const std::string keys = marchfield::TakeSizeReports(bytes, rows, columns);
    Require(keys.size() <= bytes.size());
    Require(rows >= 1 && rows <= 9999 && columns >= 1 && columns <= 9999);
    if (bytes.find("\x1b[8;") == std::string_view::npos) Require(keys == bytes);

    bool wholeDetached = false;
    bool piecesDetached = false;
    const std::string whole = Filtered({bytes}, wholeDetached);
    const std::string pieces = Filtered(InPieces(bytes, data[0]), piecesDetached);
    Require(whole == pieces);
    Require(wholeDetached == piecesDetached);
    Require(whole.size() <= bytes.size());
    if (bytes.find(marchfield::kDetachPrefix) == std::string_view::npos) {
        Require(whole == bytes && !wholeDetached);
    }
    return 0;
}
