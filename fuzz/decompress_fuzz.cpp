// libFuzzer entry of the stream decoders (see targets.h).
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quorvel::fuzz::run_decompress(data, size);
    return 0;
}
