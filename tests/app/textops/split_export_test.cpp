// The values of the Split file and Export lines windows, and the export job against sed.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../frame/frame_test_documents.h"
#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/textops/split_export.h"
#include "support/headless_ui.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(SplitExportValues, CountsAndSizesAsPeopleTypeThem) {
    // Commas, blanks and underscores group digits here, and a leading plus is accepted. Zero is
    // refused because a count must be positive, and a number too large for 64 bits is refused
    // rather than clamped.
    const std::pair<const char*, std::optional<std::uint64_t>> counts[] = {
        {"1,000", 1000}, {"1 000", 1000}, {"+1_000", 1000}, {" 7 ", 7}, {"0", std::nullopt},
        {"-5", std::nullopt}, {"", std::nullopt}, {"1.5", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, value] : counts) EXPECT_EQ(parse_positive_count(text), value) << text;
    // Sizes are typed in MiB, and here the comma is a decimal sign: "0,5" is half of 1,048,576
    // bytes. In a count the same comma would only group digits.
    EXPECT_EQ(parse_part_size("0,5"), 524'288u);
    EXPECT_EQ(parse_part_size("1e3"), 1000u * 1'048'576u);
    EXPECT_EQ(parse_part_size("0"), std::nullopt);
    EXPECT_EQ(parse_part_size("x"), std::nullopt);
}

TEST(ExportLines, WritesWhatSedPrintsPlainAndGzip) {
    test::ScratchDir scratch("export-lines");
    std::string text;
    for (int i = 1; i <= 500; ++i) text += "line " + std::to_string(i) + "\n";
    const fs::path source = scratch.path() / "app.log";
    std::ofstream(source) << text;
    // The document holds the same text in memory; the file on disk is there for sed to read.
    auto doc = text_document(1, text);
    struct Case {
        std::uint64_t first, last;
        const char* name;
    };
    // Both bounds are inclusive and count from one, as in sed's "10,20p". The cases cover a range,
    // a single line, and an end of 900 in a text of 500 lines, where the export must stop at the
    // last line as sed does.
    const Case cases[] = {{10, 20, "a.txt"}, {10, 10, "one.txt"}, {490, 900, "end.txt.gz"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = scratch.path() / c.name;
        const TaskOutcome outcome = export_lines_to(doc->tree, c.first, c.last, target, CancelFlag{});
        ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(outcome.value));
        const std::string sed = test::run_tool({"sed", "-n", std::to_string(c.first) + "," + std::to_string(c.last) + "p",
                                                source.string()}).out;
        // The target's .gz ending alone asks for compression, so that output is unpacked before it
        // is compared.
        const std::string written = target.extension() == ".gz" ? test::run_tool({"gzip", "-dc", target.string()}).out
                                                                 : test::read_file(target);
        EXPECT_EQ(written, sed);
    }
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// The windows as their commands open them: Split file from its defaults every time, Export
// lines on the lines of the selection.
struct OpenedWindows {
    App app{RepaintNotifier{}};
    test::HeadlessUi ui;
    template <class W>
    std::string shown(const char* id) {
        W& window = app.windows.find<W>();
        for (int i = 0; i < 3; ++i) {
            ui.frame([&] {
                // Drawing depends on the window being open, but apply runs every frame either way.
                if (window.shown(app)) window.draw(app);
                window.apply(app);
            });
        }
        const ProbeItem* item = ui.probe().find(id);
        return item ? item->text : "<none>";
    }
    void run(CommandKind kind) {
        CommandContext context{app};
        ASSERT_EQ(execute_command(context, Command(kind)), CommandOutcome::Ran);
    }
};

TEST(SplitExportWindows, SplitOpensOnItsDefaultsAndExportOnTheSelectedLines) {
    OpenedWindows w;
    std::string text;
    for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + "\n";
    Document& doc = add_text_tab(w.app, text);
    w.run(CommandKind::SplitFile);
    EXPECT_EQ(w.shown<SplitFileWindow>("split-file/size"), "100");
    EXPECT_EQ(w.shown<SplitFileWindow>("split-file/lines"), "1000000");
    EXPECT_EQ(w.shown<SplitFileWindow>("split-file/by-lines"), "0");

    struct Case {
        const char* name;
        std::uint64_t anchor_line, anchor_column, caret_line, caret_column;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"no selection on line 42", 41, 2, 41, 2, "42", "42"},
        {"from the start of line 10 to the start of line 20", 9, 0, 19, 0, "10", "19"},
        {"backwards, ending inside line 20", 19, 3, 9, 0, "10", "20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.set_selection(doc.tree.line_start(c.anchor_line)->offset + c.anchor_column,
                          doc.tree.line_start(c.caret_line)->offset + c.caret_column);
        // Nothing closes the window between the cases, so running the command again has to replace
        // the lines left by the previous one.
        w.run(CommandKind::ExportLines);
        EXPECT_EQ(w.shown<ExportLinesWindow>("export-lines/from"), c.first);
        EXPECT_EQ(w.shown<ExportLinesWindow>("export-lines/to"), c.last);
    }
}

}  // namespace
}  // namespace quorvel
