/*
 * Holds one tab's text in a piece tree, with the caret, selection, bookmarks, undo history and
 * load state that must stay in step with it. Typing, pasting and deleting end in replace_range,
 * which changes the tree, shifts the bookmarks, raises version_ and hands the edit to push_undo;
 * undo and redo replay those recorded edits. Positions are byte offsets, and clamp_offset brings a
 * requested one into the text and onto a character boundary. install_source puts a file's content
 * in place while a worker may still be indexing its lines, so line jumps can start as estimates
 * that settle_pending_goto later makes exact.
 */
#include "app/document/document.h"

#include <algorithm>

#include "i18n.h"
#include "jobs/thread_names.h"
#include "text/rows.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPiecesCountedPerFrame = 512;
// The longest pause between two edits that still share an undo step. It is measured from the
// latest edit, so steady typing can keep one step growing.
constexpr auto kMergeWindow = std::chrono::milliseconds(1500);

}  // namespace

std::string tab_name_of(const fs::path& path) {
    const fs::path name = path.filename();
    // A path that ends in a separator has an empty file name; the whole path is shown then.
    return name.empty() ? path.string() : name.string();
}

// Appends in the order the edits were made, which undo relies on when it walks them backwards.
void UndoEntry::merge(std::vector<PieceEdit> more) {
    for (PieceEdit& e : more) edits.push_back(std::move(e));
}

Document::Document(std::uint64_t id, fs::path path) : id_(id) {
    if (!path.empty()) {
        name = tab_name_of(path);
        path_ = std::move(path);
    }
}

std::unique_ptr<Document> Document::new_untitled(std::uint64_t id, std::uint64_t n) {
    auto doc = std::make_unique<Document>(id, fs::path());
    doc->name = translate_format("Untitled-{n}", {{"n", std::to_string(n)}});
    // There is nothing to load, so the document is ready, and thereby editable, at once.
    doc->load_state = LoadState{LoadPhase::Ready, {}};
    return doc;
}

void Document::release_job(DocumentJob job) {
    switch (job) {
    case DocumentJob::Load:
        open_job.reset();
        break;
    case DocumentJob::Navigation:
        nav_cancel.reset();
        break;
    case DocumentJob::Unpack:
        unpack_job.reset();
        break;
    case DocumentJob::DiskOp:
        end_disk_op();
        break;
    }
}

void Document::jump_to_offset(std::uint64_t offset) {
    set_caret(clamp_offset(offset));
    scroll_to_caret = true;
    center_caret = true;
    ++jump_count;
}

void Document::mark_jump(std::uint64_t offset) {
    jump_mark.reset();
    // The mark sits on the start of the row and carries the version it was made for, so it can be
    // told from a mark on changed text. If the row cannot be read, no mark is left.
    if (const auto start = row_start_at(tree, clamp_offset(offset))) jump_mark = JumpMark{*start, version_};
}

void Document::install_source(SharedSource source, const EncodingGuess& guess, RepaintNotifier notifier,
                              std::optional<std::vector<std::uint64_t>> known_blocks) {
    // Sets the old flag for a worker still indexing the previous source, then takes a fresh one.
    // Reusing the old flag would cancel the new worker too.
    load_cancel.set();
    load_cancel = CancelFlag();
    source->set_notifier(notifier);
    const std::uint64_t size = source->size();
    opened_size = size;
    std::vector<std::uint64_t> blocks = known_blocks ? std::move(*known_blocks) : std::vector<std::uint64_t>{};
    if (blocks.empty()) blocks.push_back(0);
    SharedLineIndex index = LineIndex::from_blocks(size, std::move(blocks));
    // A remote reader is never read as a whole.
    if (!index->total_lines() && !source->is_remote()) {
        // The worker captures the index, source and flag by value and not the document, so it does
        // not depend on the document outliving it.
        spawn_worker(thread_names::indexer, [notifier, index, source, cancel = load_cancel, encoding = guess.encoding] {
            indexer_main(notifier, index, source, cancel, encoding);
        });
    }
    tree = PieceTree::open(source, index, guess.encoding);
    line_breaks = guess.line_break;
    looks_binary = guess.binary;
    if (looks_binary && !notice) notice = DocNotice{DocNotice::Kind::Binary, {}};
    // The recorded edits belong to the replaced tree and cannot be applied to the new one.
    undo_steps.clear();
    redo_steps.clear();
    ++version_;
    loaded_version = version_;
    // Giving the current and the saved id the same value marks the new text as unmodified; the
    // counter then moves on so that the next change gets a different id.
    modification_id = saved_modification_id = next_modification_id;
    ++next_modification_id;
    // Makes the next poll_index see any indexed bytes as progress.
    indexed_extent = 0;
    const std::uint64_t len = tree.len();
    const std::uint64_t start = std::min(guess.encoding.content_start, len);
    // A caret set before the content arrived is kept if it fits; otherwise it is pulled to the
    // start or the end of the text. The selection collapses onto it.
    if (caret_ < start) caret_ = start;
    caret_ = std::min(caret_, len);
    anchor_ = caret_;
    view_top_ = std::min(view_top_, len);
    // The language of the content, from its first 16 KiB (a failed read gives an empty text).
    const std::string head = tree.read_vec(0, std::min<std::uint64_t>(len, 16'384)).value_or(std::string());
    detected_language = sniff_content_language(guess.encoding.decode_to_string(head));
    load_state = LoadState{LoadPhase::Ready, {}};
}

void Document::install_restored_text(PieceTree text) {
    tree = std::move(text);
    undo_steps.clear();
    redo_steps.clear();
    selections.clear();
    ++version_;
    // Only the current id is renewed. The saved one stays, so the restored text counts as
    // differing from what was saved.
    modification_id = next_modification_id++;
    caret_ = anchor_ = std::min(caret_, tree.len());
    view_top_ = std::min(view_top_, tree.len());
    remove_bookmarks_past_end();
}

Language Document::language() const {
    // The user's choice wins, then the file name, and the guess from the content serves only when
    // the name says nothing.
    if (language_override != kLanguageAutomatic) return Language{LanguageTag(language_override), language_override_delimiter};
    // An unpacked copy is named after its member or its file without the compression's extension.
    const Language by_name = language_from_file_name(path_);
    if (by_name.tag != LanguageTag::Plain) return by_name;
    return detected_language;
}

void Document::poll_index() {
    const LineIndex* index = tree.line_index().get();
    if (!index) return;
    // A notice already shown is not overwritten, so the failure is reported once at most while
    // that notice stands.
    if (load_state.phase == LoadPhase::Ready && !notice && index->failed()) {
        notice = DocNotice{DocNotice::Kind::Caution,
                           "Reading the file failed (was it removed, truncated or is the drive unavailable?). "
                           "Display may be incomplete."};
    }
    const std::uint64_t extent = index->indexed_bytes();
    if (extent != indexed_extent) {
        indexed_extent = extent;
        // Piece counts are refreshed only when the index has grown, and by a limited number of
        // pieces, so a heavily edited tree does not hold up a single call.
        if (tree.counted_prefix() < tree.piece_count()) tree.refresh_counts(kPiecesCountedPerFrame);
    }
}

void Document::settle_pending_goto() {
    if (!pending_goto) return;
    // The caret has moved or a selection was made since the jump, so the late correction would
    // pull the user away from where they are now. It is dropped.
    if (caret_ != pending_goto->caret || caret_ != anchor_) {
        pending_goto.reset();
        return;
    }
    const auto start = tree.line_start(pending_goto->line);
    // Still an estimate: wait for a later call. No start at all means there is no such line, and
    // the caret goes to the end of the text.
    if (start && !start->exact) return;
    const std::uint64_t at = start ? start->offset : tree.len();
    set_caret(clamp_offset(at));
    scroll_to_caret = true;
    center_caret = true;
    // The same jump set exact, not a new one: the navigation history keeps one entry for it.
    pending_goto.reset();
}

void Document::go_to_line(std::uint64_t number) {
    // `number` counts from 1 and the tree from 0; 0 is treated as 1. In a file of 200 lines, 1000
    // becomes 999, finds no start and falls back to index 199, the last line.
    const std::uint64_t line = number > 0 ? number - 1 : 0;
    std::optional<LineStart> start = tree.line_start(line);
    if (!start) {
        const LineTotal total = tree.line_count();
        start = tree.line_start(total.lines > 0 ? total.lines - 1 : 0);
        if (!start) start = LineStart{tree.len(), false};
    }
    std::uint64_t target = 0;
    if (start->exact) {
        target = std::max(start->offset, text_start());
        pending_goto.reset();
    } else {
        // An estimated offset may fall inside a line, so the jump goes to the start of the row
        // around it.
        target = std::max(row_start_at(tree, start->offset).value_or(start->offset), text_start());
    }
    jump_to_offset(target);
    // Recorded after the jump because settle_pending_goto compares with the caret as the jump left
    // it, after clamping.
    if (!start->exact) pending_goto = PendingGoto{line, caret_};
}

void Document::go_to(const GoToTarget& t) {
    using K = GoToTarget::Kind;
    const std::uint64_t len = tree.len();
    switch (t.kind) {
    case K::Line:
        go_to_line(std::uint64_t(std::max<std::int64_t>(t.value, 0)));
        break;
    case K::LinesFromCaret: {
        const LineNumber here = tree.line_of_offset(caret_);
        const std::int64_t line = std::max<std::int64_t>(std::int64_t(here.line) + t.value, 0);
        go_to_line(std::uint64_t(line) + 1);
        // The target was counted from an estimated line number. Settling on that number later
        // would look exact and still be off, so the jump stays where it landed.
        if (!here.exact) pending_goto.reset();
        break;
    }
    case K::LinesFromEnd: {
        const LineTotal total = tree.line_count();
        const std::int64_t line = std::int64_t(total.lines) - t.value;
        go_to_line(std::uint64_t(std::max<std::int64_t>(line, 1)));
        if (!total.exact) pending_goto.reset();
        break;
    }
    case K::Percent: {
        const double raw = double(len) * t.percent / 100.0;
        // Limited to the text before the cast and then moved to the start of its row, so 25
        // percent of 1000 bytes goes to the row that holds offset 250.
        const std::uint64_t offset = raw <= 0 ? 0 : std::min(len, std::uint64_t(raw));
        jump_to_offset(std::min(row_start_at(tree, offset).value_or(offset), len));
        break;
    }
    case K::Offset:
        jump_to_offset(std::min(std::uint64_t(std::max<std::int64_t>(t.value, 0)), len));
        break;
    case K::OffsetFromCaret: {
        const std::int64_t at = std::int64_t(caret_) + t.value;
        jump_to_offset(at <= 0 ? 0 : std::min(std::uint64_t(at), len));
        break;
    }
    case K::OffsetFromEnd:
        // A distance greater than the length goes to the start instead of wrapping below zero; a
        // negative one counts as 0 and goes to the end.
        jump_to_offset(t.value > 0 && std::uint64_t(t.value) > len ? 0 : len - std::uint64_t(std::max<std::int64_t>(t.value, 0)));
        break;
    }
}

// Looks back at most `limit` bytes for a line break and answers the offset behind it; an offset
// right after a break is its own line start. nullopt means the read failed or the line began
// further back than the limit.
std::optional<std::uint64_t> Document::line_start_around(std::uint64_t offset, std::uint64_t limit) const {
    const Encoding& e = tree.encoding();
    offset = std::min(offset, tree.len());
    std::uint64_t from = offset > limit ? offset - limit : 0;
    // UTF-16 units start at even offsets. An odd start would pair up the wrong bytes and miss or
    // invent line breaks.
    if (e.utf16()) from &= ~std::uint64_t{1};
    const auto bytes = tree.read_vec(from, offset);
    if (!bytes) return std::nullopt;
    if (const auto at = e.rfind_line_break(*bytes, from)) return std::max(from + *at + e.unit(), text_start());
    if (from == 0) return text_start();
    return std::nullopt;
}

// Answers the offset behind the next line break, or the end of the text on the last line. nullopt
// means a failed read or no break within the limit.
std::optional<std::uint64_t> Document::line_next_around(std::uint64_t offset, std::uint64_t limit) const {
    const Encoding& e = tree.encoding();
    const std::uint64_t end = std::min(tree.len(), offset + limit);
    const auto bytes = tree.read_vec(offset, end);
    if (!bytes) return std::nullopt;
    if (const auto after = e.find_line_break(*bytes, offset, offset)) return *after;
    if (end == tree.len()) return end;
    return std::nullopt;
}

std::uint64_t Document::select_range(std::uint64_t anchor, std::uint64_t caret) {
    set_selection(anchor, caret);
    scroll_to_caret = true;
    goal_column.reset();
    return caret_;
}

void Document::select_line(std::uint64_t offset) {
    constexpr std::uint64_t kLimit = 8ULL << 20;
    const auto start = line_start_around(offset, kLimit);
    const auto next = line_next_around(offset, kLimit);
    if (!start || !next) return;
    select_range(*start, *next);
    // The caret lands at the start of the following line; select_range asked to scroll there,
    // which would move the view away from the line just picked.
    scroll_to_caret = false;
}

void Document::toggle_bookmark() {
    const auto start = line_start_around(caret_, 8ULL << 20);
    if (!start) return;
    // Bookmarks are line starts, kept sorted and without duplicates. The same search finds an
    // existing mark to remove or the place that keeps the order.
    const auto it = std::lower_bound(bookmarks.begin(), bookmarks.end(), *start);
    if (it != bookmarks.end() && *it == *start) {
        bookmarks.erase(it);
    } else {
        bookmarks.insert(it, *start);
    }
}

void Document::jump_to_bookmark(bool forward, bool extend) {
    if (bookmarks.empty()) return;
    // Searching from the line's start and not from the caret skips a mark on the current line in
    // both directions. With marks at 0, 50 and 120 and the caret in the line at 50, forward gives
    // 120 and back gives 0; past either end the search wraps around.
    const std::uint64_t reference = line_start_around(caret_, 8ULL << 20).value_or(caret_);
    std::uint64_t target = 0;
    if (forward) {
        const auto it = std::upper_bound(bookmarks.begin(), bookmarks.end(), reference);
        target = it != bookmarks.end() ? *it : bookmarks.front();
    } else {
        const auto it = std::lower_bound(bookmarks.begin(), bookmarks.end(), reference);
        target = it != bookmarks.begin() ? *(it - 1) : bookmarks.back();
    }
    // Kept aside because the jump may move the anchor, and extending needs the old one.
    const std::uint64_t anchor = anchor_;
    jump_to_offset(target);
    if (extend) anchor_ = anchor;
}

std::optional<SelectionSummary> Document::selection_summary() {
    if (!has_selection()) return std::nullopt;
    const std::uint64_t s = selection_start(), e = selection_end();
    const LineNumber first = tree.line_of_offset(s);
    // Looks at the last selected unit and not at the end offset, so a selection ending right
    // behind a line break does not count the next line. A whole line from 20 to 30, break
    // included, is looked up at 29 in a one-byte encoding and counts as 1.
    const LineNumber last = tree.line_of_offset(std::max(s, e - tree.encoding().unit()));
    SelectionSummary out;
    out.lines = last.line - first.line + 1;
    out.lines_exact = first.exact && last.exact;
    out.bytes = e - s;
    // Counting decodes the whole selection, so the count is reused until the range or the text's
    // version changes.
    if (selection_chars_cache && selection_chars_cache->start == s && selection_chars_cache->end == e &&
        selection_chars_cache->version == version_) {
        out.chars = selection_chars_cache->count;
    } else if (out.bytes <= 4'194'304) {
        // Reached only for selections up to 4 MiB. For larger ones, or when the read fails,
        // `chars` stays unset.
        if (const auto bytes = tree.read_vec(s, e)) {
            const std::string text = tree.encoding().decode_to_string(*bytes);
            std::uint64_t n = 0;
            for (std::size_t i = 0; i < text.size();) {
                utf8::next(text, i);
                ++n;
            }
            selection_chars_cache = CharCount{s, e, version_, n};
            out.chars = n;
        }
    }
    return out;
}

void Document::cancel_jobs() {
    // Only asks the jobs to stop. Apart from nav_cancel, their records stay in place until
    // release_job drops them.
    load_cancel.set();
    if (on_disk_op) on_disk_op->cancel.set();
    if (open_job) open_job->cancel.set();
    if (unpack_job) unpack_job->cancel.set();
    if (nav_cancel) {
        nav_cancel->set();
        nav_cancel.reset();
    }
}

bool Document::editable() const {
    return load_state.phase == LoadPhase::Ready && !read_only_ && !hex_view_ && !follow && !disk_op_running();
}

// Stricter than editable(): it needs a plain, non-empty selection, so table view, a block
// selection and additional selections rule it out as well.
bool Document::can_edit_selection() const {
    return ready() && !read_only() && !hex_view() && !follow && !table_view && !disk_op_running() && !block && selections.empty() &&
           caret() != anchor();
}

// The minimum matters for a tree shorter than content_start: clamp_offset passes this as the lower
// bound to std::clamp, which is undefined if that exceeds the upper one.
std::uint64_t Document::text_start() const { return std::min(tree.encoding().content_start, tree.len()); }

std::uint64_t Document::clamp_offset(std::uint64_t offset) const {
    const std::uint64_t start = text_start();
    offset = std::clamp(offset, start, tree.len());
    offset = tree.char_boundary_at(offset);
    // Moving to a character boundary may step back before the text, so the lower bound is applied
    // again.
    return std::max(offset, start);
}

void Document::set_selection(std::uint64_t anchor, std::uint64_t caret) {
    anchor_ = clamp_offset(anchor);
    caret_ = clamp_offset(caret);
}

void Document::shift_bookmarks(std::uint64_t start, std::uint64_t end, std::uint64_t inserted) {
    const auto shifted = [&](std::uint64_t b) {
        // A mark exactly at the insertion point stays, so text typed at the start of a marked line
        // remains in that line.
        if (start == end) return b > start ? b + inserted : b;
        if (b >= end) return b - (end - start) + inserted;
        if (b > start) return start;
        return b;
    };
    for (std::uint64_t& b : bookmarks) b = shifted(b);
    // Marks inside a removed range collapse onto its start. Deleting 10 to 20 turns 5, 15, 20 and
    // 30 into 5, 10, 10 and 20, and the duplicate goes. The shift keeps the order, so equal marks
    // are neighbours, as std::unique needs.
    bookmarks.erase(std::unique(bookmarks.begin(), bookmarks.end()), bookmarks.end());
}

void Document::remove_bookmarks_past_end() {
    const std::uint64_t len = tree.len();
    std::erase_if(bookmarks, [len](std::uint64_t b) { return b > len; });
}

void Document::replace_range(std::uint64_t start, std::uint64_t end, std::string_view bytes, EditKind kind) {
    if (!editable()) return;
    // Taken before anything changes: undo restores this selection, and push_undo compares it with
    // the previous step's end to decide on merging.
    const SelectionPair before{anchor_, caret_};
    // The end is limited first and the start then to it, so a range past the text or a reversed
    // one becomes an empty range.
    end = std::min(end, tree.len());
    start = std::min(start, end);
    PieceEdit edit = tree.replace(start, end, bytes);
    shift_bookmarks(start, end, bytes.size());
    ++version_;
    caret_ = anchor_ = start + bytes.size();
    goal_column.reset();
    scroll_to_caret = true;
    std::vector<PieceEdit> edits;
    edits.push_back(std::move(edit));
    push_undo(std::move(edits), before, SelectionPair{anchor_, caret_}, kind);
}

void Document::push_undo(std::vector<PieceEdit> edits, SelectionPair before, SelectionPair after, EditKind kind) {
    // The undone steps were recorded against text that this edit has just changed, so they can no
    // longer be redone.
    redo_steps.clear();
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t modification_before = modification_id;
    // A change takes a new id and undo puts the old one back, so undoing to the saved state is
    // recognized as such. Saved at 4, quickly typing two letters gives 5 and then 6 in one step
    // that runs from 4 to 6; undoing it returns to 4.
    modification_id = next_modification_id++;
    if (!undo_steps.empty() && kind != EditKind::Other) {
        UndoEntry& last = undo_steps.back();
        const auto elapsed = now < last.time ? std::chrono::steady_clock::duration::zero() : now - last.time;
        // Merges only edits of the same kind in quick succession that continue where the last one
        // ended. A click elsewhere in between changes `before` and starts a new step.
        if (last.kind == kind && elapsed < kMergeWindow && before == last.selection_after) {
            last.merge(std::move(edits));
            last.selection_after = after;
            last.time = now;
            last.modification_after = modification_id;
            return;
        }
    }
    if (undo_steps.size() >= kUndoStepsKept) undo_steps.erase(undo_steps.begin());
    undo_steps.push_back(UndoEntry{std::move(edits), now, before, after, modification_before, modification_id, kind});
}

void Document::undo() {
    if (load_state.phase != LoadPhase::Ready || disk_op_running() || undo_steps.empty()) return;
    UndoEntry step = std::move(undo_steps.back());
    undo_steps.pop_back();
    // Later edits were made on the result of earlier ones, so they are taken back last to first.
    for (auto it = step.edits.rbegin(); it != step.edits.rend(); ++it) tree.apply_edit(*it, false);
    ++version_;
    // Clamped only after the tree is restored, since the limits come from its text.
    anchor_ = clamp_offset(step.selection_before.anchor);
    caret_ = clamp_offset(step.selection_before.caret);
    scroll_to_caret = true;
    modification_id = step.modification_before;
    redo_steps.push_back(std::move(step));
    remove_bookmarks_past_end();
}

void Document::redo() {
    if (load_state.phase != LoadPhase::Ready || disk_op_running() || redo_steps.empty()) return;
    UndoEntry step = std::move(redo_steps.back());
    redo_steps.pop_back();
    // Redo applies the edits in their original order, the reverse of undo.
    for (const PieceEdit& e : step.edits) tree.apply_edit(e, true);
    ++version_;
    anchor_ = clamp_offset(step.selection_after.anchor);
    caret_ = clamp_offset(step.selection_after.caret);
    scroll_to_caret = true;
    modification_id = step.modification_after;
    undo_steps.push_back(std::move(step));
    remove_bookmarks_past_end();
}

void Document::apply_batch_edit(PieceEdit edit, std::uint64_t anchor, std::uint64_t caret) {
    std::vector<PieceEdit> edits;
    edits.push_back(std::move(edit));
    apply_batch_edits(std::move(edits), anchor, caret);
}

// Records edits the tree must already contain; nothing is applied here. The old selection is read
// before it is replaced, and kind Other keeps the batch a single undo step of its own.
void Document::apply_batch_edits(std::vector<PieceEdit> edits, std::uint64_t anchor, std::uint64_t caret) {
    const SelectionPair before{anchor_, caret_};
    remove_bookmarks_past_end();
    ++version_;
    anchor_ = clamp_offset(anchor);
    caret_ = clamp_offset(caret);
    scroll_to_caret = true;
    push_undo(std::move(edits), before, SelectionPair{anchor_, caret_}, EditKind::Other);
}

}  // namespace quorvel

namespace quorvel {

void Document::move_caret(std::uint64_t offset, bool extend) {
    caret_ = clamp_offset(offset);
    if (!extend) anchor_ = caret_;
    scroll_to_caret = true;
}

std::string Document::line_break_bytes() const { return encoded_line_break(tree.encoding(), line_breaks); }

void Document::type_text(std::string_view utf8) {
    if (!editable() || utf8.empty()) return;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        utf8::next(utf8, i);
        ++chars;
    }
    // Counts characters and not bytes, so é is one. Longer input or a line break gets its own undo
    // step instead of merging with the typing around it.
    const bool short_typing = chars <= 2 && utf8.find('\n') == std::string_view::npos;
    replace_range(selection_start(), selection_end(), tree.encoding().encode(utf8),
                  short_typing ? EditKind::Typing : EditKind::Other);
}

// Turns the breaks of `utf8` into those of the document: "a\r\nb\nc" becomes "a\rb\rc" for CR and
// "a\r\nb\r\nc" for CR LF. Going byte by byte is enough, as CR and LF do not occur inside a longer
// UTF-8 character.
std::string pasted_with_line_breaks(std::string_view utf8, LineBreakKind mode) {
    if (mode != LineBreakKind::Lf && mode != LineBreakKind::Crlf && mode != LineBreakKind::Cr) return std::string(utf8);
    const std::string_view br = line_break_text(mode);
    std::string converted;
    converted.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
            converted += br;
            // Skips the LF of the pair, which would otherwise add a second break.
            ++i;
        } else if (c == '\n' || (c == '\r' && mode == LineBreakKind::Cr)) {
            converted += br;
        } else {
            // A lone CR is no line break in an LF or CR LF document: it stays as it was.
            converted += c;
        }
    }
    return converted;
}

void Document::insert_text(std::string_view utf8) {
    if (!editable() || utf8.empty()) return;
    // A document whose breaks are mixed, or that has none yet, takes the text as it is.
    const std::string converted = pasted_with_line_breaks(utf8, line_breaks);
    replace_range(selection_start(), selection_end(), tree.encoding().encode(converted), EditKind::Other);
}

std::string Document::caret_row_indentation() const {
    // The spaces and TABs at the start of the caret's row, as the document's own bytes (at most
    // 256 bytes looked at, never past the caret). A row that continues a line longer than a row
    // has none to give.
    const auto row_start = row_start_at(tree, caret_);
    if (!row_start) return {};
    const TextRow row = row_at(tree, *row_start);
    if (row.ending == kRowFailed || row.first_in_line != 1) return {};
    const std::uint64_t from = std::max(row.start, text_start());
    // With the caret inside the indentation only the part to its left counts: after 2 of 4 spaces
    // the result is 2 spaces, and the other 2 move down with the rest of the row.
    const std::uint64_t to = std::max(from, std::min({row.end, caret_, row.start + 256}));
    const auto head = tree.read_vec(from, to);
    if (!head) return {};
    const Encoding& e = tree.encoding();
    std::size_t i = 0;
    while (i < head->size()) {
        const DecodedChar d = e.decode_char(std::string_view(*head).substr(i));
        // A length of zero must stop the loop, which would otherwise not advance; a character cut
        // off by the read limit is left out.
        if ((d.code_point != U' ' && d.code_point != U'\t') || d.len == 0 || i + d.len > head->size()) break;
        i += d.len;
    }
    return head->substr(0, i);
}

void Document::insert_newline() {
    if (!editable()) return;
    // Both parts are already in the document's encoding, so they are joined without encoding them
    // again.
    replace_range(selection_start(), selection_end(), line_break_bytes() + caret_row_indentation(), EditKind::Other);
}

void Document::delete_selection() {
    if (!editable() || !has_selection()) return;
    replace_range(selection_start(), selection_end(), {}, EditKind::Other);
}

void Document::backspace() {
    if (!editable()) return;
    if (has_selection()) return delete_selection();
    if (caret_ <= text_start()) return;
    std::uint64_t from = tree.prev_char_offset(caret_);
    // A CR LF pair goes as one.
    const std::uint64_t unit = tree.encoding().unit();
    // The bounds keep from - unit from wrapping below zero and from reaching in front of the text.
    // In UTF-16 with CR LF at 10 to 14 and the caret at 14, `from` moves from 12 to 10 and 4 bytes
    // go.
    if (!tree.encoding().cr_only && from >= unit && from >= text_start() + unit) {
        const auto pair = tree.read_vec(from - unit, caret_);
        const Encoding& e = tree.encoding();
        if (pair && pair->size() == 2 * unit && e.is_break_at(*pair, 0) && e.decode_char(*pair).code_point == U'\r')
            from -= unit;
    }
    replace_range(std::max(from, text_start()), caret_, {}, EditKind::Deleting);
}

void Document::delete_forward() {
    if (!editable()) return;
    if (has_selection()) return delete_selection();
    if (caret_ >= tree.len()) return;
    std::uint64_t to = tree.next_char_offset(caret_);
    const Encoding& e = tree.encoding();
    if (!e.cr_only) {
        const auto pair = tree.read_vec(caret_, caret_ + 2 * e.unit());
        // The size check turns down a pair cut short by the end of the text, so `to` then stays
        // behind the single character.
        if (pair && pair->size() == 2 * e.unit() && e.decode_char(*pair).code_point == U'\r' && e.is_break_at(*pair, 0))
            to = caret_ + 2 * e.unit();
    }
    replace_range(caret_, to, {}, EditKind::Deleting);
}

std::optional<std::string> Document::selection_text(std::uint64_t limit) const {
    // The limit counts the document's own bytes, not the decoded text. A selection over it and a
    // failed read both give nullopt.
    if (selection_end() - selection_start() > limit) return std::nullopt;
    const auto bytes = tree.read_vec(selection_start(), selection_end());
    if (!bytes) return std::nullopt;
    return tree.encoding().decode_to_string(*bytes);
}

void select_and_centre(Document& doc, std::uint64_t start, std::uint64_t end) {
    doc.select_range(start, end);
    doc.scroll_to_caret = true;
    doc.center_caret = true;
    // Counted as a jump like in jump_to_offset, which is not used here because the range must stay
    // selected.
    ++doc.jump_count;
}

}  // namespace quorvel
