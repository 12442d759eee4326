// An open file descriptor that is closed when its owner goes.
#pragma once

#include <unistd.h>

namespace quorvel::platform {

struct OwnedFd {
    int fd = -1;
    explicit OwnedFd(int f) : fd(f) {}
    ~OwnedFd() {
        if (fd >= 0) ::close(fd);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
};

}  // namespace quorvel::platform
