// The structure panel's state: how a tab's tree is opened, listed in batches and drawn in order,
// the summaries of its rows, and the path tools over JSON and XML, with the real jobs.
#include "app/structure/json/structure.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <imgui.h>

#include "app/app.h"
#include "app/frame/frame_test_documents.h"
#include "app/input/clipboard_refusal.h"
#include "app/ui/ui_context.h"
#include "support/app_drain.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

// Forcing the language decides whether the panel reads the text as XML or as JSON, without relying
// on a file name.
Document& add_tab_as(App& app, const std::string& text, LanguageTag language) {
    Document& doc = add_text_tab(app, text);
    doc.language_override = static_cast<std::uint8_t>(language);
    return doc;
}

// The tab's tree as the structure panel keeps it (null before the panel first showed the tab).
StructureState* tree_of(App& app, const Document& doc) { return structure_state(app, doc.id()); }
const StructureState* tree_of(const App& app, const Document& doc) { return structure_state(app, doc.id()); }

// A tree counts as settled when no path job is pending and no row waits for its listing. A tab
// without a tree is not settled, so a wait cannot end before the panel has made one.
bool settled(const App& app, const Document& doc) {
    const StructureState* tree = tree_of(app, doc);
    if (!tree || tree->path_job) return false;
    for (const OutlineNode& row : tree->rows) {
        if (row.loading) return false;
    }
    return true;
}

// Opens the tree (or expands a row) and waits for every listing and path job to answer.
void open_and_wait(App& app, Document& doc) {
    // A failing ASSERT leaves only this helper, not the test that called it; the test then goes on
    // with the tree as it is.
    open_json_structure(app);
    ASSERT_TRUE(drain_until(app, [&] { return settled(app, doc); }));
}
// The row is an index into the tree's rows, which is not the number of the drawn line: rows are
// stored in the order they were listed.
void expand_and_wait(App& app, Document& doc, std::size_t row) {
    expand_structure_node(app, row);
    ASSERT_TRUE(drain_until(app, [&] { return settled(app, doc); }));
}

// The drawn lines as "label" per row at its depth (two blanks a level), "more" for a show-more line.
std::vector<std::string> drawn(const App& app, const Document& doc) {
    // Indentation makes the depth part of the compared text: a child of the root reads "  a" and
    // an element one level further down "    [0]".
    std::vector<std::string> out;
    const StructureState& tree = *tree_of(app, doc);
    for (const StructureLine& line : structure_lines(tree)) {
        std::string text(2 * line.depth, ' ');
        text += line.show_more ? "more" : structure_row_label(tree, line.row);
        out.push_back(text);
    }
    return out;
}

// The row holds only the place of its value, so the summary is read from the document's current
// text; it fits only while tree and document have the same version.
std::string summary_of(const App& app, const Document& doc, std::size_t row) {
    const StructureState& tree = *tree_of(app, doc);
    return structure_value_summary(doc.tree, tree.rows[row], tree.is_xml);
}

TEST(StructureOpen, TheTopLevelValueDecidesTheRootRow) {
    struct Case {
        const char* what;
        std::string text;
        LanguageTag language;
        std::size_t rows;  // after the root's first listing
        std::optional<std::string> error;
        std::string root_summary;
    };
    // The row count includes the root: {"a": 1, "b": [2]} gives the root, a and b, and the 2
    // inside b is not listed yet. A scalar keeps its root row and sets an error too, while a text
    // without any value has the error and no row.
    const Case cases[] = {
        {"empty JSON", "", LanguageTag::Json, 0, "the file is empty", ""},
        {"a number", "  42", LanguageTag::Json, 1, "This is not a JSON object or array.", "42"},
        {"a string", "\"hi\"", LanguageTag::Json, 1, "This is not a JSON object or array.", "\"hi\""},
        {"an object", "{\"a\": 1, \"b\": [2]}", LanguageTag::Json, 3, std::nullopt, "{\xE2\x80\xA6}"},
        {"an array", "[1, 2]", LanguageTag::Json, 3, std::nullopt, "[\xE2\x80\xA6]"},
        {"plain text is read as JSON", "[true]", LanguageTag::Plain, 2, std::nullopt, "[\xE2\x80\xA6]"},
        {"XML", "<?xml version=\"1.0\"?>\n<a><b/><c>1</c></a>", LanguageTag::Xml, 3, std::nullopt, "\xE2\x80\xA6"},
        {"XML without an element", "<!-- only -->", LanguageTag::Xml, 0, "no element in the file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        App app(RepaintNotifier{});
        Document& doc = add_tab_as(app, c.text, c.language);
        open_and_wait(app, doc);
        ASSERT_TRUE(tree_of(app, doc));
        EXPECT_EQ(tree_of(app, doc)->rows.size(), c.rows);
        EXPECT_EQ(tree_of(app, doc)->error, c.error);
        EXPECT_EQ(tree_of(app, doc)->is_xml, c.language == LanguageTag::Xml);
        if (c.rows > 0) {
            // The root row of an XML tree stands for the root element itself: in the XML case the
            // two further rows are b and c, not a.
            EXPECT_EQ(structure_row_label(*tree_of(app, doc), 0), c.language == LanguageTag::Xml ? "/" : "$");
            EXPECT_EQ(summary_of(app, doc, 0), c.root_summary);
            // None of the texts that get a row goes on after its top-level value, so the end of
            // the root's value and the end of the text are the same here.
            EXPECT_EQ(tree_of(app, doc)->rows[0].child.end, doc.text_length());
            EXPECT_EQ(tree_of(app, doc)->rows[0].expanded, c.rows > 1) << "only a container opens";
        }
    }
}

TEST(StructureListing, ChildrenComeInBatchesOf200AndCollapsingKeepsThem) {
    // The members k0 to k449 need three listings: 200, 200 and the last 50.
    std::string text = "{";
    for (int i = 0; i < 450; ++i) text += fmt::format("{}\"k{}\": {}", i ? ", " : "", i, i);
    text += "}";
    App app(RepaintNotifier{});
    Document& doc = add_tab_as(app, text, LanguageTag::Json);
    open_and_wait(app, doc);
    const OutlineNode* root = &tree_of(app, doc)->rows[0];
    EXPECT_EQ(root->children.size(), 200u);
    // The cursor marks where the next listing goes on; as long as it is not at the end, a
    // show-more line is drawn.
    EXPECT_FALSE(root->cursor.is_end());
    std::vector<std::string> lines = drawn(app, doc);
    // 202 lines are the root, its 200 listed children and the show-more line.
    ASSERT_EQ(lines.size(), 202u);
    EXPECT_EQ(lines[1], "  k0");
    EXPECT_EQ(lines.back(), "  more") << "the show-more line follows the listed children";

    // Collapsing a partly listed row and opening it again lists the next batch.
    tree_of(app, doc)->rows[0].expanded = false;
    EXPECT_EQ(drawn(app, doc), std::vector<std::string>{"$"});
    expand_and_wait(app, doc, 0);
    EXPECT_EQ(tree_of(app, doc)->rows[0].children.size(), 400u);
    // The row is open already, so this call does what the show-more line stands for: it lists the
    // next batch, here the last 50.
    expand_and_wait(app, doc, 0);
    // The root is looked up again because the listings appended rows, which can move the ones
    // already stored and leave the earlier pointer dangling.
    root = &tree_of(app, doc)->rows[0];
    EXPECT_EQ(root->children.size(), 450u);
    EXPECT_TRUE(root->cursor.is_end());
    lines = drawn(app, doc);
    EXPECT_EQ(lines.size(), 451u) << "no show-more line once all are listed";
    EXPECT_EQ(lines.back(), "  k449");
    // The ordinal counts on across batches: the last child, from the third batch, has 449 and not
    // 49.
    EXPECT_EQ(tree_of(app, doc)->rows[root->children[449]].child.ordinal, 449u);

    // Fully listed: expanding again starts nothing.
    expand_structure_node(app, 0);
    EXPECT_FALSE(tree_of(app, doc)->rows[0].loading);
    EXPECT_EQ(tree_of(app, doc)->rows.size(), 451u);
}

TEST(StructureListing, OpenSubtreesAreDrawnDepthFirstInDocumentOrder) {
    App app(RepaintNotifier{});
    Document& doc = add_tab_as(app, R"({"a": [1, {"x": 2}], "b": {"c": 3}, "d": "s"})", LanguageTag::Json);
    open_and_wait(app, doc);
    EXPECT_EQ(drawn(app, doc), (std::vector<std::string>{"$", "  a", "  b", "  d"}));
    expand_and_wait(app, doc, 1);  // a
    expand_and_wait(app, doc, 2);  // b, listed after a's children were appended
    // The index is taken from a's children instead of being counted out: the root's children took
    // rows 1 to 3, a's two elements came after them, and c was appended behind those.
    const std::size_t element = tree_of(app, doc)->rows[1].children[1];
    expand_and_wait(app, doc, element);
    // The drawn order follows the children lists and not the storage: x was listed last of all,
    // yet it stands before b.
    EXPECT_EQ(drawn(app, doc), (std::vector<std::string>{"$", "  a", "    [0]", "    [1]", "      x", "  b", "    c", "  d"}));
    // Scalars have no children to list.
    const std::size_t d = tree_of(app, doc)->rows[0].children[2];
    expand_structure_node(app, d);
    EXPECT_FALSE(tree_of(app, doc)->rows[d].expanded);
    EXPECT_FALSE(tree_of(app, doc)->rows[d].loading);
}

TEST(StructureListing, AnEditRebuildsTheTreeAndDropsOlderResults) {
    App app(RepaintNotifier{});
    Document& doc = add_tab_as(app, R"({"a": {"b": 1}, "c": 2})", LanguageTag::Json);
    open_and_wait(app, doc);
    expand_and_wait(app, doc, 1);
    // Both texts are planted so that the rebuild has something to clear.
    tree_of(app, doc)->path_text = "$.a";
    tree_of(app, doc)->message = "Copied $.a";
    const std::uint64_t old_version = doc.version();

    // An empty range just before the closing brace makes this a pure insertion, which leaves valid
    // JSON with a third member e.
    doc.replace_range(doc.text_length() - 1, doc.text_length() - 1, ", \"e\": 3", EditKind::Other);
    ASSERT_NE(doc.version(), old_version);
    // Opening the panel again compares versions and starts a new tree, so the expanded state of a
    // is lost along with the old rows.
    open_and_wait(app, doc);
    EXPECT_EQ(tree_of(app, doc)->version, doc.version());
    EXPECT_EQ(drawn(app, doc), (std::vector<std::string>{"$", "  a", "  c", "  e"})) << "only the root is open again";
    EXPECT_TRUE(tree_of(app, doc)->path_text.empty());
    EXPECT_TRUE(tree_of(app, doc)->message.empty());

    // A listing started for the old version must not touch the rebuilt rows.
    StructureResult old{StructureResult::Children{1, ChildBatch{{StructureChild{std::string("z"), 0, 0, 1}}, {}}}};
    // This result names row 1, which exists in the new tree as well, so only its version tells
    // that it is out of date.
    send(app, msg::JsonPathResult{std::make_shared<StructureResult>(std::move(old)), doc.id(), old_version});
    // Here the version is current but row 99 does not exist. The result has to be dropped before
    // the index is used, and its error text must not show up in the panel.
    send(app, msg::JsonPathResult{std::make_shared<StructureResult>(
                                      StructureResult{StructureResult::Children{99, std::string("far away")}}),
                                  doc.id(), doc.version()});
    app.drain_messages();
    EXPECT_EQ(tree_of(app, doc)->rows.size(), 4u);
    EXPECT_TRUE(tree_of(app, doc)->rows[1].children.empty());
    EXPECT_FALSE(tree_of(app, doc)->error) << "a row the state does not have";

    // A failed listing shows its text and keeps the rows listed before.
    send(app, msg::JsonPathResult{std::make_shared<StructureResult>(StructureResult{
                                      StructureResult::Children{1, std::string("could not read the file")}}),
                                  doc.id(), doc.version()});
    app.drain_messages();
    EXPECT_EQ(tree_of(app, doc)->error, "could not read the file");
    // A failure also counts as an answer: the row is marked as loaded although it has no children.
    EXPECT_TRUE(tree_of(app, doc)->rows[1].loaded);
    EXPECT_EQ(tree_of(app, doc)->rows.size(), 4u);
}

TEST(StructureSummary, RowsShowAShortCleanTextOfTheirValue) {
    struct Case {
        const char* what;
        std::string text;
        LanguageTag language;
        std::string summary;  // of the root's first child
    };
    // 200 characters with the quotes. The summary keeps the first 80, which are the opening quote
    // and 79 times x, and the closing quote falls away with the rest.
    const std::string long_string = "\"" + std::string(198, 'x') + "\"";
    // The ellipsis is a single character of three UTF-8 bytes. It stands for cut text and also for
    // content that is not spelled out, such as the members of an object or the child elements in
    // XML.
    const Case cases[] = {
        {"a long string: 80 characters and an ellipsis", "[" + long_string + "]", LanguageTag::Json,
         "\"" + std::string(79, 'x') + "\xE2\x80\xA6"},
        {"a short string keeps its quotes", "[\"ab\"]", LanguageTag::Json, "\"ab\""},
        {"a control character becomes a blank", "[\"a\tb\"]", LanguageTag::Json, "\"a b\""},
        {"an object", "[{\"k\": 1}]", LanguageTag::Json, "{\xE2\x80\xA6}"},
        {"XML text between its tags, words joined", "<a><price> 12\n  EUR </price></a>", LanguageTag::Xml, "12 EUR"},
        {"an empty XML element", "<a><b/></a>", LanguageTag::Xml, ""},
        {"XML with child elements", "<a><b><c/></b></a>", LanguageTag::Xml, "\xE2\x80\xA6"},
        {"long XML text: 79 characters and an ellipsis", "<a><t>" + std::string(90, 'y') + "</t></a>",
         LanguageTag::Xml, std::string(79, 'y') + "\xE2\x80\xA6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        App app(RepaintNotifier{});
        Document& doc = add_tab_as(app, c.text, c.language);
        open_and_wait(app, doc);
        // Two rows are the root and its only child, which makes row 1 the value under test.
        ASSERT_EQ(tree_of(app, doc)->rows.size(), 2u);
        EXPECT_EQ(summary_of(app, doc, 1), c.summary);
    }
}

// Runs a path tool and waits for its answer.
template <class Start>
void run_tool(App& app, Document& doc, Start start) {
    // The tool must set its path job before it returns, or the wait would end at once with the old
    // state. A path refused without a job is settled immediately, and its message can be read all
    // the same.
    start();
    ASSERT_TRUE(drain_until(app, [&] { return settled(app, doc); }));
}

std::string selected(const Document& doc) {
    // A failed read gives a text that no test expects, so it shows up as a plain mismatch.
    return doc.tree.read_vec(doc.selection_start(), doc.selection_end()).value_or("<failed>");
}

// The clipboard's setter with no room on the X server: it notes its refusal where callers look.
void refuse_clipboard(void*, const char*) { last_clipboard_refusal() = "no room on the X server"; }

// A path the clipboard refused is still shown, and the message says why it was not copied.
TEST(StructurePaths, ACopiedPathTheClipboardRefusesSaysWhy) {
    App app(RepaintNotifier{});
    test::HeadlessUi ui;
    // The headless UI has to exist first, since ImGui::GetIO needs a current context.
    ImGui::GetIO().SetClipboardTextFn = refuse_clipboard;
    // The context is also stored for this thread, which is where the app's code gets it from when
    // it copies.
    store_thread_ui_context(ImGui::GetCurrentContext());
    const std::string text = R"({"items": [{"id": 10}, {"id": 11}]})";
    Document& doc = add_tab_as(app, text, LanguageTag::Json);
    open_and_wait(app, doc);
    doc.set_caret(text.find("11"));
    run_tool(app, doc, [&] { start_path_at_caret(app); });
    EXPECT_EQ(tree_of(app, doc)->message, "The text could not be put on the clipboard: no room on the X server");
    EXPECT_EQ(tree_of(app, doc)->path_text, "$.items[1].id");
    // The stored pointer is taken back before the headless UI is destroyed at the end of the test,
    // so that nothing is left pointing to a context that is gone.
    store_thread_ui_context(nullptr);
}

TEST(StructurePaths, JsonPathsAreCopiedAndFound) {
    App app(RepaintNotifier{});
    const std::string text = R"({"name": "demo", "items": [{"id": 10}, {"id": 11}, {"id": 12}]})";
    Document& doc = add_tab_as(app, text, LanguageTag::Json);
    open_and_wait(app, doc);

    // JSON indexes start at 0, so items[2] is the third object, the one with id 12.
    run_tool(app, doc, [&] { start_go_to_path(app, "$.items[2].id"); });
    EXPECT_EQ(selected(doc), "12");
    EXPECT_EQ(doc.caret(), text.find("12") + 2) << "the caret stands after the value";

    doc.set_caret(text.find("11"));
    run_tool(app, doc, [&] { start_path_at_caret(app); });
    EXPECT_EQ(tree_of(app, doc)->message, "Copied $.items[1].id");
    EXPECT_EQ(tree_of(app, doc)->path_text, "$.items[1].id");

    const std::uint64_t caret = doc.caret();
    // The path parses but items has only three elements, so the error comes from the job that
    // walks the text, and the test has to wait for it.
    run_tool(app, doc, [&] { start_go_to_path(app, "$.items[7]"); });
    EXPECT_FALSE(tree_of(app, doc)->message.empty()) << "the walk's error is shown";
    EXPECT_EQ(doc.caret(), caret) << "a failed walk moves nothing";

    // No wait is needed: parsing happens within the call, so the message is there as soon as it
    // returns.
    start_go_to_path(app, "$.items[x]");
    EXPECT_FALSE(tree_of(app, doc)->path_job) << "a path that does not parse starts nothing";
    EXPECT_FALSE(tree_of(app, doc)->message.empty());
}

TEST(StructurePaths, OnlyTheLastRequestShowsItsOutcome) {
    App app(RepaintNotifier{});
    Document& doc = add_tab_as(app, R"({"a": 1, "b": 2})", LanguageTag::Json);
    open_and_wait(app, doc);
    const CancelFlag older;
    const CancelFlag newer;
    // Two default-made flags are distinct, and the state holds the newer one, as if a second
    // request had replaced the first.
    tree_of(app, doc)->path_job = newer;
    // Both answers carry the same document and version, so the flag inside the result is the only
    // thing that tells which request it belongs to.
    const auto answer = [&](const CancelFlag& job, std::string text) {
        StructureResult result{StructureResult::CaretPath{false, std::move(text)}, job};
        send(app, msg::JsonPathResult{std::make_shared<StructureResult>(std::move(result)), doc.id(), doc.version()});
        app.drain_messages();
    };
    // The first request's job finished just before the second one set its flag.
    answer(older, "$.a");
    EXPECT_TRUE(tree_of(app, doc)->path_job) << "the newer job still runs";
    EXPECT_TRUE(tree_of(app, doc)->message.empty());
    answer(newer, "$.b");
    EXPECT_FALSE(tree_of(app, doc)->path_job);
    EXPECT_EQ(tree_of(app, doc)->message, "Copied $.b");
    EXPECT_EQ(tree_of(app, doc)->path_text, "$.b");
}

TEST(StructurePaths, ClosingTheTabStopsItsPathJobAndForgetsItsTree) {
    App app(RepaintNotifier{});
    add_tab_as(app, "[1]", LanguageTag::Json);
    Document& doc = add_tab_as(app, R"({"a": 1})", LanguageTag::Json);
    open_and_wait(app, doc);
    const CancelFlag running;
    // The state gets a copy that shares its flag with the local one, so the cancellation can still
    // be seen after the tree is gone.
    tree_of(app, doc)->path_job = running;
    const std::uint64_t id = doc.id();
    app.close_tab(id, true);
    EXPECT_TRUE(running.is_set());
    EXPECT_EQ(structure_state(app, id), nullptr);
}

TEST(StructurePaths, XmlElementPathsAreCopiedAndFound) {
    App app(RepaintNotifier{});
    const std::string text = "<?xml version=\"1.0\"?>\n<catalog>\n<item id=\"1\"><price>10</price></item>\n"
                             "<item id=\"2\"><price>12</price></item>\n</catalog>\n";
    Document& doc = add_tab_as(app, text, LanguageTag::Xml);
    open_and_wait(app, doc);
    ASSERT_TRUE(tree_of(app, doc)->is_xml);

    // Blanks around the path are ignored. XML indexes start at 1, so item[2] is the second item,
    // the one with the price 12.
    run_tool(app, doc, [&] { start_go_to_path(app, "  /catalog/item[2]/price "); });
    // The whole element with its tags is selected, whereas a JSON path selects just the value.
    EXPECT_EQ(selected(doc), "<price>12</price>");

    struct Case {
        const char* path;
        std::string message;
    };
    // The refusals come from different steps: the missing slash and the index 0 are wrong in the
    // path itself, while item[3] and /shop fail against this document, which has two items under
    // catalog.
    const Case refused[] = {
        {"catalog/item", "a path starts with /"},
        {"   ", "a path starts with /"},
        {"/catalog/item[0]", "not an index: [0]"},
        {"/catalog/item[3]", "no /item[3] in /catalog"},
        {"/shop", "the root element is <catalog>"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.path);
        run_tool(app, doc, [&] { start_go_to_path(app, c.path); });
        EXPECT_EQ(tree_of(app, doc)->message, c.message);
        EXPECT_EQ(selected(doc), "<price>12</price>") << "the selection stays";
    }

    // Two bytes past the "<" puts the caret inside the tag name of the first price.
    doc.set_caret(text.find("<price>") + 2);
    run_tool(app, doc, [&] { start_path_at_caret(app); });
    // The first of several equal elements is written without an index, so the path has item and
    // not item[1].
    EXPECT_EQ(tree_of(app, doc)->message, "Copied /catalog/item/price");
    EXPECT_EQ(tree_of(app, doc)->path_text, "/catalog/item/price");
}

}  // namespace
}  // namespace quorvel
