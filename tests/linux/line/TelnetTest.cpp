/*
 * Feeds byte streams to the telnet filter and compares the keys and replies that come out with
 * what is expected. Each client conversation in the table starts from a named filter state and is
 * decoded whole, cut in two at every inner offset, and one byte at a time, so whatever the filter
 * must remember between Decode calls is tested at each boundary. The tests after it take the
 * opening offer, the options in effect, request floods and sub-negotiations. The last one covers
 * the outgoing direction, where the treatment of byte 255 depends on the mode.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux/line/Telnet.h"

namespace marchfield::test {
namespace {

// The byte spelled out, so that a stream reads as the RFCs write it.
constexpr char kIac = '\xff';
// These are plain char so that they can stand beside text in one string. Where char is signed, the
// values above 0x7f are negative, so compare them with other chars and not with ints such as 0xfb.
constexpr char kWill = '\xfb';
constexpr char kWont = '\xfc';
constexpr char kDo = '\xfd';
constexpr char kDont = '\xfe';
constexpr char kSb = '\xfa';
constexpr char kSe = '\xf0';
constexpr char kEcho = '\x01';
constexpr char kSga = '\x03';
constexpr char kBinary = '\x00';
constexpr char kNaws = '\x1f';
constexpr char kTtype = '\x18';
constexpr char kTspeed = '\x20';
constexpr char kNewEnviron = '\x27';

// Takes a list because streams here contain zero bytes, which would end a string made from a C
// literal: Bytes({'\r', 0}) has length 2, and a command for kBinary keeps its third byte.
std::string Bytes(std::initializer_list<char> bytes) {
    return std::string(bytes);
}

std::string Cmd(char verb, char option) {
    return Bytes({kIac, verb, option});
}

// The server's offer of a door listening for its own caller.
const std::string kOffer = Cmd(kWill, kEcho) + Cmd(kWill, kSga) + Cmd(kDo, kSga);

// Decode appends to both strings, so after several pieces they hold the result of the whole
// stream.
struct Decoded {
    std::string keys;
    std::string replies;
};

// The starting state decides which requests are news: after kListening an offer is outstanding,
// with kHandedOver echo and go-ahead already count as agreed, and kDecodedStream gives no replies
// at all.
enum class Start { kListening, kHandedOver, kDecodedStream };

// For kListening the offer is made and checked here, so it never shows up in a case's replies, and
// a client's DO ECHO is then taken as the answer to it and not as a new request.
TelnetFilter MakeFilter(Start start) {
    switch (start) {
        case Start::kListening: {
            TelnetFilter filter(TelnetMode::kRaw, false);
            EXPECT_EQ(filter.Offer(), kOffer);
            return filter;
        }
        case Start::kHandedOver:
            return TelnetFilter(TelnetMode::kRaw, true);
        case Start::kDecodedStream:
            break;
    }
    return TelnetFilter(TelnetMode::kDecoded, true);
}

// The stream fed as pieces cut at the given offsets.
Decoded Feed(Start start, const std::string& stream, const std::vector<std::size_t>& cuts) {
    // One filter serves all the pieces; a new one for each would lose a half-read command or a CR
    // waiting for its LF.
    TelnetFilter filter = MakeFilter(start);
    Decoded out;
    std::size_t from = 0;
    // Cuts must ascend and lie within the stream, since cut - from is unsigned. With 5 bytes and
    // cuts 2 and 4 the pieces are bytes 0-1, 2-3 and, after the loop, 4. Without cuts the loop
    // does nothing and the last call takes everything.
    for (std::size_t cut : cuts) {
        filter.Decode(std::string_view(stream).substr(from, cut - from), out.keys, out.replies);
        from = cut;
    }
    filter.Decode(std::string_view(stream).substr(from), out.keys, out.replies);
    return out;
}

struct ClientCase {
    const char* name;
    Start start;
    std::string stream;
    std::string keys;
    std::string replies;
};

// What the clients in use send (on connect, in answer to the door's offer, then a key and Enter
// as each of them sends it), and what the door must make of it.
std::vector<ClientCase> ClientCases() {
    // The sizes are two bytes each, high byte first: 0, 80 is 80 columns and 0, 25 is 25 rows. The
    // block yields neither a key nor a reply.
    const std::string nawsSb = Bytes({kIac, kSb, kNaws, 0, 80, 0, 25, kIac, kSe});
    const std::string inetutilsAnswer = Cmd(kDo, kEcho) + Cmd(kDo, kSga) + Cmd(kWill, kSga);
    // Only the first four commands call for a reply; the last three match the offer and settle it
    // silently.
    const std::string puttyOnConnect = Cmd(kWill, kNaws) + Cmd(kWill, kTspeed) +
                                       Cmd(kWill, kTtype) + Cmd(kWill, kNewEnviron) +
                                       Cmd(kDo, kEcho) + Cmd(kWill, kSga) + Cmd(kDo, kSga);
    // Replies come in the order of the requests: window size is accepted with DO, the other three
    // are refused with DONT.
    const std::string puttyRefusals =
        Cmd(kDo, kNaws) + Cmd(kDont, kTspeed) + Cmd(kDont, kTtype) + Cmd(kDont, kNewEnviron);
    // Agreement swaps the verbs: the client's WILL is answered by DO and its DO by WILL.
    const std::string binaryBoth = Cmd(kWill, kBinary) + Cmd(kDo, kBinary);
    const std::string binaryAgreed = Cmd(kDo, kBinary) + Cmd(kWill, kBinary);
    const std::string syncterm = Cmd(kWill, kSga) + Cmd(kDo, kSga) + Cmd(kWill, kBinary) +
                                 Cmd(kDo, kBinary) + Cmd(kDo, kEcho);
    // Enter comes out as a single CR: an LF or NUL after CR is dropped and a lone LF becomes CR,
    // so "5\n6\n" gives "5\r6\r". In a decoded stream, 255 255 255 WILL BINARY 'd' gives 255 and
    // 'd': the first two make one key, and the third starts a command that is dropped.
    return {
        {"inetutils line mode, CR LF", Start::kListening, "a\r\n", "a\r", ""},
        {"inetutils after the offer, CR NUL", Start::kListening,
         inetutilsAnswer + "1" + Bytes({'\r', 0}), "1\r", ""},
        {"inetutils binary, window size, terminal type", Start::kListening,
         inetutilsAnswer + binaryBoth + Cmd(kWill, kNaws) + nawsSb + Cmd(kWill, kTtype) + "2\r",
         "2\r", binaryAgreed + Cmd(kDo, kNaws) + Cmd(kDont, kTtype)},
        {"inetutils typed 255", Start::kListening, inetutilsAnswer + Bytes({kIac, kIac}) + "\r",
         "\xff\r", ""},
        {"PuTTY on connect, then CR LF", Start::kListening, puttyOnConnect + "y\r\n", "y\r",
         puttyRefusals},
        {"PuTTY binary with window size, then CR", Start::kListening,
         puttyOnConnect + binaryBoth + nawsSb + "n\r", "n\r", puttyRefusals + binaryAgreed},
        {"PuTTY ^M, CR NUL", Start::kListening, puttyOnConnect + Bytes({'3', '\r', 0}), "3\r",
         puttyRefusals},
        {"plink without negotiation, lone LF", Start::kListening, "5\n6\n", "5\r6\r", ""},
        {"SyncTERM binary, CR", Start::kListening, syncterm + "7\r", "7\r", binaryAgreed},
        {"SyncTERM non-binary, CR LF", Start::kListening,
         Cmd(kWill, kSga) + Cmd(kDo, kSga) + Cmd(kDo, kEcho) + "8\r\n", "8\r", ""},
        {"window size of 255 columns, doubled inside", Start::kListening,
         Cmd(kWill, kNaws) + Bytes({kIac, kSb, kNaws, 0, kIac, kIac, 0, 25, kIac, kSe}) + "w", "w",
         Cmd(kDo, kNaws)},
        // A board that started the door has agreed echo and go-ahead: a client repeating them
        // gets no answer, anything new is answered.
        {"PuTTY on a handed-over socket", Start::kHandedOver, puttyOnConnect + "y\r\n", "y\r",
         puttyRefusals},
        {"a client that wants to echo itself", Start::kHandedOver,
         Cmd(kWill, kEcho) + Cmd(kWont, kEcho) + "e", "e", Cmd(kDont, kEcho)},
        {"a client that stops the door's echo", Start::kHandedOver,
         Cmd(kDont, kEcho) + Cmd(kDont, kEcho) + "x", "x", Cmd(kWont, kEcho)},
        // A decoded stream never carries an answer, whatever leaks into it.
        {"a board's replies leaked into standard input", Start::kDecodedStream,
         Cmd(kWill, kBinary) + Cmd(kDo, kBinary) + "q\r", "q\r", ""},
        {"decoded CR NUL, CR LF, lone LF, CR", Start::kDecodedStream,
         Bytes({'a', '\r', 0, 'b', '\r', '\n', 'c', '\n', 'd', '\r'}), "a\rb\rc\rd\r", ""},
        {"a NUL key and other commands dropped", Start::kDecodedStream,
         Bytes({0, kIac, '\xf1', kIac, '\xf4', kIac, '\xf6', 'z'}), Bytes({0, 'z'}), ""},
        // A board that decoded telnet passes a caller's 255 on alone: it is a key, and so is
        // whatever follows it, while a command after a 255 is still a command.
        {"decoded 255 before a letter, a digit and Enter", Start::kDecodedStream,
         Bytes({kIac, 'a', kIac, '7', kIac, '\r', '\n'}), Bytes({kIac, 'a', kIac, '7', kIac, '\r'}),
         ""},
        {"decoded 255 doubled, then a lone one before NUL", Start::kDecodedStream,
         Bytes({kIac, kIac, 'b', kIac, 0, 'c'}), Bytes({kIac, 'b', kIac, 0, 'c'}), ""},
        {"decoded 255 before 255 before a command", Start::kDecodedStream,
         Bytes({kIac, kIac, kIac, kWill, kBinary, 'd'}), Bytes({kIac, 'd'}), ""},
        {"decoded 255 before a sub-negotiation and after it", Start::kDecodedStream,
         Bytes({kIac, 'x'}) + nawsSb + Bytes({kIac, 'e'}), Bytes({kIac, 'x', kIac, 'e'}), ""},
        // The door is the telnet end: a 255 and what follows it are a command, however odd.
        {"raw telnet 255 before a letter is a command", Start::kHandedOver,
         Bytes({kIac, 'a', 'b', kIac, kIac, '\r'}), Bytes({'b', kIac, '\r'}), ""},
    };
}

TEST(TelnetDecoderTest, ClientStreamsGiveTheSameKeysAndRepliesHoweverTheyAreSplit) {
    for (const ClientCase& c : ClientCases()) {
        SCOPED_TRACE(c.name);
        const Decoded whole = Feed(c.start, c.stream, {});
        EXPECT_EQ(whole.keys, c.keys);
        EXPECT_EQ(whole.replies, c.replies);
        // A cut can fall inside a command or between CR and LF. "a\r\n" cut at 2 arrives as "a\r"
        // and "\n", and the late LF must still be dropped.
        for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const Decoded split = Feed(c.start, c.stream, {cut});
            ASSERT_EQ(split.keys, c.keys);
            ASSERT_EQ(split.replies, c.replies);
        }
        // With every offset as a cut, no Decode call sees more than one byte, so a command has to
        // be pieced together over three calls or more.
        std::vector<std::size_t> everyByte;
        for (std::size_t cut = 1; cut < c.stream.size(); ++cut) everyByte.push_back(cut);
        const Decoded bytewise = Feed(c.start, c.stream, everyByte);
        EXPECT_EQ(bytewise.keys, c.keys);
        EXPECT_EQ(bytewise.replies, c.replies);
    }
}

TEST(TelnetDecoderTest, TheOfferIsMadeOnceAndNeverOnAHandedOverOrDecodedStream) {
    TelnetFilter listening(TelnetMode::kRaw, false);
    EXPECT_EQ(listening.Offer(), kOffer);
    EXPECT_EQ(listening.Offer(), "");
    EXPECT_EQ(TelnetFilter(TelnetMode::kRaw, true).Offer(), "");
    // The false here shows that decoded mode alone is enough to suppress the offer.
    EXPECT_EQ(TelnetFilter(TelnetMode::kDecoded, false).Offer(), "");
}

TEST(TelnetDecoderTest, TheOfferAnsweredLeavesEchoAndGoAheadAgreedBothWays) {
    TelnetFilter filter = MakeFilter(Start::kListening);
    // Offering echo does not put it into effect; that takes the client's DO. The numbers 1 and 3
    // below are kEcho and kSga.
    EXPECT_FALSE(filter.DoorWill(1));
    std::string keys, replies;
    filter.Decode(Cmd(kDo, kEcho) + Cmd(kDo, kSga) + Cmd(kWill, kSga), keys, replies);
    EXPECT_TRUE(filter.DoorWill(1));
    EXPECT_TRUE(filter.DoorWill(3));
    EXPECT_TRUE(filter.CallerWill(3));
    EXPECT_EQ(replies, "");
    // A client refusing the offer instead is taken at its word and not asked again.
    TelnetFilter refused = MakeFilter(Start::kListening);
    // The second DONT ECHO repeats what is already settled and must stay unanswered. The strings
    // are reused without clearing, which works because replies was just found empty.
    refused.Decode(Cmd(kDont, kEcho) + Cmd(kDont, kEcho) + Cmd(kWont, kSga), keys, replies);
    EXPECT_FALSE(refused.DoorWill(1));
    EXPECT_FALSE(refused.CallerWill(3));
    EXPECT_EQ(replies, "");
}

TEST(TelnetDecoderTest, AnOptionStormGetsOneAnswerPerChangeAndNoKeys) {
    TelnetFilter filter = MakeFilter(Start::kHandedOver);
    std::string storm;
    for (int i = 0; i < 10000; ++i) storm += Cmd(kWill, kTtype) + Cmd(kDo, kTtype);
    std::string keys, replies;
    filter.Decode(storm, keys, replies);
    EXPECT_EQ(keys, "");
    // Each refusal is repeated as often as it was asked for, never more: nothing feeds back.
    std::string expected;
    for (int i = 0; i < 10000; ++i) expected += Cmd(kDont, kTtype) + Cmd(kWont, kTtype);
    EXPECT_EQ(replies, expected);
    // Requests for what is already in effect are not answered at all.
    replies.clear();
    // Both options are in effect from the start on a handed-over socket, so even the first round
    // gets no reply.
    for (int i = 0; i < 10000; ++i)
        filter.Decode(Cmd(kDo, kEcho) + Cmd(kWill, kSga), keys, replies);
    EXPECT_EQ(replies, "");
}

TEST(TelnetDecoderTest, AnUnendedSubNegotiationSwallowsItsBytesWithoutKeepingThem) {
    TelnetFilter filter = MakeFilter(Start::kHandedOver);
    std::string keys, replies;
    filter.Decode(Bytes({kIac, kSb, kTtype}), keys, replies);
    // None of these 1,048,576 bytes may become a key, though they arrive in a later call than the
    // one that opened the sub-negotiation.
    const std::string megabyte(1 << 20, 'x');
    filter.Decode(megabyte, keys, replies);
    EXPECT_EQ(keys, "");
    filter.Decode(Bytes({kIac, kSe}) + "ok\r", keys, replies);
    EXPECT_EQ(keys, "ok\r");
    EXPECT_EQ(replies, "");
}

TEST(TelnetDecoderTest, ACommandInsideASubNegotiationEndsIt) {
    TelnetFilter filter = MakeFilter(Start::kHandedOver);
    std::string keys, replies;
    // The window size breaks off after 80, with no IAC SE. The WILL that follows is still carried
    // out and refused, and "k" is a key again, so a lost ending does not swallow the caller's
    // typing.
    filter.Decode(Bytes({kIac, kSb, kNaws, 0, 80}) + Cmd(kWill, kTtype) + "k", keys, replies);
    EXPECT_EQ(keys, "k");
    EXPECT_EQ(replies, Cmd(kDont, kTtype));
}

TEST(TelnetEncoderTest, Byte255IsDoubledOnRawTelnetAndABlankOnADecodedStream) {
    struct Case {
        TelnetMode mode;
        std::string in;
        std::string out;
    };
    // The literals are split after \xff because a hex escape takes in every hex digit that
    // follows, and 'b' is one. The last case needs its explicit length of 3 since it begins with
    // NUL.
    const Case cases[] = {
        {TelnetMode::kRaw,
         "a\xff"
         "b\r\n",
         "a\xff\xff"
         "b\r\n"},
        {TelnetMode::kRaw, "\xff\xff", "\xff\xff\xff\xff"},
        {TelnetMode::kDecoded,
         "a\xff"
         "b\r\n",
         "a b\r\n"},
        {TelnetMode::kDecoded, std::string("\x00\xfe\xdb", 3), std::string("\x00\xfe\xdb", 3)},
    };
    for (const Case& c : cases) {
        // Text already in the string shows that Encode appends and does not overwrite.
        std::string out = "kept";
        TelnetFilter(c.mode).Encode(c.in, out);
        EXPECT_EQ(out, "kept" + c.out);
    }
}

}  // namespace
}  // namespace marchfield::test
