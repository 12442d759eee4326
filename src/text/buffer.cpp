// Reading the text of a piece tree: range reads that lend bytes where they lie in one piece,
// copies across pieces, the whole-document window writers, and stepping by characters.
#include "text/buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "text/tree.h"

namespace quorvel {

IoError document_read_error() { return IoError::other(std::string(kDocumentReadError)); }

// The returned writer keeps its own copy of the callback and passes it whatever is still unwritten
// until nothing is left. Empty input succeeds without a call.
ByteWriter write_whole(std::function<IoResult<std::size_t>(std::string_view bytes)> write_some) {
    return [write_some = std::move(write_some)](std::string_view bytes) -> IoStatus {
        while (!bytes.empty()) {
            IoResult<std::size_t> n = write_some(bytes);
            if (!n) {
                // Nothing was removed from bytes, so the next round offers the same remainder
                // again.
                if (n.error().kind == IoErrorKind::Interrupted) continue;
                return io_fail(n.error());
            }
            // A write that takes nothing and reports no error would otherwise repeat forever.
            if (*n == 0) return io_fail(IoError::other("failed to write whole buffer"));
            // remove_prefix must not go past the end of the view, so a reported count larger than
            // the remainder is cut down to it.
            bytes.remove_prefix(std::min(*n, bytes.size()));
        }
        return {};
    };
}

// A successful write leaves an earlier error in place, so error tells whether some write has
// failed since it was last cleared, not how the latest one went.
bool KeptErrorWriter::put(std::string_view bytes) {
    IoStatus s = write(bytes);
    if (s) return true;
    error = std::move(s.error());
    return false;
}

// Works on the UTF-8 text in one pass and encodes only at the end, so the break search never has
// to deal with UTF-16 units. In CRLF mode "a\r\nb\n" becomes "a\r\nb\r\n": the existing pair is
// taken as one break and its CR is not doubled.
std::string prepare_inserted_text(std::string_view text, std::uint8_t mode, const Encoding& encoding) {
    std::string out;
    if (mode > kInsertCr) {
        out.assign(text);
    } else {
        out.reserve(text.size() + text.size() / 8);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char ch = text[i];
            const bool crlf = ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
            if (crlf) ++i;  // the pair is one break
            if (crlf || ch == '\n') {
                out.append(mode == kInsertLf ? "\n" : mode == kInsertCrlf ? "\r\n" : "\r");
            } else {
                out.push_back(ch);  // a lone CR stays a CR
            }
        }
    }
    return encoding.encode(out);
}

namespace {

// Bytes at the end of `bytes` that begin a character the window does not hold whole.
std::size_t incomplete_tail(const Encoding& encoding, std::string_view bytes) {
    const std::size_t n = bytes.size();
    if (n == 0) return 0;
    if (encoding.utf16()) {
        // An odd last byte is half a unit, so the surrogate test looks at the last whole unit
        // before it. With 5 bytes, the unit at 2 and 3 is tested; if it is a high surrogate, 3
        // bytes are held back.
        std::size_t tail = n % 2;
        if (n - tail < 2) return tail;
        const std::size_t u = n - tail - 2;
        const auto hi = static_cast<unsigned char>(encoding.kind == EncodingKind::Utf16Le ? bytes[u + 1] : bytes[u]);
        if (hi >= 0xD8 && hi <= 0xDB) tail += 2;  // a high surrogate waiting for its partner
        return tail;
    }
    if (encoding.kind != EncodingKind::Utf8) return 0;
    // Step back over at most three continuation bytes to a lead that announces more.
    for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
        const auto b = static_cast<unsigned char>(bytes[n - back]);
        if ((b & 0xC0) == 0x80) continue;
        std::size_t need = 1;
        if (b >= 0xC2 && b <= 0xDF) need = 2;
        else if (b >= 0xE0 && b <= 0xEF) need = 3;
        else if (b >= 0xF0 && b <= 0xF4) need = 4;
        // For a window ending in E2 82, the lead is found at back 2 and needs 3 bytes, so 2 are
        // held back. With E2 82 AC it is found at back 3, which is enough, and nothing is held.
        // Bytes that are not valid leads keep need at 1 and are never held.
        return need > back ? back : 0;
    }
    return 0;
}

}  // namespace

// Copies count bytes starting from bytes into the piece; out must have room for them. Bytes of the
// add buffer are copied from memory, while file bytes come from an exact read when direct_ is set
// and from the source's cached read otherwise. False means the file bytes could not be had in
// full.
bool PieceTree::copy_piece_part(const Piece& piece, std::uint64_t from, std::uint64_t count, char* out) const {
    if (count == 0) return true;
    const std::uint64_t at = piece.offset + from;
    if (piece.from_add) {
        const std::string_view s = add_.slice(at, at + count);
        std::memcpy(out, s.data(), s.size());
        return true;
    }
    if (!source_) return false;
    if (direct_) {
        auto buffer = std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out), count);
        return source_->read_exact_at(at, buffer).has_value();
    }
    MaybeView v = source_->read_cached(at, at + count);
    if (!v || v->size() != count) return false;
    std::memcpy(out, v->as_chars().data(), count);
    return true;
}

// The end is clipped to the text, and an empty range gives an empty view; nullopt is kept for text
// that could not be read, so callers must tell the two apart.
MaybeView PieceTree::read_range(std::uint64_t a, std::uint64_t b) const {
    b = std::min(b, len());
    if (a >= b) return ByteView{};
    const auto c = piece_at_byte(a);
    if (!c) return std::nullopt;
    // The whole range lies in one piece, so no bytes need joining. For a piece at text 100 with
    // offset 5000, the range [110, 120) maps to 5010 and 5020 in its buffer. A view of add bytes
    // is given the chunk's shared pointer along with the address.
    if (c->start + c->piece.len >= b) {
        const std::uint64_t from = c->piece.offset + (a - c->start);
        const std::uint64_t to = c->piece.offset + (b - c->start);
        if (!c->piece.from_add) return read_file(from, to);
        const AddBuffer::Chunk& chunk = add_.chunk_for(from, to);
        const auto* data = reinterpret_cast<const std::uint8_t*>(chunk.bytes->data()) + (from - chunk.start);
        return ByteView::borrowed({data, static_cast<std::size_t>(to - from)}, chunk.bytes);
    }
    // The range crosses pieces, so the bytes are joined in a buffer that the view owns. One failed
    // file read gives up the whole range rather than returning text with a gap.
    std::vector<std::uint8_t> out;
    out.reserve(b - a);
    std::size_t leaf = c->leaf;
    std::size_t index = c->index;
    std::uint64_t start = c->start;
    const auto& leaves = *leaves_;
    while (start < b && leaf < leaves.size()) {
        const Piece& p = leaves[leaf]->pieces[index];
        const std::uint64_t lo = std::max(a, start);
        const std::uint64_t hi = std::min(b, start + p.len);
        if (hi > lo) {
            const std::uint64_t from = p.offset + (lo - start);
            const std::uint64_t to = p.offset + (hi - start);
            if (p.from_add) {
                const std::string_view s = add_.slice(from, to);
                out.insert(out.end(), s.begin(), s.end());
            } else {
                MaybeView v = read_file(from, to);
                if (!v) return std::nullopt;
                const auto bytes = v->as_slice();
                out.insert(out.end(), bytes.begin(), bytes.end());
            }
        }
        start += p.len;
        if (++index == leaves[leaf]->pieces.size()) {
            ++leaf;
            index = 0;
        }
    }
    return ByteView::owned(std::move(out));
}

std::optional<std::string> PieceTree::read_vec(std::uint64_t a, std::uint64_t b) const {
    MaybeView v = read_range(a, b);
    if (!v) return std::nullopt;
    return std::string(v->as_chars());
}

// Clips the range, then fills the front of a buffer the caller can reuse. The buffer grows but
// never shrinks, so only its first n bytes belong to this read; the rest may be left from an
// earlier one. On a failed copy n is still the length asked for.
std::pair<bool, std::size_t> PieceTree::read_into(std::uint64_t a, std::uint64_t b, std::string& buffer) const {
    const std::uint64_t end = std::min(b, len());
    const std::uint64_t start = std::min(a, end);
    const std::size_t n = end - start;
    if (buffer.size() < n) buffer.resize(n, '\0');
    return {copy_range(start, std::span<char>(buffer.data(), n)), n};
}

// Unlike read_range, this refuses a range that runs past the end instead of clipping it, because
// the destination has to be filled completely. After a failure part of the destination may already
// be overwritten.
bool PieceTree::copy_range(std::uint64_t offset, std::span<char> destination) const {
    const std::uint64_t n = destination.size();
    // The first test keeps offset + n from wrapping round to a small number that would pass the
    // second.
    if (offset > std::numeric_limits<std::uint64_t>::max() - n || offset + n > len()) return false;
    if (n == 0) return true;
    const auto c = piece_at_byte(offset);
    if (!c) return false;
    const auto& leaves = *leaves_;
    std::size_t leaf = c->leaf;
    std::size_t index = c->index;
    std::uint64_t start = c->start;
    const std::uint64_t end = offset + n;
    while (start < end && leaf < leaves.size()) {
        const Piece& p = leaves[leaf]->pieces[index];
        const std::uint64_t lo = std::max(offset, start);
        const std::uint64_t hi = std::min(end, start + p.len);
        // lo - start is the position inside the piece and lo - offset the one in the destination.
        // Copying from 110 with a second piece at 150 puts that piece's first byte at destination
        // 40.
        if (hi > lo && !copy_piece_part(p, lo - start, hi - lo, destination.data() + (lo - offset))) return false;
        start += p.len;
        if (++index == leaves[leaf]->pieces.size()) {
            ++leaf;
            index = 0;
        }
    }
    return true;
}

// The view handed to the callback points into one window that is refilled on the next round, so
// the callback must not keep it. An error from the callback ends the walk and is returned
// unchanged.
IoStatus PieceTree::for_each_chunk(std::uint64_t a, std::uint64_t b,
                                   const std::function<IoStatus(std::string_view)>& callback) const {
    const std::uint64_t end = std::min(b, len());
    std::string window;
    for (std::uint64_t pos = std::min(a, end); pos < end;) {
        const std::uint64_t w = std::min({kTextWindow, end - pos, len() - pos});
        window.resize(w);
        if (!copy_range(pos, window)) return io_fail(document_read_error());
        if (IoStatus s = callback(window); !s) return s;
        pos += w;
    }
    return {};
}

// Cancelling is checked once before each 16 MiB step, so up to four windows are written before a
// request takes effect. Progress moves by whole steps, after their last window is out.
IoResult<WriteDone> PieceTree::write_range(std::uint64_t a, std::uint64_t b, const ByteWriter& output,
                                           const CancelFlag* cancel, const ProgressCounter* progress) const {
    const std::uint64_t end = std::min(b, len());
    const std::uint64_t begin = std::min(a, end);
    std::string window;
    for (std::uint64_t step = begin; step < end;) {
        // Earlier steps may already be in the output; the 0 does not mean that nothing was
        // written.
        if (cancel && cancel->is_set()) return WriteDone{true, 0};
        const std::uint64_t step_end = std::min(step + kTextStep, end);
        for (std::uint64_t pos = step; pos < step_end;) {
            const std::uint64_t w = std::min({kTextWindow, step_end - pos, len() - pos});
            window.resize(w);
            if (!copy_range(pos, window)) return io_fail(document_read_error());
            if (IoStatus s = output(window); !s) return io_fail(s.error());
            pos += w;
        }
        if (progress) progress->add(step_end - step);
        step = step_end;
    }
    return WriteDone{false, end - begin};
}

// False means that the text could not be read. A cancel or a failed write returns true with stop
// set, and the write error itself is dropped. stop is never cleared here, so the caller sets it to
// false beforehand.
bool PieceTree::write_range_for_recovery(std::uint64_t a, std::uint64_t b, const ByteWriter& output,
                                         const CancelFlag& cancel, const ProgressCounter* progress,
                                         bool& stop) const {
    const std::uint64_t end = std::min(b, len());
    std::string window;
    for (std::uint64_t pos = std::min(a, end); pos < end;) {
        if (cancel.is_set()) {
            stop = true;
            return true;
        }
        const auto [ok, n] = read_into(pos, std::min(pos + kTextWindow, end), window);
        if (!ok || n == 0) return false;
        if (!output(std::string_view(window.data(), n))) {
            stop = true;
            return true;
        }
        pos += n;
        // Stores the absolute text position, where write_range adds the size of each step.
        if (progress) progress->store(pos);
    }
    return true;
}

// False reports a failed read only. A failed write ends the walk with true, so the caller must
// look at output.error before taking true as complete.
bool PieceTree::write_range_kept(std::uint64_t a, std::uint64_t b, KeptErrorWriter& output) const {
    const std::uint64_t end = std::min(b, len());
    std::string window;
    for (std::uint64_t pos = std::min(a, end); pos < end;) {
        const std::uint64_t w = std::min(kTextWindow, end - pos);
        window.resize(w);
        if (!copy_range(pos, window)) return false;
        if (!output.put(window)) return true;
        pos += w;
    }
    return true;
}

// Gives the output decoded text, or the stored bytes when raw is set. The result has the same
// meaning as in write_range_kept.
bool PieceTree::decode_range_into(std::uint64_t a, std::uint64_t b, KeptErrorWriter& output, bool raw) const {
    const std::uint64_t end = std::min(b, len());
    std::string window;
    std::string held;  // the start of a character cut by the last seam
    std::string text;
    for (std::uint64_t pos = std::min(a, end); pos < end;) {
        const std::uint64_t w = std::min(kTextWindow, end - pos);
        window.resize(w);
        if (!copy_range(pos, window)) return false;
        pos += w;
        if (raw) {
            if (!output.put(window)) return true;
            continue;
        }
        held.append(window);
        // After the last window nothing can complete a cut character, so keep is 0 and the decoder
        // gets the remaining bytes as they are.
        const std::size_t keep = pos < end ? incomplete_tail(encoding_, held) : 0;
        text.clear();
        encoding_.decode_into(std::string_view(held).substr(0, held.size() - keep), text);
        held.erase(0, held.size() - keep);
        if (!output.put(text)) return true;
    }
    return true;
}

// total grows by the bytes read from the text, not by what the converter produces, and only after
// a window was accepted. It is added to, so the caller sets its starting value.
bool PieceTree::write_converted(std::uint64_t a, std::uint64_t b, KeptErrorWriter& converter,
                                std::uint64_t& total) const {
    const std::uint64_t end = std::min(b, len());
    std::string window;
    for (std::uint64_t pos = std::min(a, end); pos < end;) {
        const std::uint64_t w = std::min(kTextWindow, end - pos);
        window.resize(w);
        if (!copy_range(pos, window)) return false;
        if (!converter.put(window)) return true;
        total += w;
        pos += w;
    }
    return true;
}

// Adds to counter, which after a failed read still holds the breaks of the windows before it. The
// encoding is a parameter, so the count need not use the tree's own.
bool PieceTree::count_breaks_scan(std::uint64_t a, std::uint64_t b, std::uint64_t& counter,
                                  const Encoding& encoding) const {
    const std::uint64_t end = std::min(b, len());
    std::string window;
    for (std::uint64_t pos = std::min(a, end); pos < end;) {
        const std::uint64_t w = std::min(kTextWindow, end - pos);
        window.resize(w);
        if (!copy_range(pos, window)) return false;
        counter += count_line_breaks(encoding, window, pos);
        pos += w;
    }
    return true;
}

// ---- Characters --------------------------------------------------------------------------------

std::uint64_t PieceTree::next_char_offset(std::uint64_t p) const {
    const std::uint64_t length = len();
    if (p >= length) return length;
    // Four bytes hold the longest UTF-8 character or a surrogate pair. If they cannot be read, the
    // step is one code unit, so the caller still moves on.
    MaybeView v = read_range(p, std::min(p + 4, length));
    if (v && !v->empty()) return std::min(p + encoding_.decode_char(v->as_chars()).len, length);
    return std::min(p + encoding_.unit(), length);
}

std::uint64_t PieceTree::prev_char_offset(std::uint64_t p) const {
    p = std::min(p, len());
    if (p == 0) return 0;
    MaybeView v = read_range(p >= 4 ? p - 4 : 0, p);
    if (!v || v->empty()) return p > encoding_.unit() ? p - encoding_.unit() : 0;
    // At least 1, so a caller stepping backward cannot get stuck.
    const std::uint64_t back = std::max<std::uint64_t>(encoding_.last_char_len(v->as_chars()), 1);
    return p > back ? p - back : 0;
}

// Moves an offset inside a character forward to the character's end. In UTF-16 an odd offset is
// first rounded down: with a pair at 10 to 13, offset 13 becomes 12, finds the low surrogate and
// ends at 14. In UTF-8 at most three continuation bytes are skipped. If the text cannot be read,
// the offset is returned with only the rounding and clipping done.
std::uint64_t PieceTree::char_boundary_at(std::uint64_t p) const {
    const std::uint64_t length = len();
    if (encoding_.utf16()) p &= ~std::uint64_t{1};
    p = std::min(p, length);
    MaybeView v = read_range(p, p + 4);
    if (!v) return p;
    const std::string_view s = v->as_chars();
    if (encoding_.utf16()) {
        if (s.size() >= 2) {
            const auto hi = static_cast<unsigned char>(encoding_.kind == EncodingKind::Utf16Le ? s[1] : s[0]);
            if (hi >= 0xDC && hi <= 0xDF) p += 2;
        }
    } else if (encoding_.kind == EncodingKind::Utf8) {
        for (std::size_t i = 0; i < 3 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; ++i) ++p;
    }
    return std::min(p, length);
}

}  // namespace quorvel
