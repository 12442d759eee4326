// Id tracing: following one request, trace, session or order through a log. The ids of the
// caret's line are found by the id finders (values of the user's id keys, and UUIDs), kept per
// line so they can be asked for every frame; FollowId filters the document down to the lines
// holding one id, taken from a short selection or from the caret's line.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "correlate.h"

namespace quorvel {

struct App;
class Document;

// The keys whose values are ids when the user has listed none of their own.
inline constexpr std::array<std::string_view, 18> kDefaultIdKeys = {
    "request_id", "requestId",     "req_id",        "x-request-id", "trace_id",       "traceId",
    "span_id",    "spanId",        "correlation_id", "correlationId", "session_id",   "sessionId",
    "transaction_id", "txn_id",    "job_id",        "order_id",     "user_id",        "userId",
};

std::vector<std::string> default_id_keys();
// The user's keys, or the defaults when none are set.
std::vector<std::string> effective_id_keys(const std::optional<std::vector<std::string>>& keys);

// The keys of the "Id patterns" text: one per line, trimmed, without blank lines and lines that
// hold a comma (the state file joins the keys with commas). None when they are the defaults in
// their order, so a later change of the defaults reaches the user.
std::optional<std::vector<std::string>> id_keys_from_text(std::string_view text);
// The text the window edits: the keys joined by line feeds.
std::string id_keys_text(const std::vector<std::string>& keys);

// Most ids taken from one line, and the most bytes of it read.
inline constexpr std::size_t kMaxCaretIds = 4;
inline constexpr std::uint64_t kCaretIdsRead = 16'384;
inline constexpr std::uint64_t kCaretIdsReach = 65'536;
// A selection up to this long may be an id.
inline constexpr std::uint64_t kMaxSelectedId = 256;

// The compiled finders of the last key list and the ids of the last caret line: caches of what
// the ids are, so asking changes nothing a reader sees but the counts of work done.
class IdTracer {
public:
    // The ids of the line holding the caret of `doc` (loaded, shown as text), at most 4.
    std::vector<FoundId> ids_at_caret(const Document* doc, const std::vector<std::string>& keys) const;

    std::uint64_t finder_builds() const { return finder_builds_; }
    std::uint64_t line_reads() const { return line_reads_; }

private:
    struct LineKey {
        std::uint64_t document_id = 0;
        std::uint64_t version = 0;
        std::uint64_t line_start = 0;
        friend bool operator==(const LineKey&, const LineKey&) = default;
    };
    mutable std::optional<std::vector<std::string>> finder_keys_;
    mutable std::shared_ptr<const IdFinders> finders_;
    mutable std::optional<std::pair<LineKey, std::vector<FoundId>>> caret_ids_;
    mutable std::uint64_t finder_builds_ = 0;
    mutable std::uint64_t line_reads_ = 0;
};

// Whether the id is searched as a whole word: it starts and ends with a letter, digit or "_".
bool id_is_whole_word(std::string_view id);

// The ids of the active tab's caret line (the App's tracer and key list). The finders and the caret line's ids are a cache kept by the "Id patterns" window, so the status
// bar can ask for the ids while it draws from a read-only App.
std::vector<FoundId> follow_id_at_caret(const App& app);
// Filters the active document by one id: the search bar takes the id, whole log entries are kept.
void filter_by_id(App& app, std::string_view id);
// FollowId: a short one-line selection is the id, else the first id of the caret's line.
void follow_id_command(App& app);
// IdPatterns: opens the window on the current keys.
void open_id_patterns(App& app);

}  // namespace quorvel
