/*
 * Turns the log sources choices, the alert patterns and the alert switches into short text records
 * and back. Reading forgives: a bad field of a log sources record falls back alone, while a record
 * of the wrong shape leaves the state untouched or gives no pattern. The reader compares against
 * the same words and letters that the writer emits, so a spelling changed on one side alone would
 * be read back as the default.
 */
#include "app/window_states.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/format.h>

namespace quorvel {

namespace {

// The fields are views into `text` and must not outlive it. Empty fields are kept, so "a||b" gives
// three fields and an empty text gives one.
std::vector<std::string_view> split_at_bars(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t bar = text.find('|');
        fields.push_back(text.substr(0, bar));
        if (bar == std::string_view::npos) return fields;
        text.remove_prefix(bar + 1);
    }
}

// An unsigned 32-bit count as the record stores it, a leading "+" allowed; none when the field
// holds anything else or a larger number (which is no count the writer gives).
std::optional<std::uint32_t> count_field(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint32_t value = 0;
    // Overflow and a missing number show in `ec`, trailing characters in `end`: "12x" parses as 12
    // but stops before the "x".
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Only a readable number is clamped. With 60 and 1,000,000 as the last two arguments, "0" gives 1
// and "2000000" gives 1,000,000, but "5000000000" does not fit 32 bits, counts as unreadable and
// gives 60.
std::uint32_t count_within(std::string_view field, std::uint32_t unreadable, std::uint32_t most) {
    const auto value = count_field(field);
    if (!value) return unreadable;
    return std::clamp<std::uint32_t>(*value, 1, most);
}

std::string_view kind_word(LogSourceKind kind) {
    switch (kind) {
    case LogSourceKind::Kubernetes:
        return "kubernetes";
    case LogSourceKind::Journal:
        return "journal";
    case LogSourceKind::Docker:
        break;
    }
    return "docker";
}

std::string_view first_read_word(FirstRead first) {
    switch (first) {
    case FirstRead::Minutes:
        return "minutes";
    case FirstRead::All:
        return "all";
    case FirstRead::Lines:
        break;
    }
    return "lines";
}

}  // namespace

void parse_log_sources_record(std::string_view text, LogSourcesState& state) {
    const std::vector<std::string_view> f = split_at_bars(text);
    // Fields after the eighth are ignored.
    if (f.size() < 8) return;
    LogSourceChoices& c = state.choices;
    c.server = std::string(f[0]);
    c.kind = f[1] == "kubernetes" ? LogSourceKind::Kubernetes : f[1] == "journal" ? LogSourceKind::Journal : LogSourceKind::Docker;
    c.tool = f[2] == "podman" ? ContainerTool::Podman : ContainerTool::Docker;
    c.first = f[3] == "minutes" ? FirstRead::Minutes : f[3] == "all" ? FirstRead::All : FirstRead::Lines;
    c.lines = count_within(f[4], 10'000, 100'000'000);
    c.minutes = count_within(f[5], 60, 1'000'000);
    c.follow = f[6] != "0";
    c.timestamps = f[7] == "1";
}

std::string log_sources_record(const LogSourceChoices& c) {
    std::string server = c.server;
    // A bar inside the server would shift all later fields by one place when the record is read
    // back.
    std::erase(server, '|');
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", server, kind_word(c.kind),
                       c.tool == ContainerTool::Podman ? "podman" : "docker", first_read_word(c.first), c.lines,
                       c.minutes, c.follow ? 1 : 0, c.timestamps ? 1 : 0);
}

std::optional<AlertPattern> parse_alert_pattern(std::string_view text) {
    // Only the first bar separates: "rc|a|b" gives the pattern "a|b" with regex and case_sensitive
    // on.
    const std::size_t bar = text.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    const std::string_view flags = text.substr(0, bar);
    const std::string_view pattern = text.substr(bar + 1);
    // An empty rule would match every line; a line break cannot be typed into the rule's field.
    if (pattern.empty() || pattern.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    AlertPattern alert;
    alert.pattern = std::string(pattern);
    // The letters may come in any order, and unknown ones are ignored.
    alert.regex = flags.find('r') != std::string_view::npos;
    alert.case_sensitive = flags.find('c') != std::string_view::npos;
    alert.whole_word = flags.find('w') != std::string_view::npos;
    return alert;
}

std::string alert_pattern_record(const AlertPattern& alert) {
    std::string flags;
    if (alert.regex) flags += 'r';
    if (alert.case_sensitive) flags += 'c';
    if (alert.whole_word) flags += 'w';
    return flags + "|" + alert.pattern;
}

void read_alert_options(std::string_view text, AlertSwitches& switches) {
    if (text.size() != 3) return;
    switches.notification = text[0] == '1';
    switches.sound = text[1] == '1';
    switches.only_unfocused = text[2] == '1';
}

}  // namespace quorvel
