// The manual page and the program agree: every option the page's OPTIONS section names is in
// `marchfield --help` and the other way round, the page's version is the program's, and every exit
// status --help names is explained under EXIT STATUS.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace marchfield::test {
namespace {

// An unreadable page is recorded as a failure without ending the test, and the caller goes on with
// an empty list. The checks built on it then fail too, so the message with the file's name is the
// one to read first.
std::vector<std::string> ManPageLines() {
    std::ifstream in(std::string(MARCHFIELD_SOURCE_DIR) + "/doc/marchfield.6");
    EXPECT_TRUE(in) << "doc/marchfield.6 cannot be read";
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The roff source of one section: the lines after `.SH NAME` up to the next `.SH`.
std::vector<std::string> Section(const std::vector<std::string>& page, const std::string& name) {
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : page) {
        // Any `.SH` line ends the section being collected and is itself never part of one. A bare
        // `.SH` is fine: substr(3) of a three-character line is empty.
        if (line.rfind(".SH", 0) == 0) {
            std::string title = line.substr(3);
            title.erase(0, title.find_first_not_of(' '));
            // A heading of several words may be quoted in the source: `.SH "EXIT STATUS"` must
            // compare equal to EXIT STATUS. The size test keeps a lone quote from being taken for
            // a pair.
            if (title.size() >= 2 && title.front() == '"')
                title = title.substr(1, title.size() - 2);
            // Assigned for every heading, so the next heading turns collecting off again. Two
            // headings of the same name would have their lines joined.
            inside = title == name;
            continue;
        }
        if (inside) section.push_back(line);
    }
    return section;
}

// Text as a reader sees it: roff's escaped minus, font changes and joins dropped, macro names gone.
std::string Plain(std::string line) {
    // Only a macro's name goes and its arguments stay: `.B \-\-help` becomes `\-\-help` here and
    // `--help` below. A macro without arguments leaves an empty string.
    if (!line.empty() && line[0] == '.') {
        const auto blank = line.find(' ');
        line = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
    line = std::regex_replace(line, std::regex(R"(\\c)"), "");
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    line = std::regex_replace(line, std::regex(R"(")"), "");
    return line;
}

// The tag lines of a section's .TP paragraphs, as plain text.
std::vector<std::string> Tags(const std::vector<std::string>& section) {
    std::vector<std::string> tags;
    // Written as `i + 1 < size` because size() - 1 would wrap round for an empty section. It also
    // passes over a .TP that is the last line and so has no tag.
    for (std::size_t i = 0; i + 1 < section.size(); ++i) {
        if (section[i] != ".TP") continue;
        // A tag can run over several source lines joined by \c.
        std::string tag;
        for (std::size_t j = i + 1; j < section.size(); ++j) {
            tag += Plain(section[j]);
            // The test looks at the source line, since Plain has already dropped the \c from the
            // text added to the tag.
            const bool joined =
                section[j].size() >= 2 && section[j].compare(section[j].size() - 2, 2, "\\c") == 0;
            if (!joined) break;
        }
        tags.push_back(tag);
    }
    return tags;
}

// Collects the distinct option names in a text, from the manual's tags and from --help alike, so
// both sides are read by the same rule. A name is two dashes with lower case letters and dashes,
// or -C. The first group wants the start of the text or a character that cannot belong to a name,
// so dashes inside a word do not count; the name itself is group 2. An argument after it is left
// out: `--name=FILE` gives `--name`.
std::set<std::string> OptionNames(const std::string& text) {
    std::set<std::string> names;
    // The iterators keep a pointer to the regex, so it must be a named object that outlives the
    // loop.
    const std::regex option(R"((^|[^A-Za-z0-9-])(--[a-z][a-z-]*|-C)\b)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it) {
        names.insert((*it)[2]);
    }
    return names;
}

struct Output {
    std::string text;
    // Stays -1 when the pipe cannot be opened. Exit statuses run from 0 to 255, so -1 is never
    // mistaken for one.
    int status = -1;
};

// Runs the program through the shell and collects its standard output; standard error is not
// caught. The binary's path is quoted, so it may hold blanks, but `arguments` reaches the shell as
// it stands.
Output RunDoor(const std::string& arguments) {
    Output output;
    const std::string command = "'" + std::string(MARCHFIELD_BINARY) + "' " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.text.append(buffer, n);
    }
    // Called after the output has been read to its end. pclose waits for the command and returns a
    // wait status, not the exit status, hence the macros below.
    const int status = pclose(pipe);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// Section returns nothing both for a missing heading and for one with no lines under it, so either
// fails here.
TEST(ManPageTest, HasTheSectionsASysopLooksFor) {
    const auto page = ManPageLines();
    for (const char* name : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "SYSOP'S KEYS",
                             "EXIT STATUS", "ENVIRONMENT", "EXAMPLES", "SEE ALSO"}) {
        EXPECT_FALSE(Section(page, name).empty()) << "no section " << name;
    }
}

TEST(ManPageTest, OptionsAreTheOptionsOfHelp) {
    const Output help = RunDoor("--help");
    ASSERT_EQ(help.status, 0) << help.text;

    std::set<std::string> documented;
    std::vector<std::string> positionals;
    for (const std::string& tag : Tags(Section(ManPageLines(), "OPTIONS"))) {
        // One tag may name several options. A tag that names none is taken for a form of the
        // positional argument.
        const auto names = OptionNames(tag);
        if (names.empty()) positionals.push_back(tag);
        documented.insert(names.begin(), names.end());
    }
    // Stops here when the tags were not found, rather than reporting each offered option as
    // undocumented.
    ASSERT_GE(documented.size(), 13u) << "the OPTIONS section lost its option tags";

    // The whole help text is searched, so an option mentioned only in a sentence there must be in
    // the manual too.
    const std::set<std::string> offered = OptionNames(help.text);
    for (const std::string& name : documented) {
        EXPECT_TRUE(offered.count(name)) << name << " is in the manual page but not in --help";
    }
    for (const std::string& name : offered) {
        EXPECT_TRUE(documented.count(name)) << name << " is in --help but not in the manual page";
    }

    // The positional argument's three forms, named alike in both.
    std::string upperHelp = help.text;
    // Both sides are put in upper case, so only the wording has to agree. The cast matters because
    // toupper is undefined for a negative char.
    for (char& c : upperHelp) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(positionals.size(), 3u);
    for (std::string positional : positionals) {
        for (char& c : positional) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        EXPECT_NE(upperHelp.find(positional), std::string::npos)
            << positional << " is in the manual page but not in --help";
    }
}

TEST(ManPageTest, VersionIsTheProgramsVersion) {
    const Output version = RunDoor("--version");
    ASSERT_EQ(version.status, 0);
    // Without a line feed find gives npos, and the whole text is the first line.
    const std::string firstLine = version.text.substr(0, version.text.find('\n'));

    std::string header;
    for (const std::string& line : ManPageLines()) {
        if (line.rfind(".TH ", 0) == 0) header = line;
    }
    // .TH NAME SECTION DATE SOURCE MANUAL: the source is "marchfield VERSION".
    std::vector<std::string> fields;
    // The raw string needs its own delimiter because the pattern contains `)"`, which would end a
    // plain one. Group 1 is a quoted field without its quotes, group 2 a bare word.
    const std::regex field(R"re("([^"]*)"|(\S+))re");
    for (auto it = std::sregex_iterator(header.begin(), header.end(), field);
         it != std::sregex_iterator(); ++it) {
        fields.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    }
    // fields[0] is `.TH` itself, so the source is fields[4]. A page without a .TH line leaves
    // `header` empty and fails here, before the indexing.
    ASSERT_GE(fields.size(), 5u) << header;
    EXPECT_EQ(fields[1], "MARCHFIELD");
    EXPECT_EQ(fields[2], "6");
    EXPECT_EQ(fields[4], firstLine);
}

TEST(ManPageTest, EveryExitStatusOfHelpIsExplained) {
    const Output help = RunDoor("--help");
    ASSERT_EQ(help.status, 0);
    // The paragraph of --help that begins "Exit status", up to the blank line after it.
    const auto start = help.text.find("Exit status");
    ASSERT_NE(start, std::string::npos) << help.text;
    // If no blank line follows, the count is huge and substr stops at the end of the text.
    const std::string statusText = help.text.substr(start, help.text.find("\n\n", start) - start);
    std::set<std::string> named;
    // The word boundaries leave out digits joined to letters, as in door32, while both ends of a
    // range such as 1-3 are found.
    const std::regex number(R"(\b(\d+)\b)");
    for (auto it = std::sregex_iterator(statusText.begin(), statusText.end(), number);
         it != std::sregex_iterator(); ++it) {
        named.insert((*it)[1]);
    }
    ASSERT_GE(named.size(), 5u) << statusText;
    std::set<std::string> explained;
    for (const std::string& tag : Tags(Section(ManPageLines(), "EXIT STATUS"))) {
        std::string status = tag;
        // Blanks are dropped so that a tag written `128 + n` still equals `128+n`.
        status.erase(std::remove(status.begin(), status.end(), ' '), status.end());
        explained.insert(status);
    }
    for (const std::string& status : named) {
        EXPECT_TRUE(explained.count(status)) << "exit status " << status << " is not explained";
    }
    // Asked for by name because the pattern above finds digits only and can never yield this
    // entry.
    EXPECT_TRUE(explained.count("128+n"));
}

}  // namespace
}  // namespace marchfield::test
