// Reads a packet's lines from a stream with a bound on each: memory stays bounded whatever the
// packet's size, a line past the bound is skipped whole, and a last line without its line end
// (a packet cut short) is told apart from the whole ones.
#pragma once

#include <istream>
#include <string>

namespace marchfield::league {

class PacketReader {
  public:
    enum class Kind { kLine, kTooLong, kCut, kEnd };
    PacketReader(std::istream& in, std::size_t lineBytesAtMost);
    // The next line without its line end (and without a carriage return before it).
    Kind Next(std::string& line);
    int LineNumber() const { return number_; }

  private:
    bool Fill();

    std::istream& in_;
    std::size_t atMost_;
    std::string buffer_;
    std::size_t position_ = 0;
    bool ended_ = false;
    int number_ = 0;
};

}  // namespace marchfield::league
