/*
 * Reduces log lines to templates, with numbers, addresses, ids and paths replaced by masks, and
 * counts how many lines share each one. write_template makes the text and level of a line. A whole
 * document is mined in blocks: mine_block counts into a PatternBlock, and add_block merges that
 * into the PatternStats, while a given list of lines goes through add_line_to_patterns one at a
 * time. The results are sorted by pattern_before, written as CSV, or turned by template_regex into
 * an expression that finds such lines, so its masks must be kept in step with those write_template
 * writes.
 */
#include "log/templates.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "csv_quote.h"
#include "lines.h"
#include "log/line_times.h"

namespace quorvel {
namespace {

// An array, because TemplateText::put takes the length from the array type; the view below serves
// template_regex.
constexpr char kEllipsisText[] = "\u2026";
constexpr std::string_view kEllipsis = kEllipsisText;

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_alnum(char c) { return is_digit(c) || is_letter(c); }
constexpr bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Bytes that may form the time at the start of a line, brackets and blanks included. The set says
// nothing about their order; write_template adds a length and a colon test.
bool is_timestamp_byte(char c) {
    return is_digit(c) || c == ' ' || c == '+' || c == ',' || c == '-' || c == '.' || c == '/' || c == ':' ||
           c == 'T' || c == 'Z' || c == '[' || c == ']';
}

// Gives 0 when p is at or past the end, so callers need no bounds test of their own.
std::size_t hex_run(std::string_view w, std::size_t p) {
    std::size_t n = 0;
    while (p + n < w.size() && is_hex(w[p + n])) ++n;
    return n;
}

std::size_t digit_run(std::string_view w, std::size_t p) {
    std::size_t n = 0;
    while (p + n < w.size() && is_digit(w[p + n])) ++n;
    return n;
}

// The end of a UUID at p, or 0.
std::size_t uuid_end(std::string_view w, std::size_t p) {
    static constexpr std::array<std::size_t, 5> kGroups = {8, 4, 4, 4, 12};
    std::size_t q = p;
    for (std::size_t g = 0; g < kGroups.size(); ++g) {
        if (g > 0) {
            if (q >= w.size() || w[q] != '-') return 0;
            ++q;
        }
        std::size_t n = hex_run(w, q);
        // Together with the test after the step, this holds each group to its exact length: five
        // hex digits in a group of four, or thirteen in the last, give 0. A match ends 36 bytes
        // after p.
        if (g < 4 ? n < kGroups[g] : n != kGroups[g]) return 0;
        q += kGroups[g];
        if (g < 4 && q < w.size() && is_hex(w[q])) return 0;
    }
    return q;
}

// The end of an IPv4 address (with an optional port) at p, or 0.
std::size_t ip_end(std::string_view w, std::size_t p) {
    std::size_t q = p;
    for (int g = 0; g < 4; ++g) {
        if (g > 0) {
            if (q >= w.size() || w[q] != '.') return 0;
            ++q;
        }
        std::size_t n = digit_run(w, q);
        if (n < 1 || n > 3) return 0;
        q += n;
    }
    if (q + 1 < w.size() && w[q] == ':' && is_digit(w[q + 1])) q += 1 + digit_run(w, q + 1);
    return q;
}

// The end of a path at p (a run of path bytes with at least two '/'), or 0.
std::size_t path_end(std::string_view w, std::size_t p) {
    std::size_t q = p;
    int slashes = 0;
    while (q < w.size()) {
        char c = w[q];
        if (!(is_alnum(c) || c == '%' || c == '-' || c == '.' || c == '/' || c == '_' || c == '~')) break;
        slashes += c == '/' ? 1 : 0;
        ++q;
    }
    // "/var/log" has two slashes and is masked; "/status" has one and stays as text.
    return slashes >= 2 ? q : 0;
}

// Length of a complete UTF-8 sequence of 2 to 4 bytes at p, or 0.
std::size_t utf8_sequence(std::string_view w, std::size_t p) {
    unsigned char b = static_cast<unsigned char>(w[p]);
    std::size_t n = 0;
    char32_t c = 0;
    // The lead byte fixes the length and gives the first bits. C0, C1 and F5 to FF start no valid
    // sequence.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (p + n > w.size()) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        unsigned char cb = static_cast<unsigned char>(w[p + i]);
        if ((cb & 0xC0) != 0x80) return 0;
        c = (c << 6) | (cb & 0x3F);
    }
    // `c` is decoded only for this test, which turns away overlong forms, surrogates and values
    // above U+10FFFF that well-formed bytes alone would let through.
    if ((n == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (n == 4 && (c < 0x10000 || c > 0x10FFFF))) return 0;
    return n;
}

// Whether two byte strings are equal, compared here: the level words and the templates of a
// block are compared on every line, and a call into the C library for each comparison costs
// more than the few bytes it compares (and more again through a shared library's indirect call).
bool same_bytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    std::size_t i = 0;
    for (; i + 8 <= a.size(); i += 8) {
        // memcpy reads eight bytes at any alignment; only equality is asked, so byte order doesn't
        // matter.
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) return false;
    }
    for (; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Upper-case words count anywhere, other spellings only right after a quote, '=' or '[':
// `level=warn` gives 1, while "no error found" gives kNoLevel. Levels 0 to 3 index kNames in
// write_patterns_csv, so the two must change together.
std::uint8_t level_of_word(std::string_view word, char before) {
    struct Word {
        std::string_view text;
        std::uint8_t level;
    };
    // Every level word has 3 to 8 letters.
    if (word.size() < 3 || word.size() > 8) return kNoLevel;
    static constexpr std::array<Word, 10> kUpper = {{{"ERR", 0}, {"ERROR", 0}, {"FATAL", 0}, {"SEVERE", 0},
                                                     {"CRITICAL", 0}, {"WARN", 1}, {"WARNING", 1}, {"INFO", 2},
                                                     {"DEBUG", 3}, {"TRACE", 3}}};
    for (const auto& w : kUpper) {
        if (same_bytes(word, w.text)) return w.level;
    }
    if (before != '"' && before != '=' && before != '[') return kNoLevel;
    static constexpr std::array<Word, 9> kAnyCase = {{{"err", 0}, {"error", 0}, {"fatal", 0}, {"critical", 0},
                                                      {"warn", 1}, {"warning", 1}, {"info", 2}, {"debug", 3},
                                                      {"trace", 3}}};
    // Eight bytes are enough because longer words have already returned; a longer entry in the
    // tables would need both limits raised.
    char lower[8];
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    std::string_view l(lower, word.size());
    for (const auto& w : kAnyCase) {
        if (same_bytes(l, w.text)) return w.level;
    }
    return kNoLevel;
}

// On equal counts the template whose first line comes earlier wins, so the order doesn't depend on
// how the table is walked.
bool pattern_before(const MessagePattern& a, const MessagePattern& b) {
    if (a.lines != b.lines) return a.lines > b.lines;
    return a.first_offset < b.first_offset;
}

// A line's template as it is written: the scan stops once kTemplateBytes are written, after
// at most one more piece (a space and a word of the window at most), so the bytes fit here and
// a line is templated without an allocation or a call out of this file.
class TemplateText {
public:
    // The 8 spare bytes leave room for the ellipsis that may follow the last piece.
    static constexpr std::size_t kCapacity = kTemplateBytes + kTemplateWindow + 8;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char operator[](std::size_t i) const { return bytes_[i]; }
    std::string_view view() const { return {bytes_.data(), size_}; }
    void clear() { size_ = 0; }
    void shrink(std::size_t n) { size_ = n; }
    // Neither push nor put checks the room left; both count on write_template to stop in time.
    void push(char c) { bytes_[size_++] = c; }
    template <std::size_t N>
    void put(const char (&text)[N]) {
        // N - 1 leaves out the literal's terminating zero.
        std::memcpy(bytes_.data() + size_, text, N - 1);
        size_ += N - 1;
    }

private:
    // Only the first size_ bytes hold text; the rest is uninitialised.
    std::array<char, kCapacity> bytes_;
    std::size_t size_ = 0;
};

// Writes the template of `line` (without its break) into `out` and returns its level.
std::uint8_t write_template(std::string_view line, TemplateText& out) {
    // A very long line costs no more than one of kTemplateWindow bytes; past this point `line` is
    // needed just for its length.
    const std::string_view w = line.substr(0, kTemplateWindow);
    std::uint8_t level = kNoLevel;
    out.clear();

    std::size_t pos = 0;
    bool colon = false;
    while (pos < w.size() && is_timestamp_byte(w[pos])) {
        colon = colon || w[pos] == ':';
        ++pos;
    }
    // A leading run is dropped as a time only with a colon and at least 8 bytes, the length of
    // 12:34:56. "2024-05-01 10:00:00 INFO up" starts at "INFO", while "42 items" goes back to 0
    // and becomes "<n> items".
    if (pos < 8 || !colon) pos = 0;

    // A blank is only noted here and written when another piece follows, so a run of blanks
    // becomes one space, and those at either end vanish, the '\r' of a CRLF break among them.
    bool owed = false;
    auto space = [&] {
        if (owed) {
            out.push(' ');
            owed = false;
        }
    };
    auto mask = [&](const auto& text) {
        space();
        out.put(text);
    };
    while (pos < w.size() && out.size() < kTemplateBytes) {
        const char c = w[pos];
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!out.empty()) owed = true;
            ++pos;
            continue;
        }
        const bool word_start = pos == 0 || !is_alnum(w[pos - 1]);
        if (word_start && is_hex(c)) {
            if (std::size_t e = uuid_end(w, pos)) {
                mask("<uuid>");
                pos = e;
                continue;
            }
        }
        if (word_start && is_digit(c)) {
            if (std::size_t e = ip_end(w, pos)) {
                mask("<ip>");
                pos = e;
                continue;
            }
        }
        // Must come before the digit test, which would take the 0 alone and leave the x as text.
        if (c == '0' && pos + 2 < w.size() && (w[pos + 1] == 'x' || w[pos + 1] == 'X') && is_hex(w[pos + 2])) {
            mask("<hex>");
            pos += 2 + hex_run(w, pos + 2);
            continue;
        }
        if (word_start && is_hex(c)) {
            std::size_t n = hex_run(w, pos);
            bool ends = pos + n >= w.size() || !is_alnum(w[pos + n]);
            // A bare run needs eight hex digits, a decimal digit among them and no letter right
            // after it: "a1b2c3d4" is masked, "deadbeef" stays a word. Eight or more plain decimal
            // digits end up here too and give <hex>, where seven give <n>.
            if (n >= 8 && ends && std::any_of(w.begin() + pos, w.begin() + pos + n, is_digit)) {
                mask("<hex>");
                pos += n;
                continue;
            }
        }
        if (is_digit(c)) {
            pos += digit_run(w, pos);
            // One decimal part is taken along, so 1.5 is a single <n>; a point without a digit
            // after it stays in the text.
            if (pos + 1 < w.size() && w[pos] == '.' && is_digit(w[pos + 1])) pos += 1 + digit_run(w, pos + 1);
            mask("<n>");
            continue;
        }
        if (word_start && c == '/') {
            if (std::size_t e = path_end(w, pos)) {
                mask("<path>");
                pos = e;
                continue;
            }
        }
        if (is_letter(c)) {
            space();
            // Copied as it is scanned: a byte loop of its own would become a call to memcpy.
            std::size_t e = pos;
            while (e < w.size() && is_letter(w[e])) out.push(w[e++]);
            // The first level word wins. At the start of the line a zero byte stands in for the
            // byte before, which lets only upper-case words count.
            if (level == kNoLevel) level = level_of_word(w.substr(pos, e - pos), pos > 0 ? w[pos - 1] : '\0');
            pos = e;
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            std::size_t n = utf8_sequence(w, pos);
            if (n > 0) {
                space();
                for (std::size_t i = 0; i < n; ++i) out.push(w[pos + i]);
                pos += n;
            } else {
                // Bytes that form no complete sequence are replaced one at a time, so the template
                // stays valid UTF-8.
                mask("\uFFFD");
                ++pos;
            }
            continue;
        }
        space();
        out.push(c);
        ++pos;
    }

    // The window was read to its end, so an ellipsis here only tells that the line goes on beyond
    // it.
    if (out.size() <= kTemplateBytes && pos >= w.size()) {
        if (line.size() > kTemplateWindow) out.put(kEllipsisText);
        return level;
    }
    // Full to the byte with input left over: nothing is cut, so no piece can be split.
    if (out.size() == kTemplateBytes) {
        out.put(kEllipsisText);
        return level;
    }
    // The last piece went past the limit. Stepping back over continuation bytes puts the cut at
    // the start of a character.
    std::size_t cut = kTemplateBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.shrink(cut);
    const std::string_view kept = out.view();
    // A cut inside a mask would leave something like "<uu", which template_regex would take as
    // plain text, so everything from a last unclosed '<' goes too.
    std::size_t lt = kept.rfind('<');
    if (lt != std::string_view::npos && kept.find('>', lt) == std::string_view::npos) out.shrink(lt);
    out.put(kEllipsisText);
    return level;
}

}  // namespace

// Makes a new string on each call; mine_block uses write_template with one reused buffer instead.
LineTemplate message_template(std::string_view line) {
    TemplateText text;
    const std::uint8_t level = write_template(line, text);
    return LineTemplate{std::string(text.view()), level};
}

void add_line_to_patterns(PatternStats& stats, std::uint64_t offset, std::string_view line) {
    // lines_seen stays equal to the lines of all templates plus other_lines, so each way out of
    // this function adds to exactly one of those two.
    stats.lines_seen += 1;
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    LineTemplate t = message_template(line);
    auto it = stats.templates.find(t.text);
    if (it != stats.templates.end()) {
        it->second.lines += 1;
        it->second.last_offset = offset;
        return;
    }
    // The lookup comes first because a full table still counts the templates it has and turns away
    // only new ones.
    if (stats.templates.size() >= kMaxTemplates) {
        stats.other_lines += 1;
        return;
    }
    // `p` copies the text before it is moved into the key. The level is that of the template's
    // first line; later lines don't change it.
    MessagePattern p{t.text, 1, offset, offset, t.level};
    stats.templates.emplace(std::move(t.text), std::move(p));
}

std::vector<MessagePattern> sorted_patterns(const PatternStats& stats) {
    std::vector<MessagePattern> out;
    out.reserve(stats.templates.size());
    for (const auto& [key, p] : stats.templates) out.push_back(p);
    std::sort(out.begin(), out.end(), pattern_before);
    return out;
}

std::vector<MessagePattern> top_patterns(const PatternStats& stats, std::size_t n) {
    // Only the templates shown are copied: a snapshot of a table of 200,000 stays cheap.
    std::vector<const MessagePattern*> all;
    all.reserve(stats.templates.size());
    for (const auto& [key, p] : stats.templates) all.push_back(&p);
    const std::size_t kept = std::min(n, all.size());
    // Only the first `kept` places end up in order, which costs less than a full sort when few are
    // shown.
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept), all.end(),
                      [](const MessagePattern* a, const MessagePattern* b) { return pattern_before(*a, *b); });
    std::vector<MessagePattern> out;
    out.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) out.push_back(*all[i]);
    return out;
}

namespace {

// Takes eight bytes at a time, then up to seven in `tail`. The size goes into the start value
// because leading zero bytes would leave no trace in the tail. The result depends on the machine's
// byte order, so it is of use only in memory.
std::uint64_t template_hash(std::string_view s) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t v = 0;
        std::memcpy(&v, s.data() + i, 8);
        h = (h ^ v) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    std::uint64_t tail = 0;
    for (; i < s.size(); ++i) tail = (tail << 8) | static_cast<unsigned char>(s[i]);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
}

// The templates of one block of lines, in the order their first lines come, found by their
// text through an open-addressed table of places in `list`: the lookup of every line hashes
// and compares here, without a copy of the text (only a template new to the block is copied).
class PatternBlock {
public:
    std::vector<MessagePattern> list;
    std::uint64_t lines = 0;

    void add(std::string_view text, std::uint8_t level, std::uint64_t offset) {
        // Keeps the table at most half full, so the probe below always meets a free place and
        // ends. The first call makes 64 places; with 32 templates in the list, 33 * 2 = 66 exceeds
        // 64 and the table doubles to 128.
        if ((list.size() + 1) * 2 > places_.size()) grow();
        const std::uint64_t hash = template_hash(text);
        // The size is a power of two, so the mask does the work of a remainder.
        const std::size_t mask = places_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
            const std::uint32_t place = places_[i];
            if (place == 0) {
                // Read before the push, list.size() + 1 names the entry about to be added.
                // `hashes_` and `list` must grow together, since one place indexes both.
                places_[i] = static_cast<std::uint32_t>(list.size() + 1);
                hashes_.push_back(hash);
                list.push_back(MessagePattern{std::string(text), 1, offset, offset, level});
                return;
            }
            // Comparing the stored hash first spares most of the text comparisons with other
            // templates on the probe path.
            if (hashes_[place - 1] == hash && same_bytes(list[place - 1].template_text, text)) {
                MessagePattern& p = list[place - 1];
                p.lines += 1;
                p.last_offset = offset;
                return;
            }
        }
    }

private:
    void grow() {
        const std::size_t size = places_.empty() ? 64 : places_.size() * 2;
        places_.assign(size, 0);
        // A place depends on the table size, so each one is found anew from the kept hash; the
        // texts are known to differ and aren't compared.
        for (std::size_t k = 0; k < list.size(); ++k) {
            std::size_t i = static_cast<std::size_t>(hashes_[k]) & (size - 1);
            while (places_[i] != 0) i = (i + 1) & (size - 1);
            places_[i] = static_cast<std::uint32_t>(k + 1);
        }
    }

    std::vector<std::uint32_t> places_;  // a place in `list` plus one; 0 is free
    std::vector<std::uint64_t> hashes_;  // of each template in `list`
};

// Counts into `out` alone; the totals of the document don't change until add_block.
std::optional<WalkFailure> mine_block(const PieceTree& text, std::uint64_t start, std::uint64_t stop,
                                      const CancelFlag& cancel, PatternBlock& out) {
    std::optional<WalkFailure> failure;
    TemplateText scratch;
    const bool read = visit_lines_between(text, start, stop, [&](std::uint64_t offset, std::string_view line) {
        out.lines += 1;
        const std::uint8_t level = write_template(line, scratch);
        out.add(scratch.view(), level, offset);
        // The flag is looked at once in kWalkCheckLines lines to keep the check cheap. Once it is
        // set, the walk stops with a partial count in `out`.
        if (out.lines % kWalkCheckLines == 0 && cancel.is_set()) {
            failure = WalkFailure::cancelled();
            return false;
        }
        return true;
    });
    if (!read) return WalkFailure::read_error(IoError::other("could not read the file"));
    return failure;
}

// Adds a block's templates after the lines before it, as one line at a time would have: in
// the order of their first lines, so that a template new to a full table is one the table
// was full for at its first line.
void add_block(PatternStats& stats, PatternBlock& block) {
    stats.lines_seen += block.lines;
    for (MessagePattern& p : block.list) {
        auto it = stats.templates.find(p.template_text);
        if (it != stats.templates.end()) {
            it->second.lines += p.lines;
            // Correct only if blocks are merged in document order: first_offset stays from the
            // earlier block and last_offset comes from the later one.
            it->second.last_offset = p.last_offset;
        } else if (stats.templates.size() >= kMaxTemplates) {
            stats.other_lines += p.lines;
        } else {
            // The key is copied before `p` is moved along with its text. The block's entries may
            // be left empty by this, so a block can be merged only once.
            std::string key = p.template_text;
            stats.templates.emplace(std::move(key), std::move(p));
        }
    }
}

}  // namespace

// With `line_offsets` just those lines are mined, with null the whole document. Summaries sent to
// the sink hold at most 1000 patterns, the returned one the whole sorted table.
WalkResult<PatternSummary> mine_patterns(const PieceTree& text, const std::vector<std::uint64_t>* line_offsets,
                                         const CancelFlag& cancel, const ProgressPair* progress,
                                         const PatternSink& sink, std::chrono::milliseconds publish_every,
                                         const LineTimesOptions& blocks) {
    if (text.encoding().utf16()) return std::unexpected(WalkFailure::unsupported("Message patterns need a UTF-8 file"));
    PatternStats stats;
    PublishClock clock(publish_every);
    auto publish = [&] {
        // A snapshot is built only when it is due, as top_patterns walks the whole table.
        if (!sink || !clock.due()) return;
        sink(PatternSummary{top_patterns(stats, 1000), stats.lines_seen, stats.other_lines});
    };
    const std::uint64_t content_start = std::min(text.encoding().content_start, text.len());
    if (line_offsets) {
        // Progress counts lines in this branch and bytes in the other.
        if (progress) progress->total.store(line_offsets->size());
        for (std::size_t i = 0; i < line_offsets->size(); ++i) {
            const std::uint64_t offset = (*line_offsets)[i];
            auto end = scan_next_line_start(text, offset);
            // Reading starts no earlier than the content, while the pattern still records the
            // line's own offset.
            const std::uint64_t from = std::max(offset, content_start);
            // One byte beyond the window is enough for write_template to see that the line is
            // longer. When the line just fits, that byte is its '\n', which add_line_to_patterns
            // strips.
            auto bytes = end ? text.read_range(from, std::min(*end, from + kTemplateWindow + 1)) : std::nullopt;
            if (!bytes) return std::unexpected(WalkFailure::read_error(IoError::other("Could not read the document")));
            add_line_to_patterns(stats, offset, bytes->as_chars());
            // Holds for i = 0 too, so a flag set beforehand ends the work after one line.
            if (i % kWalkCheckLines == 0) {
                if (cancel.is_set()) return std::unexpected(WalkFailure::cancelled());
                if (progress) progress->done.store(i);
                publish();
            }
        }
        if (progress) progress->done.store(line_offsets->size());
    } else {
        if (progress) progress->total.store(text.len());
        auto walked = visit_line_blocks<PatternBlock>(
            text, blocks, cancel,
            [&](std::uint64_t start, std::uint64_t stop, PatternBlock& out) {
                return mine_block(text, start, stop, cancel, out);
            },
            [&](PatternBlock& block, std::uint64_t end) -> std::optional<WalkFailure> {
                add_block(stats, block);
                if (progress) progress->done.store(end);
                // After the last block the whole list follows at once.
                if (end < text.len()) publish();
                return std::nullopt;
            });
        if (!walked) return std::unexpected(walked.error());
        if (progress) progress->done.store(text.len());
    }
    // A flag set after the last check in the walk still gives a cancelled result, not a summary.
    if (cancel.is_set()) return std::unexpected(WalkFailure::cancelled());
    return PatternSummary{sorted_patterns(stats), stats.lines_seen, stats.other_lines};
}

IoStatus write_patterns_csv(const std::vector<MessagePattern>& patterns, const ByteSink& sink) {
    static constexpr std::array<std::string_view, 4> kNames = {"ERROR", "WARN", "INFO", "DEBUG"};
    std::string out = "lines,level,template,first offset,last offset\n";
    for (const MessagePattern& p : patterns) {
        // A level outside the four names leaves the column empty.
        std::string_view level = p.level < kNames.size() ? kNames[p.level] : std::string_view();
        out += fmt::format("{},{},{},{},{}\n", p.lines, level, csv_quote(p.template_text), p.first_offset,
                           p.last_offset);
        // Rows leave in pieces of about 1 MiB, so the buffer stays small however many patterns
        // there are; a failing sink ends the export at once.
        if (out.size() >= (1u << 20)) {
            if (auto s = sink(out); !s) return s;
            out.clear();
        }
    }
    return sink(out);
}

// There is no anchor at the start, because a leading time is not part of the template. "took <n>
// ms" becomes took[ \t]+[0-9]+(?:\.[0-9]+)?[ \t]+ms[ \t\r]*$.
std::string template_regex(std::string_view t) {
    bool open_end = t.ends_with(kEllipsis);
    if (open_end) t.remove_suffix(kEllipsis.size());
    struct Mask {
        std::string_view mask;
        std::string_view regex;
    };
    // A mask missing here would be escaped and match only its own text. The 0x is optional in
    // <hex> because both forms share that mask. No mask is the start of another, so their order is
    // free.
    static constexpr std::array<Mask, 5> kMasks = {{
        {"<n>", "[0-9]+(?:\\.[0-9]+)?"},
        {"<ip>", "[0-9]{1,3}(?:\\.[0-9]{1,3}){3}(?::[0-9]+)?"},
        {"<hex>", "(?:0[xX])?[0-9a-fA-F]+"},
        {"<uuid>", "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"},
        {"<path>", "/[A-Za-z0-9/_.\\-~%]*"},
    }};
    std::string re;
    std::size_t i = 0;
    while (i < t.size()) {
        bool masked = false;
        for (const auto& m : kMasks) {
            if (t.substr(i).starts_with(m.mask)) {
                re += m.regex;
                i += m.mask.size();
                masked = true;
                break;
            }
        }
        if (masked) continue;
        char c = t[i];
        // One space in the template may stand for a whole run of blanks in the line.
        if (c == ' ') {
            re += "[ \\t]+";
        } else if (static_cast<unsigned char>(c) < 0x80 && !is_alnum(c)) {
            // Escaping takes any special meaning from ASCII punctuation. Letters and digits stay
            // bare, as a backslash could give them one, and bytes from 0x80 up are copied to keep
            // UTF-8 sequences whole.
            re += '\\';
            re += c;
        } else {
            re += c;
        }
        ++i;
    }
    // A shortened template stays open, since its line goes on; a complete one must reach the end
    // of the line, trailing blanks aside.
    if (!open_end) re += "[ \\t\\r]*$";
    return re;
}

}  // namespace quorvel
