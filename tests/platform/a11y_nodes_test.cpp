// The text a client reads from the accessibility nodes: a text area's runs joined into its
// visible rows, the caret and the selection as character offsets, and characters a client's
// strings cannot carry.
#include <gtest/gtest.h>

#include "platform/a11y_nodes.h"

namespace quorvel::platform {
namespace {

// A run of plain one-byte characters 10 points wide, on the row at `top`.
A11yNode run(std::size_t parent, std::string value, float top) {
    A11yNode n;
    n.id = "run";
    n.parent = parent;
    n.role = A11yRole::TextRun;
    n.left = 50;
    n.top = top;
    n.bottom = top + 20;
    for (std::size_t i = 0; i < value.size(); ++i) {
        n.character_lengths.push_back(1);
        n.character_positions.push_back(10.0f * float(i));
        n.character_widths.push_back(value[i] == '\n' ? 0 : 10);
    }
    n.right = n.left + 10.0f * float(value.size());
    n.value = std::move(value);
    return n;
}

A11yTree area_with(const std::vector<std::pair<std::string, bool>>& runs) {
    A11yTree tree;
    A11yNode area;
    area.role = A11yRole::MultiLineText;
    const std::size_t parent = tree.add(area);
    float top = 0;
    for (const auto& [value, continues_line] : runs) {
        A11yNode r = run(parent, value, top);
        if (continues_line) {
            r.previous = tree.nodes.size() - 1;
            tree.nodes.back().next = tree.nodes.size();
        } else {
            top += 20;
            r.top = top;
            r.bottom = top + 20;
        }
        tree.add(std::move(r));
    }
    return tree;
}

TEST(A11yNodesTest, TextAreaJoinsItsRunsIntoTheScreensRows) {
    // Row 1 ends with its break; row 2 is two runs of one line cut at the edge (no break of
    // its own); row 3 is the last.
    A11yTree tree = area_with({{"ab\n", false}, {"cd", false}, {"ef", true}, {"gh", false}});
    tree.nodes[0].focus = A11yRunPosition{3, 1};   // between e and f
    tree.nodes[0].anchor = A11yRunPosition{1, 2};  // at the end of the first row, before its break
    const A11yText t = a11y_text_of(tree, 0);
    EXPECT_EQ(t.utf8, "ab\ncdef\ngh");
    EXPECT_EQ(t.line_starts, (std::vector<std::size_t>{0, 3, 8}));
    EXPECT_EQ(t.caret, 6u);
    ASSERT_TRUE(t.selection);
    EXPECT_EQ(*t.selection, (std::pair<std::size_t, std::size_t>{2, 6}));
    EXPECT_EQ(t.slice(3, 8), "cdef\n");
    // Where the characters stand: the second run of row 2 goes on from its own left edge, and
    // the added break sits after the row's last character, without width.
    EXPECT_EQ(t.boxes[5], (A11yBox{50, 40, 10, 20}));
    EXPECT_EQ(t.boxes[7], (A11yBox{70, 40, 0, 20}));
}

TEST(A11yNodesTest, CaretWithoutASelectionAndAnAreaWithoutRuns) {
    A11yTree tree = area_with({{"x\n", false}});
    tree.nodes[0].focus = tree.nodes[0].anchor = A11yRunPosition{1, 1};
    A11yText t = a11y_text_of(tree, 0);
    EXPECT_EQ(t.caret, 1u);
    EXPECT_FALSE(t.selection) << "an empty selection is none";
    tree.nodes[0].focus = A11yRunPosition{7, 0};  // a node that is no run of this area
    EXPECT_FALSE(a11y_text_of(tree, 0).caret);

    A11yTree empty = area_with({});
    t = a11y_text_of(empty, 0);
    EXPECT_EQ(t.characters(), 0u);
    EXPECT_EQ(t.utf8, "");
    EXPECT_EQ(t.line_starts, (std::vector<std::size_t>{0}));
}

TEST(A11yNodesTest, CharactersAClientCannotCarryReadAsReplacements) {
    struct Case {
        const char* name;
        std::string value;
        std::vector<std::uint8_t> lengths;
        std::string read;
        std::size_t characters;
    };
    const Case cases[] = {
        {"NUL in the text", std::string("a\0b", 3), {1, 1, 1}, "a\xEF\xBF\xBD" "b", 3},
        {"multi-byte characters", "\xC3\xA9\xE2\x82\xAC", {2, 3}, "\xC3\xA9\xE2\x82\xAC", 2},
        {"a cut sequence", "a\xE2\x82", {1, 2}, "a\xEF\xBF\xBD", 2},
        {"a stray continuation byte", "\x80z", {1, 1}, "\xEF\xBF\xBDz", 2},
        {"no lengths given", "\xC3\xA9x", {}, "\xC3\xA9x", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        A11yTree tree;
        A11yNode status;
        status.role = A11yRole::Status;
        status.value = c.value;
        status.character_lengths = c.lengths;
        tree.add(status);
        const A11yText t = a11y_text_of(tree, 0);
        EXPECT_EQ(t.utf8, c.read);
        EXPECT_EQ(t.characters(), c.characters);
        EXPECT_EQ(t.byte_of.size(), c.characters + 1);
    }
}

}  // namespace
}  // namespace quorvel::platform
