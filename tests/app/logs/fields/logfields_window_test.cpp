// The log fields panel, id tracing and the "Id patterns" window in the real program with real
// input: the fields of a JSON Lines line follow the caret; a value's menu filters by it and
// counts the field's values into a new tab whose table equals the command-mode `values` output;
// FollowId and a click on the status bar's id chip filter by an id; a key added in the window is
// what the next FollowId finds.
#include <fstream>
#include <string>

#include "support/program_window.h"
#include "support/scratch_dir.h"
#include "support/source_paths.h"

namespace quorvel {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* const kJsonLines =
    R"({"ts":"2024-05-01T10:00:00Z","level":"info","req":{"status":200},"request_id":"r-1"})" "\n"
    R"({"ts":"2024-05-01T10:00:01Z","level":"error","req":{"status":500},"request_id":"r-2"})" "\n"
    R"({"ts":"2024-05-01T10:00:02Z","level":"info","req":{"status":200},"request_id":"r-3"})" "\n"
    R"({"ts":"2024-05-01T10:00:03Z","level":"error","msg":"no req"})" "\n";

TEST_F(ProgramWindowTest, LogFieldsFollowTheCaretFilterByAValueAndCountAFieldsValues) {
    const fs::path log = dir / "app.jsonl";
    std::ofstream(log) << kJsonLines;
    start({log.string()}, {{"TMPDIR", dir.string()}});
    std::string d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 app.jsonl"); }, "the log shown");

    xdo({"key", "ctrl+shift+l"});
    d = wait_dump(item_says("fields/key/2", "req.status"), "the fields of the first line");
    EXPECT_EQ(text_of(d, "fields/title"), "Log fields");
    EXPECT_EQ(text_of(d, "fields/key/0"), "ts");
    EXPECT_EQ(text_of(d, "fields/value/1"), "info");
    EXPECT_EQ(text_of(d, "fields/value/2"), "200");
    EXPECT_EQ(text_of(d, "fields/value/3"), "r-1");
    EXPECT_FALSE(text_of(d, "fields/key/4"));

    // The caret goes down a line: the panel shows that line's values.
    xdo({"key", "Down"});
    d = wait_dump(item_says("fields/value/1", "error"), "the second line's fields");
    EXPECT_EQ(text_of(d, "fields/value/2"), "500");
    screenshot("logfields-second-line");

    // "Filter: lines with this value" on level: the two error lines.
    press_item("fields/more/1");
    click_item("fields/menu/filter");
    d = wait_dump([](const std::string& t) { return has(t, "\ntext filter/count\t2 lines with "); }, "the error lines kept");
    // The dump writes a backslash as two.
    EXPECT_EQ(text_of(d, "filter/count"), "2 lines with \xE2\x80\x9C" R"("level"\\s*:\\s*"error"\\s*[,}\\]])" "\xE2\x80\x9D");
    screenshot("logfields-filtered");

    // "Count the values of this field…" on req.status: a new tab with the table.
    press_item("fields/more/2");
    click_item("fields/menu/count");
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 req.status values (app.jsonl)"); },
                  "the values tab");
    d = wait_dump([](const std::string& t) { return has(t, "2 values in 3 lines; 1 lines without \xE2\x80\x9Creq.status\xE2\x80\x9D."); },
                  "the count reported");
    screenshot("logfields-values-tab");
    std::optional<fs::path> table;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().filename() == "req_status-values.csv") table = entry.path();
    }
    ASSERT_TRUE(table) << "the table is written under the temporary folder";
    const test::ToolRun cli =
        test::run_tool({std::string(QUORVEL_BINARY_DIR) + "/quorvel-cli", "values", "req.status", log.string()});
    EXPECT_EQ(test::read_file(*table), cli.out);
}

const char* const kLog =
    "2026-12-19T10:00:00Z INFO start request_id=abc-123 path=/a\n"
    "2026-12-19T10:00:01Z INFO other request_id=zzz-9 order_ref=R-77\n"
    "2026-12-19T10:00:02Z ERROR failed request_id=abc-123\n"
    "    at handler (a.c:1)\n"
    "2026-12-19T10:00:03Z INFO plain line order_ref=R-77\n";

TEST_F(ProgramWindowTest, FollowIdFiltersByTheCaretsIdAndTheChipAndTheIdPatternsWindowAddsAKey) {
    const fs::path log = dir / "app.log";
    std::ofstream(log) << kLog;
    start({log.string()});
    std::string d = wait_dump([](const std::string& t) { return has(t, "\ntext status/id/0\trequest_id: abc-123"); },
                              "the first line's id chip");

    xdo({"key", "ctrl+alt+i"});
    d = wait_dump(item_says("filter/count", "2 lines with id \xE2\x80\x9C" "abc-123\xE2\x80\x9D"), "the id's lines kept");
    EXPECT_TRUE(has(text_of(d, "filter/row/0").value_or(""), "start request_id=abc-123")) << d;
    EXPECT_TRUE(has(text_of(d, "filter/row/1").value_or(""), "ERROR failed")) << d;
    EXPECT_TRUE(has(text_of(d, "filter/row/2").value_or(""), "at handler")) << "the whole entry";
    d = wait_dump([](const std::string& t) { return text_of(t, "filter/id-summary").has_value(); }, "the trace's figures");
    EXPECT_EQ(text_of(d, "filter/id-summary"),
              "first 2026-12-19 10:00:00 \xC2\xB7 last 2026-12-19 10:00:02 \xC2\xB7 2.000 s \xC2\xB7 1 errors");
    screenshot("logfields-follow-id");

    // The second line's chip filters by its id.
    const std::uint64_t second = std::string(kLog).find("2026-12-19T10:00:01Z");
    point_at(d, 1, 0);
    xdo({"click", "1"});
    d = wait_dump([&](const std::string& t) { return field(t, "caret") == second; }, "the caret on the second line");
    d = wait_dump(item_says("status/id/0", "request_id: zzz-9"), "its chip");
    press_item("status/id/0");
    d = wait_dump(item_says("filter/count", "1 lines with id \xE2\x80\x9Czzz-9\xE2\x80\x9D"), "the chip's id kept");

    // "Id patterns…" from the palette shows the default keys; a key added there is found next.
    open_palette();
    xdo({"type", "--delay", "40", "Id patterns"});
    wait_dump(item_says("palette/row/0", "Home: Id patterns\xE2\x80\xA6"), "the command found");
    xdo({"key", "Return"});
    d = wait_dump([](const std::string& t) { return visible_item(t, "id-patterns/ok"); }, "the Id patterns window");
    EXPECT_TRUE(has(text_of(d, "id-patterns/text").value_or(""), "request_id")) << d;
    EXPECT_TRUE(has(text_of(d, "id-patterns/text").value_or(""), "userId")) << d;
    screenshot("logfields-id-patterns");
    click_item("id-patterns/text");
    xdo({"key", "ctrl+Home"});
    xdo({"type", "--delay", "40", "order_ref"});
    xdo({"key", "Return"});
    d = wait_dump([](const std::string& t) { return has(text_of(t, "id-patterns/text").value_or(""), "order_ref"); },
                  "the key typed");
    click_item("id-patterns/ok");
    wait_dump([](const std::string& t) { return !has(t, "\nitem id-patterns/ok "); }, "the window closed");

    const std::uint64_t plain = std::string(kLog).find("2026-12-19T10:00:03Z");
    point_at(d, 4, 0);
    xdo({"click", "1"});
    d = wait_dump([&](const std::string& t) { return field(t, "caret") == plain; }, "the caret on the plain line");
    xdo({"key", "ctrl+alt+i"});
    d = wait_dump(item_says("filter/count", "2 lines with id \xE2\x80\x9CR-77\xE2\x80\x9D"), "the new key's id kept");
}

}  // namespace
}  // namespace quorvel
