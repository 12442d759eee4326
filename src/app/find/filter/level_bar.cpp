/*
 * Draws the log level bar and runs the searches behind it: the jump to a neighbouring line of the
 * wanted levels, and the lookup of where a level first and last occurs. draw() does not carry out
 * clicks itself; it notes the click and the hovered level in members, and apply() takes them
 * afterwards and acts on the app. Both searches compile their pattern on the calling thread, then
 * run on a worker over a snapshot of the text. A jump comes back as a message, while a span is
 * written under a mutex into a shared table that the tooltip reads in a later frame.
 */
#include "app/find/filter/level_bar.h"

#include <imgui.h>

#include "app/app.h"
#include "app/commands/chord_text.h"
#include "app/document/document.h"
#include "app/find/filter/filter_commands.h"
#include "app/find/filter/filter_ops.h"
#include "app/ui/error.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "lines.h"
#include "search/document.h"
#include "view/fonts/widget_font.h"

namespace quorvel {

namespace {

std::string level_list(Levels levels) {
    std::string out;
    for (const std::string_view name : level_names(levels)) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

// Returning false from the callback ends the search at its first hit. The status is dropped, so a
// cancelled or failed search looks like one without a match, and a caller that must tell them
// apart has to test the flag itself.
std::optional<MatchSpan> first_in(const PieceTree& text, const Matcher& matcher, std::uint64_t start,
                                  std::uint64_t end, const CancelFlag& cancel) {
    std::optional<MatchSpan> found;
    (void)search_range(text, matcher, start, end, cancel, nullptr,
                       [&](std::uint64_t s, std::uint64_t e, std::string_view, std::uint64_t) {
                           found = MatchSpan{s, e};
                           return false;
                       });
    return found;
}

// A failed search is folded into "no match", as in first_in.
std::optional<MatchSpan> last_in(const PieceTree& text, const Matcher& matcher, std::uint64_t start,
                                 std::uint64_t end, const CancelFlag& cancel) {
    auto found = search_backward(text, matcher, start, end, cancel);
    return found ? *found : std::nullopt;
}

// "Next {levels} line (Ctrl+…)": the arrow's hover text with the command's chord, if it has one.
std::string arrow_hover(const App& app, bool next, Levels levels) {
    std::string text = translate_format(next ? "Next {levels} line" : "Previous {levels} line",
                                        {{"levels", level_list(levels)}});
    const Command command{next ? cmd::kNextLevel : cmd::kPrevLevel};
    const std::string chord = chord_display_text(app.key_bindings.chord_for_command(command));
    if (!chord.empty()) text += " (" + chord + ")";
    return text;
}

}  // namespace

Levels navigation_levels(const App& app) {
    const Levels chosen = level_filter_levels(app);
    return chosen.empty() ? Levels::of({Level::Error}) : chosen;
}

// The text is split at a line boundary s beside the caret, and the far part is searched only if
// the near one has no match. With the caret at 25 in a line covering 20 to 30 of 100 bytes, next
// looks in 30 to 100 and then 0 to 30, previous in 0 to 20 and then 20 to 100. The caret's own
// line falls in the second part, so a sole match there is found again and reported as wrapped.
msg::NextLevelResult find_next_level(const PieceTree& text, const Matcher& matcher, std::uint64_t caret, bool next,
                                     const CancelFlag& cancel) {
    msg::NextLevelResult result;
    const std::uint64_t len = text.len();
    std::optional<MatchSpan> found;
    if (next) {
        // Without a following line s becomes len: the first range is empty and the second covers
        // the whole text.
        const std::uint64_t s = std::min(scan_next_line_start(text, caret).value_or(len), len);
        found = first_in(text, matcher, s, len, cancel);
        if (!found) {
            found = first_in(text, matcher, 0, s, cancel);
            result.wrapped = found.has_value();
        }
    } else {
        // Using the line's start rather than the caret keeps a match further left on the same line
        // from counting as the previous one.
        const std::uint64_t s = std::min(scan_line_start_of(text, caret).value_or(0), len);
        found = last_in(text, matcher, 0, s, cancel);
        if (!found) {
            found = last_in(text, matcher, s, len, cancel);
            result.wrapped = found.has_value();
        }
    }
    if (found) {
        result.found = true;
        result.start = found->start;
        result.end = found->end;
    }
    return result;
}

void start_next_level(App& app, bool next) {
    Document* doc = app.active_document();
    if (!doc || !doc->ready()) return;
    const Levels levels = navigation_levels(app);
    const SearchQuery query{level_regex(levels).value_or(std::string()), true, true, false, false};
    // Compiled before the earlier search is cancelled, so a pattern error leaves that search
    // running.
    std::expected<Matcher, std::string> matcher = Matcher::compile(query, doc->tree.encoding());
    if (!matcher) {
        show_error(app, matcher.error());
        return;
    }
    // The earlier search has to be told to stop before its flag is replaced, as the document then
    // holds only the new one.
    if (doc->nav_cancel) doc->nav_cancel->set();
    doc->nav_cancel = CancelFlag{};
    spawn_worker(thread_names::next_level,
                 [text = doc->tree.snapshot(), matcher = std::move(*matcher), caret = doc->caret(), next,
                  cancel = *doc->nav_cancel, id = doc->id(), version = doc->version(), bits = levels.bits(),
                  sender = app.message_sender, repaint = app.repaint] {
                     msg::NextLevelResult result = find_next_level(text, matcher, caret, next, cancel);
                     // A cancelled search can end without a match, and sending that would report a
                     // missing line for a jump nobody waits for any more.
                     if (cancel.is_set()) return;
                     // The id and version were captured at the start and tie the offsets to the
                     // text that was searched, since the document may change meanwhile.
                     result.document_id = id;
                     result.version = version;
                     result.levels = bits;
                     (void)sender.send(std::move(result));
                     notify(repaint);
                 });
}

// The backward search is bounded by the first match: nothing earlier can match, and a single hit
// is still inside the range, giving equal ends. The flag is tested after each search because a
// cancelled one would otherwise read as a level without lines. Matches at 45 and 905, in lines
// starting at 40 and 900, give {40, 900}.
std::optional<LevelSpan> find_level_span(const PieceTree& text, const Matcher& matcher, const CancelFlag& cancel) {
    const std::uint64_t len = text.len();
    const std::optional<MatchSpan> first = first_in(text, matcher, 0, len, cancel);
    if (!first || cancel.is_set()) return std::nullopt;
    const std::optional<MatchSpan> last = last_in(text, matcher, first->start, len, cancel);
    if (cancel.is_set()) return std::nullopt;
    const std::uint64_t last_match = last ? last->start : first->start;
    return LevelSpan{scan_line_start_of(text, first->start).value_or(0), scan_line_start_of(text, last_match).value_or(0)};
}

// "Still looking" and "no such line" both come back as none, so the tooltip shows its hint alone
// in either case. A table of another document or version is ignored, since its offsets belong to a
// different text. Its id and version are const and need no lock; the mutex guards `found`, which
// the worker writes.
std::optional<LevelSpan> LevelBar::level_span(const App& app, Level level) {
    const Document* doc = app.active_document();
    if (!doc || !spans_ || spans_->document_id != doc->id() || spans_->version != doc->version()) return std::nullopt;
    std::lock_guard lock(spans_->mutex);
    const auto& found = spans_->found[static_cast<std::size_t>(level)];
    return found ? *found : std::nullopt;
}

// apply() calls this for as long as a level is hovered, so the started flag lets just the first
// call for a level launch a worker.
void LevelBar::start_level_span(App& app, const Document& doc, Level level) {
    // Dropping the lookups of an older version or another tab stops their searches.
    if (!spans_ || spans_->document_id != doc.id() || spans_->version != doc.version())
        spans_ = std::make_shared<LevelSpanScan>(doc.id(), doc.version());
    const std::size_t at = static_cast<std::size_t>(level);
    {
        std::lock_guard lock(spans_->mutex);
        if (spans_->started[at]) return;
        spans_->started[at] = true;
    }
    const SearchQuery query{level_regex(Levels::of({level})).value_or(std::string()), true, true, false, false};
    std::expected<Matcher, std::string> matcher = Matcher::compile(query, doc.tree.encoding());
    if (!matcher) {
        std::lock_guard lock(spans_->mutex);
        // This sets the outer optional around an empty inner one, which means "looked up, no
        // line". The started flag stays set, so the pattern is not compiled again until the table
        // is replaced.
        spans_->found[at] = std::optional<LevelSpan>{};
        return;
    }
    // The worker holds the lookups weakly, so that dropping them ends the search.
    spawn_worker(thread_names::next_level,
                 [text = doc.tree.snapshot(), matcher = std::move(*matcher), weak = std::weak_ptr<LevelSpanScan>(spans_),
                  cancel = spans_->cancel, at, repaint = app.repaint] {
                     const std::optional<LevelSpan> span = find_level_span(text, matcher, cancel);
                     if (cancel.is_set()) return;
                     // The strong reference keeps the table and its mutex alive through the write,
                     // even if the bar switches to another table meanwhile.
                     const std::shared_ptr<LevelSpanScan> owner = weak.lock();
                     if (!owner) return;
                     {
                         std::lock_guard lock(owner->mutex);
                         owner->found[at] = span;
                     }
                     notify(repaint);
                 });
}

// draw() relies on this test when it dereferences the active document.
bool LevelBar::shown(const App& app) const {
    const Document* doc = app.active_document();
    return doc && doc->ready() && !doc->hex_view() && !doc->table_view;
}

void LevelBar::draw(const App& app, WindowFrame&) {
    choice_.reset();
    hovered_.reset();
    // Emptying drawn_tip_ means that a frame without a hovered level forgets the tooltip, so the
    // next hover counts as a change and gets its extra frame.
    const std::optional<LevelTooltip> last_tip = std::exchange(drawn_tip_, std::nullopt);
    document_id_ = app.active_document()->id();
    const Levels chosen = level_filter_levels(app);
    const Levels nav = navigation_levels(app);
    const bool dark = is_dark(UiTheme(app.settings.theme));
    height_ = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().WindowPadding.y * 2;
    DockedPanel panel("levels", *this, height_);
    ImGui::AlignTextToFramePadding();
    outside_text(translate("Levels:"));
    for (std::size_t i = 0; i < kAllLevels.size(); ++i) {
        const Level level = kAllLevels[i];
        const bool selected = chosen.contains(level);
        const std::string name(level_name(level));
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, pack_abgr(palette_colour(std::uint8_t(7 + i), 0, dark)));
        // ImGui stretches a selectable of zero width over the rest of the row, so the text's own
        // size is passed to leave room for the next level.
        const ImVec2 size = ImGui::CalcTextSize(name.c_str());
        if (ImGui::Selectable((name + "##level").c_str(), selected, 0, size)) choice_ = ToggleLevel{std::uint8_t(i)};
        ImGui::PopStyleColor();
        // ImGui answers for the item submitted last, so this is read before the tooltip adds items
        // of its own.
        const bool hovered = ImGui::IsItemHovered();
        note_item("levels/" + name, true, selected ? "1" : "0");
        if (hovered) {
            hovered_ = level;
            // In the first hovered frame the lookup has not started yet, as apply() does that
            // after drawing. The worker's repaint then brings the line and the times.
            const LevelTooltip tip = level_bar_tooltip(*app.active_document(), level_span(app, level), selected);
            ImGui::BeginTooltip();
            if (tip.line) {
                outside_text(*tip.line);
                note_item("levels/tip/line", true, *tip.line);
            }
            if (tip.times) {
                ImGui::TextDisabled("%s", tip.times->c_str());
                note_item("levels/tip/times", true, *tip.times);
            }
            ImGui::TextDisabled("%s", tip.hint.c_str());
            note_item("levels/tip/hint", true, tip.hint);
            ImGui::EndTooltip();
            if (last_tip != tip) notify(app.repaint);
            drawn_tip_ = tip;
        }
    }
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    for (const bool next : {false, true}) {
        ImGui::SameLine();
        if (ImGui::Button(next ? "\xE2\x96\xB6##next" : "\xE2\x97\x80##previous")) choice_ = StepLevel{next};
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", arrow_hover(app, next, nav).c_str());
        note_item(next ? "levels/next" : "levels/previous");
    }
    const char* cross = "\xC3\x97##hide";
    // The glyph is measured without its "##hide" suffix, which ImGui uses for the id and does not
    // display.
    const float width = ImGui::CalcTextSize("\xC3\x97").x + ImGui::GetStyle().FramePadding.x * 2;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
    if (ImGui::Button(cross)) choice_ = Hide{};
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate("Hide the level bar (View → Log level bar)"));
    note_item("levels/hide");
}

void LevelBar::apply(App& app) {
    const auto choice = std::exchange(choice_, std::nullopt);
    const auto hovered = std::exchange(hovered_, std::nullopt);
    Document* doc = app.active_document();
    // If the active tab changed after draw(), the click and the hover were meant for another
    // document and are dropped.
    if (!doc || doc->id() != document_id_) return;
    if (hovered && doc->ready()) start_level_span(app, *doc, *hovered);
    // The exclusive or flips one bit of the current filter: with bits 0b1000, toggling index 2
    // gives 0b1100, and toggling it again gives 0b1000. This needs the order of kAllLevels, which
    // draw() indexes, to match the bit order of Levels.
    if (const ToggleLevel* toggle = chosen<ToggleLevel>(choice))
        apply_level_filter(app, Levels::from_bits(std::uint8_t(level_filter_levels(app).bits() ^ (1u << toggle->level))));
    if (const StepLevel* step = chosen<StepLevel>(choice)) start_next_level(app, step->next);
    if (chosen<Hide>(choice)) {
        app.settings.level_bar = false;
        app.session_changed();
    }
}

}  // namespace quorvel
