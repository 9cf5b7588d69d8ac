// A kind of caller's line as the one wait drives it (a tty, standard streams, a socket): the door
// sees it through the output queue (linux/line/OutputQueue.h), which keeps what the caller has not
// taken yet, and the wait reads and writes it only when poll() says it can. Nothing here blocks.
// Each kind is opened its own way (linux/line/LineOpening.h chooses and opens one).
#pragma once

#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace marchfield {

class CallerChannel {
  public:
    static constexpr int kCarrierDetect = SerialLine::kCarrierDetect;
    static constexpr int kDataTerminalReady = SerialLine::kDataTerminalReady;

    virtual ~CallerChannel() = default;
    virtual bool IsOpen() const = 0;
    // Only what ReadReady has read: no read of their own.
    virtual bool ByteWaiting() = 0;
    virtual int ReadByte() = 0;  // 0-255, or -1 when nothing is waiting or on a device error
    // The registers as the door reads a UART's: status and control bytes, -1 on a device error.
    virtual int ReadModemStatus() = 0;
    virtual int ReadModemControl() = 0;
    virtual bool WriteModemControl(int value) = 0;
    virtual void Close() = 0;  // never drops DTR

    // A byte read that is not yet a key: it may begin a longer one (a decoded stream's 255 that
    // may begin a telnet command). ReleaseHeld makes it the key it is on its own, once no byte
    // followed it in time.
    virtual bool HoldsByte() const { return false; }
    virtual void ReleaseHeld() {}

    // The descriptor polled for the caller's bytes; -1 when closed or hung up, since a hung-up
    // descriptor polls ready forever and the wait would spin.
    virtual int PollDescriptor() const = 0;
    // The descriptor written (the read one on a tty or a socket, standard output for standard
    // streams); -1 when closed or hung up.
    virtual int WriteDescriptor() const = 0;
    // What poll() reported on PollDescriptor: waiting bytes are read (one read), a hang-up is
    // remembered. ByteWaiting and ReadByte only hand out what was read here.
    virtual void ReadReady(short revents) = 0;
    // What poll() reported on WriteDescriptor when that is a descriptor of its own: a hang-up or
    // an error is remembered.
    virtual void WriteReady(short revents) = 0;
    // While the caller's bytes are left unread (the door waits for room, or for the sysop alone),
    // PollDescriptor is still watched for the caller going away, with these events: poll()
    // reports a pipe's or a terminal's hang-up unasked, a socket's half-close only when asked.
    virtual short HangUpEvents() const { return 0; }
    // What poll() reported on PollDescriptor watched that way: a hang-up is remembered, nothing
    // is read.
    virtual void HangUpReady(short revents) = 0;
    // One write that does not block: the bytes taken (0 when there is no room), or -1 when the
    // line failed or hung up.
    virtual long WriteSome(std::string_view bytes) = 0;
    // The door's bytes as they go on the wire (a raw telnet line doubles byte 255), appended to
    // `out`: the queue holds them encoded, so a write that takes part of it cuts nothing.
    virtual void Encode(std::string_view bytes, std::string& out) const { out.append(bytes); }
    // Bytes the line must send of its own (answers to the caller's telnet options), moved to
    // `out`; the queue sends them in order behind what it holds.
    virtual void TakeReplies(std::string& out) { (void)out; }
    // The peer has hung up (or the device went away): nothing more is read or written.
    virtual bool HungUp() const = 0;
    // A line whose carrier only its modem lines show (a UART): a lost carrier wakes no poll(), so
    // the wait wakes once a tick for the carrier check.
    virtual bool CarrierNeedsPolling() const { return false; }
    // The board reads this line only while the door runs and stops the moment it has ended, so
    // that whatever it has not read by then never reaches the caller: the door's end lingers for
    // it (OutputQueue::Close).
    virtual bool ReaderStopsAtTheEnd() const { return false; }
};

}  // namespace marchfield
