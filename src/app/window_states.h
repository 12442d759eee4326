// The records the log sources and alerts windows remember: the log sources window's choices and
// the alerts window's switches and patterns, each with its defaults and the reading and writing
// of the value the state file keeps for it. The windows hold them and restore them themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

enum class LogSourceKind : std::uint8_t { Docker, Kubernetes, Journal };
enum class ContainerTool : std::uint8_t { Docker, Podman };
enum class FirstRead : std::uint8_t { Lines, Minutes, All };

// What the log sources window reads: where, which kind of log, and how much of it first.
struct LogSourceChoices {
    std::string server;  // empty: this computer
    LogSourceKind kind = LogSourceKind::Docker;
    ContainerTool tool = ContainerTool::Docker;
    FirstRead first = FirstRead::Lines;
    std::uint32_t lines = 10'000;
    std::uint32_t minutes = 60;
    bool follow = true;        // "Follow new lines"
    bool timestamps = false;   // "A timestamp before each line"
    bool operator==(const LogSourceChoices&) const = default;
};

struct LogSourcesState {
    bool open = false;
    LogSourceChoices choices;
    std::optional<std::string> error;
};

// Reads the remembered `log_sources` value, eight fields joined with "|", into the choices.
// Fewer than eight fields leave the choices as they are; an unknown kind, tool or mode reads as
// docker, docker and lines; an unreadable line count (not an unsigned 32-bit number, a "+"
// allowed before it) as 10,000, kept within 1 .. 100,000,000; an unreadable minute count as 60,
// within 1 .. 1,000,000; follow is on unless the field is
// exactly "0", timestamps only when it is exactly "1".
void parse_log_sources_record(std::string_view text, LogSourcesState& state);
// The value written back: the same eight fields (the server without any "|").
std::string log_sources_record(const LogSourceChoices& choices);

// One alert: a search whose new matches in a followed log raise a notification.
struct AlertPattern {
    std::string pattern;
    bool regex = false;
    bool case_sensitive = false;
    bool whole_word = false;
    bool operator==(const AlertPattern&) const = default;
};
// "{flags}|{pattern}" with the letters r, c, w for the switches that are on; the pattern may
// hold "|". None without a "|", or with an empty pattern or one holding a line break.
std::optional<AlertPattern> parse_alert_pattern(std::string_view text);
std::string alert_pattern_record(const AlertPattern& alert);

// The alerts window's switches from exactly three digits (each on when "1"); anything else
// leaves them.
struct AlertSwitches {
    bool notification = true;
    bool sound = true;
    bool only_unfocused = false;
    bool operator==(const AlertSwitches&) const = default;
};
void read_alert_options(std::string_view text, AlertSwitches& switches);


}  // namespace quorvel
