/*
 * Turns one StatusFacts value into the items the bar places, with their texts, colours, hover
 * texts and what a click on them means. status_items is the entry: it joins the runs from
 * left_groups with separators, then lets right_group append its own list, separators included.
 * Both build items through the small makers at the top and take their wording from the text
 * functions further down. Nothing is kept between calls, so an expired message or a frame wanted
 * later is reported through drop_message and repaint_after_ms in the result.
 */
#include "app/status_bar/status_items.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/format.h"
#include "file/paths.h"
#include "i18n.h"
#include "log/timestamp.h"
#include "textutil.h"

namespace quorvel {

namespace {

std::string tr(std::string_view text) { return std::string(translate(text)); }

// button, small_button and menu_button build on this, so their texts are escaped to one row too.
// The hover text is left as given and may have several lines, as the breadcrumb's does.
StatusItem label(std::string id, std::string text, std::string hover = {}) {
    StatusItem item;
    item.kind = ItemKind::Label;
    item.id = std::move(id);
    // The bar is one row: a line break a text brings in (a file name's, a key's) shows escaped.
    item.text = one_row_text(text);
    item.hover = std::move(hover);
    return item;
}

// The whole effect of the click travels in the UiAction, unlike small_button, which names only a
// kind of click.
StatusItem button(std::string id, std::string text, std::string hover, UiAction action) {
    StatusItem item = label(std::move(id), std::move(text), std::move(hover));
    item.kind = ItemKind::Button;
    item.click = ItemClick::Action;
    item.action = std::move(action);
    item.pointer_hand = true;
    return item;
}

// A click kind that needs to know its target gets it from the caller afterwards: CancelTask needs
// item.task and FollowId needs item.value.
StatusItem small_button(std::string id, std::string text, ItemClick click, std::string hover = {}) {
    StatusItem item = label(std::move(id), std::move(text), std::move(hover));
    item.kind = ItemKind::SmallButton;
    item.click = click;
    return item;
}

StatusItem menu_button(std::string id, std::string text, std::string hover, ItemMenu menu) {
    StatusItem item = label(std::move(id), std::move(text), std::move(hover));
    item.kind = ItemKind::MenuButton;
    item.menu = menu;
    item.pointer_hand = true;
    return item;
}

// The bar's fraction and the percentage in its text come from the same clamped share, so the two
// agree.
StatusItem progress(std::string id, float width, std::string_view label_text, const ProgressFacts& p) {
    StatusItem item;
    item.kind = ItemKind::Progress;
    item.id = std::move(id);
    item.width = width;
    item.fraction = progress_fraction_of(p);
    item.text = progress_label(label_text, p);
    return item;
}

StatusItem separator() {
    StatusItem item;
    item.kind = ItemKind::Separator;
    return item;
}

std::string decimal(std::uint64_t n) { return fmt::format("{}", n); }

// Counts the bytes that do not continue a UTF-8 sequence (10xxxxxx), which in valid text is the
// number of code points: "é" is the two bytes C3 A9 and counts as 1.
std::size_t scalar_count(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

// The left group's items, each a run of items without separators inside it.
std::vector<std::vector<StatusItem>> left_groups(const StatusFacts& f, const StatusFields& fields, bool dark) {
    // The position and the line count are in every result. The other groups depend on their facts
    // and, where they have one, on their field switch.
    std::vector<std::vector<StatusItem>> groups;
    StatusItem position = button("status/position", position_text(f), f.line_hint, ui_action::OpenGoTo{});
    groups.push_back({std::move(position)});
    // Tests whether there is a delta, not its value: two lines with the same timestamp show a
    // delta of 0.
    if (fields[2] && f.caret_delta_ms) {
        groups.push_back({label("status/dt", "\xCE\x94 " + format_duration(*f.caret_delta_ms),
                                tr("Time since the previous line with a timestamp"))});
    }
    // The main cursor is not among the extra ones, so 2 extra cursors read "3 cursors".
    if (f.extra_cursors > 0) {
        groups.push_back({label("status/cursors",
                                translate_format("{n} cursors", {{"n", decimal(f.extra_cursors + 1)}}),
                                tr("Esc: back to one cursor"))});
    }
    if (fields[0]) groups.push_back({button("status/offset", offset_text(f.caret), f.offset_hint, ui_action::OpenGoToByOffset{})});
    if (f.json_crumb_setting && f.json_crumb && !f.json_crumb->parts.empty() && f.json_crumb->version) {
        const JsonCrumbFacts& crumb = *f.json_crumb;
        // The path may have been worked out for an earlier text or another caret. It then stays in
        // the bar in the weak colour until the facts match again, so the row does not vanish at
        // each caret move.
        const bool dimmed = *crumb.version != f.version || crumb.caret != f.caret || crumb.stale;
        std::shared_ptr<const std::string> path = crumb.path;
        if (!path) {
            std::vector<JsonPathStep> steps;
            for (const JsonCrumbStep& s : crumb.parts) {
                steps.push_back(s.index ? JsonPathStep::of_index(*s.index) : JsonPathStep::of_key(s.key));
            }
            path = std::make_shared<const std::string>(json_path_to_text(steps));
        }
        const std::string hover = crumb_hover_path(*path) + "\n" + tr("Click a part to go to it; right-click copies the path");
        const auto part = [&](std::string id, std::string text, std::uint64_t offset) {
            StatusItem item;
            item.kind = ItemKind::CrumbPart;
            item.id = std::move(id);
            item.text = one_row_text(text);
            item.hover = hover;
            item.colour = dimmed ? ItemColour::Weak : ItemColour::Normal;
            // The offset belongs to the text the path was worked out for, so the jump carries that
            // version and not f.version, which may be newer.
            item.action = ui_action::Jump{*crumb.version, offset};
            // The parts share one string through the pointer. A very long path is therefore not
            // copied again for each part.
            item.alt_action = ui_action::CopyText{{}, path};
            item.tight = true;
            return item;
        };
        const auto crumb_label = [&](std::string text) {
            StatusItem item = label({}, std::move(text), hover);
            item.colour = dimmed ? ItemColour::Weak : ItemColour::Normal;
            item.tight = true;
            return item;
        };
        std::vector<StatusItem> row;
        StatusItem root = part("status/crumb/root", "$", 0);
        root.tight = false;
        row.push_back(std::move(root));
        const std::size_t n = crumb.parts.size();
        // Facts from gather_status_facts hold at most kCrumbSteps steps, which makes this 0. With
        // a longer list the cut happens here: 6 parts give 2, and parts 2 to 5 are shown.
        const std::size_t shown = n - std::min(n, kCrumbSteps);
        // Steps can be left out in two places, before the facts (first) or just above (shown);
        // either one calls for the "…" after the root.
        if (crumb.first + shown > 0) row.push_back(crumb_label("\xE2\x80\xBA \xE2\x80\xA6"));
        const std::vector<std::string> labels =
            json_crumb_labels(std::vector<JsonCrumbStep>(crumb.parts.begin() + std::ptrdiff_t(shown), crumb.parts.end()));
        for (std::size_t i = shown; i < n; ++i) {
            row.push_back(crumb_label("\xE2\x80\xBA"));
            // The id uses the step's place in the whole path: with first = 2, part 0 is
            // "status/crumb/2". The labels were made for the shown steps only, hence the index i -
            // shown.
            row.push_back(part(fmt::format("status/crumb/{}", crumb.first + i), labels[i - shown], crumb.parts[i].offset));
        }
        if (crumb.job) {
            StatusItem bar = progress("status/crumb/job", 60, {}, *crumb.job);
            // Even with an empty label the maker writes a percentage such as " 40%". This narrow
            // bar shows no text and explains itself on hover.
            bar.text.clear();
            bar.hover = tr("Reading the JSON's structure");
            bar.tight = true;
            row.push_back(std::move(bar));
        }
        groups.push_back(std::move(row));
    }
    if (f.selection && fields[1]) {
        const StatusFacts::Selection& s = *f.selection;
        std::vector<StatusItem> row{label("status/selection", selection_text(s))};
        if (fields[2] && f.selection_span_ms) {
            // The time span exists only along with the selection, so it sits in the selection's
            // group and brings its own separator.
            row.push_back(separator());
            row.push_back(label("status/selection-dt", "\xCE\x94t " + format_duration(*f.selection_span_ms),
                                tr("Time between the timestamps of the first and last selected lines")));
        }
        groups.push_back(std::move(row));
    }
    if (f.block_columns) {
        groups.push_back({label("status/block",
                                translate_format("Block: {cols} columns wide", {{"cols", decimal(*f.block_columns)}}))});
    }
    groups.push_back({label("status/lines", translate_format("{n} lines", {{"n", (f.lines_exact ? "" : "~") + decimal(f.lines)}}))});
    if (!f.ids.empty()) {
        std::vector<StatusItem> row;
        for (std::size_t i = 0; i < f.ids.size(); ++i) {
            const FoundIdFacts& id = f.ids[i];
            std::string hover = translate_format("Follow {id}: show only its lines and log entries", {{"id", id.value}});
            if (!f.follow_chord.empty()) hover += " (" + f.follow_chord + ")";
            StatusItem item = small_button(fmt::format("status/id/{}", i), id.key + ": " + cut_label(id.value),
                                           ItemClick::FollowId, std::move(hover));
            // The chip's text holds the value cut to a short label; the click needs the whole
            // value to find its lines.
            item.value = id.value;
            row.push_back(std::move(item));
        }
        groups.push_back(std::move(row));
    }
    if (!f.merged_files.empty()) {
        std::vector<StatusItem> row;
        const std::uint8_t bits = accessibility_bits();
        // With the field off, the merged files are still reachable: one button with their number
        // opens a menu in place of a coloured label for each.
        if (fields[3]) {
            for (std::size_t i = 0; i < f.merged_files.size(); ++i) {
                StatusItem item = label(fmt::format("status/file/{}", i), f.merged_files[i]);
                item.background =
                    merged_file_colour(i, (bits & kColourBlindSafe) != 0, dark, (bits & kHighContrast) != 0);
                row.push_back(std::move(item));
            }
        } else {
            row.push_back(menu_button("status/files",
                                      translate_format("{n} files", {{"n", decimal(f.merged_files.size())}}), {},
                                      ItemMenu::MergedFiles));
        }
        groups.push_back(std::move(row));
    }
    return groups;
}

// Besides appending to out.right, this sets drop_message and repaint_after_ms. The parts menu, the
// tasks and the message belong to the App and are made even without a tab; what follows the
// has_tab test describes the active tab.
void right_group(const StatusFacts& f, const StatusFields& fields, StatusItems& out) {
    std::vector<StatusItem>& r = out.right;
    StatusItem parts = menu_button("status/parts", "\xE2\x80\xA6", tr("Choose the fields of the status bar"), ItemMenu::Parts);
    r.push_back(std::move(parts));
    for (const TaskFacts& task : f.tasks) {
        // The task's number in the item id keeps apart the Cancel buttons of several tasks, which
        // all have the same text.
        StatusItem cancel = small_button(fmt::format("status/cancel/{}", task.id), tr("Cancel"), ItemClick::CancelTask);
        cancel.task = task.id;
        r.push_back(std::move(cancel));
        r.push_back(progress(fmt::format("status/task/{}", task.id), 160, task.label, task.progress));
        r.push_back(separator());
    }
    if (f.message) {
        // A message aged exactly 12 seconds is still shown. Past that it is left out, and since
        // the facts cannot be changed here, drop_message asks the owner to remove it.
        if (f.message->age > std::chrono::milliseconds(12'000)) {
            out.drop_message = true;
        } else {
            r.push_back(small_button("status/message/dismiss", "\xC3\x97", ItemClick::DismissMessage));
            if (f.message->path) {
                r.push_back(small_button("status/message/folder", tr("Show in folder"), ItemClick::ShowInFolder));
                r.push_back(small_button("status/message/open", tr("Open"), ItemClick::OpenMessageFile));
            }
            StatusItem text = label("status/message", f.message->text);
            text.colour = f.message->refused ? ItemColour::Warning : ItemColour::Good;
            r.push_back(std::move(text));
            r.push_back(separator());
            // Without input no later frame would notice that the message's time is over, so one is
            // asked for every half second while it shows.
            out.repaint_after_ms = 500;
        }
    }
    if (!f.has_tab) return;
    if (f.unpack) {
        r.push_back(small_button("status/unpack/cancel", tr("Cancel"), ItemClick::CancelUnpack,
                                 tr("Stop unpacking; what is unpacked stays open")));
        r.push_back(progress("status/unpack", 140, translate("Unpacking"), *f.unpack));
        r.push_back(separator());
        // The shorter delay wins: when a message has already asked for 500 ms, unpacking lowers it
        // to 250.
        out.repaint_after_ms = out.repaint_after_ms ? std::min(*out.repaint_after_ms, 250) : 250;
    }
    if (f.disk_op) {
        r.push_back(small_button("status/disk-op/cancel", tr("Cancel"), ItemClick::CancelDiskOp));
        r.push_back(progress("status/disk-op", 160, f.disk_op->label, f.disk_op->progress));
        r.push_back(separator());
    }
    if (f.follow) {
        StatusItem follow = label("status/follow", follow_text(f.rotations),
                                  translate_format("Following the file; it was rotated {n} times so far",
                                                   {{"n", decimal(f.rotations)}}));
        follow.colour = ItemColour::Good;
        r.push_back(std::move(follow));
        r.push_back(separator());
    }
    if (f.alerts) {
        StatusItem alerts = button("status/alerts", "\xF0\x9F\x94\x94 " + group_thousands(f.alerts->hits),
                                   translate_format("Alerts on new lines: {n} patterns; click to see the lines that matched",
                                                    {{"n", decimal(f.alerts->patterns)}}),
                                   ui_action::OpenAlerts{});
        if (f.alerts->hits != 0) alerts.colour = ItemColour::Warning;
        r.push_back(std::move(alerts));
        r.push_back(separator());
    }
    if (f.link_skew_ms) {
        StatusItem field;
        field.kind = ItemKind::SkewField;
        field.id = "status/skew";
        field.skew_ms = *f.link_skew_ms;
        // Three decimals of a second keep the milliseconds: -250 reads "-0.250", and
        // skew_milliseconds turns -0.25 back into -250.
        field.text = fmt::format("{:.3f}", double(*f.link_skew_ms) / 1000.0);
        field.hover = tr("Added to this log's times before they are looked up in the linked one");
        r.push_back(std::move(field));
        r.push_back(label("status/skew-label", tr("Skew")));
        r.push_back(separator());
    }
    // Should both view flags be set, the hex view wins and the table label is left out.
    if (f.table_view && !f.hex_view) {
        StatusItem table = label("status/table", "TABLE \xC2\xB7 " + std::string(delimiter_name(f.table.delimiter)));
        table.colour = ItemColour::Info;
        r.push_back(std::move(table));
        r.push_back(separator());
    }
    // Both branches use the id "status/searching", so at most one may be added. The find-all job
    // goes first because its counters give a share to draw; the other search shows words only.
    if (f.find_all) {
        r.push_back(progress("status/searching", 140, translate("Searching"), *f.find_all));
        r.push_back(separator());
    } else if (f.nav_running) {
        r.push_back(label("status/searching", tr("Searching\xE2\x80\xA6")));
        r.push_back(separator());
    }
    if (f.read_only) {
        // A merged text, or one still being unpacked, gets a plain label, so a click cannot allow
        // editing there.
        StatusItem item = !f.merged_files.empty() || f.unpack
                              ? label("status/read-only", tr("READ-ONLY"))
                              : button("status/read-only", tr("READ-ONLY"), tr("Click to allow editing"), ui_action::ToggleReadOnly{});
        item.colour = ItemColour::Warning;
        r.push_back(std::move(item));
        r.push_back(separator());
    }
    if (fields[4]) {
        r.push_back(label("status/read-mode", f.read_mode));
        r.push_back(separator());
    }
    // The size is there for every tab. Optional items above it end with a separator and those
    // after the encoding begin with one, so a tab's list never ends in a separator.
    r.push_back(label("status/size", format_size(f.size)));
    r.push_back(separator());
    r.push_back(menu_button("status/line-breaks", line_breaks_text(f.line_breaks, f.line_break_conversion),
                            tr("Line endings on save"), ItemMenu::LineBreaks));
    r.push_back(separator());
    // The name is looked up by the enum's value, so kEncodingNames must keep the order of
    // EncodingKind and have an entry for each kind.
    r.push_back(menu_button("status/encoding", std::string(kEncodingNames[std::size_t(f.encoding)]),
                            tr("Reopen with encoding"), ItemMenu::Encoding));
    // At most one of three things follows: what was read of a remote file, the indexing bar, or
    // the finished indexing time. A ready remote file therefore shows no indexing state, and
    // neither does an empty text whose index is incomplete.
    if (f.ready && f.remote) {
        r.push_back(separator());
        r.push_back(label("status/remote",
                          translate_format("{read} of {size} read",
                                           {{"read", format_size(f.remote->read)}, {"size", format_size(f.remote->size)}}),
                          tr("A remote file read in place: only what is shown, and what a search reaches, is downloaded.")));
        if (f.remote->failed) {
            StatusItem failed = label("status/remote-failed", tr("read failed"));
            failed.colour = ItemColour::Error;
            r.push_back(std::move(failed));
        }
    } else if (f.ready && !f.index.complete && f.size != 0) {
        r.push_back(separator());
        StatusItem bar;
        bar.kind = ItemKind::Progress;
        bar.id = "status/indexing";
        bar.width = 120;
        // A length of 0 counts as fully indexed, which also avoids the division; the minimum holds
        // the share at 1 if more bytes were indexed than the length says. 512 of 2048 bytes gives
        // 0.25 and "25%".
        const double share = f.index.length == 0 ? 1.0 : std::min(1.0, double(f.index.indexed) / double(f.index.length));
        bar.fraction = share;
        bar.text = fmt::format("{} {:.0f}%", translate("Indexing"), share * 100);
        r.push_back(std::move(bar));
    } else if (fields[5] && f.index.elapsed && f.index.elapsed->count() != 0) {
        r.push_back(separator());
        // A floating-point duration keeps the part below a second: 1,234,000,000 ns shows as 1.23.
        const double seconds = std::chrono::duration<double>(*f.index.elapsed).count();
        r.push_back(label("status/index-time", translate_format("Indexed in {t}s", {{"t", fmt::format("{:.2f}", seconds)}})));
    }
    if (fields[6] && f.path) {
        r.push_back(separator());
        StatusItem path = button("status/path", display_path(*f.path), tr("Click to copy the path"), ui_action::CopyPath{});
        r.push_back(std::move(path));
    }
}

}  // namespace

// The column counts from 1, and its form tells how far it can be relied on. With the caret at 105
// and the line start at 100, an estimated start gives "~6", counted in bytes. An exact start with
// a display width of 5 gives "6".
std::string column_text(const StatusFacts& f) {
    switch (f.line_start_state) {
    case LineStartState::NotLocated:
        return "?";
    case LineStartState::Estimated:
        // An estimated start may lie after the caret, and the unsigned difference would then wrap
        // to a huge column.
        if (f.caret < f.line_start) return "?";
        return "~" + decimal(f.caret - f.line_start + 1);
    case LineStartState::Exact:
        break;
    }
    if (f.caret < f.line_start) return "?";
    // This limit must be the one gather_position uses. It reads no width beyond it, so without
    // this line such a caret would show "…" and not its approximate byte column.
    if (f.caret - f.line_start > kColumnReadLimit) return "~" + decimal(f.caret - f.line_start + 1);
    // The start is exact and near, yet the bytes before the caret could not be read.
    if (!f.column_width) return "\xE2\x80\xA6";
    return decimal(std::uint64_t(*f.column_width) + 1);
}

std::string position_text(const StatusFacts& f) {
    const std::string line = (f.line_exact ? "" : "~") + decimal(f.line + 1);
    return translate_format("Ln {line}, Col {col}", {{"line", line}, {"col", column_text(f)}});
}

// Gives the offset in decimal and in hexadecimal: 255 becomes "255 (0xFF)".
std::string offset_text(std::uint64_t offset) {
    return translate_format("Offset {n}", {{"n", fmt::format("{} (0x{:X})", offset, offset)}});
}

// When the character count is not known, a wording without it is used, so the bar does not claim 0
// characters.
std::string selection_text(const StatusFacts::Selection& s) {
    const std::string lines = (s.lines_exact ? "" : "~") + group_thousands(s.lines);
    if (s.chars) {
        return translate_format("Sel: {lines} lines, {chars} chars, {bytes} bytes",
                                {{"lines", lines}, {"chars", group_thousands(*s.chars)}, {"bytes", group_thousands(s.bytes)}});
    }
    return translate_format("Sel: {lines} lines, {bytes} bytes", {{"lines", lines}, {"bytes", group_thousands(s.bytes)}});
}

// Up to 24 characters stay whole. A longer text becomes its first 23 and "…", so the result never
// exceeds 24 characters: one of 25 loses its last two.
std::string cut_label(std::string_view text) {
    if (scalar_count(text) < 25) return std::string(text);
    std::size_t n = 0, i = 0;
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Tested before counting, so i stops on the first byte of the 24th character. The
            // continuation bytes of the 23rd are already behind it, and no character is cut in
            // half.
            if (n == 23) break;
            ++n;
        }
    }
    return std::string(text.substr(0, i)) + "\xE2\x80\xA6";
}

// A total of 0 means the amount of work is not known yet and gives 0, which also avoids the
// division. Counters read at different moments can give 150 of 100, held at 1.
double progress_fraction_of(const ProgressFacts& p) {
    if (p.total == 0) return 0;
    return std::min(1.0, double(p.done) / double(p.total));
}

// The percentage is rounded, so 996 of 1000 already reads "100%" before the job has finished.
std::string progress_label(std::string_view label_text, const ProgressFacts& p) {
    return fmt::format("{} {:.0f}%", label_text, progress_fraction_of(p) * 100);
}

std::string_view line_break_name(LineBreakKind kind) {
    // There is no default case, so a compiler that warns about unhandled enum values points here
    // when a kind is added. None leaves the switch and gets the dash.
    switch (kind) {
    case LineBreakKind::Lf:
        return "LF";
    case LineBreakKind::Crlf:
        return "CRLF";
    case LineBreakKind::Cr:
        return "CR";
    case LineBreakKind::Mixed:
        return "Mixed";
    case LineBreakKind::None:
        break;
    }
    return "\xE2\x80\x94";
}

std::string line_breaks_text(LineBreakKind breaks, std::optional<LineBreakKind> conversion) {
    std::string text(line_break_name(breaks));
    // The arrow appears only when saving would change the breaks: Lf with a conversion to Crlf
    // reads "LF → CRLF", while a conversion to Lf reads just "LF".
    if (conversion && *conversion != breaks) {
        text += " \xE2\x86\x92 ";
        text += line_break_name(*conversion);
    }
    return text;
}

// An unknown dialect gives "…", which differs from a known delimiter without a name of its own,
// shown as "Other".
std::string_view delimiter_name(std::optional<std::uint8_t> delimiter) {
    if (!delimiter) return "\xE2\x80\xA6";
    switch (*delimiter) {
    case '\t':
        return translate("Tab");
    case ',':
        return translate("Comma");
    case ';':
        return translate("Semicolon");
    case '|':
        return translate("Pipe");
    default:
        return translate("Other");
    }
}

// Turns seconds into whole milliseconds, 1.2346 into 1235, and accepts any double. Casting a value
// outside the range of int64 is undefined, so NaN becomes 0, and infinities and values too large
// are held at the nearest limit before the cast.
std::int64_t skew_milliseconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    const double ms = std::round(seconds * 1000.0);
    // 2^63 is the first double beyond the range; every double below it converts exactly.
    if (ms >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (ms <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

// The number counts files, not rotations: after 2 rotations the third file is being followed,
// which reads "FOLLOW ×3".
std::string follow_text(std::uint64_t rotations) {
    if (rotations == 0) return "FOLLOW";
    return fmt::format("FOLLOW \xC3\x97{}", rotations + 1);
}

// Gives one label for each part, in the same order; left_groups relies on that when it indexes the
// result. Index 3 becomes "[3]", and a long key is shortened by cut_label.
std::vector<std::string> json_crumb_labels(const std::vector<JsonCrumbStep>& parts) {
    std::vector<std::string> labels;
    labels.reserve(parts.size());
    for (const JsonCrumbStep& p : parts) labels.push_back(cut_label(p.index ? fmt::format("[{}]", *p.index) : p.key));
    return labels;
}

std::string crumb_hover_path(std::string_view path) {
    if (path.size() <= kCrumbHoverBytes) return std::string(path);
    // Keeps the last kCrumbHoverBytes bytes, then moves forward to the start of a character. For a
    // path of 1000 bytes the cut is at 700; if a three-byte character covers 699 to 701, the text
    // starts at 702, so the kept part can be a little shorter but never longer.
    std::size_t start = path.size() - kCrumbHoverBytes;
    while (start < path.size() && (static_cast<unsigned char>(path[start]) & 0xC0) == 0x80) ++start;
    return "\xE2\x80\xA6" + std::string(path.substr(start));
}

// True only for names ending in .xlsx, in upper or lower case: "Report.XLSX" passes and
// "a.xlsx.txt" does not. A name whose only dot comes first, such as ".xlsx", counts as having no
// extension.
bool opens_in_system(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    // The loop below reads four characters, so any other length has to be turned away first.
    if (ext.size() != 4) return false;
    constexpr std::string_view want = "xlsx";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = ext[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != want[i]) return false;
    }
    return true;
}

// The colour depends on the file's place in the list and repeats after eight, so the ninth file
// looks like the first. High contrast raises the opacity, and the light theme uses a higher one
// than the dark theme.
Rgba merged_file_colour(std::size_t index, bool colour_blind_safe, bool dark, bool high_contrast) {
    static constexpr std::array<Rgba, 8> normal = {rgb(230, 70, 70),  rgb(60, 180, 80),  rgb(60, 130, 240),
                                                   rgb(240, 150, 30), rgb(170, 90, 230), rgb(30, 185, 200),
                                                   rgb(230, 80, 170), rgb(170, 170, 40)};
    static constexpr std::array<Rgba, 8> safe = {rgb(230, 159, 0), rgb(86, 180, 233), rgb(0, 158, 115),
                                                 rgb(240, 228, 66), rgb(0, 114, 178), rgb(213, 94, 0),
                                                 rgb(204, 121, 167), rgb(150, 150, 150)};
    const Rgba c = (colour_blind_safe ? safe : normal)[index % 8];
    const unsigned alpha = high_contrast ? (dark ? 142 : 165) : (dark ? 95 : 110);
    // The channels are multiplied by alpha already, and adding 127 rounds the division to the
    // nearest value. In the dark theme without high contrast alpha is 95, so the first normal
    // colour (230, 70, 70) becomes (86, 26, 26) with alpha 95.
    const auto mul = [&](std::uint8_t v) { return static_cast<std::uint8_t>((unsigned(v) * alpha + 127) / 255); };
    return Rgba{mul(c.r), mul(c.g), mul(c.b), static_cast<std::uint8_t>(alpha)};
}

StatusItems status_items(const StatusFacts& facts, const StatusFields& fields, bool dark) {
    StatusItems out;
    // The left items need a caret in a ready text. The right group is made regardless, since tasks
    // and messages must show without a tab too.
    if (facts.has_tab && facts.ready) {
        bool first = true;
        for (std::vector<StatusItem>& group : left_groups(facts, fields, dark)) {
            // Separators go between groups, never before the first. Which groups exist changes
            // from frame to frame, so left_groups leaves this joining to the caller.
            if (!first) out.left.push_back(separator());
            first = false;
            for (StatusItem& item : group) out.left.push_back(std::move(item));
        }
    }
    right_group(facts, fields, out);
    return out;
}

}  // namespace quorvel
