// The one-line summary of the lines an id filter kept: when the id was first and last seen, the
// time between, and how many of its lines are errors ("first 14:30:00 · last 14:35:10 · 5 m
// 10.000 s · 3 errors"). The filter's worker gathers the figures as it keeps lines.
#pragma once

#include <cstdint>
#include <string>

#include "log/timestamp.h"

namespace quorvel {

struct IdTraceStats {
    std::uint64_t errors = 0;  // kept lines the ERROR level expression finds
    Timestamp first = Timestamp::absent();
    Timestamp last = Timestamp::absent();
    friend bool operator==(const IdTraceStats&, const IdTraceStats&) = default;
};

std::string id_trace_summary(const IdTraceStats& stats);

}  // namespace quorvel
