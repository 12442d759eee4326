// Generated logs the log benchmarks share: a web server's combined log with spread statuses,
// methods and clients, one request second in 40 lines, and a time-ordered application log.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "log/timestamp.h"

namespace quorvel::bench {

inline bool write_web_log(const std::filesystem::path& path, std::uint64_t size) {
    static const char* const kMethods[] = {"GET", "GET", "GET", "POST", "PUT", "DELETE"};
    static const char* const kStatus[] = {"200", "200", "200", "200", "304", "404", "500", "301"};
    static const char* const kAgents[] = {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/120.0",
                                          "curl/8.4.0", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Firefox/121.0"};
    static const char* const kMon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    unsigned r = 12345;
    std::uint64_t second = 0;
    std::uint64_t line = 0;
    return write_generated_file(path, size, "", [&](std::string& chunk) {
        r = r * 1103515245 + 12345;
        if (++line % 40 == 0) ++second;
        const std::int64_t ms = (days_from_civil(2026, 12, 1) * kMsPerDay) + static_cast<std::int64_t>(second) * 1000;
        const CivilDate d = civil_from_days(day_of_ms(ms));
        const std::int64_t t = time_of_day_ms(ms) / 1000;
        chunk += fmt::format("10.{}.{}.{} - - [{:02}/{}/{}:{:02}:{:02}:{:02} +0000] \"{} /app/page{}/item?id={} HTTP/1.1\" {} {} \"https://example.com/ref{}\" \"{}\"\n",
                             (r >> 8) % 256, (r >> 16) % 256, (r >> 24) % 256, d.day, kMon[d.month - 1], d.year,
                             t / 3600, (t / 60) % 60, t % 60, kMethods[(r >> 4) % 6], (r >> 12) % 1000, line,
                             kStatus[(r >> 20) % 8], (r >> 3) % 50000, (r >> 7) % 100, kAgents[(r >> 10) % 3]);
    });
}

// Lines 7 ms apart from 2026-12-19 00:00, shifted by `phase` ms (two phases interleave).
inline bool write_timed_log(const std::filesystem::path& path, std::uint64_t size, int phase) {
    std::uint64_t n = 0;
    static const char* const kMessages[] = {"INFO request served in 12ms user=alice path=/api/v1/items",
                                            "WARN cache miss ratio high entries=4096",
                                            "INFO job finished status=ok retries=0 queue=default"};
    return write_generated_file(path, size, "", [&](std::string& chunk) {
        const std::int64_t ms = days_from_civil(2026, 12, 19) * kMsPerDay + static_cast<std::int64_t>(n) * 7 + phase;
        chunk += format_timestamp(ms, true, true);
        chunk += fmt::format(".{:03} {} id={}\n", time_of_day_ms(ms) % 1000, kMessages[n % 3], n);
        ++n;
    });
}

}  // namespace quorvel::bench
