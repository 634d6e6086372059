#include "http/close_on_exec_multi.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace zorvik {
namespace {

// The process's open descriptors, as /dev/fd lists them, in no order, but for the listing's own.
std::vector<int> openDescriptors() {
    std::vector<int> descriptors;
    DIR* const listing = opendir("/dev/fd");
    if (!listing) return descriptors;
    while (const dirent* entry = readdir(listing))
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(listing))
            descriptors.push_back(std::atoi(entry->d_name));
    closedir(listing);
    return descriptors;
}

bool isUnixSocket(int descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.ss_family == AF_UNIX;
}

}  // namespace

CurlMulti closeOnExecMulti() {
    const std::vector<int> before = openDescriptors();
    CurlMulti multi(curl_multi_init());
    for (const int descriptor : openDescriptors())
        if (std::find(before.begin(), before.end(), descriptor) == before.end() && isUnixSocket(descriptor))
            fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    return multi;
}

}  // namespace zorvik
