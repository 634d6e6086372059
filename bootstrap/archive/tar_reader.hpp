#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "archive/tar_format.hpp"
#include "base/byte_reader.hpp"

namespace zorvik {

// One archive member as stored, after extended headers and long names were merged into it.
struct TarEntry {
    char type = 0;  // the header's tar::Type; an old NUL type arrives as a regular file or a directory
    std::string name;
    std::string linkName;
    uint32_t mode = 0;
    uint64_t size = 0;  // bytes of content
};

// Reads a tar stream (USTAR, PAX, GNU and the old pre-USTAR form) entry by entry, holding
// no more than one buffer of it.
class TarReader {
public:
    static constexpr size_t bufferSize = 32768;

    explicit TarReader(ByteReader& input) : input_(input) {}

    // The next entry, skipping what is left of the current one; nullopt at the end of the
    // archive. Fails with "unexpected EOF" for a stream cut inside a header or content, with
    // the input's failure, or with a header failure.
    Result<std::optional<TarEntry>> next();

    // The next piece of the current entry's content, viewed inside the reader's buffer or the
    // input's (see ByteReader::readView) and valid until the next call; empty at the end of the
    // content.
    Result<std::span<const char>> readContent();

    // Where the entry next() returned last begins in the stream, its extension headers and long
    // names included; after the end of the archive, where the end-of-archive blocks begin.
    uint64_t entryOffset() const { return entryOffset_; }

private:
    using Block = std::array<char, tar::blockSize>;

    // Sets the content and padding left from the entry's type and size.
    void startContent(const TarEntry& entry);
    Result<std::optional<Block>> readBlock();
    Result<std::string> readWholeContent(uint64_t limit);
    Result<> skipContent();
    Result<size_t> fill();

    ByteReader& input_;
    std::array<char, bufferSize> buffer_{};
    size_t begin_ = 0;
    size_t end_ = 0;
    uint64_t contentLeft_ = 0;
    uint64_t paddingLeft_ = 0;
    uint64_t consumed_ = 0;  // bytes taken from the input, those in the buffer included
    uint64_t entryOffset_ = 0;
};

}  // namespace zorvik
