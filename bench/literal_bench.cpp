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

}  // namespace

int main() {
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    const std::string text = make_log(64u << 20);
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
        const double fold_time = bench::best_time(3, [&] { sink = sink + count_with(*folded, text); });
        const double re_time = bench::best_time(3, [&] {
            std::size_t n = 0, pos = 0;
            while (auto m = re->find(text, pos)) {
                if (!*m) break;
                ++n;
                pos = (*m)->end;
            }
            sink = sink + n;
        });
        bench::report_ratio(std::string("caseless_") + word, re_time / fold_time, "case-insensitive expression", 1.0, "64 MiB");
    }
    return sink == 12345 ? 1 : 0;
}
