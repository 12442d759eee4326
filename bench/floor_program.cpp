// The least a command can do: write its arguments, one to a line, in one write, and exit. Linked
// statically at a fixed address like quorvel-cli, it is what the start-up and first-line figures
// would be for a program that does no work at all: the start of a process, the C library's own
// start and end, and the tear-down, which no program avoids.
#include <unistd.h>

#include <cstring>

namespace {
char out[1 << 16];
}

int main(int argc, char** argv) {
    std::size_t n = 0;
    for (int i = 1; i < argc; ++i) {
        const std::size_t len = std::strlen(argv[i]);
        if (n + len + 1 > sizeof out) return 1;
        std::memcpy(out + n, argv[i], len);
        n += len;
        out[n++] = '\n';
    }
    return n == 0 || ::write(STDOUT_FILENO, out, n) == static_cast<ssize_t>(n) ? 0 : 1;
}
