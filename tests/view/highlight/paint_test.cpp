// Coloured ranges of visible rows: span offsets in the highlighter's UTF-8 text land on the
// right document bytes in every encoding, a byte-order mark included.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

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

// A JSON row scrolled far right is highlighted from a resume point near the screen, found from
// the points kept for the row in earlier frames, up to a little past the screen: every byte on
// screen gets the whole row's colour, in the first frame, in the next (from the kept points) and
// after an edit left of the screen that turns the strings inside out (the kept points are
// dropped). With all columns shown, the pieces are the whole row's from the lead on.
TEST(CodeRowsTest, AJsonRowResumedNearTheScreenHasTheWholeRowsColours) {
    const Language json = Language::of(T::Json);
    std::string records = "[";
    for (int i = 0; i < 1500; ++i) records += "{\"k\":[1,\"v" + std::to_string(i) + "\\\"q\\\\\",{\"n\":null}]},";
    records += "0]";
    std::string deep;
    while (deep.size() < 30000) deep += "{\"k\":[1,";
    std::string long_string = "[\"" + std::string(19900, 'x') + "\\\"" + std::string(500, 'y') + "\",true]";
    const std::string far_colon = std::string(20010, ' ') + "{\"key\"" + std::string(400, ' ') + ":1}";
    const std::pair<const char*, std::string> cases[] = {
        {"records with escapes across the lead and the screen's edge", records},
        {"deeply nested", deep},
        {"a string from far left across the screen", long_string},
        {"a key whose colon lies past the screen", far_colon},
    };
    using Pieces = std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>>;
    const auto colour_at = [](const Pieces& pieces, std::uint64_t offset) -> std::uint32_t {
        for (const auto& [start, end, kind] : pieces)
            if (start <= offset && offset < end) return kind;
        return ~0u;
    };
    for (const auto& [name, line] : cases) {
        SCOPED_TRACE(name);
        Document doc(1, {});
        doc.tree.replace(0, 0, line + "\n");
        doc.load_state.phase = LoadPhase::Ready;
        for (const std::uint32_t first : {20000u, 300u, 19800u}) {
            SCOPED_TRACE(first);
            for (int frame = 0; frame < 3; ++frame) {
                if (frame == 2) {
                    doc.replace_range(1, 1, "\"", EditKind::Typing);  // every string after it flips
                    ASSERT_EQ(doc.tree.len(), line.size() + 2);
                }
                const Pieces whole = pieces_of(doc, json);
                const Pieces near = pieces_of(doc, json, 1 << 20, first);
                const std::uint64_t row_end = doc.tree.len() - 1;
                const std::uint64_t shown = offset_at_column(doc.tree, 0, row_end, first - kHighlightLead).value();
                Pieces from_shown;
                for (const auto& p : whole)
                    if (std::get<1>(p) > shown) from_shown.push_back(p);
                EXPECT_EQ(near, from_shown) << "frame " << frame;
                // Eighty columns on screen: their bytes are coloured as in the whole row.
                const auto rows = visible_rows(doc.tree, 0, 1, false, 0);
                const CodePaint paint = paint_for(json);
                const CodeRows screen(&paint, doc, *rows, 1 << 20, first, 80);
                const std::uint64_t left = offset_at_column(doc.tree, 0, row_end, first).value();
                const std::uint64_t right = offset_at_column(doc.tree, 0, row_end, first + 80).value();
                ASSERT_LT(left, right);
                for (std::uint64_t at = left; at < right; ++at) {
                    const std::optional<std::uint32_t> colour = screen.colour(0, at);
                    ASSERT_EQ(colour ? *colour - 100 : ~0u, colour_at(whole, at)) << "frame " << frame << " at " << at;
                }
                if (frame < 2) {
                    EXPECT_LT(screen.pieces(0).size(), near.size()) << "nothing far past the screen is coloured";
                }
            }
            doc.undo();
        }
    }
}

}  // namespace
}  // namespace quorvel
