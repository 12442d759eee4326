/*
 * Moves the caret or the open hit one step through a list of results. step_result_list tries three
 * sources in a fixed order, and each answers true only when it made a step, so a false hands the
 * key to the next one. The choice of index sits in functions of plain values, which need neither
 * the App nor a lock.
 */
#include "app/find/search/result_steps.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "app/app.h"
#include "app/document/line_commands.h"
#include "app/find/filter/tab_filter.h"
#include "app/find/filter/find_in_files_window.h"
#include "app/find/search/find_all_run.h"
#include "i18n.h"
#include "app/document/document.h"
#include "app/find/filter/filter_panel.h"
#include "app/find/search/results_panel.h"

namespace quorvel {

namespace {

// How far back the caret's line start is looked for; a longer line steps from the caret itself.
constexpr std::uint64_t kLineReach = 65'536;

bool context_line(const std::vector<std::uint8_t>& flags, std::size_t i) {
    return i < flags.size() && (flags[i] & kContextLineFlag) != 0;
}

// The Find All list when its panel is shown and it belongs to the current text: selects the
// chosen match and says which it is.
bool step_find_all(App& app, Document& doc, bool next) {
    if (!app.windows.find<ResultsPanel>().switched_on()) return false;
    const std::shared_ptr<FindAllJob> job = find_all_run(app, doc.id());
    if (!job || job->version != doc.version()) return false;
    std::optional<MatchSpan> chosen;
    std::size_t index = 0, count = 0;
    {
        // The matches are read under the job's mutex, as a running search may still append to
        // them. The chosen one is copied out, so the lock is released before the document is
        // touched; the count is that of the matches found so far.
        std::lock_guard lock(job->mutex);
        const std::vector<MatchSpan>& matches = job->state.matches;
        const std::optional<std::size_t> i = result_match_index(matches, doc.caret(), doc.selection_start(), next);
        if (!i) return false;
        index = *i;
        count = matches.size();
        chosen = matches[*i];
    }
    select_and_centre(doc, chosen->start, chosen->end);
    app.set_status(translate_format("Match {i} of {n}", {{"i", std::to_string(index + 1)}, {"n", std::to_string(count)}}));
    return true;
}

// The filter's kept lines when its panel is shown and the run belongs to the current text.
bool step_filter(App& app, Document& doc, bool next) {
    if (!app.windows.find<FilterPanel>().switched_on()) return false;
    const std::shared_ptr<const FilterRun> run = filter_run(app, doc.id());
    if (!run || run->version != doc.version() || !run->job) return false;
    const std::uint64_t caret = doc.caret();
    const std::optional<LineSpan> line = line_around(doc, caret, kLineReach);
    // From the line's start, a step back leaves the caret's own line out. From the caret's offset,
    // a step back inside a long matching line goes to the start of that same line first.
    const std::uint64_t from = line ? line->start : caret;
    std::optional<std::uint64_t> target;
    {
        std::lock_guard lock(run->job->mutex);
        const FilterJobState& state = run->job->state;
        if (const auto i = result_line_index(state.line_starts, state.line_flags, from, next)) target = state.line_starts[*i];
    }
    if (!target) return false;
    doc.jump_to_offset(*target);
    return true;
}

bool step_found_in_files(App& app, bool next) {
    FilesPanel& files = app.windows.find<FilesPanel>();
    const std::size_t count = files.hit_count();
    // A zero count must end here, because result_hit_index takes remainders by it.
    if (count == 0) return false;
    files.open_hit(app, result_hit_index(count, files.selected_hit(), next));
    return true;
}

}  // namespace

// Both directions use binary search, so the starts must ascend. With starts 10, 20, 30 and the
// match from 20 to 25 selected, forward from caret 25 gives index 2 and backward from 20 gives
// index 0.
std::optional<std::size_t> result_match_index(const std::vector<MatchSpan>& matches, std::uint64_t caret,
                                              std::uint64_t selection_start, bool next) {
    if (matches.empty()) return std::nullopt;
    if (next) {
        const auto after = std::upper_bound(matches.begin(), matches.end(), caret,
                                            [](std::uint64_t c, const MatchSpan& m) { return c < m.start; });
        return after == matches.end() ? 0 : std::size_t(after - matches.begin());
    }
    const auto below = std::partition_point(matches.begin(), matches.end(),
                                            [&](const MatchSpan& m) { return m.start < selection_start; });
    return below == matches.begin() ? matches.size() - 1 : std::size_t(below - matches.begin()) - 1;
}

std::optional<std::size_t> result_line_index(const std::vector<std::uint64_t>& starts,
                                             const std::vector<std::uint8_t>& flags, std::uint64_t from, bool next) {
    const std::size_t n = starts.size();
    if (next) {
        // With starts 0, 10, 20, 30 and flags 0, 1, 1, 0, a step forward from 0 begins at index 1,
        // skips two context lines and gives 3.
        std::size_t i = std::size_t(std::upper_bound(starts.begin(), starts.end(), from) - starts.begin());
        while (i < n && context_line(flags, i)) ++i;
        if (i < n) return i;
        for (i = 0; i < n; ++i) {
            if (!context_line(flags, i)) return i;
        }
        return std::nullopt;
    }
    // This is the number of starts before `from`, so the candidate is one less; each subtraction
    // is guarded by a test against zero, as the value is unsigned.
    std::size_t below = std::size_t(std::lower_bound(starts.begin(), starts.end(), from) - starts.begin());
    while (below > 0 && context_line(flags, below - 1)) --below;
    if (below > 0) return below - 1;
    for (std::size_t i = n; i > 0; --i) {
        if (!context_line(flags, i - 1)) return i - 1;
    }
    return std::nullopt;
}

std::size_t result_hit_index(std::size_t count, std::optional<std::size_t> selected, bool next) {
    if (!selected) return next ? 0 : count - 1;
    // A selected index past the list is folded into it: 7 with 5 hits counts as 2. Adding count
    // before taking 1 away keeps the unsigned value from wrapping, so 0 steps back to 4.
    const std::size_t k = *selected % count;
    return next ? (k + 1) % count : (k + count - 1) % count;
}

void step_result_list(App& app, bool next) {
    Document* doc = app.active_document();
    if (!doc) return;
    if (step_find_all(app, *doc, next)) return;
    if (step_filter(app, *doc, next)) return;
    step_found_in_files(app, next);
}

}  // namespace quorvel
