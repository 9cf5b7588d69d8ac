#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "linux/seat/LocalSeat.h"
#include "linux/seat/Seats.h"
#include "platform/Cp437.h"
#include "support/ScreenCheck.h"
#include "support/VtScreen.h"

namespace marchfield::test {
namespace {

// Terminal colour numbers by name: ANSI orders its colours red-green-blue.
enum Ansi {
    kBlack = 0,
    kRed = 1,
    kGreen = 2,
    kYellow = 3,
    kBlue = 4,
    kMagenta = 5,
    kCyan = 6,
    kWhite = 7,
    kBright = 8
};

// The door's screen drawn on its own terminal alone, as the platform draws it with no seat
// attached.
class OwnTerminal : public SeatScreen {
  public:
    OwnTerminal(int fd, bool render) : seat(fd, render) { Add(seat); }
    bool Renders() const { return seat.Renders(); }
    bool PendingOutput() const { return seat.PendingOutput(); }
    int WriteDescriptor() const { return seat.WriteDescriptor(); }
    void ReleaseTerminal() { seat.ReleaseTerminal(); }
    void ReclaimTerminal() { seat.ReclaimTerminal(); }
    void RestoreTerminal() { seat.RestoreTerminal(); }

    LocalSeat seat;
};

// The console renders into an in-memory file; the test plays that back on a VT screen.
class LocalSeatTest : public ::testing::Test {
  protected:
    LocalSeatTest() : fd_(memfd_create("console", MFD_CLOEXEC)), console_(fd_, true) {}
    ~LocalSeatTest() override { close(fd_); }

    // Everything the console wrote since the last call, fed to the VT screen as well.
    std::string Output() {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            const ssize_t count = pread(fd_, buffer, sizeof buffer, read_);
            if (count <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(count));
            read_ += count;
        }
        vt_.Feed(bytes);
        return bytes;
    }

    std::string FlushAndRead() {
        console_.Flush();
        return Output();
    }

    // Every cell the terminal shows is the model's glyph in the model's colours, the cursor is
    // where the model has it, and nothing was sent that the terminal would take as a control.
    void ExpectTerminalShowsModel() { EXPECT_TRUE(ShowsModel(console_, vt_)); }

    void DrawStatusRows() {
        console_.SetScrollArea(1, 25);
        console_.SetColour(15, 13);
        console_.Locate(24, 1, false);
        console_.Write(std::string(80, ' '));
        console_.Locate(24, 1, false);
        console_.Write("Sysop Sam, Pinewood");
        console_.Locate(25, 1, false);
        console_.Write(std::string(80, ' '));
        console_.Locate(25, 1, false);
        console_.Write("[F2]..User Stats   Time Left:  45 ");
        console_.SetScrollArea(1, 23);
        console_.Locate(1, 1, true);
    }

    int fd_;
    off_t read_ = 0;
    OwnTerminal console_;
    VtScreen vt_;
};

TEST_F(LocalSeatTest, ABrightCyanLineAndARedPieceInTheirColours) {
    console_.SetColour(11, 0);
    console_.Write("Your Army Has 1000 Men");
    console_.NewLine();
    console_.SetColour(12, 0);
    console_.Write("[");
    console_.SetColour(14, 0);
    console_.Write("RETURN");
    console_.SetColour(12, 0);
    console_.Write("]");
    FlushAndRead();

    EXPECT_EQ(vt_.RowText(1).substr(0, 22), "Your Army Has 1000 Men");
    EXPECT_EQ(vt_.At(1, 1).foreground, kCyan + kBright);
    EXPECT_EQ(vt_.At(1, 1).background, kBlack);
    EXPECT_EQ(vt_.At(2, 1).foreground, kRed + kBright);
    EXPECT_EQ(vt_.At(2, 2).foreground, kYellow + kBright);
    EXPECT_EQ(vt_.At(2, 8).foreground, kRed + kBright);
    ExpectTerminalShowsModel();
}

TEST_F(LocalSeatTest, EveryPaletteColourAndBlink) {
    for (int background = 0; background < 16; ++background) {
        console_.Locate(background + 1, 1, true);
        for (int foreground = 0; foreground < 32; ++foreground) {
            console_.SetColour(foreground, background);
            console_.Write("X");
        }
    }
    FlushAndRead();
    EXPECT_EQ(vt_.At(1, 2).foreground, kBlue);
    EXPECT_EQ(vt_.At(1, 5).foreground, kRed);
    EXPECT_EQ(vt_.At(1, 7).foreground, kYellow);
    EXPECT_EQ(vt_.At(2, 1).background, kBlue);
    EXPECT_EQ(vt_.At(14, 1).background, kMagenta + kBright);
    EXPECT_TRUE(vt_.At(1, 17 + 12).blink);
    EXPECT_EQ(vt_.At(1, 17 + 12).foreground, kRed + kBright);
    ExpectTerminalShowsModel();
}

TEST_F(LocalSeatTest, ScrollingStaysInsideRowsOneToTwentyThree) {
    DrawStatusRows();
    FlushAndRead();
    console_.SetColour(11, 0);
    for (int line = 1; line <= 40; ++line) {
        console_.Write("Line " + std::to_string(line));
        console_.NewLine();
        if (line % 3 != 0) FlushAndRead();  // some lines flushed one by one, some in pairs
    }
    FlushAndRead();
    ExpectTerminalShowsModel();
    EXPECT_EQ(vt_.RowText(22).substr(0, 7), "Line 40");
    EXPECT_EQ(vt_.RowText(1).substr(0, 7), "Line 19");
    EXPECT_EQ(vt_.RowText(24).substr(0, 19), "Sysop Sam, Pinewood");
    EXPECT_EQ(vt_.At(24, 1).background, kMagenta + kBright);
    EXPECT_EQ(vt_.At(25, 80).background, kMagenta + kBright);
}

TEST_F(LocalSeatTest, ANewLineScrollsTheTerminalInsteadOfRepaintingIt) {
    DrawStatusRows();
    console_.SetColour(11, 0);
    for (int line = 1; line <= 23; ++line) {
        console_.Write(std::string(60, 'a' + line % 26));
        console_.NewLine();
    }
    FlushAndRead();
    console_.Write("one more line");
    console_.NewLine();
    const std::string bytes = FlushAndRead();
    ExpectTerminalShowsModel();
    EXPECT_NE(bytes.find("\x1b[1;23r"), std::string::npos);
    // The new text, the blanked row and the cursor: far less than the 23 rows a repaint costs.
    EXPECT_LT(bytes.size(), 300u);
}

TEST_F(LocalSeatTest, MoreScrollsThanRowsBetweenFlushes) {
    DrawStatusRows();
    FlushAndRead();
    console_.SetColour(10, 1);
    for (int line = 1; line <= 60; ++line) {
        console_.Write("Row " + std::to_string(line));
        console_.NewLine();
    }
    FlushAndRead();
    ExpectTerminalShowsModel();
}

TEST_F(LocalSeatTest, TextWrapsAtColumnEightyOnAWiderTerminal) {
    vt_ = VtScreen(25, 132);
    console_.SetColour(11, 0);
    console_.Write(std::string(80, '=') + "next row");
    FlushAndRead();
    EXPECT_EQ(vt_.RowText(1), std::string(80, '=') + std::string(52, ' '));
    EXPECT_EQ(vt_.RowText(2).substr(0, 8), "next row");
    EXPECT_FALSE(vt_.AutoWrap());
}

TEST_F(LocalSeatTest, AFullBottomRowNeverScrollsTheTerminal) {
    console_.SetColour(15, 13);
    console_.Locate(25, 1, false);
    console_.Write(std::string(80, '#'));
    console_.Locate(1, 1, false);
    console_.Write(std::string(80, '*'));
    FlushAndRead();
    EXPECT_EQ(vt_.RowText(25), std::string(80, '#'));
    EXPECT_EQ(vt_.RowText(1), std::string(80, '*'));
    ExpectTerminalShowsModel();
}

TEST_F(LocalSeatTest, CallerBytesAreDrawnAsGlyphsNeverAsControls) {
    std::string hostile = "\x1b[2J\x1b]0;owned\x07";
    hostile += '\x9b';
    hostile += "31m";
    hostile += '\0';
    hostile += "\r\n\b\t\x7f\xff\x18\x0e";
    console_.Write(hostile);
    FlushAndRead();
    ExpectTerminalShowsModel();
    EXPECT_EQ(vt_.At(1, 1).glyph, "←");
    EXPECT_EQ(vt_.At(1, 2).glyph, "[");
    EXPECT_EQ(vt_.At(1, 14).glyph, "•");
    EXPECT_EQ(vt_.At(1, 15).glyph, "¢");
}

TEST_F(LocalSeatTest, TheCursorIsShownOrHiddenWhereTheModelHasIt) {
    console_.Locate(7, 33, true);
    FlushAndRead();
    ExpectTerminalShowsModel();
    console_.Locate(24, 1, false);
    FlushAndRead();
    EXPECT_FALSE(vt_.CursorVisible());
    console_.Locate(3, 81, true);  // a full row: the next glyph wraps
    FlushAndRead();
    ExpectTerminalShowsModel();
}

TEST_F(LocalSeatTest, NothingToDrawSendsNothing) {
    console_.Write("steady");
    FlushAndRead();
    EXPECT_EQ(FlushAndRead(), "");
}

// A long run of every console operation, flushed at random points: once the door has drawn
// anything, the terminal must show the model after every flush.
TEST_F(LocalSeatTest, TheTerminalFollowsTheModelThroughAnyMixOfOperations) {
    console_.Write(" ");
    std::mt19937 random(20240601);
    auto pick = [&](int from, int to) {
        return std::uniform_int_distribution<int>(from, to)(random);
    };
    for (int step = 0; step < 3000; ++step) {
        switch (pick(0, 9)) {
            case 0:
            case 1:
            case 2: {
                std::string text;
                for (int i = pick(1, 100); i > 0; --i) text.push_back(char(pick(0, 255)));
                console_.Write(text);
                break;
            }
            case 3:
                console_.NewLine();
                break;
            case 4:
                console_.SetColour(pick(0, 31), pick(0, 15));
                break;
            case 5:
                if (pick(0, 1)) {
                    console_.SetScrollArea(1, 23);
                } else {
                    console_.SetScrollArea(1, 25);
                }
                break;
            case 6:
                if (pick(0, 5) == 0) console_.ClearScrollArea();
                if (pick(0, 20) == 0) console_.ClearScreen();
                break;
            case 7:
                console_.Locate(pick(1, 25), pick(1, 81), pick(0, 1) == 1);
                break;
            default:
                FlushAndRead();
                ASSERT_TRUE(ShowsModel(console_, vt_)) << "step " << step;
                break;
        }
    }
}

TEST_F(LocalSeatTest, TheShellGetsAPlainTerminalAndComingBackRepaintsEverything) {
    DrawStatusRows();
    console_.SetColour(11, 0);
    console_.Write("Type EXIT to return");
    console_.NewLine();
    FlushAndRead();

    console_.ReleaseTerminal();
    Output();
    EXPECT_EQ(vt_.ScrollTop(), 1);
    EXPECT_EQ(vt_.ScrollBottom(), 25);
    EXPECT_TRUE(vt_.AutoWrap());
    EXPECT_TRUE(vt_.CursorVisible());
    EXPECT_EQ(vt_.CursorRow(), 2);
    EXPECT_EQ(vt_.CursorColumn(), 1);

    // The shell writes whatever it likes; the model knows nothing of it.
    vt_.Feed("\x1b[0;32m$ ls -l\r\ntotal 0\r\n$ exit\r\n");
    console_.ReclaimTerminal();
    FlushAndRead();
    ExpectTerminalShowsModel();
}

// A door that ends before it has put anything on its console (a line that could not be had, a
// wait for a caller given up) leaves the sysop's screen as it was, with whatever was written
// there meanwhile: not cleared, not painted, not even reset. A colour chosen alone is nothing
// drawn.
TEST_F(LocalSeatTest, AConsoleNothingWasPutOnDrawsNothingAtAll) {
    console_.SetColour(13, 0);
    EXPECT_EQ(FlushAndRead(), "");
    console_.RestoreTerminal();
    EXPECT_EQ(Output(), "");
}

// A cursor moved is something put on the console: from then on the terminal shows the model.
TEST_F(LocalSeatTest, ACursorMovedAloneIsDrawn) {
    console_.Locate(3, 5, false);
    EXPECT_NE(FlushAndRead(), "");
    ExpectTerminalShowsModel();
}

TEST_F(LocalSeatTest, TheEndLeavesTheTerminalAsItWasFound) {
    DrawStatusRows();
    console_.Locate(2, 1, false);
    console_.Write("Closing");
    console_.RestoreTerminal();
    const std::string bytes = Output();
    ASSERT_GE(bytes.size(), kTerminalResetSequence.size());
    EXPECT_EQ(bytes.substr(bytes.size() - kTerminalResetSequence.size()), kTerminalResetSequence);
    EXPECT_EQ(vt_.Unexpected(), std::vector<std::string>{});
    // The cursor ends on a fresh line below the door's rows, the whole screen moved up by one.
    EXPECT_EQ(vt_.RowText(1).substr(0, 7), "Closing");
    EXPECT_EQ(vt_.RowText(23).substr(0, 9), "Sysop Sam");
    EXPECT_EQ(vt_.RowText(25), std::string(80, ' '));
    EXPECT_EQ(vt_.CursorRow(), 25);
    EXPECT_EQ(vt_.CursorColumn(), 1);
    EXPECT_EQ(vt_.ScrollTop(), 1);
    EXPECT_EQ(vt_.ScrollBottom(), 25);
    EXPECT_TRUE(vt_.AutoWrap());
    EXPECT_TRUE(vt_.CursorVisible());
    // Nothing is drawn after the end.
    console_.Write("late");
    EXPECT_EQ(FlushAndRead(), "");
}

TEST(LocalSeatHeadlessTest, OutputThatIsNotATerminalGetsNothing) {
    const int fd = memfd_create("console", MFD_CLOEXEC);
    OwnTerminal console(fd, false);
    console.SetColour(11, 0);
    console.Write("nobody sees this");
    console.NewLine();
    console.Flush();
    console.RestoreTerminal();
    EXPECT_EQ(lseek(fd, 0, SEEK_END), 0);
    EXPECT_EQ(console.RowText(1).substr(0, 16), "nobody sees this");
    close(fd);
}

// The sysop's terminal as a pseudo-terminal. Until the test reads its master it is a frozen
// window or a stalled link, which takes a few dozen KiB and then nothing more.
class LocalSeatPtyTest : public ::testing::Test {
  protected:
    LocalSeatPtyTest() {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
        termios modes{};
        tcgetattr(slave_, &modes);
        cfmakeraw(&modes);
        tcsetattr(slave_, TCSANOW, &modes);
        fcntl(master_, F_SETFL, O_NONBLOCK);
        // A console that blocks in write() would hang here for ever: the alarm ends the test as
        // failed instead, far beyond anything the renders need.
        alarm(120);
    }
    ~LocalSeatPtyTest() override {
        alarm(0);
        close(master_);
        close(slave_);
    }

    // A whole screen of random glyphs in random colours, so every render is a large one.
    void PaintAtRandom(OwnTerminal& console) {
        for (int row = 1; row <= 25; ++row) {
            console.Locate(row, 1, false);
            for (int column = 1; column <= 80; ++column) {
                console.SetColour(Pick(0, 31), Pick(0, 15));
                console.Write(std::string(1, char(Pick(0, 255))));
            }
        }
        console.Locate(Pick(1, 23), Pick(1, 80), true);
    }

    // The terminal reads again: what the master holds is played on `vt` while the console is
    // flushed, until the terminal shows the model (false when it never does).
    bool CatchUp(OwnTerminal& console, VtScreen& vt, std::string& received) {
        for (int round = 0; round < 3000; ++round) {
            console.Flush();
            if (ReadSome(vt, received)) continue;
            if (!console.PendingOutput() && ShowsModel(console, vt)) return true;
        }
        return false;
    }

    // Reads the master until what it received ends with `end`; false when it never does.
    bool ReadUntilEndsWith(std::string_view end, VtScreen& vt, std::string& received) {
        for (int round = 0; round < 3000 && !received.ends_with(end); ++round) {
            ReadSome(vt, received);
        }
        return received.ends_with(end);
    }

    // Flushes the console and reads the master until what it received holds `needle`; false
    // when it never does.
    bool FlushUntilReceived(OwnTerminal& console, const std::string& needle, VtScreen& vt,
                            std::string& received) {
        for (int round = 0; round < 3000; ++round) {
            if (received.find(needle) != std::string::npos) return true;
            console.Flush();
            ReadSome(vt, received);
        }
        return false;
    }

    // What the master holds, waiting a little for the first byte; false when nothing came.
    bool ReadSome(VtScreen& vt, std::string& received) {
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, 10) <= 0) return false;
        char buffer[65536];
        const ssize_t count = read(master_, buffer, sizeof buffer);
        if (count <= 0) return false;
        received.append(buffer, static_cast<std::size_t>(count));
        vt.Feed(std::string_view(buffer, static_cast<std::size_t>(count)));
        return true;
    }

    int Pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random_); }

    int master_ = -1;
    int slave_ = -1;
    std::mt19937 random_{4242};
};

TEST_F(LocalSeatPtyTest, RendersNeverBlockAndTheTerminalIsDrawnFromTheModelOnceItDrains) {
    OwnTerminal console(slave_, true);
    ShownScreen fresh;
    std::size_t frame = 0;
    for (int paint = 0; paint < 300; ++paint) {
        PaintAtRandom(console);
        console.Flush();
        frame = std::max(frame, Render(console, fresh).size());
        fresh.MarkUnknown();
    }
    EXPECT_TRUE(console.PendingOutput());
    // The console writes through a descriptor of its own; the one it shares with the programs
    // around it (the board's shell) stays as they made it.
    EXPECT_NE(console.WriteDescriptor(), slave_);
    EXPECT_EQ(fcntl(slave_, F_GETFL) & O_NONBLOCK, 0);

    VtScreen vt;
    std::string received;
    ASSERT_TRUE(CatchUp(console, vt, received));
    EXPECT_TRUE(ShowsModel(console, vt));
    // What the terminal got is what it held, the rest of one render and the model once: a few
    // screens' worth, not the 300 drawn meanwhile.
    EXPECT_LT(received.size(), 8 * frame) << frame;
}

TEST_F(LocalSeatPtyTest, TheEndDoesNotWaitForAStalledTerminal) {
    OwnTerminal console(slave_, true);
    while (!console.PendingOutput()) {
        PaintAtRandom(console);
        console.Flush();
    }
    console.RestoreTerminal();
    EXPECT_FALSE(console.Renders());
    EXPECT_FALSE(console.PendingOutput());
    EXPECT_EQ(console.WriteDescriptor(), -1);
}

// A stalled terminal that drains before the end still gets the last screen and the reset.
TEST_F(LocalSeatPtyTest, ATerminalThatDrainsBeforeTheEndIsResetAfterTheLastScreen) {
    OwnTerminal console(slave_, true);
    while (!console.PendingOutput()) {
        PaintAtRandom(console);
        console.Flush();
    }
    VtScreen vt;
    std::string received;
    ASSERT_TRUE(CatchUp(console, vt, received));
    console.Locate(2, 1, true);
    console.Write("Closing");
    console.RestoreTerminal();
    ASSERT_TRUE(ReadUntilEndsWith(kTerminalResetSequence, vt, received));
    EXPECT_EQ(vt.Unexpected(), std::vector<std::string>{});
    EXPECT_EQ(vt.RowText(1).substr(0, 7), "Closing");  // the whole screen moved up by one
    EXPECT_TRUE(vt.AutoWrap());
    EXPECT_EQ(vt.ScrollBottom(), 25);
}

// Whatever the terminal had not taken when the door takes it back (after the shell, after a
// resize) is dropped, and the repaint begins by ending a sequence the drop may have cut.
TEST_F(LocalSeatPtyTest, TakingAStalledTerminalBackDropsWhatItHadNotTaken) {
    OwnTerminal console(slave_, true);
    while (!console.PendingOutput()) {
        PaintAtRandom(console);
        console.Flush();
    }
    console.ReclaimTerminal();
    EXPECT_FALSE(console.PendingOutput());
    PaintAtRandom(console);
    VtScreen vt;
    std::string received;
    const std::string repaint = "\x18\x1b[?7l\x1b[0m\x1b[r\x1b[H\x1b[2J";
    ASSERT_TRUE(FlushUntilReceived(console, repaint, vt, received));
    // From the repaint on, the terminal shows the model.
    VtScreen fresh;
    fresh.Feed(received.substr(received.find(repaint)));
    std::string more;
    ASSERT_TRUE(CatchUp(console, fresh, more));
}

// A descriptor the console cannot open a private twin of (a pipe here) is made non-blocking only
// for the time of each write: the programs sharing it find it as they left it.
TEST_F(LocalSeatPtyTest, ASharedDescriptorIsNonBlockingOnlyWhileItIsWritten) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    {
        OwnTerminal console(ends[1], true);
        EXPECT_EQ(console.WriteDescriptor(), ends[1]);
        while (!console.PendingOutput()) {
            PaintAtRandom(console);
            console.Flush();
            ASSERT_EQ(fcntl(ends[1], F_GETFL) & O_NONBLOCK, 0);
        }
        PaintAtRandom(console);
        console.Flush();
        EXPECT_TRUE(console.PendingOutput());
        EXPECT_EQ(fcntl(ends[1], F_GETFL) & O_NONBLOCK, 0);
    }
    close(ends[0]);
    close(ends[1]);
}

// A window that changed size is drawn at its new size when the door takes it back.
TEST_F(LocalSeatPtyTest, ATerminalTakenBackIsAskedItsSize) {
    OwnTerminal console(slave_, true);
    console.SetColour(14, 1);
    console.Write(std::string(80, '='));
    console.Locate(22, 70, true);
    VtScreen vt;
    std::string received;
    ASSERT_TRUE(CatchUp(console, vt, received));

    winsize size{};
    size.ws_row = 20;
    size.ws_col = 60;
    ioctl(slave_, TIOCSWINSZ, &size);
    console.ReclaimTerminal();
    VtScreen small(20, 60);
    small.Feed("stale text of the old size");
    std::string after;
    ASSERT_TRUE(CatchUp(console, small, after));
    EXPECT_EQ(small.RowText(1), std::string(60, '='));
}

}  // namespace
}  // namespace marchfield::test
