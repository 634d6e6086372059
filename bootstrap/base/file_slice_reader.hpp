#pragma once

#include <cstdint>
#include <string>

#include "base/byte_reader.hpp"

namespace zorvik {

// The bytes of one stretch of an open file, read in order without moving the file's offset, so
// that several stretches of one file can be read one after another.
class FileSliceReader final : public ByteReader {
public:
    // The file stays open while this reads; the path names it in failures.
    FileSliceReader(int fd, std::int64_t offset, std::int64_t length, std::string path)
        : fd_(fd), at_(offset), end_(offset + length), path_(std::move(path)) {}

    // Fails with the system's reason, or "unexpected EOF" when the file ends inside the stretch.
    Result<std::size_t> read(char* data, std::size_t size) override;

private:
    int fd_;
    std::int64_t at_;
    std::int64_t end_;
    std::string path_;
};

}  // namespace zorvik
