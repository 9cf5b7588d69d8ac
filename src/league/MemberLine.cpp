// The member line a member's sysop sends the hub's sysop, and names from code page 437.
#include "league/League.h"
#include "league/LeagueText.h"
#include "platform/Cp437.h"

namespace marchfield::league {

namespace {
constexpr std::string_view kMemberLineWord = "marchfield-member";
}

// Bytes 0x20 to 0x7e copy as they are; all others, controls and 0x7f included, take what
// Cp437Glyph gives. The reserve is only a starting size, since a character outside ASCII needs two
// or more bytes in UTF-8.
std::string Cp437ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            text += c;
        } else {
            text += Cp437Glyph(byte);
        }
    }
    return text;
}

// The name is cut before it is encoded, because the limit counts decoded bytes: 255 blanks pass
// the cut and then fill 765 bytes as %20.
std::string MemberLineText(const MemberLine& line) {
    return std::string(kMemberLineWord) + " " + line.league + " " + line.address.Text() + " " +
           KeyText(line.key) + " " + EncodeNameField(CutUtf8(line.boardName, kNameBytesAtMost));
}

// The checks stop at the first that fails, which puts its reason in `why` if given; on success
// `why` keeps its old content.
std::optional<MemberLine> ParseMemberLine(std::string_view text, std::string* why) {
    const auto fail = [&](const std::string& what) -> std::optional<MemberLine> {
        if (why != nullptr) *why = what;
        return std::nullopt;
    };
    // SplitFields refuses a blank at either end, so a line pasted with its line end or with blanks
    // around it has to be trimmed first.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    const auto fields = SplitFields(text);
    if (!fields || fields->size() != 5 || (*fields)[0] != kMemberLineWord) {
        return fail("not a member line (marchfield-member LEAGUE ADDRESS KEY NAME)");
    }
    MemberLine line;
    const std::string_view league = (*fields)[1];
    if (league.empty() || league.size() > 8)
        return fail("the league's name is not 1 to 8 letters and digits");
    // Keep this rule equal to LeagueName in PacketLines.cpp, which refuses packet lines whose
    // league name breaks it.
    for (const char c : league) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return fail("the league's name is not 1 to 8 letters and digits");
        }
    }
    line.league = std::string(league);
    const std::optional<FtnAddress> address = ParseFtnAddress((*fields)[2]);
    if (!address) return fail("'" + std::string((*fields)[2]) + "' is not an FTN address");
    line.address = *address;
    const std::optional<PublicKey> key = ParseKeyText((*fields)[3]);
    if (!key) return fail("the key is not 64 hexadecimal digits");
    line.key = *key;
    const std::optional<std::string> name = DecodeNameField((*fields)[4]);
    if (!name) return fail("the board's name is not 1 to 255 bytes of printable UTF-8");
    line.boardName = *name;
    return line;
}

}  // namespace marchfield::league
