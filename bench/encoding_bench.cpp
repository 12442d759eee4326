// Line-break counting throughput: the vector kernels against a memchr hop per break (bytes) and
// a plain unit loop (UTF-16), over a 4 MiB chunk of 80-byte lines (the indexer's chunk size)
// counted 64 times, so that the kernel rather than memory bandwidth is measured.
#include <cstring>
#include <string>

#include "bench_util.h"
#include "encoding.h"
#include "settings.h"

namespace {

using namespace quorvel;

// Times count_line_breaks against a simple counter on the same generated text, for LF, CR-only and
// UTF-16 little-endian breaks. Each side keeps its best of five timings, and the ratio is the
// simple counter's time over the kernel's. The counts go into one volatile sink, which stops the
// compiler from dropping the loops; the two sides' counts are not compared.
std::string make_lines(std::size_t total, std::string_view line) {
    std::string s;
    s.reserve(total + line.size());
    while (s.size() < total) s += line;
    // Cuts the last line short: 4 MiB holds 52,428 full 80-byte lines plus 64 bytes without a
    // break. For the 160-byte UTF-16 lines the rest is also 64 bytes, so no unit is split.
    s.resize(total);
    return s;
}

std::uint64_t memchr_count(std::string_view s, char c) {
    std::uint64_t n = 0;
    const char* p = s.data();
    const char* end = p + s.size();
    // The search resumes one byte past each hit. After a break in the last byte the length is 0,
    // memchr returns null and the loop ends.
    while (const void* hit = std::memchr(p, c, static_cast<std::size_t>(end - p))) {
        ++n;
        p = static_cast<const char*>(hit) + 1;
    }
    return n;
}

std::uint64_t unit_loop_count(std::string_view s, std::uint16_t unit) {
    std::uint64_t n = 0;
    // Testing k + 1 keeps the second byte in range, so an odd trailing byte is ignored and empty
    // input counts 0.
    for (std::size_t k = 0; k + 1 < s.size(); k += 2) {
        // The low byte comes first: 0A 00 gives 0x000A.
        const auto u = static_cast<std::uint16_t>(static_cast<unsigned char>(s[k]) |
                                                  (static_cast<unsigned char>(s[k + 1]) << 8));
        n += u == unit;
    }
    return n;
}

}  // namespace

int main() {
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    constexpr std::size_t kSize = 4u << 20;
    constexpr int kRounds = 64;
    volatile std::uint64_t sink = 0;

    const std::string text = make_lines(kSize, std::string(79, 'x') + "\n");
    const Encoding utf8{0, EncodingKind::Utf8, false};
    const double base_lf = bench::best_time(5, [&] {
        for (int r = 0; r < kRounds; ++r) sink = sink + memchr_count(text, '\n');
    });
    const double fast_lf = bench::best_time(5, [&] {
        for (int r = 0; r < kRounds; ++r) sink = sink + count_line_breaks(utf8, text, 0);
    });
    bench::report_ratio("count_line_breaks_lf", base_lf / fast_lf, "memchr per break", 2.0, "4 MiB chunk x 64");

    const std::string cr_text = make_lines(kSize, std::string(79, 'x') + "\r");
    const Encoding cr{0, EncodingKind::Utf8, true};
    const double base_cr = bench::best_time(5, [&] {
        for (int r = 0; r < kRounds; ++r) sink = sink + memchr_count(cr_text, '\r');
    });
    const double fast_cr = bench::best_time(5, [&] {
        for (int r = 0; r < kRounds; ++r) sink = sink + count_line_breaks(cr, cr_text, 0);
    });
    bench::report_ratio("count_line_breaks_cr_only", base_cr / fast_cr, "memchr per break", 2.0, "4 MiB chunk x 64");

    std::string line16;
    // The explicit length is needed because the literal contains a zero byte, at which the
    // constructor would otherwise stop.
    for (int i = 0; i < 79; ++i) line16 += std::string("x\0", 2);
    line16 += std::string("\n\0", 2);
    const std::string utf16 = make_lines(kSize, line16);
    const Encoding le{0, EncodingKind::Utf16Le, false};
    const double base16 = bench::best_time(5, [&] {
        for (int r = 0; r < kRounds; ++r) sink = sink + unit_loop_count(utf16, 0x000A);
    });
    const double fast16 = bench::best_time(5, [&] {
        for (int r = 0; r < kRounds; ++r) sink = sink + count_line_breaks(le, utf16, 1);
    });
    bench::report_ratio("count_line_breaks_utf16", base16 / fast16, "plain unit loop", 2.0, "4 MiB chunk x 64");
    // Reads the sink a last time and fails if no break was counted at all.
    return sink == 0 ? 1 : 0;
}
