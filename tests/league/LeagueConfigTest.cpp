/*
 * Feeds configuration texts to the LEAGUE.CFG reader and compares the settings, or the exact error
 * text, that come back. The tests build on one valid member configuration of nine lines, which the
 * error table alters case by case, so the line numbers in the expected messages depend on its
 * layout. Parsing works on plain strings with the file's name passed in for the messages; the last
 * test goes through a real folder to tell a missing file from a bad one.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "league/League.h"
#include "league/LeagueSupport.h"

namespace marchfield::test {
namespace {

using league::ConfigResult;
using league::ParseLeagueConfig;

// 64 hexadecimal digits, the length the parser demands, and in lower case so that KeyText gives
// back the same string.
const std::string kKey = std::string(64, 'a');

std::string MemberConfig() {
    return "# our league\n"
           "League = CWL\n"
           "ROLE = member\n"
           "address = 21:1/101\n"
           "hub = 21:1/100\n"
           "hub-key = " +
           kKey +
           "\n"
           "outbound = /var/spool/ftn/outbound\n"
           "inbound = /var/spool/ftn/inbound\n"
           "  inbound = /var/spool/ftn/insecure  \n";
}

TEST(LeagueConfigTest, ReadsAMemberAndAHub) {
    const ConfigResult member = ParseLeagueConfig(MemberConfig(), "LEAGUE.CFG");
    ASSERT_EQ(member.status, ConfigResult::Status::kRead) << member.error;
    EXPECT_EQ(member.config.league, "CWL");
    EXPECT_EQ(member.config.role, league::Role::kMember);
    EXPECT_EQ(member.config.address.Text(), "21:1/101");
    EXPECT_EQ(member.config.hub.Text(), "21:1/100");
    EXPECT_EQ(league::KeyText(*member.config.hubKey), kKey);
    EXPECT_EQ(member.config.outbound, "/var/spool/ftn/outbound");
    // Repeated inbound lines add up in the order given, and the blanks around the second one are
    // not part of its path.
    EXPECT_EQ(member.config.inbounds,
              (std::vector<std::string>{"/var/spool/ftn/inbound", "/var/spool/ftn/insecure"}));

    // Without a hub line the hub's address is the board's own, point included. The CR of each line
    // end must stay out of the values, or HUB would not be recognised as a role.
    const ConfigResult hub = ParseLeagueConfig(
        "league=CWL\r\nrole=HUB\r\naddress=21:1/100.2\r\noutbound=/o\r\ninbound=/i\r\n", "X");
    ASSERT_EQ(hub.status, ConfigResult::Status::kRead) << hub.error;
    EXPECT_EQ(hub.config.role, league::Role::kHub);
    EXPECT_EQ(hub.config.hub.Text(), "21:1/100.2");
    EXPECT_FALSE(hub.config.hubKey.has_value());
}

TEST(LeagueConfigTest, EveryBadLineIsNamedWithItsNumberAndWhatIsWrong) {
    struct Case {
        const char* name;
        std::string replace, with;  // in the member configuration ("" appends `with`)
        std::string error;
    };
    const std::vector<Case> cases = {
        {"unknown key", "", "colour = blue\n", "LEAGUE.CFG line 10: unknown key 'colour'"},
        {"no equals", "", "just words\n",
         "LEAGUE.CFG line 10: expected 'key = value', not 'just words'"},
        {"empty value", "League = CWL", "League =", "LEAGUE.CFG line 2: 'league' has no value"},
        {"league too long", "League = CWL", "league = ABCDEFGHI",
         "LEAGUE.CFG line 2: the league's name must be 1 to 8 letters and digits, not 'ABCDEFGHI'"},
        {"league with a blank", "League = CWL", "league = C W",
         "LEAGUE.CFG line 2: the league's name must be 1 to 8 letters and digits, not 'C W'"},
        {"role", "ROLE = member", "role = boss",
         "LEAGUE.CFG line 3: role must be member or hub, not 'boss'"},
        {"zone 0", "address = 21:1/101", "address = 0:1/101",
         "LEAGUE.CFG line 4: '0:1/101' is not an address zone:net/node or zone:net/node.point "
         "(zone 1-4095, the others 0-65535)"},
        {"zone past three hex digits", "address = 21:1/101", "address = 4096:1/1",
         "LEAGUE.CFG line 4: '4096:1/1' is not an address zone:net/node or zone:net/node.point "
         "(zone 1-4095, the others 0-65535)"},
        {"node past 65535", "hub = 21:1/100", "hub = 21:1/65536",
         "LEAGUE.CFG line 5: '21:1/65536' is not an address zone:net/node or zone:net/node.point "
         "(zone 1-4095, the others 0-65535)"},
        {"point without number", "hub = 21:1/100", "hub = 21:1/100.",
         "LEAGUE.CFG line 5: '21:1/100.' is not an address zone:net/node or zone:net/node.point "
         "(zone 1-4095, the others 0-65535)"},
        {"short key", "hub-key = " + kKey, "hub-key = abc",
         "LEAGUE.CFG line 6: the hub's key must be 64 hexadecimal digits"},
        {"relative outbound", "outbound = /var/spool/ftn/outbound", "outbound = outbound",
         "LEAGUE.CFG line 7: 'outbound' must be a folder's absolute path, not 'outbound'"},
        {"twice", "", "address = 21:1/102\n",
         "LEAGUE.CFG line 10: 'address' is given twice (first on line 4)"},
        {"control byte shown safely", "", "\x1b[2J = 1\n",
         "LEAGUE.CFG line 10: unknown key '?[2j'"},
        {"hub-key missing", "hub-key = " + kKey, "# none", "LEAGUE.CFG: 'hub-key' is missing"},
        {"inbound missing", "  inbound = /var/spool/ftn/insecure  \n", "",
         "LEAGUE.CFG: 'inbound' is missing"},
        {"member at the hub's address", "address = 21:1/101", "address = 21:1/100",
         "LEAGUE.CFG line 5: a member's address cannot be the hub's (role = hub?)"},
        {"hub with a hub-key", "ROLE = member", "role = hub",
         "LEAGUE.CFG line 6: the hub has no hub-key: its own key signs the list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = MemberConfig();
        if (c.replace.empty()) {
            text += c.with;
        } else {
            // The assertion keeps a case whose text has gone from MemberConfig from running
            // against an unchanged, valid configuration.
            const std::size_t at = text.find(c.replace);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, c.replace.size(), c.with);
        }
        if (std::string(c.name) == "inbound missing") {
            text.replace(text.find("inbound = /var/spool/ftn/inbound\n"), 33, "");
        }
        const ConfigResult result = ParseLeagueConfig(text, "LEAGUE.CFG");
        EXPECT_EQ(result.status, ConfigResult::Status::kBad);
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(LeagueConfigTest, AMissingFileIsNoLeagueAndTheFileIsNamed) {
    const std::string folder = MakeFolder();
    ConfigResult result = league::ReadLeagueConfig(folder);
    EXPECT_EQ(result.status, ConfigResult::Status::kMissing);
    EXPECT_EQ(result.error, "no league: there is no " + folder + "/LEAGUE.CFG");

    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // read. The address is absent too, yet the unknown key is what gets reported.
    std::ofstream(folder + "/LEAGUE.CFG") << "league = CWL\nrole = member\nfoo = 1\n";
    result = league::ReadLeagueConfig(folder);
    EXPECT_EQ(result.status, ConfigResult::Status::kBad);
    EXPECT_EQ(result.error, folder + "/LEAGUE.CFG line 3: unknown key 'foo'");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace marchfield::test
