// A packet in an inbound read as a stream, a block at a time, so that taking a packet in holds
// no more of it in memory than a block however large the file: opened read-only, never through a
// link, never waiting on a FIFO or a device.
#pragma once

#include <istream>
#include <streambuf>
#include <string>

namespace marchfield::league {

class PacketFileBuffer : public std::streambuf {
  public:
    PacketFileBuffer() = default;
    PacketFileBuffer(const PacketFileBuffer&) = delete;
    PacketFileBuffer& operator=(const PacketFileBuffer&) = delete;
    ~PacketFileBuffer() override;

    bool Open(const std::string& path, std::string& failure);
    bool ReadFailed() const { return readFailed_; }

  private:
    int_type underflow() override;

    int fd_ = -1;
    bool readFailed_ = false;
    char buffer_[65536];
};

// The buffer is a base so that it is made before the stream that reads it.
class PacketFile : private PacketFileBuffer, public std::istream {
  public:
    PacketFile() : std::istream(static_cast<PacketFileBuffer*>(this)) {}

    // False with `failure` set when `path` is not a regular file that can be read.
    bool Open(const std::string& path, std::string& failure) {
        if (PacketFileBuffer::Open(path, failure)) return true;
        setstate(std::ios::failbit);
        return false;
    }
    // A read of the file failed on the way (the stream ended early).
    using PacketFileBuffer::ReadFailed;
};

}  // namespace marchfield::league
