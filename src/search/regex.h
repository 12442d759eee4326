// The regular-expression engine behind every matcher: a compiled expression over UTF-8 bytes
// (invalid bytes allowed in the subject; they match nothing), with Unicode classes and case
// folding, multi-line anchors, a chosen newline convention, named and numbered groups.
//
// The fast engine backtracks, so every match call runs under match, depth and heap limits. A
// call that hits a limit is run again by a linear-time engine (one compiled object per thread)
// on the same subject; only when that engine cannot run the pattern (look-around, back
// references, Unicode word boundaries and the like) is the limit an error of the pattern (a
// message for the person who typed it), never "no match".
// A compiled `Regex` is immutable and may be used from any number of threads at once.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

enum class RegexNewline {
    AnyCrlf,  // CR, LF and CR LF end a line; no anchor matches between the CR and LF of a pair
    Cr,       // only CR ends a line
    Lf,       // only LF ends a line
};

struct RegexOptions {
    bool case_insensitive = false;
    bool dot_all = false;     // `.` also matches line breaks
    bool multi_line = true;   // `^` and `$` at every line start and end
    RegexNewline newline = RegexNewline::AnyCrlf;
    // Ask the linear-time engine first wherever it can run the pattern (tests compare the two
    // engines this way; the program leaves it to the limits).
    bool linear_first = false;
};

struct RegexSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const RegexSpan&, const RegexSpan&) = default;
};

// Group spans of one match, indexed by group number (0 is the whole match); none for a group
// that took no part.
using RegexGroups = std::vector<std::optional<RegexSpan>>;

// The text given when a match call hits the backtracking limits.
inline constexpr std::string_view kRegexLimitMessage =
    "The regular expression needs too much backtracking on this text; try a simpler expression.";

// The text given when the compiled expression would be too large.
inline constexpr std::string_view kRegexTooLargeMessage = "error building NFA";

class Regex {
public:
    // Compiles `source`. The source may use ASCII word boundaries written (?-u:\b) and (?-u:\B)
    // and named groups written (?P<name>...). Errors: kRegexTooLargeMessage when the program
    // would be too large, otherwise a multi-line syntax-error text quoting the source and
    // marking the failing position.
    static std::expected<Regex, std::string> compile(std::string_view source, const RegexOptions& options);

    // Leftmost match in subject[0, length) that starts at or after `start` (exactly at `start`
    // when `anchored`); bytes before `start` are context for look-behind and anchors. Fills
    // `groups` when given. Errors: kRegexLimitMessage, or the engine's text for other failures.
    std::expected<std::optional<RegexSpan>, std::string> find(std::string_view subject, std::size_t start,
                                                              bool anchored = false,
                                                              RegexGroups* groups = nullptr) const;

    // The same for a subject that the text continues past: a match whose extent or existence
    // depends on bytes after the subject end is not given; `partial` is set and the span's start
    // is where the leftmost such match begins (a caller reads further and asks again).
    std::expected<std::optional<RegexSpan>, std::string> find_open(std::string_view subject, std::size_t start,
                                                                   bool& partial) const;

    // Number of capture groups, group 0 not counted.
    std::size_t group_count() const;
    // Group number of a named group.
    std::optional<std::size_t> group_number(std::string_view name) const;
    // Every named group with its number, in number order.
    std::vector<std::pair<std::string, std::size_t>> group_names() const;
    // The source as given to `compile`.
    const std::string& source() const;
    // Whether the pattern may reset a match's start (\K): the reported start then lies after
    // where the match began.
    bool resets_start() const;
    // Whether no match attempt looks further than the first line break after its start and the
    // byte after that break: a search can then trust a plain run wherever a line break lies
    // between the attempt and the subject end.
    bool line_bound() const;

    struct Impl;

private:
    explicit Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

// `text` with every character that the expression syntax treats as special escaped with a
// backslash: # $ & ( ) * + - . ? [ \ ] ^ { | } ~ (a space is not escaped).
std::string escape_regex(std::string_view text);

// `text` with the multi-line syntax-error text of `Regex::compile` in it (anywhere: a prefix such
// as "--mask: " stays) rewritten on one line: the pattern in quotes with its control characters
// escaped, the failing position, and the engine's description. Other texts come back unchanged.
std::string regex_error_on_one_line(std::string_view text);

}  // namespace quorvel
