#pragma once

#include <string>

#include "base/byte_reader.hpp"
#include "base/unique_fd.hpp"

namespace zorvik {

// The content of one file, read in order.
class FileReader : public ByteReader {
public:
    // Fails with the system's reason when the file cannot be opened for reading.
    static Result<FileReader> open(const std::string& path);
    // Reads a file already open; the path names it in failures.
    FileReader(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

    Result<size_t> read(char* data, size_t size) override;

private:
    UniqueFd fd_;
    std::string path_;
};

}  // namespace zorvik
