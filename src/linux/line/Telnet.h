// The caller's bytes as a board hands them over, made into the door's keys, and the door's bytes
// made safe for the stream they go out on. Pure: no system calls, no allocation that grows with
// what a caller sends, and any split of the input into reads gives the same keys.
//
// Every stream is decoded the same way: telnet commands (IAC ...) and sub-negotiations are dropped,
// IAC IAC is the byte 255, and an Enter arrives as CR, CR LF, CR NUL or a lone LF and becomes one
// code 13. A board that has already decoded telnet passes none of that on, so decoding costs
// nothing there, and boards that leak their own negotiation into the door's input are covered.
// There a 255 is a command only when a command byte (240 to 254) follows it: the board passes a
// caller's key 255 on as a lone 255, and the byte after it is a key of its own; a 255 that no
// byte follows is held only for the moment the line gives it (HoldsByte, Release).
// Only on a raw telnet stream does the door answer option requests, and only there is byte 255
// doubled on the way out; on a decoded stream it goes out as a blank, which code page 437 draws it
// as anyway, because the board may pass it on unescaped.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace marchfield {

namespace telnet {
inline constexpr unsigned char kSe = 240;
inline constexpr unsigned char kNop = 241;
inline constexpr unsigned char kSb = 250;
inline constexpr unsigned char kWill = 251;
inline constexpr unsigned char kWont = 252;
inline constexpr unsigned char kDo = 253;
inline constexpr unsigned char kDont = 254;
inline constexpr unsigned char kIac = 255;

inline constexpr unsigned char kBinary = 0;
inline constexpr unsigned char kEcho = 1;
inline constexpr unsigned char kSuppressGoAhead = 3;
inline constexpr unsigned char kWindowSize = 31;
}  // namespace telnet

enum class TelnetMode {
    kDecoded,  // the board speaks telnet with the caller: never answer, never double 255
    kRaw,      // the door is the telnet end: answer requests, double 255
};

class TelnetFilter {
  public:
    // `negotiated`: the socket comes from a board that has already agreed the options with the
    // caller (the door echoes and suppresses go-ahead both ways), so the door never starts a
    // negotiation and only answers requests that change that state. Otherwise nothing is agreed
    // yet and Offer() starts it.
    explicit TelnetFilter(TelnetMode mode, bool negotiated = true);

    TelnetMode mode() const { return mode_; }

    // The door's opening offer when it is itself the telnet server: it echoes, it suppresses
    // go-ahead, and asks the caller to suppress go-ahead. Empty on a decoded stream or when the
    // options were agreed before the door was started.
    std::string Offer();

    // Feeds bytes as read from the line: the caller's keys are appended to `keys`, the answers to
    // option requests (raw telnet only) to `replies`. Each input byte adds at most one key and
    // each option request at most one answer of three bytes.
    void Decode(std::string_view bytes, std::string& keys, std::string& replies);

    // On a decoded stream a 255 is held until the next byte tells a key from a command; when no
    // byte comes in time, Release makes it the key 255.
    bool HoldsByte() const { return mode_ == TelnetMode::kDecoded && input_ == Input::kIac; }
    void Release(std::string& keys);

    // The door's bytes for the line, appended to `out`.
    void Encode(std::string_view bytes, std::string& out) const;

    // Where the option negotiation stands, for tests and the start-up note.
    bool DoorWill(unsigned char option) const { return us_[option] == State::kYes; }
    bool CallerWill(unsigned char option) const { return him_[option] == State::kYes; }

  private:
    // RFC 1143's states without the queue: the door never changes its mind about an option while
    // a request for it is under way, so a queued opposite request cannot arise.
    enum class State : std::uint8_t { kNo, kYes, kWantNo, kWantYes };
    enum class Input : std::uint8_t { kData, kIac, kOption, kSub, kSubIac };

    void AfterIac(unsigned char command, std::string& keys);
    // The key for one data byte, after the Enter rule.
    void Data(unsigned char byte, std::string& keys);
    void Request(unsigned char verb, unsigned char option, std::string& replies);

    TelnetMode mode_;
    Input input_ = Input::kData;
    unsigned char verb_ = 0;  // the WILL/WONT/DO/DONT awaiting its option byte
    bool afterCr_ = false;    // the last data byte was a CR: a LF or NUL now belongs to it
    std::array<State, 256> us_{};
    std::array<State, 256> him_{};
};

}  // namespace marchfield
