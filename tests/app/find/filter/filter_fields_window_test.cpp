// Filtering by fields in the window of the real program, with real input: a field query typed
// into the search bar keeps the lines of a web server log by its columns (with the "{}" option)
// and of a JSON Lines file (taken as a query by itself); the kept lines, saved to a file, are
// the lines the console program's query keeps, and jq agrees on the JSON ones.
#include <fstream>
#include <string>

#include "support/program_window.h"
#include "support/scratch_dir.h"
#include "support/source_paths.h"

namespace quorvel {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t line_count(const std::string& text) { return std::size_t(std::count(text.begin(), text.end(), '\n')); }

class FilterFieldsWindowTest : public ProgramWindowTest {
protected:
    // The kept lines the console program's query gives for the same file.
    std::string cli_query(const std::string& query, const fs::path& file) {
        const test::ToolRun run =
            test::run_tool({std::string(QUORVEL_BINARY_DIR) + "/quorvel-cli", "query", "-q", query, file.string()});
        EXPECT_EQ(run.exit_code, 0) << "quorvel-cli query " << query;
        return run.out;
    }
    void type_query(const std::string& query) {
        xdo({"key", "ctrl+f"});
        wait_focus("search/field");
        xdo({"type", "--delay", "40", query});
        wait_dump([&](const std::string& t) { return text_of(t, "search/field") == query; }, "the query in the field");
    }
    // Saves the kept lines through the panel's "Save lines…" into `target`.
    void save_kept(const fs::path& script, const fs::path& target) {
        std::ofstream(script) << target.string() << "\n";
        press_item("filter/save");
        wait_dump([&](const std::string& t) { return has(t, "status Saved ") && fs::exists(target); }, "the lines saved");
    }
};

TEST_F(FilterFieldsWindowTest, AFieldQueryKeepsTheLinesOfAWebLogByItsColumnsAsTheConsoleQueryDoes) {
    const fs::path log = dir / "access.log";
    {
        std::ofstream out(log);
        const char* const methods[] = {"GET", "POST", "PUT"};
        const int statuses[] = {200, 502, 404, 500, 301, 503, 200};
        for (int i = 0; i < 60; ++i) {
            out << "10.0.0." << i % 9 << " - - [01/May/2024:10:" << (10 + i / 60) << ":" << (i % 60 < 10 ? "0" : "")
                << i % 60 << " +0000] \"" << methods[i % 3] << " /api/item/" << i << " HTTP/1.1\" " << statuses[i % 7]
                << " " << 100 + i << " \"-\" \"curl/8.0\"\n";
        }
    }
    const std::string query = ".status >= 500 and .method = POST";
    const std::string expected = cli_query(query, log);
    ASSERT_GT(line_count(expected), 2u);
    const fs::path script = dir / "chooser.txt";
    start({log.string()}, {{"QUORVEL_TEST_FILE_CHOOSER", script.string()}});
    wait_dump([](const std::string& t) { return has(t, "\t10.0.0.0 - - [01/May/2024"); }, "the log shown");

    type_query(query);
    press_item("search/fields");
    press_item("search/filter");
    const std::string count = std::to_string(line_count(expected)) + " lines where " + query;
    std::string d = wait_dump([&](const std::string& t) { return text_of(t, "filter/count") == count; }, "the kept lines");
    EXPECT_TRUE(has(*text_of(d, "filter/row/0"), "\"POST /api/item/")) << d;
    screenshot("filter-fields-web-log");

    save_kept(script, dir / "kept.txt");
    EXPECT_EQ(test::read_file(dir / "kept.txt"), expected);
}

TEST_F(FilterFieldsWindowTest, InAJsonLinesFileAFieldTextIsAQueryWithoutTheOption) {
    const fs::path file = dir / "events.jsonl";
    {
        std::ofstream out(file);
        const char* const levels[] = {"info", "error", "warn", "error", "debug"};
        for (int i = 0; i < 40; ++i) {
            out << "{\"level\":\"" << levels[i % 5] << "\",\"ms\":" << (i * 37) % 500 << ",\"req\":{\"id\":" << i
                << "}}\n";
        }
    }
    const std::string query = ".level = error and .ms > 200";
    const std::string expected = cli_query(query, file);
    ASSERT_GT(line_count(expected), 2u);
    if (test::tool_available("jq")) {
        const test::ToolRun jq = test::run_tool({"jq", "-c", "select(.level == \"error\" and .ms > 200)", file.string()});
        EXPECT_EQ(jq.out, expected) << "jq keeps the same lines";
    }
    const fs::path script = dir / "chooser.txt";
    start({file.string()}, {{"QUORVEL_TEST_FILE_CHOOSER", script.string()}});
    wait_dump([](const std::string& t) { return has(t, "\t{\"level\":\"info\""); }, "the file shown");

    type_query(query);
    press_item("search/filter");
    const std::string count = std::to_string(line_count(expected)) + " lines where " + query;
    wait_dump([&](const std::string& t) { return text_of(t, "filter/count") == count; }, "the kept lines");
    screenshot("filter-fields-json-lines");
    save_kept(script, dir / "kept.jsonl");
    EXPECT_EQ(test::read_file(dir / "kept.jsonl"), expected);
}

}  // namespace
}  // namespace quorvel
