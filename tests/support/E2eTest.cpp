/*
 * Runs the built door as a separate process and watches it through files, a pseudo-terminal and a
 * tmux pane. A test adjusts the fields, writes the drop files and then starts the door in one of
 * two ways: a pane's shell leaves the process number and exit status in files, while a headless
 * door is a direct child, forked and waited for. DoorPid and ExitStatus look at child_ first to
 * tell the two apart. The destructor lets go of door and pane before it deletes their folder.
 */
#include "support/E2eTest.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/DropFileFolder.h"

namespace marchfield::test {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Where a test's files are, by its suite and name (a parameterised name holds slashes).
std::filesystem::path FreshFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "-" + test->name();
    // A slash would split the name into nested folders, so All/Suite-Case/0 becomes
    // All_Suite-Case_0.
    for (char& ch : name) {
        if (ch == '/') ch = '_';
    }
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) /
                                       ("marchfield-e2e-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// A shell's status for a process status: the exit status, or 128+N for a signal N.
int ShellStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    // A door ended by SIGKILL (9) gives 137, the figure a shell would write to door.status, so
    // both kinds of start compare alike.
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

// The number a file holds once its writer has finished the line; -1 before.
int NumberInFile(const std::filesystem::path& path) {
    const std::string text = ReadWholeFile(path.string());
    // The shell creates the file before echo fills it, so a poll can find it missing, empty or
    // without its newline; all three read as -1.
    if (text.empty() || text.back() != '\n') return -1;
    return std::atoi(text.c_str());
}

// In the door's child before exec: every descriptor the command names at its number, the other
// standard streams on /dev/null, everything else of the test closed.
void PlaceDescriptors(const std::map<int, int>& descriptors) {
    std::map<int, int> copies;
    for (const auto& [number, source] : descriptors) {
        // Sources are first copied to numbers from 512 up, because placing them directly could
        // overwrite one still needed: with 1 from 7 and 7 from 1, putting 7 on 1 would lose the
        // old 1. A negative source stays -1, the mark for closing.
        copies[number] = source < 0 ? -1 : fcntl(source, F_DUPFD, 512);
    }
    const int null = open("/dev/null", O_RDWR);
    for (int standard = 0; standard <= 2; ++standard) {
        if (!descriptors.contains(standard)) dup2(null, standard);
    }
    for (const auto& [number, copy] : copies) {
        if (copy < 0) {
            close(number);
        } else {
            dup2(copy, number);
        }
    }
    const long limit = sysconf(_SC_OPEN_MAX);
    // A limit of 1024 is used as it is; an unknown one, or one of 65536 and more, becomes 65536 to
    // bound the loop.
    const int highest = limit > 0 && limit < 65536 ? static_cast<int>(limit) : 65536;
    for (int fd = 3; fd < highest; ++fd) {
        if (!descriptors.contains(fd)) close(fd);
    }
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The condition comes before the clock, so it is tried even with a zero time-out and once
        // more after the last sleep. It must bear being called repeatedly.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

std::string ShellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (char ch : word) {
        if (ch == '\'') {
            // A single-quoted shell word cannot hold a single quote, so the quoting is closed, an
            // escaped quote added and the quoting reopened: don't becomes 'don'\''t'.
            quoted += "'\\''";
        } else {
            quoted += ch;
        }
    }
    return quoted + "'";
}

VtScreen PaneCells(TmuxSession& pane, int rows, int columns) {
    VtScreen screen(rows, columns);
    std::istringstream captured(pane.Capture(true));
    int row = 1;
    for (std::string text; row <= rows && std::getline(captured, text); ++row) {
        screen.Feed("\x1b[" + std::to_string(row) + ";1H" + text);
    }
    return screen;
}

std::vector<std::string> PaneRows(TmuxSession& pane, int rows) {
    std::vector<std::string> lines;
    std::istringstream captured(pane.Capture());
    for (std::string text; std::getline(captured, text);) lines.push_back(text);
    // Missing rows become empty strings and surplus ones are dropped, which is why TimeLeftShown
    // can index row 24 unchecked.
    lines.resize(static_cast<std::size_t>(rows));
    return lines;
}

int TimeLeftShown(TmuxSession& pane) {
    const std::string last = PaneRows(pane)[24];
    const std::size_t at = last.find("Time Left: ");
    if (at == std::string::npos) return -1;
    // The label is 11 characters long. Digits must run to the end of the row: "Time Left: 45"
    // gives 45, while no figure, or text after it, gives -1.
    const std::string figure = last.substr(at + 11);
    if (figure.empty() || figure.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(figure);
}

int RowOf(const VtScreen& screen, const std::string& text) {
    for (int row = 1; row <= screen.Rows(); ++row) {
        if (screen.RowText(row).find(text) != std::string::npos) return row;
    }
    return 0;
}

std::size_t CountOf(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    // The search resumes one character after the last hit, so overlapping occurrences count: "aa"
    // is found twice in "aaa".
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

E2eTest::E2eTest() : folder(FreshFolder()), callerInfo(AdmittedCaller()) {
    // The pseudo-terminal's path replaces COM2, so the door opens the test's own line.
    callerInfo[28] = caller.SlavePath();
}

E2eTest::~E2eTest() {
    StopHeadlessDoor();
    pane.reset();
    for (int fd : openFiles_) close(fd);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// A headless door still running when the test moves on is stopped and reaped, never left behind.
void E2eTest::StopHeadlessDoor() {
    // A status of 0 or more means the child is already reaped and its number may belong to another
    // process, so only an unreaped child is killed.
    if (child_ > 0 && childStatus_ < 0) {
        kill(child_, SIGKILL);
        int status = 0;
        waitpid(child_, &status, 0);
        childStatus_ = ShellStatus(status);
    }
}

void E2eTest::WriteFile(const std::string& name, const std::string& bytes) const {
    test::WriteFile(Path(name).string(), bytes);
}

std::string E2eTest::ReadFile(const std::string& name) const {
    return ReadWholeFile(Path(name).string());
}

// Later changes to the fields stay in memory until this is called again, so call it after the
// test's edits and before the start.
void E2eTest::WriteDropFiles(bool withConfig) const {
    if (withConfig) WriteFile("PINEWOOD.CFG", JoinLines(config));
    WriteFile("LAUNCH.TXT", "CALLINFO.BBS\r\n" + speedOverride + "\r\n");
    WriteFile("CALLINFO.BBS", JoinLines(callerInfo));
}

void E2eTest::CopySample(const std::string& name) const {
    std::filesystem::copy_file(std::filesystem::path(MARCHFIELD_SOURCE_DIR) / "sample" / name,
                               Path(name), std::filesystem::copy_options::overwrite_existing);
}

int E2eTest::OpenForWriting(const std::string& name) {
    const int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) ADD_FAILURE() << "cannot open " << Path(name);
    openFiles_.push_back(fd);
    return fd;
}

void E2eTest::StartInPane(const DoorCommand& command) {
    width_ = command.width;
    height_ = command.height;
    // A door started again in the same folder reports afresh.
    std::filesystem::remove(Path("door.status"));
    std::filesystem::remove(Path("door.pid"));
    // The door's own shell writes its process number and becomes the door, so the test can
    // signal the door itself; the pane's shell records the status (tmux does not always collect
    // it when the pane's terminal closes).
    std::string door = "sh -c 'echo $$ > door.pid; exec \"$@\"' marchfield";
    // The word marchfield above fills $0 and the words added here become "$@". env turns into the
    // binary within the same process, so the number in door.pid stays right.
    if (!command.environment.empty()) door += " env";
    for (const auto& [name, value] : command.environment)
        door += " " + ShellQuoted(name + "=" + value);
    door += " " + ShellQuoted(MARCHFIELD_BINARY);
    for (const std::string& argument : command.arguments) door += " " + ShellQuoted(argument);
    if (!command.redirections.empty()) door += " " + command.redirections;
    std::string script;
    if (!command.before.empty()) script += command.before + "\n";
    // The status is read straight after the door, before the command's later shell text can
    // replace it.
    script += door + "\necho $? > door.status\n";
    if (!command.after.empty()) script += command.after + "\n";
    pane = std::make_unique<TmuxSession>(script, folder.string(), command.width, command.height);
}

void E2eTest::StartHeadless(const DoorCommand& command) {
    std::vector<std::string> words = {MARCHFIELD_BINARY};
    words.insert(words.end(), command.arguments.begin(), command.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string workdir = folder.string();

    StopHeadlessDoor();
    childStatus_ = -1;
    child_ = fork();
    if (child_ < 0) {
        ADD_FAILURE() << "fork failed";
        return;
    }
    if (child_ == 0) {
        // Only a session leader without a controlling terminal can take one with TIOCSCTTY, so
        // setsid comes first. The terminal stays with the session after its descriptor is closed.
        setsid();
        if (!command.controllingTerminal.empty()) {
            const int tty = open(command.controllingTerminal.c_str(), O_RDWR);
            if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(126);
            close(tty);
        }
        PlaceDescriptors(command.descriptors);
        // Groups change before the user, since setuid gives up the root rights they need. A failed
        // step ends the child by _exit, which skips the test's own exit handlers, and shows up as
        // status 126 or 127.
        if (command.group >= 0 && (setgroups(0, nullptr) != 0 || setgid(command.group) != 0)) {
            _exit(126);
        }
        if (command.user >= 0 && setuid(command.user) != 0) _exit(126);
        for (const auto& [name, value] : command.environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (chdir(workdir.c_str()) != 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
}

pid_t E2eTest::DoorPid() {
    if (child_ > 0) return child_;
    pid_t pid = -1;
    WaitUntil([&] {
        pid = NumberInFile(Path("door.pid"));
        return pid > 0;
    });
    return pid;
}

int E2eTest::ExitStatus(std::chrono::milliseconds timeout) {
    if (child_ > 0) {
        if (childStatus_ >= 0) return childStatus_;
        WaitUntil(
            [&] {
                // Reading keeps the line's buffer from filling, which could block the door in a
                // write so that it never ends.
                caller.Received();
                int status = 0;
                // waitpid gives 0 while the door runs. A child can be reaped just once, so the
                // status is kept for later calls.
                if (waitpid(child_, &status, WNOHANG) != child_) return false;
                childStatus_ = ShellStatus(status);
                return true;
            },
            timeout);
        return childStatus_;
    }
    int status = -1;
    WaitUntil(
        [&] {
            caller.Received();
            status = NumberInFile(Path("door.status"));
            return status >= 0;
        },
        timeout);
    return status;
}

::testing::AssertionResult E2eTest::PaneShows(const std::string& text) {
    if (pane->WaitForText(text, std::chrono::duration_cast<std::chrono::seconds>(kE2eTimeout))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the pane never showed: " << text << "\n"
                                         << pane->Capture();
}

}  // namespace marchfield::test
