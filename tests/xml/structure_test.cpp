/*
 * Checks how XML is walked by byte offsets in a piece tree: finding the root, listing an element's
 * children in batches, and turning offsets into element paths and back. `open_xml_root` yields the
 * offset that `list_xml_children` starts from, and a cursor from one batch resumes the next. Many
 * texts run through the tree and window pairs of `JsonTexts`, so a result must not depend on how
 * the text is cut up for reading. Failures come back as values, and the tests compare their
 * messages word for word.
 */
#include "xml/structure.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json_text.h"

namespace quorvel {
namespace {

using test::add_text;
using test::JsonTexts;

// A child in a form that can be compared: the label is copied out of the pointer that the batch
// holds, and the range excludes `end`.
struct Listed {
    std::string label;
    std::uint64_t start, end;
    ChildKind kind;
    friend bool operator==(const Listed&, const Listed&) = default;
};
// Lets GoogleTest print readable values when two lists differ; it is found because it shares the
// namespace of `Listed`.
std::ostream& operator<<(std::ostream& os, const Listed& l) {
    return os << l.label << " [" << l.start << "," << l.end << ") kind " << static_cast<int>(l.kind);
}

// Returns the first error's message, or an empty string on success. `out` is appended to, so it
// should come in empty. The limit of 100 is above what the cases hold, so one batch is enough and
// its cursor is ignored.
std::string list_all(const PieceTree& tree, std::size_t window, std::vector<Listed>& out) {
    auto root = open_xml_root(tree, CancelFlag(), window);
    if (!root) return root.error().message;
    auto batch = list_xml_children(tree, *root, ChildCursor::fresh(), 100, CancelFlag(), window);
    if (!batch) return batch.error().message;
    for (const auto& c : batch->children) out.push_back({*c.name, c.start, c.end, c.kind});
    return "";
}

TEST(XmlStructure, RootAndChildrenInEveryWindow) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
        std::vector<Listed> children;
    };
    // Three traps for a plain search: the `>` inside the quotes does not end the tag, the `</c>`
    // inside CDATA does not close the element, and the `<d>` in the comment is no child. So `b`
    // ends at 15 and `c` at 39.
    const std::string tricky = "<a><b x=\"1>2\"/><c>t<![CDATA[</c>]]></c><!-- <d> --></a>";
    // A child counts as `Object` when it holds an element of its own; text alone leaves it
    // `Other`. A child without an end tag is an error, but a parent without one still lists its
    // children. The mismatch is reported at byte 10, just past the `</c>` that begins at 6. In
    // labels, runs of blanks and line breaks become one space.
    const Case cases[] = {
        {"prolog and self-closing root", "<?xml version=\"1.0\"?><!-- c --><!DOCTYPE r [<!ELEMENT r ANY>]><r/>", "", {}},
        {"markup inside", tricky, "", {{"b x=\"1>2\"", 3, 15, ChildKind::Other}, {"c", 15, 39, ChildKind::Other}}},
        {"nested child", "<a><b><c/></b></a>", "", {{"b", 3, 14, ChildKind::Object}}},
        {"mismatched end tag", "<a><b></c></a>", "</c> does not match <b> at byte 10", {}},
        {"child never closed", "<a><b>", "<b> is never closed", {}},
        {"parent never closed", "<a><b/><c></c>", "", {{"b", 3, 7, ChildKind::Other}, {"c", 7, 14, ChildKind::Other}}},
        {"comment never ends", "<a><!-- x", "--> is missing at the end of the file", {}},
        {"tag never ends", "<a><b x='1'", "a tag does not end", {}},
        {"declaration never ends", "<!DOCTYPE [ <a>", "a declaration does not end", {}},
        {"no element", "just text <!-- c -->", "no element in the file", {}},
        {"label of a tag over two lines", "<r><item  id=\"7\"\n kind='a' /></r>", "",
         {{"item id=\"7\" kind='a'", 3, 29, ChildKind::Other}}},
    };
    for (const auto& c : cases) {
        JsonTexts texts(c.text);
        for (const auto& t : texts.cases()) {
            SCOPED_TRACE(std::string(c.name) + " / " + t.name);
            std::vector<Listed> out;
            EXPECT_EQ(list_all(t.tree, t.window, out), c.error);
            if (c.error.empty()) {
                EXPECT_EQ(out, c.children);
            }
        }
    }
    // The XML declaration is 21 bytes, the comment 10 and the document type 31, which puts the
    // root at 62. The `>` of the inner `<!ELEMENT` must not end the outer declaration.
    EXPECT_EQ(*open_xml_root(add_text("<?xml version=\"1.0\"?><!-- c --><!DOCTYPE r [<!ELEMENT r ANY>]><r/>"), CancelFlag()),
              62u);
}

TEST(XmlStructure, LongTagsEncodingsAndBatches) {
    // The closing slash lies thousands of bytes past what the label keeps, so the end must come
    // from the whole tag and not from the cut label: 99 bytes and an ellipsis.
    const std::string long_tag = "<r><big a=\"" + std::string(5000, 'x') + "\"/></r>";
    auto batch = list_xml_children(add_text(long_tag), 0, ChildCursor::fresh(), 10, CancelFlag());
    ASSERT_TRUE(batch) << batch.error().message;
    ASSERT_EQ(batch->children.size(), 1u);
    EXPECT_EQ(batch->children[0].end, long_tag.size() - 4);  // still self-closing
    EXPECT_TRUE(batch->children[0].name->ends_with("…"));
    EXPECT_EQ(batch->children[0].name->size(), 99u + std::string("…").size());

    const Encoding utf16{2, EncodingKind::Utf16Le, false};
    EXPECT_EQ(open_xml_root(add_text("\xFF\xFE<\0a\0/\0>\0", utf16), CancelFlag()).error().message,
              "XML in UTF-16 is not supported here");
    const Encoding marked{3, EncodingKind::Utf8, false};
    // Offsets count from the start of the file, so the three bytes of the mark are included.
    EXPECT_EQ(*open_xml_root(add_text("\xEF\xBB\xBF<a/>", marked), CancelFlag()), 3u);

    // Batches of two over five children, resumed; exactly filling a batch gives a cursor and
    // then nothing.
    const std::string five = "<r><i/><i/><i/><i/></r>";
    auto first = list_xml_children(add_text(five), 0, ChildCursor::fresh(), 2, CancelFlag());
    ASSERT_TRUE(first);
    // The children begin at 3, 7, 11 and 15, so the cursor holds the offset of the third and its
    // ordinal, 2, counted from 0. Each call here builds its own tree; the cursor alone carries the
    // place.
    EXPECT_EQ(first->next, (ChildCursor{11, 2, ChildContainer::Array}));
    auto second = list_xml_children(add_text(five), 0, first->next, 2, CancelFlag());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->children.size(), 2u);
    EXPECT_EQ(second->children[1].ordinal, 3u);
    // The batch stops when it is full without looking ahead to `</r>`, so a caller must go on
    // until `is_end()` and accept an empty batch.
    EXPECT_FALSE(second->next.is_end());
    auto third = list_xml_children(add_text(five), 0, second->next, 2, CancelFlag());
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->children.empty());
    EXPECT_TRUE(third->next.is_end());

    CancelFlag cancel;
    cancel.set();
    EXPECT_TRUE(list_xml_children(add_text(five), 0, ChildCursor::fresh(), 2, cancel).error().is_cancelled());
}

// Offset 51 is the text `2` of the second price, and 20 lies inside the first `<price>` tag
// itself, which already belongs to the element. Indexes count from 1 among siblings of the same
// name, and the first is printed without one.
TEST(XmlPaths, OffsetsAndLookups) {
    //                        0         1         2         3         4         5         6
    //                        0123456789012345678901234567890123456789012345678901234567890123456789
    const std::string doc = "<catalog><item><price>1</price></item><item><price>2</price></item></catalog>";
    JsonTexts texts(doc);
    for (const auto& t : texts.cases()) {
        SCOPED_TRACE(t.name);
        auto at = xml_path_at_offset(t.tree, 51, CancelFlag(), t.window);
        ASSERT_TRUE(at) << at.error().message;
        EXPECT_EQ(format_element_path(*at), "/catalog/item[2]/price");
        EXPECT_EQ(format_element_path(*xml_path_at_offset(t.tree, 20, CancelFlag(), t.window)), "/catalog/item/price");
        EXPECT_EQ(format_element_path(*xml_path_at_offset(t.tree, 2, CancelFlag(), t.window)), "/catalog");

        auto found = find_xml_path(t.tree, *parse_xml_path("catalog/item[2]/price"), CancelFlag(), t.window);
        ASSERT_TRUE(found) << found.error().message;
        // The range found covers the element with both its tags, here 44 up to 60.
        EXPECT_EQ(doc.substr(found->first, found->second - found->first), "<price>2</price>");
        EXPECT_EQ(find_xml_path(t.tree, *parse_xml_path("catalog/item[3]"), CancelFlag(), t.window).error().message,
                  "no /item[3] in /catalog");
        EXPECT_EQ(find_xml_path(t.tree, *parse_xml_path("root"), CancelFlag(), t.window).error().message,
                  "the root element is <catalog>");
        EXPECT_EQ(find_xml_path(t.tree, {}, CancelFlag(), t.window).error().message, "the path is empty");
        auto whole = find_xml_path(t.tree, *parse_xml_path("catalog"), CancelFlag(), t.window);
        EXPECT_EQ(whole->second, doc.size());
    }
    EXPECT_EQ(parse_xml_path("a/b[+2]/")->size(), 3u);
    EXPECT_EQ((*parse_xml_path("a/b[+2]/"))[1], (XmlPathStep{"b", 2}));
    // A slash at the end adds a step with an empty name, and a step without brackets gets index 1.
    EXPECT_EQ((*parse_xml_path("a/b[+2]/"))[2], (XmlPathStep{"", 1}));
    EXPECT_EQ(parse_xml_path("a/item[0]").error().message, "not an index: [0]");
    EXPECT_EQ(parse_xml_path("item[x").error().message, "not an index: [x");
    EXPECT_EQ(parse_xml_path("item[]").error().message, "not an index: []");
    EXPECT_EQ(format_element_path({}), "");
}

}  // namespace
}  // namespace quorvel
