// JSON Lines opened as a table in the real program: the command from the palette converts the
// log in the background and opens the CSV in a read-only tab shown as a table, with the summary
// of what was left out in the status bar.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/program_window.h"

namespace quorvel {
namespace {

class ConvertWindowTest : public ProgramWindowTest {
protected:
    static bool has(const std::string& d, const std::string& text) { return d.find(text) != std::string::npos; }
};

TEST_F(ConvertWindowTest, AJsonLinesLogOpensAsATable) {
    const fs::path log = dir / "events.jsonl";
    {
        std::ofstream out(log);
        for (int i = 1; i <= 3000; ++i) {
            out << "{\"time\":\"2024-05-01T10:00:" << (i % 60 < 10 ? "0" : "") << i % 60 << "Z\",\"level\":\""
                << (i % 7 == 0 ? "error" : "info") << "\",\"msg\":\"request " << i << ", done\"}\n";
            if (i == 50) out << "plain text between the records\n";
        }
    }
    start({log.string()});
    wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the log shown", 60);
    open_palette();
    xdo({"type", "--delay", "40", "open json lines as table"});
    wait_dump([](const std::string& t) { return has(t, "text palette/row/0\tView: Open JSON Lines as table"); }, "found");
    xdo({"key", "Return"});
    const std::string d = wait_dump([](const std::string& t) { return has(t, "\ncentral table") && has(t, "tab 2/2 "); },
                                    "the table tab", 120);
    EXPECT_TRUE(has(d, "tab 2/2 events.jsonl (table)\n")) << d;
    EXPECT_TRUE(has(d, "\nstatus 3,000 rows, 3 columns. 1 lines that are not JSON objects were left out.\n")) << d;
    screenshot("convert-jsonl-table");
}

}  // namespace
}  // namespace quorvel
