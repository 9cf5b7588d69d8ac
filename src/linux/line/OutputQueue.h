// The caller's line as the door sees it, above every kind of line: it holds the one kind that is
// open (linux/line/LineOpening.h chooses and opens it). What the door sends is kept in order and
// handed to the line in one write when the door waits (or once a tick while the door is busy), and
// whatever the caller has not taken yet stays queued, never dropped. The queue is the line's party
// of the door's one wait: it watches the line for room whenever something is queued, for the
// caller's bytes when the door wants them, and for the caller hanging up whatever the door waits
// for.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "linux/WaitSource.h"
#include "linux/line/CallerChannel.h"
#include "linux/line/LineOpening.h"

namespace marchfield {

class OutputQueue : public SerialLine, public WaitSource {
  public:
    // How long the end of the door waits for a caller who takes nothing more before it gives up
    // the bytes still queued: a real line always drains well within it.
    static constexpr int kCloseStallMilliseconds = 10'000;
    // How long the end lingers, once everything is handed over, on a line whose reader stops at
    // the door's end (CallerChannel::ReaderStopsAtTheEnd). The door cannot see what such a reader
    // has left unread, only what it handed over: it allows a millisecond a byte, far more than a
    // pass of a reader that takes one byte a pass costs, never less than the least (a reader the
    // machine has not run yet) and never more than the most, so that the node is never held long.
    static constexpr int kLingerLeastMilliseconds = 250;
    static constexpr int kLingerMostMilliseconds = 2000;
    // While this much is queued the caller's bytes are left unread: a caller who sends without
    // taking the answers (a telnet option storm) holds the queue there instead of growing it.
    static constexpr std::size_t kReadPauseBytes = 64 * 1024;

    // Opens the line the settings name, by opening().
    OutputQueue() = default;
    // Over a line opened already: its first bytes of its own are the first to go.
    explicit OutputQueue(std::unique_ptr<CallerChannel> opened);

    // How Open chooses and opens the line, and what it found.
    LineOpening& opening() { return opening_; }
    const LineOpening& opening() const { return opening_; }

    // The line the settings name in place of any before, once its own first bytes (a telnet
    // server's offer) went out; 0, or the error number of the failure.
    int Open(const LineSettings& settings) override;
    bool IsOpen() const override { return channel_ && channel_->IsOpen(); }
    // A byte the line holds (CallerChannel::HoldsByte) that no byte followed for
    // kCallerKeyWaitTicks is a key waiting of its own.
    bool ByteWaiting() override;
    int ReadByte() override { return channel_ ? channel_->ReadByte() : -1; }
    // Queues the bytes; false when the line has hung up or a write of earlier bytes failed.
    bool Write(std::string_view bytes) override;
    std::size_t Unsent() const override { return queue_.size() - sentFrom_; }
    // No carrier once the caller hung up or the door was asked to end; on a line with modem lines
    // the status is asked of the device at most once a tick.
    int ReadModemStatus() override;
    int ReadModemControl() override { return channel_ ? channel_->ReadModemControl() : -1; }
    bool WriteModemControl(int value) override {
        return channel_ && channel_->WriteModemControl(value);
    }
    // Gives the caller what is queued (waiting for room, but not for a caller who takes nothing
    // for kCloseStallMilliseconds, nor past a hang-up or a request to end), lingers where the
    // reader stops at the door's end (ended at once by a hang-up, a SIGHUP or a request to end),
    // then closes.
    void Close() override;
    std::string FailureMessage() const override { return opening_.FailureMessage(); }
    LineKind OpenedKind() const override { return opening_.OpenedKind(); }

    // The open line's caller has hung up (or its device went away).
    bool HungUp() const { return channel_ && channel_->HungUp(); }
    // The open line's carrier shows only on its modem lines: see CallerChannel.
    bool CarrierNeedsPolling() const { return channel_ && channel_->CarrierNeedsPolling(); }
    // The line holds a byte that becomes a key when no byte follows it in time: the wait must
    // wake at the next tick to look.
    bool HoldsByte() const { return heldSinceTick_ != UINT64_MAX; }
    // The descriptor polled for the caller's bytes; -1 when closed or hung up.
    int PollDescriptor() const { return channel_ ? channel_->PollDescriptor() : -1; }

    // Hands the line as much of the queue as it takes now, in one write; false on a failure.
    bool WriteQueued();
    // The wait's part: the line's descriptors for its bytes (when `readWanted`) and for room
    // (when something is queued), and what poll() found on them. Whatever the door waits for, the
    // line is watched for the caller hanging up: a descriptor not read or written in this wait is
    // watched for that alone, so a paused read takes no key.
    void Watch(std::vector<pollfd>& watched, bool readWanted);
    void Ready(std::span<const pollfd> entries) override;

    // As a party of the door's one wait: the caller's bytes are watched in the coming waits when
    // `callerBytes` (else the line for its hang-up alone).
    void Wants(bool callerBytes) { wanted_ = callerBytes; }
    void Watch(std::vector<pollfd>& watched) override { Watch(watched, wanted_); }
    // A lost carrier on a UART wakes no poll(), nor does a held byte's time-out: the wait wakes
    // at the next tick to look.
    int MillisecondsToDue() const override;
    // A byte the door wants is there already (or a held byte's time has come), or a write just now
    // found the caller gone: no descriptor of the line will wake the wait, and the door must look
    // at the carrier, whatever it was waiting for.
    bool HasWork() const override;

    // Where the queue learns the tick (for the once-a-tick carrier check and the write while the
    // door is busy), how long until the next one, and whether the door was asked to end.
    std::function<std::uint64_t()> currentTick;
    std::function<int()> millisecondsToNextTick;
    std::function<bool()> endRequested;

  private:
    // One write of what is queued, the line's replies behind it; false on a failure.
    bool Send();
    // After a read: when the line began to hold a byte, or that it holds none.
    void NoteHeldByte();
    bool HeldByteDue() const;
    void Compact();

    LineOpening opening_;
    std::unique_ptr<CallerChannel> channel_;  // the open line's kind; null before the first Open
    std::string queue_;
    std::size_t sentFrom_ = 0;      // bytes of queue_ before this one have been taken
    std::uint64_t handedOver_ = 0;  // bytes the open line has taken in all
    bool writeFailed_ = false;      // reported by the next Write
    std::uint64_t lastWriteTick_ = 0;
    std::uint64_t statusTick_ = UINT64_MAX;
    int status_ = -1;
    std::uint64_t heldSinceTick_ = UINT64_MAX;  // when the line began to hold a byte
    int readEntry_ = -1;  // where Watch put each descriptor, -1 when it did not
    int writeEntry_ = -1;
    bool reading_ = false;  // the read descriptor is watched for bytes, not for the hang-up alone
    bool writing_ = false;  // the write descriptor is watched for room
    bool wanted_ = false;   // the door's coming waits want the caller's bytes
};

}  // namespace marchfield
