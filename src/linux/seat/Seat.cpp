/*
 * Draws by sending only what Render finds changed, and decodes typed bytes into keys, ending an
 * overdue escape sequence when a key is polled.
 */
#include "linux/seat/Seat.h"

#include "linux/LinuxClock.h"

namespace marchfield {

void Seat::Draw() {
    if (model_ != nullptr) Draw(*model_);
}

void Seat::Draw(const ScreenModel& model) {
    // Asked before Render, since ReadyToDraw may first set the size in shown_ that Render works
    // from.
    if (!ReadyToDraw()) return;
    const std::string out = Render(model, shown_);
    if (!out.empty()) Send(out);
}

std::string Seat::PollKey() {
    TakeKeyBytes();
    if (!decoder_.HasKey() && decoder_.NeedsMoreBytes() && MillisecondsToDue() == 0) {
        decoder_.EscapeTimedOut();
    }
    return decoder_.Next();
}

void Seat::FeedKeys(std::string_view bytes) {
    decoder_.Feed(bytes);
    if (decoder_.NeedsMoreBytes()) lastSequenceByte_ = MonotonicMilliseconds();
}

int Seat::MillisecondsToDue() const {
    if (decoder_.HasKey() || !decoder_.NeedsMoreBytes()) return -1;
    const std::int64_t waited = MonotonicMilliseconds() - lastSequenceByte_;
    // With a 50 ms time-out, 20 ms waited leaves 30; from 50 on PollKey ends the sequence.
    if (waited >= escapeTimeout_.count()) return 0;
    return static_cast<int>(escapeTimeout_.count() - waited);
}

}  // namespace marchfield
