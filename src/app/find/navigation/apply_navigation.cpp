/*
 * Carries the answers of navigation, folding and time-link searches over to their document. Each
 * apply function takes its own message type out of the variant, then moves the caret, selection,
 * view or fold list, and a search that found nothing mostly ends in a status text instead. The
 * route table in the header names these functions and asks for a version check, since the offsets
 * in a message belong to one version of the text. Folds go through merge_fold, which keeps the
 * document's list sorted.
 */
#include "app/find/navigation/apply_navigation.h"

#include <algorithm>

#include "app/app.h"
#include "app/document/multi_cursor.h"
#include "i18n.h"
#include "log/levels.h"
#include "app/document/document.h"

namespace quorvel {

namespace {

// Half-open range: with hide_from 10 and end 20, offsets 10 and 19 are hidden and 20 is not. What
// lies between a fold's start and hide_from stays visible.
bool in_hidden_part(const Fold& fold, std::uint64_t offset) { return offset >= fold.hide_from && offset < fold.end; }

std::string level_list(std::uint8_t bits) {
    std::string out;
    for (const std::string_view name : level_names(Levels::from_bits(bits))) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

}  // namespace

void apply_next_level(App& app, Document* doc, AppMessage& message) {
    const auto& m = std::get<msg::NextLevelResult>(message);
    if (m.found) {
        select_and_centre(*doc, m.start, m.end);
        doc->mark_jump(m.start);
        if (m.wrapped) app.set_status(std::string(translate("Wrapped around")));
        return;
    }
    app.set_status(translate_format("No {levels} lines", {{"levels", level_list(m.levels)}}));
}

void apply_next_occurrence(App& app, Document* doc, AppMessage& message) {
    const auto& m = std::get<msg::NextOccurrenceResult>(message);
    if (!m.found) {
        app.set_status(std::string(translate("Every occurrence already has a cursor")));
        return;
    }
    add_selection(*doc, m.start, m.end);
    doc->scroll_to_caret = true;
    doc->center_caret = true;
    doc->mark_jump(m.start);
}

void apply_bracket_match(App& app, Document* doc, AppMessage& message) {
    const auto& m = std::get<msg::BracketMatch>(message);
    if (!m.found) {
        app.set_status(std::string(translate("No matching bracket")));
        return;
    }
    if (m.select) {
        const std::uint64_t low = std::min(m.at, m.other);
        // The range must take in the later bracket itself, so its end is the next character after
        // it: single-byte brackets at 5 and 9 select [5, 10), whichever of the two the caret was
        // at.
        const std::uint64_t high = std::min(std::max(m.at, m.other), doc->text_length());
        doc->select_range(low, doc->tree.next_char_offset(high));
        doc->scroll_to_caret = true;
        doc->mark_jump(low);
        return;
    }
    doc->set_caret(doc->clamp_offset(m.at));
    doc->scroll_to_caret = true;
    // Reads the caret back rather than m.at, so the jump recorded is the clamped position.
    doc->mark_jump(doc->caret());
}

void merge_fold(std::vector<Fold>& folds, const Fold& fold) {
    for (const Fold& existing : folds) {
        if (existing.start == fold.start || in_hidden_part(existing, fold.start)) return;
    }
    // Erasing comes before the search for the insertion point, because it would invalidate the
    // iterator. With a fold at 20 in the list, a new one hiding [6, 60) removes it and takes its
    // place in start order.
    std::erase_if(folds, [&](const Fold& existing) { return in_hidden_part(fold, existing.start); });
    const auto at = std::lower_bound(folds.begin(), folds.end(), fold.start,
                                     [](const Fold& f, std::uint64_t start) { return f.start < start; });
    folds.insert(at, fold);
}

void apply_folds_ready(App& app, Document* doc, AppMessage& message) {
    auto& m = std::get<msg::FoldsReady>(message);
    // Read before the move below, which may leave m.folds empty.
    const bool any = !m.folds.empty();
    if (m.all_levels) {
        doc->folds.folds = std::move(m.folds);
    } else {
        for (const Fold& fold : m.folds) merge_fold(doc->folds.folds, fold);
    }
    doc->folds.version = doc->version();
    if (!m.all_levels) {
        // A caret inside a part just hidden would be out of sight, so it moves to that fold's
        // start.
        for (const Fold& fold : doc->folds.folds) {
            if (!in_hidden_part(fold, doc->caret())) continue;
            doc->set_caret(doc->clamp_offset(fold.start));
            doc->scroll_to_caret = true;
            break;
        }
    }
    if (any && m.capped) {
        app.set_status(translate_format("Folded the first {n} values.", {{"n", "1000000"}}));
    } else if (!any) {
        app.set_status(std::string(translate(m.all_levels ? "No objects or arrays at that level." : "Nothing to fold here.")));
    }
}

void apply_time_link(App&, Document* doc, AppMessage& message) {
    const auto& m = std::get<msg::TimeLinkResult>(message);
    if (!m.found) return;
    const std::uint64_t offset = std::min(m.offset, doc->text_length());
    // Kind 0 moves the caret and records a jump; other kinds scroll the view and leave the caret
    // alone.
    if (m.kind == 0) {
        doc->jump_to_offset(offset);
        doc->mark_jump(offset);
    } else {
        doc->set_view_top(offset);
    }
}

}  // namespace quorvel
