/*
 * Reads a stream line by line while holding only a bounded part of it in memory. Next looks for a
 * line end in the buffer and calls Fill for another chunk when there is none. Lines past the bound
 * are skipped to their end and reported, so reading can go on with the next line.
 */
#include "league/PacketReader.h"

namespace marchfield::league {

namespace {
constexpr std::size_t kChunk = 64 * 1024;
}

PacketReader::PacketReader(std::istream& in, std::size_t lineBytesAtMost)
    : in_(in), atMost_(lineBytesAtMost) {}

// Bytes already handed out are dropped before reading, so the buffer holds only unread ones. A
// short read doesn't end the stream; only a read of zero bytes does, and later calls then return
// false at once.
bool PacketReader::Fill() {
    if (ended_) return false;
    if (position_ > 0) {
        buffer_.erase(0, position_);
        position_ = 0;
    }
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kChunk);
    in_.read(buffer_.data() + had, static_cast<std::streamsize>(kChunk));
    const auto got = static_cast<std::size_t>(in_.gcount());
    buffer_.resize(had + got);
    if (got == 0) ended_ = true;
    return got > 0;
}

PacketReader::Kind PacketReader::Next(std::string& line) {
    line.clear();
    bool skipping = false;  // inside a line past the bound, until its end
    while (true) {
        const std::size_t end = buffer_.find('\n', position_);
        if (end != std::string::npos) {
            ++number_;
            // The extra byte leaves room for a '\r': with a bound of 4096, 4097 bytes pass here,
            // and the test after the '\r' is removed decides.
            if (skipping || end - position_ > atMost_ + 1) {
                position_ = end + 1;
                return Kind::kTooLong;
            }
            line.assign(buffer_, position_, end - position_);
            position_ = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > atMost_) return Kind::kTooLong;
            return Kind::kLine;
        }
        // Without this a stream with no line end would fill memory. The dropped bytes are lost, so
        // `skipping` has to remember that the line was too long.
        if (buffer_.size() - position_ > atMost_ + 1) {
            skipping = true;
            buffer_.clear();
            position_ = 0;
        }
        if (!Fill()) {
            // Bytes left without a line end are a cut line, counted but not handed out: `line`
            // stays empty.
            const bool rest = buffer_.size() > position_ || skipping;
            buffer_.clear();
            position_ = 0;
            if (!rest) return Kind::kEnd;
            ++number_;
            return Kind::kCut;
        }
    }
}

}  // namespace marchfield::league
