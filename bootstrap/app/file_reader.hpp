#pragma once

#include <string>

#include "base/unique_fd.hpp"
#include "tar/byte_reader.hpp"

namespace zorvik {

// The content of one file, read in order.
class FileReader : public ByteReader {
public:
    // Fails with the system's reason when the file cannot be opened for reading.
    static Result<FileReader> open(const std::string& path);

    Result<size_t> read(char* data, size_t size) override;

private:
    FileReader(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

    UniqueFd fd_;
    std::string path_;
};

}  // namespace zorvik
