// A seat: a terminal the sysop sits at. It shows the door's one screen model (what it shows is
// known, so only changes are sent), decodes the bytes typed there into the door's keys, and
// takes part in the door's one wait. The door's own terminal and an attached terminal are seats
// alike; they differ in where the bytes go and come from, and in how long a begun escape
// sequence may wait for its next byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "linux/WaitSource.h"
#include "linux/seat/KeyDecoder.h"
#include "platform/Render.h"
#include "platform/ScreenModel.h"

namespace marchfield {

class Seat : public WaitSource {
  public:
    // `escapeTimeout`: how long a begun escape sequence may wait for its next byte before it
    // counts as a lone ESC.
    explicit Seat(std::chrono::milliseconds escapeTimeout) : escapeTimeout_(escapeTimeout) {}

    // The screen the seat shows; drawn by Draw() and whenever the seat's terminal has room.
    void Shows(const ScreenModel& model) { model_ = &model; }
    // Draw now: the terminal brought up to date with the model, without waiting; nothing when
    // nothing changed or the terminal cannot take it yet.
    void Draw();
    void Draw(const ScreenModel& model);

    // The next key typed at this seat, or the empty text.
    std::string PollKey();
    bool HasKey() const { return decoder_.HasKey(); }
    // Forgets a half-read sequence and any key not yet taken (the shell has had the terminal).
    void ResetKeys() { decoder_.Reset(); }

    // Milliseconds until a begun escape sequence times out (0 when it is due); -1 when none has
    // begun or a key is ready anyway.
    int MillisecondsToDue() const override;
    bool HasWork() const override { return decoder_.HasKey(); }

  protected:
    // The byte sink: whether the terminal may be drawn on now (what it was sent before has gone
    // out), and the bytes of one draw.
    virtual bool ReadyToDraw() = 0;
    virtual void Send(std::string_view bytes) = 0;
    // Called when the door asks for a key, before any is decoded: a seat that holds undecoded
    // bytes feeds them here (FeedKeys).
    virtual void TakeKeyBytes() {}
    // Typed bytes to decode; a begun sequence starts its time-out from now.
    void FeedKeys(std::string_view bytes);

    const ScreenModel* model() const { return model_; }

    ShownScreen shown_;
    KeyDecoder decoder_;

  private:
    const ScreenModel* model_ = nullptr;
    std::chrono::milliseconds escapeTimeout_;
    std::int64_t lastSequenceByte_ = 0;  // monotonic milliseconds
};

}  // namespace marchfield
