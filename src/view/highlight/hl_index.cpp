#include "view/highlight/hl_index.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "app/document/tab_views.h"
#include "jobs/thread_names.h"
#include "text/rows.h"
#include "view/highlight/line_state.h"
#include "view/highlight/row_states.h"

namespace quorvel {

namespace {

void publish(HighlightCheckpoints& slot, std::vector<HighlightCheckpoint> list, bool complete) {
    std::lock_guard lock(slot.mutex);
    slot.checkpoints.swap(list);
    slot.complete = complete;
}

}  // namespace

namespace {

inline constexpr std::uint64_t kWindow = 1 << 20;

// Rows of a UTF-8 text out of one large read: a row that starts a line and whose line break
// lies within 64 KiB is the same row `row_at` gives, without a read of its own.
class RowWindow {
public:
    RowWindow(const PieceTree& text) : text_(text), on_(text.encoding().kind == EncodingKind::Utf8 && !text.encoding().cr_only) {}
    bool on() const { return on_; }

    // The row at line start `a` (not 0), or none when the general reader must take it.
    std::optional<TextRow> row(std::uint64_t a) {
        if (!on_ || a == 0 || a >= text_.len()) return std::nullopt;
        if (!have_ || a < start_ || a + kHighlightBlock + 1 > start_ + view_.size()) {
            const std::uint64_t end = std::min(text_.len(), a + kWindow);
            MaybeView read = text_.read_range(a, end);
            have_ = read.has_value();
            if (!have_) return std::nullopt;
            view_ = std::move(*read);
            start_ = a;
        }
        const std::string_view bytes = view_.as_chars();
        const std::size_t from = std::size_t(a - start_);
        const std::size_t until = std::min<std::size_t>(bytes.size(), from + kHighlightBlock);
        const void* lf = std::memchr(bytes.data() + from, '\n', until - from);
        if (!lf) return std::nullopt;
        const std::uint64_t at = start_ + std::uint64_t(static_cast<const char*>(lf) - bytes.data());
        TextRow r{a, at, at + 1, 1, kRowBreak};
        if (at > a && bytes[std::size_t(at - 1 - start_)] == '\r') r.end = at - 1;
        return r;
    }
    // The window's bytes from `a`, which a row it gave lies in.
    std::string_view bytes_from(std::uint64_t a) const { return view_.as_chars().substr(std::size_t(a - start_)); }
    std::string_view text_of(const TextRow& r) const {
        return view_.as_chars().substr(std::size_t(r.start - start_), std::size_t(r.end - r.start));
    }

private:
    const PieceTree& text_;
    bool on_ = false;
    ByteView view_;
    bool have_ = false;
    std::uint64_t start_ = 0;
};

}  // namespace

void build_highlight_checkpoints(const PieceTree& text, Language language, HighlightCheckpoints& slot,
                                 const CancelFlag& cancel, const ProgressCounter& progress,
                                 const RepaintNotifier& repaint) {
    HighlightState s = HighlightState::initial_for(language);
    std::vector<HighlightCheckpoint> list;
    std::uint64_t published_at = 0;
    const std::uint64_t len = text.len();
    RowWindow window(text);
    TextRow r = row_at(text, 0);
    bool windowed = false;  // r came from the window
    if (r.ending == kRowFailed) return;
    for (;;) {
        while (std::uint64_t(list.size()) * kHighlightBlock <= r.start) list.push_back({r.start, s});
        if (cancel.is_set()) return;
        if (windowed) {
            // Whole lines at once up to the next block, while the language allows it.
            const std::uint64_t until = std::uint64_t(list.size()) * kHighlightBlock;
            const std::string_view bytes = window.bytes_from(r.start);
            const std::size_t done = code_lines_state(language, s, bytes, 0, std::size_t(until - r.start), kHighlightBlock);
            if (done > 0) {
                const std::uint64_t at = r.start + done;
                if ((at & 0xFFFFF) < (r.start & 0xFFFFF) || done > 0xFFFFF) progress.store(at);
                if (at >= len) {
                    // The text ends with a line break: the empty row after it comes next.
                    r = row_at(text, at);
                    windowed = false;
                } else {
                    const std::optional<TextRow> next = window.row(at);
                    windowed = next.has_value();
                    r = next ? *next : row_at(text, at);
                }
                if (r.ending == kRowFailed) return;
                if (r.start - published_at >= kCheckpointPublishEvery) {
                    publish(slot, list, false);
                    published_at = r.start;
                    notify(repaint);
                }
                continue;
            }
        }
        if (windowed) {
            s = line_end_state(language, s, window.text_of(r), true);
        } else {
            const std::optional<std::string> row = read_row_text(text, r.start, r.end);
            if (!row) return;
            s = line_end_state(language, s, *row, r.ending == kRowBreak);
        }
        if ((r.next & 0xFFFFF) < (r.start & 0xFFFFF) || r.next - r.start > 0xFFFFF) progress.store(r.next);
        if (r.ending != kRowBreak && r.next >= len) {
            progress.store(len);
            publish(slot, std::move(list), true);
            notify(repaint);
            return;
        }
        const std::optional<TextRow> next = r.ending == kRowBreak ? window.row(r.next) : std::nullopt;
        windowed = next.has_value();
        r = next ? *next : row_at(text, r.next);
        if (r.ending == kRowFailed) return;
        if (r.start - published_at >= kCheckpointPublishEvery) {
            publish(slot, list, false);
            published_at = r.start;
            notify(repaint);
        }
    }
}

CancelFlag start_highlight_checkpoints(const PieceTree& snapshot, Language language,
                                       std::shared_ptr<HighlightCheckpoints> slot, ProgressCounter progress,
                                       RepaintNotifier repaint) {
    CancelFlag cancel;
    spawn_worker(thread_names::hl_index, [tree = snapshot, language, slot = std::move(slot), cancel,
                                          progress = std::move(progress), repaint = std::move(repaint)] {
        build_highlight_checkpoints(tree, language, *slot, cancel, progress, repaint);
    });
    return cancel;
}

}  // namespace quorvel
