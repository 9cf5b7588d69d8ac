// The door's shared state and its routines: the one Door of a run, made over a Platform by
// RunOneDoor (and by each test). The routines keep the door's own names and most take no arguments:
// they talk through the fields below; the few that take one (ErrorTrap, SendToCaller) are handed a
// failure or bytes that no field keeps. The routine groups are chapters of this one class, each
// defined in the files of its folder (door/, terminal/, sysop/, exit/, and game/ for PlayGame), and
// any of them may call any other.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "door/CommandLine.h"
#include "door/DoorTypes.h"
#include "platform/ErrorNumbers.h"
#include "platform/Keys.h"
#include "platform/Platform.h"
#include "platform/Records.h"
#include "terminal/EscapeSequence.h"

namespace marchfield {

// The caller's colour sequences, empty when the caller has not asked for colour.
struct AnsiColourSet {
    std::string blue, green, cyan, red, magenta, yellow, white;
};

// The sequences a caller who asked for colour gets: bright on black.
AnsiColourSet CallerColours();

class Door;
// One of the door's routines, which take no arguments: a hot key's handler, the colour of a piece
// of the game's text.
using Routine = void (Door::*)();

struct HotKey {
    std::string key;
    Routine handler = nullptr;
    bool enabled = false;
    bool running = false;
};

class Door {
  public:
    // The command line as one text: LOCAL or the launch file, as the door has always taken it.
    Door(Platform& platform, std::string commandLine);
    // The parsed command line: a drop file named directly and the caller's line as an option
    // names it come in here too.
    Door(Platform& platform, CommandLineOptions options);

    // The main sequence: start-up, screen set-up, the game, the return to the BBS. Returns the
    // process's exit status: 0 after ReturnToBbs, non-zero after a fatal error.
    int Run();

    // ---- door/: start-up (configuration, caller information, time limit, line, access checks)
    void StartUp();
    void ReadDoorFiles();   // configuration, command line, launch and caller-information files
    void ReadDropFile();    // a drop file of any kind named on the command line
    void CheckCaller();     // time limit, serial line, security and ratio checks
    void EnterLocalMode();  // the sysop alone: his name, the chat keys off
    void ArmHotKeys();

    // ---- terminal/: line output, line input, colour pieces, the keyboard dispatcher
    void SendLine();
    void ReadReply();
    void BLUE();
    void GREEN();
    void CYAN();
    void RED();
    void MAGENTA();
    void YELLOW();
    void WHITE();
    void SENDPIECE();
    // Polls the local keyboard through the hot-key dispatcher: a trapped key runs its handler here
    // and yields the empty text; any other key is returned to whoever polled.
    std::string PollKeyboard();
    // Sends bytes to the caller; a failed write is the serial-device error, passed over.
    void SendToCaller(const std::string& bytes);
    // The pieces joined, in CallerBytes, and sent as one.
    void SendJoinedToCaller(std::initializer_list<std::string_view> pieces);
    // The caller's next key when one is waiting, else the empty text: one byte, the escape
    // sequences of cursor and function keys taken off whole.
    std::string ReadCallerByte();
    // One pass of a wait for a key (the reply's and the chat's): the carrier, the sysop's keyboard,
    // then the caller's line, whose byte wins a poll shared with a local key; into KeyText and
    // KeyArrived. When nothing came, it blocks until something may have or DueTick is reached,
    // and WaitedFromTick says from which tick it waited.
    void PollForKey();
    // A caller who has stopped reading holds the door here once too much is queued for them: the
    // carrier, the sysop's keys and the room on the line are watched in the one wait, and a caller
    // who takes nothing for five minutes is ended as one who typed nothing for five minutes.
    void WaitForRoom();

    // ---- sysop/: clock, status bar, hot keys, chat
    void ReadClock();
    void DrawStatusBar();
    void UpdateTimeLeft();
    const std::string& TimeLeftText();
    void ShowCallerStats();
    void DumpCaller();
    void DropToDos();
    void AddFiveMinutes();
    void TakeFiveMinutes();
    void StartChat();
    void EndChat();

    // ---- exit/: carrier watch, return to the BBS, error trap
    void CheckCarrier();
    [[noreturn]] void ReturnToBbs();
    // Passes over the serial-device error; logs every other failure and ends the door.
    void ErrorTrap(const DoorFailure& failure);

    // ---- the game, entered from the main sequence; it ends the run itself
    [[noreturn]] void PlayGame();

    // ---- records: the run's row (door/RunRecord.cpp); nothing happens while RunRecords is null
    void RecordAdmission();
    void RecordEnd();
    // How the run ends, as the first way out taken says.
    void NoteEnding(RunEnding ending, DoorFailure failure = {0, 0});

    // Lines of the drop files, counted from 1 as the BBS counts them.
    const std::string& CallerInfoLine(int line) const { return CallerInfo[line - 1]; }
    const std::string& SysopName() const { return DoorConfig[0]; }
    const std::string& BoardName() const { return DoorConfig[1]; }
    const std::string& MaxRatio() const { return DoorConfig[3]; }
    const std::string& MinSecurity() const { return DoorConfig[4]; }

    Platform& platform;

    // Set by the constructor, in this order, before any routine runs.
    std::string DoorName;
    std::string CommandLine;
    CommandLineOptions Options;
    Flag CarrierLost = kFalse;
    Flag TimeExpired = kFalse;
    Flag LocalMode = kFalse;
    std::string CR, LF, FormFeed;
    std::string LocalErase, RemoteErase;

    // Line output and input.
    std::string OutputLine;
    Flag EchoMode = kFalse;
    std::string CallerPending;
    std::string Reply;
    Flag ReplyDone = kFalse;
    float IdleDeadline = 0;
    Flag KeyArrived = kFalse;
    Flag IdleWarned = kFalse;
    std::string KeyText;
    std::string PieceAnsi;
    AnsiColourSet AnsiColours;

    // Drop files.
    std::array<std::string, 5> DoorConfig;
    std::array<std::string, 2> LaunchFile;
    std::string SpeedOverride;
    std::array<std::string, 30> CallerInfo;
    // What a drop file read directly says of the caller's line (see LineSettings).
    int DropFileSocket = -1;
    bool DropFilePortUsable = true;
    // Set by main: whether the board may have handed over a caller outside the drop file (a
    // terminal, pipe or socket on standard input, or a socket in DOOR_SOCKET_FD), which tells a
    // local logon in a DOOR32.SYS from a caller whose board writes comm type 0 for everyone.
    bool CallerHandedOver = true;
    std::string CallerName;
    // The board's node the door runs on, as the drop file names it; empty when it names none.
    std::string Node;

    // Time.
    float Ticks = 0;
    float MinuteNow = 0;
    float TimeLimit = 0;
    float TimeLeft = 0;

    // The caller's line.
    std::string PortSpeed;
    // The rate the drop file gives in bits per second (DOOR32.SYS line 3, DOOR.SYS line 2, line 31
    // of a caller-information file read as the drop file), for the status bar; empty when it gives
    // only a speed code or none.
    std::string BoardSpeed;
    LineSettings PortSettings;

    // Exit.
    Flag SkipGoodbye = kFalse;

    // Hot keys and chat.
    std::vector<HotKey> HotKeys;
    std::string StatsKey;
    Flag ChatActive = kFalse;
    Flag ChatOver = kFalse;
    float ChatStartMinute = 0;

    // Where ErrorTrap appends its log line.
    std::string ErrorLogPath = "PINEWOOD.ERR";
    // The fatal end in one line for standard error: what failed, the file or line concerned and
    // the log entry (and whether the log took it), for main to write once the sysop's terminal
    // is put back; likewise the sysop's note of a wait for a caller given up. Empty when the door
    // did not end on a failure.
    std::string FatalFailure;

    // ---- Machinery, not the door's own state: what lets the door block in the platform's wait
    // instead of polling, keep the sysop's keys while a caller who stopped reading holds it, and
    // send a line and draw the time left without building them anew each time. Only the line
    // writer, the wait for a key, the chat and the status bar touch it.
    // The tick at which the waiting loop must look again (kNothingDue when only input can change
    // its course), and the tick at which PollForKey's last pass began to wait (kNothingDue when it
    // did not wait).
    std::uint64_t DueTick = kNothingDue;
    std::uint64_t WaitedFromTick = kNothingDue;
    // Keys the sysop typed while the door waited for room on the line, for the next wait for a key.
    std::vector<std::string> HeldKeys;
    // The caller's escape sequences, taken off the line whole (terminal/EscapeSequence.h): the
    // keys left for the door, and the tick of the last byte of a sequence begun, which the wait
    // for a key wakes for when no byte follows it.
    EscapeSequence CallerEscape;
    std::string CallerKeys;
    std::uint64_t CallerEscapeTick = 0;
    Flag WaitingForRoom = kFalse;
    std::uint64_t ConsoleDrawnTick = 0;  // the tick of the last draw of the console while busy
    // Where SendJoinedToCaller gathers a line for the caller: a line is sent for every line of the
    // game, and joining its pieces as temporaries cost an allocation each.
    std::string CallerBytes;
    // The status bar's time-left field and the figure it was formatted from: the field is
    // redrawn at every line sent, the figure changes once a minute.
    std::string TimeLeftField;
    std::uint32_t TimeLeftFieldBits = 0;
    bool TimeLeftFieldValid = false;

    // Records: set by main or a test; null when the records are off.
    Records* RunRecords = nullptr;
    bool RunAdmitted = false;
    // How the run ends and the battles the campaign won and lost so far.
    RunOutcome Outcome;
    // The kind of the drop file the caller's details came from; empty for a launch file's.
    std::string CallerDropFileKind;

  private:
    HotKey* FindHotKey(const std::string& key);
    // The notice of five minutes without a key, or without the caller taking a byte; ends the run.
    [[noreturn]] void EndForInactivity();
    void WriteClosingText();
    // The file or line a failure's position names, as the fatal line on standard error says it.
    std::string FailedPlace(const DoorFailure& failure) const;
};

}  // namespace marchfield
