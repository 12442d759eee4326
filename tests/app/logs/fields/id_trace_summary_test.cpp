// The summary line of an id filter: the first and last times, the span between them (in
// universal time when both carry a zone) and the error count.
#include <gtest/gtest.h>

#include "app/logs/fields/id_trace_summary.h"

namespace quorvel {
namespace {

Timestamp clock_time(int h, int m, int s) {
    return Timestamp{(h * 3600 + m * 60 + s) * 1000LL, ZoneKind::Unwritten, 0, false};
}
Timestamp zoned(int h, int m, std::int16_t offset) {
    return Timestamp{(h * 3600 + m * 60) * 1000LL, ZoneKind::Known, offset, false};
}

TEST(IdTraceSummary, TimesSpanAndErrors) {
    struct Case {
        const char* name;
        IdTraceStats stats;
        std::string text;
    };
    const Case cases[] = {
        {"times and errors", {3, clock_time(14, 30, 0), clock_time(14, 35, 10)},
         "first 14:30:00 \xC2\xB7 last 14:35:10 \xC2\xB7 5 m 10.000 s \xC2\xB7 3 errors"},
        {"no times, no errors", {0, Timestamp::absent(), Timestamp::absent()}, "no errors"},
        {"only a first time", {1, clock_time(9, 0, 0), Timestamp::absent()}, "1 errors"},
        {"zones: +02:00 14:00 to +00:00 12:30 is half an hour", {0, zoned(14, 0, 120), zoned(12, 30, 0)},
         "first 14:00:00 \xC2\xB7 last 12:30:00 \xC2\xB7 30 m 00.000 s \xC2\xB7 no errors"},
        {"a clock going back keeps its minus", {0, clock_time(10, 0, 5), clock_time(10, 0, 0)},
         "first 10:00:05 \xC2\xB7 last 10:00:00 \xC2\xB7 \xE2\x88\x92" "5.000 s \xC2\xB7 no errors"},
    };
    for (const Case& c : cases) EXPECT_EQ(id_trace_summary(c.stats), c.text) << c.name;
}

}  // namespace
}  // namespace quorvel
