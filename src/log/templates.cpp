#include "log/templates.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "lines.h"
#include "log/line_times.h"
#include "table/fields.h"

namespace quorvel {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_alnum(char c) { return is_digit(c) || is_letter(c); }
constexpr bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_timestamp_byte(char c) {
    return is_digit(c) || c == ' ' || c == '+' || c == ',' || c == '-' || c == '.' || c == '/' || c == ':' ||
           c == 'T' || c == 'Z' || c == '[' || c == ']';
}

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
    return slashes >= 2 ? q : 0;
}

// Length of a complete UTF-8 sequence of 2 to 4 bytes at p, or 0.
std::size_t utf8_sequence(std::string_view w, std::size_t p) {
    unsigned char b = static_cast<unsigned char>(w[p]);
    std::size_t n = 0;
    char32_t c = 0;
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
    if ((n == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (n == 4 && (c < 0x10000 || c > 0x10FFFF))) return 0;
    return n;
}

std::uint8_t level_of_word(std::string_view word, char before) {
    struct Word {
        std::string_view text;
        std::uint8_t level;
    };
    static constexpr std::array<Word, 10> kUpper = {{{"ERR", 0}, {"ERROR", 0}, {"FATAL", 0}, {"SEVERE", 0},
                                                     {"CRITICAL", 0}, {"WARN", 1}, {"WARNING", 1}, {"INFO", 2},
                                                     {"DEBUG", 3}, {"TRACE", 3}}};
    for (const auto& w : kUpper) {
        if (word == w.text) return w.level;
    }
    if (before != '"' && before != '=' && before != '[') return kNoLevel;
    static constexpr std::array<Word, 9> kAnyCase = {{{"err", 0}, {"error", 0}, {"fatal", 0}, {"critical", 0},
                                                      {"warn", 1}, {"warning", 1}, {"info", 2}, {"debug", 3},
                                                      {"trace", 3}}};
    if (word.size() > 8) return kNoLevel;
    char lower[8];
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    std::string_view l(lower, word.size());
    for (const auto& w : kAnyCase) {
        if (l == w.text) return w.level;
    }
    return kNoLevel;
}

bool pattern_before(const MessagePattern& a, const MessagePattern& b) {
    if (a.lines != b.lines) return a.lines > b.lines;
    return a.first_offset < b.first_offset;
}

}  // namespace

LineTemplate message_template(std::string_view line) {
    const std::string_view w = line.substr(0, kTemplateWindow);
    LineTemplate t;
    std::string& out = t.text;
    out.reserve(std::min(line.size(), kTemplateBytes) + 8);

    std::size_t pos = 0;
    bool colon = false;
    while (pos < w.size() && is_timestamp_byte(w[pos])) {
        colon = colon || w[pos] == ':';
        ++pos;
    }
    if (pos < 8 || !colon) pos = 0;

    bool owed = false;
    auto emit = [&](std::string_view s) {
        if (owed) {
            out += ' ';
            owed = false;
        }
        out += s;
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
                emit("<uuid>");
                pos = e;
                continue;
            }
        }
        if (word_start && is_digit(c)) {
            if (std::size_t e = ip_end(w, pos)) {
                emit("<ip>");
                pos = e;
                continue;
            }
        }
        if (c == '0' && pos + 2 < w.size() && (w[pos + 1] == 'x' || w[pos + 1] == 'X') && is_hex(w[pos + 2])) {
            emit("<hex>");
            pos += 2 + hex_run(w, pos + 2);
            continue;
        }
        if (word_start && is_hex(c)) {
            std::size_t n = hex_run(w, pos);
            bool ends = pos + n >= w.size() || !is_alnum(w[pos + n]);
            if (n >= 8 && ends && std::any_of(w.begin() + pos, w.begin() + pos + n, is_digit)) {
                emit("<hex>");
                pos += n;
                continue;
            }
        }
        if (is_digit(c)) {
            pos += digit_run(w, pos);
            if (pos + 1 < w.size() && w[pos] == '.' && is_digit(w[pos + 1])) pos += 1 + digit_run(w, pos + 1);
            emit("<n>");
            continue;
        }
        if (word_start && c == '/') {
            if (std::size_t e = path_end(w, pos)) {
                emit("<path>");
                pos = e;
                continue;
            }
        }
        if (is_letter(c)) {
            std::size_t e = pos;
            while (e < w.size() && is_letter(w[e])) ++e;
            std::string_view word = w.substr(pos, e - pos);
            if (t.level == kNoLevel) t.level = level_of_word(word, pos > 0 ? w[pos - 1] : '\0');
            emit(word);
            pos = e;
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            std::size_t n = utf8_sequence(w, pos);
            if (n > 0) {
                emit(w.substr(pos, n));
                pos += n;
            } else {
                emit("\uFFFD");
                ++pos;
            }
            continue;
        }
        emit(w.substr(pos, 1));
        ++pos;
    }

    if (out.size() <= kTemplateBytes && pos >= w.size()) {
        if (line.size() > kTemplateWindow) out += kEllipsis;
        return t;
    }
    if (out.size() == kTemplateBytes) {
        out += kEllipsis;
        return t;
    }
    std::size_t cut = kTemplateBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    std::size_t lt = out.rfind('<');
    if (lt != std::string::npos && out.find('>', lt) == std::string::npos) out.resize(lt);
    out += kEllipsis;
    return t;
}

void add_line_to_patterns(PatternStats& stats, std::uint64_t offset, std::string_view line) {
    stats.lines_seen += 1;
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    LineTemplate t = message_template(line);
    auto it = stats.templates.find(t.text);
    if (it != stats.templates.end()) {
        it->second.lines += 1;
        it->second.last_offset = offset;
        return;
    }
    if (stats.templates.size() >= kMaxTemplates) {
        stats.other_lines += 1;
        return;
    }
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
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept), all.end(),
                      [](const MessagePattern* a, const MessagePattern* b) { return pattern_before(*a, *b); });
    std::vector<MessagePattern> out;
    out.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) out.push_back(*all[i]);
    return out;
}

namespace {

// The templates of one block of lines, in the order their first lines come.
struct PatternBlock {
    std::unordered_map<std::string, std::uint32_t> index;  // template to its place in `list`
    std::vector<MessagePattern> list;
    std::uint64_t lines = 0;
};

std::optional<WalkFailure> mine_block(const PieceTree& text, std::uint64_t start, std::uint64_t stop,
                                      const CancelFlag& cancel, PatternBlock& out) {
    std::optional<WalkFailure> failure;
    const bool read = visit_lines_between(text, start, stop, [&](std::uint64_t offset, std::string_view line) {
        out.lines += 1;
        LineTemplate t = message_template(line);
        auto [it, fresh] = out.index.try_emplace(t.text, static_cast<std::uint32_t>(out.list.size()));
        if (fresh) {
            out.list.push_back(MessagePattern{std::move(t.text), 1, offset, offset, t.level});
        } else {
            MessagePattern& p = out.list[it->second];
            p.lines += 1;
            p.last_offset = offset;
        }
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
            it->second.last_offset = p.last_offset;
        } else if (stats.templates.size() >= kMaxTemplates) {
            stats.other_lines += p.lines;
        } else {
            std::string key = p.template_text;
            stats.templates.emplace(std::move(key), std::move(p));
        }
    }
}

}  // namespace

WalkResult<PatternSummary> mine_patterns(const PieceTree& text, const std::vector<std::uint64_t>* line_offsets,
                                         const CancelFlag& cancel, const ProgressPair* progress,
                                         const PatternSink& sink, std::chrono::milliseconds publish_every,
                                         const LineTimesOptions& blocks) {
    if (text.encoding().utf16()) return std::unexpected(WalkFailure::unsupported("Message patterns need a UTF-8 file"));
    PatternStats stats;
    PublishClock clock(publish_every);
    auto publish = [&] {
        if (!sink || !clock.due()) return;
        sink(PatternSummary{top_patterns(stats, 1000), stats.lines_seen, stats.other_lines});
    };
    const std::uint64_t content_start = std::min(text.encoding().content_start, text.len());
    if (line_offsets) {
        if (progress) progress->total.store(line_offsets->size());
        for (std::size_t i = 0; i < line_offsets->size(); ++i) {
            const std::uint64_t offset = (*line_offsets)[i];
            auto end = scan_next_line_start(text, offset);
            const std::uint64_t from = std::max(offset, content_start);
            auto bytes = end ? text.read_range(from, std::min(*end, from + kTemplateWindow + 1)) : std::nullopt;
            if (!bytes) return std::unexpected(WalkFailure::read_error(IoError::other("Could not read the document")));
            add_line_to_patterns(stats, offset, bytes->as_chars());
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
    if (cancel.is_set()) return std::unexpected(WalkFailure::cancelled());
    return PatternSummary{sorted_patterns(stats), stats.lines_seen, stats.other_lines};
}

IoStatus write_patterns_csv(const std::vector<MessagePattern>& patterns, const ByteSink& sink) {
    static constexpr std::array<std::string_view, 4> kNames = {"ERROR", "WARN", "INFO", "DEBUG"};
    std::string out = "lines,level,template,first offset,last offset\n";
    for (const MessagePattern& p : patterns) {
        std::string_view level = p.level < kNames.size() ? kNames[p.level] : std::string_view();
        out += fmt::format("{},{},{},{},{}\n", p.lines, level, csv_quote(p.template_text), p.first_offset,
                           p.last_offset);
        if (out.size() >= (1u << 20)) {
            if (auto s = sink(out); !s) return s;
            out.clear();
        }
    }
    return sink(out);
}

std::string template_regex(std::string_view t) {
    bool open_end = t.ends_with(kEllipsis);
    if (open_end) t.remove_suffix(kEllipsis.size());
    struct Mask {
        std::string_view mask;
        std::string_view regex;
    };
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
        if (c == ' ') {
            re += "[ \\t]+";
        } else if (static_cast<unsigned char>(c) < 0x80 && !is_alnum(c)) {
            re += '\\';
            re += c;
        } else {
            re += c;
        }
        ++i;
    }
    if (!open_end) re += "[ \\t\\r]*$";
    return re;
}

}  // namespace quorvel
