// End-to-end support: a program run in a detached tmux pane of a given size on a private tmux
// server, so a test sees the console exactly as a sysop would and can type on its keyboard.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace marchfield::test {

class TmuxSession {
  public:
    // Starts `command` (run by /bin/sh -c in `workdir`) in a detached tmux session of
    // width x height on a private server socket (tmux -L <unique name>), with remain-on-exit on.
    TmuxSession(const std::string& command, const std::string& workdir, int width = 80,
                int height = 25);
    ~TmuxSession();  // kills the private server
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // The pane's rows as text, one line each; with escapes, the colours as SGR sequences too.
    std::string Capture(bool withEscapes = false);
    // Polls the pane until it shows `needle` (in plain text); false at the time-out.
    bool WaitForText(const std::string& needle,
                     std::chrono::seconds timeout = std::chrono::seconds(20));
    // tmux key names separated by blanks, e.g. "F2", "Enter", "M-d", "Up Up".
    void SendKeys(const std::string& tmuxKeyNames);
    // Text typed as it stands (send-keys -l).
    void SendLiteral(const std::string& text);
    // The window (and its one pane) made `width` x `height`, as a sysop dragging its edge does:
    // the pane's program gets SIGWINCH.
    void Resize(int width, int height);
    // Polls until the pane's program has ended; false at the time-out.
    bool WaitForExit(std::chrono::seconds timeout = std::chrono::seconds(20));
    // The ended program's exit status; -1 while it runs or when unknown.
    int ExitStatus();
    // The pane's terminal device (#{pane_tty}).
    std::string PaneTty();
    // A tmux format expanded for the pane, e.g. "#{cursor_flag}".
    std::string Format(const std::string& format);

  private:
    // Runs tmux on the private server with `arguments`; its standard output, and its exit status
    // in `status` when asked.
    std::string Run(const std::vector<std::string>& arguments, int* status = nullptr);

    std::string socketName_;
    std::string socketPath_;
    std::string statusPath_;
    std::string target_;
};

}  // namespace marchfield::test
