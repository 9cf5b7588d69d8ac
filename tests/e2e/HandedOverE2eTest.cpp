// The descriptor numbers a board names for the caller's socket, against the real door: a number
// the board did not pass finds nothing, whatever the door has opened of its own by then, the
// door's own descriptors stay off the numbers boards hand sockets over on, and what a board
// handed over but the door does not use never reaches the sysop's shell.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "linux/line/LineSockets.h"
#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

// A DOOR32.SYS for a telnet caller whose socket is `handle`.
std::string Door32WithSocket(int handle) {
    const std::string lines[] = {"2",     std::to_string(handle),
                                 "38400", "A BOARD",
                                 "1",     "Jane Caller",
                                 "JANE",  "10",
                                 "60",    "1",
                                 "1"};
    std::string file;
    for (const std::string& line : lines) file += line + "\r\n";
    return file;
}

// The open descriptors of process `pid`, each with where it leads.
std::vector<std::pair<int, std::string>> DescriptorsOf(pid_t pid) {
    std::vector<std::pair<int, std::string>> found;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return found;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        char target[PATH_MAX] = {};
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        found.emplace_back(std::stoi(entry->d_name),
                           length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "");
    }
    closedir(listing);
    return found;
}

class HandedOverE2eTest : public E2eTest {
  protected:
    HandedOverE2eTest() {
        CopySample("PINEWOOD.CFG");
        WriteDropFiles(false);
    }
};

// By the time the line is looked for, the door has its signal pipe and its attach socket, and with
// a console its terminal and a private writer to it: none of them is ever taken for the caller.
TEST_F(HandedOverE2eTest, ANumberTheBoardDidNotPassIsNotOpenWhateverTheDoorOpened) {
    enum class Named { kSocketOption, kTelnetSocketOption, kDropFileLine2, kEnvironment };
    for (const bool withConsole : {false, true}) {
        for (const Named named : {Named::kSocketOption, Named::kTelnetSocketOption,
                                  Named::kDropFileLine2, Named::kEnvironment}) {
            for (int fd = 3; fd <= 10; ++fd) {
                const std::string number = std::to_string(fd);
                DoorCommand command;
                std::string message = "descriptor " + number + " is not open";
                switch (named) {
                    case Named::kSocketOption:
                        command.arguments = {"--socket=" + number, "CALLINFO.BBS"};
                        break;
                    case Named::kTelnetSocketOption:
                        command.arguments = {"--telnet-socket=" + number, "CALLINFO.BBS"};
                        break;
                    case Named::kDropFileLine2:
                        WriteFile("door32.sys", Door32WithSocket(fd));
                        command.arguments = {"door32.sys"};
                        message += " (the drop file's socket)";
                        break;
                    case Named::kEnvironment:
                        command.arguments = {"CALLINFO.BBS"};
                        command.environment = {{"DOOR_SOCKET_FD", number}};
                        message += " (DOOR_SOCKET_FD)";
                        break;
                }
                if (withConsole) {
                    command.arguments.insert(command.arguments.begin(), "--console");
                    command.controllingTerminal = caller.SlavePath();
                }
                std::string started;
                for (const auto& [name, value] : command.environment) {
                    started += name + "=" + value + " ";
                }
                for (const std::string& word : command.arguments) started += word + " ";
                SCOPED_TRACE(started);
                std::filesystem::remove(Path("PINEWOOD.ERR"));
                std::filesystem::remove(Path("stderr.txt"));
                command.descriptors[2] = OpenForWriting("stderr.txt");
                StartHeadless(command);
                EXPECT_EQ(ExitStatus(), 69);
                const std::string said = ReadFile("stderr.txt");
                // One line, the fatal end's: no start-up note says a line was found.
                EXPECT_EQ(said, "marchfield: the caller's line: " + message +
                                    "; ERROR # 68  AT  141  IN Marchfield\n");
                EXPECT_EQ(ErrorLog(), "ERROR # 68  AT  141  IN Marchfield\r\n");
            }
        }
    }
}

// A door at play, with everything of its own open (its console's terminal and writer, the
// caller's device, the signal pipe, the attach socket): each of those is above 10.
TEST_F(HandedOverE2eTest, TheDoorsOwnDescriptorsStayAboveTheNumbersBoardsHandOver) {
    for (const bool inPane : {true, false}) {
        SCOPED_TRACE(inPane ? "the console in a pane, the caller on a device"
                            : "no console, the caller on a socket");
        std::filesystem::remove(Path("door.pid"));
        std::filesystem::remove(Path("door.status"));
        int socket[2] = {-1, -1};
        if (inPane) {
            StartInPane();
        } else {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket), 0);
            DoorCommand command;
            command.arguments = {"--socket=3", "CALLINFO.BBS"};
            command.descriptors = {{3, socket[0]}};
            StartHeadless(command);
            close(socket[0]);
        }
        const std::string title = "To Continue.....";
        if (inPane) {
            ASSERT_TRUE(caller.WaitFor(title)) << caller.Received();
        } else {
            std::string received;
            ASSERT_TRUE(WaitUntil([&] {
                char bytes[4096];
                const ssize_t got = recv(socket[1], bytes, sizeof bytes, MSG_DONTWAIT);
                if (got > 0) received.append(bytes, static_cast<std::size_t>(got));
                return received.find(title) != std::string::npos;
            })) << received;
        }
        const pid_t door = DoorPid();
        // The records open their store on a thread of their own as the title goes out; a file
        // is opened low for the moment before it is moved up, so only a descriptor that stays
        // low is a fault.
        const auto ownIsLow = [&](const std::vector<std::pair<int, std::string>>& listed) {
            return std::any_of(listed.begin(), listed.end(), [&](const auto& entry) {
                return entry.first > 2 && entry.first <= 10 && (inPane || entry.first != 3);
            });
        };
        std::vector<std::pair<int, std::string>> open = DescriptorsOf(door);
        WaitUntil([&] {
            open = DescriptorsOf(door);
            return !ownIsLow(open);
        });
        bool attachSocket = false;
        for (const auto& [fd, target] : open) {
            attachSocket = attachSocket || (fd > 10 && target.starts_with("socket:"));
            if (fd <= 2 || (!inPane && fd == 3)) continue;
            EXPECT_GT(fd, 10) << "descriptor " << fd << " leads to " << target;
        }
        if (!inPane) {
            EXPECT_TRUE(attachSocket) << "the door serves no seat";
        }
        // The door's own at least: the signal pipe's two ends, and the console's or the seat's.
        EXPECT_GE(open.size(), inPane ? 6u : 7u);
        kill(door, SIGKILL);
        EXPECT_EQ(ExitStatus(), 128 + SIGKILL);
        if (socket[1] >= 0) close(socket[1]);
    }
}

// The descriptors `ls -l /proc/PID/fd` listed, each with where it leads.
std::vector<std::pair<int, std::string>> ListedDescriptors(const std::string& listing) {
    std::vector<std::pair<int, std::string>> found;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        const std::size_t number = line.rfind(' ', arrow - 1);
        found.emplace_back(std::stoi(line.substr(number + 1, arrow - number - 1)),
                           line.substr(arrow + 4));
    }
    return found;
}

// A board hands the door its listening socket (3), a socket of its own (6) and an open file (7),
// as WWIV does. The door keeps them all, but the shell the sysop opens with Alt-D, in the door's
// own terminal or on an attached one, gets the standard streams of its terminal and nothing of the
// board's.
TEST_F(HandedOverE2eTest, WhatTheBoardHandedOverNeverReachesTheSysopsShell) {
    const std::string kKeysText = "[Alt-D]..DOS   Time Left:";
    for (const bool attached : {false, true}) {
        SCOPED_TRACE(attached ? "the shell on an attached terminal" : "the shell in the pane");
        std::filesystem::remove(Path("door.pid"));
        std::filesystem::remove(Path("door.status"));
        std::filesystem::remove(Path("shell-fds.txt"));
        std::unique_ptr<TmuxSession> attachedPane;
        int board[2] = {-1, -1};
        SocketResult listener;
        if (attached) {
            std::string bound;
            listener = ListenOn("127.0.0.1:0", bound);
            ASSERT_GE(listener.fd, 0) << listener.message;
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, board), 0);
            DoorCommand command;
            command.descriptors = {
                {3, listener.fd}, {6, board[0]}, {7, OpenForWriting("seven.txt")}};
            StartHeadless(command);
        } else {
            DoorCommand command;
            command.redirections = "3<PINEWOOD.CFG 6<>six.txt 7>seven.txt";
            StartInPane(command);
        }
        ASSERT_TRUE(caller.WaitFor("To Continue.....")) << caller.Received();
        const pid_t door = DoorPid();
        TmuxSession* sysop = pane.get();
        if (attached) {
            ASSERT_TRUE(WaitUntil([&] {
                return std::filesystem::exists(
                    Path("marchfield-" + std::to_string(door) + ".sock"));
            }));
            attachedPane = std::make_unique<TmuxSession>(
                ShellQuoted(MARCHFIELD_BINARY) + " --attach", folder.string(), 80, 25);
            sysop = attachedPane.get();
        }
        ASSERT_TRUE(sysop->WaitForText(kKeysText)) << sysop->Capture();
        sysop->SendKeys("M-d");
        ASSERT_TRUE(sysop->WaitForText("Type EXIT to return")) << sysop->Capture();
        // The shell is ready once its prompt stands below the door's hint.
        ASSERT_TRUE(WaitUntil([&] {
            std::istringstream rows(sysop->Capture());
            std::string row;
            while (std::getline(rows, row) &&
                   row.find("Type EXIT to return") == std::string::npos) {
            }
            while (std::getline(rows, row)) {
                if (row.find_first_not_of(' ') != std::string::npos) return true;
            }
            return false;
        })) << sysop->Capture();
        sysop->SendLiteral("ls -l /proc/$$/fd/ > shell-fds.txt; echo listed-$((6*7))");
        sysop->SendKeys("Enter");
        ASSERT_TRUE(sysop->WaitForText("listed-42")) << sysop->Capture();

        const std::vector<std::pair<int, std::string>> shell =
            ListedDescriptors(ReadFile("shell-fds.txt"));
        ASSERT_GE(shell.size(), 3u) << ReadFile("shell-fds.txt");
        ASSERT_EQ(shell[0].first, 0) << ReadFile("shell-fds.txt");
        const std::string terminal = shell[0].second;
        EXPECT_TRUE(terminal.starts_with("/dev/pts/")) << terminal;
        for (const auto& [fd, target] : shell) {
            // The standard streams and whatever the shell keeps of its own lead to its terminal.
            EXPECT_EQ(target, terminal) << "descriptor " << fd;
        }
        // The door still has every one of them: nothing was closed from under the board.
        std::vector<int> kept;
        for (const auto& [fd, target] : DescriptorsOf(door)) {
            if (fd == 3 || fd == 6 || fd == 7) kept.push_back(fd);
        }
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, (std::vector<int>{3, 6, 7}));

        sysop->SendLiteral("exit");
        sysop->SendKeys("Enter");
        ASSERT_TRUE(caller.WaitFor("you may now continue")) << caller.Received();
        kill(door, SIGKILL);
        EXPECT_EQ(ExitStatus(), 128 + SIGKILL);
        attachedPane.reset();
        pane.reset();
        if (listener.fd >= 0) close(listener.fd);
        if (board[0] >= 0) close(board[0]);
        if (board[1] >= 0) close(board[1]);
    }
}

}  // namespace
}  // namespace marchfield::test
