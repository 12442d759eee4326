/*
 * Turns matches found by the search into replacement bytes, either collected as edits, streamed to
 * a writer or shown as preview rows. `parse_replacement` resolves the escapes first; a `Replacer`
 * then settles at construction whether one encoded literal serves all matches or a parsed template
 * is filled per match. For a template, `expand` runs the expression again at the known match to
 * get its groups and interpolates them. The range functions hand `search_local` a sink that is
 * called per match and returns false to stop. A stop alone does not tell why, so each of them
 * checks the replacer's error (and its own flags) before it trusts the search status.
 */
#include "replace.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quorvel {

namespace {

// Pieces of text between two matches that leave the search window are read this large.
constexpr std::uint64_t kCopyPiece = 0x400000;
// Bytes of context on each side of a match whose groups are taken again.
constexpr std::uint64_t kCaptureContext = 8;
// A pattern with \\K may have begun its match this far before the reported start.
constexpr std::uint64_t kResetStartContext = 4096;

// ASCII ranges, independent of the locale: a byte of a multi-byte UTF-8 character ends a "$ref"
// run, so "$1é" is group 1 followed by the literal "é".
bool is_reference_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Decides by the digits alone: "007" is group 7, while "-1", "1b" and the empty text of "${}"
// become names to be looked up.
TemplatePart reference_part(std::string_view ref) {
    const bool digits = !ref.empty() && std::all_of(ref.begin(), ref.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return {TemplatePart::Kind::Name, std::string(ref), 0};
    std::size_t n = 0;
    for (const char c : ref) {
        const std::size_t d = static_cast<std::size_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap round to a small number
        // that may be a real group. With a 64-bit size_t, 18446744073709551615 still fits exactly,
        // and one more in the last digit takes this branch.
        if (n > (std::numeric_limits<std::size_t>::max() - d) / 10) {
            n = std::numeric_limits<std::size_t>::max();
            break;
        }
        n = n * 10 + d;
    }
    return {TemplatePart::Kind::Group, {}, n};
}

// Keeps the list in its shortest form: no empty text parts and no two text parts side by side.
// "a$$b" arrives as "a", "$" and "b" and ends as the single part "a$b".
void push_text(std::vector<TemplatePart>& parts, std::string_view text) {
    if (text.empty()) return;
    if (!parts.empty() && parts.back().kind == TemplatePart::Kind::Text) {
        parts.back().text.append(text);
        return;
    }
    parts.push_back({TemplatePart::Kind::Text, std::string(text), 0});
}

// The span of the group a part names in `captures`, or none.
std::optional<RegexSpan> group_span(const Matcher& matcher, const Captures& captures, const TemplatePart& part) {
    std::size_t number = part.number;
    if (part.kind == TemplatePart::Kind::Name) {
        const Regex* re = matcher.regex();
        if (!re) return std::nullopt;
        const std::optional<std::size_t> found = re->group_number(part.text);
        if (!found) return std::nullopt;
        number = *found;
    }
    // Also catches the SIZE_MAX of an overlong number. A group that exists but took no part passes
    // this test and comes back as an empty optional below.
    if (number >= captures.groups.size()) return std::nullopt;
    return captures.groups[number];
}

// Appends the parts with the groups of `captures` (spans into `scratch`). Group text is copied
// as the scratch holds it; with `decode_groups` document bytes are decoded to UTF-8 first.
void interpolate_parts(const std::vector<TemplatePart>& parts, const Matcher& matcher, const Captures& captures,
                       std::string_view scratch, bool decode_groups, std::string& out) {
    for (const TemplatePart& part : parts) {
        if (part.kind == TemplatePart::Kind::Text) {
            out.append(part.text);
            continue;
        }
        const std::optional<RegexSpan> span = group_span(matcher, captures, part);
        if (!span) continue;
        // The spans index the scratch filled by the anchored run, not the document, so captures
        // and scratch must come from the same call.
        const std::string_view bytes = scratch.substr(span->start, span->end - span->start);
        if (decode_groups)
            matcher.encoding().decode_into(bytes, out);
        else
            out.append(bytes);
    }
}

}  // namespace

std::expected<bool, std::string> take_captures(const PieceTree& text, const Matcher& matcher, std::uint64_t start,
                                               std::uint64_t end, Captures& captures, std::string& scratch) {
    return captures_at(text, matcher, start, end, captures, scratch);
}

std::expected<bool, std::string> take_captures_in(std::string_view window, std::uint64_t base, const Matcher& matcher,
                                                  std::uint64_t start, std::uint64_t end, Captures& captures,
                                                  std::string& scratch) {
    const Regex* re = matcher.regex();
    // The order matters: once start <= end and start >= base hold, end - base cannot wrap below
    // zero.
    if (!re || start > end || start < base || end - base > window.size()) return false;
    const Encoding& enc = matcher.encoding();
    // With a reset start the reported start may lie well after the place where the expression
    // began to match, so the anchored run needs far more text in front of it.
    const std::uint64_t context = re->resets_start() ? kResetStartContext : kCaptureContext;
    // The earliest byte the run may see: neither before the window nor inside the byte-order mark.
    // The inner min keeps the floor at or before `start`, even for a match that begins ahead of
    // the content.
    const std::uint64_t floor = std::max<std::uint64_t>(base, std::min<std::uint64_t>(enc.content_start, start));
    // Compared as a sum so that start - context cannot wrap near the beginning. With content from
    // 3, base 0 and a context of 8, a match at 100 is read from 92 and one at 5 from 3.
    std::uint64_t from = start >= floor + context ? start - context : floor;
    // Code units must stay aligned with the match, so its distance from `from` has to be even.
    // Both context sizes are even, so an odd distance arises only when the floor was taken;
    // stepping forward stays inside the window and, the distance being at least 1, does not pass
    // `start`.
    if (enc.utf16() && ((start - from) & 1) != 0) ++from;
    // Less context is taken near the window's end. The check at the top guarantees that the window
    // reaches `end`, so the match itself is not cut.
    const std::uint64_t to = std::min<std::uint64_t>(end + kCaptureContext, base + window.size());
    const std::string_view part =
        window.substr(static_cast<std::size_t>(from - base), static_cast<std::size_t>(to - from));
    return matcher.captures_in(part, from, start, end, captures, scratch);
}

// Works on the text once from left to right, and an escape consumes both characters: two
// backslashes and an "n" give a backslash and an "n", not a line feed. A backslash does not
// protect a dollar sign; `\$1` keeps its backslash and still refers to group 1, and "$$" is the
// way to write a dollar.
Replacement parse_replacement(std::string_view text, bool regex) {
    Replacement r;
    // No escape makes the text longer, so this is enough for the whole result.
    r.text.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            r.text.push_back(c);
            continue;
        }
        switch (text[i + 1]) {
        case 'n': r.text.push_back('\n'); ++i; break;
        case 'r': r.text.push_back('\r'); ++i; break;
        case 't': r.text.push_back('\t'); ++i; break;
        case '0': r.text.push_back('\0'); ++i; break;
        case '\\': r.text.push_back('\\'); ++i; break;
        default: r.text.push_back('\\'); break;  // the next character is read normally
        }
    }
    r.needs_expansion = regex && r.text.find('$') != std::string::npos;
    return r;
}

// Collects literal text from `run` up to `i` and flushes it at each "$"; every branch then moves
// `i` past what it used, and `run` restarts there. "a$1b" gives the text "a" and the name "1b",
// because the longest run is taken; "a${1}b" gives "a", group 1 and "b".
std::vector<TemplatePart> parse_template(std::string_view text) {
    std::vector<TemplatePart> parts;
    std::size_t run = 0;  // start of the literal run being collected
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '$') {
            ++i;
            continue;
        }
        push_text(parts, text.substr(run, i - run));
        if (i + 1 < text.size() && text[i + 1] == '$') {
            push_text(parts, "$");
            i += 2;
        } else if (i + 1 < text.size() && text[i + 1] == '{') {
            const std::size_t close = text.find('}', i + 2);
            // Only the "$" is consumed, so what follows is scanned again: "${a$1" becomes the text
            // "${a" and a reference to group 1.
            if (close == std::string_view::npos) {
                push_text(parts, "$");
                i += 1;
            } else {
                parts.push_back(reference_part(text.substr(i + 2, close - (i + 2))));
                i = close + 1;
            }
        } else {
            std::size_t j = i + 1;
            while (j < text.size() && is_reference_char(text[j])) ++j;
            if (j == i + 1) {
                push_text(parts, "$");
                i += 1;
            } else {
                parts.push_back(reference_part(text.substr(i + 1, j - (i + 1))));
                i = j;
            }
        }
        run = i;
    }
    // The literal tail. `run` may equal the size here, which gives an empty view that `push_text`
    // drops.
    push_text(parts, text.substr(run));
    return parts;
}

// ---------------------------------------------------------------------------------------------

Replacer::Replacer(const Matcher& matcher, const Replacement& replacement)
    : matcher_(&matcher), replacement_(replacement) {
    // Without references the bytes are the same for each match, so they are encoded here once and
    // `literal_` being set is what later selects the short path.
    if (!replacement_.needs_expansion) {
        literal_ = matcher.encoding().encode(replacement_.text);
        return;
    }
    // With a literal matcher the parts stay empty. They are not used then: taking the groups
    // yields false, and `expand` writes the text unexpanded.
    if (matcher.regex()) parts_ = parse_template(replacement_.text);
}

// Must follow a successful capture run, which fills `captures_` and `scratch_`.
void Replacer::interpolate(std::string& out) {
    if (!captures_.transcoded) {
        interpolate_parts(parts_, *matcher_, captures_, scratch_, false, out);
        return;
    }
    // Template text and groups are both UTF-8 here, so they are joined first and encoded together.
    // Appending them directly would put UTF-8 bytes into a document of another encoding.
    expansion_.clear();
    interpolate_parts(parts_, *matcher_, captures_, scratch_, false, expansion_);
    out.append(matcher_->encoding().encode(expansion_));
}

// Appends something in every case. When no groups could be taken that is the replacement text with
// its "$" references as written, so a caller must check `error()` afterwards to tell a pattern
// failure from a usable result.
void Replacer::expand(const PieceTree& text, std::uint64_t start, std::uint64_t end, std::string& out) {
    if (literal_) {
        out.append(*literal_);
        return;
    }
    const auto taken = take_captures(text, *matcher_, start, end, captures_, scratch_);
    if (taken && *taken) {
        interpolate(out);
        return;
    }
    // Not cleared by later matches: once set, the error stays for the life of the replacer.
    if (!taken) error_ = taken.error();
    if (!unexpanded_) unexpanded_ = matcher_->encoding().encode(replacement_.text);
    out.append(*unexpanded_);
}

void Replacer::expand(const PieceTree& text, std::uint64_t start, std::uint64_t end, std::string_view window,
                      std::uint64_t base, std::string& out) {
    // Falls back to reading the document when the window does not cover the match. The literal
    // case goes the same way, as it needs no groups at all.
    if (literal_ || window.empty() || start < base || end - base > window.size()) {
        expand(text, start, end, out);
        return;
    }
    const auto taken = take_captures_in(window, base, *matcher_, start, end, captures_, scratch_);
    if (taken && *taken) {
        interpolate(out);
        return;
    }
    if (!taken) error_ = taken.error();
    if (!unexpanded_) unexpanded_ = matcher_->encoding().encode(replacement_.text);
    out.append(*unexpanded_);
}

void expand_replacement(Replacer& replacer, const PieceTree& text, std::uint64_t start, std::uint64_t end,
                        std::string& out) {
    replacer.expand(text, start, end, out);
}

// Builds a replacer for one match, parsing or encoding the text anew; a loop over many matches
// should share one `Replacer`.
std::string replacement_for_match(const Replacement& replacement, const PieceTree& text, const Matcher& matcher,
                                  std::uint64_t start, std::uint64_t end) {
    Replacer replacer(matcher, replacement);
    std::string out;
    replacer.expand(text, start, end, out);
    return out;
}

std::expected<std::optional<std::string>, std::string> expand_match_template(const Matcher& matcher,
                                                                             const PieceTree& text,
                                                                             std::uint64_t start, std::uint64_t end,
                                                                             const Replacement& replacement) {
    if (!replacement.needs_expansion) return replacement.text;
    if (!matcher.regex()) return std::nullopt;
    Captures captures;
    std::string scratch;
    const auto taken = take_captures(text, matcher, start, end, captures, scratch);
    if (!taken) return std::unexpected(taken.error());
    if (!*taken) return std::nullopt;
    std::string out;
    // The result is UTF-8 rather than document bytes, so groups held as document bytes are decoded
    // on the way. A transcoded scratch is UTF-8 already, and decoding it again would garble it.
    interpolate_parts(parse_template(replacement.text), matcher, captures, scratch, !captures.transcoded, out);
    return out;
}

// ---------------------------------------------------------------------------------------------

CollectedReplacements collect_replacements(const PieceTree& text, const Matcher& matcher,
                                           const Replacement& replacement, std::uint64_t a, std::uint64_t b,
                                           std::size_t limit, const CancelFlag& cancel, const ProgressPair* progress,
                                           const SearchLimits& limits) {
    Replacer replacer(matcher, replacement);
    CollectedReplacements result;
    bool too_many = false;
    const WindowSink sink = [&](std::uint64_t s, std::uint64_t e, std::string_view window, std::uint64_t base) {
        // Tested before adding, so a limit of 2 accepts exactly two matches and only a third one
        // gives TooMany.
        if (result.edits.size() >= limit) {
            too_many = true;
            return false;
        }
        Edit edit{s, e, {}};
        replacer.expand(text, s, e, window, base, edit.bytes);
        if (replacer.error()) return false;
        result.edits.push_back(std::move(edit));
        return true;
    };
    std::string error;
    SearchStatus status = search_local(text, matcher, a, b, cancel, progress, sink, limits, &error);
    // Has to come before the status is judged: the sink stopped the search itself, and Stopped
    // counts as success below, which would pass off a partial list as complete.
    if (replacer.error()) {
        status = SearchStatus::PatternFailed;
        error = *replacer.error();
    }
    if (too_many) {
        result.edits.clear();
        result.kind = CollectedReplacements::Kind::TooMany;
        return result;
    }
    // `kind` is Done by default, so the result is returned as it stands.
    if (status == SearchStatus::Done || status == SearchStatus::Stopped) return result;
    result.edits.clear();
    result.kind = CollectedReplacements::Kind::Failed;
    if (status == SearchStatus::PatternFailed || status == SearchStatus::WorkerFailed)
        result.error = std::move(error);
    else if (status != SearchStatus::Cancelled)
        result.error = std::string(kSearchReadError);
    return result;
}

std::vector<PreviewRow> collect_matches(const PieceTree& text, const Matcher& matcher, const Replacement& replacement,
                                        std::uint64_t a, std::uint64_t b, std::size_t limit, const CancelFlag& cancel,
                                        const SearchLimits& limits, std::string* error) {
    std::vector<PreviewRow> rows;
    // Returns before a replacer is built or a search is run.
    if (limit == 0) return rows;
    Replacer replacer(matcher, replacement);
    // This callback gets only the match's offsets, not the window, so the groups are read from the
    // document again. That cost is bounded by the row limit.
    const MatchReplacer replace_one = [&](std::uint64_t s, std::uint64_t e) -> std::optional<std::string> {
        std::string out;
        replacer.expand(text, s, e, out);
        return out;
    };
    const WindowSink sink = [&](std::uint64_t s, std::uint64_t e, std::string_view, std::uint64_t) {
        return push_preview_row(text, matcher.encoding(), replace_one, rows, limit, s, e) && !replacer.error();
    };
    std::string failure;
    const SearchStatus status = search_local(text, matcher, a, b, cancel, nullptr, sink, limits, &failure);
    if (replacer.error()) {
        rows.pop_back();  // its replacement could not be expanded
        if (error) *error = *replacer.error();
    } else if (error && status == SearchStatus::PatternFailed) {
        *error = std::move(failure);
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------

IoStatus copy_range_to_writer(const PieceTree& text, std::string& scratch, std::uint64_t from, std::uint64_t to,
                              std::string_view window, std::uint64_t base, const ByteWriter& out,
                              std::uint64_t& written) {
    // Covers adjacent matches, which have nothing between them, and keeps the subtraction below
    // from wrapping.
    if (to <= from) return {};
    // Counted before the bytes go out, so the figure is exact only when the call succeeds.
    written += to - from;
    // An empty window cannot pass this test, since `to` is greater than `from`; passing one forces
    // the read from the document.
    if (base <= from && to <= base + window.size()) {
        return out(window.substr(static_cast<std::size_t>(from - base), static_cast<std::size_t>(to - from)));
    }
    for (std::uint64_t pos = from; pos < to;) {
        const std::size_t n = static_cast<std::size_t>(std::min(kCopyPiece, to - pos));
        // The scratch only grows and may be longer than this piece, hence the explicit length in
        // the read and the write. A gap of 10 MiB goes out as 4, 4 and 2 MiB.
        if (scratch.size() < n) scratch.resize(n);
        if (!text.copy_range(pos, std::span<char>(scratch.data(), n))) return io_fail(IoError::other(std::string(kSearchReadError)));
        if (auto r = out(std::string_view(scratch.data(), n)); !r) return r;
        pos += n;
    }
    return {};
}

// Alternates between the untouched gap before a match and the match's replacement, then copies the
// tail. For "one two" with [4, 7) replaced by "2" it copies [0, 4), writes "2" and finds the tail
// empty: 7 bytes in, 5 written. Matches must arrive in ascending order without overlap, as bytes
// once written cannot be taken back.
IoResult<ReplaceDone> replace_into_output(const PieceTree& text, const Matcher& matcher,
                                          const Replacement& replacement, std::uint64_t a, std::uint64_t b,
                                          const ByteWriter& out, const CancelFlag& cancel,
                                          const ProgressPair* progress, const SearchLimits& limits) {
    Replacer replacer(matcher, replacement);
    ReplaceDone done;
    done.stats.input = text.len();
    // End of the last match dealt with. It starts at 0 and not at `a`, so everything ahead of the
    // range is copied too.
    std::uint64_t last = 0;
    std::string copy_scratch;
    std::string bytes;
    std::optional<IoError> failure;
    const WindowSink sink = [&](std::uint64_t s, std::uint64_t e, std::string_view window, std::uint64_t base) {
        if (auto r = copy_range_to_writer(text, copy_scratch, last, s, window, base, out, done.stats.written); !r) {
            failure = std::move(r.error());
            return false;
        }
        // A literal is written straight from the replacer; only expanded templates go through
        // `bytes`, which is reused from match to match.
        const std::string* put = replacer.literal_bytes() ? &*replacer.literal_bytes() : nullptr;
        if (!put) {
            bytes.clear();
            replacer.expand(text, s, e, window, base, bytes);
            // The gap is already out at this point, but the unexpanded text is not written as a
            // replacement.
            if (replacer.error()) return false;
            put = &bytes;
        }
        done.stats.written += put->size();
        if (auto r = out(*put); !r) {
            failure = std::move(r.error());
            return false;
        }
        ++done.stats.replacements;
        last = e;
        return true;
    };
    std::string error;
    SearchStatus status = search_local(text, matcher, a, b, cancel, progress, sink, limits, &error);
    // The writer's own error comes first, because the search status shows only that the sink asked
    // to stop.
    if (failure) return io_fail(std::move(*failure));
    if (replacer.error()) {
        status = SearchStatus::PatternFailed;
        error = *replacer.error();
    }
    switch (status) {
    // Returns without the tail: the output is incomplete, and the stats cover what was written so
    // far.
    case SearchStatus::Cancelled: done.cancelled = true; return done;
    case SearchStatus::PatternFailed:
    case SearchStatus::WorkerFailed: return io_fail(IoError{IoErrorKind::InvalidInput, std::move(error), 0});
    case SearchStatus::Done:
    case SearchStatus::Stopped: break;
    default: return io_fail(IoError::other(std::string(kSearchReadError)));
    }
    // Runs from the last match to the end of the document, past `b` as well. Without any match
    // this copies the whole document.
    if (auto r = copy_range_to_writer(text, copy_scratch, last, text.len(), {}, 0, out, done.stats.written); !r)
        return io_fail(std::move(r.error()));
    return done;
}

EngineSave replace_save_op(std::shared_ptr<const Matcher> matcher, Replacement replacement, std::uint64_t a,
                           std::uint64_t b, SearchLimits limits) {
    EngineSave op;
    op.kind = EngineSaveKind::Replace;
    // The closure holds its own copies and a share of the matcher, so it can run after this
    // function's arguments are gone. `replace_into_output` builds a fresh replacer on each run.
    op.run = [matcher = std::move(matcher), replacement = std::move(replacement), a, b, limits](
                 const PieceTree& doc, const ByteWriter& out, const CancelFlag& cancel,
                 const ProgressPair* progress) -> SaveOpOutcome {
        SaveOpOutcome outcome;
        auto done = replace_into_output(doc, *matcher, replacement, a, b, out, cancel, progress, limits);
        if (!done) {
            outcome.error = std::move(done.error());
            return outcome;
        }
        outcome.cancelled = done->cancelled;
        outcome.numbers = {done->stats.replacements, done->stats.input, done->stats.written};
        return outcome;
    };
    return op;
}

std::string join_lines(const std::vector<std::string>& lines, std::string_view separator, bool trailing) {
    std::size_t size = 0;
    // Counts one separator per line, which is exact with a trailing one and one too many without.
    for (const std::string& l : lines) size += l.size() + separator.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(lines[i]);
    }
    if (trailing && !lines.empty()) out.append(separator);
    return out;
}

}  // namespace quorvel
