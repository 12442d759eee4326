#include "lines.h"

#include <algorithm>

namespace quorvel {

namespace {

// First try of the boundary searches: most lines are far shorter than this.
constexpr std::uint64_t kFirstTry = 4'096;
// Window of the boundary scans.
constexpr std::uint64_t kScanWindow = 1'048'576;
// Windows of counting breaks from the text start: the first is small, since the lines asked
// for are mostly near the start (a head of ten lines), and each next one is twice as long up to
// the last size.
constexpr std::uint64_t kFirstCountWindow = 65'536;
constexpr std::uint64_t kCountWindow = 16'777'216;

constexpr std::string_view kReadFailed = "could not read the file";

std::string_view as_text(const ByteView& view) {
    const auto bytes = view.as_slice();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::uint64_t even_down(const Encoding& encoding, std::uint64_t offset) {
    return encoding.utf16() ? offset & ~std::uint64_t{1} : offset;
}


// Where a line longer than the limit is cut: after `limit` bytes, moved back in UTF-8 so that
// the piece ends before a character start. `unread` holds more than `limit` bytes.
std::size_t cut_point(const Encoding& encoding, std::string_view unread, std::size_t limit) {
    if (encoding.utf16()) return std::max<std::size_t>(limit & ~std::size_t{1}, 2);
    if (encoding.kind != EncodingKind::Utf8) return limit;
    std::size_t p = limit;
    while (p > 0 && (static_cast<unsigned char>(unread[p]) & 0xC0) == 0x80) --p;
    // Nothing but continuation bytes: cut at the limit anyway so that the walk goes on.
    return p == 0 ? limit : p;
}

}  // namespace

LineReader::LineReader(PieceTree text, std::uint64_t start, LineWalkSizes sizes)
    : text_(std::move(text)), sizes_(sizes), window_end_(std::min(start, text_.len())) {
    sizes_.window = std::max<std::uint64_t>(sizes_.window, 2);
    sizes_.max_line = std::max<std::uint64_t>(sizes_.max_line, 2);
}

IoResult<std::optional<LinePiece>> LineReader::next_line() {
    const Encoding& encoding = text_.encoding();
    const std::uint64_t unit = encoding.unit();
    const std::uint64_t text_len = text_.len();
    // Bytes of the unread part already searched without finding a break.
    std::size_t searched = 0;
    for (;;) {
        const std::string_view unread = buffered().substr(read_pos_);
        const std::uint64_t unread_start = window_end_ - unread.size();
        std::size_t line_len = 0;
        std::size_t take = 0;
        bool cut = false;

        const auto after = encoding.find_line_break(unread, unread_start, unread_start + searched);
        if (after) {
            const std::size_t e = static_cast<std::size_t>(*after - unread_start - unit);
            if (e <= sizes_.max_line) {
                line_len = e;
                take = e + unit;
            } else {
                cut = true;
            }
        } else if (unread.size() > sizes_.max_line) {
            cut = true;
        } else if (window_end_ >= text_len) {
            if (unread.empty()) return std::optional<LinePiece>{};
            line_len = take = unread.size();
        } else {
            // Keep the last unit-1 bytes unsearched: a UTF-16 unit may be cut by the window end.
            searched = unread.size() >= unit ? unread.size() - (unit - 1) : 0;
            if (lent_ || unread.empty()) {
                // The next view starts where the unread bytes do, with room for as much again,
                // so that a line the last one cut is read in place too.
                const std::uint64_t from = unread_start;
                const std::uint64_t n = std::min(std::max<std::uint64_t>(sizes_.window, 2 * unread.size()), text_len - from);
                if (MaybeView view = text_.read_range(from, from + n); view && view->size() == n) {
                    lent_ = std::move(*view);
                    window_.clear();
                    read_pos_ = 0;
                    window_end_ = from + n;
                    continue;
                }
                // Not at hand as a view: the unread bytes are copied, and the rest after them.
                window_.assign(unread);
                lent_.reset();
            } else {
                window_.erase(0, read_pos_);
            }
            read_pos_ = 0;
            const std::uint64_t n = std::min(sizes_.window, text_len - window_end_);
            const std::size_t old = window_.size();
            window_.resize(old + n);
            if (!text_.copy_range(window_end_, std::span<char>(window_.data() + old, n))) {
                window_.resize(old);
                return io_fail(IoError::other(std::string(kReadFailed)));
            }
            window_end_ += n;
            continue;
        }

        if (cut) line_len = take = cut_point(encoding, unread, static_cast<std::size_t>(sizes_.max_line));
        std::string_view line = unread.substr(0, line_len);
        if (take > line_len && ends_with_cr(encoding, line)) line.remove_suffix(unit);
        read_pos_ += take;
        consumed_ += take;
        return std::optional<LinePiece>{LinePiece{unread_start, line}};
    }
}

std::optional<std::uint64_t> scan_next_line_start(const PieceTree& text, std::uint64_t offset) {
    const std::uint64_t len = text.len();
    if (offset >= len) return len;
    const Encoding& encoding = text.encoding();
    std::uint64_t pos = offset;
    for (;;) {
        const std::uint64_t end = std::min(pos + kScanWindow, len);
        const MaybeView view = text.read_range(pos, end);
        if (!view) return std::nullopt;
        if (const auto after = encoding.find_line_break(as_text(*view), pos, pos)) return after;
        if (end >= len) return len;
        // A UTF-16 unit may straddle the window end; look at its first byte again.
        pos = end - (encoding.unit() - 1);
    }
}

std::optional<std::uint64_t> next_line_start(const PieceTree& text, std::uint64_t offset) {
    const std::uint64_t len = text.len();
    if (offset >= len) return len;
    const std::uint64_t end = len - offset <= kFirstTry ? len : offset + kFirstTry;
    const MaybeView view = text.read_range(offset, end);
    if (!view) return std::nullopt;
    if (const auto after = text.encoding().find_line_break(as_text(*view), offset, offset)) return after;
    if (end >= len) return len;
    return scan_next_line_start(text, offset);
}

std::optional<std::uint64_t> scan_line_start_of(const PieceTree& text, std::uint64_t offset) {
    const Encoding& encoding = text.encoding();
    std::uint64_t b = std::min(offset, text.len());
    while (b > 0) {
        const std::uint64_t d = even_down(encoding, b >= kScanWindow ? b - kScanWindow : 0);
        const MaybeView view = text.read_range(d, b);
        if (!view) return std::nullopt;
        if (const auto pos = encoding.rfind_line_break(as_text(*view), d)) return d + *pos + encoding.unit();
        b = d;
    }
    return 0;
}

std::optional<std::uint64_t> line_start_before(const PieceTree& text, std::uint64_t offset) {
    const Encoding& encoding = text.encoding();
    const std::uint64_t unit = encoding.unit();
    const std::uint64_t a = std::min(offset, text.len());
    const std::uint64_t back = a >= unit ? a - unit : 0;
    const std::uint64_t c = even_down(encoding, back >= kFirstTry ? back - kFirstTry : 0);
    const MaybeView view = text.read_range(c, back);
    if (!view) return std::nullopt;
    if (const auto pos = encoding.rfind_line_break(as_text(*view), c)) return c + *pos + unit;
    if (c == 0) return 0;
    return scan_line_start_of(text, back);
}

std::string line_break_before(const PieceTree& text, std::uint64_t offset) {
    const Encoding& encoding = text.encoding();
    const std::uint64_t unit = encoding.unit();
    if (!encoding.cr_only && offset >= 2 * unit && offset <= text.len()) {
        const std::string crlf = encoded_line_break(encoding, LineBreakKind::Crlf);
        const MaybeView view = text.read_range(offset - 2 * unit, offset);
        if (view && as_text(*view) == crlf) return crlf;
    }
    // The single break unit: LF, or CR in a CR-only document.
    return encoded_line_break(encoding, LineBreakKind::Lf);
}

FoundLineStart find_line_start(const PieceTree& text, std::uint64_t line, const CancelFlag& cancel,
                               const ProgressCounter* progress) {
    if (line == 0) return {true, 0};
    const auto start = text.line_start(line);
    if (start && start->exact) return {true, start->offset};
    // Past the end, and the line count says so for certain: nothing to count.
    if (!start && text.line_count().exact) return {};

    const Encoding& encoding = text.encoding();
    const std::uint64_t len = text.len();
    std::uint64_t seen = 0;
    std::uint64_t window = kFirstCountWindow;
    for (std::uint64_t pos = 0; pos < len; window = std::min(window * 2, kCountWindow)) {
        if (cancel.is_set()) return {};
        // Whole units per window, so that a UTF-16 unit never straddles two.
        const std::uint64_t end = std::min(pos + window, len);
        const MaybeView view = text.read_range(pos, end);
        if (!view) return {};
        const std::string_view bytes = as_text(*view);
        const std::uint64_t count = count_line_breaks(encoding, bytes, pos);
        if (seen + count >= line) {
            const NthBreak nth = encoding.find_nth_break(bytes, pos, line - seen);
            if (!nth.found) return {};
            return {true, pos + nth.pos + encoding.unit()};
        }
        seen += count;
        if (progress) progress->store(end);
        pos = end;
    }
    return {};
}

bool ends_with_cr(const Encoding& encoding, std::string_view line) {
    switch (encoding.kind) {
    case EncodingKind::Utf16Le:
        return line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\0';
    case EncodingKind::Utf16Be:
        return line.size() >= 2 && line[line.size() - 2] == '\0' && line.back() == '\r';
    default:
        return !line.empty() && line.back() == '\r';
    }
}

}  // namespace quorvel
