#pragma once

#include <unistd.h>

#include <string>

namespace zorvik {

// Removes a temporary file on every way out of a scope; a failure of the removal (also because
// the file is gone or was renamed) is ignored.
class RemoveOnExit {
public:
    explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
    ~RemoveOnExit() { ::unlink(path_.c_str()); }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    std::string path_;
};

}  // namespace zorvik
