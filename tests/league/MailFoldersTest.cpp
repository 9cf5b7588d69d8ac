// The league's mail side on real folders: flow files and .bsy locks in a BinkleyTerm-style
// outbound, the inbound scan that leaves other programs' files alone, the spool, and the folders
// packets are kept aside in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "league/mail/Bso.h"
#include "league/mail/Inbound.h"
#include "league/mail/KeptAside.h"
#include "league/mail/Spool.h"
#include "league/mail/StepLock.h"
#include "support/DropFileFolder.h"

namespace marchfield::test {
namespace {

using league::FlowPaths;
using league::HandOver;
using league::NodeAddress;

namespace fs = std::filesystem;

// Read anew at each call, so the answer follows the folder the process is in at that moment. The
// tests use it to build the absolute paths that flow files and spool listings are expected to
// hold.
std::string Here() {
    return fs::current_path().string();
}

TEST(BsoTest, FlowFilesAreNamedByNetAndNodeInHexWithPointsAndOtherZonesApart) {
    struct Case {
        const char* name;
        NodeAddress node;
        const char* flow;
        const char* busy;
    };
    // Net and node are each four hex digits, and a point is eight digits in a .pnt folder named
    // after its node. Node 4096/255 gives 1000 and 00ff, so 100000ff; net 5020 gives 139c; point
    // 17 gives 00000011. A zone other than the default 99 is added to the outbound's name as three
    // hex digits, so zone 21 gives out.015.
    const Case cases[] = {
        {"a node of the default zone", {99, 1, 3, 0}, "out/00010003.flo", "out/00010003.bsy"},
        {"net and node past nine", {99, 4096, 255, 0}, "out/100000ff.flo", "out/100000ff.bsy"},
        {"a point",
         {99, 1, 3, 17},
         "out/00010003.pnt/00000011.flo",
         "out/00010003.pnt/00000011.bsy"},
        {"another zone", {21, 1, 100, 0}, "out.015/00010064.flo", "out.015/00010064.bsy"},
        {"a point of another zone",
         {2, 5020, 1, 2},
         "out.002/139c0001.pnt/00000002.flo",
         "out.002/139c0001.pnt/00000002.bsy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outbound is passed with a trailing slash on purpose: the zone suffix has to join the
        // folder's own name, giving out.015 and not out/.015.
        const FlowPaths paths = league::FlowPathsOf("out/", 99, c.node);
        EXPECT_EQ(paths.flow, c.flow);
        EXPECT_EQ(paths.busy, c.busy);
        EXPECT_EQ(paths.folder, fs::path(c.flow).parent_path().string());
    }
}

TEST(BsoTest, HandingOverNamesEachFileOnceUnderTheNodesLockAndRemovesTheLock) {
    CurrentFolder folder;
    fs::create_directory("out");
    const std::string outbound = Here() + "/out";
    // The address is a point, so its files belong in a .pnt folder below the outbound. Only the
    // outbound itself exists here, which leaves the creation of that folder to HandToMailer.
    const FlowPaths paths = league::FlowPathsOf(outbound, 99, {99, 1, 3, 17});
    std::string failure;
    const std::vector<std::string> first = {"/srv/a/league/spool/99-1-3-17/A.CWL"};
    ASSERT_EQ(league::HandToMailer(paths, first, failure), HandOver::kHanded) << failure;
    EXPECT_EQ(ReadWholeFile(paths.flow), "^/srv/a/league/spool/99-1-3-17/A.CWL\n");
    EXPECT_FALSE(fs::exists(paths.busy));

    // A flow file the mailer wrote without a last line end, and a line it already sent.
    WriteFile(paths.flow, ReadWholeFile(paths.flow) + "~/srv/sent/old.pkt\n/srv/mail/x.su0");
    // A.CWL already has its line and must not get a second one; only B.CWL is new. As the file now
    // ends without a line end, one has to be written before B's line, or B would be glued to the
    // path of x.su0.
    const std::vector<std::string> again = {"/srv/a/league/spool/99-1-3-17/A.CWL",
                                            "/srv/a/league/spool/99-1-3-17/B.CWL"};
    ASSERT_EQ(league::HandToMailer(paths, again, failure), HandOver::kHanded) << failure;
    EXPECT_EQ(ReadWholeFile(paths.flow),
              "^/srv/a/league/spool/99-1-3-17/A.CWL\n~/srv/sent/old.pkt\n/srv/mail/x.su0\n"
              "^/srv/a/league/spool/99-1-3-17/B.CWL\n");
    // Reading the names back drops the leading ^, takes a line without a mark as it is, and leaves
    // out the ~ line, since that file has already been sent.
    EXPECT_EQ(league::FilesNamedIn(paths.flow),
              (std::vector<std::string>{"/srv/a/league/spool/99-1-3-17/A.CWL", "/srv/mail/x.su0",
                                        "/srv/a/league/spool/99-1-3-17/B.CWL"}));
    EXPECT_FALSE(fs::exists(paths.busy));
}

TEST(BsoTest, ABusyNodeIsLeftAsItWasWithItsLockInPlace) {
    CurrentFolder folder;
    const FlowPaths paths = league::FlowPathsOf(Here() + "/out", 99, {21, 1, 100, 0});
    fs::create_directories(paths.folder);
    // The lock belongs to someone else, so both its presence and its content must survive the
    // call. The flow file is compared too, because a mailer may be reading it while the lock
    // stands.
    WriteFile(paths.busy, "4242\n");
    WriteFile(paths.flow, "^/srv/mail/x.pkt\n");
    std::string failure;
    EXPECT_EQ(league::HandToMailer(paths, {"/srv/a/league/spool/21-1-100/A.CWL"}, failure),
              HandOver::kBusy);
    EXPECT_EQ(ReadWholeFile(paths.flow), "^/srv/mail/x.pkt\n");
    EXPECT_EQ(ReadWholeFile(paths.busy), "4242\n");

    // With the lock gone the very same call succeeds, which shows that a busy answer leaves
    // nothing behind that would hinder a later try.
    fs::remove(paths.busy);
    EXPECT_EQ(league::HandToMailer(paths, {"/srv/a/league/spool/21-1-100/A.CWL"}, failure),
              HandOver::kHanded);
    EXPECT_EQ(ReadWholeFile(paths.flow), "^/srv/mail/x.pkt\n^/srv/a/league/spool/21-1-100/A.CWL\n");
}

TEST(BsoTest, AnOutboundThatCannotBeWrittenIsAFailureNotAHandOver) {
    CurrentFolder folder;
    // A plain file in the folder's place makes every create below it fail, even for root, whom
    // permission bits would not stop.
    WriteFile("out", "a file where the outbound should be");
    std::string failure;
    EXPECT_EQ(league::HandToMailer(league::FlowPathsOf(Here() + "/out", 99, {99, 1, 3, 0}),
                                   {"/x/A.CWL"}, failure),
              HandOver::kFailed);
    EXPECT_NE(failure.find("out"), std::string::npos) << failure;
}

TEST(SpoolTest, PacketsAreWrittenWholeInTheirPeersFolderAndListedByAbsolutePath) {
    CurrentFolder folder;
    league::Spool spool("league/spool");
    std::string failure;
    // B goes in before A so that the listing below proves its order comes from the names, not from
    // the order of writing. The second A replaces the first, and the point's packet lands in a
    // folder of its own, 99-1-4-2.
    ASSERT_TRUE(spool.Put({99, 1, 3, 0}, "B.CWL", "second\n", failure)) << failure;
    ASSERT_TRUE(spool.Put({99, 1, 3, 0}, "A.CWL", "first\n", failure)) << failure;
    ASSERT_TRUE(spool.Put({99, 1, 3, 0}, "A.CWL", "first again\n", failure)) << failure;
    ASSERT_TRUE(spool.Put({99, 1, 4, 2}, "A.CWL", "for a point\n", failure)) << failure;
    // A dot name with a random tail stands for a write that was cut short. Waiting must leave it
    // out, or half a packet would be handed to the mailer.
    WriteFile("league/spool/99-1-3/.C.CWL.x1y2z3", "half written");

    const auto waiting = spool.Waiting({99, 1, 3, 0}, failure);
    ASSERT_TRUE(waiting) << failure;
    // The spool was opened with a relative path, yet the listing is absolute: the flow file that
    // takes these names is read by another program, which may run in a different folder.
    EXPECT_EQ(*waiting, (std::vector<std::string>{Here() + "/league/spool/99-1-3/A.CWL",
                                                  Here() + "/league/spool/99-1-3/B.CWL"}));
    EXPECT_EQ(ReadWholeFile("league/spool/99-1-3/A.CWL"), "first again\n");
    EXPECT_EQ(ReadWholeFile("league/spool/99-1-4-2/A.CWL"), "for a point\n");
    struct stat status;
    ASSERT_EQ(::stat("league/spool/99-1-3/A.CWL", &status), 0);
    // Everyone may read the packet and only its owner may write it. A temporary file made by
    // mkstemp starts as 0600, so the mode has to be widened before another account can read it.
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    // A peer that never had a packet has no folder, and that counts as an empty list, not as a
    // failure.
    const auto none = spool.Waiting({99, 1, 5, 0}, failure);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(InboundTest, OnlyThisLeaguesPacketsAreFoundAndNothingElseIsTouched) {
    CurrentFolder folder;
    fs::create_directories("secure");
    fs::create_directories("insecure");
    struct File {
        const char* path;
        std::string bytes;
        bool ours;
    };
    // The first entry gives its length because its bytes contain NULs; built from the bare
    // literal, the string would end after one byte.
    const std::vector<File> files = {
        {"secure/00a1b2c3.pkt", std::string("\x02\x00\x01\x00 echomail packet", 18), false},
        {"secure/0000fe01.su0", "PK\x03\x04 a bundle", false},
        {"secure/ab123456.tic", "Area FILES\r\nFile nodelist.z07\r\n", false},
        {"secure/NODELIST.007", ";A FidoNet Nodelist\r\n", false},
        {"secure/A1B2C3D4.CWL", "MARCHFIELD-LEAGUE 1 CWL\nrecord\n", true},
        {"secure/e5f6a7b8.cwl", "marchfield-league 1 cwl\nrecord\n", true},
        {"secure/E5F6A7B9.CwL", "MARCHFIELD-LEAGUE 1 OTHER\nanother league\n", false},
        {"secure/.A1B2C3D5.CWL", "MARCHFIELD-LEAGUE 1 CWL\nstill arriving\n", false},
        {"insecure/0A0B0C0D.CWL", "MARCHFIELD-LEAGUE 1 CWL\n", true},
        {"insecure/0A0B0C0E.CWL", "", false},
    };
    for (const File& file : files) WriteFile(file.path, file.bytes);
    fs::create_directory("secure/00000000.CWL");  // a folder of a packet's name
    // The link's name fits and the file it points to is a true packet, so only a look at the
    // entry's own type can keep it out of the result.
    fs::create_symlink(Here() + "/secure/A1B2C3D4.CWL", "insecure/1A2B3C4D.CWL");
    // Opening a FIFO for reading normally blocks until a writer comes, so a scan that opened
    // entries before checking their type could hang here.
    ASSERT_EQ(::mkfifo("insecure/2A2B3C4D.CWL", 0600), 0);
    ::chmod("secure/ab123456.tic", 0400);

    const league::PacketTests tests{
        [](std::string_view name) {
            // The length is checked first because substr(8) throws on a name shorter than eight
            // characters. It also turns away .A1B2C3D5.CWL, which has thirteen.
            return name.size() == 12 && (name.substr(8) == ".CWL" || name.substr(8) == ".cwl" ||
                                         name.substr(8) == ".CwL");
        },
        [](std::string_view line) {
            std::string upper(line);
            // The cast to unsigned char is needed because toupper is undefined for negative
            // values, and the first line of a foreign file may hold any byte.
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return upper == "MARCHFIELD-LEAGUE 1 CWL";
        }};
    std::vector<std::string> failures;
    // The missing folder comes last in the list and costs one message, while the packets of the
    // other two are still returned.
    const std::vector<league::InboundPacket> found =
        league::FindPackets({"secure", "insecure", "missing"}, tests, failures);
    std::vector<std::string> names;
    for (const league::InboundPacket& packet : found) names.push_back(packet.path);
    // Folders keep the order they were passed in, and within a folder names sort by byte, so the
    // capital A comes before the small e.
    EXPECT_EQ(names, (std::vector<std::string>{"secure/A1B2C3D4.CWL", "secure/e5f6a7b8.cwl",
                                               "insecure/0A0B0C0D.CWL"}));
    EXPECT_EQ(failures, std::vector<std::string>{"inbound 'missing' is not a folder"});
    for (const File& file : files) {
        SCOPED_TRACE(file.path);
        EXPECT_EQ(ReadWholeFile(file.path), file.bytes);
    }
    struct stat status;
    ASSERT_EQ(::stat("secure/ab123456.tic", &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0400u);
}

TEST(KeptAsideTest, RefusedPacketsAreKeptThirtyDaysAtMostAndWithinTheirTotalSize) {
    CurrentFolder folder;
    fs::create_directory("in");
    const std::int64_t day = 24 * 3600;
    const std::int64_t now = 2000000000;
    league::KeptAside refused("league/refused", league::kRefusedDays * day, 2000);
    std::string failure;
    struct Packet {
        const char* name;
        std::int64_t at;
        std::size_t size;
    };
    const Packet packets[] = {
        {"OLD.CWL", now - 31 * day, 10},   // past thirty days
        {"EDGE.CWL", now - 30 * day, 10},  // exactly thirty days: kept
        {"BIG.CWL", now - 20 * day, 600},  // the oldest of what is over the size
        {"NEW.CWL", now - day, 500},
        {"NEW.CWL", now - day, 300},  // the same name again keeps both
    };
    // Keep moves the packet out of the inbound, so the second NEW.CWL can be written under the
    // same name. Both carry the same time as well, so the stored names need something more to tell
    // them apart.
    for (const Packet& packet : packets) {
        WriteFile("in/" + std::string(packet.name), std::string(packet.size, 'x'));
        ASSERT_TRUE(refused.Keep("in/" + std::string(packet.name), packet.name, packet.at, failure))
            << failure;
        EXPECT_FALSE(fs::exists("in/" + std::string(packet.name)));
    }
    // Sizes are added because OriginalName gives the same text for both NEW packets. The entries
    // stay in a named variable since the loop walks a reference into it, and value() throws if the
    // folder could not be listed.
    const auto keptNames = [&](league::KeptAside& kept) {
        std::vector<std::string> names;
        const auto entries = kept.Kept(failure);
        for (const league::FolderEntry& entry : entries.value()) {
            names.push_back(league::KeptAside::OriginalName(entry.name) + " " +
                            std::to_string(entry.size));
        }
        return names;
    };
    // OLD goes by age alone: the remaining 10 + 600 + 500 + 300 = 1410 bytes are within the limit
    // of 2000.
    ASSERT_TRUE(refused.Prune(now, failure)) << failure;
    EXPECT_EQ(keptNames(refused), (std::vector<std::string>{"EDGE.CWL 10", "BIG.CWL 600",
                                                            "NEW.CWL 300", "NEW.CWL 500"}));

    // Over the size the oldest go first, however small.
    league::KeptAside smaller("league/refused", league::kRefusedDays * day, 900);
    // A second object over the same folder sees the same packets, so what is kept lives on disk.
    // From 1410 bytes, dropping EDGE leaves 1400 and dropping BIG leaves 800, which fits in 900.
    // EDGE goes although its 10 bytes would have fitted beside the NEW packets.
    ASSERT_TRUE(smaller.Prune(now, failure)) << failure;
    EXPECT_EQ(keptNames(smaller), (std::vector<std::string>{"NEW.CWL 300", "NEW.CWL 500"}));
}

TEST(KeptAsideTest, APacketOnAnotherFileSystemIsCopiedWholeAndThenRemoved) {
    CurrentFolder folder;
    // On Linux /dev/shm is usually a memory file system, apart from the disk. The process id keeps
    // runs at the same time from sharing a folder.
    const fs::path other = fs::path("/dev/shm") / ("marchfield-kept-" + std::to_string(::getpid()));
    struct stat here, there;
    std::error_code made;
    // A rename cannot cross file systems, so the copying path is reached only if the two device
    // numbers differ. Where they match, the test would pass without trying it and is skipped
    // instead.
    if (!fs::create_directory(other, made) || ::stat(".", &here) != 0 ||
        ::stat(other.c_str(), &there) != 0 || here.st_dev == there.st_dev) {
        fs::remove_all(other, made);
        GTEST_SKIP() << "no second file system to move from";
    }
    std::string bytes;
    // Numbered lines make each stretch of the content different, so a block lost, repeated or
    // swapped in copying shows up in the comparison.
    for (int n = 0; bytes.size() < 300000; ++n) bytes += "R line " + std::to_string(n) + "\n";
    WriteFile((other / "A1B2C3D4.MFL").string(), bytes);
    league::KeptAside refused("league/refused", 0, 0);
    std::string failure;
    ASSERT_TRUE(refused.Keep((other / "A1B2C3D4.MFL").string(), "A1B2C3D4.MFL", 1000, failure))
        << failure;
    EXPECT_FALSE(fs::exists(other / "A1B2C3D4.MFL"));
    EXPECT_EQ(ReadWholeFile("league/refused/1000-A1B2C3D4.MFL"), bytes);
    // One entry alone means that no temporary copy was left beside the finished packet.
    EXPECT_EQ(std::distance(fs::directory_iterator("league/refused"), fs::directory_iterator()), 1);
    fs::remove_all(other, made);
}

TEST(KeptAsideTest, HeldPacketsAreNeverPruned) {
    CurrentFolder folder;
    // Zero for the age and zero for the size mean no limit. Taken literally, either would remove
    // this packet, which is dated 1000, holds 5000 bytes and is pruned at 2000000000.
    league::KeptAside held("league/held", 0, 0);
    std::string failure;
    WriteFile("A.CWL", std::string(5000, 'n'));
    ASSERT_TRUE(held.Keep("A.CWL", "A.CWL", 1000, failure)) << failure;
    ASSERT_TRUE(held.Prune(2000000000, failure));
    EXPECT_EQ(ReadWholeFile("league/held/1000-A.CWL"), std::string(5000, 'n'));
}

TEST(StepLockTest, ASecondStepWaitsItsTimeAndIsBusyWhileTheFirstHoldsTheLock) {
    CurrentFolder folder;
    std::string failure;
    league::StepLock first;
    ASSERT_EQ(first.Take("step.lock", 1, failure), league::StepLock::Result::kTaken);
    {
        // Both locks live in one process, so the lock must not be one the process as a whole owns:
        // a plain fcntl record lock would let the second in.
        league::StepLock second;
        EXPECT_EQ(second.Take("step.lock", 1, failure), league::StepLock::Result::kBusy);
    }
    league::StepLock third;
    // A folder that does not exist is reported as a failure and not as busy, so a caller can tell
    // a wrong path from a step still at work.
    EXPECT_EQ(third.Take("missing/step.lock", 1, failure), league::StepLock::Result::kFailed);
}

}  // namespace
}  // namespace marchfield::test
