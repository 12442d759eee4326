// Copying the selection as a Markdown block and the caret's place as path:line.
#include <gtest/gtest.h>

#include <string>

#include <imgui.h>

#include "app/frame/frame_test_documents.h"
#include "app/find/textops/copy_as.h"
#include "app/ui/error.h"
#include "app/ui/ui_context.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

TEST(MarkdownBlock, FenceLongerThanTheTextsBackticksCaptionAndLanguageWord) {
    struct Case {
        const char* name;
        std::string text;
        Language language;
        std::string expected;
    };
    const Case cases[] = {
        {"log lines with their caption", "a\nb\nc\n\n", Language::of(LanguageTag::Log),
         "app.log:41\n```log\na\nb\nc\n```\n"},
        {"five backticks need six", "x `````y", Language{}, "app.log:41\n``````\nx `````y\n``````\n"},
        {"a tab-separated table", "a\tb\r\n", Language::csv('\t'), "app.log:41\n```tsv\na\tb\n```\n"},
        {"a comma-separated table", "a,b", Language::csv(','), "app.log:41\n```csv\na,b\n```\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markdown_fenced_block(c.text, c.language, "app.log:41"), c.expected);
    }
}

TEST(CopyAsHtml, EscapesOnceAndFramesTheLinesInTheLanguagesColours) {
    EXPECT_EQ(escape_html_text("a&b <c> \"d\" &amp;"), "a&amp;b &lt;c&gt; &quot;d&quot; &amp;amp;");

    // Plain text: fixed colours, the caption above, breaks at the end dropped, CR left out.
    EXPECT_EQ(copy_as_html("x < y\r\nz\n\n", Language{}, HighlightState::initial(), true, "a.txt:3"),
              "<div><div style=\"font-family:sans-serif;font-size:90%;color:#888\">a.txt:3</div>"
              "<pre style=\"font-family:Consolas,'Courier New',monospace;background:#1e1e1e;color:#d4d4d4;padding:8px;margin:0\">"
              "x &lt; y\nz</pre></div>");
    EXPECT_EQ(copy_as_html("", Language{}, HighlightState::initial(), false, ""),
              "<div><pre style=\"font-family:Consolas,'Courier New',monospace;background:#f6f8fa;color:#24292f;padding:8px;margin:0\">"
              "</pre></div>");

    // JSON: its keys and strings become coloured spans with their text escaped inside; the text
    // around them stays, so taking the tags out gives the text back.
    const std::string json = copy_as_html("{\"k\": \"<v>\"}", Language::of(LanguageTag::Json), HighlightState::initial(), true, "");
    EXPECT_NE(json.find("<span style=\"color:#"), std::string::npos) << json;
    EXPECT_NE(json.find("&quot;&lt;v&gt;&quot;</span>"), std::string::npos) << json;
    std::string stripped;
    bool in_tag = false;
    const std::string body = json.substr(json.find("margin:0\">") + 10);
    for (const char c : body.substr(0, body.rfind("</pre>"))) {
        if (c == '<') in_tag = true;
        else if (c == '>') in_tag = false;
        else if (!in_tag) stripped += c;
    }
    EXPECT_EQ(stripped, "{&quot;k&quot;: &quot;&lt;v&gt;&quot;}");
}

TEST(CopyAsHtml, RefusesWhatIsTooLargeAndNeedsASelection) {
    App app([] {});
    Document& doc = add_text_tab(app, std::string(2'100'000, 'a') + "\n");
    doc.set_selection(0, 0);
    copy_selection_as_html(app);
    EXPECT_EQ(app.status.message->text, "Select the text to copy.");
    doc.set_selection(0, 2'100'000);
    copy_selection_as_html(app);
    EXPECT_EQ(error_text(app), "Copy as HTML works on up to 2 MB. Select a smaller part.");
}

TEST(CopyFileLocation, NeedsAFileAndSaysWhatItCopied) {
    App app([] {});
    Document& doc = add_text_tab(app, "one\ntwo\nthree\n");
    copy_file_location(app);
    EXPECT_EQ(app.status.message->text, "Save the document first: it has no file.");
    doc.set_path("/var/log/app.log");
    doc.set_caret(9);
    copy_file_location(app);
    EXPECT_EQ(app.status.message->text, "Copied /var/log/app.log:3");
    doc.is_unpacked_copy = true;  // unpacked from an archive: no file to name
    copy_file_location(app);
    EXPECT_EQ(app.status.message->text, "Save the document first: it has no file.");
    // Read from a web server that takes the password in its address: the secret stays out.
    doc.remote_location = "https://ann:s3cret@logs.example.com/app.log";
    copy_file_location(app);
    EXPECT_EQ(app.status.message->text, "Copied https://ann@logs.example.com/app.log:3");
    doc.remote_location.reset();
    doc.set_selection(4, 4);
    copy_selection_as_markdown(app);
    EXPECT_EQ(app.status.message->text, "Select the text to copy.");
}

// What the toolkit hands to the window's clipboard.
struct HeldClipboard {
    static inline std::string text;
    static void set(void*, const char* t) { text = t; }
};

// The caption (of the Markdown and the HTML copy alike) names the file on one line of UTF-8, as
// its tab does: a name's line break would split the caption, and bytes that are not UTF-8 are no
// text for the clipboard.
TEST(CopyAs, TheCaptionIsOneLineOfTextWhateverTheFileIsNamed) {
    const struct {
        const char* path;
        const char* caption;
    } cases[] = {
        {"/tmp/plain.txt", "plain.txt:1"},
        {"/tmp/new\nline.txt", "new\\nline.txt:1"},
        {"/tmp/bad\xFF\xFE.txt", "bad\xEF\xBF\xBD\xEF\xBF\xBD.txt:1"},
        {"/tmp/tab\there.txt", "tab\\there.txt:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        App app([] {});
        test::HeadlessUi ui;
        ImGui::GetIO().SetClipboardTextFn = HeldClipboard::set;
        store_thread_ui_context(ImGui::GetCurrentContext());
        Document& doc = add_text_tab(app, "alpha\nbeta\n");
        doc.set_path(c.path);
        doc.set_selection(0, 5);
        copy_selection_as_markdown(app);
        EXPECT_EQ(HeldClipboard::text, std::string(c.caption) + "\n```\nalpha\n```\n");
        store_thread_ui_context(nullptr);
    }
}

}  // namespace
}  // namespace quorvel
