// Message templates: the lines of a log grouped by their shape. The variable parts of a line
// (numbers, IPv4 addresses, hexadecimal values, UUIDs, paths) become masks, the leading
// timestamp is dropped and white space collapsed, so 'user 17 logged in from 10.0.0.5' and
// 'user 4711 logged in from 10.1.2.3' share 'user <n> logged in from <ip>'. One left-to-right
// pass over at most 4096 bytes per line, no regular expressions; at most 200,000 templates of
// at most 300 bytes (plus "…").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jobs.h"
#include "log/walk.h"
#include "text/tree.h"

namespace quorvel {

inline constexpr std::uint8_t kNoLevel = 255;  // else the bit number of Level: 0 ERROR .. 3 DEBUG
inline constexpr std::size_t kTemplateWindow = 4096;
inline constexpr std::size_t kTemplateBytes = 300;
inline constexpr std::size_t kMaxTemplates = 200'000;

struct MessagePattern {
    std::string template_text;
    std::uint64_t lines = 0;
    std::uint64_t first_offset = 0;
    std::uint64_t last_offset = 0;
    std::uint8_t level = kNoLevel;
    friend bool operator==(const MessagePattern&, const MessagePattern&) = default;
};

struct LineTemplate {
    std::string text;
    std::uint8_t level = kNoLevel;
};

struct PatternStats {
    std::unordered_map<std::string, MessagePattern> templates;
    std::uint64_t lines_seen = 0;
    std::uint64_t other_lines = 0;
};

struct PatternSummary {
    std::vector<MessagePattern> patterns;  // most lines first, then by first offset
    std::uint64_t lines_seen = 0;
    std::uint64_t other_lines = 0;
};

LineTemplate message_template(std::string_view line);
// The line may end with its LF.
void add_line_to_patterns(PatternStats& stats, std::uint64_t offset, std::string_view line);
// The templates in their list order (most lines first, equal counts by first offset).
std::vector<MessagePattern> sorted_patterns(const PatternStats& stats);
// The first `n` of them.
std::vector<MessagePattern> top_patterns(const PatternStats& stats, std::size_t n);

// A running walk's snapshot: at most the first 1000 templates, with the counters so far.
using PatternSink = std::function<void(const PatternSummary&)>;

// Every line of `text`, or only the lines starting at `line_offsets` in their order. UTF-16 is
// refused ("Message patterns need a UTF-8 file"); an unreadable listed line fails with "Could
// not read the document". `sink` gets the first 1000 templates at most every `publish_every`.
// Every line is mined in blocks on `blocks.threads` threads, added in document order: the
// result is the same whatever the threads and block size.
WalkResult<PatternSummary> mine_patterns(const PieceTree& text, const std::vector<std::uint64_t>* line_offsets,
                                         const CancelFlag& cancel, const ProgressPair* progress = nullptr,
                                         const PatternSink& sink = {},
                                         std::chrono::milliseconds publish_every = std::chrono::milliseconds(500),
                                         const LineTimesOptions& blocks = {log_walk_threads()});

// "lines,level,template,first offset,last offset" and one record per template.
IoStatus write_patterns_csv(const std::vector<MessagePattern>& patterns, const ByteSink& sink);

// A regular expression that finds the lines a template came from.
std::string template_regex(std::string_view template_text);

}  // namespace quorvel
