/*
 * Decodes raw Deflate and Deflate64 streams. Input bytes are pulled through a callback into a bit
 * buffer, decoded block by block into a 64 KiB ring window, and handed to the output callback when
 * more room is needed and once at the end. Fixed and dynamic blocks differ only in where their two
 * Huffman codes come from and share codes(); stored blocks copy bytes. A step that fails notes the
 * reason in a member and returns false or -1, which run() turns into the error. Output already
 * delivered before a failure is not taken back.
 */
#include "decompress/inflate64.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {
namespace {

constexpr int kMaxBits = 15;
// Codes of up to 10 bits are found with one table lookup; those of 11 to 15 bits take the
// bit-by-bit walk in decode().
constexpr int kFastBits = 10;
constexpr std::size_t kFastSize = std::size_t{1} << kFastBits;
// The fixed literal code gives lengths to all 288 symbols, although codes() refuses 286 and 287.
constexpr std::size_t kMaxSymbols = 288;
constexpr std::size_t kWindow = 65536;  // a power of two; covers both variants
constexpr std::size_t kInputChunk = 65536;

// Symbol 257 + i means kLengthBase[i] plus the value of kLengthExtra[i] further bits. Symbol 266
// is entry 9: base 13 and one extra bit, so a length of 13 or 14.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                                       15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The last two entries are for Deflate64 only. The farthest distance is 49153 plus 14 extra bits,
// 49153 + 16383 = 65536, which is exactly kWindow.
constexpr std::array<std::uint32_t, 32> kDistBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,    49,    65,    97,    129,   193,
    257,  385,  513,  769,  1025, 1537,  2049,  3073,  4097,  6145,  8193,  12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                     7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block sends the lengths of its code-length code. The stream may
// stop early, and the lengths not sent stay 0.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code: counts per length and symbols in code order for the bit-by-bit
// walk, plus a table indexed by the next kFastBits input bits for the short codes.
struct Huffman {
    std::array<std::uint16_t, kMaxBits + 1> count{};
    std::array<std::uint16_t, kMaxSymbols> symbol{};
    // The length is 1 to 10 and fits the low 4 bits, so a real entry is never 0, not even for
    // symbol 0.
    std::array<std::uint16_t, kFastSize> fast{};  // (symbol << 4) | length; 0: look further
};

// Huffman codes arrive highest bit first, but the bit buffer gives the first bit as its lowest. A
// table index therefore needs the code mirrored: 110 becomes 011.
std::uint32_t reverse_bits(std::uint32_t code, int length) {
    std::uint32_t r = 0;
    for (int i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// Builds the code from per-symbol lengths (0: unused). False for an over-subscribed set;
// an incomplete set is accepted, and its unused codes fail when they are decoded.
bool build_huffman(Huffman& h, const std::uint8_t* lengths, std::size_t n) {
    h.count.fill(0);
    for (std::size_t i = 0; i < n; ++i) ++h.count[lengths[i]];
    h.fast.fill(0);
    // A code without any symbol is accepted, as for the distances of a block that holds only
    // literals. Decoding with it fails.
    if (h.count[0] == n) return true;
    // Counts the codes still free at each length, doubling with every bit. Three codes of length 1
    // give 2 - 3 = -1 and are refused, before the table below could be filled with clashing codes.
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left = (left << 1) - h.count[len];
        if (left < 0) return false;
    }
    // One slot more than `count`, because the loop also writes offsets[kMaxBits + 1]. Symbols are
    // then sorted by length and, within a length, by value: lengths 2, 1, 2 for A, B, C give the
    // order B, A, C with the codes 0, 10, 11.
    std::array<std::uint16_t, kMaxBits + 2> offsets{};
    for (int len = 1; len <= kMaxBits; ++len) offsets[len + 1] = offsets[len] + h.count[len];
    for (std::size_t sym = 0; sym < n; ++sym) {
        if (lengths[sym] != 0) h.symbol[offsets[lengths[sym]]++] = static_cast<std::uint16_t>(sym);
    }
    std::uint32_t code = 0;
    std::size_t index = 0;
    for (int len = 1; len <= kFastBits; ++len) {
        for (int k = 0; k < h.count[len]; ++k) {
            const std::uint16_t entry = static_cast<std::uint16_t>((h.symbol[index++] << 4) | len);
            // Fills every index whose low `len` bits are the mirrored code, whatever bits follow.
            // Code 10 mirrors to 01, so entries 1, 5, 9 and so on are set, 256 in all.
            for (std::size_t r = reverse_bits(code, len); r < kFastSize; r += std::size_t{1} << len) {
                h.fast[r] = entry;
            }
            ++code;
        }
        code <<= 1;
    }
    return true;
}

// Holds the state of one stream and is meant for a single run(), since nothing resets it.
class Decoder {
public:
    Decoder(DeflateVariant variant, const InflateInput& input, const InflateOutput& output)
        : deflate64_(variant == DeflateVariant::Deflate64), input_(input), output_(output),
          in_buf_(kInputChunk), window_(kWindow) {}

    IoStatus run() {
        bool final_block = false;
        while (!final_block) {
            // A block header is 3 bits: the final-block flag, then the two-bit type.
            if (!need(3)) return fail();
            final_block = bits(1) != 0;
            const std::uint32_t type = bits(2);
            bool ok = false;
            if (type == 0) {
                ok = stored_block();
            } else if (type == 1) {
                ok = fixed_block();
            } else if (type == 2) {
                ok = dynamic_block();
            } else {
                error_ = "invalid block type";
            }
            // There is no flush on this path, so bytes decoded since the last one are dropped.
            if (!ok) return fail();
        }
        if (!flush()) return fail();
        return {};
    }

private:
    // An error of the input and a stop asked for by the output are reported as themselves; only
    // what remains is called invalid data.
    std::unexpected<IoError> fail() {
        if (input_error_) return std::unexpected(*input_error_);
        if (stopped_) return std::unexpected(IoError::stopped());
        return std::unexpected(
            IoError{IoErrorKind::InvalidData, error_.empty() ? std::string("invalid compressed data") : error_, 0});
    }

    // Tops the bit buffer up from the input; false only when the input callback failed.
    bool refill() {
        // A whole byte still fits while at most 56 bits are held. The buffer ends with 57 to 64
        // bits unless the input has ended, which is more than the 32 bits that need() is asked for
        // at most.
        while (bitcnt_ <= 56) {
            if (in_pos_ == in_len_) {
                // Once the input has given 0 it is not asked again. This still returns true, so
                // the caller has to check how many bits it got.
                if (in_end_) return true;
                auto got = input_(std::span<std::uint8_t>(in_buf_));
                if (!got) {
                    input_error_ = got.error();
                    return false;
                }
                in_pos_ = 0;
                // Limits the count to the buffer, so that a callback claiming more cannot cause
                // reads past its end.
                in_len_ = std::min(*got, in_buf_.size());
                if (in_len_ == 0) {
                    in_end_ = true;
                    return true;
                }
            }
            bitbuf_ |= std::uint64_t{in_buf_[in_pos_++]} << bitcnt_;
            bitcnt_ += 8;
        }
        return true;
    }

    bool need(int n) {
        if (bitcnt_ >= n) return true;
        if (!refill()) return false;
        if (bitcnt_ >= n) return true;
        error_ = "unexpected end of data";
        return false;
    }

    // Takes n <= 16 bits that need() has made available.
    std::uint32_t bits(int n) {
        // For n = 0 the mask is 0 and nothing is taken, so symbols without extra bits need no
        // special case.
        const auto v = static_cast<std::uint32_t>(bitbuf_ & ((std::uint64_t{1} << n) - 1));
        bitbuf_ >>= n;
        bitcnt_ -= n;
        return v;
    }

    // The next symbol of `h`, or -1 with error_ set.
    int decode(const Huffman& h) {
        // Holding fewer than 15 bits after a refill is no error yet, because the last code of a
        // stream may be shorter.
        if (bitcnt_ < kMaxBits && !refill()) return -1;
        const std::uint16_t entry = h.fast[bitbuf_ & (kFastSize - 1)];
        // Bits past the end of the input read as zeros and could match an entry by chance, so its
        // length must be covered by bits really held.
        if (entry != 0 && (entry & 15) <= bitcnt_) {
            bits(entry & 15);
            return entry >> 4;
        }
        // `first` is the lowest code of the current length and `index` the place of its symbol.
        // With the codes B = 0, A = 10, C = 11 and the input bits 1, 1: length 1 does not match
        // and leaves index 1 and first 2; at length 2 the code is 3, which gives symbol[1 + (3 -
        // 2)], that is C.
        int code = 0;
        int first = 0;
        int index = 0;
        for (int len = 1; len <= kMaxBits; ++len) {
            if (bitcnt_ < 1) {
                error_ = "unexpected end of data";
                return -1;
            }
            code |= static_cast<int>(bits(1));
            const int count = h.count[len];
            if (code - count < first) return h.symbol[index + (code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        error_ = "invalid code";
        return -1;
    }

    // Hands the window's unsent bytes to the output.
    bool flush() {
        // With nothing new the output is not called, so it never gets an empty piece.
        if (pos_ > flushed_) {
            const auto* p = reinterpret_cast<const char*>(window_.data()) + flushed_;
            if (!output_(std::string_view(p, pos_ - flushed_))) {
                stopped_ = true;
                return false;
            }
        }
        flushed_ = pos_;
        return true;
    }

    // Wraps just before the next write and not when the window fills, so pos_ may stand at kWindow
    // in between. The flush must come first, as the next bytes overwrite the oldest ones; the rest
    // stays readable for back-references.
    bool wrap_if_full() {
        if (pos_ < kWindow) return true;
        if (!flush()) return false;
        pos_ = 0;
        flushed_ = 0;
        return true;
    }

    bool literal(std::uint8_t byte) {
        if (!wrap_if_full()) return false;
        window_[pos_++] = byte;
        ++total_;
        return true;
    }

    bool copy(std::uint32_t distance, std::uint32_t length) {
        // Refuses to reach before the start of the output, where the window holds only its initial
        // zeros. total_ keeps growing across wraps, so after 64 KiB every distance in the table is
        // allowed.
        if (distance > total_) {
            error_ = "invalid distance too far back";
            return false;
        }
        while (length > 0) {
            if (!wrap_if_full()) return false;
            // Steps back around the ring: from position 10 a distance of 20 gives 65526. The mask
            // works only because kWindow is a power of two.
            const std::size_t src = (pos_ + kWindow - distance) & (kWindow - 1);
            // Stops where either the source or the target reaches the window's end; the loop then
            // carries on from the wrapped position. Lengths greater than the window are handled in
            // the same way.
            const std::size_t n = std::min<std::size_t>({length, kWindow - pos_, kWindow - src});
            // Forward byte order repeats the pattern when the copy overlaps its own output.
            for (std::size_t i = 0; i < n; ++i) window_[pos_ + i] = window_[src + i];
            pos_ += n;
            total_ += n;
            length -= static_cast<std::uint32_t>(n);
        }
        return true;
    }

    bool stored_block() {
        // A stored block starts on a byte boundary. Whole bytes are added to the bit buffer, so
        // the remainder is what is left of the current byte: with 61 bits held, 5 are dropped.
        bits(bitcnt_ % 8);
        if (!need(32)) return false;
        const std::uint32_t len = bits(16);
        const std::uint32_t nlen = bits(16);
        // The second number must be the first with all 16 bits inverted: 0x0005 goes with 0xFFFA.
        if (len != (~nlen & 0xFFFF)) {
            error_ = "invalid stored block lengths";
            return false;
        }
        // Goes through the bit buffer because refill() may already have taken in some of these
        // bytes.
        for (std::uint32_t i = 0; i < len; ++i) {
            if (!need(8) || !literal(static_cast<std::uint8_t>(bits(8)))) return false;
        }
        return true;
    }

    bool fixed_block() {
        // The fixed codes are the same for every block, so they are built once, on first use.
        // Their lengths are known to form a valid set, hence the unchecked results.
        if (!fixed_built_) {
            std::array<std::uint8_t, kMaxSymbols> lengths{};
            std::fill(lengths.begin(), lengths.begin() + 144, 8);
            std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
            std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
            std::fill(lengths.begin() + 280, lengths.end(), 8);
            build_huffman(fixed_lit_, lengths.data(), kMaxSymbols);
            std::array<std::uint8_t, 32> dist_lengths{};
            dist_lengths.fill(5);
            build_huffman(fixed_dist_, dist_lengths.data(), dist_lengths.size());
            fixed_built_ = true;
        }
        return codes(fixed_lit_, fixed_dist_);
    }

    bool dynamic_block() {
        if (!need(14)) return false;
        const std::uint32_t nlit = bits(5) + 257;
        const std::uint32_t ndist = bits(5) + 1;
        const std::uint32_t ncode = bits(4) + 4;
        // The literal count starts at 257, so lengths[256] below is always one the block has sent.
        // Distance symbols 30 and 31 are allowed only in Deflate64.
        if (nlit > 286 || ndist > (deflate64_ ? 32u : 30u)) {
            error_ = "too many length or distance symbols";
            return false;
        }
        std::array<std::uint8_t, 19> code_lengths{};
        for (std::uint32_t i = 0; i < ncode; ++i) {
            if (!need(3)) return false;
            code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(bits(3));
        }
        if (!build_huffman(lens_code_, code_lengths.data(), code_lengths.size())) {
            error_ = "invalid code lengths set";
            return false;
        }
        // Literal and distance lengths are read as one run, because a repeat may cross from the
        // first into the second. They are split at nlit only when the codes are built.
        std::array<std::uint8_t, kMaxSymbols + 32> lengths{};
        const std::uint32_t total = nlit + ndist;
        std::uint32_t n = 0;
        while (n < total) {
            const int sym = decode(lens_code_);
            if (sym < 0) return false;
            // Symbols 0 to 15 are lengths themselves. 16 repeats the previous length 3 to 6 times,
            // 17 gives 3 to 10 zeros and 18 gives 11 to 138.
            if (sym < 16) {
                lengths[n++] = static_cast<std::uint8_t>(sym);
                continue;
            }
            std::uint8_t value = 0;
            std::uint32_t repeat = 0;
            if (sym == 16) {
                if (n == 0) {
                    error_ = "invalid bit length repeat";
                    return false;
                }
                value = lengths[n - 1];
                if (!need(2)) return false;
                repeat = 3 + bits(2);
            } else if (sym == 17) {
                if (!need(3)) return false;
                repeat = 3 + bits(3);
            } else {
                if (!need(7)) return false;
                repeat = 11 + bits(7);
            }
            // Checked before the fill, which keeps it inside `lengths`: the total is at most 286 +
            // 32 = 318 of 320.
            if (n + repeat > total) {
                error_ = "invalid bit length repeat";
                return false;
            }
            std::fill_n(lengths.begin() + n, repeat, value);
            n += repeat;
        }
        // Without a code for symbol 256 the block could never end properly.
        if (lengths[256] == 0) {
            error_ = "missing end-of-block code";
            return false;
        }
        if (!build_huffman(lit_code_, lengths.data(), nlit)) {
            error_ = "invalid literal/lengths set";
            return false;
        }
        if (!build_huffman(dist_code_, lengths.data() + nlit, ndist)) {
            error_ = "invalid distances set";
            return false;
        }
        return codes(lit_code_, dist_code_);
    }

    bool codes(const Huffman& lit, const Huffman& dist) {
        for (;;) {
            const int sym = decode(lit);
            if (sym < 0) return false;
            if (sym < 256) {
                if (!literal(static_cast<std::uint8_t>(sym))) return false;
                continue;
            }
            if (sym == 256) return true;
            const int li = sym - 257;
            if (li >= 29) {
                error_ = "invalid literal/length code";
                return false;
            }
            std::uint32_t length = 0;
            // In Deflate64 symbol 285 carries 16 extra bits, for lengths of 3 to 65538; in Deflate
            // it means 258.
            if (deflate64_ && li == 28) {
                if (!need(16)) return false;
                length = 3 + bits(16);
            } else {
                if (!need(kLengthExtra[li])) return false;
                length = kLengthBase[li] + bits(kLengthExtra[li]);
            }
            const int di = decode(dist);
            if (di < 0) return false;
            // The fixed distance code has 32 symbols in both variants, so the two that plain
            // Deflate lacks are refused here.
            if (di >= (deflate64_ ? 32 : 30)) {
                error_ = "invalid distance code";
                return false;
            }
            if (!need(kDistExtra[di])) return false;
            const std::uint32_t distance = kDistBase[di] + bits(kDistExtra[di]);
            if (!copy(distance, length)) return false;
        }
    }

    bool deflate64_;
    // Both callbacks are held by reference and must outlive the decoder.
    const InflateInput& input_;
    const InflateOutput& output_;
    std::vector<std::uint8_t> in_buf_;
    std::size_t in_pos_ = 0;
    std::size_t in_len_ = 0;
    bool in_end_ = false;
    // The next bit of the stream is the lowest one, and the bits from bitcnt_ upwards are zero.
    std::uint64_t bitbuf_ = 0;
    int bitcnt_ = 0;
    std::vector<std::uint8_t> window_;
    std::size_t pos_ = 0;
    // Start of the window bytes not yet handed out; never greater than pos_.
    std::size_t flushed_ = 0;
    std::uint64_t total_ = 0;
    std::string error_;                  // what is wrong with the stream
    std::optional<IoError> input_error_;  // the input's own error, passed on as it is
    bool stopped_ = false;               // the output asked to stop
    bool fixed_built_ = false;
    Huffman fixed_lit_;
    Huffman fixed_dist_;
    Huffman lens_code_;
    Huffman lit_code_;
    Huffman dist_code_;
};

}  // namespace

IoStatus inflate_raw(DeflateVariant variant, const InflateInput& input, const InflateOutput& output) {
    // The object holds five Huffman tables of over 2 KB each, which the heap allocation keeps off
    // the stack. Input is read ahead in chunks, so the callback may have given more bytes than the
    // stream used.
    auto decoder = std::make_unique<Decoder>(variant, input, output);
    return decoder->run();
}

IoResult<std::string> inflate_raw_buffer(DeflateVariant variant, std::string_view compressed,
                                         std::size_t max_output) {
    std::size_t at = 0;
    InflateInput input = [&](std::span<std::uint8_t> buf) -> IoResult<std::size_t> {
        const std::size_t n = std::min(buf.size(), compressed.size() - at);
        std::copy_n(compressed.data() + at, n, reinterpret_cast<char*>(buf.data()));
        at += n;
        return n;
    };
    std::string out;
    bool too_large = false;
    InflateOutput output = [&](std::string_view piece) {
        // Subtracting avoids an overflow, and `out` never grows past max_output, so the difference
        // cannot wrap. Exactly max_output bytes are still accepted.
        if (piece.size() > max_output - out.size()) {
            too_large = true;
            return false;
        }
        out.append(piece);
        return true;
    };
    auto done = inflate_raw(variant, input, output);
    // Looked at first, because inflate_raw knows this case only as a stop asked for by the output.
    if (too_large) return io_fail(IoError{IoErrorKind::InvalidData, "output too large", 0});
    if (!done) return std::unexpected(done.error());
    return out;
}

}  // namespace quorvel
