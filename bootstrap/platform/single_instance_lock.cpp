#include "platform/single_instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik {

SingleInstanceLock installLock;

SingleInstanceLock::State SingleInstanceLock::TryLock(const std::string& path) {
    // Not close-on-exec on purpose: commands run while locked keep the lock with them.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT, 0600);
    if (fd < 0) return State::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool elsewhere = errno == EWOULDBLOCK;
        ::close(fd);
        return elsewhere ? State::HeldElsewhere : State::Failed;
    }
    fd_.store(fd);
    return State::Held;
}

void SingleInstanceLock::Release() {
    const int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

}  // namespace zorvik
