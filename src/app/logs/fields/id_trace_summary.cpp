#include "app/logs/fields/id_trace_summary.h"

#include "i18n.h"

namespace quorvel {

namespace {

constexpr std::string_view kJoin = " \xC2\xB7 ";

std::string time_text(const Timestamp& t) { return format_timestamp(t.ms, t.has_date, true); }

}  // namespace

std::string id_trace_summary(const IdTraceStats& stats) {
    std::string text;
    if (stats.first.present() && stats.last.present()) {
        text += translate_format("first {time}", {{"time", time_text(stats.first)}});
        text += kJoin;
        text += translate_format("last {time}", {{"time", time_text(stats.last)}});
        text += kJoin;
        // Two times with their zones are compared in universal time, so a trace that crosses
        // services logging in different zones gets its real length.
        std::int64_t span = stats.last.ms - stats.first.ms;
        if (stats.first.zone == ZoneKind::Known && stats.last.zone == ZoneKind::Known)
            span += (std::int64_t(stats.first.offset_minutes) - stats.last.offset_minutes) * 60'000;
        std::string duration = format_duration(span);
        duration.erase(0, duration.find_first_not_of('+'));
        text += duration;
        text += kJoin;
    }
    text += stats.errors == 0 ? std::string(translate("no errors"))
                              : translate_format("{n} errors", {{"n", std::to_string(stats.errors)}});
    return text;
}

}  // namespace quorvel
