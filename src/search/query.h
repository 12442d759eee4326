// What a person searches for (`SearchQuery`) and that query compiled for one document encoding
// (`Matcher`). A matcher never sees a whole document: it scans byte buffers cut out of the
// document in its own encoding, each with the absolute offset of its first byte, and reports
// matches as absolute byte offsets. Case-sensitive plain text is a byte literal searched without
// decoding; everything else is a regular expression, run on the bytes for UTF-8 documents and on
// a decoded copy of the buffer for the other encodings.
//
// A matcher is immutable after construction and shared read-only by every thread of a search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "encoding.h"
#include "search/literal.h"
#include "search/regex.h"

namespace quorvel {

struct SearchQuery {
    std::string pattern;  // UTF-8
    bool regex = false;
    bool case_sensitive = false;
    bool whole_word = false;
    bool multiline = false;  // `.` also matches line breaks

    friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};

// One match: absolute document byte offsets, end exclusive (start == end for an empty match).
struct MatchSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const MatchSpan&, const MatchSpan&) = default;
};

// What one scan of a range carries from buffer to buffer: the end of the previous reported match
// (an empty match right there is not reported), and the error that stopped the scan, if any.
// Start every range with a fresh one and pass the same one to each of its buffers.
struct LastMatch {
    bool has_previous = false;
    std::uint64_t end = 0;
    // Set when the expression hit its backtracking limits: the scan stopped (for_each_match
    // returned false) and this text is to be shown as the pattern's error.
    std::optional<std::string> error;
    // Set by a scan of a buffer that the document goes on past, when a match starting here (an
    // absolute offset, below the start limit) may run past the buffer end: the scan stopped
    // (for_each_match returned false) and the caller reads further from here.
    std::optional<std::uint64_t> open_start;
};

// Receives (start, end) of each match; answers true to go on, false to stop.
using MatchSink = std::function<bool(std::uint64_t start, std::uint64_t end)>;

enum class MatcherKind : std::uint8_t { Literal, Regex };

// Capture groups of one match; the spans index the scratch text that `captures_at` filled.
struct Captures {
    RegexGroups groups;
    bool transcoded = false;  // the scratch text is decoded UTF-8, not document bytes
};

class Matcher {
public:
    // Compiles `query` for a document in `encoding`. Errors: "Empty pattern", or the expression's
    // build error text.
    static std::expected<Matcher, std::string> compile(const SearchQuery& query, const Encoding& encoding);

    MatcherKind kind() const { return kind_; }
    bool is_literal() const { return kind_ == MatcherKind::Literal; }
    // Needle length in bytes of a literal (0 for an expression).
    std::size_t needle_len() const { return needle_.size(); }
    const std::string& needle() const { return needle_; }
    const SearchQuery& query() const { return query_; }
    const Encoding& encoding() const { return encoding_; }
    bool transcode() const { return transcode_; }
    // The compiled expression of a `Regex` matcher, else null.
    const Regex* regex() const { return regex_ ? &*regex_ : nullptr; }
    // The byte finder every scan of this matcher uses instead of an expression (a literal, or a
    // case-insensitive plain text folded as ASCII), else null.
    const LiteralFinder* finder() const { return finder_.get(); }

    // Scans `buffer` (document bytes whose first byte is at absolute offset `base`) for matches
    // that start at or after `from`, ending at the first match that starts at or after
    // `start_limit` (not reported) or runs past `to` (cut to the buffer length). Bytes before
    // `from` and after `to` are context for boundaries, anchors and look-around: the matches are
    // those of the whole buffer, kept while they lie in [from, to). With `open_end` the document
    // goes on past the buffer: an expression match that may run past the buffer end is not
    // taken; its start goes to `last.open_start`. Returns true when the scan ran to its end,
    // false when the sink asked to stop or `last.error` or `last.open_start` was set.
    bool for_each_match(std::string_view buffer, std::uint64_t base, std::size_t from, std::size_t start_limit,
                        std::size_t to, LastMatch& last, const MatchSink& sink, bool open_end = false) const;

    // Re-runs the expression on the known match [start, end) and fills `captures`, whose spans
    // index `scratch` (the bytes decoded for transcoded documents, else copied): `bytes` holds
    // the document from absolute offset `bytes_base` on and must cover [start, end); the bytes
    // around the match are context for assertions (and, for a pattern that resets the match
    // start with \K, hold where the match began). False for a literal, bytes that do not cover
    // the match, or when no run finds the match; the error is the pattern's when neither
    // expression engine can run it here.
    std::expected<bool, std::string> captures_in(std::string_view bytes, std::uint64_t bytes_base,
                                                 std::uint64_t start, std::uint64_t end, Captures& captures,
                                                 std::string& scratch) const;

private:
    Matcher() = default;

    bool scan_literal(const LiteralFinder& finder, std::string_view buffer, std::uint64_t base, std::size_t from,
                      std::size_t start_limit, std::size_t to, LastMatch& last, const MatchSink& sink) const;
    bool scan_bytes(std::string_view buffer, std::uint64_t base, std::size_t from, std::size_t start_limit,
                    std::size_t to, LastMatch& last, const MatchSink& sink, bool open_end) const;
    bool scan_decoded(std::string_view buffer, std::uint64_t base, std::size_t from, std::size_t start_limit,
                      std::size_t to, LastMatch& last, const MatchSink& sink, bool open_end) const;

    MatcherKind kind_ = MatcherKind::Literal;
    std::string needle_;
    std::optional<Regex> regex_;
    // The byte finder of a literal; for a case-insensitive plain text that can only match ASCII
    // letters in either case, a folding finder that the scan uses instead of the expression.
    std::shared_ptr<const LiteralFinder> finder_;
    SearchQuery query_;
    Encoding encoding_;
    bool transcode_ = false;
};

// The text of one group from captures already taken.
std::optional<std::string> capture_group_text(const Matcher& matcher, const Captures& captures,
                                              std::string_view scratch, std::size_t group);

// The expression text of a query: the pattern itself for a regular expression, else the pattern
// with the special characters escaped; wrapped in word boundaries for `whole_word` (ASCII
// boundaries when the typed pattern is ASCII only, Unicode ones otherwise).
std::string search_pattern_source(const SearchQuery& query);

// Compiles the expression of a query with the settings of a document encoding: case folding
// unless case-sensitive, multi-line anchors, dot-all for `multiline`, CR, LF and CR LF as line
// ends (CR alone for CR-only documents).
std::expected<Regex, std::string> build_search_regex(const SearchQuery& query, const Encoding& encoding);

// Whether `pos` falls between the two units of a surrogate pair in UTF-16 `bytes`.
bool splits_surrogate_pair(EncodingKind kind, std::string_view bytes, std::size_t pos);

// Maps positions in a decoded copy of document bytes (UTF-8) back to byte offsets in the
// document encoding, walking forward from the last position it mapped.
class DecodedOffsetMap {
public:
    DecodedOffsetMap(std::string_view decoded, EncodingKind kind, std::size_t limit)
        : decoded_(decoded), kind_(kind), limit_(limit) {}
    // Byte offset (from the start of the decoded bytes) of decoded position `pos`, at most `limit`.
    std::size_t map(std::size_t pos);

private:
    std::string_view decoded_;
    EncodingKind kind_;
    std::size_t limit_;
    std::size_t decoded_pos_ = 0;
    std::size_t byte_pos_ = 0;
};

}  // namespace quorvel
