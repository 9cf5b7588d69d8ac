// The sysop's console on a Linux terminal: the screen model is the truth, the renderer
// (platform/Render.h) turns its changes into ANSI/VT output, and this class keeps only the
// descriptor and the writing. The terminal is never asked anything but its size.
//
// The console never blocks the door: it writes on a non-blocking descriptor of its own, and what
// the terminal does not take at once is kept (at most the rest of one render) and sent before the
// next render. While that rest is pending nothing new is rendered, so a terminal that stops
// draining (a frozen window, a stalled link) holds one frame and is brought up to date from the
// model once it drains. For the wait: while PendingOutput() is true, watch WriteDescriptor() for
// POLLOUT and call Flush() when it is ready; with nothing pending there is nothing to watch.
#pragma once

#include <string>
#include <string_view>

#include "platform/Render.h"
#include "platform/ScreenModel.h"

namespace marchfield {

// A new descriptor on the same terminal as `fd`, write-only and non-blocking; -1 when none can
// be opened. Setting O_NONBLOCK on the inherited one would change it for the shell
// or the board that shares it, which may then fail its reads with EAGAIN after the door.
int OpenPrivateNonBlockingWriter(int fd);

class LinuxConsole : public ScreenModel {
  public:
    // Standard output; rendered only when it is a terminal, else the console output is discarded.
    LinuxConsole();
    // `fd` is written only when `render` is true; the console never owns or closes it (a
    // terminal is written through a descriptor of the console's own, made non-blocking).
    LinuxConsole(int fd, bool render);
    ~LinuxConsole() override;
    LinuxConsole(const LinuxConsole&) = delete;
    LinuxConsole& operator=(const LinuxConsole&) = delete;

    // Sends what is pending, then draws the model's changes, if it has any, without waiting.
    void Flush() override;

    bool Renders() const { return render_; }
    // Output the terminal has not taken yet.
    bool PendingOutput() const { return !pending_.empty(); }
    // The descriptor the console writes (-1 when it renders nothing).
    int WriteDescriptor() const { return render_ ? writeFd_ : -1; }
    // Hands the terminal to another program (the shell): whole screen as scroll area, default
    // colours, line wrap on, the cursor shown where the model has it.
    void ReleaseTerminal();
    // Takes the terminal back, or finds it resized or written on by someone else: nothing is known
    // of what it shows, so the next flush asks its size, clears it and repaints it whole.
    void ReclaimTerminal();
    // The door's end: what is drawn is made visible if the terminal takes it, then the terminal is
    // reset and left with the cursor on a fresh line. Never waits for a drain. Nothing is
    // rendered afterwards.
    void RestoreTerminal();

  private:
    // Nothing has been put on the model yet: no cell, no cursor move, no scroll area.
    bool Untouched() const;
    // The terminal's size, 25x80 when it cannot be told.
    void AskSize();
    // Writes what is pending; true when nothing is left.
    bool SendPending();
    // Queues `bytes` behind what is pending and writes what the terminal takes.
    void Send(std::string_view bytes);
    // Drops what the terminal has not taken; the next output starts by ending a cut sequence.
    void DropPending();

    int fd_;
    int writeFd_;
    bool ownWriteFd_ = false;
    // The descriptor is shared with other programs (no private one could be opened): it is made
    // non-blocking only for the time of each write.
    bool toggleBlocking_ = false;
    bool render_;
    ShownScreen shown_;
    std::string pending_;
    bool cut_ = false;
    bool drawn_ = false;  // the console has been drawn on the terminal at least once
};

}  // namespace marchfield
