// Preloaded into a test: close() of a descriptor whose file's path holds the text in
// ZORVIK_FAIL_CLOSE closes it, then fails with EIO, as a network file system reports a write
// that failed on the way to the server.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int close(int fd) {
    int (*const realClose)(int) = (int (*)(int))dlsym(RTLD_NEXT, "close");
    const char* const match = getenv("ZORVIK_FAIL_CLOSE");
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = match ? readlink(link, target, sizeof target - 1) : -1;
    if (length <= 0) return realClose(fd);
    target[length] = '\0';
    if (!strstr(target, match)) return realClose(fd);
    realClose(fd);
    errno = EIO;
    return -1;
}
