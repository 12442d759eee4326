// libFuzzer entry of the text codecs (see codec_target.h): any bytes through every codec and
// formatter; a broken promise aborts.
#include <cstdio>
#include <cstdlib>

#include "codec_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure =
        quorvel::fuzz::check_codec_input(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!failure.empty()) {
        std::fprintf(stderr, "broken promise: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
