/*
 * Forks a child for one job, takes the job's text back through a pipe and reads the peak memory
 * from the usage the kernel reports for that child.
 */
#include "support/child_process.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>

namespace zorvik::test {

ChildResult runInChild(const std::function<std::string()>& job) {
    int out[2];
    if (::pipe(out) != 0) return {"(no pipe)"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        std::string text;
        try {
            text = job();
        } catch (const std::exception& e) {
            text = std::string("(exception: ") + e.what() + ")";
        }
        (void)!::write(out[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(out[1]);
    ChildResult result;
    char bytes[4096];
    // Drains the pipe before waiting for the child: with a full pipe the child would block in
    // write and never exit.
    for (ssize_t n; (n = ::read(out[0], bytes, sizeof bytes)) > 0;) result.text.append(bytes, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.peakKilobytes = usage.ru_maxrss;
    return result;
}

}  // namespace zorvik::test
