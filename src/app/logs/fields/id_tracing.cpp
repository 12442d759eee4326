/*
 * Finds the ids on the caret's line and filters the document by one of them. The key list comes
 * from the settings, passes through `effective_id_keys`, and is compiled into finders that are
 * rebuilt only when the list changes. The follow command prefers a short selection to the caret's
 * line, and both routes end in `filter_by_id`, which fills the search bar and starts the filter
 * job.
 */
#include "app/logs/fields/id_tracing.h"

#include "app/app.h"
#include "app/document/line_commands.h"
#include "app/find/filter/filter_ops.h"
#include "app/logs/fields/id_patterns_window.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/search_ops.h"
#include "app/ui/error.h"
#include "i18n.h"
#include "json/unicode.h"
#include "utf8.h"

namespace quorvel {

std::vector<std::string> default_id_keys() { return {kDefaultIdKeys.begin(), kDefaultIdKeys.end()}; }

// An empty list is a choice of the user's own and is returned as it is; only a missing one gives
// the defaults.
std::vector<std::string> effective_id_keys(const std::optional<std::vector<std::string>>& keys) {
    return keys ? *keys : default_id_keys();
}

std::optional<std::vector<std::string>> id_keys_from_text(std::string_view text) {
    std::vector<std::string> keys;
    std::size_t at = 0;
    // The bound includes `text.size()`, so the last line is read without a line feed after it.
    // Then `end` is the size and `at` goes one past it, which ends the loop. Empty text makes one
    // pass and gives an empty list, not none.
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view key = utf8::trim_white_space(text.substr(at, end - at));
        if (!key.empty() && key.find(',') == std::string_view::npos) keys.emplace_back(key);
        at = end + 1;
    }
    if (keys == default_id_keys()) return std::nullopt;
    return keys;
}

std::string id_keys_text(const std::vector<std::string>& keys) {
    std::string text;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) text += '\n';
        text += keys[i];
    }
    return text;
}

std::vector<FoundId> IdTracer::ids_at_caret(const Document* doc, const std::vector<std::string>& keys) const {
    if (!finder_keys_ || *finder_keys_ != keys) {
        finders_ = std::make_shared<const IdFinders>(build_id_finders(keys));
        finder_keys_ = keys;
        // The line key does not cover the key list, so ids found by the old finders must go with
        // them.
        caret_ids_.reset();
        ++finder_builds_;
    }
    if (!doc || !doc->ready() || doc->hex_view()) return {};
    const std::optional<LineSpan> span = line_around(*doc, doc->caret(), kCaretIdsReach);
    if (!span) return {};
    // The caret's place within the line is not part of the key, so moving along the line costs no
    // new read.
    const LineKey key{doc->id(), doc->version(), span->start};
    if (caret_ids_ && caret_ids_->first == key) return caret_ids_->second;
    const std::uint64_t start = std::max(doc->text_start(), span->start);
    // The read limit counts from the line's start: a 20,000-byte line at offset 1,000 is read up
    // to 17,384. The outer max keeps the range from turning negative once `start` has been moved
    // up to the text's start.
    const std::uint64_t end = std::max(start, std::min(span->text_end, span->start + kCaretIdsRead));
    const auto bytes = doc->tree.read_vec(start, end);
    // A failed read is not cached, so the next call tries again; a line without ids is cached as
    // an empty list.
    if (!bytes) return {};
    ++line_reads_;
    std::vector<FoundId> ids = find_ids(*finders_, doc->tree.encoding().decode_to_string(*bytes), kMaxCaretIds);
    caret_ids_.emplace(key, ids);
    return ids;
}

// "abc-1" passes and "abc-" does not, since its last character is no word character. An empty id
// is refused first because `id.size() - 1` below would wrap.
bool id_is_whole_word(std::string_view id) {
    if (id.empty()) return false;
    const auto word = [](char32_t c) { return c == '_' || (c != utf8::kReplacement && is_name_char(c)); };
    std::size_t i = 0;
    const char32_t first = utf8::next(id, i);
    // The last character: step back over UTF-8 continuation bytes to its first byte.
    std::size_t last_at = id.size() - 1;
    while (last_at > 0 && (static_cast<unsigned char>(id[last_at]) & 0xC0) == 0x80) --last_at;
    std::size_t j = last_at;
    const char32_t last = utf8::next(id, j);
    return word(first) && word(last);
}

std::vector<FoundId> follow_id_at_caret(const App& app) {
    const IdPatternsWindow& window = app.windows.find<IdPatternsWindow>();
    return window.tracer().ids_at_caret(app.active_document(), effective_id_keys(app.settings.id_keys));
}

void filter_by_id(App& app, std::string_view id) {
    Document* doc = app.active_document();
    if (!doc || !doc->ready() || id.empty()) return;
    SearchQuery query;
    query.pattern = std::string(id);
    query.case_sensitive = true;
    query.whole_word = id_is_whole_word(id);
    // Compiled before the search bar is touched, so an id that fails to compile leaves the bar and
    // the search history as they were.
    auto matcher = Matcher::compile(query, doc->tree.encoding());
    if (!matcher) {
        show_error(app, matcher.error());
        return;
    }
    put_in_search_bar(app, query, false);
    remember_search(app, search_bar_query(app));
    FilterRequest request;
    request.options.whole_entries = true;
    request.query = query;
    request.matcher = std::make_shared<const Matcher>(std::move(*matcher));
    request.id_label = query.pattern;
    spawn_filter_job(app, *doc, std::move(request));
}

void follow_id_command(App& app) {
    Document* doc = app.active_document();
    if (!doc) return;
    // A selection that is too long, unreadable, blank or spread over several lines is no error:
    // control falls through to the caret's line.
    if (doc->has_selection() && doc->selection_end() - doc->selection_start() <= kMaxSelectedId) {
        if (const std::optional<std::string> text = doc->selection_text(kMaxSelectedId)) {
            const std::string_view id = utf8::trim_white_space(*text);
            if (!id.empty() && id.find_first_of("\r\n") == std::string_view::npos) {
                filter_by_id(app, id);
                return;
            }
        }
    }
    const std::vector<FoundId> ids = follow_id_at_caret(app);
    if (!ids.empty()) {
        filter_by_id(app, ids.front().value);
        return;
    }
    app.set_refusal(std::string(
        translate("No id on this line (select one, or add its key in Home \xE2\x86\x92 Logs \xE2\x86\x92 Id patterns\xE2\x80\xA6)")));
}

// With no keys stored the window opens on the defaults, and OK on the unchanged text stores none
// again.
void open_id_patterns(App& app) {
    app.windows.find<IdPatternsWindow>().open(id_keys_text(effective_id_keys(app.settings.id_keys)));
}

}  // namespace quorvel
