/*
 * Converts text to and from Base64, percent-encoding, hex digits, HTML references and JSON
 * escapes, with apply_codec as the switch from a TextOp to its converter. Encoders work byte by
 * byte, so multi-byte UTF-8 needs no decoding there. The Base64 and hex decoders step by whole
 * characters so that a message can quote and number the bad one, while the URL, HTML and JSON
 * decoders look for ASCII marks and copy what lies between. A decoder that meets malformed input
 * gives up at once and returns a message, not the partial output; html_unescape instead keeps what
 * it cannot resolve. No state survives a call.
 */
#include "codec.h"

#include <fmt/core.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "i18n.h"
#include "utf8.h"

namespace quorvel {
namespace {

constexpr std::string_view kB64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

// Takes a whole code point because hex_decode passes decoded characters: cut down to a byte,
// U+0141 would pass for "A" (0x41). Callers holding a char cast it through unsigned char first, so
// that a byte from 0x80 up is not sign-extended.
int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Both alphabets: "+"/"-" for 62 and "/"/"_" for 63.
int base64_value(char32_t c) {
    // The ranges follow the order of kB64Alphabet, so this is the inverse of indexing it: "A" is
    // 0, "a" 26, "0" 52. The padding sign "=" has no value here and gives -1.
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0' + 52);
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

std::string char_text(char32_t c) {
    std::string s;
    utf8::append(s, c);
    return s;
}

// 1-based position, in characters, of the byte at `byte_index`.
std::size_t char_position(std::string_view text, std::size_t byte_index) {
    // Counts from the start of the text, so it is called only once an error is found. In "é%" the
    // "%" is at byte 2, one character precedes it, and the result is 2.
    std::size_t chars = 0;
    std::size_t i = 0;
    while (i < byte_index) {
        utf8::next(text, i);
        ++chars;
    }
    return chars + 1;
}

// The name stands without its "&" and ";" and is matched exactly, case included.
struct NamedReference {
    std::string_view name;
    char32_t code;
};

// In the order they are compared.
constexpr std::array<NamedReference, 32> kNamedReferences{{
    {"amp", 0x26},     {"lt", 0x3C},     {"gt", 0x3E},      {"quot", 0x22},   {"apos", 0x27},
    {"nbsp", 0xA0},    {"copy", 0xA9},   {"reg", 0xAE},     {"trade", 0x2122}, {"hellip", 0x2026},
    {"mdash", 0x2014}, {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"laquo", 0xAB},   {"raquo", 0xBB},   {"bull", 0x2022},  {"middot", 0xB7},
    {"deg", 0xB0},     {"plusmn", 0xB1},  {"sect", 0xA7},    {"para", 0xB6},    {"times", 0xD7},
    {"divide", 0xF7},  {"euro", 0x20AC},  {"pound", 0xA3},   {"yen", 0xA5},     {"cent", 0xA2},
    {"larr", 0x2190},  {"rarr", 0x2192},
}};

// The character of a numeric reference name ("#65", "#x41", "#+65"), if it is a valid one.
std::optional<char32_t> numeric_reference(std::string_view name) {
    // At least two bytes are needed, which also makes the read of name[1] below valid.
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    std::size_t i = 1;
    int base = 10;
    if (name[i] == 'x' || name[i] == 'X') {
        base = 16;
        ++i;
    }
    if (i < name.size() && name[i] == '+') ++i;
    // A prefix without digits ("#x", "#+") is not a reference; without this test it would come out
    // as character 0.
    if (i == name.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; i < name.size(); ++i) {
        const int d = base == 16 ? hex_value(static_cast<unsigned char>(name[i]))
                                 : (name[i] >= '0' && name[i] <= '9' ? name[i] - '0' : -1);
        if (d < 0) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        // Checked after each digit, so the value going into the next multiplication fits 32 bits
        // and the 64-bit product cannot wrap, however many digits there are.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    // Surrogates and values past the last code point are no characters and have no valid UTF-8
    // form. The caller then leaves the reference in the text as it was written.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

std::optional<char32_t> named_reference(std::string_view name) {
    if (!name.empty() && name[0] == '#') return numeric_reference(name);
    for (const auto& ref : kNamedReferences) {
        if (ref.name == name) return ref.code;
    }
    return std::nullopt;
}

// Four hex digits at text[i..i+4) as a 16-bit unit.
std::optional<std::uint32_t> four_hex(std::string_view text, std::size_t i) {
    // Fewer than four bytes left counts as a failure, the same as a wrong digit, so callers need
    // no length check of their own.
    if (i + 4 > text.size()) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const int d = hex_value(static_cast<unsigned char>(text[i + k]));
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
}

}  // namespace

// Only Base64 and URL input is trimmed here. hex_decode skips blanks by itself, and for the HTML
// and JSON codecs and the encoders white space at the ends is part of the content.
CodecResult<std::string> apply_codec(TextOp op, std::string_view text) {
    switch (op) {
    case TextOp::B64Decode: return base64_decode(utf8::trim_white_space(text));
    case TextOp::B64Encode: return base64_encode(text);
    case TextOp::UrlDecode: return url_decode(utf8::trim_white_space(text));
    case TextOp::UrlEncode: return url_encode(text);
    case TextOp::HexDecode: return hex_decode(text);
    case TextOp::HexEncode: {
        std::string out;
        out.reserve(text.size() * 2);
        push_hex(text, out);
        return out;
    }
    case TextOp::HtmlUnescape: return html_unescape(text);
    case TextOp::HtmlEscape: return html_escape(text);
    case TextOp::JsonUnescape: return json_unescape(text);
    case TextOp::JsonEscape: return json_escape(text);
    default: return std::unexpected(std::string("not a decoding"));
    }
}

std::string base64_encode(std::string_view text) {
    std::string out;
    // Every group of three bytes, the last one perhaps incomplete, becomes four characters: 4
    // bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((text.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Without the step through unsigned char, a byte from 0x80 up would turn negative and its sign
    // bits would spill over the neighbouring bytes of the group.
    const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[k])); };
    for (; i + 3 <= text.size(); i += 3) {
        const std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out.push_back(kB64Alphabet[(v >> 18) & 63]);
        out.push_back(kB64Alphabet[(v >> 12) & 63]);
        out.push_back(kB64Alphabet[(v >> 6) & 63]);
        out.push_back(kB64Alphabet[v & 63]);
    }
    // The leftover bytes sit at the top of the 24 bits with zeros below. "Hi" is 0x486900, whose
    // first three sextets 18, 6 and 36 give "SGk", and one "=" fills the group.
    const std::size_t rest = text.size() - i;
    if (rest == 1) {
        const std::uint32_t v = byte(i) << 16;
        out.push_back(kB64Alphabet[(v >> 18) & 63]);
        out.push_back(kB64Alphabet[(v >> 12) & 63]);
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8);
        out.push_back(kB64Alphabet[(v >> 18) & 63]);
        out.push_back(kB64Alphabet[(v >> 12) & 63]);
        out.push_back(kB64Alphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

// Padding is cut off only at the very end, which is why the text must come trimmed: in "QQ=="
// followed by a newline the "=" signs would stay and be rejected as characters. Missing padding is
// accepted, since the count of characters in the last group tells how many bytes it holds.
CodecResult<std::string> base64_decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t acc = 0;
    int in_group = 0;
    std::size_t position = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = utf8::next(text, i);
        // Skipped white space is counted too, so the number in the message matches the character's
        // place in the text passed in.
        ++position;
        if (utf8::is_white_space(c)) continue;
        const int v = base64_value(c);
        if (v < 0) {
            return std::unexpected(translate_format("“{char}” (character {n}) is not Base64.",
                                                    {{"char", char_text(c)}, {"n", std::to_string(position)}}));
        }
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        if (++in_group == 4) {
            out.push_back(static_cast<char>((acc >> 16) & 0xFF));
            out.push_back(static_cast<char>((acc >> 8) & 0xFF));
            out.push_back(static_cast<char>(acc & 0xFF));
            acc = 0;
            in_group = 0;
        }
    }
    // A single character carries 6 bits, too few for a byte. Two carry 12 and three carry 18, of
    // which the lowest 4 or 2 are filler and are dropped without a check: "SGk" gathers 74148, and
    // 74148 >> 10 is 0x48, "H".
    if (in_group == 1) return std::unexpected(std::string(translate("The Base64 text is cut short.")));
    if (in_group == 2) {
        out.push_back(static_cast<char>((acc >> 4) & 0xFF));
    } else if (in_group == 3) {
        out.push_back(static_cast<char>((acc >> 10) & 0xFF));
        out.push_back(static_cast<char>((acc >> 2) & 0xFF));
    }
    return out;
}

std::string url_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        // Everything outside this set is escaped, "/", "?" and "&" included, so the result fits
        // one component of a URL, not a whole address. A space becomes "%20", never "+", and "é"
        // becomes "%C3%A9", one escape for each byte.
        const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                          b == '.' || b == '_' || b == '~';
        if (keep) {
            out.push_back(ch);
            continue;
        }
        out.push_back('%');
        out.push_back(kHexUpper[b >> 4]);
        out.push_back(kHexUpper[b & 15]);
    }
    return out;
}

CodecResult<std::string> url_decode(std::string_view text) {
    // A "+" is a space only in what looks like a query string.
    const bool plus_is_space = text.find('=') != std::string_view::npos && text.find(' ') == std::string_view::npos;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '%') {
            // A digit missing at the end of the text yields -1, like a wrong one, so "%4" as the
            // last bytes fails without reading past the end.
            const int hi = i + 1 < text.size() ? hex_value(static_cast<unsigned char>(text[i + 1])) : -1;
            const int lo = i + 2 < text.size() ? hex_value(static_cast<unsigned char>(text[i + 2])) : -1;
            if (hi < 0 || lo < 0) {
                return std::unexpected(
                    fmt::format("“%” at character {} is not followed by two hex digits.", char_position(text, i)));
            }
            // The decoded byte is not looked at again, so "%2B" stays a plus even where a bare "+"
            // means a space.
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (ch == '+' && plus_is_space) {
            out.push_back(' ');
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

CodecResult<std::string> hex_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 2);
    // The high digit waiting for its partner, or -1. Separators do not end a pair, so "4 1" gives
    // the single byte 0x41.
    int pending = -1;
    std::size_t position = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = utf8::next(text, i);
        ++position;
        if (c == '\t' || c == '\n' || c == 0x0C || c == '\r' || c == ' ' || c == ',' || c == '-' || c == ':') continue;
        // Skips a "0x" prefix, so that "0x48, 0x69" reads as "Hi". The test must come before the
        // digit lookup, which would take the "0" as a digit and then fail on the "x".
        if (c == '0' && i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
            ++i;
            ++position;
            continue;
        }
        const int v = hex_value(c);
        if (v < 0) return std::unexpected(fmt::format("“{}” (character {}) is not a hex digit.", char_text(c), position));
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<char>(pending * 16 + v));
            pending = -1;
        }
    }
    if (pending >= 0) return std::unexpected(std::string("An odd number of hex digits."));
    return out;
}

void push_hex(std::string_view bytes, std::string& out) {
    for (const char ch : bytes) {
        // The unsigned value keeps the shift from giving a negative index into the digit table.
        const auto b = static_cast<unsigned char>(ch);
        out.push_back(kHexLower[b >> 4]);
        out.push_back(kHexLower[b & 15]);
    }
}

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each input byte is handled once, so the "&" of an inserted reference is not escaped again.
    for (const char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(ch); break;
        }
    }
    return out;
}

std::string html_unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        const std::size_t semi = text.find(';', amp + 1);
        // A reference name may have at most 11 bytes, so an ordinary "&" is not paired with a
        // semicolon far away.
        if (semi != std::string_view::npos && semi - amp - 1 <= 11) {
            if (auto c = named_reference(text.substr(amp + 1, semi - amp - 1))) {
                utf8::append(out, *c);
                // Resumes after the semicolon, so output is never decoded a second time:
                // "&amp;lt;" gives "&lt;", not "<".
                i = semi + 1;
                continue;
            }
        }
        // Only the "&" is copied and the search goes on right behind it, so a real reference
        // further on is still found: "&x&lt;" gives "&x<".
        out.push_back('&');
        i = amp + 1;
    }
    return out;
}

std::string json_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (b < 0x20) {
                out += "\\u00";
                out.push_back(kHexLower[b >> 4]);
                out.push_back(kHexLower[b & 15]);
            } else {
                out.push_back(ch);
            }
            break;
        }
    }
    return out;
}

CodecResult<std::string> json_unescape(std::string_view text) {
    // One pair of enclosing quotes is dropped, so both a whole JSON string and its bare inside are
    // accepted. The length test keeps a lone quote from counting as both ends.
    if (text.size() > 1 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char ch = text[i];
        if (ch != '\\') {
            out.push_back(ch);
            ++i;
            continue;
        }
        if (i + 1 == text.size()) return std::unexpected(std::string("The text ends with a lone backslash."));
        const char e = text[i + 1];
        switch (e) {
        case '"':
        case '\\':
        case '/': out.push_back(e); i += 2; continue;
        case 'b': out.push_back('\b'); i += 2; continue;
        case 'f': out.push_back('\f'); i += 2; continue;
        case 'n': out.push_back('\n'); i += 2; continue;
        case 'r': out.push_back('\r'); i += 2; continue;
        case 't': out.push_back('\t'); i += 2; continue;
        case 'u': break;
        default: {
            std::size_t j = i + 1;
            // Decodes the whole character after the backslash, so that the message does not quote
            // half of a multi-byte one.
            const char32_t c = utf8::next(text, j);
            return std::unexpected(fmt::format("“\\{}” is not a JSON escape.", char_text(c)));
        }
        }
        const auto unit = four_hex(text, i + 2);
        if (!unit) {
            // Name at most four characters of what followed the "\u".
            std::size_t j = i + 2;
            std::size_t taken = 0;
            while (j < text.size() && taken < 4) {
                utf8::next(text, j);
                ++taken;
            }
            return std::unexpected(fmt::format("“\\u{}” is not four hex digits.", text.substr(i + 2, j - (i + 2))));
        }
        i += 6;
        if (*unit >= 0xD800 && *unit <= 0xDBFF && i + 1 < text.size() && text[i] == '\\' && text[i + 1] == 'u') {
            const auto low = four_hex(text, i + 2);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                utf8::append(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
                i += 6;
                continue;
            }
        }
        // A surrogate without its partner has no UTF-8 form, so it is replaced rather than
        // reported as an error.
        utf8::append(out, (*unit >= 0xD800 && *unit <= 0xDFFF) ? utf8::kReplacement : static_cast<char32_t>(*unit));
    }
    return out;
}

std::string hex_dump_text(std::string_view bytes) {
    constexpr std::size_t kCap = 262144;
    std::string out;
    // The cap is tested before a row, so the last row is always whole. A row takes 77 bytes, so a
    // long input stops after 3405 rows, at 262185 bytes.
    for (std::size_t line = 0; line < bytes.size() && out.size() <= kCap; line += 16) {
        const std::string_view chunk = bytes.substr(line, 16);
        out += fmt::format("{:08x}  ", line);
        std::string hex;
        for (std::size_t k = 0; k < chunk.size(); ++k) {
            if (k > 0) hex.push_back(' ');
            push_hex(chunk.substr(k, 1), hex);
        }
        // A full row has 16 * 2 + 15 = 47 characters; filling up to 48 keeps the printable column
        // aligned under a short last row.
        hex.resize(48, ' ');
        out += hex;
        out += "  ";
        for (const char ch : chunk) {
            const auto b = static_cast<unsigned char>(ch);
            out.push_back(b >= 0x20 && b <= 0x7E ? ch : '.');
        }
        out.push_back('\n');
    }
    return out;
}

// json_escape leaves no bare quote, backslash or control character below 0x20, so adding the
// quotes is enough.
std::string json_quote_string(std::string_view text) { return "\"" + json_escape(text) + "\""; }

std::string csv_quote_comma(std::string_view value) {
    bool quote = value.find_first_of("\n\r\",") != std::string_view::npos;
    // White space at either end also forces quotes, as a reader may trim a bare field. An empty
    // value stays empty, without quotes.
    if (!quote && !value.empty()) quote = utf8::trim_white_space(value).size() != value.size();
    if (!quote) return std::string(value);
    std::string out = "\"";
    for (const char ch : value) {
        // A quote inside the field is doubled: a "b" becomes "a ""b""".
        if (ch == '"') out.push_back('"');
        out.push_back(ch);
    }
    out.push_back('"');
    return out;
}

std::string format_bin_bound(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // The limit keeps the cast within the range of long long, which would otherwise be undefined.
    // NaN and the infinities have been dealt with above.
    if (std::fabs(x) < 1e15 && x == std::trunc(x)) return fmt::format("{}", static_cast<long long>(x));
    // The fixed format always writes a point, so stripping zeros cannot reach the integer part:
    // 2.5 goes from "2.500000" to "2.5", and 1e15 loses its decimals and then the point.
    std::string s = fmt::format("{:.6f}", x);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

}  // namespace quorvel
