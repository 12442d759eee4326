// libFuzzer entry of the raw inflater, plain deflate checked against zlib (see targets.h).
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quorvel::fuzz::run_inflate64(data, size);
    return 0;
}
