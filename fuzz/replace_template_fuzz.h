// The body of the replacement-text fuzz target (see replace_template_fuzz.cpp for what it checks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "replace.h"

namespace quorvel::fuzz {

// The canonical spelling of template parts: literal "$" doubled, references braced.
inline std::string render_template(const std::vector<TemplatePart>& parts) {
    // A part list that came from parse_template must survive being written here and parsed again,
    // so each kind gets the one spelling that can't be read as another part.
    std::string out;
    for (const TemplatePart& p : parts) {
        switch (p.kind) {
        case TemplatePart::Kind::Text:
            for (const char c : p.text) {
                // Text "a$b" becomes "a$$b"; a single "$" could be read back as the start of a
                // reference.
                if (c == '$') out.push_back('$');
                out.push_back(c);
            }
            break;
        // Braces keep the number apart from text that follows: group 1 and then the text "2" gives
        // "${1}2", which can't be taken for group 12.
        case TemplatePart::Kind::Group: out += "${" + std::to_string(p.number) + "}"; break;
        case TemplatePart::Kind::Name: out += "${" + p.text + "}"; break;
        }
    }
    return out;
}

inline void check(bool ok) {
    if (!ok) __builtin_trap();
}

inline void run_replace_template(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // With no NUL, find gives npos: the whole input is the replacement text and the document is
    // empty.
    const std::size_t nul = input.find('\0');
    const std::string_view typed = input.substr(0, nul);
    const std::string_view doc_text = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    for (const bool regex : {false, true}) {
        const Replacement r = parse_replacement(typed, regex);
        check(r.text.size() <= typed.size());
        check(r.needs_expansion == (regex && r.text.find('$') != std::string::npos));
    }

    const std::vector<TemplatePart> parts = parse_template(typed);
    // Neighbouring literals must arrive as one Text part, since the comparison below is made part
    // by part.
    for (std::size_t i = 1; i < parts.size(); ++i)
        check(!(parts[i].kind == TemplatePart::Kind::Text && parts[i - 1].kind == TemplatePart::Kind::Text));
    check(parse_template(render_template(parts)) == parts);

    // Expansion over a small in-memory document with numbered and named groups.
    PieceTree text;
    text.replace(0, 0, doc_text.substr(0, 4096));
    // Compiled once and kept for later inputs. Group n is optional and the alternatives exclude
    // each other, so a match can leave groups unset.
    static const auto matcher = Matcher::compile({"(\\w)(?P<n>\\d)?|(x)", true, true, false, false}, Encoding{});
    check(matcher.has_value());
    const Replacement r = parse_replacement(typed, true);
    std::vector<MatchSpan> spans;
    LastMatch last;
    const std::optional<std::string> bytes = text.read_vec(0, text.len());
    check(bytes.has_value());
    // Matches are gathered first and expanded afterwards; the callback returns false on the 64th,
    // which bounds the work per input.
    matcher->for_each_match(*bytes, 0, 0, bytes->size() + 1, bytes->size(), last, [&](std::uint64_t s, std::uint64_t e) {
        spans.push_back({s, e});
        return spans.size() < 64;
    });
    Replacer replacer(*matcher, r);
    for (const MatchSpan& m : spans) {
        std::string out;
        replacer.expand(text, m.start, m.end, out);
        if (r.text.find('$') == std::string::npos) check(out == r.text);
        // Every match expands, unless the pattern is one that no engine can run on it.
        const auto utf8 = expand_match_template(*matcher, text, m.start, m.end, r);
        check(!utf8 || utf8->has_value());
    }
}

}  // namespace quorvel::fuzz
