// The one end-to-end fixture: the real binary started in a folder of its own, with its drop
// files, a caller on a pseudo-terminal and the sysop's console either in a tmux pane (as a sysop
// sees it) or nowhere (headless, with the standard streams and descriptors the test gives it).
// Every wait here is for a condition, with a generous time-out: never for a length of time.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/PtyPeer.h"
#include "support/Tmux.h"
#include "support/VtScreen.h"

namespace marchfield::test {

inline constexpr std::chrono::seconds kE2eTimeout{20};

// How the door is started; set the fields by name (designated initialisers would warn under
// -Wextra for those left out).
struct DoorCommand {
    std::vector<std::string> arguments = {"LAUNCH.TXT"};  // after the program's name
    // Variables set for the door alone, on top of the test's own environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // In a pane: shell text run before the door and after it (once its status is recorded), in
    // the same terminal, e.g. "stty -g > before.txt".
    std::string before;
    std::string after;
    // In a pane: shell redirections for the door's standard streams, e.g. "2> stderr.txt".
    std::string redirections;
    // Headless: the door's descriptor number -> the test's descriptor it gets (a copy; -1 closes
    // it). Standard streams not named here are /dev/null; every other descriptor of the test is
    // closed in the door.
    std::map<int, int> descriptors;
    // Headless: a terminal device the door gets as its controlling terminal (empty: none at all).
    std::string controllingTerminal;
    // Headless: the user and group the door runs as (-1: the test's own); needs root.
    int user = -1;
    int group = -1;
    int width = 80;
    int height = 25;
};

// Polls `condition` until it holds; false at the time-out.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = kE2eTimeout);

// The shell's quoting of one word.
std::string ShellQuoted(const std::string& word);

// A pane's rows as cells and colours: each captured row is played in at its own row, as tmux's
// colours carry over from one row to the next in a capture.
VtScreen PaneCells(TmuxSession& pane, int rows = 25, int columns = 80);
// A pane's rows as text, exactly `rows` of them.
std::vector<std::string> PaneRows(TmuxSession& pane, int rows = 25);
// The figure after "Time Left: " on the status bar's last row, or -1 when there is none.
int TimeLeftShown(TmuxSession& pane);
// The first row (from 1) of `screen` that holds `text`; 0 when none does.
int RowOf(const VtScreen& screen, const std::string& text);
// How often `needle` occurs in `text`.
std::size_t CountOf(const std::string& text, const std::string& needle);

class E2eTest : public ::testing::Test {
  protected:
    // A fresh folder with an admitted caller's drop files ready to be written (not yet on disk):
    // the caller's line is the pseudo-terminal `caller`.
    E2eTest();
    ~E2eTest() override;

    // ---- the folder
    std::filesystem::path Path(const std::string& name) const { return folder / name; }
    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const;
    // PINEWOOD.CFG (unless `withConfig` is false), LAUNCH.TXT and CALLINFO.BBS from the fields.
    void WriteDropFiles(bool withConfig = true) const;
    // A file of the sources' sample/ folder copied into the folder.
    void CopySample(const std::string& name) const;
    std::string ErrorLog() const { return ReadFile("PINEWOOD.ERR"); }
    // A file of the folder opened for the door to write (a standard stream, say); the test's
    // descriptor stays open until the fixture ends.
    int OpenForWriting(const std::string& name);

    // ---- the door
    // In a tmux pane of the command's size, as the sysop's console; `pane` is set.
    void StartInPane(const DoorCommand& command = {});
    // With no console at all: the door's own child process, in a session of its own.
    void StartHeadless(const DoorCommand& command = {});
    // The door's process (the pane's door once it has started): -1 when it never starts.
    pid_t DoorPid();
    // The door's exit status as a shell reports it (128+N for a signal N); -1 when it has not
    // ended by the time-out. The caller goes on reading meanwhile, as a caller's terminal does.
    int ExitStatus(std::chrono::milliseconds timeout = kE2eTimeout);

    // ---- the console in the pane
    // Waits for the pane to show `text`; fails the test with the pane's text when it never does.
    ::testing::AssertionResult PaneShows(const std::string& text);
    VtScreen Cells() { return PaneCells(*pane, height_, width_); }
    std::vector<std::string> Rows() { return PaneRows(*pane, height_); }

    std::filesystem::path folder;
    PtyPeer caller;
    std::array<std::string, 5> config = {"Sysop Sam", "Pinewood Hollow", "unused", "0", "10"};
    std::array<std::string, 30> callerInfo;
    std::string speedOverride;  // line 2 of the launch file
    std::unique_ptr<TmuxSession> pane;

  private:
    void StopHeadlessDoor();

    pid_t child_ = -1;  // the headless door
    int childStatus_ = -1;
    int width_ = 80;
    int height_ = 25;
    std::vector<int> openFiles_;
};

}  // namespace marchfield::test
