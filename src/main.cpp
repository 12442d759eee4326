#include <cstdio>

int main() {
    std::fprintf(stderr, "quorvel: the window is not built yet; only the engines and their tests exist.\n");
    return 2;
}
