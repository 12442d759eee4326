// libFuzzer entry of the zip reader (see targets.h).
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quorvel::fuzz::run_zip(data, size);
    return 0;
}
