// The status bar's texts and items worked out from plain facts, and the facts read from a real
// document: every text rule of the bar, which items show with which fields, and their order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/navigation/nav_commands.h"
#include "app/find/search/results_panel.h"
#include "app/status_bar/status_bar.h"
#include "app/status_bar/status_facts.h"
#include "app/status_bar/status_items.h"
#include "app/structure/json/apply_json.h"
#include "i18n.h"
#include "textutil.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// The flags are positional. From the stored form tested further down, the order is offset,
// selection, time, legend, access, index-time, path, so the defaults turn on the first four and
// leave the last three off.
constexpr StatusFields kDefaults{true, true, true, true, false, false, false};
constexpr StatusFields kAll{true, true, true, true, true, true, true};
// Empty braces value-initialise the set, so every flag is false.
constexpr StatusFields kNone{};

// A ready tab of a small exact text with the caret at its start.
StatusFacts ready_facts() {
    // The tests start from these facts and change just what their case is about. A field set here
    // is one whose absence would make some item show its unknown, estimated or in-progress form.
    StatusFacts f;
    f.has_tab = true;
    f.ready = true;
    f.line_exact = true;
    f.line_start_state = LineStartState::Exact;
    // The caret sits at the line's start, so the measured width before it is 0 and the bar reads
    // Col 1. An empty width would mean that the column was not measured, which has its own texts.
    f.column_width = 0;
    f.lines = 1;
    f.lines_exact = true;
    f.read_mode = "mmap";
    f.size = 10;
    f.line_breaks = LineBreakKind::Lf;
    // A complete index keeps the indexing item out of the bar, so tests of other items need not
    // allow for it.
    f.index.complete = true;
    return f;
}

// Gives the first item with this id, or null when there is none. The pointer goes into the given
// vector, so a result found in a temporary list is good only until the end of that full
// expression; tests that keep a pointer or reference keep the list in a variable first.
const StatusItem* find(const std::vector<StatusItem>& items, std::string_view id) {
    for (const StatusItem& item : items) {
        if (item.id == id) return &item;
    }
    return nullptr;
}

// The ids of the items in order, separators written as "|".
std::vector<std::string> ids_of(const std::vector<StatusItem>& items) {
    // Writing separators as a bar lets one comparison check both the order of the items and where
    // the groups are divided.
    std::vector<std::string> out;
    for (const StatusItem& item : items) out.push_back(item.kind == ItemKind::Separator ? "|" : item.id);
    return out;
}

// Lines are counted from 0 in the facts and from 1 in the text, and the column is the width before
// the caret plus one. When no width was measured, the column falls back to the caret's distance in
// bytes from the line's start, marked with a tilde, or to a placeholder when even that cannot be
// given.
TEST(StatusBarTexts, PositionLineAndColumn) {
    struct Case {
        const char* name;
        std::uint64_t line;
        bool line_exact;
        LineStartState state;
        std::uint64_t start, caret;
        // Columns of display width between the line's start and the caret; empty when they were
        // not measured.
        std::optional<std::uint32_t> width;
        const char* text;
    };
    const Case cases[] = {
        {"start of a line", 0, true, LineStartState::Exact, 0, 0, 0, "Ln 1, Col 1"},
        {"after a tab", 4, true, LineStartState::Exact, 100, 101, 4, "Ln 5, Col 5"},
        {"display width, not bytes", 2, true, LineStartState::Exact, 10, 16, 3, "Ln 3, Col 4"},
        {"read limit itself is read", 0, true, LineStartState::Exact, 0, 131'072, 131'072, "Ln 1, Col 131073"},
        {"beyond the read limit", 0, true, LineStartState::Exact, 0, 200'000, std::nullopt, "Ln 1, Col ~200001"},
        {"read failed", 0, true, LineStartState::Exact, 0, 5, std::nullopt, "Ln 1, Col \xE2\x80\xA6"},
        {"exact start after the caret", 0, true, LineStartState::Exact, 10, 5, std::nullopt, "Ln 1, Col ?"},
        {"estimated line", 1233, false, LineStartState::Estimated, 1000, 1009, std::nullopt, "Ln ~1234, Col ~10"},
        {"estimated start after the caret", 1233, false, LineStartState::Estimated, 1000, 999, std::nullopt, "Ln ~1234, Col ?"},
        {"not located", 99'999, false, LineStartState::NotLocated, 0, 5, std::nullopt, "Ln ~100000, Col ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh facts for each row, so that no value of an earlier case carries over into the
        // next.
        StatusFacts f = ready_facts();
        f.line = c.line;
        f.line_exact = c.line_exact;
        f.line_start_state = c.state;
        f.line_start = c.start;
        f.caret = c.caret;
        f.column_width = c.width;
        EXPECT_EQ(position_text(f), c.text);
    }
}

TEST(StatusBarTexts, NumbersSizesAndNames) {
    // The hexadecimal form uses capital letters and no leading zeros.
    EXPECT_EQ(offset_text(255), "Offset 255 (0xFF)");
    EXPECT_EQ(offset_text(1234), "Offset 1234 (0x4D2)");
    EXPECT_EQ(offset_text(0), "Offset 0 (0x0)");

    struct Size {
        std::uint64_t bytes;
        const char* text;
    };
    // Units step by 1024 and sizes below 1 KB are whole bytes: 1,572,864 / 1,048,576 is 1.50 MB.
    // TB is the largest unit, so 2^51 bytes stay 2048.00 TB instead of moving to a higher one.
    for (const Size& s : {Size{0, "0 B"}, Size{1023, "1023 B"}, Size{1024, "1.00 KB"}, Size{1'572'864, "1.50 MB"},
                          Size{2ULL << 30, "2.00 GB"}, Size{2ULL << 50, "2048.00 TB"}}) {
        EXPECT_EQ(format_size(s.bytes), s.text) << s.bytes;
    }

    // The values are the lines, whether that count is exact, the characters if they were counted,
    // and the bytes. An inexact line count gets a tilde, and a missing character count drops that
    // part of the text instead of showing 0.
    StatusFacts::Selection sel{1234, false, std::nullopt, 5000};
    EXPECT_EQ(selection_text(sel), "Sel: ~1,234 lines, 5,000 bytes") << "not counted: the short form";
    sel = {2, true, 1'234'567, 2'000'000};
    EXPECT_EQ(selection_text(sel), "Sel: 2 lines, 1,234,567 chars, 2,000,000 bytes");

    // These two lengths sit on either side of the limit. 24 characters are kept whole; 25 are cut
    // to 23 plus the ellipsis, so a cut label is again 24 characters long.
    const std::string a24(24, 'a'), a25(25, 'a');
    EXPECT_EQ(cut_label(a24), a24);
    EXPECT_EQ(cut_label(a25), std::string(23, 'a') + "\xE2\x80\xA6");
    std::string wide;  // 25 two-byte characters
    for (int i = 0; i < 25; ++i) wide += "\xC3\xA9";
    // 23 characters of two bytes each are 46 bytes. Cutting by bytes would shorten the label too
    // early and could split a character, leaving invalid UTF-8.
    EXPECT_EQ(cut_label(wide), wide.substr(0, 46) + "\xE2\x80\xA6") << "characters, not bytes";

    // The second value is the line break chosen for saving. The arrow appears only if it differs
    // from what the text has now, so choosing the same kind again reads like no choice at all.
    EXPECT_EQ(line_breaks_text(LineBreakKind::Crlf, LineBreakKind::Lf), "CRLF \xE2\x86\x92 LF");
    EXPECT_EQ(line_breaks_text(LineBreakKind::Crlf, std::nullopt), "CRLF");
    EXPECT_EQ(line_breaks_text(LineBreakKind::Crlf, LineBreakKind::Crlf), "CRLF");
    EXPECT_EQ(line_breaks_text(LineBreakKind::Mixed, LineBreakKind::Cr), "Mixed \xE2\x86\x92 CR");
    EXPECT_EQ(line_breaks_text(LineBreakKind::None, std::nullopt), "\xE2\x80\x94");

    // An absent delimiter shows an ellipsis, while a known one without a name of its own, such as
    // the colon, falls under Other.
    EXPECT_EQ(delimiter_name(std::nullopt), "\xE2\x80\xA6");
    EXPECT_EQ(delimiter_name('\t'), "Tab");
    EXPECT_EQ(delimiter_name(','), "Comma");
    EXPECT_EQ(delimiter_name(';'), "Semicolon");
    EXPECT_EQ(delimiter_name('|'), "Pipe");
    EXPECT_EQ(delimiter_name(':'), "Other");

    EXPECT_EQ(follow_text(0), "FOLLOW");
    // The number is the rotations plus one, so 2 rotations show as 3. The literal is split because
    // a hexadecimal escape takes in as many hex digits as follow it, and would otherwise swallow
    // the 3.
    EXPECT_EQ(follow_text(2), "FOLLOW \xC3\x97" "3");

    // The pair is the work done and the total, so 42 of 100 reads 42%.
    EXPECT_EQ(progress_label("Converting", {42, 100}), "Converting 42%");
    // The total may not be known yet when a task starts; the label must then avoid a division by
    // zero.
    EXPECT_EQ(progress_label("Saving", {5, 0}), "Saving 0%") << "a total still 0 shows 0%";
    // Done can run ahead of the total, here 150 of 100. Without the clamp the fraction would be
    // 1.5, beyond a full bar.
    EXPECT_EQ(progress_fraction_of({150, 100}), 1.0) << "a total behind done is clamped";

    // The extension is compared without regard to case and must match as a whole, so .xls does not
    // count as .xlsx.
    EXPECT_TRUE(opens_in_system("/tmp/report.XLSX"));
    EXPECT_TRUE(opens_in_system("a.xlsx"));
    EXPECT_FALSE(opens_in_system("/tmp/.xlsx")) << "a name starting with the dot has no extension";
    EXPECT_FALSE(opens_in_system("a.xls"));
    EXPECT_FALSE(opens_in_system("xlsx"));
}

// The seconds are multiplied by 1000 and rounded to the nearest whole number: 0.0004 gives 0.4 and
// so 0, 0.0005 gives 0.5 and so 1. NaN becomes 0, and values beyond the 64-bit range stop at its
// ends, because converting such a double to an integer directly is undefined behaviour.
TEST(StatusBarTexts, SkewIsStoredInRoundedMilliseconds) {
    struct Case {
        double seconds;
        std::int64_t ms;
    };
    const Case cases[] = {
        {1.5, 1500},
        {-0.25, -250},
        {0.0004, 0},
        {0.0005, 1},
        {std::nan(""), 0},
        {1e300, std::numeric_limits<std::int64_t>::max()},
        {-1e300, std::numeric_limits<std::int64_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::max()},
    };
    for (const Case& c : cases) EXPECT_EQ(skew_milliseconds(c.seconds), c.ms) << c.seconds;
}

TEST(StatusBarItems, LeftGroupInOrderWithSeparators) {
    StatusFacts f = ready_facts();
    f.caret = 255;
    f.caret_delta_ms = 1250;
    // Extra cursors are counted besides the main one, so 2 of them read as 3 cursors.
    f.extra_cursors = 2;
    // The line count is marked inexact and the characters are left uncounted, which yields the
    // short selection text with a tilde.
    f.selection = StatusFacts::Selection{1234, false, std::nullopt, 5000};
    f.selection_span_ms = 2000;
    f.block_columns = 5;
    f.lines = 1234;
    f.lines_exact = false;
    // The second value is 25 characters long, one over the label limit, so that the shown text and
    // the value a click uses must differ.
    f.ids = {{"request_id", "42"}, {"trace", std::string(25, 'x')}};
    f.follow_chord = "Ctrl+Alt+I";
    f.line_hint = "Go to line (Ctrl+G)";
    const StatusItems items = status_items(f, kDefaults, true);
    // A separator stands between neighbouring groups but not after the last one. The two ids form
    // one group and so have no separator between them.
    EXPECT_EQ(ids_of(items.left),
              (std::vector<std::string>{"status/position", "|", "status/dt", "|", "status/cursors", "|", "status/offset", "|",
                                        "status/selection", "|", "status/selection-dt", "|", "status/block", "|",
                                        "status/lines", "|", "status/id/0", "status/id/1"}));
    // Looks the item up and copies its text. The id must be in the left group, which the order
    // check above reports on first.
    const auto text = [&](std::string_view id) { return find(items.left, id)->text; };
    // The milliseconds are shown as signed seconds with three decimals: 1250 gives +1.250 s.
    EXPECT_EQ(text("status/dt"), "\xCE\x94 +1.250 s");
    EXPECT_EQ(text("status/cursors"), "3 cursors");
    EXPECT_EQ(text("status/offset"), "Offset 255 (0xFF)");
    EXPECT_EQ(text("status/selection"), "Sel: ~1,234 lines, 5,000 bytes");
    EXPECT_EQ(text("status/block"), "Block: 5 columns wide");
    EXPECT_EQ(text("status/lines"), "~1234 lines") << "line counts are never grouped";
    EXPECT_EQ(text("status/id/0"), "request_id: 42");
    EXPECT_EQ(text("status/id/1"), "trace: " + std::string(23, 'x') + "\xE2\x80\xA6");
    EXPECT_EQ(find(items.left, "status/id/1")->value, std::string(25, 'x')) << "a click follows the whole value";
    EXPECT_EQ(find(items.left, "status/id/0")->hover, "Follow 42: show only its lines and log entries (Ctrl+Alt+I)");
    const StatusItem& position = *find(items.left, "status/position");
    EXPECT_EQ(position.hover, "Go to line (Ctrl+G)");
    // Ends the test here if the item has no action, since the next check reads through the
    // optional.
    ASSERT_TRUE(position.action.has_value());
    EXPECT_TRUE(std::holds_alternative<ui_action::OpenGoTo>(*position.action));
    EXPECT_TRUE(std::holds_alternative<ui_action::OpenGoToByOffset>(*find(items.left, "status/offset")->action));
}

TEST(StatusBarItems, OptionalFieldsFollowTheParts) {
    StatusFacts f = ready_facts();
    // Data is set for every optional item checked here, so an item missing from the bar can be
    // missing only because its field is off.
    f.caret_delta_ms = 10;
    f.selection = StatusFacts::Selection{1, true, 3, 3};
    f.selection_span_ms = 10;
    f.index.elapsed = 1250ms;
    f.path = "/data/app.log";
    struct Case {
        const char* name;
        StatusFields fields;
        std::vector<std::string> shown, hidden;
    };
    // The time field governs both time differences. In the last case the selection is on and the
    // time is off, so the selection's summary shows without its time span. With no fields at all,
    // the position, lines, size, encoding and line breaks still show, as they have no switch.
    const Case cases[] = {
        {"defaults", kDefaults, {"status/offset", "status/selection", "status/dt", "status/selection-dt"},
         {"status/read-mode", "status/index-time", "status/path"}},
        {"none", kNone, {"status/position", "status/lines", "status/size", "status/encoding", "status/line-breaks"},
         {"status/offset", "status/selection", "status/dt", "status/selection-dt", "status/read-mode", "status/index-time", "status/path"}},
        {"all", kAll, {"status/offset", "status/selection", "status/dt", "status/read-mode", "status/index-time", "status/path"}, {}},
        {"selection without time", {false, true, false, false, false, false, false}, {"status/selection"},
         {"status/selection-dt", "status/dt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StatusItems items = status_items(f, c.fields, true);
        // An id may be in either group, so moving an item from one side of the bar to the other
        // does not fail this test.
        const auto has = [&](const std::string& id) { return find(items.left, id) || find(items.right, id); };
        for (const std::string& id : c.shown) EXPECT_TRUE(has(id)) << id;
        for (const std::string& id : c.hidden) EXPECT_FALSE(has(id)) << id;
    }
    const StatusItems all = status_items(f, kAll, true);
    EXPECT_EQ(find(all.right, "status/read-mode")->text, "mmap");
    EXPECT_EQ(find(all.right, "status/index-time")->text, "Indexed in 1.25s");
    EXPECT_EQ(find(all.right, "status/path")->text, "/data/app.log");
    EXPECT_EQ(find(all.right, "status/path")->hover, "Click to copy the path");
    EXPECT_TRUE(std::holds_alternative<ui_action::CopyPath>(*find(all.right, "status/path")->action));

    // From here on the field is on but its fact is missing. An item needs both, so turning a field
    // on never yields an empty item.
    f.path.reset();
    EXPECT_EQ(find(status_items(f, kAll, true).right, "status/path"), nullptr) << "an untitled tab shows no path";
    f.index.elapsed = 0ns;
    EXPECT_EQ(find(status_items(f, kAll, true).right, "status/index-time"), nullptr) << "an index complete at once";
}

// Fills in nearly everything the right side can show at once, to fix the order of the groups. The
// list runs from the bar's right edge inwards, so the parts button comes first and the path last,
// although the path is farthest to the left.
TEST(StatusBarItems, RightGroupFromTheRightEdge) {
    StatusFacts f = ready_facts();
    // The task's number becomes part of its item ids, status/task/7 and status/cancel/7, which
    // keeps the items of several tasks apart.
    f.tasks = {{7, "Converting", {42, 100}}};
    f.message = MessageFacts{"Saved", std::filesystem::path("/tmp/report.XLSX"), 1s};
    // Besides its own item with 25%, a running unpack turns READ-ONLY into a plain label and sets
    // the shorter repaint time checked at the end.
    f.unpack = ProgressFacts{1, 4};
    // The total is still 0, so this item must show 0%.
    f.disk_op = TaskFacts{0, "Saving", {0, 0}};
    f.follow = true;
    f.rotations = 2;
    f.alerts = AlertFacts{3, 1234};
    f.link_skew_ms = 1500;
    f.table_view = true;
    f.find_all = ProgressFacts{1, 2};
    f.read_only = true;
    f.size = 2ULL << 30;
    f.line_breaks = LineBreakKind::Crlf;
    f.line_break_conversion = LineBreakKind::Lf;
    // Half of the length is indexed, 2^30 of 2^31 bytes, which gives the 50% of the indexing item.
    f.index.complete = false;
    f.index.indexed = 1ULL << 30;
    f.index.length = 2ULL << 30;
    f.path = "/data/big.log";
    const StatusItems items = status_items(f, kAll, true);
    // Within a group, the item nearest the right edge comes first: a cancel button precedes its
    // progress, and the message's dismiss, folder and open buttons precede its text.
    EXPECT_EQ(ids_of(items.right),
              (std::vector<std::string>{"status/parts", "status/cancel/7", "status/task/7", "|", "status/message/dismiss",
                                        "status/message/folder", "status/message/open", "status/message", "|",
                                        "status/unpack/cancel", "status/unpack", "|", "status/disk-op/cancel",
                                        "status/disk-op", "|", "status/follow", "|", "status/alerts", "|", "status/skew",
                                        "status/skew-label", "|", "status/table", "|", "status/searching", "|",
                                        "status/read-only", "|", "status/read-mode", "|", "status/size", "|",
                                        "status/line-breaks", "|", "status/encoding", "|", "status/indexing", "|",
                                        "status/path"}));
    // Returns a copy of the item, so the id must be present; the comparison of ids above covers
    // that.
    const auto item = [&](std::string_view id) { return *find(items.right, id); };
    EXPECT_EQ(item("status/parts").text, "\xE2\x80\xA6");
    EXPECT_EQ(item("status/parts").hover, "Choose the fields of the status bar");
    EXPECT_EQ(item("status/task/7").text, "Converting 42%");
    EXPECT_EQ(item("status/task/7").width, 160);
    EXPECT_EQ(item("status/unpack").text, "Unpacking 25%");
    EXPECT_EQ(item("status/unpack").width, 140);
    EXPECT_EQ(item("status/disk-op").text, "Saving 0%");
    EXPECT_EQ(item("status/follow").text, "FOLLOW \xC3\x97" "3");
    EXPECT_EQ(item("status/follow").hover, "Following the file; it was rotated 2 times so far");
    EXPECT_EQ(item("status/alerts").text, "\xF0\x9F\x94\x94 1,234");
    EXPECT_EQ(item("status/alerts").colour, ItemColour::Warning);
    EXPECT_EQ(item("status/alerts").hover, "Alerts on new lines: 3 patterns; click to see the lines that matched");
    EXPECT_EQ(item("status/skew").skew_ms, 1500);
    // The table is shown but its delimiter is not known yet, hence the ellipsis after the dot.
    EXPECT_EQ(item("status/table").text, "TABLE \xC2\xB7 \xE2\x80\xA6");
    EXPECT_EQ(item("status/table").colour, ItemColour::Info);
    EXPECT_EQ(item("status/searching").text, "Searching 50%");
    EXPECT_EQ(item("status/read-only").kind, ItemKind::Label) << "an unpacking tab's READ-ONLY cannot be clicked";
    EXPECT_EQ(item("status/size").text, "2.00 GB");
    EXPECT_EQ(item("status/line-breaks").text, "CRLF \xE2\x86\x92 LF");
    EXPECT_EQ(item("status/line-breaks").hover, "Line endings on save");
    EXPECT_EQ(item("status/encoding").text, "UTF-8");
    EXPECT_EQ(item("status/encoding").hover, "Reopen with encoding");
    EXPECT_EQ(item("status/indexing").text, "Indexing 50%");
    EXPECT_EQ(item("status/indexing").width, 120);
    // The message alone would ask for a repaint after 500 ms. When several items ask, the shortest
    // time wins, so the unpack progress stays current.
    EXPECT_EQ(items.repaint_after_ms, 250) << "unpacking repaints sooner than the message";
}

// The 12 second limit is inclusive: a message aged exactly 12,000 ms still shows, and one of
// 12,001 ms does not. The open and folder buttons appear only for a message that names a file.
TEST(StatusBarItems, MessageLifetimeAndButtons) {
    struct Case {
        const char* name;
        std::chrono::milliseconds age;
        bool with_path;
        std::vector<std::string> ids;
        bool dropped;
    };
    const Case cases[] = {
        {"fresh, no path", 0ms, false, {"status/parts", "status/message/dismiss", "status/message", "|"}, false},
        {"exactly 12 s", 12'000ms, true,
         {"status/parts", "status/message/dismiss", "status/message/folder", "status/message/open", "status/message", "|"}, false},
        {"older than 12 s", 12'001ms, true, {"status/parts"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A message belongs to the program and not to a tab, so it must show even with no document
        // open, while the left group stays empty.
        StatusFacts f;  // no tab: only the App's own items
        f.message = MessageFacts{"Done", c.with_path ? std::optional<std::filesystem::path>("/tmp/a.txt") : std::nullopt, c.age};
        const StatusItems items = status_items(f, kDefaults, true);
        EXPECT_TRUE(items.left.empty());
        EXPECT_EQ(ids_of(items.right), c.ids);
        // An expired message is reported through this flag, besides being left out of the items.
        EXPECT_EQ(items.drop_message, c.dropped);
        // A shown message asks for another frame, without which it could stay on screen past its
        // time when nothing else causes drawing. Once it is dropped there is nothing left to wait
        // for.
        EXPECT_EQ(items.repaint_after_ms, c.dropped ? std::nullopt : std::optional<int>(500));
        // A dropped message has no item, so the lookup would give null.
        if (!c.dropped) {
            EXPECT_EQ(find(items.right, "status/message")->colour, ItemColour::Good);
        }
    }
    // A message saying that what was asked for was not done is not shown as a success.
    StatusFacts f;
    // The last value marks the message as a refusal, and that alone changes the colour from good
    // to warning; the age and the missing path are as in the first case.
    f.message = MessageFacts{"Filter rows by this column\u2026 is not available in this version.", std::nullopt, 0ms, true};
    EXPECT_EQ(find(status_items(f, kDefaults, true).right, "status/message")->colour, ItemColour::Warning);
    // The bar is one row: a file name's line break does not push the rest of the message below it.
    f.message = MessageFacts{"Copied /tmp/new\nline\t.txt:4", std::nullopt, 0ms};
    // The line break and the tab are written out as a backslash and a letter, so the reader still
    // sees that the name contains them.
    EXPECT_EQ(find(status_items(f, kDefaults, true).right, "status/message")->text, "Copied /tmp/new\\nline\\t.txt:4");
}

TEST(StatusBarItems, TabStatesThatChangeItems) {
    {
        SCOPED_TRACE("a loading tab: empty left group, the facts of the file on the right");
        StatusFacts f = ready_facts();
        // Everything else still says ready, so this flag alone empties the left group and hides
        // the indexing item. The size stays, because it is known before the text is.
        f.ready = false;
        f.tasks = {{1, "Opening", {0, 0}}};
        const StatusItems items = status_items(f, kDefaults, true);
        EXPECT_TRUE(items.left.empty());
        EXPECT_NE(find(items.right, "status/cancel/1"), nullptr);
        EXPECT_NE(find(items.right, "status/size"), nullptr);
        EXPECT_EQ(find(items.right, "status/indexing"), nullptr) << "indexing shows only for a ready tab";
    }
    {
        SCOPED_TRACE("read-only, alerts without hits, table in the hex view");
        StatusFacts f = ready_facts();
        f.read_only = true;
        // One pattern is watched and nothing has matched. The item still shows, with a 0, but in
        // the normal colour; the warning colour is for matches.
        f.alerts = AlertFacts{1, 0};
        f.table_view = true;
        // The hex view overrides the table view: both flags are set, and the table item must be
        // gone.
        f.hex_view = true;
        // A running step to another match has no progress to measure, so its text ends in an
        // ellipsis. A find-all run gives a percentage instead.
        f.nav_running = true;
        const StatusItems items = status_items(f, kDefaults, true);
        const StatusItem& read_only = *find(items.right, "status/read-only");
        EXPECT_EQ(read_only.kind, ItemKind::Button);
        EXPECT_EQ(read_only.hover, "Click to allow editing");
        EXPECT_TRUE(std::holds_alternative<ui_action::ToggleReadOnly>(*read_only.action));
        EXPECT_EQ(find(items.right, "status/alerts")->colour, ItemColour::Normal);
        EXPECT_EQ(find(items.right, "status/alerts")->text, "\xF0\x9F\x94\x94 0");
        EXPECT_EQ(find(items.right, "status/table"), nullptr);
        EXPECT_EQ(find(items.right, "status/searching")->text, "Searching\xE2\x80\xA6");
        // The same read-only tab, now merged from two logs: the button that allows editing becomes
        // a label.
        f.merged_files = {"a.log", "b.log"};
        EXPECT_EQ(find(status_items(f, kDefaults, true).right, "status/read-only")->kind, ItemKind::Label)
            << "a merged log's READ-ONLY cannot be clicked";
    }
    {
        SCOPED_TRACE("a remote file read in place");
        StatusFacts f = ready_facts();
        f.index.complete = false;
        f.index.length = 100;
        // The values are the bytes read so far, the file's size, and whether a read failed. For a
        // remote file this item takes the place of the indexing one, although the index is
        // incomplete.
        f.remote = RemoteReadFacts{1024, 2 * 1'048'576, true};
        const StatusItems items = status_items(f, kDefaults, true);
        EXPECT_EQ(find(items.right, "status/remote")->text, "1.00 KB of 2.00 MB read");
        EXPECT_EQ(find(items.right, "status/remote-failed")->text, "read failed");
        EXPECT_EQ(find(items.right, "status/indexing"), nullptr);
    }
    {
        SCOPED_TRACE("an empty file indexes nothing; an index of length 0 is full");
        StatusFacts f = ready_facts();
        // The index is incomplete and its length is left unset, so the two checks below differ
        // only in the file's size.
        f.index.complete = false;
        f.size = 0;
        EXPECT_EQ(find(status_items(f, kDefaults, true).right, "status/indexing"), nullptr);
        f.size = 5;
        // An index without a length counts as full, the opposite of a task without a total, which
        // shows 0%.
        EXPECT_EQ(find(status_items(f, kDefaults, true).right, "status/indexing")->text, "Indexing 100%");
    }
}

TEST(StatusBarItems, MergedFilesAndTheirColours) {
    StatusFacts f = ready_facts();
    // Ten files are more than the palette has colours, so the colours have to repeat within the
    // legend.
    for (int i = 0; i < 10; ++i) f.merged_files.push_back("f" + std::to_string(i) + ".log");
    const StatusItems legend = status_items(f, kDefaults, true);
    ASSERT_NE(find(legend.left, "status/file/9"), nullptr);
    EXPECT_EQ(find(legend.left, "status/files"), nullptr);
    // The colours go round after eight files: file 8 has the colour of file 0, while its
    // neighbour, file 1, has another.
    EXPECT_EQ(find(legend.left, "status/file/0")->background, find(legend.left, "status/file/8")->background);
    EXPECT_NE(find(legend.left, "status/file/0")->background, find(legend.left, "status/file/1")->background);
    StatusFields no_legend = kDefaults;
    // Position 3 is the legend field. With it off, the names shrink to a single count whose menu
    // lists the files.
    no_legend[3] = false;
    const StatusItems counted = status_items(f, no_legend, true);
    EXPECT_EQ(find(counted.left, "status/files")->text, "10 files");
    EXPECT_EQ(find(counted.left, "status/files")->menu, ItemMenu::MergedFiles);
    EXPECT_EQ(find(counted.left, "status/file/0"), nullptr);

    // (230, 70, 70) at alpha 95, premultiplied and rounded.
    EXPECT_EQ(merged_file_colour(0, false, true, false), (Rgba{86, 26, 26, 95}));
    // File 8 wraps round to the colour of file 0. At alpha 110 this gives 230 * 110 / 255 = 99.2,
    // so 99, and 70 * 110 / 255 = 30.2, so 30.
    EXPECT_EQ(merged_file_colour(8, false, false, false), (Rgba{99, 30, 30, 110}));
    // With the second and fourth flags set, the alpha grows by half: 95 becomes 142, with the
    // fraction dropped, and in the next row 110 becomes 165. The colour channels are scaled by
    // that larger alpha.
    EXPECT_EQ(merged_file_colour(7, true, true, true), (Rgba{84, 84, 84, 142}));
    EXPECT_EQ(merged_file_colour(1, true, false, true), (Rgba{56, 116, 151, 165}));
}

TEST(StatusBarItems, JsonPathBreadcrumb) {
    // Builds facts whose path was worked out for version 3 and caret 40, the same as the
    // document's. The path is therefore current, and a test makes it outdated by changing one
    // side.
    const auto crumb_of = [](std::vector<JsonCrumbStep> parts) {
        StatusFacts f = ready_facts();
        f.version = 3;
        f.caret = 40;
        f.json_crumb = JsonCrumbFacts{std::move(parts), 3, 40, false, std::nullopt};
        return f;
    };
    // Joins the breadcrumb's parts with the labels that have no id, which are the arrows and the
    // ellipsis between them. The other items of the left group are skipped.
    const auto texts = [](const StatusItems& items) {
        std::string out;
        for (const StatusItem& item : items.left) {
            if (item.kind == ItemKind::CrumbPart || (item.kind == ItemKind::Label && item.id.empty())) out += item.text + " ";
        }
        return out;
    };
    // A step holds a name, an index if it is an array element, and the offset it starts at. The
    // index wins over the name, so the second step reads [2].
    StatusFacts f = crumb_of({{"items", std::nullopt, 5}, {"", 2, 20}, {"id", std::nullopt, 30}});
    StatusItems items = status_items(f, kDefaults, true);
    EXPECT_EQ(texts(items), "$ \xE2\x80\xBA items \xE2\x80\xBA [2] \xE2\x80\xBA id ");
    const StatusItem& root = *find(items.left, "status/crumb/root");
    EXPECT_EQ(root.colour, ItemColour::Normal);
    const auto* jump = std::get_if<ui_action::Jump>(&*root.action);
    ASSERT_NE(jump, nullptr);
    // The jump carries the document version the offsets belong to, as an offset means nothing in a
    // text that was edited since.
    EXPECT_EQ(jump->version, 3u);
    EXPECT_EQ(jump->offset, 0u) << "$ goes to the start";
    EXPECT_EQ(std::get<ui_action::Jump>(*find(items.left, "status/crumb/1")->action).offset, 20u);
    // The facts hold no ready-made path text here, so it is put together from the steps. In a very
    // deep document the text is already there and is shared instead.
    EXPECT_EQ(*std::get<ui_action::CopyText>(*find(items.left, "status/crumb/1")->alt_action).shared, "$.items[2].id")
        << "a right click copies the whole path";
    EXPECT_EQ(root.hover, "$.items[2].id\nClick a part to go to it; right-click copies the path");

    // Six steps are shortened to the last four, with an ellipsis after the root for those left
    // out. The last name has 30 characters and is cut like any other label, to 23 and an ellipsis.
    f = crumb_of({{"a", std::nullopt, 1}, {"b", std::nullopt, 2}, {"c", std::nullopt, 3}, {"d", std::nullopt, 4},
                  {"e", std::nullopt, 5}, {std::string(30, 'k'), std::nullopt, 6}});
    EXPECT_EQ(texts(status_items(f, kDefaults, true)),
              "$ \xE2\x80\xBA \xE2\x80\xA6 \xE2\x80\xBA c \xE2\x80\xBA d \xE2\x80\xBA e \xE2\x80\xBA " + std::string(23, 'k') +
                  "\xE2\x80\xA6 ");

    f = crumb_of({{"a", std::nullopt, 1}});
    // An outdated path is still shown, but in the weak colour, so the breadcrumb does not vanish
    // and come back while typing.
    f.version = 4;  // edited since the path was worked out
    EXPECT_EQ(find(status_items(f, kDefaults, true).left, "status/crumb/root")->colour, ItemColour::Weak);
    f = crumb_of({{"a", std::nullopt, 1}});
    f.json_crumb->stale = true;
    EXPECT_EQ(find(status_items(f, kDefaults, true).left, "status/crumb/0")->colour, ItemColour::Weak);
    f = crumb_of({{"a", std::nullopt, 1}});
    // A running job adds a narrow progress item with no text to the breadcrumb, and the path stays
    // beside it.
    f.json_crumb->job = ProgressFacts{1, 2};
    const StatusItems with_job = status_items(f, kDefaults, true);
    const StatusItem* job = find(with_job.left, "status/crumb/job");
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->width, 60);
    EXPECT_EQ(job->text, "");

    // A path without steps is the top-level value, for which a lone $ would tell nothing.
    f = crumb_of({});
    EXPECT_EQ(find(status_items(f, kDefaults, true).left, "status/crumb/root"), nullptr) << "the root value itself";
    f = crumb_of({{"a", std::nullopt, 1}});
    f.json_crumb_setting = false;
    EXPECT_EQ(find(status_items(f, kDefaults, true).left, "status/crumb/root"), nullptr) << "the setting is off";
}

// Names are matched exactly, including case, after trimming spaces, and unknown ones are skipped.
// Writing uses the fixed field order, not the order that was read, so "path,offset" comes back as
// "offset,path". A value with no known name turns off all the optional fields.
TEST(StatusBarFields, StoredForm) {
    struct Case {
        const char* value;
        StatusFields fields;
        const char* written;
    };
    const Case cases[] = {
        {"path,offset", {true, false, false, false, false, false, true}, "offset,path"},
        {"Offset", {}, ""},
        {"", {}, ""},
        {"offset,selection,time,legend,access,index-time,path", kAll, "offset,selection,time,legend,access,index-time,path"},
        {" legend , nonsense,time", {false, false, true, true, false, false, false}, "time,legend"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parse_comma_list(c.value), c.fields);
        EXPECT_EQ(status_fields_text(c.fields), c.written);
    }
    EXPECT_EQ(status_fields_text(kDefaults), "offset,selection,time,legend");
}

// ---- Facts read from a real document --------------------------------------------------------

std::unique_ptr<Document> text_document(const std::string& text) {
    auto doc = Document::new_untitled(1, 1);
    // Puts the text straight into the document's tree, at offset 0 and replacing nothing.
    doc->tree.replace(0, 0, text);
    // Makes the saved state match the current one, so that the text put in by the test does not
    // look like an unsaved edit.
    doc->saved_modification_id = doc->modification_id;
    return doc;
}

TEST(StatusBarFacts, ARunningFindAllShowsItsProgressUntilItEnds) {
    App app(RepaintNotifier{});
    app.tabs.push_back(text_document("text"));
    Document& doc = *app.tabs[0];
    EXPECT_FALSE(gather_status_facts(app, kDefaults, App::Clock::now()).find_all);
    // The job is shared between the test and the results panel, so the test can move it on after
    // handing it over.
    const auto job = std::make_shared<FindAllJob>();
    job->progress = ProgressPair::new_pair(400);
    job->progress.done.store(100);
    // The run is registered under the document's id, which is how the bar finds the search that
    // belongs to the tab.
    app.windows.find<ResultsPanel>().put_run(doc.id(), job);
    const auto running = gather_status_facts(app, kDefaults, App::Clock::now()).find_all;
    ASSERT_TRUE(running);
    EXPECT_EQ(running->done, 100u);
    EXPECT_EQ(running->total, 400u);
    // Ending the job is enough: the panel still holds it, and the bar must look at its state and
    // not merely at its presence. The facts are a snapshot, so they have to be gathered again to
    // see the change.
    job->state.done = true;
    EXPECT_FALSE(gather_status_facts(app, kDefaults, App::Clock::now()).find_all);
}

// The bar counts the lines of text as Properties and `wc -l` do: the empty place after a final
// break is not a line, and an empty text has none.
TEST(StatusBarFacts, TheLineCountLeavesOutThePlaceAfterTheFinalBreak) {
    struct Case {
        const char* text;
        std::uint64_t lines;
    };
    // A break ends a line, and text after the last break adds one more. So "a\n" has 1 line,
    // "a\nb" has 2, and "a\n\n" has 2, the second one empty. A CRLF pair is a single break.
    const Case cases[] = {{"", 0}, {"\n", 1}, {"a", 1}, {"a\n", 1}, {"a\nb\nc\n", 3},
                          {"a\nb", 2}, {"a\r\nb\r\n", 2}, {"a\n\n", 2}};
    for (const Case& c : cases) {
        // Prints the text with its line breaks escaped, so that a failing case can be told from
        // the others.
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        App app(RepaintNotifier{});
        app.tabs.push_back(text_document(c.text));
        app.active_tab = 0;
        const StatusFacts f = gather_status_facts(app, kDefaults, App::Clock::now());
        EXPECT_EQ(f.lines, c.lines);
        EXPECT_TRUE(f.lines_exact);
    }
}

TEST(StatusBarFacts, GatheredFromTheActiveTab) {
    App app(RepaintNotifier{});
    // With no tab open, gathering must still work and report that there is no tab.
    const StatusFacts none = gather_status_facts(app, kDefaults, App::Clock::now());
    EXPECT_FALSE(none.has_tab);

    // The line is longer than the 131,072 bytes that are read to measure a column, so a caret at
    // its end can have only an estimated one.
    std::string long_line(200'000, 'x');
    app.tabs.push_back(text_document("\tab\nsecond line\n" + long_line + "\nend"));
    app.active_tab = 0;
    Document& doc = *app.tabs[0];
    struct Case {
        const char* name;
        std::uint64_t caret;
        const char* position;
    };
    const Case cases[] = {
        {"start", 0, "Ln 1, Col 1"},
        {"after the tab", 1, "Ln 1, Col 5"},
        {"after the tab and a letter", 2, "Ln 1, Col 6"},
        {"second line", 4 + 7, "Ln 2, Col 8"},
        {"far along a long line", 4 + 12 + 200'000, "Ln 3, Col ~200001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.set_caret(c.caret);
        const StatusFacts f = gather_status_facts(app, kDefaults, App::Clock::now());
        EXPECT_EQ(position_text(f), c.position);
        EXPECT_EQ(f.lines, 4u) << "the last line has no break: it counts";
        EXPECT_TRUE(f.lines_exact);
    }
    doc.set_selection(0, 16);
    StatusFacts f = gather_status_facts(app, kDefaults, App::Clock::now());
    ASSERT_TRUE(f.selection.has_value());
    EXPECT_EQ(selection_text(*f.selection), "Sel: 2 lines, 16 chars, 16 bytes");
    EXPECT_EQ(f.read_mode, "empty");
    EXPECT_EQ(f.encoding, EncodingKind::Utf8);
    EXPECT_FALSE(f.path.has_value());
    // The fields are passed to the gathering step too: with the selection off, its facts are not
    // collected at all, although text is still selected.
    StatusFields no_selection = kDefaults;
    no_selection[1] = false;
    EXPECT_FALSE(gather_status_facts(app, no_selection, App::Clock::now()).selection.has_value());

    app.set_status("Saved", std::filesystem::path("/tmp/out.txt"));
    // The ages below are measured from the time stored in the message, so they come out exact
    // however long the test takes.
    const auto set_at = app.status.message->set_at;
    EXPECT_EQ(gather_status_facts(app, kDefaults, set_at + 12s).message->age, 12'000ms);
    // A time before the message was set gives an age of 0 and not a negative one.
    EXPECT_EQ(gather_status_facts(app, kDefaults, set_at - 5s).message->age, 0ms) << "a clock before the set time";
    doc.set_path("/data/x.log");
    // Both paths are set, and the packed one must win.
    doc.packed_path = "/data/x.log.gz";
    EXPECT_EQ(gather_status_facts(app, kDefaults, set_at).path, std::filesystem::path("/data/x.log.gz"))
        << "the packed file, not its unpacked copy";
}

TEST(StatusBarFacts, HintsNameTheGoToCommandsWithTheirChords) {
    KeyBindings bindings;
    const std::string line = command_label_with_chord(cmd::kGotoLine, bindings);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // label begins with the title without fixing the default chord.
    EXPECT_EQ(line.rfind(std::string(translate(command_title(cmd::kGotoLine))), 0), 0u) << line;
    // Takes the chord away from the command, which must also remove the brackets from the label.
    bindings.set(BindingTarget::of(cmd::kGotoLine), Chord::none());
    EXPECT_EQ(command_label_with_chord(cmd::kGotoLine, bindings), translate(command_title(cmd::kGotoLine)))
        << "no chord: the title alone";
    // The second argument adds Shift to the chord, as the expected label shows.
    bindings.set(BindingTarget::of(cmd::kGotoLine), Chord::ctrl_of(Key::L, true));
    EXPECT_EQ(command_label_with_chord(cmd::kGotoLine, bindings),
              std::string(translate(command_title(cmd::kGotoLine))) + " (Ctrl+Shift+L)");
}

// A document nested a million deep has a caret path of a million steps. Its text is made once,
// when the path arrives; each frame the bar takes only the last steps and shares that text, so
// that nothing of the bar's work grows with the depth.
TEST(StatusBarFacts, AJsonPathAMillionStepsDeepCostsTheBarOnlyItsLastSteps) {
    constexpr std::size_t kDepth = 1'000'000;
    App app(RepaintNotifier{});
    app.tabs.push_back(text_document(std::string(kDepth, '[') + std::string(kDepth, ']')));
    Document& doc = *app.tabs[0];
    // The caret is on the innermost opening bracket, at offset 999,999. Getting there takes one
    // step fewer than the depth, since the outermost array is the root.
    doc.set_caret(kDepth - 1);
    // Creates the breadcrumb state of this document, which applying the message below fills in.
    JsonCrumbState& crumb = app.windows.find<StatusBar>().json_crumbs().get_or_add(doc.id());
    msg::JsonIndexReady ready;
    msg::JsonCaretPath path;
    path.result = std::vector<JsonPathStep>(kDepth - 1, JsonPathStep::of_index(0));
    // The id, version and caret offset are those of the document as it stands, so the path is an
    // answer to the present state and not to an earlier one.
    path.document_id = doc.id();
    path.version = doc.version();
    path.offset = doc.caret();
    // One start for each step: step 0 starts at offset 1, just after the root's bracket, and the
    // deepest step at 999,999.
    for (std::uint64_t i = 1; i < kDepth; ++i) path.starts.push_back(i);
    // The path is moved into the message, so its fields have to be filled in before this line.
    ready.value = std::make_unique<std::variant<msg::JsonCheckpoints, msg::JsonCaretPath>>(std::move(path));
    AppMessage message(std::move(ready));
    apply_json_index(app, &doc, message);
    ASSERT_TRUE(crumb.path_text);
    // The expected text is $ followed by [0] once for each of the 999,999 steps, about 3 MB.
    const std::string expected_path = "$" + [] {
        std::string steps;
        for (std::size_t i = 0; i + 1 < kDepth; ++i) steps += "[0]";
        return steps;
    }();
    EXPECT_EQ(*crumb.path_text, expected_path);

    const StatusFacts f = gather_status_facts(app, kDefaults, App::Clock::now());
    ASSERT_TRUE(f.json_crumb);
    // Only the last steps are copied into the facts. The first kept one is remembered by its place
    // in the whole path, so the steps can still be numbered correctly.
    EXPECT_EQ(f.json_crumb->parts.size(), kCrumbSteps);
    EXPECT_EQ(f.json_crumb->first, kDepth - 1 - kCrumbSteps);
    EXPECT_EQ(f.json_crumb->parts.back().offset, kDepth - 1);
    // This compares the pointers, not the texts: an equal copy would fail, because copying
    // megabytes for each frame is what must not happen.
    EXPECT_EQ(f.json_crumb->path, crumb.path_text) << "shared, not made again";

    const StatusItems items = status_items(f, kDefaults, true);
    // Adds up the texts and tooltips of the left group, to show that none of them holds the whole
    // path.
    std::size_t parts = 0, bytes = 0;
    for (const StatusItem& item : items.left) {
        bytes += item.text.size() + item.hover.size();
        if (item.kind == ItemKind::CrumbPart) ++parts;
    }
    EXPECT_EQ(parts, 1 + kCrumbSteps) << "$ and the last steps";
    EXPECT_LT(bytes, 20 * kCrumbHoverBytes) << "texts and tooltips stay short";
    // The id uses the step's number in the whole path, counted from 0, so the last of 999,999
    // steps is 999,998.
    const StatusItem* last = find(items.left, fmt::format("status/crumb/{}", kDepth - 2));
    ASSERT_NE(last, nullptr) << "the deepest step keeps its place in the whole path";
    EXPECT_EQ(last->text, "[0]");
    // The ellipsis takes three bytes in UTF-8, so these are the tooltip's first character. The
    // start of the path is what gets cut, as the end tells where the caret is.
    EXPECT_EQ(last->hover.substr(0, 3), "\xE2\x80\xA6") << "the tooltip shows the path's end";
    const auto& copy = std::get<ui_action::CopyText>(*last->alt_action);
    EXPECT_EQ(copy.shared, crumb.path_text) << "a right click still copies the whole path";
    // The root stays in the breadcrumb although the steps after it are left out, so a click can
    // still go to the start.
    EXPECT_TRUE(find(items.left, "status/crumb/root"));
}

}  // namespace
}  // namespace quorvel
