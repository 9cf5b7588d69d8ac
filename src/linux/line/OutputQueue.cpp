#include "linux/line/OutputQueue.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>

#include "linux/LinuxClock.h"
#include "linux/Signals.h"

namespace marchfield {

namespace {

// Taken bytes are cut from the front of the queue only once they are this many, so that a
// caller who reads slowly does not make every write move the whole queue.
constexpr std::size_t kCompactAfter = 64 * 1024;
// A tick's length, rounded up, for a queue that was given no clock.
constexpr int kTickMilliseconds = 55;

}  // namespace

OutputQueue::OutputQueue(std::unique_ptr<CallerChannel> opened) : channel_(std::move(opened)) {
    channel_->TakeReplies(queue_);
}

int OutputQueue::Open(const LineSettings& settings) {
    queue_.clear();
    sentFrom_ = 0;
    handedOver_ = 0;
    writeFailed_ = false;
    statusTick_ = UINT64_MAX;
    heldSinceTick_ = UINT64_MAX;
    if (channel_) channel_->Close();
    channel_.reset();
    int error = 0;
    std::unique_ptr<CallerChannel> opened = opening_.Open(settings, error);
    if (!opened) return error;
    channel_ = std::move(opened);
    // The line's own first bytes go before anything of the door's; a line that cannot take
    // them has failed at once. A caller who hung up before they went out is a line that is open
    // and hung up: the door ends as on any hang-up, not as on a line it could not open.
    const bool sent = Send() || channel_->HungUp();
    const int failure = opening_.Started(*channel_, sent);
    if (failure != 0) {
        queue_.clear();
        sentFrom_ = 0;
        writeFailed_ = false;
        channel_->Close();
        channel_.reset();
    }
    return failure;
}

bool OutputQueue::HeldByteDue() const {
    return HoldsByte() && currentTick && currentTick() >= heldSinceTick_ + kCallerKeyWaitTicks;
}

bool OutputQueue::ByteWaiting() {
    if (!channel_) return false;
    if (HeldByteDue()) {
        channel_->ReleaseHeld();
        heldSinceTick_ = UINT64_MAX;
    }
    return channel_->ByteWaiting();
}

void OutputQueue::NoteHeldByte() {
    if (!channel_ || !channel_->HoldsByte()) {
        heldSinceTick_ = UINT64_MAX;
    } else if (!HoldsByte()) {
        heldSinceTick_ = currentTick ? currentTick() : 0;
    }
}

bool OutputQueue::Write(std::string_view bytes) {
    if (!IsOpen() || channel_->HungUp()) return false;
    if (writeFailed_) {
        writeFailed_ = false;
        return false;
    }
    channel_->Encode(bytes, queue_);
    // While keys flood in the door does not wait: the caller still gets the output once a tick.
    if (currentTick && currentTick() != lastWriteTick_) WriteQueued();
    return true;
}

bool OutputQueue::WriteQueued() {
    if (currentTick) lastWriteTick_ = currentTick();
    return Send();
}

bool OutputQueue::Send() {
    if (!channel_) return false;
    channel_->TakeReplies(queue_);
    if (Unsent() == 0) return true;
    const long put =
        channel_->WriteSome(std::string_view(queue_).substr(sentFrom_, queue_.size() - sentFrom_));
    if (put < 0) {
        // The bytes stay queued for a caller who is still there; a hung-up one takes nothing.
        writeFailed_ = !channel_->HungUp();
        return false;
    }
    sentFrom_ += static_cast<std::size_t>(put);
    handedOver_ += static_cast<std::uint64_t>(put);
    Compact();
    return true;
}

void OutputQueue::Compact() {
    if (sentFrom_ == queue_.size()) {
        queue_.clear();
        sentFrom_ = 0;
    } else if (sentFrom_ >= kCompactAfter) {
        queue_.erase(0, sentFrom_);
        sentFrom_ = 0;
    }
}

int OutputQueue::ReadModemStatus() {
    if (!channel_) return -1;
    if (endRequested && endRequested()) return 0;
    if (!channel_->CarrierNeedsPolling()) return channel_->ReadModemStatus();
    const std::uint64_t tick = currentTick ? currentTick() : 0;
    if (tick != statusTick_ || status_ < 0) {
        status_ = channel_->ReadModemStatus();
        statusTick_ = tick;
    }
    return status_;
}

void OutputQueue::Close() {
    // The closing lines, a notice before an error end: everything queued goes before the close.
    std::int64_t lastProgress = MonotonicMilliseconds();
    std::int64_t lingerUntil = -1;  // set once everything is handed over, where the close lingers
    while (IsOpen() && !channel_->HungUp() && !(endRequested && endRequested())) {
        if (Unsent() > 0) {
            const std::size_t before = Unsent();
            if (!WriteQueued()) break;
            if (Unsent() < before) lastProgress = MonotonicMilliseconds();
        }
        // Room is waited for while something is queued; after that only the line's hang-up and
        // the signals can end the linger before its time.
        pollfd watched[] = {{channel_->WriteDescriptor(), 0, 0},
                            {signals::WakeDescriptor(), POLLIN, 0}};
        std::int64_t left = 0;
        if (Unsent() > 0) {
            watched[0].events = POLLOUT;
            left = kCloseStallMilliseconds - (MonotonicMilliseconds() - lastProgress);
        } else {
            if (!channel_->ReaderStopsAtTheEnd() || handedOver_ == 0) break;
            if (lingerUntil < 0) {
                lingerUntil = MonotonicMilliseconds() +
                              static_cast<std::int64_t>(std::clamp<std::uint64_t>(
                                  handedOver_, kLingerLeastMilliseconds, kLingerMostMilliseconds));
            }
            left = lingerUntil - MonotonicMilliseconds();
        }
        if (left <= 0) break;
        // A signal interrupts the poll (no restart) or wakes it through the signals' pipe, so a
        // request to end is seen at once.
        if (poll(watched, 2, static_cast<int>(left)) > 0) {
            channel_->WriteReady(watched[0].revents);
            if ((watched[1].revents & POLLIN) != 0) signals::Drain();
        }
        // The caller's terminal hung up: nobody is left to take the rest.
        if (lingerUntil >= 0 && signals::HangUpPending()) break;
    }
    queue_.clear();
    sentFrom_ = 0;
    writeFailed_ = false;
    if (channel_) channel_->Close();
}

void OutputQueue::Watch(std::vector<pollfd>& watched, bool readWanted) {
    readEntry_ = writeEntry_ = -1;
    if (!channel_) return;
    reading_ = readWanted && Unsent() < kReadPauseBytes;
    writing_ = Unsent() > 0;
    const int readFd = channel_->PollDescriptor();
    const int writeFd = channel_->WriteDescriptor();
    // The entries' places are counted from this wait's first entry of the queue's own.
    const std::size_t first = watched.size();
    if (readFd >= 0) {
        readEntry_ = static_cast<int>(watched.size() - first);
        watched.push_back({readFd, reading_ ? short{POLLIN} : channel_->HangUpEvents(), 0});
    }
    if (writeFd >= 0 && writeFd == readFd) {
        writeEntry_ = readEntry_;
        if (writing_) watched[first + static_cast<std::size_t>(readEntry_)].events |= POLLOUT;
    } else if (writeFd >= 0) {
        // Standard output apart from the input: a board that stops reading it (a pipe's reader
        // closed) is a hang-up even while nothing waits to be written.
        writeEntry_ = static_cast<int>(watched.size() - first);
        watched.push_back({writeFd, writing_ ? short{POLLOUT} : short{0}, 0});
    }
}

void OutputQueue::Ready(std::span<const pollfd> entries) {
    if (writeEntry_ >= 0) {
        const short revents = entries[static_cast<std::size_t>(writeEntry_)].revents;
        if (writing_ && (revents & POLLOUT) != 0) WriteQueued();
        if (writeEntry_ != readEntry_) channel_->WriteReady(revents);
    }
    if (readEntry_ >= 0) {
        const short revents = entries[static_cast<std::size_t>(readEntry_)].revents;
        if (reading_) {
            channel_->ReadReady(revents);
            NoteHeldByte();
        } else {
            channel_->HangUpReady(revents);
        }
    }
}

int OutputQueue::MillisecondsToDue() const {
    // A lost carrier on a UART wakes no poll(), and a held byte becomes a key at a tick of its
    // own: both are looked at once a tick.
    if (!CarrierNeedsPolling() && !HoldsByte()) return -1;
    return millisecondsToNextTick ? millisecondsToNextTick() : kTickMilliseconds;
}

bool OutputQueue::HasWork() const {
    return (wanted_ && channel_ && (channel_->ByteWaiting() || HeldByteDue())) ||
           (IsOpen() && HungUp());
}

}  // namespace marchfield
