#include <cstdio>

int main() {
    std::fprintf(stderr, "quorvel-cli: command mode is not built yet.\n");
    return 2;
}
