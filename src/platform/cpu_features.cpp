#include "platform/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace quorvel::platform {

#if defined(__x86_64__) || defined(__i386__)
namespace {

// Whether the system saves the SSE and AVX register state (XCR0 bits 1 and 2), as the
// run-time library's own check asks before it reports any AVX set.
bool avx_state_saved() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return false;
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 0x6) == 0x6;
}

}  // namespace

bool cpu_has_avx2() {
    static const bool yes = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return avx_state_saved() && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2) != 0;
    }();
    return yes;
}

bool cpu_has_pclmul() {
    static const bool yes = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) != 0;
    }();
    return yes;
}
#else
bool cpu_has_avx2() { return false; }
bool cpu_has_pclmul() { return false; }
#endif

}  // namespace quorvel::platform
