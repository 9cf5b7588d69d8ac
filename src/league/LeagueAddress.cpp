// FTN addresses and the text form of a board's public key.
#include "league/League.h"
#include "league/LeagueText.h"

namespace marchfield::league {

// Turns FTN addresses and public keys into text and back. Text() leaves out a zero point and
// ParseFtnAddress reads a missing point as zero, so an address survives the round trip either way.
// Both parsers return nothing when a part is bad, not a partly filled value.
std::string FtnAddress::Text() const {
    std::string text =
        std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
    if (point != 0) text += "." + std::to_string(point);
    return text;
}

std::optional<FtnAddress> ParseFtnAddress(std::string_view text) {
    const std::size_t colon = text.find(':');
    const std::size_t slash = text.find('/');
    if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) {
        return std::nullopt;
    }
    // The search starts at the slash, so a dot further left stays inside the zone or net text and
    // goes to ParseDecimal with it.
    const std::size_t dot = text.find('.', slash);
    // Reads the characters from 'from' up to but not including 'to'. ParseDecimal gets the upper
    // bound; the lower one is checked here, which is what refuses zone 0.
    const auto part = [&](std::size_t from, std::size_t to, std::int64_t lowest,
                          std::int64_t highest) -> std::optional<int> {
        const std::optional<std::int64_t> value =
            ParseDecimal(text.substr(from, to - from), highest);
        if (!value || *value < lowest) return std::nullopt;
        return static_cast<int>(*value);
    };
    FtnAddress address;
    const std::optional<int> zone = part(0, colon, 1, 4095);
    const std::optional<int> net = part(colon + 1, slash, 0, 65535);
    const std::optional<int> node =
        part(slash + 1, dot == std::string_view::npos ? text.size() : dot, 0, 65535);
    std::optional<int> point = 0;
    if (dot != std::string_view::npos) point = part(dot + 1, text.size(), 0, 65535);
    if (!zone || !net || !node || !point) return std::nullopt;
    address.zone = *zone;
    address.net = *net;
    address.node = *node;
    address.point = *point;
    return address;
}

std::string KeyText(const PublicKey& key) {
    return HexText(key.data(), key.size());
}

std::optional<PublicKey> ParseKeyText(std::string_view text) {
    PublicKey key{};
    if (!ParseHex(text, key.data(), key.size())) return std::nullopt;
    return key;
}

}  // namespace marchfield::league
