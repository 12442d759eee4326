// The body of the text-codec fuzz target, shared with the regression test that replays the
// kept inputs. Every codec and formatter runs over the whole input; the checks are the codecs'
// promises: encoders round-trip through their decoders, decoders fail only with their own
// messages (naming the character they name at the position they name), the formatters keep
// their layout. `check_codec_input` returns the first broken promise as a text, empty if none.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "codec.h"
#include "utf8.h"

namespace quorvel::fuzz {

namespace detail {

// The 1-based character `position` of `text` (characters as the decoders count them).
inline std::optional<std::string> char_at(std::string_view text, std::size_t position) {
    std::size_t i = 0;
    // `next` moves `i` past one whole character while `k` counts it, so position 3 of "aé%" is the
    // %, although that is the fourth byte. Position 0 never matches and ends in nullopt, as does a
    // position past the last character.
    for (std::size_t k = 1; i < text.size(); ++k) {
        const std::size_t at = i;
        const char32_t c = utf8::next(text, i);
        if (k == position) {
            // The character is rebuilt from its code point instead of being cut from the text, so
            // callers compare with what `utf8::next` read there.
            std::string s;
            utf8::append(s, c);
            (void)at;
            return s;
        }
    }
    return std::nullopt;
}

// Splits a message made from `before` {char} `middle` {number} `after`, as the decoders word
// them; false when the message has another form.
inline bool split_message(std::string_view msg, std::string_view before, std::string_view middle,
                          std::string_view after, std::string& chr, std::size_t& number) {
    // Keeps the three parts from overlapping and the length subtraction for `inner` from wrapping
    // below zero.
    if (msg.size() < before.size() + middle.size() + after.size()) return false;
    if (msg.substr(0, before.size()) != before || msg.substr(msg.size() - after.size()) != after) return false;
    const std::string_view inner = msg.substr(before.size(), msg.size() - before.size() - after.size());
    // Searching from the end ties `middle` to the number: whatever stands before its last
    // occurrence belongs to the character.
    const std::size_t m = inner.rfind(middle);
    if (m == std::string_view::npos) return false;
    chr = std::string(inner.substr(0, m));
    const std::string_view digits = inner.substr(m + middle.size());
    // Nineteen digits give at most 9999999999999999999, which still fits an unsigned 64-bit
    // number, so the sum below cannot wrap there. A false return from here on leaves `chr` already
    // written, so callers use the outputs only after true.
    if (digits.empty() || digits.size() > 19) return false;
    number = 0;
    for (char d : digits) {
        if (d < '0' || d > '9') return false;
        number = number * 10 + static_cast<std::size_t>(d - '0');
    }
    return true;
}

// A "“X” (character N) is ..." message must name the character that stands at N.
inline std::string check_named_char(std::string_view codec, std::string_view text, const std::string& msg,
                                    std::string_view tail, std::string_view other) {
    // `other` is the codec's one message that names no position, so there is nothing more to
    // compare.
    if (msg == other) return "";
    std::string chr;
    std::size_t n = 0;
    if (!split_message(msg, "“", "” (character ", tail, chr, n)) {
        return fmt::format("{}: unexpected message \"{}\"", codec, msg);
    }
    const auto at = char_at(text, n);
    // An empty `at` means the number is 0 or lies past the text's end, which breaks the promise
    // just as a different character does.
    if (!at || *at != chr) return fmt::format("{}: message \"{}\" names a character not at its position", codec, msg);
    return "";
}

// Runs each decoder on the raw input. Failing is allowed, so mostly the wording of the error is
// checked; the round trips check what a successful decoding yields.
inline std::string check_decoders(std::string_view text) {
    if (auto r = base64_decode(text); !r) {
        if (auto e = check_named_char("Base64", text, r.error(), ") is not Base64.", "The Base64 text is cut short.");
            !e.empty()) {
            return e;
        }
    }
    if (auto r = hex_decode(text); !r) {
        if (auto e = check_named_char("hex", text, r.error(), ") is not a hex digit.", "An odd number of hex digits.");
            !e.empty()) {
            return e;
        }
    }
    if (auto r = url_decode(text); !r) {
        std::string chr;
        std::size_t n = 0;
        // "“%” at character N is not followed by two hex digits."
        const std::string& msg = r.error();
        // `chr` is compared only after the split has succeeded and filled it; this message always
        // names the percent sign itself.
        if (!split_message(msg, "“", "” at character ", " is not followed by two hex digits.", chr, n) || chr != "%") {
            return fmt::format("URL: unexpected message \"{}\"", msg);
        }
        if (char_at(text, n) != std::optional<std::string>("%")) return "URL: the message's position holds no %";
    } else if (text.find('%') == std::string_view::npos && r->size() != text.size()) {
        // Only %XX sequences shorten a text, three bytes to one, so without a % the decoded length
        // must equal the input's.
        return "URL: a text without % changed length";
    }
    if (auto r = json_unescape(text); !r) {
        const std::string& msg = r.error();
        // These messages carry no position, so only their fixed start and end are compared and the
        // quoted escape between them may be anything.
        const bool known = msg == "The text ends with a lone backslash." ||
                           (msg.starts_with("“\\") && msg.ends_with("” is not a JSON escape.")) ||
                           (msg.starts_with("“\\u") && msg.ends_with("” is not four hex digits."));
        if (!known) return fmt::format("JSON: unexpected message \"{}\"", msg);
    } else if (utf8::is_valid(text) && !utf8::is_valid(*r)) {
        // Invalid input may come out invalid; the promise holds only for input that was valid
        // UTF-8 to begin with.
        return "JSON: valid text unescaped to invalid UTF-8";
    }
    const std::string html = html_unescape(text);
    if (html.size() > text.size()) return "HTML: unescaping grew the text";
    if (utf8::is_valid(text) && !utf8::is_valid(html)) return "HTML: valid text unescaped to invalid UTF-8";
    return "";
}

inline std::string check_round_trips(std::string_view text) {
    const std::string b64 = base64_encode(text);
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 = 2
    // groups and 8 characters, and empty text gives 0.
    if (b64.size() != (text.size() + 2) / 3 * 4) return "Base64: wrong encoded length";
    if (b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") != std::string::npos) {
        return "Base64: character outside the alphabet";
    }
    if (auto back = base64_decode(b64); !back || *back != text) return "Base64: no round trip";
    // The op trims white space before decoding, which cannot matter here because the check above
    // has ruled out white space in `b64`.
    if (auto back = apply_codec(TextOp::B64Decode, b64); !back || *back != text) return "Base64 op: no round trip";

    const std::string url = url_encode(text);
    // The % is in the permitted set because it starts each escape; whether the escapes are right
    // is left to the round trip.
    if (url.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%") !=
        std::string::npos) {
        return "URL: unreserved character left in the encoding";
    }
    if (auto back = url_decode(url); !back || *back != text) return "URL: no round trip";

    std::string hex;
    push_hex(text, hex);
    if (hex.size() != 2 * text.size()) return "hex: wrong encoded length";
    if (auto back = hex_decode(hex); !back || *back != text) return "hex: no round trip";
    if (auto op = apply_codec(TextOp::HexEncode, text); !op || *op != hex) return "hex op differs from push_hex";

    const std::string html = html_escape(text);
    // The & is not in this set because the escapes themselves start with it. An & left bare where
    // it reads as an escape shows up in the round trip below.
    if (html.find_first_of("<>\"'") != std::string::npos) return "HTML: special character left in the escape";
    if (html_unescape(html) != text) return "HTML: no round trip";

    const std::string json = json_escape(text);
    // The bytes must be read as unsigned: where char is signed, 0xC3 would be -61 and pass for a
    // control character.
    for (unsigned char c : json) {
        if (c < 0x20) return "JSON: control character left in the escape";
    }
    if (auto back = json_unescape(json); !back || *back != text) return "JSON: no round trip";
    const std::string quoted = json_quote_string(text);
    if (quoted != "\"" + json + "\"") return "JSON: quoting is not the escape in quotes";
    // The decoder has to accept both forms, the bare escape above and the same text inside its
    // surrounding quotes.
    if (auto back = json_unescape(quoted); !back || *back != text) return "JSON: quoted text does not round-trip";
    return "";
}

inline std::string check_formatters(std::string_view text) {
    // Hex dump: fixed columns, 16 bytes a line, the cap reached only after 256 KiB of text.
    const std::string dump = hex_dump_text(text);
    std::size_t lines = 0, at = 0;
    while (at < dump.size()) {
        const std::size_t nl = dump.find('\n', at);
        if (nl == std::string::npos) return "dump: last line without LF";
        const std::string_view line = std::string_view(dump).substr(at, nl - at);
        const std::size_t first = lines * 16;
        // The last line holds what is left: 20 bytes make one line of 16 and one of 4, so the
        // expected widths are 76 and 64.
        const std::size_t count = std::min<std::size_t>(16, text.size() - first);
        if (line.size() != 8 + 2 + 48 + 2 + count) return fmt::format("dump: line {} has the wrong width", lines);
        if (line.substr(0, 8) != fmt::format("{:08x}", first)) return "dump: wrong offset";
        ++lines;
        at = nl + 1;
    }
    const std::size_t full = (text.size() + 15) / 16;
    // The count rounds up, so 17 bytes allow two lines and empty text allows none.
    if (lines > full) return "dump: more lines than bytes";
    // The cap is measured on the dump, not on the input. A full line takes 77 bytes with its LF,
    // so missing lines are accepted only once 3405 lines (262185 bytes) have been written.
    if (lines < full && dump.size() <= 262144) return "dump: cut before the cap";

    // CSV: a quoted field unquotes to the value; an unquoted one needed no quotes.
    const std::string csv = csv_quote_comma(text);
    if (csv != text) {
        // The length test comes first so that a single quote character cannot count as both the
        // opening and the closing quote.
        if (csv.size() < 2 || csv.front() != '"' || csv.back() != '"') return "CSV: changed but not quoted";
        std::string back;
        for (std::size_t i = 1; i + 1 < csv.size(); ++i) {
            back.push_back(csv[i]);
            // A doubled quote stands for one: the field "a""b" gives back a"b, the second quote
            // being skipped. Reading `i + 1` stays in range because the loop stops before the
            // closing quote.
            if (csv[i] == '"') {
                if (csv[i + 1] != '"') return "CSV: lone quote inside a field";
                ++i;
            }
        }
        if (back != text) return "CSV: quoted field does not give the value back";
    } else if (text.find_first_of("\n\r\",") != std::string_view::npos) {
        return "CSV: special character left unquoted";
    }

    // Bin bound of the first eight bytes read as a float: reads back within its six decimals.
    if (text.size() >= 8) {
        double x = 0;
        // Copying the bytes avoids a misaligned read, and since any bit pattern can arrive, NaN
        // and the infinities have to be sorted out first.
        std::memcpy(&x, text.data(), sizeof x);
        const std::string s = format_bin_bound(x);
        // NaN needs its own branch because every ordered comparison with it is false, so the
        // tolerance test below would let any text pass.
        if (std::isnan(x)) {
            if (s != "NaN") return "bin bound: NaN";
        } else if (std::isinf(x)) {
            if (s != (x > 0 ? "inf" : "-inf")) return "bin bound: infinity";
        } else {
            char* end = nullptr;
            const double y = std::strtod(s.c_str(), &end);
            // `strtod` stops at the first character it cannot use, so `end` must have reached the
            // end of the string.
            if (end != s.c_str() + s.size()) return fmt::format("bin bound: \"{}\" is not a number", s);
            // Whole numbers of this size are exact in a double, so they must read back exactly,
            // without the tolerance used below.
            if (std::fabs(x) < 1e15 && x == std::trunc(x) && y != x) return "bin bound: whole number changed";
            // Half a unit of the sixth decimal is allowed for rounding: 0.1234567 written as
            // 0.123457 is off by 3e-7. The relative part covers large values, where neighbouring
            // doubles lie further apart than that.
            if (std::fabs(y - x) > 5e-7 + std::fabs(x) * 1e-15) return fmt::format("bin bound: \"{}\" for {}", s, x);
            if (!s.empty() && s.back() == '.') return "bin bound: trailing point";
        }
    }
    return "";
}

}  // namespace detail

// The first failing check ends the run, so later ones may build on earlier ones. Exceptions are
// turned into texts too, so the caller sees every failure in the same form.
inline std::string check_codec_input(std::string_view text) {
    try {
        if (auto e = detail::check_decoders(text); !e.empty()) return e;
        const std::string_view trimmed = utf8::trim_white_space(text);
        // Whole results are compared, errors included, so a position named in an error must count
        // from the trimmed text. The JSON op below is held to the untrimmed text instead.
        if (apply_codec(TextOp::B64Decode, text) != base64_decode(trimmed)) return "Base64 op does not trim";
        if (apply_codec(TextOp::UrlDecode, text) != url_decode(trimmed)) return "URL op does not trim";
        if (apply_codec(TextOp::JsonUnescape, text) != json_unescape(text)) return "JSON op differs";
        // `SortAsc` stands in for the operations that are not codecs: it must be refused with
        // exactly this error, whatever the input.
        if (apply_codec(TextOp::SortAsc, text) != CodecResult<std::string>(std::unexpected("not a decoding"))) {
            return "an op outside the codecs was run";
        }
        if (auto e = detail::check_round_trips(text); !e.empty()) return e;
        if (auto e = detail::check_formatters(text); !e.empty()) return e;
        return "";
    } catch (const std::exception& e) {
        return fmt::format("exception: {}", e.what());
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace quorvel::fuzz
