/*
 * Drives a private tmux server by running the tmux program once for each request. Every request
 * goes through Run, which adds the socket name, collects the output and waits for the child to
 * end; Format and Capture build on it, and the waiting methods poll them. The program's exit
 * status travels by a separate file that the wrapping shell writes. The socket and status paths
 * are kept so the destructor can remove both.
 */
#include "support/Tmux.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace marchfield::test {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(50);

// The process id keeps test programs that run side by side apart, and the counter keeps the
// sessions within one program apart.
std::string UniqueSocketName() {
    static std::atomic<int> counter{0};
    return "marchfield-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

std::string TrimLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

TmuxSession::TmuxSession(const std::string& command, const std::string& workdir, int width,
                         int height)
    : socketName_(UniqueSocketName()), target_("door") {
    // tmux sometimes marks a pane dead before it has collected the program's status, so the
    // shell records the status itself.
    statusPath_ = "/tmp/" + socketName_ + ".status";
    unlink(statusPath_.c_str());
    // The parentheses make a subshell, so an exit inside the command still lets echo run. The line
    // break before the closing one keeps a trailing comment in the command from swallowing it.
    const std::string wrapped = "(" + command + "\n); echo $? > " + statusPath_;
    // The options are set in the same command as the session starts, so a program that ends at
    // once still leaves its pane (and its exit status) behind. No user configuration is read.
    const std::vector<std::string> options = {
        "start-server", ";",      "set-option", "-g", "remain-on-exit", "on", ";", "set-option",
        "-g",           "status", "off",        ";"};
    const std::vector<std::string> session = {"new-session", "-d",
                                              "-s",          target_,
                                              "-x",          std::to_string(width),
                                              "-y",          std::to_string(height),
                                              "-c",          workdir,
                                              "/bin/sh",     "-c",
                                              wrapped};
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), session.begin(), session.end());
    int status = 0;
    Run(arguments, &status);
    if (status != 0) throw std::runtime_error("tmux could not start: " + command);
    // Asked while the server runs, because the destructor needs the path after the server has
    // gone.
    socketPath_ = Format("#{socket_path}");
}

// tmux leaves its socket behind when the server is killed; every test would add one.
TmuxSession::~TmuxSession() {
    Run({"kill-server"});
    if (!socketPath_.empty()) unlink(socketPath_.c_str());
    unlink(statusPath_.c_str());
}

std::string TmuxSession::Capture(bool withEscapes) {
    std::vector<std::string> arguments = {"capture-pane", "-p", "-t", target_};
    // With the colours, the blanks at a row's end are kept too: a blank has a background.
    if (withEscapes) arguments.insert(arguments.end(), {"-e", "-N"});
    return Run(arguments);
}

bool TmuxSession::WaitForText(const std::string& needle, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The pane is looked at before the clock, so even a zero time-out gets one look.
        if (Capture().find(needle) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

void TmuxSession::SendKeys(const std::string& tmuxKeyNames) {
    std::vector<std::string> arguments = {"send-keys", "-t", target_};
    std::istringstream names(tmuxKeyNames);
    // Each name must be an argument of its own: "Up Up" becomes two key presses.
    for (std::string name; names >> name;) arguments.push_back(name);
    Run(arguments);
}

void TmuxSession::SendLiteral(const std::string& text) {
    // The double dash ends the options, so text that begins with a dash is typed and not parsed.
    Run({"send-keys", "-t", target_, "-l", "--", text});
}

void TmuxSession::Resize(int width, int height) {
    Run({"resize-window", "-t", target_, "-x", std::to_string(width), "-y",
         std::to_string(height)});
}

bool TmuxSession::WaitForExit(std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The dead pane can still be asked about only because remain-on-exit keeps it.
        if (Format("#{pane_dead}") == "1") return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

int TmuxSession::ExitStatus() {
    // The wrapping shell ends after its echo, so once the pane is dead the file has been written.
    if (Format("#{pane_dead}") != "1") return -1;
    std::ifstream file(statusPath_);
    int status = -1;
    // A file that is absent or holds no number counts as an unknown status.
    if (!(file >> status)) return -1;
    return status;
}

std::string TmuxSession::PaneTty() {
    return Format("#{pane_tty}");
}

std::string TmuxSession::Format(const std::string& format) {
    return TrimLineEnd(Run({"display-message", "-p", "-t", target_, format}));
}

std::string TmuxSession::Run(const std::vector<std::string>& arguments, int* status) {
    std::vector<std::string> words = {"tmux", "-L", socketName_, "-f", "/dev/null"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change from here until the child
    // has started.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int output[2];
    // Close-on-exec keeps the pipe's own descriptors out of tmux; the copy that dup2 puts on
    // standard output does not carry the flag.
    if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        const int quiet = open("/dev/null", O_RDWR);
        if (quiet >= 0) {
            dup2(quiet, STDIN_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        execvp(MARCHFIELD_TMUX, argv.data());
        // Leaves without running the test program's exit handlers or flushing its copied buffers;
        // 127 is the shell's status for a command that could not be run.
        _exit(127);
    }
    // While the parent held its own write end, the read loop below would never see end-of-file.
    close(output[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(output[0], buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(output[0]);
    int waitStatus = 0;
    // The output is read to its end before this wait; the other way round, a child blocked on a
    // full pipe would never exit.
    while (waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status and reports -1; the constructor takes anything
    // but 0 as a failed start.
    if (status != nullptr) {
        *status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    }
    return text;
}

}  // namespace marchfield::test
