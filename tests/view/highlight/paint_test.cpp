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
                                                                             std::uint64_t row_bytes = 1 << 20,
                                                                             std::uint32_t first_column = 0) {
    const auto rows = visible_rows(doc.tree, 0, 1, false, 0);
    const CodePaint paint = paint_for(language);
    const CodeRows coloured(&paint, doc, *rows, row_bytes, first_column);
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

// Scrolled far right on a long row, only the text from a little left of the screen is
// highlighted, with the state the text before it carries (an open comment, the nesting of
// JSON): what shows there is coloured exactly as when the whole row is highlighted.
TEST(CodeRowsTest, ARowScrolledFarRightIsHighlightedFromNearTheScreen) {
    struct Case {
        const char* name;
        Language language;
        std::string line;
    };
    std::string json = "[";
    for (int i = 0; i < 1500; ++i) json += "{\"k\":[1,\"v" + std::to_string(i) + "\",{\"n\":null}]},";
    json += "0]";
    const Case cases[] = {
        {"JSON", Language::of(T::Json), json},
        {"a comment opened left of the screen", Language::of(T::C), "/*" + std::string(30000, 'x') + "*/ int x; // end"},
    };
    constexpr std::uint32_t kFirst = 20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc(1, {});
        doc.tree.replace(0, 0, c.line + "\n");
        doc.load_state.phase = LoadPhase::Ready;
        const auto whole = pieces_of(doc, c.language);
        for (int frame = 0; frame < 2; ++frame) {  // the second from the kept state
            const auto near = pieces_of(doc, c.language, 1 << 20, kFirst);
            ASSERT_FALSE(near.empty());
            const std::uint64_t lead_start = kFirst - kHighlightLead;
            EXPECT_GE(std::get<1>(near.front()), lead_start) << "nothing far left of the screen is highlighted";
            EXPECT_LE(std::get<0>(near.front()), kFirst);
            // From the screen's left edge on, the same pieces as the whole row's.
            std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> shown_near, shown_whole;
            for (const auto& p : near)
                if (std::get<0>(p) >= kFirst) shown_near.push_back(p);
            for (const auto& p : whole)
                if (std::get<0>(p) >= kFirst) shown_whole.push_back(p);
            EXPECT_EQ(shown_near, shown_whole);
            // A piece that runs into the screen from the left keeps its colour there.
            const auto covering = [&](const auto& list) {
                for (const auto& p : list)
                    if (std::get<0>(p) <= kFirst && kFirst < std::get<1>(p)) return std::get<2>(p);
                return ~0u;
            };
            EXPECT_EQ(covering(near), covering(whole));
        }
    }
}

}  // namespace
}  // namespace quorvel
