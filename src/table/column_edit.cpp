#include "table/column_edit.h"

#include <algorithm>
#include <limits>

#include "text/tree.h"

namespace quorvel {
namespace {

constexpr std::size_t kOutputFlush = 1'048'576;

std::int64_t saturate(__int128 v) {
    constexpr __int128 lo = std::numeric_limits<std::int64_t>::min();
    constexpr __int128 hi = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::clamp(v, lo, hi));
}

// Whether the walk for column k stops before a character of width w (> 0) that starts at
// running column s; when it does not, the character lies before the column and s grows by w.
// A character that spans k goes to the nearer side, a tie before it.
constexpr bool stops_before(std::uint64_t s, std::uint32_t w, std::uint64_t k) {
    if (s >= k) return true;
    if (s + w <= k) return false;
    return !(w / 2 < k - s);
}

std::uint32_t width_at(char32_t c, std::uint64_t column, bool at_file_start) {
    return char_display_width(c, static_cast<std::uint32_t>(column % 4), at_file_start);
}

// Bytes at the end of `bytes` that begin a character the next piece completes (a line cut by the
// line reader in the middle of a UTF-16 surrogate pair, or of a UTF-8 sequence).
std::size_t incomplete_tail(const Encoding& enc, std::string_view bytes) {
    const std::size_t n = bytes.size();
    if (enc.utf16()) {
        if (n % 2 == 1) return 1;
        if (n < 2) return 0;
        const auto hi = static_cast<unsigned char>(enc.kind == EncodingKind::Utf16Le ? bytes[n - 1] : bytes[n - 2]);
        return hi >= 0xD8 && hi <= 0xDB ? 2 : 0;
    }
    if (enc.kind != EncodingKind::Utf8) return 0;
    for (std::size_t back = 1; back <= std::min<std::size_t>(4, n); ++back) {
        const auto b = static_cast<unsigned char>(bytes[n - back]);
        if ((b & 0xC0) == 0x80) continue;
        const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return need > back ? back : 0;
    }
    return 0;
}

// The fill of one line, fed with the pieces the line reader hands out for it: the bytes before
// the from column are copied, the fill is put there, the characters up to the to column are
// dropped and the rest is copied.
class LineFiller {
public:
    LineFiller(const Encoding& enc, std::uint32_t from, std::uint32_t to) : enc_(enc), from_(from), to_(to) {}

    void begin(std::string fill) {
        fill_ = std::move(fill);
        phase_ = Phase::SeekFrom;
        column_ = 0;
        carry_.clear();
    }

    // One piece of the line starting at document offset `offset`; `more`: pieces of the same line
    // follow.
    void piece(std::string_view bytes, std::uint64_t offset, bool more, std::string& out) {
        std::string_view view = bytes;
        if (!carry_.empty()) {
            joined_.assign(carry_);
            joined_.append(bytes);
            offset -= carry_.size();
            view = joined_;
            carry_.clear();
        }
        std::size_t tail = more ? incomplete_tail(enc_, view) : 0;
        if (phase_ == Phase::Rest) tail = 0;
        walk(view.substr(0, view.size() - tail), offset, out);
        carry_.assign(view.substr(view.size() - tail));
    }

    void end(std::string& out) {
        if (phase_ == Phase::SeekFrom) out += fill_;
    }

private:
    enum class Phase : std::uint8_t { SeekFrom, SeekTo, Rest };

    void walk(std::string_view view, std::uint64_t offset, std::string& out) {
        std::size_t i = 0;
        std::size_t run = 0;  // first byte not yet copied or dropped
        while (i < view.size() && phase_ != Phase::Rest) {
            const DecodedChar d = enc_.decode_char(view.substr(i));
            const std::size_t len = std::max<std::size_t>(d.len, 1);
            const std::uint32_t w = width_at(d.code_point, column_, offset + i == 0);
            if (w == 0) {
                i += len;
                continue;
            }
            if (phase_ == Phase::SeekFrom && stops_before(column_, w, from_)) {
                out.append(view.substr(run, i - run));
                out += fill_;
                phase_ = Phase::SeekTo;
                run = i;
                continue;  // the same character, now against the to column
            }
            if (phase_ == Phase::SeekTo && stops_before(column_, w, to_)) {
                phase_ = Phase::Rest;
                run = i;
                break;
            }
            column_ += w;
            i += len;
        }
        switch (phase_) {
            case Phase::SeekFrom: out.append(view.substr(run, i - run)); break;
            case Phase::SeekTo: break;
            case Phase::Rest: out.append(view.substr(run)); break;
        }
    }

    const Encoding& enc_;
    std::uint32_t from_;
    std::uint32_t to_;
    std::string fill_;
    Phase phase_ = Phase::SeekFrom;
    std::uint64_t column_ = 0;
    std::string carry_;
    std::string joined_;
};

// The output writer with a buffer in front; the first write error is kept.
class BufferedOut {
public:
    explicit BufferedOut(const ByteWriter& out) : out_(out) {}
    std::string buffer;
    std::optional<IoError> error;

    bool flush() {
        if (buffer.empty()) return true;
        if (auto status = out_(buffer); !status) {
            error = status.error();
            return false;
        }
        buffer.clear();
        return true;
    }
    bool maybe_flush() { return buffer.size() < kOutputFlush || flush(); }

    // A writer for direct copies of document ranges that keeps its error here.
    ByteWriter direct() {
        return [this](std::string_view bytes) -> IoStatus {
            auto status = out_(bytes);
            if (!status) error = status.error();
            return status;
        };
    }

private:
    const ByteWriter& out_;
};

std::unexpected<ColumnEditFailure> write_failure(const IoError& e) {
    return std::unexpected(ColumnEditFailure{ColumnEditFailureKind::WriteFailed, e.message, e});
}
std::unexpected<ColumnEditFailure> read_failure() {
    return std::unexpected(ColumnEditFailure{ColumnEditFailureKind::ReadFailed, std::string(kDocumentReadError),
                                             IoError::other(std::string(kDocumentReadError))});
}
std::unexpected<ColumnEditFailure> cancelled() {
    return std::unexpected(ColumnEditFailure{ColumnEditFailureKind::Cancelled, {}, {}});
}

}  // namespace

std::string format_column_number(const ColumnFill& fill, std::uint64_t n) {
    if (const auto* text = std::get_if<FixedText>(&fill)) return text->text;
    const auto& seq = std::get<NumberSequence>(fill);
    const std::int64_t product = saturate(static_cast<__int128>(n) * seq.step);
    const std::int64_t value = saturate(static_cast<__int128>(seq.first) + product);
    std::uint64_t magnitude =
        value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const unsigned base = seq.hex ? 16 : 10;
    std::string digits;
    do {
        digits += "0123456789abcdef"[magnitude % base];
        magnitude /= base;
    } while (magnitude > 0);
    const std::size_t width = std::min(seq.width, kMaxNumberWidth);
    if (digits.size() < width) digits.append(width - digits.size(), '0');
    if (value < 0) digits += '-';
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::size_t column_byte_position(const Encoding& encoding, std::string_view line, std::uint64_t column) {
    std::uint64_t s = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        const DecodedChar d = encoding.decode_char(line.substr(i));
        const std::size_t len = std::max<std::size_t>(d.len, 1);
        const std::uint32_t w = width_at(d.code_point, s, false);
        if (w > 0) {
            if (stops_before(s, w, column)) return i;
            s += w;
        }
        i += len;
    }
    return line.size();
}

std::expected<std::uint64_t, ColumnEditFailure> column_edit_document(const PieceTree& doc, const ColumnFillEdit& edit,
                                                                     const ByteWriter& out, const CancelFlag& cancel,
                                                                     const ProgressPair* progress,
                                                                     LineWalkSizes sizes) {
    const Encoding& enc = doc.encoding();
    const std::uint64_t len = doc.len();
    if (progress) progress->total.store(len);
    const std::uint64_t content = std::min(enc.content_start, len);
    const std::uint64_t start = std::min(std::max(content, edit.start), len);

    BufferedOut output(out);
    if (start > 0) {
        auto copied = doc.write_range(0, start, output.direct(), &cancel);
        if (!copied) {
            if (copied.error().kind == IoErrorKind::Cancelled) return cancelled();
            if (output.error) return write_failure(*output.error);
            return read_failure();
        }
    }

    // Only the lines from the one that holds the start can matter; those before were copied.
    std::uint64_t first_line = content;
    if (start > content) {
        const auto line = scan_line_start_of(doc, start);
        if (!line) return read_failure();
        first_line = std::max(*line, content);
    }

    const std::string lf = encoded_line_break(enc, LineBreakKind::Lf);
    const std::string crlf = encoded_line_break(enc, LineBreakKind::Crlf);
    LineReader reader(doc, first_line, sizes);
    LineFiller filler(enc, edit.from, edit.to);
    std::uint64_t filled = 0;
    bool in_line = false;    // the last piece was cut: the next one continues its line
    bool line_filled = false;  // the current line is being filled
    for (;;) {
        auto next = reader.next_line();
        if (!next) {
            const IoError e = next.error();
            return std::unexpected(ColumnEditFailure{ColumnEditFailureKind::ReadFailed, e.message, e});
        }
        if (!*next) break;
        const LinePiece span = **next;
        const std::uint64_t piece_end = span.offset + span.bytes.size();
        const std::uint64_t next_start = first_line + reader.consumed();
        const bool cut = next_start == piece_end && next_start < len;
        const bool continues = in_line;
        in_line = cut;

        // A long line comes in pieces; the cancel flag is read before each further piece too.
        if (continues && cancel.is_set()) return cancelled();
        if (!continues) line_filled = span.offset >= start;
        if (!line_filled) {
            // A line the start cuts (or a line before it): the part from the start on as it is.
            const std::uint64_t from = std::max(span.offset, start);
            if (next_start > from) {
                if (!output.flush()) return write_failure(*output.error);
                auto copied = doc.write_range(from, next_start, output.direct());
                if (!copied) return output.error ? write_failure(*output.error) : read_failure();
            }
            continue;
        }
        if (!continues) filler.begin(enc.encode(format_column_number(edit.fill, filled)));
        filler.piece(span.bytes, span.offset, cut, output.buffer);
        if (cut) {
            if (!output.maybe_flush()) return write_failure(*output.error);
            continue;
        }
        filler.end(output.buffer);
        const std::uint64_t brk = next_start - piece_end;
        if (brk == lf.size()) {
            output.buffer += lf;
        } else if (brk == crlf.size() && !enc.cr_only) {
            output.buffer += crlf;
        } else if (brk > 0) {
            const auto bytes = doc.read_vec(piece_end, next_start);
            if (!bytes) return read_failure();
            output.buffer += *bytes;
        }
        if (!output.maybe_flush()) return write_failure(*output.error);
        ++filled;
        if (filled % kColumnEditCheckLines == 0) {
            if (cancel.is_set()) return cancelled();
            if (progress) progress->done.store(span.offset);
        }
    }
    if (!output.flush()) return write_failure(*output.error);
    if (progress) progress->done.store(len);
    return filled;
}

EngineSave column_edit_save_op(ColumnFillEdit edit, LineWalkSizes sizes) {
    EngineSave op;
    op.kind = EngineSaveKind::ColumnEdit;
    op.run = [edit = std::move(edit), sizes](const PieceTree& doc, const ByteWriter& out, const CancelFlag& cancel,
                                            const ProgressPair* progress) {
        SaveOpOutcome outcome;
        auto done = column_edit_document(doc, edit, out, cancel, progress, sizes);
        if (done) {
            outcome.numbers = {*done, 0, 0};
        } else if (done.error().kind == ColumnEditFailureKind::Cancelled) {
            outcome.cancelled = true;
        } else {
            outcome.error = done.error().io.value_or(IoError::other(done.error().message));
        }
        return outcome;
    };
    return op;
}

}  // namespace quorvel
