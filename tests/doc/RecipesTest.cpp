// The board command lines --help prints are the ones the README's table and the manual page's
// EXAMPLES give: a sysop who copies any of the three gets the same door.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "door/CommandLine.h"

namespace marchfield::test {
namespace {

std::string Source(const std::string& name) {
    std::ifstream in(std::string(MARCHFIELD_SOURCE_DIR) + "/" + name);
    EXPECT_TRUE(in) << name << " cannot be read";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Blanks and line breaks collapsed to one blank, so a line continued with a backslash reads as
// one command line.
std::string Collapsed(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

// The manual's EXAMPLES as a reader copies them: roff's escapes undone, continued lines joined.
std::string ManualExamples() {
    std::string page = Source("doc/marchfield.6");
    const std::size_t start = page.find(".SH EXAMPLES");
    const std::size_t end = page.find(".SH SEE ALSO");
    EXPECT_NE(start, std::string::npos);
    page = page.substr(start, end - start);
    page = Replaced(page, "\\e\n", " ");
    page = Replaced(page, "\\-", "-");
    page = Replaced(page, "\\e", "\\");
    return Collapsed(page);
}

// The README's table cells as a reader copies them: Markdown's escaped bar undone.
std::string ReadmeTable() {
    return Replaced(Source("README.md"), "\\|", "|");
}

TEST(RecipesTest, TheReadmeAndTheManualGiveEveryBoardLineOfHelp) {
    const std::string help = HelpText();
    const std::string readme = ReadmeTable();
    const std::string manual = ManualExamples();
    std::size_t boards = 0;
    for (const BoardCommandLine& line : BoardCommandLines()) {
        const std::string command = "marchfield " + std::string(line.arguments);
        SCOPED_TRACE(command);
        EXPECT_NE(help.find("\n    " + command + "\n"), std::string::npos);
        EXPECT_NE(readme.find(command), std::string::npos);
        EXPECT_NE(manual.find(Collapsed(command)), std::string::npos);
        ++boards;
    }
    EXPECT_GE(boards, 14u);
}

// WWIV's exec mode none comes first everywhere: under its STDIO chain line ends arrive doubled and
// the door's end is held for WWIV's pump.
TEST(RecipesTest, WwivsExecModeNoneIsNamedFirst) {
    const std::string none = "marchfield -C /srv/bbs/marchfield --telnet-socket=%H %A";
    const std::string stdio = "marchfield -C /srv/bbs/marchfield --stdio %A";
    const struct {
        const char* name;
        std::string text;
    } places[] = {{"--help", HelpText()}, {"README", ReadmeTable()}, {"manual", ManualExamples()}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        const std::size_t first = place.text.find(none);
        ASSERT_NE(first, std::string::npos);
        EXPECT_LT(first, place.text.find(stdio));
    }
}

// Neither document gives a board line of its own that --help does not know: every command line in
// the README's board table, and every door line under the manual's EXAMPLES that names a drop
// file of a board, is one of the table's.
TEST(RecipesTest, NoBoardLineIsGivenThatHelpDoesNotKnow) {
    const auto known = [](const std::string& command) {
        for (const BoardCommandLine& line : BoardCommandLines()) {
            if (command.ends_with("marchfield " + std::string(line.arguments))) return true;
        }
        return false;
    };
    std::istringstream readme(ReadmeTable());
    std::size_t rows = 0;
    for (std::string row; std::getline(readme, row);) {
        const std::size_t cell = row.rfind("| `marchfield ");
        if (row.rfind("| ", 0) != 0 || cell == std::string::npos) continue;
        const std::string command = row.substr(cell + 3, row.rfind("` |") - cell - 3);
        EXPECT_TRUE(known(command)) << command;
        ++rows;
    }
    EXPECT_GE(rows, 14u);
    for (const std::string board : {"%f", "%A", "%E", "{dropFilePath}", "door32.sys"}) {
        // Each example line naming a board's drop file ends as one of the table's.
        const std::string manual = ManualExamples();
        for (std::size_t at = manual.find("/usr/games/marchfield "); at != std::string::npos;
             at = manual.find("/usr/games/marchfield ", at + 1)) {
            const std::size_t stop = manual.find(" .EE", at);
            const std::string command = manual.substr(at, stop - at);
            if (!command.ends_with(board)) continue;
            EXPECT_TRUE(known(command)) << command;
        }
    }
}

// The README's second command says what the test script installs: every package the script
// lists, by its Debian name.
TEST(RecipesTest, TheReadmeNamesEveryPackageTheTestScriptInstalls) {
    const std::string script = Source("scripts/install-test-deps.sh");
    const std::size_t start = script.find("packages=(");
    const std::size_t end = script.find("\n)", start);
    ASSERT_NE(start, std::string::npos);
    std::istringstream lines(script.substr(start, end - start));
    std::string readme = Source("README.md");
    readme = Collapsed(readme.substr(0, readme.find("## Install")));
    std::size_t packages = 0;
    std::string line;
    std::getline(lines, line);  // packages=(
    while (std::getline(lines, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        for (std::string package; words >> package; ++packages) {
            EXPECT_TRUE(readme.find(" " + package + " ") != std::string::npos ||
                        readme.find(" " + package + ",") != std::string::npos ||
                        readme.find(" " + package + ")") != std::string::npos)
                << package << " is not named where the README says what the script installs";
        }
    }
    EXPECT_GE(packages, 15u);
}

}  // namespace
}  // namespace marchfield::test
