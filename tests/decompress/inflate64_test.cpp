/*
 * Exercises the raw inflate decoder in both its deflate and Deflate64 variants. A bit writer and
 * encode64 turn a list of literals, matches and stored runs into a Deflate64 stream, while expand
 * works out the same list's plain bytes without the decoder, so the two results can be compared.
 * Plain deflate is compared with what zlib's own compressor packs. Valid streams also go through
 * the callback interface in small input pieces, and broken ones through the buffer interface with
 * a size limit. Error texts are compared word for word, so rewording a message in the decoder
 * means changing it here too.
 */
#include "decompress/inflate64.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace quorvel {
namespace {

// Writes a deflate bit stream: fields least significant bit first, Huffman codes most
// significant bit first.
class BitWriter {
public:
    // Bits of `value` above the lowest `n` are ignored, and `n` of 0 writes nothing, which codes
    // without extra bits rely on. `n` may be at most 32.
    void bits(std::uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            acc_ |= ((value >> i) & 1u) << fill_;
            if (++fill_ == 8) flush_byte();
        }
    }
    // Goes from the top bit down through bits(), one at a time: code(0x30, 8) sends
    // 0,0,1,1,0,0,0,0, which on a byte boundary is stored as 0x0C.
    void code(std::uint32_t code, int len) {
        for (int i = len - 1; i >= 0; --i) bits((code >> i) & 1u, 1);
    }
    // Pads with zero bits up to the next byte; on a byte boundary it adds nothing.
    void align() {
        if (fill_ > 0) flush_byte();
    }
    void byte(std::uint8_t b) { bits(b, 8); }
    std::string take() {
        align();
        return out_;
    }

private:
    // Also called by align() with fewer than eight bits gathered; the rest are zero because acc_
    // is cleared after each byte.
    void flush_byte() {
        out_.push_back(static_cast<char>(acc_));
        acc_ = 0;
        fill_ = 0;
    }
    std::string out_;
    // Holds the fill_ bits not yet written out; between calls fill_ stays within 0 to 7.
    std::uint32_t acc_ = 0;
    int fill_ = 0;
};

// The fixed literal/length code.
void fixed_symbol(BitWriter& w, int sym) {
    // 'a' (97) becomes 0x30 + 97 = 0x91 in 8 bits, the end-of-block symbol 256 seven zero bits,
    // and 285 0xC5 in 8 bits. 286 and 287 get codes as well, which the malformed streams need.
    if (sym < 144) {
        w.code(0x30 + sym, 8);
    } else if (sym < 256) {
        w.code(0x190 + sym - 144, 9);
    } else if (sym < 280) {
        w.code(sym - 256, 7);
    } else {
        w.code(0xC0 + sym - 280, 8);
    }
}

struct Literal {
    std::uint8_t byte;
};
// `distance` counts back from the end of the output, so 1 repeats the last byte. encode64 needs a
// length of 3 to 65,538 and a distance of 1 to 65,536, and checks neither.
struct Match {
    std::uint32_t length;
    std::uint32_t distance;
};
struct Stored {
    std::string bytes;  // at most 65,535
};
using Op = std::variant<Literal, Match, Stored>;

// Entry i is the shortest length of symbol 257 + i. The last one, 258, is what deflate means by
// 285; encode64 starts its search one entry earlier because Deflate64 reads that symbol
// differently.
constexpr std::uint32_t kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The last two entries are distance codes 30 and 31, which deflate does not have. With 14 extra
// bits the last reaches 49,153 + 16,383 = 65,536.
constexpr std::uint32_t kDistBase[] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,
                                       49,   65,   97,   129,  193,  257,   385,   513,   769,   1025,  1537,
                                       2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr int kDistExtra[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// A Deflate64 stream of the ops: stored ops become stored blocks, runs of the others fixed
// blocks. Lengths above 257 use code 285 with its 16 extra bits; `long_code` forces that form
// for every match.
std::string encode64(const std::vector<Op>& ops, bool long_code = false) {
    BitWriter w;
    // True while a fixed block is open; it has to be closed with symbol 256 before a stored block
    // or the end of the stream.
    bool in_fixed = false;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const bool last = i + 1 == ops.size();
        if (const auto* s = std::get_if<Stored>(&ops[i])) {
            if (in_fixed) {
                fixed_symbol(w, 256);
                in_fixed = false;
            }
            w.bits(last ? 1 : 0, 1);
            w.bits(0, 2);
            // The length fields of a stored block start on a byte boundary, after the three header
            // bits.
            w.align();
            w.bits(static_cast<std::uint32_t>(s->bytes.size()), 16);
            // The second field is the one's complement of the first: 100 bytes give 0x0064 and
            // 0xFF9B.
            w.bits(static_cast<std::uint32_t>(~s->bytes.size() & 0xFFFF), 16);
            for (char c : s->bytes) w.byte(static_cast<std::uint8_t>(c));
            continue;
        }
        if (!in_fixed) {
            // The final-block bit goes out before the block's contents, so the remaining ops are
            // searched first: the block is the last one only if no stored op follows.
            bool final_fixed = true;
            for (std::size_t j = i; j < ops.size(); ++j) final_fixed &= !std::holds_alternative<Stored>(ops[j]);
            w.bits(final_fixed ? 1 : 0, 1);
            w.bits(1, 2);
            in_fixed = true;
        }
        if (const auto* l = std::get_if<Literal>(&ops[i])) {
            fixed_symbol(w, l->byte);
        } else {
            const auto& m = std::get<Match>(ops[i]);
            if (long_code || m.length > 257) {
                fixed_symbol(w, 285);
                // 65,538 is sent as 65,535, all sixteen bits set, and 12,348 as 12,345.
                w.bits(m.length - 3, 16);
            } else {
                // Walks down to the largest base not above the length. Length 20 stops at base 19,
                // index 12, so symbol 269 goes out with the value 1 in 2 extra bits.
                int li = 27;
                while (kLengthBase[li] > m.length) --li;
                fixed_symbol(w, 257 + li);
                w.bits(m.length - kLengthBase[li], kLengthExtra[li]);
            }
            int di = 31;
            while (kDistBase[di] > m.distance) --di;
            // Distance codes in a fixed block are plain 5-bit numbers but still go top bit first,
            // hence code() and not bits(). Distance 40,000 is code 30 followed by 7,231 in 14
            // bits.
            w.code(static_cast<std::uint32_t>(di), 5);
            w.bits(m.distance - kDistBase[di], kDistExtra[di]);
        }
    }
    if (in_fixed) fixed_symbol(w, 256);
    return w.take();
}

// Matches are copied byte by byte because a match may overlap its own output: 'a' followed by
// Match{3, 1} gives "aaaa". The distance must not exceed the bytes produced so far.
std::string expand(const std::vector<Op>& ops) {
    std::string out;
    for (const auto& op : ops) {
        if (const auto* l = std::get_if<Literal>(&op)) {
            out.push_back(static_cast<char>(l->byte));
        } else if (const auto* s = std::get_if<Stored>(&op)) {
            out += s->bytes;
        } else {
            const auto& m = std::get<Match>(op);
            for (std::uint32_t k = 0; k < m.length; ++k) out.push_back(out[out.size() - m.distance]);
        }
    }
    return out;
}

std::string random_bytes(std::size_t n, unsigned seed) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Decodes with the input handed over in pieces of `chunk` bytes.
IoResult<std::string> inflate_in_pieces(DeflateVariant v, std::string_view in, std::size_t chunk) {
    std::size_t at = 0;
    InflateInput input = [&](std::span<std::uint8_t> buf) -> IoResult<std::size_t> {
        // Once everything has been handed over this is 0, which is how the callback reports the
        // end of the input.
        const std::size_t n = std::min({buf.size(), chunk, in.size() - at});
        std::copy_n(in.data() + at, n, reinterpret_cast<char*>(buf.data()));
        at += n;
        return n;
    };
    std::string out;
    InflateOutput output = [&](std::string_view p) {
        // The decoder may deliver its output in pieces of at most 64 KiB, the size of the
        // Deflate64 window.
        EXPECT_LE(p.size(), 65536u);
        out.append(p);
        return true;
    };
    auto r = inflate_raw(v, input, output);
    if (!r) return io_fail(r.error());
    return out;
}

TEST(Inflate64, LongLengthsAndFarDistances) {
    const std::vector<Op> ops = {
        Stored{random_bytes(65535, 1)},
        Stored{random_bytes(4465, 2)},  // 70,000 bytes of history
        Match{65538, 1},                // the longest length, code 285 with all 16 extra bits set
        Match{1000, 32769},             // distance code 30, no extra
        Match{5000, 40000},             // distance code 30 with extra bits
        Match{300, 65536},              // distance code 31 with all 14 extra bits set: the whole window
        Match{65538, 65536},            // a copy as long as the window, from the window's far end
        Literal{'z'},
        Match{12348, 50000},            // code 285 for a middle length
        Match{4, 3},
        Match{258, 60000},
    };
    const std::string expected = expand(ops);
    // Match{4, 3} is the one op that changes between the two rounds, since the other lengths are
    // above 257 and use code 285 anyway. In the second round it is sent as 285 with the value 1 in
    // 16 bits.
    for (bool long_code : {false, true}) {
        SCOPED_TRACE(long_code ? "every length as code 285" : "short codes where they fit");
        const std::string stream = encode64(ops, long_code);
        // One-byte pieces make codes and extra bits straddle input calls; the largest size exceeds
        // the whole stream, so only the decoder's buffer limits a call.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
            SCOPED_TRACE(chunk);
            auto got = inflate_in_pieces(DeflateVariant::Deflate64, stream, chunk);
            ASSERT_TRUE(got) << got.error().message;
            ASSERT_EQ(got->size(), expected.size());
            // Compared as a plain truth value so that a mismatch does not print two strings of
            // 219,987 bytes.
            EXPECT_TRUE(*got == expected);
        }
    }
}

TEST(Inflate64, VariantsDifferInCodes285AndThe64KiBDistances) {
    struct Case {
        const char* label;
        DeflateVariant variant;
        std::vector<Op> ops;
        bool long_code;
        std::optional<std::string> expected;  // none: the error below
        std::string error;
    };
    // The 40,000 stored bytes put distance 32,769 within the output, so the second case can fail
    // only because deflate lacks code 30. In the third, one byte of output exists and the match
    // reaches back two.
    const std::vector<Case> cases = {
        // Code 285 with extra 0: Deflate64 reads 16 more bits (length 3); deflate means 258.
        {"285 in Deflate64", DeflateVariant::Deflate64, {Literal{'a'}, Match{3, 1}}, true, "aaaa", ""},
        {"distance code 30 in deflate", DeflateVariant::Deflate,
         {Stored{random_bytes(40000, 3)}, Match{10, 32769}}, false, std::nullopt, "invalid distance code"},
        {"distance beyond the output", DeflateVariant::Deflate64, {Literal{'a'}, Match{3, 2}}, false, std::nullopt,
         "invalid distance too far back"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto got = inflate_raw_buffer(c.variant, encode64(c.ops, c.long_code), 1 << 20);
        if (c.expected) {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(*got, *c.expected);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().kind, IoErrorKind::InvalidData);
            EXPECT_EQ(got.error().message, c.error);
        }
    }
    // The same bits as deflate: code 285 is length 258 with no extra bits, and the 16 zero
    // bits that Deflate64 would take are read as the next codes instead.
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    fixed_symbol(w, 'a');
    fixed_symbol(w, 285);
    w.code(0, 5);  // distance 1
    fixed_symbol(w, 256);
    auto deflated = inflate_raw_buffer(DeflateVariant::Deflate, w.take(), 1 << 20);
    ASSERT_TRUE(deflated) << deflated.error().message;
    // One literal and a match of 258.
    EXPECT_EQ(*deflated, std::string(259, 'a'));
}

TEST(Inflate64, PlainDeflateAgreesWithZlib) {
    std::mt19937 rng(11);
    std::string text;
    while (text.size() < 300000) {
        // The size check keeps the subtraction from wrapping. A repeat starts at least 301 bytes
        // before the end and takes at most 299, so it is never cut short.
        if (text.size() > 5000 && rng() % 2 == 0) {
            const std::size_t from = rng() % (text.size() - 300);
            text += text.substr(from, 20 + rng() % 280);
        } else {
            text += "line " + std::to_string(rng() % 1000) + " of the log\n";
        }
    }
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"empty", ""},
        {"one byte", "a"},
        {"noise", random_bytes(200000, 5)},
        {"text", text},
        {"one long run", std::string(1 << 20, 'x')},
    };
    struct Setting {
        const char* label;
        int level;
        // Negative values make zlib write raw deflate without header or checksum; -15 is a 32 KiB
        // window and -9 one of 512 bytes.
        int window_bits;
        int strategy;
        bool flush_midway;
    };
    const std::vector<Setting> settings = {
        {"stored", 0, -15, Z_DEFAULT_STRATEGY, false}, {"fast", 1, -15, Z_DEFAULT_STRATEGY, false},
        {"default", 6, -15, Z_DEFAULT_STRATEGY, false}, {"best", 9, -15, Z_DEFAULT_STRATEGY, false},
        {"fixed codes", 6, -15, Z_FIXED, false},        {"huffman only", 6, -15, Z_HUFFMAN_ONLY, false},
        {"runs", 6, -15, Z_RLE, false},                 {"small window", 6, -9, Z_DEFAULT_STRATEGY, false},
        {"flushes", 6, -15, Z_DEFAULT_STRATEGY, true},
    };
    for (const auto& [label, data] : inputs) {
        for (const auto& s : settings) {
            SCOPED_TRACE(std::string(label) + ", " + s.label);
            z_stream zs{};
            ASSERT_EQ(deflateInit2(&zs, s.level, Z_DEFLATED, s.window_bits, 8, s.strategy), Z_OK);
            // deflateBound reckons with a single finishing call; the added 1,024 bytes leave room
            // for what the two flushes write.
            std::string packed(deflateBound(&zs, data.size()) + 1024, '\0');
            zs.next_out = reinterpret_cast<Bytef*>(packed.data());
            zs.avail_out = static_cast<uInt>(packed.size());
            // Flush points put empty stored blocks and byte alignment into the stream.
            const std::size_t third = s.flush_midway ? data.size() / 3 : 0;
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
            // Inputs shorter than three bytes give a third of 0 and skip the flushes even in that
            // setting.
            if (third > 0) {
                zs.avail_in = static_cast<uInt>(third);
                ASSERT_EQ(deflate(&zs, Z_SYNC_FLUSH), Z_OK);
                zs.avail_in = static_cast<uInt>(third);
                ASSERT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
            }
            // zlib moves next_in forward itself, so only the count is set again. For the run of
            // 1,048,576 bytes the calls take 349,525, 349,525 and 349,526.
            zs.avail_in = static_cast<uInt>(data.size() - 2 * third);
            ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
            packed.resize(zs.total_out);
            deflateEnd(&zs);
            for (std::size_t chunk : {std::size_t{3}, std::size_t{1} << 20}) {
                auto got = inflate_in_pieces(DeflateVariant::Deflate, packed, chunk);
                ASSERT_TRUE(got) << got.error().message;
                EXPECT_TRUE(*got == data);
            }
        }
    }
}

TEST(Inflate64, MalformedStreamsGiveErrors) {
    // Starts a final dynamic block. The counts are stored less their minimum, so 257, 1 and 4 go
    // out as zeros and 287 as 30.
    auto header = [](BitWriter& w, int nlit, int ndist, int ncode) {
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(static_cast<std::uint32_t>(nlit - 257), 5);
        w.bits(static_cast<std::uint32_t>(ndist - 1), 5);
        w.bits(static_cast<std::uint32_t>(ncode - 4), 4);
    };
    struct Case {
        const char* label;
        DeflateVariant variant;
        std::string stream;
        std::string error;
    };
    std::vector<Case> cases;
    cases.push_back({"empty input", DeflateVariant::Deflate64, "", "unexpected end of data"});
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(3, 2);
        cases.push_back({"block type 3", DeflateVariant::Deflate64, w.take(), "invalid block type"});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(0, 2);
        w.align();
        w.bits(5, 16);
        // The complement of 5 would be 0xFFFA.
        w.bits(5, 16);
        cases.push_back({"stored lengths disagree", DeflateVariant::Deflate64, w.take(), "invalid stored block lengths"});
    }
    {
        std::string cut = encode64({Stored{std::string(100, 'q')}});
        // The header takes 5 bytes, so 45 of the 100 promised bytes remain.
        cut.resize(50);
        cases.push_back({"stored block cut short", DeflateVariant::Deflate64, cut, "unexpected end of data"});
    }
    {
        BitWriter w;
        w.bits(0, 1);  // not the final block, and nothing follows
        w.bits(1, 2);
        fixed_symbol(w, 'a');
        fixed_symbol(w, 256);
        // The 18 bits written are padded with six zeros. Three of them read as the header of
        // another stored block, whose length fields are then missing.
        cases.push_back({"no final block", DeflateVariant::Deflate64, w.take(), "unexpected end of data"});
    }
    for (int sym : {286, 287}) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixed_symbol(w, sym);
        cases.push_back({"length symbol 286 or 287", DeflateVariant::Deflate64, w.take(), "invalid literal/length code"});
    }
    {
        BitWriter w;
        header(w, 287, 1, 4);
        cases.push_back({"287 length symbols", DeflateVariant::Deflate64, w.take(), "too many length or distance symbols"});
        // Deflate64 does use 32 distance codes, so this count is an error only for deflate.
        BitWriter v;
        header(v, 257, 32, 4);
        cases.push_back({"32 distance symbols in deflate", DeflateVariant::Deflate, v.take(),
                         "too many length or distance symbols"});
    }
    {
        BitWriter w;
        header(w, 257, 1, 4);
        // Two 1-bit codes already fill the code space, which leaves no room for the third.
        for (int len : {1, 1, 1, 0}) w.bits(static_cast<std::uint32_t>(len), 3);  // 16, 17, 18: three 1-bit codes
        cases.push_back({"over-subscribed code lengths", DeflateVariant::Deflate64, w.take(), "invalid code lengths set"});
    }
    {
        BitWriter w;
        header(w, 257, 1, 4);
        for (int len : {1, 0, 0, 1}) w.bits(static_cast<std::uint32_t>(len), 3);  // symbols 16 and 0
        // Codes of equal length are assigned in symbol order, so 0 gets the bit 0 and 16 gets the
        // bit 1.
        w.code(1, 1);                                                          // 16 before any length
        cases.push_back({"repeat before any length", DeflateVariant::Deflate64, w.take(), "invalid bit length repeat"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto got = inflate_raw_buffer(c.variant, c.stream, 1 << 20);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, IoErrorKind::InvalidData);
        EXPECT_EQ(got.error().message, c.error);
    }
}

TEST(Inflate64, CallbacksEndTheDecoding) {
    const std::string stream = encode64({Stored{random_bytes(1000, 9)}, Match{65538, 1000}, Match{65538, 1000}});
    std::size_t delivered = 0;
    auto stopped = inflate_raw(
        DeflateVariant::Deflate64,
        [&, at = std::size_t{0}](std::span<std::uint8_t> buf) mutable -> IoResult<std::size_t> {
            const std::size_t n = std::min(buf.size(), stream.size() - at);
            std::copy_n(stream.data() + at, n, reinterpret_cast<char*>(buf.data()));
            at += n;
            return n;
        },
        [&](std::string_view p) {
            delivered += p.size();
            return false;
        });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, IoErrorKind::Stopped);
    // The first piece is a full 64 KiB, and after the refusal no second one arrives, although the
    // stream holds 132,076 bytes.
    EXPECT_EQ(delivered, 65536u);

    auto failing = inflate_raw(
        DeflateVariant::Deflate64,
        [](std::span<std::uint8_t>) -> IoResult<std::size_t> { return io_fail(IoError::cancelled()); },
        [](std::string_view) { return true; });
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().kind, IoErrorKind::Cancelled);  // the input's own error, unchanged

    auto limited = inflate_raw_buffer(DeflateVariant::Deflate64, stream, 100000);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().message, "output too large");
    // A limit equal to the exact output size is still enough.
    auto whole = inflate_raw_buffer(DeflateVariant::Deflate64, stream, 1000 + 2 * 65538);
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(whole->size(), 1000u + 2 * 65538);
}

}  // namespace
}  // namespace quorvel
