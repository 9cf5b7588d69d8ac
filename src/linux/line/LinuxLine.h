// The caller's line as the platform holds it: it opens the kind the line settings name (a tty,
// the standard streams, a handed-over socket raw or decoded, a connection to the board's server,
// or a caller the door accepts itself), finds the line where the board left the choice open, and
// from then on is that kind. On success it writes one start-up note naming the drop file, the line
// and the telnet mode to standard error, unless standard error is the caller's line; a failure's
// message is kept for the door's fatal line instead.
#pragma once

#include <string>
#include <string_view>

#include "linux/line/LinuxSerialLine.h"
#include "linux/line/LinuxStreamLine.h"
#include "platform/Platform.h"

namespace marchfield {

class LinuxLine : public CallerChannel {
  public:
    LinuxLine() = default;
    LinuxLine(const LinuxLine&) = delete;
    LinuxLine& operator=(const LinuxLine&) = delete;

    // The sysop's keyboard, on which Ctrl-C or ESC ends the wait for a caller of --listen; and
    // the console's place, for the start-up note.
    void SetSysop(int keyboardFd, std::string consoleNote);

    int Open(const LineSettings& settings) override;
    bool IsOpen() const override { return active_->IsOpen(); }
    bool ByteWaiting() override { return active_->ByteWaiting(); }
    int ReadByte() override { return active_->ReadByte(); }
    bool Write(std::string_view bytes) override { return active_->Write(bytes); }
    int ReadModemStatus() override { return active_->ReadModemStatus(); }
    int ReadModemControl() override { return active_->ReadModemControl(); }
    bool WriteModemControl(int value) override { return active_->WriteModemControl(value); }
    void Close() override { active_->Close(); }

    // The descriptors a wait polls for the caller's bytes and for room to write them; -1 when
    // closed or hung up.
    int PollDescriptor() const override;
    int WriteDescriptor() const override;
    void ReadReady(short revents) override { active_->ReadReady(revents); }
    void WriteReady(short revents) override { active_->WriteReady(revents); }
    short HangUpEvents() const override { return active_->HangUpEvents(); }
    void HangUpReady(short revents) override { active_->HangUpReady(revents); }
    long WriteSome(std::string_view bytes) override { return active_->WriteSome(bytes); }
    void Encode(std::string_view bytes, std::string& out) const override {
        active_->Encode(bytes, out);
    }
    void TakeReplies(std::string& out) override { active_->TakeReplies(out); }
    bool HungUp() const override { return active_->HungUp(); }
    bool CarrierNeedsPolling() const override { return active_->CarrierNeedsPolling(); }
    // What the line is, as the start-up note gives it ("socket 5, raw telnet").
    const std::string& Description() const { return description_; }
    // What went wrong with the last Open, for the sysop: the door puts it in its one line on
    // standard error, written once the sysop's terminal is put back.
    std::string FailureMessage() const override { return failure_; }
    LineKind OpenedKind() const override { return kind_; }
    // Whether a line was opened, and whether standard error was where that caller is (the
    // board's terminal or pipe), where nothing of the door's may be written.
    bool EverOpened() const { return everOpened_; }
    bool StandardErrorIsCaller() const { return stderrIsCaller_; }

  private:
    int OpenKind(const LineSettings& settings, LineKind kind, int descriptor);
    int OpenStream(LinuxStreamLine::Ends ends, std::string description);
    int Fail(int error, std::string message);
    bool StandardErrorOnLine() const;
    // Standard error, when it is not where the caller is.
    void ToSysop(const std::string& text) const;

    LinuxSerialLine serial_;
    LinuxStreamLine stream_;
    CallerChannel* active_ = &serial_;
    bool onStream_ = false;
    int keyboardFd_ = -1;
    std::string consoleNote_;
    std::string description_;
    std::string failure_;
    LineKind kind_ = LineKind::kAutomatic;
    bool everOpened_ = false;
    bool stderrIsCaller_ = false;
};

}  // namespace marchfield
