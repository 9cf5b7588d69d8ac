#include "linux/seat/AttachSeat.h"

#include "linux/attach/AttachSocket.h"

namespace marchfield {

AttachSeat::AttachSeat(int diagnosticsFd, std::size_t maxBacklog, int sendBuffer)
    : server_(diagnosticsFd, maxBacklog, sendBuffer) {}

void AttachSeat::Watch(std::vector<pollfd>& watched) const {
    pollfd entries[AttachServer::kPollEntries];
    const int count = server_.AddPollEntries(entries);
    watched.insert(watched.end(), entries, entries + count);
}

void AttachSeat::Ready(std::span<const pollfd> entries) {
    server_.HandlePollEntries(entries.data(), static_cast<int>(entries.size()));
    TakeChange();
}

int AttachSeat::MillisecondsToDue() const {
    if (decoder_.HasKey() || !decoder_.NeedsMoreBytes()) return -1;
    const auto waited = std::chrono::steady_clock::now() - lastSequenceByte_;
    if (waited >= kEscapeTimeout) return 0;
    // Rounded up, so that a wait of this long always finds the time-out due.
    return static_cast<int>(
        std::chrono::ceil<std::chrono::milliseconds>(kEscapeTimeout - waited).count());
}

// A sysop who comes or goes starts afresh: a new terminal shows nothing yet, and half a key
// sequence of one who left is no key.
void AttachSeat::TakeChange() {
    if (!server_.TakeChange()) return;
    rows_ = Console::kRows;
    columns_ = Console::kColumns;
    shown_ = ShownScreen();
    decoder_.Reset();
}

std::string AttachSeat::TakeKeyBytes(bool& resized) {
    int rows = rows_;
    int columns = columns_;
    std::string keys = TakeSizeReports(server_.TakeInput(), rows, columns);
    resized = rows != rows_ || columns != columns_;
    if (resized) {
        rows_ = rows;
        columns_ = columns;
        shown_.Resize(rows, columns);
    }
    return keys;
}

void AttachSeat::Draw(const ScreenModel& model) {
    TakeChange();
    if (!server_.Attached()) return;
    const std::string out = Render(model, shown_);
    if (!out.empty()) server_.Send(out);
    TakeChange();
}

// Key bytes are decoded no further ahead than the door takes keys, so a flood of them waits in
// the socket instead of in the door's memory.
std::string AttachSeat::PollKey() {
    TakeChange();
    if (!decoder_.HasKey() && server_.HasInput()) {
        bool resized = false;
        decoder_.Feed(TakeKeyBytes(resized));
        if (decoder_.NeedsMoreBytes()) lastSequenceByte_ = std::chrono::steady_clock::now();
    }
    if (!decoder_.HasKey() && decoder_.NeedsMoreBytes() && MillisecondsToDue() == 0) {
        decoder_.EscapeTimedOut();
    }
    return decoder_.Next();
}

}  // namespace marchfield
