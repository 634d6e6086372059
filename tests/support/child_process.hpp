#pragma once

#include <functional>
#include <string>

namespace zorvik::test {

struct ChildResult {
    std::string text;  // what the job returned, or the exception it threw
    long peakKilobytes = 0;
};

// Runs the job in a forked child process, so that its peak memory, its mounts and its working
// directory are its own.
ChildResult runInChild(const std::function<std::string()>& job);

}  // namespace zorvik::test
