// Plain-text search throughput over 64 MiB of log-like text: the literal matcher against glibc's
// memmem, and the case-insensitive plain-text path against the same query run as an expression.
#include <cstring>
#include <string>

#include "bench_util.h"
#include "search/query.h"
#include "search/regex.h"
#include "settings.h"

namespace {

using namespace quorvel;

std::string make_log(std::size_t size) {
    static const char* const kWords[] = {"INFO ", "request ", "served ", "in ", "12ms ", "user=alice ",
                                         "path=/api/v1/items ", "\n"};
    std::string s;
    unsigned r = 1;
    while (s.size() < size) {
        r = r * 1103515245 + 12345;
        s += kWords[(r >> 16) % 8];
    }
    return s;
}

std::size_t count_with(const Matcher& m, std::string_view text) {
    std::size_t n = 0;
    LastMatch last;
    m.for_each_match(text, 0, 0, text.size(), text.size(), last, [&](std::uint64_t, std::uint64_t) {
        ++n;
        return true;
    });
    return n;
}

// 256 KiB searched 256 times: 64 MiB of text, from the core's own cache.
constexpr std::size_t kCachedBytes = 256u << 10;
constexpr std::size_t kCachedPasses = (64u << 20) / kCachedBytes;

}  // namespace

int main() {
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    const std::string text = make_log(64u << 20);
    // The case-insensitive figures search a text that stays in the processor's cache, over and
    // over (64 MiB in all): over 64 MiB read from memory both paths run at the memory's bandwidth
    // (about 5.5 ms each for "timeout"), and the ratio showed the memory rather than the two paths.
    const std::string cached = make_log(kCachedBytes);
    volatile std::size_t sink = 0;
    const Encoding utf8{};

    for (const char* word : {"error", "timeout"}) {
        const auto lit = Matcher::compile({word, false, true, false, false}, utf8);
        const double ours = bench::best_time(3, [&] { sink = sink + count_with(*lit, text); });
        const double base = bench::best_time(3, [&] {
            std::size_t n = 0;
            const char* p = text.data();
            const char* end = p + text.size();
            while (const void* hit = memmem(p, static_cast<std::size_t>(end - p), word, std::strlen(word))) {
                ++n;
                p = static_cast<const char*>(hit) + 1;
            }
            sink = sink + n;
        });
        bench::report_ratio(std::string("literal_") + word, base / ours, "memmem", 1.5, "64 MiB");

        const auto folded = Matcher::compile({word, false, false, false, false}, utf8);
        RegexOptions o;
        o.case_insensitive = true;
        const auto re = Regex::compile(escape_regex(word), o);
        const double fold_time = bench::best_time(3, [&] {
            for (std::size_t pass = 0; pass < kCachedPasses; ++pass) sink = sink + count_with(*folded, cached);
        });
        const double re_time = bench::best_time(3, [&] {
            for (std::size_t pass = 0; pass < kCachedPasses; ++pass) {
                std::size_t n = 0, pos = 0;
                while (auto m = re->find(cached, pos)) {
                    if (!*m) break;
                    ++n;
                    pos = (*m)->end;
                }
                sink = sink + n;
            }
        });
        bench::report_ratio(std::string("caseless_") + word, re_time / fold_time, "case-insensitive expression", 1.0,
                            "64 MiB (256 KiB in the cache, 256 times)");
        fmt::print("info caseless_{}: folded {:.2f} ms, expression {:.2f} ms\n", word, fold_time * 1e3, re_time * 1e3);
    }
    return sink == 12345 ? 1 : 0;
}
