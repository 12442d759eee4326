/*
 * Decides from the characters beside the caret whether a key typed in a code document gets pair
 * treatment, and makes the edit if so. The entry functions read those neighbours through
 * char_before and char_after, take the closer from partner_of and let quote_allowed apply the
 * language's exceptions. A false answer is given before the document is touched, so the plain edit
 * can still follow. Changes go through replace_range, which leaves the caret behind the inserted
 * bytes. Where it belongs elsewhere, it is moved afterwards and the undo step's selection_after is
 * rewritten to match.
 */
#include "app/document/auto_pairs.h"

#include <utf8proc.h>

#include "utf8.h"

namespace quorvel {

namespace {

using T = LanguageTag;

bool backtick_pairs(Language l) {
    return l.tag == T::JavaScript || l.tag == T::TypeScript || l.tag == T::Go || l.tag == T::Shell;
}

// Whether `c` pairs in the language at all (the backtick and the apostrophe depend on it).
bool quote_allowed(char32_t c, Language l) {
    // Rust also writes an apostrophe in front of lifetimes, as in &'a str, where no closing one
    // belongs.
    if (c == U'`') return backtick_pairs(l);
    if (c == U'\'') return l.tag != T::Rust;
    return true;
}

// A quote is its own partner, so this alone cannot tell an opening quote from a closing one. A
// closing bracket has no partner and gives nullopt.
std::optional<char32_t> partner_of(char32_t c) {
    switch (c) {
    case U'(': return U')';
    case U'[': return U']';
    case U'{': return U'}';
    case U'"':
    case U'\'':
    case U'`': return c;
    default: return std::nullopt;
    }
}

bool is_closer(char32_t c) { return c == U')' || c == U']' || c == U'}' || c == U'"' || c == U'\'' || c == U'`'; }

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    if (c > 0x10FFFF) return false;
    // The two range checks rely on utf8proc numbering the letter categories LU to LO and the
    // number categories ND to NO consecutively. Combining marks lie between them and do not count.
    const auto cat = utf8proc_category(utf8proc_int32_t(c));
    return (cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO) ||
           (cat >= UTF8PROC_CATEGORY_ND && cat <= UTF8PROC_CATEGORY_NO);
}

// One decoded character and the byte range [start, end) it takes up in the tree.
struct NearChar {
    char32_t code_point = 0;
    std::uint64_t start = 0, end = 0;
};

std::optional<NearChar> char_before(const Document& doc, std::uint64_t p) {
    // Bytes ahead of text_start() are not text and must not be taken for a neighbour.
    if (p <= doc.text_start()) return std::nullopt;
    const std::uint64_t q = doc.tree.prev_char_offset(p);
    const auto bytes = doc.tree.read_vec(q, p);
    if (!bytes || bytes->empty()) return std::nullopt;
    return NearChar{doc.tree.encoding().decode_char(*bytes).code_point, q, p};
}

std::optional<NearChar> char_after(const Document& doc, std::uint64_t p) {
    if (p >= doc.text_length()) return std::nullopt;
    const std::uint64_t q = doc.tree.next_char_offset(p);
    const auto bytes = doc.tree.read_vec(p, q);
    if (!bytes || bytes->empty()) return std::nullopt;
    return NearChar{doc.tree.encoding().decode_char(*bytes).code_point, p, q};
}

std::string utf8_of(char32_t c) {
    std::string out;
    utf8::append(out, c);
    return out;
}

}  // namespace

// The order of LanguageTag matters here: a tag placed at or after C gets pairs, one placed before
// it does not, Json excepted.
bool language_has_pairs(Language l) { return l.tag == T::Json || l.tag >= T::C; }

bool type_with_auto_pairs(Document& doc, std::string_view text, Language language) {
    if (text.empty() || !language_has_pairs(language) || !doc.editable()) return false;
    std::size_t i = 0;
    const char32_t ch = utf8::next(text, i);
    if (i != text.size()) return false;  // more than one character
    const std::optional<char32_t> partner = partner_of(ch);
    const Encoding& enc = doc.tree.encoding();
    if (!doc.has_selection()) {
        const std::uint64_t p = doc.caret();
        const auto next = char_after(doc, p);
        // This must come before the pairing below, because a quote is opener and closer at once:
        // with the caret inside "" another " steps out instead of inserting two more. Stepping
        // over changes no text and records no undo step.
        if (is_closer(ch) && next && next->code_point == ch && quote_allowed(ch, language)) {
            doc.move_caret(next->end, false);
            return true;
        }
        if (!partner) return false;
        // A pair opens only at the end of the text, before white space or before one of these
        // characters. Typing ( in front of foo therefore yields (foo and not ()foo.
        if (next && !is_white_space(next->code_point)) {
            const char32_t n = next->code_point;
            if (n != U')' && n != U',' && n != U':' && n != U';' && n != U']' && n != U'}') return false;
        }
        if (ch == U'"' || ch == U'\'' || ch == U'`') {
            if (!quote_allowed(ch, language)) return false;
            // After a letter or digit a quote is likely an apostrophe or a closing one, as in
            // don't; after a backslash it is escaped, and after another quote it may be the third
            // of a triple.
            if (const auto prev = char_before(doc, p)) {
                const char32_t c = prev->code_point;
                if (is_alphanumeric(c) || c == U'"' || c == U'\'' || c == U'\\' || c == U'_' || c == U'`') return false;
            }
        }
        const std::string open = enc.encode(text);
        doc.replace_range(p, p, open + enc.encode(utf8_of(*partner)), EditKind::Typing);
        // replace_range left the caret behind the closer. With ( typed at offset 10 in UTF-8 it
        // stands at 12 and is moved to 11. push_undo merges further typing only if it starts at
        // selection_after, so that is corrected as well.
        doc.move_caret(p + open.size(), false);
        // The typing step ends between the two characters.
        if (!doc.undo_steps.empty()) doc.undo_steps.back().selection_after = SelectionPair{doc.anchor(), doc.caret()};
        return true;
    }
    const std::uint64_t s = doc.selection_start(), e = doc.selection_end();
    // A selection over the limit is left to the plain edit. The checks on neighbouring characters
    // apply only without a selection.
    if (!partner || e - s > kWrapLimit || !quote_allowed(ch, language)) return false;
    const auto selected = doc.tree.read_vec(s, e);
    if (!selected) return false;
    const std::string open = enc.encode(text);
    // The selected bytes are already in the document's encoding and go back unchanged; only the
    // two added characters are encoded.
    doc.replace_range(s, e, open + *selected + enc.encode(utf8_of(*partner)), EditKind::Other);
    // Keeps the same text selected inside the pair: 5 to 8 becomes 6 to 9 in UTF-8. The anchor
    // ends up at the start, whichever way the selection ran.
    doc.select_range(s + open.size(), e + open.size());
    if (!doc.undo_steps.empty()) doc.undo_steps.back().selection_after = SelectionPair{doc.anchor(), doc.caret()};
    return true;
}

bool backspace_pair(Document& doc, Language language) {
    if (!language_has_pairs(language) || !doc.editable() || doc.has_selection()) return false;
    const auto prev = char_before(doc, doc.caret());
    const auto next = char_after(doc, doc.caret());
    if (!prev || !next) return false;
    const auto partner = partner_of(prev->code_point);
    if (!partner || *partner != next->code_point || !quote_allowed(prev->code_point, language)) return false;
    // One edit covers both characters, so a single undo brings the pair back.
    doc.replace_range(prev->start, next->end, {}, EditKind::Deleting);
    return true;
}

bool enter_after_opener(Document& doc, Language language, std::string_view unit) {
    if (!language_has_pairs(language) || !doc.editable() || doc.has_selection()) return false;
    const std::uint64_t p = doc.caret();
    const auto prev = char_before(doc, p);
    if (!prev) return false;
    const char32_t c = prev->code_point;
    const bool bracket = c == U'(' || c == U'[' || c == U'{';
    const bool colon = c == U':' && (language.tag == T::Python || language.tag == T::Yaml);
    if (!bracket && !colon) return false;
    const Encoding& enc = doc.tree.encoding();
    const std::string indentation = doc.caret_row_indentation();
    // The first character of the row's own indentation decides: a row that starts with a TAB gets
    // one more TAB, whatever `unit` says.
    const bool tabbed = !indentation.empty() && enc.decode_char(indentation).code_point == U'\t';
    const std::string level = enc.encode(tabbed ? std::string_view("\t") : unit);
    const std::string br = doc.line_break_bytes();
    std::string inserted = br + indentation + level;
    // Taken before the closer's row is added, so the caret lands at the end of the indented middle
    // row. For {|} on a row indented by 4 spaces, with a 4-space unit and LF, the text inserted is
    // LF, 8 spaces, LF, 4 spaces, and the caret goes to p + 9.
    const std::uint64_t caret = p + inserted.size();
    if (bracket) {
        const auto next = char_after(doc, p);
        // A bracket has a partner in partner_of, so the dereference holds a value. A colon has
        // none, which is why this stays inside the bracket branch.
        if (next && next->code_point == *partner_of(c)) inserted += br + indentation;
    }
    doc.replace_range(p, p, inserted, EditKind::Other);
    doc.move_caret(caret, false);
    // An edit of kind Other does not merge with later typing, but redo puts the caret back from
    // selection_after.
    if (!doc.undo_steps.empty()) doc.undo_steps.back().selection_after = SelectionPair{doc.anchor(), doc.caret()};
    return true;
}

}  // namespace quorvel
