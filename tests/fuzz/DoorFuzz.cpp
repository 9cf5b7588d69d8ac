// A whole door on the fake platform, from the drop files to its end, with random caller bytes,
// sysop keys, pauses and a hang-up. Whatever comes, the door ends (no crash, no endless wait),
// nothing reaches the line once it has ended, and no figure the caller is shown is "nan" or
// "inf".
//
// The input's first byte picks the run: bit 0 colour, bits 1-7 the game's random value. Each
// further byte is one event at the script's present tick:
//   0x00-0xbf  a caller byte (from digits, signs, point, exponent, Y/N, CR, BS, ESC, blank)
//   0xc0-0xdf  a sysop key (the hot keys, and keys typed in a chat or at the F2 screen)
//   0xe0-0xfe  the script's clock moves on by 1 to 31 ticks times 20
//   0xff       the caller hangs up
// The caller's alphabet holds no letter of "nan" or "inf", so an echo can never spell them.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "door/Door.h"
#include "fuzz/PrivateFolder.h"
#include "platform/Keys.h"
#include "support/FakePlatform.h"

namespace {

using marchfield::Door;
namespace key = marchfield::key;

constexpr std::string_view kCallerBytes = "0123456789.-+eEYNyn\r\r\r\b\x1b ";
const std::string kSysopKeys[] = {key::kF2, key::kF7,   key::kF8, key::kF10, key::kAltD,
                                  key::kUp, key::kDown, "\r",     "1",       "e",
                                  "9",      "Y",        "\b",     " "};

void Require(bool condition) {
    if (!condition) std::abort();
}

void WriteFile(const char* name, const std::string& text) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file << text;
}

// A caller-information file for an admitted caller with ten minutes left, in colour or not.
std::string CallerInfo(bool colour) {
    std::string text;
    for (int line = 1; line <= 30; ++line) {
        std::string value = "LINE " + std::to_string(line);
        if (line == 1) value = "JANE CALLER";
        if (line == 2) value = "0";
        if (line == 4) value = "10";
        if (line == 5) value = "10";
        if (line == 6) value = colour ? "COLOR" : "MONO";
        if (line == 25) value = "10";
        if (line == 26) value = "5";
        if (line == 27) value = "8N1";
        if (line == 28) value = "REMOTE";
        if (line == 29) value = "COM2";
        text += value + "\r\n";
    }
    return text;
}

// The words of the caller's stream, letters only, any case: "nan", "inf" and "infinity" are what
// a figure past all measure would print as.
bool ShowsNoNonFigure(const std::string& stream) {
    std::string word;
    for (std::size_t i = 0; i <= stream.size(); ++i) {
        const unsigned char byte = i < stream.size() ? static_cast<unsigned char>(stream[i]) : ' ';
        if (std::isalpha(byte)) {
            word += static_cast<char>(std::tolower(byte));
            continue;
        }
        if (word == "nan" || word == "inf" || word == "infinity") return false;
        word.clear();
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    marchfield::test::EnterPrivateFolder(argc, argv, "door-fuzz");
    WriteFile("PINEWOOD.CFG", "Sysop Sam\r\nPinewood Hollow\r\nunused\r\n0\r\n10\r\n");
    WriteFile("COLOUR.TXT", "COLOUR.BBS\r\n\r\n");
    WriteFile("PLAIN.TXT", "PLAIN.BBS\r\n\r\n");
    WriteFile("COLOUR.BBS", CallerInfo(true));
    WriteFile("PLAIN.BBS", CallerInfo(false));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    marchfield::test::FakePlatform fake;
    // Ten minutes of play at most: far fewer waits than this, each moving the clock on.
    fake.waitLimit = 200'000;
    fake.randomSource.value = static_cast<float>(data[0] >> 1) / 128.0f;

    std::uint64_t tick = fake.ticks.now;
    for (std::size_t i = 1; i < size; ++i) {
        const std::uint8_t event = data[i];
        if (event < 0xc0) {
            fake.serial.Type(std::string(1, kCallerBytes[event % kCallerBytes.size()]), tick);
        } else if (event < 0xe0) {
            fake.keys.Press(kSysopKeys[(event - 0xc0) % std::size(kSysopKeys)], tick);
        } else if (event < 0xff) {
            tick += static_cast<std::uint64_t>(event - 0xdf) * 20;
        } else {
            fake.serial.carrierLostAt = std::min(fake.serial.carrierLostAt, tick);
        }
    }
    // Once the script is played the sysop's terminal goes away: a wait for the sysop's key alone
    // would otherwise wait for ever, as it may.
    fake.At(tick + 1, [&] { fake.keys.gone = true; });

    std::size_t sentAtEnd = 0;
    {
        Door door(fake, (data[0] & 1) ? "COLOUR.TXT" : "PLAIN.TXT");
        door.ErrorLogPath = "PINEWOOD.ERR";
        const int status = door.Run();
        Require(status >= 0);
        sentAtEnd = fake.serial.sent.size() + fake.serial.unsent.size();
    }
    Require(fake.serial.sent.size() + fake.serial.unsent.size() == sentAtEnd);
    Require(ShowsNoNonFigure(fake.serial.sent + fake.serial.unsent));
    return 0;
}
