#include "linux/line/Telnet.h"

namespace marchfield {

namespace {

constexpr char kEnter = 13;
constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;
constexpr unsigned char kNul = 0;

// What the door does itself: it echoes the caller's keys, sends no go-ahead, and sends eight-bit
// bytes (code page 437).
bool DoorMay(unsigned char option) {
    return option == telnet::kEcho || option == telnet::kSuppressGoAhead ||
           option == telnet::kBinary;
}

// What the caller may do: suppress go-ahead, send eight-bit bytes, report the window size (taken
// passively: the door's screen is 80x25 whatever the caller's is). A caller's own echo is refused:
// the door echoes, and the caller would see every key twice.
bool CallerMay(unsigned char option) {
    return option == telnet::kSuppressGoAhead || option == telnet::kBinary ||
           option == telnet::kWindowSize;
}

void Send(std::string& replies, unsigned char verb, unsigned char option) {
    replies += static_cast<char>(telnet::kIac);
    replies += static_cast<char>(verb);
    replies += static_cast<char>(option);
}

}  // namespace

TelnetFilter::TelnetFilter(TelnetMode mode, bool negotiated) : mode_(mode) {
    if (negotiated) {
        // What a board agrees with its caller before it starts a door.
        us_[telnet::kEcho] = State::kYes;
        us_[telnet::kSuppressGoAhead] = State::kYes;
        him_[telnet::kSuppressGoAhead] = State::kYes;
    }
}

std::string TelnetFilter::Offer() {
    std::string offer;
    if (mode_ != TelnetMode::kRaw) return offer;
    if (us_[telnet::kEcho] == State::kNo) {
        us_[telnet::kEcho] = State::kWantYes;
        Send(offer, telnet::kWill, telnet::kEcho);
    }
    if (us_[telnet::kSuppressGoAhead] == State::kNo) {
        us_[telnet::kSuppressGoAhead] = State::kWantYes;
        Send(offer, telnet::kWill, telnet::kSuppressGoAhead);
    }
    if (him_[telnet::kSuppressGoAhead] == State::kNo) {
        him_[telnet::kSuppressGoAhead] = State::kWantYes;
        Send(offer, telnet::kDo, telnet::kSuppressGoAhead);
    }
    return offer;
}

void TelnetFilter::Decode(std::string_view bytes, std::string& keys, std::string& replies) {
    for (const char signedByte : bytes) {
        const auto byte = static_cast<unsigned char>(signedByte);
        switch (input_) {
            case Input::kData:
                if (byte == telnet::kIac) {
                    input_ = Input::kIac;
                } else {
                    Data(byte, keys);
                }
                break;
            case Input::kIac:
                if (mode_ == TelnetMode::kDecoded && byte < telnet::kSe) {
                    // The board has taken the telnet out already: a 255 not followed by a command
                    // is a caller's key, and the byte after it is the next key.
                    input_ = Input::kData;
                    Data(telnet::kIac, keys);
                    Data(byte, keys);
                } else {
                    AfterIac(byte, keys);
                }
                break;
            case Input::kOption:
                input_ = Input::kData;
                Request(verb_, byte, replies);
                break;
            case Input::kSub:
                // The sub-negotiation's content is not kept: nothing the door uses is in it, and
                // a caller could send it without end.
                if (byte == telnet::kIac) input_ = Input::kSubIac;
                break;
            case Input::kSubIac:
                if (byte == telnet::kSe) {
                    input_ = Input::kData;
                } else if (byte == telnet::kIac) {
                    input_ = Input::kSub;  // a doubled 255 inside the sub-negotiation
                } else {
                    // A command where only SE may stand: the client never ended the
                    // sub-negotiation. Taking the command as such keeps a lost SE from
                    // swallowing the rest of the call.
                    AfterIac(byte, keys);
                }
                break;
        }
    }
}

void TelnetFilter::Release(std::string& keys) {
    if (!HoldsByte()) return;
    input_ = Input::kData;
    Data(telnet::kIac, keys);
}

void TelnetFilter::AfterIac(unsigned char command, std::string& keys) {
    if (command == telnet::kIac) {
        input_ = Input::kData;
        Data(command, keys);
    } else if (command >= telnet::kWill) {
        verb_ = command;
        input_ = Input::kOption;
    } else if (command == telnet::kSb) {
        input_ = Input::kSub;
    } else {
        input_ = Input::kData;  // NOP, go-ahead, interrupt, erase and the like mean nothing here
    }
}

void TelnetFilter::Data(unsigned char byte, std::string& keys) {
    const bool afterCr = afterCr_;
    afterCr_ = byte == kCr;
    if (byte == kCr) {
        keys += kEnter;
    } else if (byte == kLf || byte == kNul) {
        // The second half of CR LF or CR NUL; a LF on its own is an Enter too.
        if (!afterCr && byte == kLf) keys += kEnter;
        if (!afterCr && byte == kNul) keys += static_cast<char>(kNul);
    } else {
        keys += static_cast<char>(byte);
    }
}

// RFC 1143: a request that would put an option where it already is gets no answer, which is what
// keeps two ends from answering each other for ever.
void TelnetFilter::Request(unsigned char verb, unsigned char option, std::string& replies) {
    const bool towardsDoor = verb == telnet::kDo || verb == telnet::kDont;
    State& state = towardsDoor ? us_[option] : him_[option];
    const bool enable = verb == telnet::kDo || verb == telnet::kWill;
    const bool allowed = towardsDoor ? DoorMay(option) : CallerMay(option);
    const unsigned char agree = towardsDoor ? telnet::kWill : telnet::kDo;
    const unsigned char refuse = towardsDoor ? telnet::kWont : telnet::kDont;
    const bool answer = mode_ == TelnetMode::kRaw;
    if (enable) {
        switch (state) {
            case State::kNo:
                if (allowed) {
                    state = State::kYes;
                    if (answer) Send(replies, agree, option);
                } else if (answer) {
                    Send(replies, refuse, option);
                }
                break;
            case State::kYes:
                break;
            case State::kWantNo:
                state = State::kNo;  // the other end answered a refusal with consent: it is off
                break;
            case State::kWantYes:
                state = State::kYes;
                break;
        }
    } else {
        switch (state) {
            case State::kNo:
                break;
            case State::kYes:
                state = State::kNo;
                if (answer) Send(replies, refuse, option);
                break;
            case State::kWantNo:
            case State::kWantYes:
                state = State::kNo;
                break;
        }
    }
}

void TelnetFilter::Encode(std::string_view bytes, std::string& out) const {
    for (const char byte : bytes) {
        if (static_cast<unsigned char>(byte) != telnet::kIac) {
            out += byte;
        } else if (mode_ == TelnetMode::kRaw) {
            out += byte;
            out += byte;
        } else {
            out += ' ';
        }
    }
}

}  // namespace marchfield
