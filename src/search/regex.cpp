#include "search/regex.h"

#include <pcre2.h>
#include <re2/re2.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <unordered_map>

namespace quorvel {

namespace {

// Limits of one match call. A linear-time search of a 16 MiB window stays far below them; a
// pattern that backtracks exponentially reaches them within a fraction of a second.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 1'000'000;
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;
constexpr std::uint32_t kNestLimit = 250;

// ASCII word boundaries, which the engine has no syntax for.
constexpr std::string_view kAsciiBoundary =
    "(?:(?<![A-Za-z0-9_])(?=[A-Za-z0-9_])|(?<=[A-Za-z0-9_])(?![A-Za-z0-9_]))";
constexpr std::string_view kAsciiNonBoundary =
    "(?:(?<=[A-Za-z0-9_])(?=[A-Za-z0-9_])|(?<![A-Za-z0-9_])(?![A-Za-z0-9_]))";

struct Rewrite {
    std::size_t from;      // offset in the source
    std::size_t from_len;  // bytes replaced there
    std::size_t to_len;    // bytes put in their place
};

// The source with the ASCII boundary forms replaced, and where the replacements went, so that an
// error offset in the rewritten text can be mapped back to the source the person typed.
struct Translated {
    std::string text;
    std::vector<Rewrite> rewrites;
};

// With CR, LF and CR LF all ending lines the engine still lets `$` match between the CR and the
// LF of a pair (the LF alone is a line end too); this form of `$` refuses that one position.
constexpr std::string_view kCrlfDollar = "(?:$(?!(?<=\\r)\\n))";
// `^` likewise holds after the CR of a pair when the engine jumps straight to the LF (as for
// ^\n); this form refuses that position too.
constexpr std::string_view kCrlfCaret = "(?:^(?!(?<=\\r)\\n))";

// Whether `rest` (just past "(?") turns on extended mode, where white space is ignored and "#"
// starts a comment that runs to the end of the line: an option letter x before any "-".
bool sets_extended(std::string_view rest) {
    for (const char c : rest) {
        if (c == 'x') return true;
        if (c == '-' || c == ')' || c == ':' || !std::isalpha(static_cast<unsigned char>(c))) return false;
    }
    return false;
}

Translated translate(std::string_view source, bool crlf) {
    Translated t;
    t.text.reserve(source.size());
    bool in_class = false;
    bool extended = false;  // a comment's text is never a class, an anchor or a boundary
    // Open groups, each marked when it was opened as an ASCII group "(?-u:" or "(?i-u:" (one
    // without byte escapes): inside it \b and \B are the ASCII boundaries.
    std::vector<bool> groups;
    const auto in_ascii_group = [&] { return std::find(groups.begin(), groups.end(), true) != groups.end(); };
    std::size_t i = 0;
    const auto replace = [&](std::size_t len, std::string_view with) {
        t.rewrites.push_back({i, len, with.size()});
        t.text.append(with);
        i += len;
    };
    while (i < source.size()) {
        const std::string_view rest = source.substr(i);
        if (!in_class && in_ascii_group() && (rest.starts_with("\\b") || rest.starts_with("\\B"))) {
            replace(2, rest[1] == 'b' ? kAsciiBoundary : kAsciiNonBoundary);
            continue;
        }
        if (rest.starts_with("\\Q")) {
            // Quoted text runs to \E (or the end) and is copied untouched.
            const std::size_t end = rest.find("\\E", 2);
            const std::size_t len = end == std::string_view::npos ? rest.size() : end + 2;
            t.text.append(rest.substr(0, len));
            i += len;
            continue;
        }
        if (source[i] == '\\' && i + 1 < source.size()) {
            // An escaped character is copied whole, so that \(?-u:\b) stays literal text.
            t.text.append(source.substr(i, 2));
            i += 2;
            continue;
        }
        if (in_class) {
            if (rest.starts_with("[:")) {
                const std::size_t end = rest.find(":]", 2);
                if (end != std::string_view::npos) {
                    t.text.append(rest.substr(0, end + 2));  // a named class such as [:alpha:]
                    i += end + 2;
                    continue;
                }
            }
            if (source[i] == ']') in_class = false;
            t.text.push_back(source[i++]);
            continue;
        }
        if (extended && source[i] == '#') {
            const std::size_t eol = rest.find('\n');
            const std::size_t len = eol == std::string_view::npos ? rest.size() : eol;
            t.text.append(rest.substr(0, len));
            i += len;
            continue;
        }
        if (rest.starts_with("(?") && sets_extended(rest.substr(2))) extended = true;
        if (source[i] == '[') {
            // A "]" right after "[" or "[^" is a member, not the end of the class.
            std::size_t len = 1;
            if (rest.size() > len && rest[len] == '^') ++len;
            if (rest.size() > len && rest[len] == ']') ++len;
            t.text.append(rest.substr(0, len));
            i += len;
            in_class = true;
            continue;
        }
        if (rest.starts_with("(?-u:\\b)")) {
            replace(8, kAsciiBoundary);
        } else if (rest.starts_with("(?-u:\\B)")) {
            replace(8, kAsciiNonBoundary);
        } else if (rest.starts_with("(?-u:")) {
            groups.push_back(true);
            replace(5, "(?:");
        } else if (rest.starts_with("(?i-u:")) {
            groups.push_back(true);
            replace(6, "(?i:");
        } else if (source[i] == '(') {
            groups.push_back(false);
            t.text.push_back(source[i++]);
        } else if (source[i] == ')') {
            if (!groups.empty()) groups.pop_back();
            t.text.push_back(source[i++]);
        } else if (crlf && source[i] == '$') {
            replace(1, kCrlfDollar);
        } else if (crlf && source[i] == '^' && !(i >= 2 && source.substr(i - 2, 2) == "(?")) {
            // Not the "(?^" that resets the inline settings.
            replace(1, kCrlfCaret);
        } else {
            t.text.push_back(source[i++]);
        }
    }
    return t;
}

// The pattern rewritten for the linear-time engine, which has the same match semantics
// (leftmost, first alternative first) for the constructs it knows. Classes that the fast engine
// reads as Unicode are spelled out as properties; `.` leaves out the line breaks of the newline
// convention; ASCII word boundaries are its own \b. None when the pattern uses what it has no
// equal for (look-around, back references, Unicode word boundaries, recursion, inline options
// other than case folding, ...): such a pattern runs on the fast engine alone.
struct LinearForm {
    std::string pattern;
    bool anchors = false;  // uses ^ or $, which it places at LF only
    bool carets = false;
    std::size_t dollars = 0;
    // A final `$` of a CR LF document is spelled "(?:(\r)|$)": a CR that its extra last group
    // takes is given back (the match ends before it), so a line end before a CR holds.
    bool final_dollar = false;
};

// Whether `source` has an alternation outside every group (a final `$` then ends one branch
// only).
bool has_top_level_alternation(std::string_view source) {
    int depth = 0;
    bool in_class = false;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '\\') {
            if (i + 1 < source.size() && source[i + 1] == 'Q') {
                const std::size_t end = source.find("\\E", i + 2);
                if (end == std::string_view::npos) return false;
                i = end + 1;
            } else {
                ++i;
            }
            continue;
        }
        if (in_class) {
            if (c == ']') in_class = false;
            continue;
        }
        if (c == '[') {
            in_class = true;
            if (i + 1 < source.size() && source[i + 1] == '^') ++i;
            if (i + 1 < source.size() && source[i + 1] == ']') ++i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == '|' && depth == 0) {
            return true;
        }
    }
    return false;
}

constexpr std::string_view kUcpWord = "\\p{L}\\p{N}_";
constexpr std::string_view kUcpSpace = "\\t\\n\\x0B\\f\\r\\x{85}\\x{180E}\\p{Z}";

// `bytes`: the source is the byte form of a pattern with byte parts (its classes are ASCII ones
// and its dots spelled out already), for the engine's Latin-1 mode.
std::optional<LinearForm> translate_linear(std::string_view source, const RegexOptions& options, bool bytes) {
    LinearForm f;
    std::string& out = f.pattern;
    out.reserve(source.size() + 16);
    if (options.multi_line) out.append("(?m)");
    bool in_class = false;
    std::size_t i = 0;
    while (i < source.size()) {
        const std::string_view rest = source.substr(i);
        if (rest.starts_with("\\Q")) {
            const std::size_t end = rest.find("\\E", 2);
            const std::size_t len = end == std::string_view::npos ? rest.size() : end + 2;
            out.append(rest.substr(0, len));
            if (end == std::string_view::npos) out.append("\\E");
            i += len;
            continue;
        }
        if (source[i] == '\\') {
            if (i + 1 >= source.size()) return std::nullopt;
            const char e = source[i + 1];
            if (bytes && std::string_view("wWdDsSbB").find(e) != std::string_view::npos) {
                out.append(source.substr(i, 2));  // ASCII classes and boundaries in both engines
                i += 2;
                continue;
            }
            switch (e) {
                case 'w': out.append(in_class ? std::string(kUcpWord) : fmt::format("[{}]", kUcpWord)); break;
                case 'W':
                    if (in_class) return std::nullopt;
                    out.append(fmt::format("[^{}]", kUcpWord));
                    break;
                case 'd': out.append("\\p{Nd}"); break;
                case 'D': out.append("\\P{Nd}"); break;
                case 's': out.append(in_class ? std::string(kUcpSpace) : fmt::format("[{}]", kUcpSpace)); break;
                case 'S':
                    if (in_class) return std::nullopt;
                    out.append(fmt::format("[^{}]", kUcpSpace));
                    break;
                case 'b': case 'B':                       // Unicode word boundaries
                case 'h': case 'H': case 'v': case 'V':   // classes of white space it spells otherwise
                case 'R': case 'N': case 'K': case 'X': case 'G': case 'Z': case 'g': case 'k':
                case 'C': case 'e': case 'c': case 'o': case 'a':
                    return std::nullopt;
                default:
                    if (e >= '0' && e <= '9') return std::nullopt;  // back references and octal
                    out.append(source.substr(i, 2));
            }
            i += 2;
            continue;
        }
        if (in_class) {
            if (rest.starts_with("[:")) {
                const std::size_t end = rest.find(":]", 2);
                if (end == std::string_view::npos) return std::nullopt;
                if (bytes) {
                    out.append(rest.substr(0, end + 2));
                    i += end + 2;
                    continue;
                }
                const std::string_view name = rest.substr(2, end - 2);
                if (name == "alpha") out.append("\\p{L}");
                else if (name == "digit") out.append("\\p{Nd}");
                else if (name == "alnum") out.append("\\p{L}\\p{N}");
                else if (name == "lower") out.append("\\p{Ll}");
                else if (name == "upper") out.append("\\p{Lu}");
                else if (name == "word") out.append(kUcpWord);
                else if (name == "space") out.append(kUcpSpace);
                else return std::nullopt;
                i += end + 2;
                continue;
            }
            if (source[i] == '[') return std::nullopt;  // nested class syntax
            if (source[i] == ']') in_class = false;
            out.push_back(source[i++]);
            continue;
        }
        if (source[i] == '[') {
            std::size_t len = 1;
            if (rest.size() > len && rest[len] == '^') ++len;
            if (rest.size() > len && rest[len] == ']') ++len;
            out.append(rest.substr(0, len));
            i += len;
            in_class = true;
            continue;
        }
        if (rest.starts_with("(?-u:\\b)")) {
            out.append("\\b");
            i += 8;
            continue;
        }
        if (rest.starts_with("(?-u:\\B)")) {
            out.append("\\B");
            i += 8;
            continue;
        }
        if (rest.starts_with("(*")) return std::nullopt;
        if (rest.starts_with("(?")) {
            const std::string_view after = rest.substr(2);
            if (after.starts_with(":") || after.starts_with("P<")) {
                out.append(rest.substr(0, after.starts_with(":") ? 3 : 4));
                i += after.starts_with(":") ? 3 : 4;
                continue;
            }
            if ((after.starts_with("<") && !after.starts_with("<=") && !after.starts_with("<!")) ||
                after.starts_with("'")) {
                const char close = after[0] == '<' ? '>' : '\'';
                const std::size_t end = after.find(close, 1);
                if (end == std::string_view::npos) return std::nullopt;
                out.append(fmt::format("(?P<{}>", after.substr(1, end - 1)));
                i += 2 + end + 1;
                continue;
            }
            // Inline options: only case folding has the same meaning there.
            std::size_t j = 0;
            while (j < after.size() && (after[j] == 'i' || after[j] == '-')) ++j;
            if (j == 0 || j >= after.size() || (after[j] != ')' && after[j] != ':')) return std::nullopt;
            out.append(rest.substr(0, 2 + j + 1));
            i += 2 + j + 1;
            continue;
        }
        if (source[i] == '.') {
            if (options.dot_all) out.append("(?s:.)");
            else if (options.newline == RegexNewline::Cr) out.append("[^\\r]");
            else if (options.newline == RegexNewline::Lf) out.append("[^\\n]");
            else out.append("[^\\r\\n]");
            ++i;
            continue;
        }
        if (source[i] == '^' || source[i] == '$') f.anchors = true;
        if (source[i] == '^') f.carets = true;
        if (source[i] == '$') ++f.dollars;
        if (source[i] == '$' && i + 1 == source.size() && options.newline == RegexNewline::AnyCrlf &&
            !has_top_level_alternation(source)) {
            out.append("(?:(\\r)|$)");
            f.final_dollar = true;
            ++i;
            continue;
        }
        out.push_back(source[i++]);
    }
    if (in_class) return std::nullopt;
    return f;
}

// ---------------------------------------------------------------------------------------------
// Byte escapes. Inside (?-u:...) (or after (?-u)) the pattern speaks of bytes: \xFF is the byte
// 0xFF, `.` and classes take single bytes. Such a pattern runs on the engines' byte modes, so the
// rest of it is spelled out over UTF-8 bytes: a non-ASCII character becomes its byte sequence,
// `.` and negated classes take one whole UTF-8 character. \w, \d, \s and word boundaries keep
// their ASCII meaning there; Unicode properties and non-ASCII class members outside the byte
// parts have no byte form and are refused.

constexpr std::string_view kUtf8Multi =
    "[\\xC2-\\xDF][\\x80-\\xBF]|[\\xE0-\\xEF][\\x80-\\xBF]{2}|[\\xF0-\\xF4][\\x80-\\xBF]{3}";

// Whether a u-off group that opens at `open` (its text up to the matching ")") speaks of bytes:
// a byte escape of 0x80 or more, `.`, a class, or a negated shorthand that takes non-ASCII
// bytes. A group of ASCII text and boundaries only, such as "(?i-u:\\berror\\b)", keeps the
// UTF-8 form, where its \\b is spelled as the ASCII boundary.
bool group_speaks_of_bytes(std::string_view source, std::size_t open) {
    int depth = 0;
    for (std::size_t j = open; j < source.size(); ++j) {
        const char c = source[j];
        if (c == '\\' && j + 1 < source.size()) {
            const char e = source[j + 1];
            if (e == 'x' && j + 2 < source.size() &&
                (source[j + 2] == '{' || std::string_view("89abcdefABCDEF").find(source[j + 2]) != std::string_view::npos)) {
                return true;
            }
            if (std::string_view("CWSDPpX").find(e) != std::string_view::npos) return true;
            ++j;
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) return false;
        if (c == '.' || c == '[') return true;
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return true;  // an unclosed group: let the byte form report it
}

// Whether the pattern has byte parts: an inline option group that turns u off and speaks of
// bytes, or a bare (?-u) that turns it off for the rest of the pattern.
bool has_byte_parts(std::string_view source) {
    for (std::size_t i = 0; i + 2 < source.size(); ++i) {
        if (source[i] == '\\') {
            ++i;
            continue;
        }
        if (source.compare(i, 2, "(?") != 0) continue;
        const std::string_view rest = source.substr(i);
        if (rest.starts_with("(?-u:\\b)") || rest.starts_with("(?-u:\\B)")) continue;
        bool off = false;
        for (std::size_t j = i + 2; j < source.size(); ++j) {
            const char c = source[j];
            if (c == '-') {
                off = true;
            } else if (c == 'u' && off) {
                const std::size_t after = source.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-", j);
                if (after == std::string_view::npos || source[after] != ':') return true;
                if (group_speaks_of_bytes(source, i)) return true;
                break;
            } else if (!std::isalpha(static_cast<unsigned char>(c))) {
                break;
            }
        }
    }
    return false;
}

std::string hex_bytes(std::string_view bytes) {
    std::string out;
    for (unsigned char b : bytes) out += fmt::format("\\x{:02X}", b);
    return out;
}

std::string utf8_of(std::uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

std::size_t utf8_len(unsigned char lead) { return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

struct ByteForm {
    std::string pattern;
    std::optional<std::string> error;
};

// Writes the byte form of a pattern one piece at a time: each step appends the form of the
// piece at the front of the rest of the source and answers how many of its bytes it took, or
// what in it cannot be combined with byte escapes. Groups keep their byte mode: a group opened
// in a byte part is one too, and (?-u) turns it on to the end of its group.
class BytePatternWriter {
public:
    using Step = std::expected<std::size_t, std::string_view>;

    BytePatternWriter(const RegexOptions& options, std::string& out) : out_(out) {
        const std::string newline_bytes = options.newline == RegexNewline::Cr   ? "\\r"
                                          : options.newline == RegexNewline::Lf ? "\\n"
                                                                                : "\\r\\n";
        any_byte_ = options.dot_all ? "[\\x00-\\xFF]" : fmt::format("[^{}]", newline_bytes);
        any_char_ = fmt::format("(?:{}|{})",
                                options.dot_all ? "[\\x00-\\x7F]" : fmt::format("[^{}\\x80-\\xFF]", newline_bytes),
                                kUtf8Multi);
    }

    Step step(std::string_view rest) {
        const unsigned char c = static_cast<unsigned char>(rest[0]);
        if (rest.starts_with("\\Q")) return quoted(rest);
        if (c == '\\') return escape(rest);
        if (c == '[') return char_class(rest);
        if (c == '.') {
            out_ += bytes() ? any_byte_ : any_char_;
            return 1;
        }
        if (c == '(') return group(rest);
        if (c == ')') {
            if (scopes_.size() > 1) scopes_.pop_back();
            out_.push_back(')');
            return 1;
        }
        if (c >= 0x80) {
            const std::size_t len = std::min(utf8_len(c), rest.size());
            out_ += fmt::format("(?:{})", hex_bytes(rest.substr(0, len)));
            return len;
        }
        out_.push_back(rest[0]);
        return 1;
    }

private:
    static Step refuse(std::string_view what) { return std::unexpected(what); }
    bool bytes() const { return scopes_.back(); }

    // \Q...\E: every byte as its hex escape.
    Step quoted(std::string_view rest) {
        const std::size_t end = rest.find("\\E", 2);
        const std::size_t len = end == std::string_view::npos ? rest.size() : end + 2;
        out_ += hex_bytes(rest.substr(2, (end == std::string_view::npos ? rest.size() : end) - 2));
        return len;
    }

    Step escape(std::string_view rest) {
        if (rest.size() < 2) {
            out_.push_back('\\');
            return 1;
        }
        const char e = rest[1];
        if (e == 'x') return hex_escape(rest);
        if (e == 'p' || e == 'P' || e == 'X') return refuse("A Unicode property");
        out_.append(rest.substr(0, 2));
        return 2;
    }

    // \xHH or \x{...}: a byte in a byte part, else a character as its UTF-8 bytes.
    Step hex_escape(std::string_view rest) {
        std::uint32_t v = 0;
        std::size_t len = 2;
        if (rest.size() > 2 && rest[2] == '{') {
            const std::size_t close = rest.find('}', 3);
            if (close == std::string_view::npos) return refuse("An unfinished \\x{...}");
            for (char h : rest.substr(3, close - 3)) {
                if (!std::isxdigit(static_cast<unsigned char>(h))) return refuse("A malformed \\x{...}");
                v = v * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
                if (v > 0x10FFFF) return refuse("A code point past U+10FFFF");
            }
            len = close + 1;
        } else {
            while (len < 4 && len < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[len]))) {
                const char h = rest[len];
                v = v * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
                ++len;
            }
        }
        if (bytes()) {
            if (v > 0xFF) return refuse("A character above \\xFF in a byte part");
            out_ += fmt::format("\\x{:02X}", v);
        } else if (v < 0x80) {
            out_ += fmt::format("\\x{:02X}", v);
        } else {
            out_ += fmt::format("(?:{})", hex_bytes(utf8_of(v)));
        }
        return len;
    }

    // The whole class: "]" right after "[" or "[^" is a member; [:name:] is a named class.
    Step char_class(std::string_view rest) {
        std::size_t j = 1;
        const bool negated = rest.size() > j && rest[j] == '^';
        if (negated) ++j;
        const std::size_t body_start = j;
        if (rest.size() > j && rest[j] == ']') ++j;
        while (j < rest.size() && rest[j] != ']') {
            if (rest[j] == '\\' && j + 1 < rest.size()) {
                const char e = rest[j + 1];
                if (e == 'p' || e == 'P') return refuse("A Unicode property");
                if (e == 'x' && !bytes()) return refuse("A \\x escape in a class outside the byte parts");
                j += 2;
                continue;
            }
            if (rest.compare(j, 2, "[:") == 0) {
                const std::size_t close = rest.find(":]", j + 2);
                if (close != std::string_view::npos) {
                    j = close + 2;
                    continue;
                }
            }
            if (static_cast<unsigned char>(rest[j]) >= 0x80) return refuse("A non-ASCII class member");
            ++j;
        }
        if (j >= rest.size()) return refuse("An unfinished class");
        const std::string_view body = rest.substr(body_start, j - body_start);
        if (negated && !bytes()) {
            out_ += fmt::format("(?:[^{}\\x80-\\xFF]|{})", body, kUtf8Multi);
        } else {
            out_.append(rest.substr(0, j + 1));
        }
        return j + 1;
    }

    Step group(std::string_view rest) {
        if (rest.starts_with("(?-u:\\b)") || rest.starts_with("(?-u:\\B)")) {
            out_.append(rest.substr(0, 8));
            return 8;
        }
        if (rest.starts_with("(?") && rest.size() > 2 && (std::isalpha(static_cast<unsigned char>(rest[2])) || rest[2] == '-')) {
            if (const std::optional<std::size_t> len = inline_options(rest)) return *len;
        }
        scopes_.push_back(bytes());
        out_.push_back('(');
        return 1;
    }

    // Inline options: u is ours (the engines have no such option); the rest stay. None when the
    // letters end in neither ":" nor ")".
    std::optional<std::size_t> inline_options(std::string_view rest) {
        std::size_t j = 2;
        bool off = false;
        std::optional<bool> u;
        std::string kept;
        while (j < rest.size() && (std::isalpha(static_cast<unsigned char>(rest[j])) || rest[j] == '-')) {
            if (rest[j] == '-') {
                off = true;
                kept.push_back('-');
            } else if (rest[j] == 'u') {
                u = !off;
            } else {
                kept.push_back(rest[j]);
            }
            ++j;
        }
        if (j >= rest.size() || (rest[j] != ':' && rest[j] != ')')) return std::nullopt;
        if (!kept.empty() && kept.back() == '-') kept.pop_back();
        const bool mode = u ? !*u : bytes();
        if (rest[j] == ':') {
            scopes_.push_back(mode);
            out_ += fmt::format("(?{}:", kept);
        } else {
            scopes_.back() = mode;
            if (!kept.empty()) out_ += fmt::format("(?{})", kept);
        }
        return j + 1;
    }

    std::string& out_;
    std::string any_byte_;
    std::string any_char_;
    std::vector<bool> scopes_{false};  // byte mode of each open group, the outermost first
};

ByteForm to_byte_pattern(std::string_view source, const RegexOptions& options) {
    ByteForm f;
    BytePatternWriter writer(options, f.pattern);
    for (std::size_t i = 0; i < source.size();) {
        const BytePatternWriter::Step took = writer.step(source.substr(i));
        if (!took) {
            f.error = fmt::format("{} cannot be combined with byte escapes (?-u:...)", took.error());
            return f;
        }
        i += *took;
    }
    return f;
}

// Whether no match attempt of the pattern can look past the first line break after its start
// (plus the one byte that tells CR from CR LF): no line break in the pattern, no class that can
// take one, no dot-all. Conservative: anything not plainly line-bound is taken as not.
bool is_line_bound(std::string_view source, const RegexOptions& options) {
    if (options.dot_all) return false;
    bool in_class = false;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(source[i]);
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return false;
        if (c == '\\') {
            if (i + 1 >= source.size()) return false;
            const char e = source[++i];
            if (e == 'Q') {
                const std::size_t end = source.find("\\E", i + 1);
                const std::string_view quoted = source.substr(i + 1, end == std::string_view::npos ? end : end - i - 1);
                if (quoted.find_first_of("\r\n\v\f") != std::string_view::npos) return false;
                if (end == std::string_view::npos) return true;
                i = end + 1;
                continue;
            }
            if (std::isalnum(static_cast<unsigned char>(e))) {
                // Letters with a meaning that can take no line break.
                if (std::string_view("wdbBAzZGKt").find(e) == std::string_view::npos) return false;
            }
            continue;
        }
        if (in_class) {
            if (c == ']') in_class = false;
            if (c == '[' && i + 1 < source.size() && source[i + 1] == ':') {
                const std::size_t end = source.find(":]", i + 2);
                if (end == std::string_view::npos) return false;
                const std::string_view name = source.substr(i + 2, end - i - 2);
                if (name.starts_with("^") || name == "space" || name == "cntrl") return false;
                i = end + 1;
            }
            continue;
        }
        if (c == '[') {
            if (i + 1 < source.size() && source[i + 1] == '^') return false;
            in_class = true;
            if (i + 1 < source.size() && source[i + 1] == ']') ++i;
            continue;
        }
        if (c == '(' && i + 2 < source.size() && source[i + 1] == '?') {
            // Inline options that let `.` take line breaks or make white space and "#" special.
            for (std::size_t j = i + 2; j < source.size() && std::isalpha(static_cast<unsigned char>(source[j])) ; ++j) {
                if (source[j] == 's' || source[j] == 'x') return false;
            }
        }
    }
    return true;
}

std::size_t source_offset(const Translated& t, std::size_t offset) {
    std::size_t src = 0, dst = 0;  // matching positions in the source and the rewritten text
    for (const Rewrite& r : t.rewrites) {
        const std::size_t gap = r.from - src;
        if (offset < dst + gap) return src + (offset - dst);
        if (offset < dst + gap + r.to_len) return r.from;  // inside a rewrite: point at its start
        dst += gap + r.to_len;
        src = r.from + r.from_len;
    }
    return src + (offset - dst);
}

std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::string engine_message(int code) {
    std::array<PCRE2_UCHAR, 256> buf{};
    const int len = pcre2_get_error_message(code, buf.data(), buf.size());
    if (len < 0) return fmt::format("regular expression error {}", code);
    return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(len));
}

std::string syntax_error(std::string_view source, std::size_t offset, std::string_view message) {
    offset = std::min(offset, source.size());
    const std::string caret(count_chars(source.substr(0, offset)), ' ');
    return fmt::format("regex parse error:\n    {}\n    {}^\nerror: {}", source, caret, message);
}

struct CodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

// One JIT stack per thread, shared by every expression that thread runs.
pcre2_jit_stack* thread_jit_stack(void*) {
    struct Holder {
        pcre2_jit_stack* stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
        ~Holder() {
            if (stack) pcre2_jit_stack_free(stack);
        }
    };
    thread_local Holder holder;
    return holder.stack;
}

}  // namespace

struct Regex::Impl {
    std::string source;
    std::unique_ptr<pcre2_code, CodeDeleter> code;
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> match_context;
    bool jit = false;
    std::size_t groups = 0;
    std::vector<std::pair<std::string, std::size_t>> names;
    // The linear-time engine's form of the pattern, when it has one; compiled once per thread.
    std::optional<LinearForm> linear;
    bool bytes = false;  // the pattern has byte parts: both engines run in their byte modes
    RegexOptions options;
    std::uint64_t id = 0;  // names this expression in the per-thread caches
    bool resets_start = false;
    bool line_bound = false;
};

namespace {

std::atomic<std::uint64_t> next_regex_id{1};

// The linear engine's compiled form of one expression on this thread; null when it cannot
// compile it. `preferred` is set once the fast engine hit its limits with this expression here:
// the later calls of the same search go straight to the linear engine.
struct LinearEntry {
    std::unique_ptr<re2::RE2> re;
    bool preferred = false;
};

LinearEntry* thread_linear(const Regex::Impl& impl) {
    if (!impl.linear) return nullptr;
    thread_local std::unordered_map<std::uint64_t, LinearEntry> cache;
    thread_local std::uint64_t last_id = 0;
    thread_local LinearEntry* last_entry = nullptr;
    if (last_id == impl.id) return last_entry && last_entry->re ? last_entry : nullptr;
    auto it = cache.find(impl.id);
    if (it != cache.end()) {
        last_id = impl.id;
        last_entry = &it->second;
        return it->second.re ? &it->second : nullptr;
    }
    // Expressions of finished searches are forgotten now and then.
    if (cache.size() >= 32) cache.clear();
    re2::RE2::Options o;
    o.set_log_errors(false);
    o.set_case_sensitive(!impl.options.case_insensitive);
    o.set_encoding(impl.bytes ? re2::RE2::Options::EncodingLatin1 : re2::RE2::Options::EncodingUTF8);
    o.set_max_mem(64 << 20);
    auto re = std::make_unique<re2::RE2>(impl.linear->pattern, o);
    LinearEntry& entry = cache[impl.id];
    const std::size_t extra = impl.linear->final_dollar ? 1 : 0;
    if (re->ok() && static_cast<std::size_t>(re->NumberOfCapturingGroups()) == impl.groups + extra) {
        entry.re = std::move(re);
    }
    last_id = impl.id;
    last_entry = &entry;
    return entry.re ? &entry : nullptr;
}

// Whether the line anchors of the linear engine (at LF only) hold where the fast engine's do, in
// the bytes [a, b) that a run looked at.
bool anchors_agree(const Regex::Impl& impl, std::string_view subject, std::size_t a, std::size_t b) {
    const LinearForm& f = *impl.linear;
    if (!f.anchors || impl.options.newline == RegexNewline::Lf) return true;
    a = std::min(a, subject.size());
    b = std::min(b, subject.size());
    if (a >= b) return true;
    const std::string_view seen = subject.substr(a, b - a);
    if (impl.options.newline == RegexNewline::Cr) return seen.find_first_of("\r\n") == std::string_view::npos;
    if (f.dollars > (f.final_dollar ? 1u : 0u)) return seen.find('\r') == std::string_view::npos;
    if (!f.carets) return true;
    // `^` differs only after a CR that no LF follows.
    for (std::size_t at = seen.find('\r'); at != std::string_view::npos; at = seen.find('\r', at + 1)) {
        if (a + at + 1 >= subject.size() || subject[a + at + 1] != '\n') return false;
    }
    return true;
}

enum class LinearRun { Ran, Unavailable };

// One match call on the linear engine; `open` as for find_open (a match reaching the subject end
// may go on past it). Unavailable when the engine cannot run the pattern or its anchors would
// disagree on this subject.
LinearRun run_linear(const Regex::Impl& impl, LinearEntry& entry, std::string_view subject, std::size_t start,
                     bool anchored, RegexGroups* groups, bool open, bool* partial, std::optional<RegexSpan>& out) {
    const bool final_dollar = impl.linear->final_dollar;
    const std::size_t n = final_dollar ? impl.groups + 2 : groups ? impl.groups + 1 : 1;
    thread_local std::vector<re2::StringPiece> subs;
    subs.assign(n, re2::StringPiece());
    const re2::StringPiece text(subject.data(), subject.size());
    const bool hit = entry.re->Match(text, start, subject.size(), anchored ? re2::RE2::ANCHOR_START : re2::RE2::UNANCHORED,
                                     subs.data(), static_cast<int>(n));
    const std::size_t looked_from = start > 0 ? start - 1 : 0;
    if (!hit) {
        if (!anchors_agree(impl, subject, looked_from, subject.size())) return LinearRun::Unavailable;
        out.reset();
        return LinearRun::Ran;
    }
    const auto offset = [&](const re2::StringPiece& p) { return static_cast<std::size_t>(p.data() - subject.data()); };
    RegexSpan whole{offset(subs[0]), offset(subs[0]) + subs[0].size()};
    if (!anchors_agree(impl, subject, looked_from, whole.end + 1)) return LinearRun::Unavailable;
    if (open && whole.end >= subject.size()) {
        *partial = true;
        out = RegexSpan{whole.start, whole.start};
        return LinearRun::Ran;
    }
    // The CR that a final line-end anchor took is not part of the match; a line end that it
    // found between a CR and its LF is none.
    if (final_dollar) {
        if (subs[impl.groups + 1].data() != nullptr) {
            whole.end = offset(subs[impl.groups + 1]);
        } else if (whole.end > 0 && whole.end < subject.size() && subject[whole.end] == '\n' &&
                   subject[whole.end - 1] == '\r') {
            return LinearRun::Unavailable;
        }
    }
    if (groups) {
        groups->assign(impl.groups + 1, std::nullopt);
        for (std::size_t g = 0; g <= impl.groups; ++g) {
            if (subs[g].data() == nullptr) continue;
            (*groups)[g] = RegexSpan{offset(subs[g]), offset(subs[g]) + subs[g].size()};
        }
        (*groups)[0] = whole;
    }
    out = whole;
    return LinearRun::Ran;
}

bool is_limit(int rc) {
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
           rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY;
}

}  // namespace

std::expected<Regex, std::string> Regex::compile(std::string_view source, const RegexOptions& options) {
    const bool bytes = has_byte_parts(source);
    ByteForm byte_form;
    if (bytes) {
        byte_form = to_byte_pattern(source, options);
        if (byte_form.error) return std::unexpected(syntax_error(source, 0, *byte_form.error));
    }
    const std::string_view engine_source = bytes ? std::string_view(byte_form.pattern) : source;
    const Translated translated = translate(engine_source, options.newline == RegexNewline::AnyCrlf);

    std::uint32_t flags = PCRE2_NEVER_BACKSLASH_C | PCRE2_ALT_CIRCUMFLEX;
    if (!bytes) flags |= PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (options.case_insensitive) flags |= PCRE2_CASELESS;
    if (options.dot_all) flags |= PCRE2_DOTALL;
    if (options.multi_line) flags |= PCRE2_MULTILINE;

    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    if (!cc) return std::unexpected(std::string(kRegexTooLargeMessage));
    std::uint32_t newline = PCRE2_NEWLINE_ANYCRLF;
    if (options.newline == RegexNewline::Cr) newline = PCRE2_NEWLINE_CR;
    if (options.newline == RegexNewline::Lf) newline = PCRE2_NEWLINE_LF;
    pcre2_set_newline(cc, newline);
    pcre2_set_bsr(cc, PCRE2_BSR_ANYCRLF);
    pcre2_set_parens_nest_limit(cc, kNestLimit);

    int error = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* raw = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.text.data()), translated.text.size(),
                                    flags, &error, &error_offset, cc);
    pcre2_compile_context_free(cc);
    if (!raw) {
        if (error == PCRE2_ERROR_PATTERN_TOO_LARGE || error == PCRE2_ERROR_HEAP_FAILED ||
            error == PCRE2_ERROR_PATTERN_STRING_TOO_LONG) {
            return std::unexpected(std::string(kRegexTooLargeMessage));
        }
        // Offsets in a byte form do not map back to what was typed; the start is shown then.
        const std::size_t at = bytes ? 0 : source_offset(translated, error_offset);
        return std::unexpected(syntax_error(source, at, engine_message(error)));
    }

    auto impl = std::make_shared<Impl>();
    impl->source = std::string(source);
    impl->code.reset(raw);
    // Without JIT (no memory for it, or an unsupported platform) the interpreter serves.
    impl->jit = pcre2_jit_compile(raw, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) == 0;
    impl->options = options;
    impl->bytes = bytes;
    impl->line_bound = !bytes && is_line_bound(source, options);
    impl->linear = translate_linear(engine_source, options, bytes);
    impl->id = next_regex_id.fetch_add(1, std::memory_order_relaxed);
    for (std::size_t i = 0; i + 1 < source.size(); ++i) {
        if (source[i] != '\\') continue;
        if (source[i + 1] == 'K') impl->resets_start = true;
        ++i;  // the escaped character
    }

    pcre2_match_context* mc = pcre2_match_context_create(nullptr);
    if (!mc) return std::unexpected(std::string(kRegexTooLargeMessage));
    pcre2_set_match_limit(mc, kMatchLimit);
    pcre2_set_depth_limit(mc, kDepthLimit);
    pcre2_set_heap_limit(mc, kHeapLimitKiB);
    if (impl->jit) pcre2_jit_stack_assign(mc, thread_jit_stack, nullptr);
    impl->match_context.reset(mc);

    std::uint32_t count = 0;
    pcre2_pattern_info(raw, PCRE2_INFO_CAPTURECOUNT, &count);
    impl->groups = count;
    std::uint32_t name_count = 0, entry_size = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(raw, PCRE2_INFO_NAMECOUNT, &name_count);
    pcre2_pattern_info(raw, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
    pcre2_pattern_info(raw, PCRE2_INFO_NAMETABLE, &table);
    for (std::uint32_t k = 0; k < name_count; ++k) {
        const PCRE2_SPTR entry = table + static_cast<std::size_t>(k) * entry_size;
        const std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
        impl->names.emplace_back(reinterpret_cast<const char*>(entry + 2), number);
    }
    std::sort(impl->names.begin(), impl->names.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    return Regex(std::move(impl));
}

namespace {

pcre2_match_data* thread_match_data(std::size_t groups) {
    // Match data belongs to the thread (an expression is shared by many threads) and is reused
    // by every expression that thread runs while it has room for their groups.
    thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data;
    thread_local std::size_t data_pairs = 0;
    const std::size_t pairs_needed = std::max<std::size_t>(groups + 1, 16);
    if (!data || data_pairs < pairs_needed) {
        data.reset(pcre2_match_data_create(static_cast<std::uint32_t>(pairs_needed), nullptr));
        data_pairs = data ? pairs_needed : 0;
    }
    return data.get();
}

}  // namespace

std::expected<std::optional<RegexSpan>, std::string> Regex::find(std::string_view subject, std::size_t start,
                                                                 bool anchored, RegexGroups* groups) const {
    if (start > subject.size()) return std::optional<RegexSpan>{};
    // The engine refuses a null subject even when it is empty; an empty view may carry one.
    if (subject.data() == nullptr) subject = std::string_view("", 0);
    LinearEntry* linear = thread_linear(*impl_);
    std::optional<RegexSpan> found;
    if (linear && (linear->preferred || impl_->options.linear_first) &&
        run_linear(*impl_, *linear, subject, start, anchored, groups, false, nullptr, found) == LinearRun::Ran) {
        return found;
    }
    pcre2_match_data* data = thread_match_data(impl_->groups);
    if (!data) return std::unexpected(std::string(kRegexLimitMessage));
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    // PCRE2_ANCHORED bypasses the JIT code (compiled unanchored); the interpreter serves.
    const int rc = impl_->jit && !anchored
                       ? pcre2_jit_match(impl_->code.get(), text, subject.size(), start, 0, data,
                                         impl_->match_context.get())
                       : pcre2_match(impl_->code.get(), text, subject.size(), start, anchored ? PCRE2_ANCHORED : 0,
                                     data, impl_->match_context.get());
    if (rc == PCRE2_ERROR_NOMATCH) return std::optional<RegexSpan>{};
    if (is_limit(rc)) {
        if (linear && run_linear(*impl_, *linear, subject, start, anchored, groups, false, nullptr, found) ==
                          LinearRun::Ran) {
            linear->preferred = true;
            return found;
        }
        return std::unexpected(std::string(kRegexLimitMessage));
    }
    if (rc < 0) return std::unexpected(engine_message(rc));
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    // \K can put the start after the end; such a match is taken as empty at its end.
    const RegexSpan whole{std::min<std::size_t>(ov[0], ov[1]), ov[1]};
    if (groups) {
        groups->assign(impl_->groups + 1, std::nullopt);
        const std::uint32_t pairs = pcre2_get_ovector_count(data);
        for (std::size_t g = 0; g <= impl_->groups && g < pairs; ++g) {
            if (ov[2 * g] == PCRE2_UNSET || ov[2 * g + 1] == PCRE2_UNSET) continue;
            (*groups)[g] = RegexSpan{std::min<std::size_t>(ov[2 * g], ov[2 * g + 1]), ov[2 * g + 1]};
        }
        (*groups)[0] = whole;
    }
    return std::optional<RegexSpan>{whole};
}

std::expected<std::optional<RegexSpan>, std::string> Regex::find_open(std::string_view subject, std::size_t start,
                                                                      bool& partial) const {
    partial = false;
    if (start > subject.size()) return std::optional<RegexSpan>{};
    if (subject.data() == nullptr) subject = std::string_view("", 0);
    LinearEntry* linear = thread_linear(*impl_);
    std::optional<RegexSpan> found;
    if (linear && (linear->preferred || impl_->options.linear_first) &&
        run_linear(*impl_, *linear, subject, start, false, nullptr, true, &partial, found) == LinearRun::Ran) {
        return found;
    }
    pcre2_match_data* data = thread_match_data(impl_->groups);
    if (!data) return std::unexpected(std::string(kRegexLimitMessage));
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    const int rc = impl_->jit ? pcre2_jit_match(impl_->code.get(), text, subject.size(), start, PCRE2_PARTIAL_HARD,
                                                data, impl_->match_context.get())
                              : pcre2_match(impl_->code.get(), text, subject.size(), start, PCRE2_PARTIAL_HARD, data,
                                            impl_->match_context.get());
    if (rc == PCRE2_ERROR_NOMATCH) return std::optional<RegexSpan>{};
    if (rc == PCRE2_ERROR_PARTIAL) {
        partial = true;
        const PCRE2_SIZE at = pcre2_get_ovector_pointer(data)[0];
        return std::optional<RegexSpan>{RegexSpan{at, at}};
    }
    if (is_limit(rc)) {
        partial = false;
        if (linear &&
            run_linear(*impl_, *linear, subject, start, false, nullptr, true, &partial, found) == LinearRun::Ran) {
            linear->preferred = true;
            return found;
        }
        return std::unexpected(std::string(kRegexLimitMessage));
    }
    if (rc < 0) return std::unexpected(engine_message(rc));
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    return std::optional<RegexSpan>{RegexSpan{std::min<std::size_t>(ov[0], ov[1]), ov[1]}};
}

std::size_t Regex::group_count() const { return impl_->groups; }

std::optional<std::size_t> Regex::group_number(std::string_view name) const {
    for (const auto& [n, number] : impl_->names) {
        if (n == name) return number;
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::size_t>> Regex::group_names() const { return impl_->names; }

const std::string& Regex::source() const { return impl_->source; }

bool Regex::resets_start() const { return impl_->resets_start; }

bool Regex::line_bound() const { return impl_->line_bound; }

std::string regex_error_on_one_line(std::string_view text) {
    // The form written by syntax_error: the head, the pattern, the marker line (four spaces of
    // indentation, one space per character before the fault, a caret), then the description.
    constexpr std::string_view kHead = "regex parse error:\n    ";
    constexpr std::string_view kDescription = "\nerror: ";
    constexpr std::string_view kIndent = "    ";
    const std::size_t head = text.find(kHead);
    if (head == std::string_view::npos) return std::string(text);
    const std::size_t body = head + kHead.size();
    const std::size_t description = text.rfind(kDescription);
    if (description == std::string_view::npos || description < body) return std::string(text);
    const std::string_view quoted = text.substr(body, description - body);
    const std::size_t marker_line = quoted.rfind('\n');
    if (marker_line == std::string_view::npos) return std::string(text);
    const std::string_view source = quoted.substr(0, marker_line);
    const std::string_view marker = quoted.substr(marker_line + 1);
    if (marker.size() <= kIndent.size() || !marker.starts_with(kIndent) || !marker.ends_with('^') ||
        marker.find_first_not_of(' ', kIndent.size()) != marker.size() - 1) {
        return std::string(text);
    }
    const std::size_t column = marker.size() - kIndent.size() - 1;
    std::string shown;
    for (const char c : source) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (b < 0x20 || b == 0x7F) {
            shown += fmt::format("\\x{:02X}", b);
        } else {
            shown += c;
        }
    }
    const std::string where =
        column >= count_chars(source) ? std::string("at its end") : fmt::format("at character {}", column + 1);
    return fmt::format("{}regex parse error in “{}” {}: {}", text.substr(0, head), shown, where,
                       text.substr(description + kDescription.size()));
}

std::string escape_regex(std::string_view text) {
    constexpr std::string_view kSpecial = "#$&()*+-.?[\\]^{|}~";
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace quorvel
