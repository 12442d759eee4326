// Auto-closing pairs over a table of keystrokes in several languages, in UTF-8 and UTF-16.
#include <gtest/gtest.h>

#include <functional>

#include "app/document/auto_pairs.h"
#include "file.h"
#include "support/source_kinds.h"

namespace quorvel {
namespace {

using T = LanguageTag;

// Empty text keeps the tree that new_untitled made, so enc has no effect then; the callers below
// pass at least one character.
std::unique_ptr<Document> document_over(const std::string& bytes, const Encoding& enc) {
    auto doc = Document::new_untitled(1, 1);
    if (!bytes.empty()) {
        const auto path = test::write_temp_file(test::to_bytes(bytes), "pairs");
        auto source = open_source(path, false);
        EXPECT_TRUE(source.has_value());
        doc->tree = PieceTree::open(*source, LineIndex::from_blocks(bytes.size(), {0}), enc);
    }
    // The expected texts write their breaks as \n, so the mode is fixed here and does not depend
    // on what the bytes hold.
    doc->line_breaks = LineBreakKind::Lf;
    doc->saved_modification_id = doc->modification_id;
    return doc;
}

// '|' marks the caret, '^' the anchor.
struct Marked {
    std::string bytes;
    // Byte offsets into the encoded bytes, not character counts.
    std::uint64_t anchor = 0, caret = 0;
};
// Strips the two marks and turns their places into byte offsets. "x ^ab| y" becomes "x ab y" with
// anchor 2 and caret 4 in UTF-8, and 4 and 8 in UTF-16. A text under test therefore cannot contain
// a literal '|' or '^'.
Marked mark(std::string_view written, const Encoding& enc) {
    std::string plain;
    std::optional<std::size_t> caret, anchor;
    for (const char c : written) {
        if (c == '|') caret = plain.size();
        else if (c == '^') anchor = plain.size();
        else plain += c;
    }
    // Encoding the prefix and measuring it gives the right offset in each encoding, without a rule
    // for the width of a character.
    const auto at = [&](std::size_t n) { return enc.encode(std::string_view(plain).substr(0, n)).size(); };
    // Without a '|' the caret goes to the end of the text.
    Marked m{enc.encode(plain), 0, at(caret.value_or(plain.size()))};
    // Without a '^' the anchor equals the caret, which means no selection.
    m.anchor = anchor ? at(*anchor) : m.caret;
    return m;
}

struct Key {
    enum Kind { Type, Backspace, Enter } kind;
    // Read for Type only; the other two kinds leave it empty.
    std::string text;
};
Key type(std::string t) { return {Key::Type, std::move(t)}; }
const Key backspace{Key::Backspace, {}};
const Key enter{Key::Enter, {}};

// What the text view does: the pair operation first, the plain edit when it did not handle it.
void press(Document& doc, const Key& key, Language lang) {
    // Because of the fallback a case states just the final text and selection, whichever of the
    // two calls produced them.
    switch (key.kind) {
    case Key::Type:
        if (!type_with_auto_pairs(doc, key.text, lang)) doc.type_text(key.text);
        break;
    case Key::Backspace:
        if (!backspace_pair(doc, lang)) doc.backspace();
        break;
    case Key::Enter:
        if (!enter_after_opener(doc, lang, "    ")) doc.insert_newline();
        break;
    }
}

TEST(AutoPairsTest, KeystrokesInLanguages) {
    struct Case {
        std::string name;
        Language language;
        std::string before;
        std::vector<Key> keys;
        std::string after;
    };
    const Language js = Language::of(T::JavaScript), rust = Language::of(T::Rust), py = Language::of(T::Python);
    const Language go = Language::of(T::Go), c = Language::of(T::C);
    // Both texts use the notation of mark(). The Enter cases show where the indent comes from:
    // after two blanks the unit of four passed by press() gives six, while a line indented with
    // one tab gets two tabs, not blanks.
    const std::vector<Case> cases{
        {"an opener at the line's end gets its partner", js, "f|\nx", {type("(")}, "f(|)\nx"},
        {"and the closer typed at once steps over", js, "f|\nx", {type("("), type(")")}, "f()|\nx"},
        {"an opener before a word comes alone", js, "|abc", {type("(")}, "(|abc"},
        {"an opener before a comma gets its partner", js, "f(|, 2)", {type("[")}, "f([|], 2)"},
        {"a quote after a letter comes alone", js, "a|", {type("\"")}, "a\"|"},
        {"a quote after a blank gets its partner", js, "a |", {type("\"")}, "a \"|\""},
        {"an apostrophe in Rust comes alone", rust, "x |", {type("'")}, "x '|"},
        {"a backtick in Python comes alone", py, "x |", {type("`")}, "x `|"},
        {"a backtick in Go pairs", go, "x |", {type("`")}, "x `|`"},
        {"a selection is wrapped and stays selected", js, "^abc|", {type("[")}, "[^abc|]"},
        {"a quote wraps too", js, "x ^ab| y", {type("\"")}, "x \"^ab|\" y"},
        {"Backspace between an empty pair deletes both", js, "(|)", {backspace}, "|"},
        {"Backspace between (x) deletes only the opener", js, "(|x)", {backspace}, "|x)"},
        {"Enter after a colon in Python goes one level deeper", py, "    if x:|", {enter}, "    if x:\n        |"},
        {"Enter between braces opens a block", c, "\tf() {|}", {enter}, "\tf() {\n\t\t|\n\t}"},
        {"Enter after a bracket without its closer", c, "  a(|", {enter}, "  a(\n      |"},
        {"Enter after a colon in C is plain", c, "  case 1:|", {enter}, "  case 1:\n  |"},
        {"plain text has no pairs", Language::of(T::Plain), "x |", {type("(")}, "x (|"},
        {"logs have no pairs", Language::of(T::Log), "(|)", {backspace}, "|)"},
        {"SQL has no pairs", Language::of(T::Sql), "x |", {type("'")}, "x '|"},
    };
    // The whole table runs once per encoding. The caret in "f(|)" is at byte 2 in UTF-8 but at
    // byte 4 in UTF-16, so code that steps by single bytes fails in the last two forms.
    const std::vector<std::pair<std::string, Encoding>> forms{
        {"UTF-8", Encoding{}}, {"UTF-16 LE", Encoding{0, EncodingKind::Utf16Le, false}},
        {"UTF-16 BE", Encoding{0, EncodingKind::Utf16Be, false}}};
    for (const auto& [form, enc] : forms) {
        for (const Case& k : cases) {
            SCOPED_TRACE(form + ": " + k.name);
            const Marked before = mark(k.before, enc), after = mark(k.after, enc);
            auto doc = document_over(before.bytes, enc);
            doc->set_selection(before.anchor, before.caret);
            // The keys share one document, so a later key meets what an earlier one left, as when
            // ")" steps over the partner that "(" brought.
            for (const Key& key : k.keys) press(*doc, key, k.language);
            // A failed read yields "?", which equals none of the expected texts and so fails the
            // case.
            EXPECT_EQ(doc->tree.read_vec(0, doc->text_length()).value_or("?"), after.bytes);
            EXPECT_EQ(doc->caret(), after.caret);
            // Checked apart from the caret, since a wrapped selection has to keep both ends.
            EXPECT_EQ(doc->anchor(), after.anchor);
        }
    }
}

TEST(AutoPairsTest, UndoTakesThePairAsOneStepAndReadOnlyDocumentsAreLeftAlone) {
    auto doc = document_over("f", Encoding{});
    // Behind the "f", at the end of the text, where an opener gets its partner.
    doc->set_caret(1);
    const Language js = Language::of(T::JavaScript);
    EXPECT_TRUE(type_with_auto_pairs(*doc, "(", js));
    EXPECT_EQ(doc->tree.read_vec(0, 3).value_or(""), "f()");
    doc->undo();
    // One undo takes both characters away; two separate steps would leave "f(" with length 2.
    EXPECT_EQ(doc->text_length(), 1u);
    doc->redo();
    EXPECT_EQ(doc->caret(), 2u) << "redo puts the caret between the two";
    // The caret now stands between "(" and ")", where backspace_pair would act on an editable
    // document.
    doc->set_read_only(true);
    EXPECT_FALSE(type_with_auto_pairs(*doc, "[", js));
    EXPECT_FALSE(backspace_pair(*doc, js));
    EXPECT_FALSE(enter_after_opener(*doc, js, "    "));
    EXPECT_FALSE(type_with_auto_pairs(*doc, "ab", js)) << "more than one character";
}

}  // namespace
}  // namespace quorvel
