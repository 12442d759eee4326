/*
 * Finds, marks and replaces text in the active document on behalf of the search bar. Operations
 * take the query from the bar's state on the App, get a compiled matcher for the document's
 * encoding, and hand long work to a worker with a snapshot of the text, so editing can go on
 * meanwhile. Find All reports through a job guarded by a mutex, while the other workers answer
 * with messages that carry the document id. A finished Find All also serves find next without a
 * new search. Replace All counts first, and past its limit parks the request until the user
 * confirms a rewrite on disk.
 */
#include "app/find/search/search_ops.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "app/app.h"
#include "app/logs/values/time_range.h"
#include "app/format.h"
#include "app/find/search/caret_tools.h"
#include "app/find/search/find_all_run.h"
#include "app/find/search/results_panel.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/search_panel.h"
#include "app/tabs/remote_location.h"
#include "app/tabs/saving.h"
#include "app/ui/confirm.h"
#include "app/ui/error.h"
#include "file/paths.h"
#include "app/ui/theme.h"
#include "i18n.h"
#include "remote/address.h"
#include "remote/server_search.h"
#include "replace.h"
#include "settings.h"
#include "search/document.h"
#include "search/regex.h"
#include "text/tree.h"
#include "utf8.h"
#include "view/text_rows.h"
#include "app/document/document.h"

namespace quorvel {

namespace {

using Clock = std::chrono::steady_clock;

// Find All hands its matches over in batches: a full buffer of 4096 spans goes at once, a smaller
// one when a match arrives at least 50 ms after the last timed flush. This keeps the lock and the
// repaints from being taken per match.
constexpr std::size_t kFlushSpans = 4096;
constexpr auto kFlushInterval = std::chrono::milliseconds(50);
// The length of a regex match is not known beforehand, so a wrapped search reads this many bytes
// past the starting offset to catch a match that runs across it. A literal needs no more than its
// own length less one.
constexpr std::uint64_t kRegexWrapOverlap = 1'048'576;
// Byte limits, not characters, for the three parts of a result row. They bound what is read for a
// row even when the match or its line is huge.
constexpr std::size_t kBeforeBytes = 60, kMatchBytes = 200, kAfterBytes = 120;
// A selection up to this long and without a line break becomes the pattern when the bar opens.
constexpr std::uint64_t kSelectionPatternLimit = 256;

bool blank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; });
}

std::string_view trimmed(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Stands in as the cache key test for compiled matchers: two encodings that agree on these three
// fields may share one.
bool same_encoding(const Encoding& a, const Encoding& b) {
    return a.kind == b.kind && a.cr_only == b.cr_only && a.content_start == b.content_start;
}

// An empty or inverted range gives an empty string, while none means that the read failed. Callers
// rely on the difference to tell a match at the very edge of the text from unreadable data.
std::optional<std::string> read_text(const PieceTree& text, std::uint64_t a, std::uint64_t b) {
    if (a >= b) return std::string();
    MaybeView view = text.read_range(a, b);
    if (!view) return std::nullopt;
    return std::string(view->as_chars());
}

// Where the first line break in `bytes` (document bytes from `base`) begins, or none.
std::optional<std::size_t> first_break(const Encoding& enc, std::string_view bytes, std::uint64_t base) {
    // The search answers with the offset just past the break, so one code unit is taken off to get
    // its start. With a base of 1000, a one-byte unit and a break ending at 1006, the result is 5.
    const std::optional<std::uint64_t> after = enc.find_line_break(bytes, base, base);
    if (!after) return std::nullopt;
    return std::size_t(*after - base) - enc.unit();
}

// Whether the code unit at `pos` of `bytes` (document offset base + pos) is a carriage return.
bool carriage_return_at(const Encoding& enc, std::string_view bytes, std::size_t pos) {
    if (!enc.utf16()) return pos < bytes.size() && bytes[pos] == '\r';
    if (pos + 1 >= bytes.size()) return false;
    // The two bytes of a UTF-16 unit are put in order by hand. A carriage return is 0D 00 in
    // little endian and 00 0D in the other order, and the high byte must be zero, or an unrelated
    // character ending in 0D would pass.
    const unsigned char lo = enc.kind == EncodingKind::Utf16Le ? bytes[pos] : bytes[pos + 1];
    const unsigned char hi = enc.kind == EncodingKind::Utf16Le ? bytes[pos + 1] : bytes[pos];
    return lo == 0x0D && hi == 0;
}

void select_match(Document& doc, const MatchSpan& span) { select_and_centre(doc, span.start, span.end); }

// The body of the "find-all" worker.
void find_all_body(const std::shared_ptr<FindAllJob>& job, const PieceTree& snapshot, const Matcher& matcher,
                   const RepaintNotifier& repaint) {
    const auto began = Clock::now();
    std::vector<MatchSpan> buffer;
    buffer.reserve(kFlushSpans);
    std::uint64_t count = 0;
    bool capped = false;
    auto last_flush = began;
    // The lock covers the append alone; clearing the buffer and asking for a repaint happen
    // outside it, so the thread that draws the results is held up as briefly as possible.
    const auto flush = [&] {
        {
            std::lock_guard lock(job->mutex);
            job->state.matches.insert(job->state.matches.end(), buffer.begin(), buffer.end());
        }
        buffer.clear();
        notify(repaint);
    };
    // Called for a match at a time; returning false ends the search. The cap is tested before the
    // match is stored, so a document with exactly kFindAllCap matches is not reported as capped:
    // it takes one more match to set the flag.
    const WindowSink sink = [&](std::uint64_t start, std::uint64_t end, std::string_view, std::uint64_t) {
        if (count >= kFindAllCap) {
            capped = true;
            return false;
        }
        buffer.push_back(MatchSpan{start, end});
        ++count;
        if (buffer.size() >= kFlushSpans) {
            flush();
        } else if (const auto now = Clock::now(); now - last_flush >= kFlushInterval) {
            last_flush = now;
            flush();
        }
        return true;
    };
    std::string error;
    const SearchStatus status = search_range(snapshot, matcher, job->range_start, job->range_end, job->cancel,
                                             &job->progress, sink, {}, &error);
    const auto elapsed = std::max(Clock::duration::zero(), Clock::now() - began);
    {
        // The last partial buffer, the outcome and the done flag are written under one lock. A
        // reader that sees done therefore also sees the complete list, which find_next depends on
        // when it steps through these matches.
        std::lock_guard lock(job->mutex);
        FindAllState& state = job->state;
        state.matches.insert(state.matches.end(), buffer.begin(), buffer.end());
        state.capped = capped;
        state.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
        switch (status) {
        // The sink returning false is what stops a search here, and it does so at the cap, so
        // Stopped maps to Capped.
        case SearchStatus::Stopped: state.outcome = FindAllOutcome::Capped; break;
        case SearchStatus::Cancelled: state.outcome = FindAllOutcome::Cancelled; break;
        case SearchStatus::ReadFailed:
            // The matches so far stay; the row says why the run ended early instead of showing a
            // time as if the whole range had been searched.
            state.outcome = FindAllOutcome::ReadFailed;
            state.error = std::string(kSearchReadError);
            break;
        case SearchStatus::PatternFailed:
        case SearchStatus::WorkerFailed:
            state.outcome = FindAllOutcome::ReadFailed;
            // A message from the search itself says more than the general read error, which fills
            // in when there is none.
            state.error = error.empty() ? std::string(kSearchReadError) : error;
            break;
        default: state.outcome = FindAllOutcome::Finished; break;
        }
        state.done = true;
    }
    notify(repaint);
}

// Everything the worker needs travels in here by itself, so it never touches the App or the live
// document. The id and version go back with the answer, because the tab may have been edited or
// closed by then.
struct FindNextTask {
    PieceTree snapshot;
    std::shared_ptr<const Matcher> matcher;
    CancelFlag cancel;
    std::uint64_t from = 0;
    bool forward = true;
    bool no_selection = true;
    MessageSender<AppMessage> sender;
    std::uint64_t document_id = 0, version = 0;
    RepaintNotifier repaint;
};

// The answer of a find next or previous to the App: the match (or none) and whether it wrapped.
template <class Task>
void send_find_next_result(const Task& t, const std::optional<MatchSpan>& found, bool wrapped) {
    msg::FindNextResult result;
    result.found = found.has_value();
    if (found) result.start = found->start, result.end = found->end;
    result.document_id = t.document_id;
    result.version = t.version;
    result.wrapped = found && wrapped;
    t.sender.send(std::move(result));
    notify(t.repaint);
}

// Searches from the caret to the end of the text in the chosen direction, then wraps to the other
// part when that gives nothing. A cancelled search sends no answer at all, so a newer search's
// result is not overwritten by an older one.
void find_next_body(FindNextTask& t) {
    const PieceTree& text = t.snapshot;
    const Matcher& matcher = *t.matcher;
    const std::uint64_t len = text.len();
    const std::uint64_t content_start = std::min(text.encoding().content_start, len);
    std::optional<MatchSpan> found;
    bool wrapped = false;
    if (t.forward) {
        // Gives the first acceptable match in a range, or none when the range is inverted, as
        // happens when the caret lies beyond the end. Returning false from the callback stops at
        // that match; returning true skips it and goes on.
        const auto first = [&](std::uint64_t a, std::uint64_t b) {
            std::optional<MatchSpan> hit;
            if (a > b) return hit;
            (void)search_local(text, matcher, a, b, t.cancel, nullptr,
                               [&](std::uint64_t s, std::uint64_t e, std::string_view, std::uint64_t) {
                                   // An empty match right at a caret would keep find next in place.
                                   if (s == e && s == t.from && t.from != 0 && t.no_selection) return true;
                                   hit = MatchSpan{s, e};
                                   return false;
                               });
            return hit;
        };
        found = first(std::max(t.from, content_start), len);
        if (!found && !t.cancel.is_set()) {
            // The wrapped part ends a little past the caret, so that a match beginning before it
            // and running across is still found. With a five-byte needle and a caret at 100 the
            // overlap is 4 and the range ends at 104, enough for a match from 99 to 104.
            const std::uint64_t overlap =
                matcher.is_literal() ? (matcher.needle_len() > 0 ? matcher.needle_len() - 1 : 0) : kRegexWrapOverlap;
            found = first(content_start, std::min(t.from + overlap, len));
            wrapped = true;
        }
    } else {
        auto before = search_backward(text, matcher, 0, std::min(t.from, len), t.cancel);
        // Two layers are tested: the outer one says whether the search gave an answer, the inner
        // one whether that answer holds a match. Both must be there before the span is read.
        if (before && *before) {
            found = **before;
        } else if (!t.cancel.is_set()) {
            auto after = search_backward(text, matcher, std::min(t.from, len), len, t.cancel);
            if (after && *after) found = **after;
            wrapped = true;
        }
    }
    if (t.cancel.is_set()) return;
    send_find_next_result(t, found, wrapped);
}

// Find next or previous on a file read in place over ssh: grep on the server looks for the one
// match, so only its offsets travel instead of every byte up to it.
struct FindNextServerTask {
    RemoteSearchContext context;
    std::uint64_t from = 0, length = 0;
    bool forward = true;
    MessageSender<AppMessage> sender;
    std::uint64_t document_id = 0, version = 0;
    RepaintNotifier repaint;
};

// How far the wrapped part of a forward search reaches past the starting offset: a match that
// begins before the caret and runs across it is found there, as in the local search.
std::uint64_t server_wrap_overlap(const SearchQuery& query) {
    if (query.regex) return kRegexWrapOverlap;
    return query.pattern.empty() ? 0 : query.pattern.size() - 1;
}

// Mirrors the local search with remote commands: First takes the nearest match going forward, Last
// the nearest going backward. The second command is sent only when the first found nothing and the
// search was not cancelled, as it costs another trip to the server.
void find_next_server_body(FindNextServerTask& t) {
    RemoteSearchContext& ctx = t.context;
    const std::uint64_t from = std::min(t.from, t.length);
    std::optional<MatchSpan> found;
    bool wrapped = false;
    if (t.forward) {
        found = run_remote_command(ctx, from, t.length, GrepMode::First);
        if (!found && !ctx.cancel.is_set()) {
            found = run_remote_command(ctx, 0, std::min(from + server_wrap_overlap(ctx.query), t.length), GrepMode::First);
            wrapped = true;
        }
    } else {
        found = run_remote_command(ctx, 0, from, GrepMode::Last);
        if (!found && !ctx.cancel.is_set()) {
            found = run_remote_command(ctx, from, t.length, GrepMode::Last);
            wrapped = true;
        }
    }
    if (ctx.cancel.is_set()) return;
    // The error goes out ahead of the result, and the result is still sent, so the App gets an
    // answer to its search even when the server could not give one.
    if (!found && ctx.error) t.sender.send(msg::NoticeText{*ctx.error});
    send_find_next_result(t, found, wrapped);
}

// What Replace and Replace All work with, or none after a refusal (said in the bar's message).
using PreparedReplace = ReplaceRequest;

// Gathers the checks shared by the three replace operations, so they refuse alike. Without a ready
// document it returns none silently; a read-only or followed document and a bad pattern leave a
// message in the bar. When it does return a request, the active document exists, which the callers
// take for granted.
std::optional<PreparedReplace> prepare_replace(App& app) {
    Document* doc = app.active_document();
    if (!doc || !doc->ready()) return std::nullopt;
    if (doc->read_only()) {
        set_search_bar_message(app, std::string(translate("Document is read-only")));
        return std::nullopt;
    }
    if (doc->follow) {
        set_search_bar_message(app, std::string(translate("This tab follows its file and takes no edits. Turn Follow off to edit it.")));
        return std::nullopt;
    }
    auto matcher = search_matcher(app, doc->tree.encoding());
    if (!matcher) {
        set_search_bar_message(app, matcher.error());
        return std::nullopt;
    }
    PreparedReplace p;
    p.matcher = *matcher;
    // The replacement is parsed with the query's regex switch, so the same text can be read
    // differently in the two modes.
    p.replacement = parse_replacement(search_bar_state(app).replace_text, search_bar_query(app).regex);
    if (search_bar_state(app).in_selection && doc->has_selection()) {
        p.start = doc->selection_start();
        p.end = doc->selection_end();
    } else {
        p.end = doc->text_length();
    }
    return p;
}

}  // namespace

// ---- Pure rules ------------------------------------------------------------------------------

void push_search_history(std::vector<SearchQuery>& history, std::optional<std::size_t>& pos,
                         const SearchQuery& query) {
    pos.reset();
    if (query.pattern.empty()) return;
    std::erase_if(history, [&](const SearchQuery& e) { return e.pattern == query.pattern; });
    SearchQuery entry;
    take_history_entry(query, entry);
    history.insert(history.begin(), std::move(entry));
    if (history.size() > kSearchHistoryKept) history.resize(kSearchHistoryKept);
}

// Copies the pattern and three options and leaves any other field of the target as it was, so
// browsing the history does not reset the rest of the bar's query.
void take_history_entry(const SearchQuery& entry, SearchQuery& query) {
    query.pattern = entry.pattern;
    query.regex = entry.regex;
    query.case_sensitive = entry.case_sensitive;
    query.whole_word = entry.whole_word;
}

// Up moves to older entries and stays on the oldest; Down moves to newer ones and past the newest
// empties the field. With the history c, b, a, pressing Up twice gives b, Down gives c, and Down
// again clears the pattern and leaves browsing. The position stays unset until the first Up, which
// is why that press lands on entry 0.
void browse_search_history(const std::vector<SearchQuery>& history, std::optional<std::size_t>& pos, bool up,
                           bool down, SearchQuery& query) {
    if ((!up && !down) || history.empty()) return;
    const std::size_t n = history.size();
    std::size_t i = 0;
    if (pos) {
        // The history may have become shorter since the position was stored, so it is brought back
        // into range first.
        i = std::min(*pos, n - 1);
        if (up) {
            i = std::min(i + 1, n - 1);
        } else if (i == 0) {
            pos.reset();
            query.pattern.clear();
            return;
        } else {
            --i;
        }
    } else if (!up) {
        query.pattern.clear();
        return;
    }
    pos = i;
    take_history_entry(history[i], query);
}

// Splits a regex error into its lines, leaving out blank ones and the bare heading. The returned
// views point into the given text, which must outlive them.
std::vector<std::string_view> regex_error_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (!blank(line) && trimmed(line) != "error parsing regex") lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

std::vector<std::string_view> strip_common_indent(std::vector<std::string_view> lines, std::size_t count) {
    // A line shorter than the count is emptied instead of cut past its end.
    for (std::string_view& line : lines) line.remove_prefix(std::min(count, line.size()));
    return lines;
}

// Takes away the indentation that the lines have in common and no more, so a marker line keeps its
// column under the pattern it points at. Indents of 4 and 7 become 0 and 3.
std::string search_error_text(std::string_view text) {
    const std::vector<std::string_view> lines = regex_error_lines(text);
    // Only ASCII blanks and tabs count as indentation, so the cut never splits a character.
    std::optional<std::size_t> common;
    for (std::string_view line : lines) {
        const std::size_t n = std::min(line.find_first_not_of(" \t"), line.size());
        common = common ? std::min(*common, n) : n;
    }
    std::string out;
    for (std::string_view line : strip_common_indent(lines, common.value_or(0))) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

// Picks the match that find next or previous should go to, wrapping at both ends. The matches must
// be sorted by start, because they are split by a binary search. Forward counts from the end of
// the selection, backward from its beginning. With starts 10, 20 and 30 and a caret at 20,
// backward gives index 0; a caret at 10 gives index 2.
std::optional<std::size_t> step_in_matches(const std::vector<MatchSpan>& matches, std::uint64_t caret,
                                           std::uint64_t anchor, bool forward) {
    if (matches.empty()) return std::nullopt;
    const std::uint64_t low = std::min(caret, anchor), high = std::max(caret, anchor);
    const std::uint64_t from = forward ? high : low;
    const auto below = std::size_t(std::partition_point(matches.begin(), matches.end(),
                                                        [&](const MatchSpan& m) { return m.start < from; }) -
                                   matches.begin());
    if (forward) {
        std::size_t i = below;
        // Matches from here on start at or after the selection's end, so this can hold just for an
        // empty match at a bare caret. Without the step, find next would stay on it for good.
        if (i < matches.size() && matches[i].start == low && matches[i].end == high) ++i;
        return i >= matches.size() ? 0 : i;
    }
    return below == 0 ? matches.size() - 1 : below - 1;
}

// Makes text fit for one row: a tab becomes a space, and control characters become a middle dot,
// so they can neither break the line nor vanish. The input must be UTF-8, since the C1 controls
// are recognised by their two-byte form, C2 followed by 80 to 9F; the second byte is skipped along
// with the first.
std::string printable_row_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            out += ' ';
        } else if (c < 0x20 || c == 0x7F) {
            out += "\xC2\xB7";
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += "\xC2\xB7";
            ++i;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Builds one row of the results list from a few short reads around the match, so its cost does not
// grow with the length of the line. Offsets are clamped to the text's length before use. If one of
// the reads fails, the row keeps its line number and is marked as failed.
ResultRowText result_row_text(const PieceTree& text, const MatchSpan& span) {
    ResultRowText row;
    const std::uint64_t len = text.len();
    const Encoding& enc = text.encoding();
    const std::uint64_t start = std::min(span.start, len);
    const LineNumber line = text.line_of_offset(start);
    // Lines count from zero inside and from one on screen. A tilde marks a number that is not
    // exact.
    row.number = fmt::format("{}{:>8}  ", line.exact ? " " : "~", line.line + 1);

    const std::uint64_t floor = std::min(enc.content_start, start);
    // The context reaches back 60 bytes but not into what comes before the content. For content
    // starting at 3, a match at 100 gives 40, and a match at 20 gives 3.
    const std::uint64_t before_start = std::max(floor, start >= kBeforeBytes ? start - kBeforeBytes : 0);
    const std::uint64_t match_end = std::min({std::max(span.end, start), start + kMatchBytes, len});
    const std::uint64_t after_end = std::min(match_end + kAfterBytes, len);
    std::optional<std::string> before = read_text(text, before_start, start);
    std::optional<std::string> match = read_text(text, start, match_end);
    std::optional<std::string> after = read_text(text, match_end, after_end);
    if (!before || !match || !after) {
        row.failed = true;
        return row;
    }
    std::string_view b = *before;
    std::uint64_t b_base = before_start;
    // Anything up to and including the last break belongs to earlier lines and is cut, so the row
    // shows the match's own line.
    if (const auto at = enc.rfind_line_break(b, b_base)) {
        const std::size_t cut = std::min(*at + enc.unit(), b.size());
        b.remove_prefix(cut);
        b_base += cut;
    }
    // The fixed byte window can begin in the middle of a character. Leading UTF-8 continuation
    // bytes are dropped, and in UTF-16 a low surrogate whose partner lies outside the window, as
    // they would decode to garbage.
    if (enc.kind == EncodingKind::Utf8) {
        while (!b.empty() && (static_cast<unsigned char>(b.front()) & 0xC0) == 0x80) b.remove_prefix(1);
    } else if (enc.utf16() && b.size() >= 2) {
        const unsigned char hi = enc.kind == EncodingKind::Utf16Le ? b[1] : b[0];
        if (hi >= 0xDC && hi <= 0xDF) b.remove_prefix(2);
    }
    std::string_view a = *after;
    if (const auto at = first_break(enc, a, match_end)) {
        std::size_t end = *at;
        // A CR before the break is part of the break, not text to show.
        if (!enc.cr_only && end >= enc.unit() && carriage_return_at(enc, a, end - enc.unit())) end -= enc.unit();
        a = a.substr(0, end);
    }
    row.before = printable_row_text(enc.decode_to_string(b));
    row.match = printable_row_text(enc.decode_to_string(*match));
    row.cut = span.end > start + kMatchBytes;
    row.after = printable_row_text(enc.decode_to_string(a));
    return row;
}

// Adding a query that is already listed switches it on again instead of making a second entry. A
// new one takes the lowest colour not in use: with 0, 1 and 3 taken it gets 2. Once all eight are
// taken the list's size decides, so a ninth entry on a full set gets colour 0.
void add_highlight(std::vector<Highlight>& highlights, const SearchQuery& query) {
    for (Highlight& h : highlights) {
        if (h.query == query) {
            h.enabled = true;
            return;
        }
    }
    std::uint64_t colour = highlights.size() % 8;
    for (std::uint64_t c = 0; c < 8; ++c) {
        if (std::none_of(highlights.begin(), highlights.end(), [&](const Highlight& h) { return h.colour == c; })) {
            colour = c;
            break;
        }
    }
    highlights.push_back(Highlight{true, colour, query});
}

std::string find_all_count_text(std::uint64_t count, bool capped) {
    std::string text = translate_format("{n} matches", {{"n", group_thousands(count)}});
    if (capped) text += translate_format(" (capped at {n} — more exist)", {{"n", group_thousands(kFindAllCap)}});
    return text;
}

std::string find_all_time_text(double seconds, std::uint64_t bytes, bool cancelled) {
    // The floor on the seconds keeps a run too short to measure from dividing by zero. A megabyte
    // counts as 1,048,576 bytes here, so 536,870,912 bytes in 2 seconds give 256 MB/s.
    const double speed = double(bytes) / 1'048'576.0 / std::max(seconds, 0.000001);
    std::string text = fmt::format("{} {:.2f}s ({:.0f} MB/s)", translate("in"), seconds, speed);
    if (cancelled) text += translate(" (cancelled)");
    return text;
}

std::string find_all_server_time_text(double seconds, bool cancelled) {
    std::string text = fmt::format("{} {:.2f}s", translate("on the server in"), seconds);
    if (cancelled) text += translate(" (cancelled)");
    return text;
}

// ---- Operations on the App --------------------------------------------------------------------

std::expected<std::shared_ptr<const Matcher>, std::string> search_matcher(App& app, const Encoding& encoding) {
    std::optional<CompiledSearch>& cache = search_bar_state(app).compiled;
    if (!cache || cache->query != search_bar_query(app) || !same_encoding(cache->encoding, encoding)) {
        CompiledSearch entry{search_bar_query(app), encoding, nullptr, {}};
        auto compiled = Matcher::compile(search_bar_query(app), encoding);
        if (compiled) {
            entry.matcher = std::make_shared<const Matcher>(std::move(*compiled));
        } else {
            entry.error = std::move(compiled.error());
        }
        cache = std::move(entry);
    }
    if (!cache->matcher) return std::unexpected(cache->error);
    return cache->matcher;
}

// The panel is opened and focused before the document is looked at, so this works with no tab as
// well. A short selection on one line then becomes the pattern; a longer one, or one with a line
// break, leaves the pattern alone.
void open_find_bar(App& app, bool replace) {
    app.windows.find<SearchPanel>().set_switched_on(true);
    search_bar_state(app).focus_field = true;
    if (replace) search_bar_state(app).replace_row_shown = true;
    const Document* doc = app.active_document();
    if (!doc || !doc->ready() || !doc->has_selection()) return;
    if (doc->selection_end() - doc->selection_start() > kSelectionPatternLimit) return;
    const std::optional<std::string> text = doc->selection_text(kSelectionPatternLimit);
    if (text && !text->empty() && text->find_first_of("\r\n") == std::string::npos) {
        SearchBarState& bar = search_bar_state(app);
        // With regular expressions on, the selected text is still what is looked for: "a.b"
        // must not find "axb".
        bar.query.pattern = bar.query.regex ? escape_regex(*text) : *text;
        // The pattern no longer comes from the history, so the next Up starts again at the newest
        // entry.
        bar.history_pos.reset();
    }
}

void mark_pattern(App& app) {
    if (search_bar_query(app).pattern.empty()) {
        set_search_bar_message(app, std::string(translate("Type a pattern first")));
        return;
    }
    // Compiled just to see whether the pattern is valid; the matcher is thrown away. The overlay
    // compiles the highlight again for the encoding of the document it is drawn on.
    auto compiled = Matcher::compile(search_bar_query(app), Encoding{});
    if (!compiled) {
        set_search_bar_message(app, compiled.error());
        return;
    }
    add_highlight(app.memory.highlights, search_bar_query(app));
    app.session_changed();
}

namespace {

// A colour given with premultiplied alpha, packed for the toolkit, which blends straight alpha.
std::uint32_t straight(Rgba c) {
    if (c.a == 0) return 0;
    // Dividing by alpha undoes the premultiplication: a channel of 30 at alpha 30 becomes 255, so
    // a faint grey turns into white at low opacity. The cap covers a channel larger than its
    // alpha.
    const auto un = [&](std::uint8_t v) { return std::uint8_t(std::min(255, int(v) * 255 / int(c.a))); };
    return pack_abgr(Rgba{un(c.r), un(c.g), un(c.b), c.a});
}

constexpr std::uint8_t kHighlightAlpha = 90;

}  // namespace

// Gives the matcher that marks other places where the selected text occurs, or null when nothing
// should be marked: hex view, no selection, more than 200 bytes, a line break, blanks alone, or a
// failed read. When the open bar already looks for the same text, its own marks are enough.
std::shared_ptr<const Matcher> occurrence_matcher(App& app, const Document& doc) {
    constexpr std::uint64_t kLongest = 200;
    if (!doc.ready() || doc.hex_view()) return nullptr;
    const std::uint64_t a = doc.selection_start(), b = doc.selection_end();
    if (b <= a || b - a > kLongest) return nullptr;
    const auto bytes = doc.tree.read_vec(a, b);
    if (!bytes) return nullptr;
    const Encoding& encoding = doc.tree.encoding();
    const std::string text = encoding.decode_to_string(*bytes);
    if (text.find_first_of("\r\n") != std::string::npos || utf8::trim_white_space(text).empty()) return nullptr;
    if (app.windows.find<SearchPanel>().switched_on() && search_bar_query(app).pattern == text) return nullptr;
    std::optional<OccurrenceCache>& cache = search_bar_state(app).occurrence_cache;
    if (!cache || cache->text != text || !same_encoding(cache->encoding, encoding)) {
        SearchQuery query;
        query.pattern = text;
        query.regex = false;
        query.case_sensitive = true;
        // A selection made of word characters matches as a whole word, so selecting "foo" does not
        // mark the start of "foobar". With another character in it, such as "a.b", the word rule
        // is left off.
        query.whole_word = !has_non_word_char(text);
        query.multiline = false;
        auto compiled = Matcher::compile(query, encoding);
        // A failed compile is stored as a null matcher, so the same selection is not tried again.
        cache = OccurrenceCache{text, encoding,
                                compiled ? std::make_shared<const Matcher>(std::move(*compiled)) : nullptr};
    }
    return cache->matcher;
}

// Rebuilds what is drawn over the text: search matches, the bracket or tag pair at the caret,
// occurrences of the selection and the saved highlights. Colours and pairs are set afresh on each
// call, whereas the highlight matchers are kept while the list and the encoding stay the same.
void refresh_search_overlay(App& app) {
    MatchOverlay& o = search_bar_state(app).overlay;
    const bool dark = is_dark(UiTheme(app.settings.theme));
    o.search.reset();
    o.search_colour = straight(accessible_colour(dark ? Rgba{71, 56, 0, 90} : Rgba{120, 94, 0, 120}, ColourRole::Highlight, dark));
    o.bar_marks.match = pack_abgr(accessible_colour(dark ? rgb(230, 180, 30) : rgb(220, 150, 0), ColourRole::Highlight, dark));
    o.bar_marks.filter = pack_abgr(accessible_colour(dark ? rgb(90, 160, 240) : rgb(40, 110, 220), ColourRole::Info, dark));
    o.bar_marks.bookmark = pack_abgr(accessible_colour(dark ? rgb(120, 200, 255) : rgb(30, 120, 200), ColourRole::Accent, dark));
    o.bar_marks.line = pack_abgr(accessible_colour(dark ? rgb(220, 90, 90) : rgb(200, 50, 50), ColourRole::Bad, dark));
    o.brackets.clear();
    const std::uint32_t bracket_colour =
        straight(accessible_colour(dark ? Rgba{37, 57, 85, 85} : Rgba{10, 28, 59, 65}, ColourRole::Info, dark));
    const BracketMatch pair = matching_brackets_at_caret(app);
    if (pair.kind == BracketMatch::Kind::Brackets) {
        o.brackets.push_back({pair.open, pair.open + 1, bracket_colour});
        o.brackets.push_back({pair.close, pair.close + 1, bracket_colour});
    } else if (pair.kind == BracketMatch::Kind::Tags) {
        o.brackets.push_back({pair.open_name.start, pair.open_name.end, bracket_colour});
        o.brackets.push_back({pair.close_name.start, pair.close_name.end, bracket_colour});
    }
    o.occurrences.reset();
    // Premultiplied (30, 30, 30, 30) over a dark background, (0, 0, 0, 30) over a light one.
    o.occurrence_colour = straight(dark ? Rgba{30, 30, 30, 30} : Rgba{0, 0, 0, 30});
    const Document* doc = app.active_document();
    if (!doc) {
        o.highlights.clear();
        // The source is forgotten together with the highlights. If it stayed, the next document
        // with an equal encoding would look up to date and show none.
        search_bar_state(app).overlay_source.reset();
        return;
    }
    const Encoding& encoding = doc->tree.encoding();
    if (app.windows.find<SearchPanel>().switched_on() && !search_bar_query(app).pattern.empty()) {
        if (auto matcher = search_matcher(app, encoding)) o.search = *matcher;
    }
    o.occurrences = occurrence_matcher(app, *doc);
    auto& source = search_bar_state(app).overlay_source;
    if (source && source->first == app.memory.highlights && same_encoding(source->second, encoding)) return;
    o.highlights.clear();
    const bool safe = (accessibility_bits() & kColourBlindSafe) != 0;
    for (const Highlight& h : app.memory.highlights) {
        if (!h.enabled) continue;
        auto compiled = Matcher::compile(h.query, encoding);
        if (!compiled) continue;  // the highlights window shows why
        const HighlightRgb c = highlight_rgb(h.colour, safe);
        o.highlights.push_back({std::make_shared<const Matcher>(std::move(*compiled)), pack_abgr(Rgba{c.r, c.g, c.b, kHighlightAlpha})});
    }
    // Stored as a copy of the list, so that a later change to the App's highlights shows up in the
    // comparison above.
    source = std::pair{app.memory.highlights, encoding};
}

// Follows a Replace All that counted more matches than its limit. The result has to be streamed to
// a file, so a document without a path is refused with an error. The request is parked in the
// bar's state with the document's id and version, and the question itself carries just the id.
void ask_disk_replace(App& app, Document& doc, std::shared_ptr<ReplaceRequest> request, std::uint64_t version) {
    const std::string n = std::to_string(kReplaceAllLimit);
    const std::optional<std::filesystem::path> path = doc.path();
    if (!path) {
        show_error(app, translate_format(
            "More than {n} matches. Save the document to a file first; large replacements are streamed to disk.", {{"n", n}}));
        return;
    }
    search_bar_state(app).pending_disk_replace = PendingDiskReplace{std::move(request), doc.id(), version};
    PendingConfirm question;
    question.title = std::string(translate("Replace All on disk"));
    question.message = translate_format(
        "More than {n} matches. Replace All will stream the result to a new file and atomically replace “{file}”. Undo "
        "will not be available.",
        {{"n", n}, {"file", display_path(*path)}});
    if (doc.modified()) question.message += translate(" Your unsaved edits are included.");
    question.checkbox = std::string(translate("Keep a backup (.bak)"));
    question.checked = true;
    question.action = confirm::ReplaceOnDisk{doc.id()};
    ask_confirm(app, std::move(question));
}

void drop_disk_replace(App& app) { search_bar_state(app).pending_disk_replace.reset(); }

void answer_disk_replace(App& app, ConfirmAnswer answer, const confirm::ReplaceOnDisk& replace,
                         const PendingConfirm& question) {
    if (answer == ConfirmAnswer::Confirm) {
        run_disk_replace(app, replace.document_id, question.checked);
    } else {
        drop_disk_replace(app);
    }
}

void run_disk_replace(App& app, std::uint64_t document_id, bool keep_backup) {
    // The request is taken out before any check, so it is used up whether or not the replacement
    // goes ahead, and a second answer finds nothing to run.
    std::optional<PendingDiskReplace> pending = std::exchange(search_bar_state(app).pending_disk_replace, std::nullopt);
    // The question may have been answered for another document than the one whose request is
    // parked, so the ids must agree.
    if (!pending || pending->document_id != document_id || !pending->request) return;
    Document* doc = app.find_tab(document_id);
    // The count was made on that version; an edit since then would be replaced unseen.
    if (!doc || !doc->path() || doc->version() != pending->version) return;
    const ReplaceRequest& r = *pending->request;
    DiskOp op{replace_save_op(r.matcher, r.replacement, r.start, r.end), DiskOpKind{DiskOpKind::Kind::Replace}};
    start_save_job(app, document_id, *doc->path(), std::move(op), keep_backup, true, DiskCheck::UnsavedOwnPath);
}

// The lock is needed because the worker sets the done flag from its own thread. No document or no
// run counts as not running.
bool find_all_running(const App& app) {
    const Document* doc = app.active_document();
    const std::shared_ptr<FindAllJob> job = doc ? find_all_run(app, doc->id()) : nullptr;
    if (!job) return false;
    std::lock_guard lock(job->mutex);
    return !job->state.done;
}

// Starts a run over the document, the selection or a time range, and returns at once while the
// worker fills the job. The time range is settled before anything is remembered or replaced, so a
// pending one leaves the previous results in place.
void find_all(App& app) {
    Document* doc = app.active_document();
    if (!doc || !doc->ready()) return;
    auto matcher = search_matcher(app, doc->tree.encoding());
    if (!matcher) {
        set_search_bar_message(app, matcher.error());
        return;
    }
    std::uint64_t start = 0, end = doc->text_length();
    if (search_bar_state(app).in_selection && doc->has_selection()) {
        start = doc->selection_start();
        end = doc->selection_end();
    }
    // A time range in force narrows the search to its lines; while it is being found, Find All
    // waits and runs again with it.
    const ResolvedTimeRange timed = resolve_time_range(app, TimeRangeFollowUp::FindAll);
    if (timed.kind == ResolvedTimeRange::Kind::Pending) return;
    if (timed.kind == ResolvedTimeRange::Kind::Range) {
        // The start is clamped first and then serves as the lower bound for the end, so the range
        // cannot turn inside out. For a selection of 100 to 200 and a time range of 150 to 500,
        // the search covers 150 to 200.
        start = std::clamp(timed.range.start, start, end);
        end = std::clamp(timed.range.end, start, end);
    }
    remember_search(app, search_bar_query(app));
    auto job = std::make_shared<FindAllJob>();
    job->query = search_bar_query(app);
    job->progress = ProgressPair::new_pair(end - start);
    // Version, query and range are kept with the job, so find_next can tell later whether these
    // matches still hold for the text and the query at hand.
    job->version = doc->version();
    job->range_start = start;
    job->range_end = end;
    // The run it replaces is stopped.
    app.windows.find<ResultsPanel>().put_run(doc->id(), job);
    app.windows.find<ResultsPanel>().set_switched_on(true);
    clear_search_bar_message(app);
    // A file read in place over ssh is searched by grep on the server, when grep finds what the
    // query finds there; only the matches come back.
    const std::optional<RemoteAddress::Ssh> ssh = ssh_location(doc->tree.source().get());
    if (ssh && runs_on_server(job->query, doc->tree.encoding())) {
        {
            std::lock_guard lock(job->mutex);
            job->on_server = true;
        }
        FindAllServerTask task;
        task.address = *ssh;
        task.query = job->query;
        task.start = start;
        task.end = end;
        task.whole_file = start == 0 && end == doc->text_length();
        task.cancel = job->cancel;
        task.progress = job->progress.done;
        task.job = job;
        task.repaint = app.repaint;
        task.settings = engine_settings().remote;
        spawn_worker("find-all-server", [task = std::move(task)]() mutable { find_all_on_server(std::move(task)); });
        return;
    }
    // The worker holds the job by shared pointer, so it stays valid even if the results panel lets
    // go of the run first.
    spawn_worker("find-all", [job, snapshot = doc->tree.snapshot(), m = *matcher, repaint = app.repaint] {
        find_all_body(job, snapshot, *m, repaint);
    });
}

void cancel_find_all(App& app) {
    const Document* doc = app.active_document();
    // Sets the flag and nothing more. The worker notices it, keeps the matches found so far and
    // marks the run as cancelled itself.
    if (const auto job = doc ? find_all_run(app, doc->id()) : nullptr) job->cancel.set();
}

void close_find_all(App& app) {
    if (const Document* doc = app.active_document()) app.windows.find<ResultsPanel>().drop_run(doc->id());
    app.windows.find<ResultsPanel>().set_switched_on(false);
}

// Goes to the next or previous match by the cheapest way open: stepping through a finished Find
// All, a command on the server, or a local search in a worker. With an empty pattern it opens the
// bar instead. The first way selects the match right here; the other two answer later with a
// message.
void find_next(App& app, bool forward) {
    if (search_bar_query(app).pattern.empty()) {
        open_find_bar(app, false);
        return;
    }
    Document* doc = app.active_document();
    if (!doc || !doc->ready()) return;
    auto matcher = search_matcher(app, doc->tree.encoding());
    if (!matcher) {
        set_search_bar_message(app, matcher.error());
        return;
    }
    const std::uint64_t caret = doc->caret(), anchor = doc->anchor();
    // Repeating the same search leaves the history untouched; it is updated when the pattern
    // differs from the newest entry.
    if (const SearchBarState& bar = search_bar_state(app);
        bar.history.empty() || bar.history.front().pattern != bar.query.pattern)
        remember_search(app, search_bar_query(app));

    // The list can stand in for a search only if it was made with the same query, on the same
    // version and over the whole text. After an edit its offsets would point at the wrong places.
    if (const std::shared_ptr<FindAllJob> job = find_all_run(app, doc->id());
        job && job->query == search_bar_query(app) && job->version == doc->version() && job->range_start == 0 &&
        job->range_end == doc->text_length()) {
        std::optional<MatchSpan> chosen;
        std::size_t index = 0, count = 0;
        bool usable = false;
        {
            std::lock_guard lock(job->mutex);
            const FindAllState& state = job->state;
            // An unfinished or capped list may lack the nearest match, so it is passed over and a
            // real search is run.
            if (state.done && !state.capped) {
                usable = true;
                count = state.matches.size();
                if (const auto i = step_in_matches(state.matches, caret, anchor, forward)) {
                    index = *i;
                    chosen = state.matches[*i];
                }
            }
        }
        if (usable) {
            if (!chosen) {
                set_search_bar_message(app, std::string(translate("No matches")));
                return;
            }
            // Done after the lock is released, as the chosen span was copied out of the list.
            select_match(*doc, *chosen);
            set_search_bar_message(app, translate_format("Match {i} of {n}", {{"i", std::to_string(index + 1)},
                                                                             {"n", std::to_string(count)}}));
            return;
        }
    }

    // The earlier find next is told to stop before this one gets a flag of its own, so pressing
    // the key repeatedly does not leave several searches competing to move the caret.
    if (doc->nav_cancel) doc->nav_cancel->set();
    doc->nav_cancel = CancelFlag();
    const std::uint64_t from = forward ? std::max(caret, anchor) : std::min(caret, anchor);
    // A file read in place over ssh is searched by grep on the server when grep finds what the
    // query finds there; else it is read through the connection like any other source.
    if (const std::optional<RemoteAddress::Ssh> ssh = ssh_location(doc->tree.source().get());
        ssh && runs_on_server(search_bar_query(app), doc->tree.encoding())) {
        auto task = std::make_shared<FindNextServerTask>();
        task->context.address = *ssh;
        task->context.query = search_bar_query(app);
        task->context.cancel = *doc->nav_cancel;
        task->context.settings = engine_settings().remote;
        task->from = from;
        task->length = doc->text_length();
        task->forward = forward;
        task->sender = app.message_sender;
        task->document_id = doc->id();
        task->version = doc->version();
        task->repaint = app.repaint;
        set_search_bar_message(app, std::string(translate("Searching on the server…")));
        spawn_worker("find-next-server", [task] { find_next_server_body(*task); });
        return;
    }
    auto task = std::make_shared<FindNextTask>();
    task->snapshot = doc->tree.snapshot();
    task->matcher = *matcher;
    task->cancel = *doc->nav_cancel;
    task->from = from;
    task->forward = forward;
    // The worker passes over an empty match at the starting offset when there was a bare caret;
    // with a selection, such a match is a real step forward.
    task->no_selection = caret == anchor;
    task->sender = app.message_sender;
    task->document_id = doc->id();
    task->version = doc->version();
    task->repaint = app.repaint;
    set_search_bar_message(app, std::string(translate("Searching…")));
    spawn_worker("find-next", [task] { find_next_body(*task); });
}

// Replaces the selection if it is exactly a match, then moves on to the next one in either case.
// When the selection is no match, the first press therefore just finds one and the second replaces
// it.
void replace_selected_match(App& app) {
    std::optional<PreparedReplace> p = prepare_replace(app);
    if (!p) return;
    Document* doc = app.active_document();
    if (doc->has_selection() && doc->editable() && !doc->disk_op_running()) {
        const std::uint64_t a = doc->selection_start(), b = doc->selection_end();
        // The matches are searched for in the document around the selection, not in the selected
        // text by itself, so a pattern that depends on its surroundings, such as a word boundary,
        // is judged rightly.
        for (const MatchSpan& m : find_matches_near(doc->tree, *p->matcher, a, b, 64)) {
            if (m.start != a || m.end != b) continue;
            const std::string bytes = replacement_for_match(p->replacement, doc->tree, *p->matcher, a, b);
            doc->replace_range(a, b, bytes, EditKind::Other);
            break;
        }
    }
    find_next(app, true);
}

// Counts and collects the replacements in a worker and leaves the document itself unchanged until
// the answer arrives. Counting is registered as a disk operation, so a second Replace All is
// refused while it runs.
void start_replace_all(App& app) {
    std::optional<PreparedReplace> p = prepare_replace(app);
    if (!p) return;
    Document* doc = app.active_document();
    if (doc->disk_op_running()) return;
    RunningDiskOp op;
    op.label = std::string(translate("Counting matches"));
    op.progress = ProgressPair::new_pair(p->end - p->start);
    doc->begin_disk_op(op);
    spawn_worker("replace-collect", [p = std::move(*p), op, snapshot = doc->tree.snapshot(), id = doc->id(),
                                     version = doc->version(), sender = app.message_sender, repaint = app.repaint] {
        CollectedReplacements collected = collect_replacements(snapshot, *p.matcher, p.replacement, p.start, p.end,
                                                               kReplaceAllLimit, op.cancel, &op.progress);
        // Cancelling is checked first, since a collection that was cut short could otherwise pass
        // for a complete one. A failure uses the same message as a cancel, with the error text
        // filled in.
        if (op.cancel.is_set()) {
            sender.send(msg::DiskOpCancelled{std::nullopt, id});
        } else if (collected.kind == CollectedReplacements::Kind::Failed) {
            sender.send(msg::DiskOpCancelled{collected.error, id});
        } else if (collected.kind == CollectedReplacements::Kind::TooMany) {
            // Too many matches to hold as edits: the request goes back with its version, ready for
            // the question about replacing on disk.
            sender.send(msg::DiskOpConfirm{std::make_shared<ReplaceRequest>(p), id, version});
        } else {
            msg::ReplaceAllDone done;
            done.replaced = collected.edits.size();
            // The batch is built here, against the snapshot the edits were collected from, which
            // spares the receiver that work. With no matches it stays null and the count is 0.
            if (!collected.edits.empty()) done.batch = std::make_unique<EditBatch>(snapshot.build_batch(collected.edits));
            done.document_id = id;
            done.version = version;
            sender.send(std::move(done));
        }
        notify(repaint);
    });
}

// Shows what Replace All would do without touching the document. The number of rows is limited by
// kReplacePreviewLimit, and the flag passed to the collector is never set, so this run cannot be
// cancelled.
void start_replace_preview(App& app) {
    std::optional<PreparedReplace> p = prepare_replace(app);
    if (!p) return;
    const Document* doc = app.active_document();
    spawn_worker("replace-preview", [p = std::move(*p), snapshot = doc->tree.snapshot(), id = doc->id(),
                                     sender = app.message_sender, repaint = app.repaint] {
        const CancelFlag never;
        msg::ReplacePreview preview;
        preview.rows = collect_matches(snapshot, *p.matcher, p.replacement, p.start, p.end, kReplacePreviewLimit, never);
        preview.line_numbers.reserve(preview.rows.size());
        // Line numbers come from the same snapshot as the rows, so the two agree even if the
        // document is edited meanwhile.
        for (const PreviewRow& row : preview.rows) preview.line_numbers.push_back(snapshot.line_of_offset(row.start).line + 1);
        preview.document_id = id;
        sender.send(std::move(preview));
        notify(repaint);
    });
}

}  // namespace quorvel
