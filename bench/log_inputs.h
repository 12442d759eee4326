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

// An application's log in time order, as a merge reads it: lines 7 ms apart from 2026-12-19
// 08:00, shifted by `phase` ms (two phases interleave, so every line of a merge alternates
// between its inputs), some 170 bytes long: a level, a thread and a logger, then a message with
// key=value pairs, some of them quoted or named like a time key.
inline bool write_timed_log(const std::filesystem::path& path, std::uint64_t size, int phase) {
    static const char* const kLevels[] = {"INFO ", "INFO ", "INFO ", "DEBUG", "WARN ", "ERROR"};
    static const char* const kLoggers[] = {"com.example.orders.service.OrderService", "com.example.orders.web.OrderController",
                                           "org.hibernate.SQL", "com.example.payments.client.PaymentClient",
                                           "com.example.common.cache.CacheManager"};
    std::uint64_t n = 0;
    Rng rng(static_cast<std::uint64_t>(phase) + 1);
    return write_generated_file(path, size, "", [&](std::string& chunk) {
        const std::int64_t ms = days_from_civil(2026, 12, 19) * kMsPerDay + 8 * 3'600'000 + static_cast<std::int64_t>(n) * 7 + phase;
        const std::uint64_t r = rng.next();
        const std::uint64_t logger = n % 5;
        chunk += format_timestamp(ms, true, true);
        auto out = std::back_inserter(chunk);
        fmt::format_to(out, ".{:03} {} [http-nio-8080-exec-{}] {} - ", time_of_day_ms(ms) % 1000, kLevels[r % 6],
                       1 + (r >> 8) % 40, kLoggers[logger]);
        const std::uint64_t id = 1'000'000 + (r >> 12) % 900'000;
        switch (logger) {
        case 0:
            fmt::format_to(out, "Processing order {} for customer {} amount={}.{:02} currency=EUR region=eu-west-1\n", id,
                           (r >> 32) % 50'000, (r >> 20) % 900, (r >> 40) % 100);
            break;
        case 1:
            fmt::format_to(out, "GET /api/orders/{} status=200 duration={}ms user=\"user{}\" agent=\"Mozilla/5.0\"\n", id,
                           (r >> 32) % 900, (r >> 42) % 5000);
            break;
        case 2: chunk += "select o.id, o.status, o.total from orders o where o.customer_id=? and o.status=? limit 50\n"; break;
        case 3:
            fmt::format_to(out, "Payment {} authorized for order {} name=card-visa latency={}ms\n", (r >> 30) % 10'000'000,
                           id, (r >> 50) % 300);
            break;
        default:
            fmt::format_to(out, "Cache orders hit ratio 0.{:02} entries={} evictions={} size={}MB\n", (r >> 20) % 100,
                           (r >> 30) % 100'000, (r >> 47) % 1000, (r >> 57) % 512);
            break;
        }
        ++n;
    });
}

}  // namespace quorvel::bench
