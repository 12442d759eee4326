// libFuzzer entry of the search-pattern front end (see pattern_target.h): any query compiled
// for any of the document encodings and run over a small buffer; a broken promise aborts.
#include <cstdio>
#include <cstdlib>

#include "pattern_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = quorvel::fuzz::parse_pattern_input(data, size);
    if (!in) return 0;
    const std::string failure = quorvel::fuzz::check_pattern_input(*in);
    if (!failure.empty()) {
        std::fprintf(stderr, "broken promise: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
