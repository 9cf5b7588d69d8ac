/*
 * Drives the sysop's side of attaching to a running door: the filter that finds the detach keys in
 * typed input, then RunAttach from the choice of a socket in a folder to the status it returns.
 * RunAttach stays in its call while attached, so such tests run it on a second thread, or in a
 * forked child where it needs another user id. Where the door has to answer, the test's own thread
 * keeps its AttachServer going through ServeUntil. Pipes stand in for the terminal, and what they
 * collected is compared after RunAttach has returned.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <future>
#include <string>

#include "linux/attach/AttachClient.h"
#include "linux/attach/AttachServer.h"
#include "linux/attach/AttachSocket.h"
#include "linux/attach/AttachTestSupport.h"
#include "platform/ExitStatus.h"
#include "platform/Render.h"

namespace marchfield::test {
namespace {

using attachtest::ConnectTo;
using attachtest::Folder;
using namespace std::chrono_literals;
using attachtest::kNobody;
using attachtest::OtherUsersSocket;
using attachtest::Pipe;
using attachtest::ReadUntil;
using attachtest::ServeUntil;

// The filter keeps state between Feed calls: a prefix is held back until the next byte decides
// what it meant. A q detaches, a second prefix sends one prefix, and the other bytes tried here, a
// capital Q or an arrow key, go out behind the prefix that was held. Two prefixes and a q thus
// forward one prefix and a plain q, without a detach.
TEST(DetachKeyFilterTest, TheDetachKeyIsTakenOutOfWhatIsTyped) {
    const std::string prefix(1, kDetachPrefix);
    struct Case {
        std::vector<std::string> reads;
        std::string forwarded;
        bool detached;
    } cases[] = {
        {{"abc"}, "abc", false},
        {{"ab" + prefix + "q", "never sent"}, "ab", true},
        {{"x" + prefix, "q"}, "x", true},                // split across two reads
        {{prefix + prefix + "q"}, prefix + "q", false},  // Ctrl-] Ctrl-] is one Ctrl-]
        {{prefix + "Q"}, prefix + "Q", false},
        {{prefix + "\x1b[A"}, prefix + "\x1b[A", false},
        {{prefix}, "", false},  // waits for the next byte
    };
    for (const Case& c : cases) {
        DetachKeyFilter filter;
        std::string forwarded;
        bool detached = false;
        for (const std::string& read : c.reads) {
            bool detach = false;
            forwarded += filter.Feed(read, detach);
            // Reading ends at the detach, as in the second case: "ab" is forwarded and "never
            // sent" is not even fed to the filter.
            if (detach) {
                detached = true;
                break;
            }
        }
        EXPECT_EQ(forwarded, c.forwarded) << c.reads[0];
        EXPECT_EQ(detached, c.detached) << c.reads[0];
    }
}

// The attaching terminal is a pair of pipes here; the terminal case is end-to-end.
struct Terminal {
    // RunAttach gets keys.read, screen.write and messages.write; the test types into the other end
    // of keys and drains the other two, so console output and complaints are checked apart.
    Pipe keys;
    Pipe screen;
    Pipe messages;
};

TEST(AttachClientTest, NoDoorToAttachTo) {
    const std::string kHint = " (a door that cannot says why on its standard error)\n";
    Folder folder;
    // A socket left behind by a killed door is no running door.
    {
        AttachServer killed(-1);
        ASSERT_TRUE(killed.Listen(folder.File("marchfield-3.sock")));
        // Keep the file as a killed door would: the listener closes, the file stays.
        std::filesystem::create_hard_link(folder.File("marchfield-3.sock"),
                                          folder.File("marchfield-4.sock"));
    }
    // With no node given the folder is searched, and the leftover node 4 must not count as a door.
    // Node 1 has no file at all, yet gets the same status and wording as node 4. A name with a
    // slash is a usage error instead.
    struct Case {
        std::string node;
        int status;
        std::string message;
    } cases[] = {
        {"", status::kUnavailable, "marchfield: no door serves its seat in " + folder.path + kHint},
        {"1", status::kUnavailable,
         "marchfield: no door serves its seat on node 1 in " + folder.path + kHint},
        {"4", status::kUnavailable,
         "marchfield: no door serves its seat on node 4 in " + folder.path + kHint},
        {"../4", status::kUsage,
         "marchfield: \"../4\" is not a node (letters, digits, - and _, at most 16)\n"},
    };
    for (const Case& c : cases) {
        Terminal terminal;
        EXPECT_EQ(RunAttach(folder.path, c.node, terminal.keys.read, terminal.screen.write,
                            terminal.messages.write),
                  c.status)
            << c.node;
        EXPECT_EQ(terminal.messages.Drain(), c.message);
        EXPECT_EQ(terminal.screen.Drain(), "");
    }
}

// Neither server is being served during the call, so the list must come from sockets that merely
// listen, without waiting for a greeting. Node 10 is opened first, yet 2 is expected before 10:
// the order is by number, not by age or by text, where "10" sorts before "2".
TEST(AttachClientTest, SeveralDoorsAreListed) {
    Folder folder;
    AttachServer nodeTwo(-1), nodeTen(-1);
    ASSERT_TRUE(nodeTen.Listen(folder.File("marchfield-10.sock")));
    ASSERT_TRUE(nodeTwo.Listen(folder.File("marchfield-2.sock")));
    Terminal terminal;
    EXPECT_EQ(RunAttach(folder.path, "", terminal.keys.read, terminal.screen.write,
                        terminal.messages.write),
              status::kOk);
    EXPECT_EQ(terminal.screen.Drain(), "Doors running in " + folder.path +
                                           ":\n  node 2\n  node 10\n"
                                           "Attach to one with: marchfield --attach=NODE\n");
}

TEST(AttachClientTest, ASecondSysopIsTurnedAway) {
    Folder folder;
    AttachServer door(-1);
    ASSERT_TRUE(door.Listen(folder.File("marchfield-1.sock")));
    const int first = ConnectTo(door.Path());
    ASSERT_TRUE(ServeUntil(door, [&] { return door.Attached(); }));
    Terminal terminal;
    auto attach = std::async(std::launch::async, [&] {
        return RunAttach(folder.path, "1", terminal.keys.read, terminal.screen.write,
                         terminal.messages.write);
    });
    // A zero wait only asks whether RunAttach has returned, so the door goes on being served until
    // it has. A get() here would stop the door and leave the client without its answer.
    ASSERT_TRUE(ServeUntil(door, [&] {
        return attach.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    EXPECT_EQ(attach.get(), status::kTryAgain);
    EXPECT_EQ(terminal.messages.Drain(),
              "marchfield: another sysop is attached to node 1; one at a time\n");
    EXPECT_TRUE(door.Attached());
    close(first);
}

// Keys go to the door as typed, the door's bytes come out on the terminal after the one line
// that names the detach key, and the detach leaves the terminal reset and the door running.
TEST(AttachClientTest, AttachTypeAndDetach) {
    Folder folder;
    AttachServer door(-1);
    ASSERT_TRUE(door.Listen(folder.File("marchfield-7.sock")));
    Terminal terminal;
    // No node is given: with one door in the folder RunAttach picks that one, which is why the
    // texts below name node 7.
    auto attach = std::async(std::launch::async, [&] {
        return RunAttach(folder.path, "", terminal.keys.read, terminal.screen.write,
                         terminal.messages.write);
    });
    ASSERT_TRUE(ServeUntil(door, [&] { return door.Attached(); }));
    door.Send("\x1b[2Jthe console");
    // Up arrow, F2, then the prefix twice: eight bytes are typed and seven reach the door, since
    // the doubled prefix arrives as one.
    const std::string typed = "\x1b[A\x1bOQ" + std::string(1, kDetachPrefix) + "\x1d";
    ASSERT_EQ(write(terminal.keys.write, typed.data(), typed.size()), ssize_t(typed.size()));
    std::string keys;
    ASSERT_TRUE(ServeUntil(door, [&] {
        keys += door.TakeInput();
        return keys.size() >= 7;
    }));
    EXPECT_EQ(keys, "\x1b[A\x1bOQ\x1d");

    const std::string detach = std::string(1, kDetachPrefix) + "q";
    ASSERT_EQ(write(terminal.keys.write, detach.data(), detach.size()), 2);
    ASSERT_TRUE(ServeUntil(door, [&] { return !door.Attached(); }));
    EXPECT_EQ(attach.get(), status::kOk);
    EXPECT_TRUE(door.Listening());
    // The order counts: the hint, the switch to the alternate screen, the door's bytes unchanged,
    // then \x18 (CAN), which makes a terminal give up an escape sequence left half sent, then the
    // reset, the switch back and the farewell on the normal screen.
    EXPECT_EQ(terminal.screen.Drain(),
              "Attached to node 7: press Ctrl-] then q to detach.\r\n"
              "\x1b[?1049h\x1b[2Jthe console\x18" +
                  std::string(kTerminalResetSequence) +
                  "\x1b[?1049lDetached from node 7; the door goes on.\n");
    EXPECT_EQ(terminal.messages.Drain(), "");
}

// A sysop whose input ends right after typing (a script piped in, a terminal closing) loses no
// key: what was read goes to the door before the seat is given up.
TEST(AttachClientTest, KeysTypedBeforeTheInputEndsStillReachTheDoor) {
    Folder folder;
    AttachServer door(-1);
    ASSERT_TRUE(door.Listen(folder.File("marchfield-4.sock")));
    Terminal terminal;
    const std::string typed = "yes\r\x1b[B";
    ASSERT_EQ(write(terminal.keys.write, typed.data(), typed.size()), ssize_t(typed.size()));
    // RunAttach starts with the input already at its end, so the keys and the end are there
    // together. The -1 marks the descriptor as closed, since its number may be given out again.
    close(terminal.keys.write);
    terminal.keys.write = -1;
    auto attach = std::async(std::launch::async, [&] {
        return RunAttach(folder.path, "", terminal.keys.read, terminal.screen.write,
                         terminal.messages.write);
    });
    std::string keys;
    // Both conditions are needed: Attached() is also false before the client has connected, and
    // only the seven bytes show that it has been and gone.
    ASSERT_TRUE(ServeUntil(door, [&] {
        keys += door.TakeInput();
        return keys.size() >= typed.size() && !door.Attached();
    }));
    EXPECT_EQ(keys, typed);
    EXPECT_EQ(attach.get(), status::kOk);
}

TEST(AttachClientTest, TheDoorEnding) {
    Folder folder;
    // Held by pointer so that the door can be destroyed while a client is attached; its destructor
    // is the ending under test.
    auto door = std::make_unique<AttachServer>(-1);
    ASSERT_TRUE(door->Listen(folder.File("marchfield-2.sock")));
    Terminal terminal;
    auto attach = std::async(std::launch::async, [&] {
        return RunAttach(folder.path, "2", terminal.keys.read, terminal.screen.write,
                         terminal.messages.write);
    });
    ASSERT_TRUE(ServeUntil(*door, [&] { return door->Attached(); }));
    // Nothing serves the door between this and its destruction, so the last bytes must get out
    // through Send or the destructor. The keys pipe stays open, so the lost connection is what
    // lets get() return.
    door->Send("bye");
    door.reset();
    EXPECT_EQ(attach.get(), status::kOk);
    const std::string shown = terminal.screen.Drain();
    EXPECT_NE(shown.find("bye\x18"), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with("The door on node 2 has ended.\n")) << shown;
}

// Another user's door: the socket's mode keeps the connection out, and the status says so.
TEST(AttachClientTest, AnotherUsersDoor) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to attach as another user";
    Folder folder;
    // Opens the folder to other users, so that they can find the socket and only its own mode
    // stops them.
    chmod(folder.path.c_str(), 0755);
    AttachServer door(-1);
    ASSERT_TRUE(door.Listen(folder.File("marchfield-5.sock")));
    // Once by name and once by search: the search must report the door as another user's, not pass
    // it over as absent.
    for (const std::string node : {"5", ""}) {
        Terminal terminal;
        const pid_t other = fork();
        if (other == 0) {
            // The group goes first, because after setuid the process is no longer root and may not
            // change it. The child leaves by _exit, so no destructor of its copies removes the
            // folder or socket the parent still uses.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            _exit(RunAttach(folder.path, node, terminal.keys.read, terminal.screen.write,
                            terminal.messages.write));
        }
        // This variable does not get in the way of status::kNoPermission below: a name in front of
        // :: is looked up without regard to variables.
        int status = 0;
        ASSERT_EQ(waitpid(other, &status, 0), other);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), status::kNoPermission);
        EXPECT_EQ(terminal.messages.Drain(), "marchfield: the door on node 5 in " + folder.path +
                                                 " belongs to another user\n");
    }
    EXPECT_FALSE(door.Attached());
}

// Something that listens on a door's socket but does not greet as a door gets no keys.
TEST(AttachClientTest, AnswerThatIsNoDoorsGreeting) {
    Folder folder;
    const std::string path = folder.File("marchfield-8.sock");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    Terminal terminal;
    auto attach = std::async(std::launch::async, [&] {
        return RunAttach(folder.path, "8", terminal.keys.read, terminal.screen.write,
                         terminal.messages.write);
    });
    const int other = accept(listener, nullptr, nullptr);
    ASSERT_GE(other, 0);
    // A complete line, ten bytes with its newline, but not a door's. The connection stays open
    // until get() has returned, so RunAttach must give up on its own and not because the other
    // side closed.
    ASSERT_EQ(write(other, "SSH-2.0-x\n", 10), 10);
    EXPECT_EQ(attach.get(), status::kUnavailable);
    EXPECT_EQ(terminal.messages.Drain(), "marchfield: node 8 did not answer as a door does\n");
    EXPECT_EQ(terminal.screen.Drain(), "");
    close(other);
    close(listener);
}

// A socket served by another user in a door's place (here: a door's socket someone made
// world-writable) gets no keys from a sysop who is not root.
TEST(AttachClientTest, ASocketServedByAnotherUserGetsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to attach as another user";
    Folder folder;
    chmod(folder.path.c_str(), 0755);
    AttachServer door(-1);
    ASSERT_TRUE(door.Listen(folder.File("marchfield-6.sock")));
    // The file mode now lets the other user connect, so it is the identity of the server, root,
    // that RunAttach has to object to.
    chmod(door.Path().c_str(), 0666);
    Terminal terminal;
    const pid_t other = fork();
    if (other == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(RunAttach(folder.path, "6", terminal.keys.read, terminal.screen.write,
                        terminal.messages.write));
    }
    int status = 0;
    // This time the connection gets through, so the door is served while the child runs. WNOHANG
    // makes waitpid return 0 until the child has ended, then its id once, with its status.
    ASSERT_TRUE(ServeUntil(door, [&] { return waitpid(other, &status, WNOHANG) == other; }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), status::kNoPermission);
    EXPECT_EQ(
        terminal.messages.Drain(),
        "marchfield: node 6 is served by user root (0), not by this user: nothing is sent to it\n");
    EXPECT_EQ(terminal.screen.Drain(), "");
}

// Root attaches to any door, so the folder decides whose server gets root's keys: root's, or the
// folder's owner's. Another user's socket in root's folder gets nothing, not even a byte.
TEST(AttachClientTest, RootAttachesOnlyToRootOrTheFoldersOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to serve a socket as another user";
    Folder folder;
    ASSERT_EQ(chmod(folder.path.c_str(), 01777), 0);
    OtherUsersSocket other(folder.File("marchfield-9.sock"), true);
    ASSERT_TRUE(other.made);
    {
        Terminal terminal;
        // Keys are waiting before RunAttach starts, so it would have something to send if it let
        // this server pass.
        ASSERT_EQ(write(terminal.keys.write, "secret", 6), 6);
        close(terminal.keys.write);
        terminal.keys.write = -1;
        EXPECT_EQ(RunAttach(folder.path, "9", terminal.keys.read, terminal.screen.write,
                            terminal.messages.write),
                  status::kNoPermission);
        EXPECT_EQ(terminal.messages.Drain(),
                  "marchfield: node 9 is served by user nobody (65534), who is neither root nor "
                  "the owner of " +
                      folder.path + ": nothing is sent to it\n");
        EXPECT_EQ(terminal.screen.Drain(), "");
    }
    // The same server in a folder of that user's is that user's door.
    ASSERT_EQ(chown(folder.path.c_str(), kNobody, static_cast<gid_t>(-1)), 0);
    Terminal terminal;
    auto attach = std::async(std::launch::async, [&] {
        return RunAttach(folder.path, "9", terminal.keys.read, terminal.screen.write,
                         terminal.messages.write);
    });
    ASSERT_EQ(write(terminal.keys.write, "hello", 5), 5);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (other.Received() != "hello" && std::chrono::steady_clock::now() < deadline) {
        // poll skips a negative descriptor, so this is a 20 ms pause between looks; the 20 s
        // deadline keeps a failure from looping for ever.
        pollfd none{-1, 0, 0};
        poll(&none, 1, 20);
    }
    EXPECT_EQ(other.Received(), "hello");
    // The end of the input is what ends this attach, so it is closed only after the keys have been
    // waited for.
    close(terminal.keys.write);
    terminal.keys.write = -1;
    EXPECT_EQ(attach.get(), status::kOk);
    EXPECT_EQ(terminal.messages.Drain(), "");
}

}  // namespace
}  // namespace marchfield::test
