// The windows' records read from remembered values: the log sources choices, the alerts'
// switches and patterns, and what the windows holding them (log sources, alerts, run command
// with its tools, the folder side bar) restore from a loaded state.
#include "app/window_states.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/find/filter/find_in_files_window.h"
#include "app/side/folder/folder_ops.h"
#include "app/side/folder/folder_panel.h"
#include "app/logs/live/alerts_window.h"
#include "app/logs/live/sources_window.h"
#include "app/find/textops/run_command.h"
#include "state/session_state.h"

namespace quorvel {
namespace {

// Feeds remembered texts to the parsers of the window records and then hands whole session states
// to the windows of an App. The first two tests need no App: they compare parsed records with
// expected values and check the writers against the parsers. The last one reads the windows'
// defaults, restores a state into them and reads them again, so its early checks must stay ahead
// of the restore.
TEST(WindowStates, LogSourcesRecordReadBackWithItsLimits) {
    const LogSourceChoices defaults;
    // Starts from the defaults and applies one change, so that a row states just the fields its
    // record moves away from them.
    auto with = [](auto change) {
        LogSourceChoices c;
        change(c);
        return c;
    };
    struct Case {
        const char* text;
        LogSourceChoices expected;
    };
    const std::vector<Case> cases = {
        {"srv|kubernetes|podman|minutes|500|15|0|1", with([](LogSourceChoices& c) {
             c.server = "srv";
             c.kind = LogSourceKind::Kubernetes;
             c.tool = ContainerTool::Podman;
             c.first = FirstRead::Minutes;
             c.lines = 500;
             c.minutes = 15;
             c.follow = false;
             c.timestamps = true;
         })},
        {"|journal|docker|all|10|60|1|0", with([](LogSourceChoices& c) {
             c.kind = LogSourceKind::Journal;
             c.first = FirstRead::All;
             c.lines = 10;
         })},
        {"|rkt|lxc|forever|x|y|yes|yes", defaults},  // unknown words and unreadable counts
        {"|docker|docker|lines|0|0|1|0", with([](LogSourceChoices& c) {
             c.lines = 1;
             c.minutes = 1;
         })},
        {"|docker|docker|lines|4000000000|9999999|1|0", with([](LogSourceChoices& c) {
             c.lines = 100'000'000;
             c.minutes = 1'000'000;
         })},
        {"|docker|docker|lines|99999999999999999999|5|1|0", with([](LogSourceChoices& c) { c.minutes = 5; })},
        // Counts are 32-bit: one past the largest is unreadable, not clamped; a "+" may lead.
        {"|docker|docker|lines|4294967296|4294967295|1|0", with([](LogSourceChoices& c) { c.minutes = 1'000'000; })},
        {"|docker|docker|lines|250000000|+7|1|0", with([](LogSourceChoices& c) {
             c.lines = 100'000'000;
             c.minutes = 7;
         })},
        {"|docker|docker|lines|+|-3|1|0", defaults},
        {"srv|journal|podman|all|1|2|0", defaults},  // seven fields: the defaults stay
        {"", defaults},
    };
    for (const Case& c : cases) {
        LogSourcesState state;
        parse_log_sources_record(c.text, state);
        EXPECT_EQ(state.choices, c.expected) << c.text;
    }
    LogSourceChoices odd = cases[0].expected;
    odd.server = "a|b";
    // The writer drops the separator from the server name. Kept, the bar in "a|b" would push each
    // later field one place along when the record is read back.
    EXPECT_EQ(log_sources_record(odd), "ab|kubernetes|podman|minutes|500|15|0|1");
    LogSourcesState back;
    parse_log_sources_record(log_sources_record(cases[0].expected), back);
    EXPECT_EQ(back.choices, cases[0].expected);
}

TEST(WindowStates, AlertOptionsAndPatterns) {
    struct Case {
        const char* text;
        AlertSwitches expected;
    };
    // Only a text of three characters is read: "01" and "0110" leave the defaults. Within three,
    // anything but "1" is off, so the x in "1x1" turns off a switch that is on by default.
    const std::vector<Case> cases = {
        {"001", {false, false, true}}, {"110", {true, true, false}}, {"1x1", {true, false, true}},
        {"01", {true, true, false}},   {"0110", {true, true, false}}, {"", {true, true, false}},
    };
    for (const Case& c : cases) {
        AlertSwitches s;
        read_alert_options(c.text, s);
        EXPECT_EQ(s, c.expected) << c.text;
    }
    // The flags end at the first bar and the rest is the pattern, further bars included: "rcw|a|b"
    // gives "a|b" with all three switches on.
    EXPECT_EQ(parse_alert_pattern("rcw|a|b"), (AlertPattern{"a|b", true, true, true}));
    EXPECT_EQ(parse_alert_pattern("|ERROR"), (AlertPattern{"ERROR", false, false, false}));
    EXPECT_EQ(parse_alert_pattern("rc|ERR"), (AlertPattern{"ERR", true, true, false}));
    EXPECT_EQ(parse_alert_pattern("no bar"), std::nullopt);
    EXPECT_EQ(parse_alert_pattern("|"), std::nullopt) << "an empty pattern";
    EXPECT_EQ(parse_alert_pattern("r|"), std::nullopt);
    EXPECT_EQ(parse_alert_pattern("c|a\rb"), std::nullopt) << "a line break inside";
    EXPECT_EQ(parse_alert_pattern("c|a\nb"), std::nullopt);
    EXPECT_EQ(alert_pattern_record(AlertPattern{"x|y", true, false, true}), "rw|x|y");
}

TEST(WindowStates, RememberedValuesReachTheirWindows) {
    App app(RepaintNotifier{});
    EXPECT_EQ(app.windows.find<FindInFilesWindow>().inputs().names, "*.log *.txt");
    // A reference into the window's state and not a copy, so the checks after the restore see the
    // new values through it.
    const LogSourceChoices& sources = app.windows.find<LogSourcesWindow>().state().choices;
    EXPECT_EQ(sources.kind, LogSourceKind::Docker);
    EXPECT_EQ(sources.tool, ContainerTool::Docker);
    AlertsDialog& alerts = app.windows.find<AlertsDialog>();
    EXPECT_EQ(alerts.state().switches, (AlertSwitches{true, true, false}));

    SessionState remembered;
    remembered.lines.set(kLogSourcesKey, std::optional<std::string>("h|journal|docker|lines|20|60|1|1"));
    remembered.lines.set(kAlertOptionsKey, std::optional<std::string>("010"));
    remembered.lines.set(kAlertPatternsKey, std::vector<std::string>{"c|panic", "damaged", "r|timeout \\d+"});
    // Entries are judged one by one: "fmt|jq ." is kept, while a tool without a name or without a
    // command is dropped, as is the pattern "damaged" above, which has no bar. The good entry
    // after "damaged" still arrives.
    remembered.lines.set(kToolsKey, std::vector<std::string>{"fmt|jq .", "|no name", "no command|"});
    remembered.lines.set(kFolderRootKey, std::optional<std::string>("/srv/logs"));
    remembered.lines.set(kFolderShownKey, std::optional<std::string>("1"));
    std::vector<std::string> expanded;
    // The paths run from d0 to d299. With 200 kept, d199 is the last one in and d200 the first one
    // out; the root comes on top, which makes 201.
    for (int i = 0; i < 300; ++i) expanded.push_back("/srv/logs/d" + std::to_string(i));
    remembered.lines.set(kFolderExpandedKey, std::move(expanded));
    for (const auto& window : app.windows.all()) window->restore(app, remembered);

    EXPECT_EQ(sources.server, "h");
    EXPECT_EQ(sources.kind, LogSourceKind::Journal);
    EXPECT_TRUE(sources.timestamps);
    EXPECT_EQ(alerts.state().switches, (AlertSwitches{false, true, false}));
    EXPECT_EQ(alerts.recent(), (std::vector<AlertPattern>{{"panic", false, true, false}, {"timeout \\d+", true, false, false}}));
    EXPECT_EQ(app.windows.find<RunCommandWindow>().tools(), (std::vector<UserTool>{{"fmt", "jq ."}}));
    ASSERT_TRUE(folder_side_bar(app).root);
    EXPECT_EQ(*folder_side_bar(app).root, "/srv/logs");
    EXPECT_TRUE(folder_side_bar(app).shown);
    EXPECT_EQ(folder_side_bar(app).expanded.size(), 201u) << "the first 200 and the root";
    EXPECT_TRUE(folder_side_bar(app).expanded.count("/srv/logs/d199"));
    EXPECT_FALSE(folder_side_bar(app).expanded.count("/srv/logs/d200"));
    EXPECT_TRUE(folder_side_bar(app).expanded.count("/srv/logs"));

    // Absent values leave the records; an empty root is no root.
    App other(RepaintNotifier{});
    // A second App, so that nothing restored into the first can hide a missing value here.
    SessionState empty;
    empty.lines.set(kFolderRootKey, std::optional<std::string>(""));
    empty.lines.set(kFolderShownKey, std::optional<std::string>("1"));
    for (const auto& window : other.windows.all()) window->restore(other, empty);
    EXPECT_FALSE(folder_side_bar(other).root);
    // The stored switch is "1", yet a side bar without a root is not shown.
    EXPECT_FALSE(folder_side_bar(other).shown);
    EXPECT_TRUE(other.windows.find<AlertsDialog>().recent().empty());
}

}  // namespace
}  // namespace quorvel
