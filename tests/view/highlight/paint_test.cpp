// Coloured ranges of visible rows: span offsets in the highlighter's UTF-8 text land on the
// right document bytes in every encoding, a byte-order mark included.
#include <gtest/gtest.h>

#include <string>

#include "app/document/document.h"
#include "file.h"
#include "index.h"
#include "support/scratch_dir.h"
#include "view/highlight/paint.h"
#include "view/text_rows.h"

namespace quorvel {
namespace {

using T = LanguageTag;

CodePaint paint_for(Language language) {
    CodePaint p;
    p.language = language;
    for (std::uint8_t k = 0; k < kSpanKindCount; ++k) p.kinds[k] = 100 + k;  // the kind, readable back
    return p;
}

// The (start, end, kind) of the first row's pieces.
std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> pieces_of(Document& doc, Language language,
                                                                             std::uint64_t row_bytes = 1 << 20) {
    const auto rows = visible_rows(doc.tree, 0, 1, false, 0);
    const CodePaint paint = paint_for(language);
    const CodeRows coloured(&paint, doc, *rows, row_bytes);
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> out;
    for (const CodeRows::Piece& p : coloured.pieces(0)) out.emplace_back(p.start, p.end, p.colour - 100);
    return out;
}

struct Opened {
    test::ScratchDir dir{"paint"};
    Document doc{1, {}};
    Opened(const std::string& bytes, Encoding encoding) {
        auto source = open_source(dir.write("f", bytes), false);
        EXPECT_TRUE(source.has_value());
        auto index = LineIndex::from_blocks((*source)->size(), {0});
        CancelFlag cancel;
        build_line_index(**source, encoding, *index, cancel, RepaintNotifier{}, 1, 65536);
        doc.tree = PieceTree::open(*source, index, encoding);
        doc.load_state.phase = LoadPhase::Ready;
    }
};

std::string utf16le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST(CodeRowsTest, SpansLandOnTheirBytesInEveryEncoding) {
    const Language c = Language::of(T::C);
    using P = std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>;
    constexpr std::uint32_t type = 14, comment = 3;
    {
        Opened utf8("\xEF\xBB\xBFint x; // c\n", Encoding{3, EncodingKind::Utf8, false});
        EXPECT_EQ(pieces_of(utf8.doc, c), (std::vector<P>{{3, 6, type}, {10, 14, comment}})) << "after the mark";
    }
    {
        Opened wide(utf16le("int x; // c\n"), Encoding{2, EncodingKind::Utf16Le, false});
        EXPECT_EQ(pieces_of(wide.doc, c), (std::vector<P>{{2, 8, type}, {16, 24, comment}})) << "two bytes a character";
    }
    {
        Opened latin(std::string("int \xE9; // c\n"), Encoding{0, EncodingKind::Iso8859_1, false});
        EXPECT_EQ(pieces_of(latin.doc, c), (std::vector<P>{{0, 3, type}, {7, 11, comment}})) << "one byte, two in UTF-8";
    }
}

TEST(CodeRowsTest, OnlyTheStartOfALongRowIsHighlighted) {
    Document doc(1, {});
    std::string line;
    for (int i = 0; i < 200; ++i) line += "\"k\": 1, ";
    doc.tree.replace(0, 0, line + "\n");
    doc.load_state.phase = LoadPhase::Ready;
    const auto all = pieces_of(doc, Language::of(T::Json));
    const auto cut = pieces_of(doc, Language::of(T::Json), 100);
    EXPECT_GT(all.size(), cut.size());
    ASSERT_FALSE(cut.empty());
    for (std::size_t i = 0; i + 1 < cut.size(); ++i) EXPECT_EQ(cut[i], all[i]) << i;
    EXPECT_LE(std::get<1>(cut.back()), 100u);
}

}  // namespace
}  // namespace quorvel
