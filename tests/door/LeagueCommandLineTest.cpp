// The league's options on the command line: each command in both spellings, --league after
// --scores as the standings, and the combinations that cannot be run, each with its message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/CommandLine.h"

namespace marchfield::test {
namespace {

using Action = CommandLineOptions::Action;
using Command = LeagueOptions::Command;
using Args = std::vector<std::string>;

// Shows that the two options of the standings may come in either order, and that a value may
// follow its option as the next argument or after an equals sign.
TEST(LeagueCommandLineTest, EachLeagueCommandIsTakenWithItsValue) {
    // Format and top are stated in each row, so a row that does not give them checks the defaults,
    // text and 20.
    struct Case {
        Args arguments;
        Command command;
        std::string argument;
        RecordsFormat format;
        int top;
    };
    // The line has blanks in it but is one argument. It must come back exactly as given, with its
    // %20 not decoded.
    const std::string line = "marchfield-member CWL 21:1/5 0123abcd Pinewood%20Hollow";
    const Case cases[] = {
        {{"--league"}, Command::kStep, "", RecordsFormat::kText, 20},
        {{"-C", "/srv/door", "--league", "--top=5"}, Command::kStep, "", RecordsFormat::kText, 5},
        {{"--league-init"}, Command::kInit, "", RecordsFormat::kText, 20},
        {{"--league-status"}, Command::kStatus, "", RecordsFormat::kText, 20},
        {{"--league-add", line}, Command::kAdd, line, RecordsFormat::kText, 20},
        {{"--league-add=" + line}, Command::kAdd, line, RecordsFormat::kText, 20},
        {{"--league-remove", "21:1/5"}, Command::kRemove, "21:1/5", RecordsFormat::kText, 20},
        {{"--league-remove=21:1/5.3"}, Command::kRemove, "21:1/5.3", RecordsFormat::kText, 20},
        {{"--scores", "--league"}, Command::kStandings, "", RecordsFormat::kText, 20},
        {{"--league", "--scores", "--format=json", "--top=3"},
         Command::kStandings,
         "",
         RecordsFormat::kJson,
         3},
        {{"--scores", "--league", "--format", "html"},
         Command::kStandings,
         "",
         RecordsFormat::kHtml,
         20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const CommandLineOptions options = ParseCommandLine(c.arguments);
        // The other fields mean nothing unless the league was chosen, so a wrong action ends the
        // test and shows the parser's message.
        ASSERT_EQ(options.action, Action::kLeague) << options.usageError;
        EXPECT_EQ(options.league.command, c.command);
        EXPECT_EQ(options.league.argument, c.argument);
        EXPECT_EQ(options.format, c.format);
        EXPECT_EQ(options.top, c.top);
    }
}

// The messages are compared whole, so a change of wording in the parser has to be made here too.
// Where a message names an option, it must be the one that was given: '--league-status' with
// --stdio is not reported as '--league'.
TEST(LeagueCommandLineTest, LeagueCommandsThatCannotBeRunAreUsageErrors) {
    struct Case {
        Args arguments;
        std::string message;
    };
    // A missing value and an empty one are told apart: "--league-add" needs a value,
    // "--league-add=" needs a member line. Two blanks count as no address. 4097 bytes is one more
    // than the limit, and a line break inside the value gets the same message as a line that is
    // too long.
    const Case cases[] = {
        {{"--league", "--league-status"},
         "only one league command may be given, not both '--league' and '--league-status'"},
        {{"--league-add"}, "option '--league-add' needs a value (LINE)"},
        {{"--league-add="}, "option '--league-add' needs a member line"},
        {{"--league-remove", "  "}, "option '--league-remove' needs an address"},
        {{"--league-add=a\nb"}, "option '--league-add' takes one line of at most 4096 bytes"},
        {{"--league-add=" + std::string(4097, 'x')},
         "option '--league-add' takes one line of at most 4096 bytes"},
        {{"--league", "LOCAL"},
         "'--league' takes no drop file, no line option, no --attach, no --log and no --backup"},
        {{"--league-status", "--stdio"},
         "'--league-status' takes no drop file, no line option, no --attach, no --log and no "
         "--backup"},
        {{"--league", "--backup=/tmp/copy.db"},
         "'--league' takes no drop file, no line option, no --attach, no --log and no --backup"},
        {{"--league", "--log"},
         "'--league' takes no drop file, no line option, no --attach, no --log and no --backup"},
        {{"--scores", "--league-init"},
         "'--scores' goes with '--league' alone, not with '--league-init'"},
        {{"--league-status", "--format=json"}, "'--format' goes with '--scores' or '--log'"},
        {{"--league=yes"}, "option '--league' takes no value"},
        {{"--leagues"}, "unknown option '--leagues'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const CommandLineOptions options = ParseCommandLine(c.arguments);
        // A row that fails does not stop the loop, so one run shows each message that differs.
        EXPECT_EQ(options.action, Action::kUsageError);
        EXPECT_EQ(options.usageError, c.message);
    }
}

}  // namespace
}  // namespace marchfield::test
