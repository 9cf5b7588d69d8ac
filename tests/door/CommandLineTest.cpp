// The command line: every option in both spellings, the rule that names a drop file by its file
// name, and the errors a sysop can make, each with its message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/CommandLine.h"
#include "platform/ErrorNumbers.h"
#include "platform/ExitStatus.h"

namespace marchfield::test {
namespace {

using Action = CommandLineOptions::Action;
using Args = std::vector<std::string>;

// The arguments, without a program name, and what parsing must make of them. In each row just one
// of launch and dropFile is filled: the positional argument goes to the first, the value of
// --dropfile to the second.
struct RunCase {
    Args arguments;
    std::vector<std::string> directories;
    std::string launch;
    std::string dropFile;
    // Stays kFromContent even for --dropfile in these rows, as neither "drop.txt" nor "x" is a
    // name that settles the kind.
    DropFileKind dropFileKind;
    LineKind lineKind;
    std::string linePort;
    // Is -1 when the line is not a descriptor. 0 cannot serve for that, since --socket 0 is a
    // valid choice.
    int lineDescriptor;
    bool console;
};

// Compares every field with its expected value, so an option that also disturbs a field it has no
// business with is caught. LOCAL gets no special treatment here: it lands in launch like a file
// name.
TEST(CommandLineTest, OptionsAndThePositionalArgumentFillTheOptions) {
    const auto automatic = LineKind::kAutomatic;
    const auto content = DropFileKind::kFromContent;
    // Options that take a value appear with "=" and with the value as the next argument, and -C
    // also with it attached. -C and --directory fill one list in the order given: --directory=/a
    // -C b gives /a, then b. The ports 1 and 65535 are the ends of the accepted range, and an IPv6
    // address keeps its brackets in the port text.
    const RunCase cases[] = {
        {{"LOCAL"}, {}, "LOCAL", "", content, automatic, "", -1, false},
        {{"LAUNCH.TXT"}, {}, "LAUNCH.TXT", "", content, automatic, "", -1, false},
        // Everything after the positional argument joins it, as the one text of old.
        {{"My", "Launch.txt"}, {}, "My Launch.txt", "", content, automatic, "", -1, false},
        {{"-C", "/bbs/door", "LOCAL"},
         {"/bbs/door"},
         "LOCAL",
         "",
         content,
         automatic,
         "",
         -1,
         false},
        {{"-C/bbs/door", "LOCAL"}, {"/bbs/door"}, "LOCAL", "", content, automatic, "", -1, false},
        {{"--directory=/a", "-C", "b", "LOCAL"},
         {"/a", "b"},
         "LOCAL",
         "",
         content,
         automatic,
         "",
         -1,
         false},
        {{"--directory", "/a", "LOCAL"}, {"/a"}, "LOCAL", "", content, automatic, "", -1, false},
        {{"--dropfile=/tmp/node1/drop.txt"},
         {},
         "",
         "/tmp/node1/drop.txt",
         content,
         automatic,
         "",
         -1,
         false},
        {{"--dropfile", "x"}, {}, "", "x", content, automatic, "", -1, false},
        {{"--device=/dev/ttyUSB0", "L"},
         {},
         "L",
         "",
         content,
         LineKind::kDevice,
         "/dev/ttyUSB0",
         -1,
         false},
        {{"--device", "COM2", "L"}, {}, "L", "", content, LineKind::kDevice, "COM2", -1, false},
        {{"--stdio", "L"}, {}, "L", "", content, LineKind::kStdio, "", -1, false},
        {{"--socket=5", "L"}, {}, "L", "", content, LineKind::kSocket, "", 5, false},
        {{"--socket", "0", "L"}, {}, "L", "", content, LineKind::kSocket, "", 0, false},
        {{"--telnet-socket=12", "L"}, {}, "L", "", content, LineKind::kTelnetSocket, "", 12, false},
        {{"--connect=127.0.0.1:4000", "L"},
         {},
         "L",
         "",
         content,
         LineKind::kConnect,
         "127.0.0.1:4000",
         -1,
         false},
        {{"--connect", "[::1]:65535", "L"},
         {},
         "L",
         "",
         content,
         LineKind::kConnect,
         "[::1]:65535",
         -1,
         false},
        {{"--listen=2323", "L"}, {}, "L", "", content, LineKind::kListen, "2323", -1, false},
        {{"--listen=0.0.0.0:1", "L"},
         {},
         "L",
         "",
         content,
         LineKind::kListen,
         "0.0.0.0:1",
         -1,
         false},
        {{"--console", "--stdio", "L"}, {}, "L", "", content, LineKind::kStdio, "", -1, true},
        // "--" ends the options: a launch file may begin with a minus sign.
        {{"--", "-odd name"}, {}, "-odd name", "", content, automatic, "", -1, false},
        {{"-"}, {}, "-", "", content, automatic, "", -1, false},
    };
    for (const RunCase& c : cases) {
        std::string shown;
        // The brackets show where each argument ends: "--" and "-odd name" appear as [--][-odd
        // name], so a blank inside an argument is not taken for a gap between two.
        for (const std::string& a : c.arguments) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const CommandLineOptions options = ParseCommandLine(c.arguments);
        // On a usage error the other fields mean little, so the test stops here and prints the
        // parser's own message.
        ASSERT_EQ(options.action, Action::kRunDoor) << options.usageError;
        EXPECT_EQ(options.directories, c.directories);
        EXPECT_EQ(options.launch, c.launch);
        EXPECT_EQ(options.dropFile, c.dropFile);
        EXPECT_EQ(options.dropFileKind, c.dropFileKind);
        // Without a line option the kind must stay kAutomatic, which leaves the choice open
        // instead of naming a line.
        EXPECT_EQ(options.line.kind, c.lineKind);
        EXPECT_EQ(options.line.port, c.linePort);
        EXPECT_EQ(options.line.descriptor, c.lineDescriptor);
        // --console is not a line option: it may stand beside --stdio without the complaint that
        // two line options would bring.
        EXPECT_EQ(options.console, c.console);
    }
}

// Asks the naming rule twice, once directly through DropFileKindOfName and once through the
// parser, so the two cannot drift apart.
TEST(CommandLineTest, APositionalNamedAsADropFileIsThatDropFileInAnyLetterCase) {
    const struct {
        const char* argument;
        DropFileKind kind;
    } cases[] = {
        {"CALLINFO.BBS", DropFileKind::kCallerInfo},
        {"/sbbs/node1/callinfo.bbs", DropFileKind::kCallerInfo},
        {"DOOR32.SYS", DropFileKind::kDoor32},
        {"/tmp/node3/Door32.Sys", DropFileKind::kDoor32},
        {"DOOR.SYS", DropFileKind::kDoorSys},
        {"max/Door.Sys", DropFileKind::kDoorSys},
        // Only the whole file name counts; folders of that name do not.
        {"DOOR.SYS/LAUNCH.TXT", DropFileKind::kFromContent},
        {"XDOOR.SYS", DropFileKind::kFromContent},
        {"DOOR.SYS.bak", DropFileKind::kFromContent},
        {"CALLINFO", DropFileKind::kFromContent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(DropFileKindOfName(c.argument), c.kind);
        const CommandLineOptions options = ParseCommandLine({c.argument});
        ASSERT_EQ(options.action, Action::kRunDoor);
        // A name that settles nothing leaves the argument in launch. A known one moves it to
        // dropFile and leaves launch empty, so later code can tell the two apart by which is
        // filled.
        if (c.kind == DropFileKind::kFromContent) {
            EXPECT_EQ(options.launch, c.argument);
            EXPECT_EQ(options.dropFile, "");
        } else {
            EXPECT_EQ(options.launch, "");
            // Letter case is ignored only for the comparison: /tmp/node3/Door32.Sys must come back
            // as typed, because file names may be case sensitive.
            EXPECT_EQ(options.dropFile, c.argument);
            EXPECT_EQ(options.dropFileKind, c.kind);
        }
    }
}

// Arguments are judged from left to right and the first that settles the matter wins. In --stdio
// --help --bogus the unknown option is never complained about, while --bogus --help is an error.
TEST(CommandLineTest, HelpAndVersionAnswerWhateverFollows) {
    const struct {
        Args arguments;
        Action action;
    } cases[] = {
        {{"--help"}, Action::kHelp},
        {{"--version"}, Action::kVersion},
        {{"--stdio", "--help", "--bogus"}, Action::kHelp},
        {{"--version", "--help"}, Action::kVersion},
        {{"--help", "--version"}, Action::kHelp},
        // An error met first is the answer.
        {{"--bogus", "--help"}, Action::kUsageError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        EXPECT_EQ(ParseCommandLine(c.arguments).action, c.action);
    }
}

// The node is taken only after an "=". A bare --attach leaves it empty and does not take the next
// argument: --attach LOCAL is a usage error, not node LOCAL. -C may still go with it.
TEST(CommandLineTest, AttachTakesAnOptionalNodeAndNoDropFile) {
    CommandLineOptions options = ParseCommandLine({"--attach"});
    EXPECT_EQ(options.action, Action::kAttach);
    EXPECT_EQ(options.attachNode, "");
    options = ParseCommandLine({"-C", "/bbs", "--attach=3"});
    EXPECT_EQ(options.action, Action::kAttach);
    EXPECT_EQ(options.attachNode, "3");
    EXPECT_EQ(options.directories, std::vector<std::string>{"/bbs"});
}

// Pins the exact wording, which names the option as it was typed, so a change to a message has to
// be made here too.
TEST(CommandLineTest, MistakesAreUsageErrorsWithAMessage) {
    // A value left out and an empty value are different mistakes: --dropfile "needs a value
    // (PATH)", --dropfile= "needs a file". Numbers must be whole and in range: 3x, -1 and
    // 99999999999, too large for a 32-bit int, are refused as descriptors, and 0 and 65536 as
    // ports. ::1:23 fails because an IPv6 address needs brackets to set its port apart. A second
    // line option is refused even when it repeats the first.
    const struct {
        Args arguments;
        const char* message;
    } cases[] = {
        {{}, "no drop file given (LOCAL, a launch file or a drop file)"},
        {{"--stdio"}, "no drop file given (LOCAL, a launch file or a drop file)"},
        {{"--bogus", "LOCAL"}, "unknown option '--bogus'"},
        {{"--bogus=1", "LOCAL"}, "unknown option '--bogus'"},
        {{"-x", "LOCAL"}, "unknown option '-x'"},
        {{"--std", "LOCAL"}, "unknown option '--std'"},  // no abbreviations
        {{"--stdio", "--socket=3", "L"},
         "only one line option may be given, not both '--stdio' and '--socket'"},
        {{"--stdio", "--stdio", "L"},
         "only one line option may be given, not both '--stdio' and '--stdio'"},
        {{"--listen=23", "--connect=h:1", "L"},
         "only one line option may be given, not both '--listen' and '--connect'"},
        {{"--stdio=yes", "L"}, "option '--stdio' takes no value"},
        {{"--help=me"}, "option '--help' takes no value"},
        {{"--socket"}, "option '--socket' needs a value (FD)"},
        {{"-C"}, "option '-C' needs a value (DIR)"},
        {{"--dropfile"}, "option '--dropfile' needs a value (PATH)"},
        {{"-C", "", "L"}, "option '-C' needs a folder"},
        {{"--dropfile=", "L"}, "option '--dropfile' needs a file"},
        {{"--device=", "L"}, "option '--device' needs a device"},
        {{"--socket=abc", "L"}, "option '--socket' needs a descriptor number, not 'abc'"},
        {{"--socket=-1", "L"}, "option '--socket' needs a descriptor number, not '-1'"},
        {{"--socket=", "L"}, "option '--socket' needs a descriptor number, not ''"},
        {{"--socket=99999999999", "L"},
         "option '--socket' needs a descriptor number, not '99999999999'"},
        {{"--telnet-socket=3x", "L"},
         "option '--telnet-socket' needs a descriptor number, not '3x'"},
        {{"--connect=localhost", "L"}, "option '--connect' needs HOST:PORT, not 'localhost'"},
        {{"--connect=:23", "L"}, "option '--connect' needs HOST:PORT, not ':23'"},
        {{"--connect=h:0", "L"}, "option '--connect' needs HOST:PORT, not 'h:0'"},
        {{"--connect=h:65536", "L"}, "option '--connect' needs HOST:PORT, not 'h:65536'"},
        {{"--connect=::1:23", "L"}, "option '--connect' needs HOST:PORT, not '::1:23'"},
        {{"--listen=x", "L"}, "option '--listen' needs [ADDR:]PORT, not 'x'"},
        {{"--listen=:2323", "L"}, "option '--listen' needs [ADDR:]PORT, not ':2323'"},
        {{"--listen=127.0.0.1:", "L"}, "option '--listen' needs [ADDR:]PORT, not '127.0.0.1:'"},
        {{"LOCAL", "--stdio"}, "options go before the drop file: '--stdio'"},
        {{"--dropfile=a", "DOOR.SYS"}, "the drop file is given twice: 'a' and 'DOOR.SYS'"},
        {{"--dropfile=a", "--dropfile=b"}, "only one drop file may be given"},
        {{"--attach", "LOCAL"}, "'--attach' takes no drop file and no line option"},
        {{"--attach", "--stdio"}, "'--attach' takes no drop file and no line option"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const CommandLineOptions options = ParseCommandLine(c.arguments);
        EXPECT_EQ(options.action, Action::kUsageError);
        // One side is a std::string, so this compares the text and not the address of the literal.
        EXPECT_EQ(options.usageError, c.message);
    }
}

// Options that cannot both be meant are a usage error naming both, in the order given, whichever
// comes first: never the last one winning.
TEST(CommandLineTest, OptionsThatContradictEachOtherAreAUsageErrorNamingBoth) {
    // The two names are the options as the message spells them, with a separate value joined by
    // "=": --log 3 is reported as --log=3. Only the clashing pair is named, so --scores
    // --format=text --format=json complains of the two formats. An option with a value may not be
    // repeated even with the same value, as the two html formats show.
    const struct {
        Args arguments;
        const char* first;
        const char* second;
    } cases[] = {
        {{"--scores", "--log"}, "--scores", "--log"},
        {{"--log=5", "--scores"}, "--log=5", "--scores"},
        {{"--log", "3", "--scores"}, "--log=3", "--scores"},
        {{"--no-records", "--scores"}, "--no-records", "--scores"},
        {{"--scores", "--no-records"}, "--scores", "--no-records"},
        {{"--no-records", "--log"}, "--no-records", "--log"},
        {{"--records=a.db", "--no-records", "LOCAL"}, "--records=a.db", "--no-records"},
        {{"--scores", "--attach"}, "--scores", "--attach"},
        {{"--attach=3", "--log"}, "--attach=3", "--log"},
        {{"--scores", "--format=text", "--format=json"}, "--format=text", "--format=json"},
        {{"--scores", "--format", "html", "--format=html"}, "--format=html", "--format=html"},
        {{"--top=5", "--top=9", "--scores"}, "--top=5", "--top=9"},
        {{"--records=a.db", "--records", "b.db", "LOCAL"}, "--records=a.db", "--records=b.db"},
        {{"--log=5", "--log=6"}, "--log=5", "--log=6"},
        {{"--attach=1", "--attach=2"}, "--attach=1", "--attach=2"},
        {{"--backup=a.db", "--scores"}, "--backup=a.db", "--scores"},
        {{"--log", "--backup=a.db"}, "--log", "--backup=a.db"},
        {{"--no-records", "--backup=a.db"}, "--no-records", "--backup=a.db"},
        {{"--backup=a.db", "--attach"}, "--backup=a.db", "--attach"},
        {{"--backup=a.db", "--backup=b.db"}, "--backup=a.db", "--backup=b.db"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const CommandLineOptions options = ParseCommandLine(c.arguments);
        EXPECT_EQ(options.action, Action::kUsageError);
        // The row for --log 3 --scores expects "options '--log=3' and '--scores' contradict each
        // other". Starting from a std::string is what lets the pointers be joined with +.
        EXPECT_EQ(options.usageError, std::string("options '") + c.first + "' and '" + c.second +
                                          "' contradict each other");
    }
    // -C adds a folder each time, and a flag said twice says the same.
    EXPECT_EQ(ParseCommandLine({"-C", "a", "-C", "b", "--scores", "--scores"}).action,
              Action::kScores);
    // --no-records does go with a door run; it clashes only with options that need the records,
    // such as --scores, --log and --backup.
    EXPECT_EQ(ParseCommandLine({"--no-records", "--no-records", "LOCAL"}).action, Action::kRunDoor);
}

// Whether a format fits can be told only once all options are known: --format=ansi --log 7 is
// refused although --log comes after the format. That message names --log first in either order,
// unlike the contradictions above.
TEST(CommandLineTest, TheFormatIsReadWhereTheOptionsAreAndFitsWhatIsPrinted) {
    const struct {
        Args arguments;
        Action action;
        // Checked for usage errors too. A format that was read is kept, so html with --log still
        // shows kHtml, while the unknown word xml leaves the default kText.
        RecordsFormat format;
        // Empty for the rows that must succeed, so a message left behind by a good parse fails as
        // well.
        const char* message;
    } cases[] = {
        {{"--scores"}, Action::kScores, RecordsFormat::kText, ""},
        {{"--scores", "--format=ansi"}, Action::kScores, RecordsFormat::kAnsi, ""},
        {{"--format", "html", "--scores"}, Action::kScores, RecordsFormat::kHtml, ""},
        {{"--scores", "--format=json"}, Action::kScores, RecordsFormat::kJson, ""},
        {{"--log", "--format=json"}, Action::kLog, RecordsFormat::kJson, ""},
        {{"--log", "--format=text"}, Action::kLog, RecordsFormat::kText, ""},
        {{"--log", "--format=html"},
         Action::kUsageError,
         RecordsFormat::kHtml,
         "options '--log' and '--format=html' contradict each other (the log is text or json)"},
        {{"--format=ansi", "--log", "7"},
         Action::kUsageError,
         RecordsFormat::kAnsi,
         "options '--log' and '--format=ansi' contradict each other (the log is text or json)"},
        {{"--scores", "--format=xml"},
         Action::kUsageError,
         RecordsFormat::kText,
         "option '--format' needs text, ansi, html or json, not 'xml'"},
        {{"--format=json", "LOCAL"},
         Action::kUsageError,
         RecordsFormat::kJson,
         "'--format' goes with '--scores' or '--log'"},
        {{"--scores", "LOCAL"},
         Action::kUsageError,
         RecordsFormat::kText,
         "'--scores' takes no drop file and no line option"},
        {{"--log", "--stdio"},
         Action::kUsageError,
         RecordsFormat::kText,
         "'--log' takes no drop file and no line option"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const CommandLineOptions options = ParseCommandLine(c.arguments);
        EXPECT_EQ(options.action, c.action);
        EXPECT_EQ(options.format, c.format);
        EXPECT_EQ(options.usageError, c.message);
    }
    // --log takes a number standing alone as its count, so 7 is not mistaken for a drop file, and
    // the options after it are still read.
    EXPECT_EQ(ParseCommandLine({"--log", "7", "--format=json"}).logCount, 7);
}

// Looks for fragments, not the whole text, so the help may be reworded freely as long as each
// option and each board here is still named. A missing fragment is printed with the failure.
TEST(CommandLineTest, HelpNamesEveryOptionAndABoardExample) {
    const std::string help = HelpText();
    for (const char* piece : {"-C, --directory=DIR",
                              "--dropfile=PATH",
                              "--device=PATH|COMn",
                              "--stdio",
                              "--socket=FD",
                              "--telnet-socket=FD",
                              "--connect=HOST:PORT",
                              "--listen=[ADDR:]PORT",
                              "--console",
                              "--attach[=NODE]",
                              "--help",
                              "--version",
                              "Synchronet",
                              "WWIV",
                              "ENiGMA",
                              "Magicka",
                              "Talisman",
                              "Maximus NG",
                              "ViSiON/3",
                              "Mystic"}) {
        EXPECT_NE(help.find(piece), std::string::npos) << piece;
    }
    EXPECT_TRUE(help.starts_with("Usage: marchfield "));
    // The version is handed in, so this test need not change with a release. The line feed belongs
    // to the text.
    EXPECT_EQ(VersionText("2.3.4"), "marchfield 2.3.4\n");
}

// Writes the statuses out as plain numbers because scripts and boards see only those; a test that
// compares with status::OfError would follow a changed mapping without noticing. 5 has no entry of
// its own among the named errors and must end as 70, the same as kInternal.
TEST(CommandLineTest, FatalErrorsEndWithTheirSysexitsStatus) {
    const struct {
        int number;
        int status;
    } cases[] = {
        {error::kFileNotFound, 66}, {error::kInputPastEnd, 65}, {error::kDeviceUnavailable, 69},
        {error::kPathAccess, 74},   {error::kInternal, 70},     {5, 70},
    };
    for (const auto& c : cases) EXPECT_EQ(status::OfError(c.number), c.status) << c.number;
}

}  // namespace
}  // namespace marchfield::test
