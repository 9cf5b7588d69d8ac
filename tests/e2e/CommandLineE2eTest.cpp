// The real binary's command line: --help and --version on standard output, usage errors on
// standard error with status 64, -C as the folder the door works in, and the exit statuses of a
// door that ends on a fatal error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/DropFileFolder.h"
#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

class CommandLineE2eTest : public E2eTest {
  protected:
    // Runs the door headless with its standard output and error in files; its exit status.
    int Run(const std::vector<std::string>& arguments) {
        DoorCommand command;
        command.arguments = arguments;
        command.descriptors[1] = OpenForWriting("stdout.txt");
        command.descriptors[2] = OpenForWriting("stderr.txt");
        StartHeadless(command);
        return ExitStatus();
    }
    std::string Out() const { return ReadFile("stdout.txt"); }
    std::string Err() const { return ReadFile("stderr.txt"); }
};

TEST_F(CommandLineE2eTest, HelpAndVersionGoToStandardOutput) {
    ASSERT_EQ(Run({"--help"}), 0);
    EXPECT_TRUE(
        Out().starts_with("Usage: marchfield [OPTION]... LOCAL | LAUNCH-FILE | DROP-FILE\n"))
        << Out();
    EXPECT_NE(Out().find("  *     --telnet-socket=FD  "), std::string::npos) << Out();
    EXPECT_NE(Out().find("    marchfield --listen=2323 CALLINFO.BBS\n"), std::string::npos);
    EXPECT_EQ(Err(), "");

    ASSERT_EQ(Run({"--version", "--bogus"}), 0);
    EXPECT_EQ(Out(), std::string("marchfield ") + MARCHFIELD_VERSION + "\n");
    EXPECT_EQ(Err(), "");
    EXPECT_FALSE(std::filesystem::exists(Path("PINEWOOD.ERR")));
}

TEST_F(CommandLineE2eTest, UsageErrorsEndWithStatus64AndAMessage) {
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{}, "no drop file given (LOCAL, a launch file or a drop file)"},
        {{"--bogus", "LOCAL"}, "unknown option '--bogus'"},
        {{"--stdio", "--socket=3", "DOOR32.SYS"},
         "only one line option may be given, not both '--stdio' and '--socket'"},
        {{"--socket"}, "option '--socket' needs a value (FD)"},
        {{"--listen=99999", "CALLINFO.BBS"}, "option '--listen' needs [ADDR:]PORT, not '99999'"},
        // Options that contradict each other: neither is taken, and nothing is printed or read.
        {{"--scores", "--log"}, "options '--scores' and '--log' contradict each other"},
        {{"--no-records", "--scores"},
         "options '--no-records' and '--scores' contradict each other"},
        {{"--log", "--format=json", "--format=text"},
         "options '--format=json' and '--format=text' contradict each other"},
        {{"--records=x.db", "--no-records", "CALLINFO.BBS"},
         "options '--records=x.db' and '--no-records' contradict each other"},
    };
    WriteDropFiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(Run(c.arguments), 64);
        EXPECT_EQ(Out(), "");
        EXPECT_EQ(Err(), std::string("marchfield: ") + c.message +
                             "\nTry 'marchfield --help' for more information.\n");
        EXPECT_EQ(ErrorLog(), "");
    }
    EXPECT_EQ(caller.Received(), "");
}

TEST_F(CommandLineE2eTest, TheDoorWorksInTheFolderOfDashC) {
    // A caller below the lowest security level admitted: the door reads the configuration and
    // the drop files in node/, tells the caller why, and hands the line back with status 0.
    std::filesystem::create_directories(Path("node"));
    callerInfo[3] = "5";
    WriteFile("node/PINEWOOD.CFG", JoinLines(config));
    WriteFile("node/LAUNCH.TXT", "CALLINFO.BBS\r\n\r\n");
    WriteFile("node/CALLINFO.BBS", JoinLines(callerInfo));
    EXPECT_EQ(Run({"-C", "node", "LAUNCH.TXT"}), 0);
    EXPECT_TRUE(caller.WaitFor("You are not authorized to run this door")) << caller.Received();
    EXPECT_EQ(ErrorLog(), "");
    EXPECT_FALSE(std::filesystem::exists(Path("node/PINEWOOD.ERR")));

    // A failure there is logged there.
    std::filesystem::remove(Path("node/CALLINFO.BBS"));
    EXPECT_EQ(Run({"--directory=node", "LAUNCH.TXT"}), 66);
    EXPECT_EQ(ReadFile("node/PINEWOOD.ERR"), "ERROR # 53  AT  130  IN Marchfield\r\n");
    EXPECT_FALSE(std::filesystem::exists(Path("PINEWOOD.ERR")));
    EXPECT_EQ(Err(),
              "marchfield: the caller-information file \"CALLINFO.BBS\" (line 1 of the launch "
              "file \"LAUNCH.TXT\") is missing; ERROR # 53  AT  130  IN Marchfield\n");

    // A folder that is not there: nothing started, nothing logged.
    EXPECT_EQ(Run({"-C", "nowhere", "LOCAL"}), 66);
    EXPECT_EQ(Err(), "marchfield: cannot work in 'nowhere': No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(Path("PINEWOOD.ERR")));
}

TEST_F(CommandLineE2eTest, AFatalErrorEndsWithTheSysexitsStatusOfItsNumber) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string logLine;
        int status;
    } cases[] = {
        {"a missing drop file", {"DOOR32.SYS"}, "ERROR # 53  AT  130  IN Marchfield\r\n", 66},
        {"a drop file too short", {"DOOR.SYS"}, "ERROR # 62  AT  130  IN Marchfield\r\n", 65},
        {"a drop file that is a folder",
         {"--dropfile=node"},
         "ERROR # 75  AT  130  IN Marchfield\r\n",
         74},
        {"a line that cannot be opened",
         {"--device=/dev/null", "LAUNCH.TXT"},
         "ERROR # 68  AT  141  IN Marchfield\r\n",
         69},
    };
    WriteDropFiles();
    WriteFile("DOOR.SYS", "COM1:\r\n38400\r\n8\r\n");
    std::filesystem::create_directories(Path("node"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Path("PINEWOOD.ERR"));
        EXPECT_EQ(Run(c.arguments), c.status);
        EXPECT_EQ(ErrorLog(), c.logLine);
    }
    EXPECT_EQ(caller.Received(), "");
}

}  // namespace
}  // namespace marchfield::test
