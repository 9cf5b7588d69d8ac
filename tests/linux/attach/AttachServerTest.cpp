/*
 * Drives the door's side of attaching: the naming of sockets and nodes, the size reports mixed
 * into the keys, and AttachServer from Listen to its destructor. A server does its work on the
 * test's own thread, through ServeUntil, so a client's connection is answered only once the test
 * serves it. Its complaints go to the descriptor given to the constructor, which is a pipe where
 * the wording matters and -1 where it does not. The folder tests change owners and modes to see
 * when Listen must refuse, and those that need a second user run only as root.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "linux/attach/AttachServer.h"
#include "linux/attach/AttachSocket.h"
#include "linux/attach/AttachTestSupport.h"

namespace marchfield::test {
namespace {

using attachtest::ConnectTo;
using attachtest::Folder;
using attachtest::kNobody;
using attachtest::kNoGroup;
using attachtest::OtherUsersSocket;
using attachtest::Pipe;
using attachtest::ReadUntil;
using attachtest::ServeUntil;

// Returns the first line with its newline and drops what was read after it. If the connection ends
// before a newline, find gives npos, npos + 1 wraps to 0, and the result is an empty string.
std::string Greeting(int fd) {
    std::string got;
    ReadUntil(fd, got, [&] { return got.find('\n') != std::string::npos; });
    return got.substr(0, got.find('\n') + 1);
}

// Binds and closes a socket without removing it, as a door that was killed leaves it.
void LeaveStaleSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

// An empty folder and "." both give the bare file name, and a trailing slash is not doubled.
// AttachNodeOfName goes the other way and answers "" for a name that is no node's socket. The node
// names test the length on both sides of its limit: sixteen characters pass, seventeen do not.
TEST(AttachSocketTest, NodeNamesAndPaths) {
    EXPECT_EQ(AttachSocketPath("", "3"), "marchfield-3.sock");
    EXPECT_EQ(AttachSocketPath(".", "3"), "marchfield-3.sock");
    EXPECT_EQ(AttachSocketPath("/srv/doors", "12"), "/srv/doors/marchfield-12.sock");
    EXPECT_EQ(AttachSocketPath("/srv/doors/", "12"), "/srv/doors/marchfield-12.sock");
    EXPECT_EQ(AttachNodeOfName("marchfield-12.sock"), "12");
    EXPECT_EQ(AttachNodeOfName("marchfield-.sock"), "");
    EXPECT_EQ(AttachNodeOfName("marchfield-1.sockx"), "");
    EXPECT_EQ(AttachNodeOfName("other-1.sock"), "");
    for (const char* bad : {"", "../1", "a/b", "1 2", ".", "12345678901234567", "1\n"}) {
        EXPECT_FALSE(IsAttachNodeName(bad)) << bad;
    }
    for (const char* good : {"1", "255", "node_7", "a-b", "1234567890123456"}) {
        EXPECT_TRUE(IsAttachNodeName(good)) << good;
    }
}

// A report is taken out only when it is complete and its numbers are acceptable; a zero, a missing
// field, a missing final t or 99999 leaves the bytes among the keys and the size at 25 by 80. With
// two reports the last one wins: the third case yields "xyz" and 40 by 90. In the last case a
// report that breaks off stays in the keys, while the whole one right behind it is still found.
TEST(AttachSocketTest, SizeReportsAreTakenOutOfTheKeys) {
    EXPECT_EQ(SizeReport(24, 132), "\x1b[8;24;132t");
    struct Case {
        std::string typed, keys;
        int rows, columns;
    } cases[] = {
        {"abc\x1b[A", "abc\x1b[A", 25, 80},
        {"\x1b[8;24;132t", "", 24, 132},
        {"x\x1b[8;30;100ty\x1b[8;40;90tz", "xyz", 40, 90},
        {"\x1b[8;0;80t", "\x1b[8;0;80t", 25, 80},
        {"\x1b[8;25t", "\x1b[8;25t", 25, 80},
        {"\x1b[8;25;80", "\x1b[8;25;80", 25, 80},
        {"\x1b[8;99999;80t", "\x1b[8;99999;80t", 25, 80},
        {"\x1b[8;\x1b[8;30;90t", "\x1b[8;", 30, 90},
    };
    for (const Case& c : cases) {
        int rows = 25;
        int columns = 80;
        EXPECT_EQ(TakeSizeReports(c.typed, rows, columns), c.keys) << c.typed;
        EXPECT_EQ(rows, c.rows) << c.typed;
        EXPECT_EQ(columns, c.columns) << c.typed;
    }
}

// Made 0600 whatever umask the board started the door under, and the umask is put back.
TEST(AttachServerTest, TheSocketIsPrivateAndRemovedAtTheEnd) {
    Folder folder;
    const std::string path = folder.File("marchfield-1.sock");
    // With no bits masked, bind by itself would leave the socket open to everyone, so the 0600
    // found below must come from Listen.
    const mode_t boardUmask = umask(0);
    {
        AttachServer server(-1);
        ASSERT_TRUE(server.Listen(path));
        // The mask can be read only by setting it; setting 0 again returns what Listen left
        // behind.
        EXPECT_EQ(umask(0), 0u);
        struct stat made {};
        ASSERT_EQ(lstat(path.c_str(), &made), 0);
        EXPECT_TRUE(S_ISSOCK(made.st_mode));
        EXPECT_EQ(made.st_mode & 0777, 0600u);
    }
    umask(boardUmask);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The socket is 0600 whatever the umask, even one that takes the owner's own bits, and the umask
// (the whole process's, which the records' thread makes its files under) is the board's after.
TEST(AttachServerTest, TheSocketIsPrivateUnderEveryUmaskWhichIsLeftAlone) {
    const mode_t boardUmask = umask(0);
    // The last two masks take away the owner's write bit, and 0777 takes every bit, so masking
    // more at bind time is not enough to arrive at 0600.
    for (const mode_t board : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0277}, mode_t{0777}}) {
        SCOPED_TRACE(board);
        Folder folder;
        const std::string path = folder.File("marchfield-1.sock");
        umask(board);
        AttachServer server(-1);
        ASSERT_TRUE(server.Listen(path));
        // Sets the value that should already be there, so the mask is read without being changed.
        EXPECT_EQ(umask(board), board);
        struct stat made {};
        ASSERT_EQ(lstat(path.c_str(), &made), 0);
        EXPECT_TRUE(S_ISSOCK(made.st_mode));
        EXPECT_EQ(made.st_mode & 07777, 0600u);
    }
    umask(boardUmask);
}

TEST(AttachServerTest, AStaleSocketIsReplaced) {
    Folder folder;
    const std::string path = folder.File("marchfield-2.sock");
    // A socket file that nobody answers on must not keep a new door from its node. The empty pipe
    // further down shows that the replacement goes unreported.
    LeaveStaleSocket(path);
    Pipe said;
    AttachServer server(said.write);
    ASSERT_TRUE(server.Listen(path));
    const int client = ConnectTo(path);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(ServeUntil(server, [&] { return server.Attached(); }));
    EXPECT_EQ(Greeting(client), kAttachWelcome);
    EXPECT_EQ(said.Drain(), "");
    close(client);
}

// The second door on a node goes on without a socket and says why; the first keeps its own.
TEST(AttachServerTest, TwoDoorsOnOneNode) {
    Folder folder;
    const std::string path = folder.File("marchfield-4.sock");
    AttachServer first(-1);
    ASSERT_TRUE(first.Listen(path));
    Pipe said;
    {
        // The inner scope ends the second server before the path is looked at again: its
        // destructor must not remove a socket that it never owned. The first door is not served
        // meanwhile, so the second has to find it without getting a greeting.
        AttachServer second(said.write);
        EXPECT_FALSE(second.Listen(path));
        EXPECT_FALSE(second.Listening());
    }
    EXPECT_EQ(said.Drain(),
              "marchfield: no attach socket " + path + ": another door is running on this node\n");
    ASSERT_TRUE(std::filesystem::exists(path));
    const int client = ConnectTo(path);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(ServeUntil(first, [&] { return first.Attached(); }));
    EXPECT_EQ(Greeting(client), kAttachWelcome);
    close(client);
}

TEST(AttachServerTest, WhereNoSocketCanBeMade) {
    Folder folder;
    const std::string inTheWay = folder.File("marchfield-5.sock");
    std::ofstream(inTheWay) << "sysop's notes\n";
    // The folder of 120 letters does not exist either, yet the length is the reason expected, so
    // it is checked before the system gets to report a missing folder. A Linux socket address has
    // 108 bytes for the path, one of them for the terminating zero.
    const std::string tooLong = folder.path + "/" + std::string(120, 'd') + "/marchfield-5.sock";
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {inTheWay, "a file that is not a socket is in the way"},
        {tooLong, "the path is longer than a socket address holds (107 bytes)"},
        {folder.File("missing/marchfield-5.sock"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        Pipe said;
        AttachServer server(said.write);
        EXPECT_FALSE(server.Listen(c.path)) << c.path;
        EXPECT_EQ(said.Drain(), "marchfield: no attach socket " + c.path + ": " + c.reason + "\n");
    }
    std::ifstream kept(inTheWay);
    std::string notes;
    std::getline(kept, notes);
    EXPECT_EQ(notes, "sysop's notes");
}

// A socket that is no longer this door's (removed and made again by someone else) is left.
TEST(AttachServerTest, OnlyItsOwnSocketIsRemoved) {
    Folder folder;
    const std::string path = folder.File("marchfield-6.sock");
    {
        AttachServer server(-1);
        ASSERT_TRUE(server.Listen(path));
        // The path is the same afterwards but the socket behind it is not, so the destructor has
        // to tell the two apart by more than the name.
        unlink(path.c_str());
        LeaveStaleSocket(path);
    }
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(AttachServerTest, OneSysopAtATime) {
    Folder folder;
    const std::string path = folder.File("marchfield-7.sock");
    AttachServer server(-1);
    ASSERT_TRUE(server.Listen(path));
    const int first = ConnectTo(path);
    ASSERT_TRUE(ServeUntil(server, [&] { return server.Attached(); }));
    // TakeChange answers true once for a change and then forgets it; taking it here is what lets
    // the check after the refusal expect false.
    EXPECT_TRUE(server.TakeChange());
    EXPECT_EQ(Greeting(first), kAttachWelcome);

    const int second = ConnectTo(path);
    std::string refused;
    // The server must be served for the second client to get its answer, so the wait is for that
    // client's socket to become readable. The zero timeout keeps poll from holding up the server.
    ASSERT_TRUE(ServeUntil(server, [&] {
        pollfd ready{second, POLLIN, 0};
        return poll(&ready, 1, 0) > 0;
    }));
    ReadUntil(second, refused, [] { return false; });  // to its end
    EXPECT_EQ(refused, kAttachBusy);
    close(second);
    EXPECT_TRUE(server.Attached());
    // A caller who was turned away never had the seat, so there is no change to report.
    EXPECT_FALSE(server.TakeChange());

    // The first sysop leaves; the next one is welcome.
    close(first);
    ASSERT_TRUE(ServeUntil(server, [&] { return !server.Attached(); }));
    EXPECT_TRUE(server.TakeChange());
    const int third = ConnectTo(path);
    ASSERT_TRUE(ServeUntil(server, [&] { return server.Attached(); }));
    EXPECT_EQ(Greeting(third), kAttachWelcome);
    close(third);
}

// Keys are read no further ahead than kMaxInput; the rest waits in the socket, none is lost.
TEST(AttachServerTest, MegabytesOfKeysAreTakenAtTheDoorsPace) {
    Folder folder;
    const std::string path = folder.File("marchfield-8.sock");
    AttachServer server(-1);
    ASSERT_TRUE(server.Listen(path));
    const int client = ConnectTo(path);
    ASSERT_TRUE(ServeUntil(server, [&] { return server.Attached(); }));
    Greeting(client);
    // Sending and serving share this thread, so a send that blocked on a full socket would stop
    // the very reader that could empty it.
    fcntl(client, F_SETFL, O_NONBLOCK);
    std::string typed;
    // The alphabet repeats every 26 bytes, which does not divide a power of two, so blocks in the
    // wrong order show: the byte at 4096 is 'o', since 4096 leaves 14 over, and not 'a'.
    for (int i = 0; typed.size() < 4 * 1024 * 1024; ++i) typed += static_cast<char>('a' + i % 26);

    std::size_t sent = 0;
    std::string taken;
    // Each turn offers more keys and takes what has been read so far, so the client stays ahead of
    // the door. The test ends only when exactly as many bytes have come out as went in.
    ASSERT_TRUE(ServeUntil(server, [&] {
        if (sent < typed.size()) {
            const ssize_t n = send(client, typed.data() + sent, typed.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        std::string input = server.TakeInput();
        EXPECT_LE(input.size(), AttachServer::kMaxInput);
        taken += input;
        return taken.size() == typed.size();
    }));
    // A plain comparison, so a failure does not print megabytes of text.
    EXPECT_TRUE(taken == typed);
    EXPECT_TRUE(server.Attached());
    close(client);
}

// A sysop who stops reading is dropped once the backlog is full, and the door says so.
TEST(AttachServerTest, AStalledTerminalIsDropped) {
    Folder folder;
    const std::string path = folder.File("marchfield-9.sock");
    Pipe said;
    AttachServer server(said.write);
    ASSERT_TRUE(server.Listen(path));
    const int client = ConnectTo(path);
    ASSERT_TRUE(ServeUntil(server, [&] { return server.Attached(); }));
    const std::string screenful(4096, 'x');
    std::size_t queued = 0;
    // The client does not read and the server is not served here, so Send alone must notice the
    // full backlog and drop the sysop. The limit of 64 MiB ends the loop if that never happens.
    while (server.Attached() && queued < 64 * 1024 * 1024) {
        server.Send(screenful);
        queued += screenful.size();
    }
    EXPECT_FALSE(server.Attached());
    // The socket's own buffer takes some; the backlog the rest, up to its bound.
    EXPECT_GT(queued, AttachServer::kMaxBacklog);
    EXPECT_EQ(said.Drain(),
              "marchfield: the attached terminal stopped taking the console; it is detached\n");
    std::string got;
    // Reading to the end works only because the server has closed the connection. The greeting was
    // not read before, so it comes first, and the rest falls short of what was queued because the
    // backlog was given up.
    ReadUntil(client, got, [] { return false; });
    EXPECT_EQ(got.substr(0, kAttachWelcome.size()), kAttachWelcome);
    EXPECT_LT(got.size(), queued);
    close(client);
}

// Only the door's user or root: another user who gets to connect (a socket someone made
// world-writable) is refused by credentials, and the refusal is said on standard error.
TEST(AttachServerTest, AnotherUserIsRefusedByCredentials) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    Folder folder;
    chmod(folder.path.c_str(), 0755);
    const std::string path = folder.File("marchfield-10.sock");
    Pipe said;
    AttachServer server(said.write);
    ASSERT_TRUE(server.Listen(path));
    // The folder and the socket now let everyone through, so nothing but the server's own look at
    // the caller's user id can refuse.
    chmod(path.c_str(), 0666);
    Pipe answer;
    const pid_t other = fork();
    if (other == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const int fd = ConnectTo(path);
        if (fd < 0) _exit(3);
        std::string got;
        ReadUntil(fd, got, [] { return false; });
        // The child's results are lost with its memory, so what it was told goes back through a
        // pipe that was made before the fork.
        const ssize_t ignored = write(answer.write, got.data(), got.size());
        (void)ignored;
        _exit(0);
    }
    ASSERT_TRUE(ServeUntil(server, [&] {
        int status = 0;
        return waitpid(other, &status, WNOHANG) == other;
    }));
    EXPECT_EQ(answer.Drain(), kAttachRefused);
    EXPECT_FALSE(server.Attached());
    // The first 41 characters end after "655", the start of the user id 65534; how the message
    // goes on is left open.
    EXPECT_EQ(said.Drain().substr(0, 41), "marchfield: refused an attach by user 655");
}

// Where another user could move the socket aside and serve one in its place, none is served; a
// sticky bit, or a group of the door's user alone, keeps the others out.
TEST(AttachServerTest, NoSeatInAFolderAnotherUserCouldWriteTo) {
    const bool root = geteuid() == 0;
    // An owner or group of -1 leaves that of the folder unchanged. The sticky bit settles the
    // cases of everyone and of a shared group, because it keeps users from renaming or removing
    // files that are not theirs. It does not bind the owner of the folder, so another user's
    // folder is refused with or without it.
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;  // -1: the test's own
        gid_t group;
        std::string reason;  // after the folder's name; empty: served
        bool needsRoot;
    } cases[] = {
        {"private", 0700, uid_t(-1), gid_t(-1), "", false},
        {"everyone's, sticky", 01777, uid_t(-1), gid_t(-1), "", false},
        {"everyone's", 0777, uid_t(-1), gid_t(-1),
         "every user may write to FOLDER and it has no sticky bit, so anyone could put another "
         "socket in its place",
         false},
        {"everyone's, root's", 0777, 0, gid_t(-1),
         "every user may write to FOLDER and it has no sticky bit, so anyone could put another "
         "socket in its place",
         true},
        {"a shared group's", 0770, uid_t(-1), kNoGroup,
         "group nogroup (MEMBER among its users) may write to FOLDER and it has no sticky bit, so "
         "they could put another socket in its place",
         true},
        {"a shared group's, sticky", 01770, uid_t(-1), kNoGroup, "", true},
        {"its own group's", 0770, uid_t(-1), 0, "", true},
        {"another user's", 0755, kNobody, gid_t(-1),
         "FOLDER belongs to user nobody (65534), who could put another socket in its place", true},
        {"another user's, sticky", 01777, kNobody, gid_t(-1),
         "FOLDER belongs to user nobody (65534), who could put another socket in its place", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue;
        Folder folder;
        ASSERT_EQ(chown(folder.path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(folder.path.c_str(), c.mode), 0);
        const std::string path = folder.File("marchfield-11.sock");
        Pipe said;
        AttachServer server(said.write);
        // No reason means that the door is served, and without a word on the pipe.
        if (c.reason.empty()) {
            EXPECT_TRUE(server.Listen(path));
            EXPECT_EQ(said.Drain(), "");
            continue;
        }
        std::string reason = c.reason;
        // FOLDER stands for the temporary folder, whose path is known only now.
        reason.replace(reason.find("FOLDER"), 6, folder.path);
        EXPECT_FALSE(server.Listen(path));
        EXPECT_FALSE(server.Listening());
        std::string message = said.Drain();
        // Whichever user of the group the system names first (nobody's group has several).
        if (const std::size_t member = reason.find("MEMBER"); member != std::string::npos) {
            // Takes the name from between " (" and " among": in "group nogroup (daemon among"
            // these are found at 13 and 21, so six characters from 15 on are "daemon". If either
            // is missing, end is npos and the ASSERT stops the test before substr is reached.
            const std::size_t at = message.find(" (", message.find("group nogroup"));
            const std::size_t end = message.find(" among", at);
            ASSERT_NE(end, std::string::npos) << message;
            const std::string name = message.substr(at + 2, end - at - 2);
            // Root is the door's own user here, so naming root would not explain the refusal; the
            // name must be another account that the system knows.
            EXPECT_NE(name, "root");
            EXPECT_NE(getpwnam(name.c_str()), nullptr) << name;
            reason.replace(member, 6, name);
        }
        EXPECT_EQ(message, "marchfield: no attach socket " + path + ": " + reason + "\n");
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// Another user's socket at the door's path, a leftover of theirs or one they serve, is theirs:
// the door leaves it where it is, says why, and serves none (root's door, which could remove it,
// included).
TEST(AttachServerTest, AnotherUsersSocketIsLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a socket as another user";
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "served" : "left behind");
        Folder folder;
        ASSERT_EQ(chmod(folder.path.c_str(), 01777), 0);
        const std::string path = folder.File("marchfield-12.sock");
        // The flag decides whether the other user serves the socket or only leaves it behind; the
        // door's answer must be the same for both.
        OtherUsersSocket other(path, listening);
        ASSERT_TRUE(other.made);
        Pipe said;
        {
            // The server is gone before the file is examined, so its destructor is tested along
            // with Listen for leaving the socket alone.
            AttachServer server(said.write);
            EXPECT_FALSE(server.Listen(path));
            EXPECT_FALSE(server.Listening());
        }
        EXPECT_EQ(said.Drain(), "marchfield: no attach socket " + path +
                                    ": it belongs to user nobody (65534) and is left alone\n");
        struct stat kept {};
        ASSERT_EQ(lstat(path.c_str(), &kept), 0);
        EXPECT_TRUE(S_ISSOCK(kept.st_mode));
        EXPECT_EQ(kept.st_uid, kNobody);
        // Holds for the served socket too: finding out whose it is must not send its owner
        // anything.
        EXPECT_EQ(other.Received(), "");
    }
}

}  // namespace
}  // namespace marchfield::test
